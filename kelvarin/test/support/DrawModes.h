// What the drawing tests share: the drawing mode a run was started in, and
// the leak-check pause around the software renderer's own blocks.
#pragma once

#include <stdlib.h>
#include <string.h>

#if defined(__SANITIZE_ADDRESS__)
#include <sanitizer/lsan_interface.h>
#endif

namespace testdir {

// Vertex buffers unless the run was registered with KVR_TEST_VBO=0.
inline bool vboMode() {
    const char* v = getenv("KVR_TEST_VBO");
    return !v || strcmp(v, "0") != 0;
}

// The software renderer keeps small blocks of its drawing code that it never
// frees; they are the driver's, so drawing runs inside one of these.
#if defined(__SANITIZE_ADDRESS__)
using DriverBlocks = __lsan::ScopedDisabler;
#else
struct DriverBlocks {
    DriverBlocks() {}
};
#endif

}  // namespace testdir
