// The game's declaration of a name, for readers that meet named types
// (ConfigFile finds the enum of a record member through it).
#pragma once

#include "Zef.h"

// The first entry of the game's declaration table whose name is exactly
// name, or NULL; never throws.
const ZefType* kvrDeclarationLookup(const char* name);
