// Where the running test program lives, and the application folder the
// build puts beside the programs (textures, fonts, sounds, the executable).
#pragma once

#include <libgen.h>
#include <limits.h>
#include <unistd.h>

#include <string>

namespace testdir {

inline std::string selfDir() {
    char path[PATH_MAX];
    ssize_t n = readlink("/proc/self/exe", path, sizeof path - 1);
    if (n <= 0) return ".";
    path[n] = 0;
    return dirname(path);
}

inline std::string appFolder() { return selfDir() + "/../../app"; }

}  // namespace testdir
