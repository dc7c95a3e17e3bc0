// The entry list the build generated from, read once per test program.
#pragma once

#include <gtest/gtest.h>

#include <string>

#include "Catalogue.h"
#include "TestPaths.h"

inline const CatalogueSet& catalogue() {
    static CatalogueSet set;
    static bool read = false;
    if (!read) {
        std::string error;
        read = catRead(KVR_CATALOGUE, set, error);
        if (!read) ADD_FAILURE() << error;
    }
    return set;
}
