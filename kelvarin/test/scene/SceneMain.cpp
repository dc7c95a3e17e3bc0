// The program's environment: one window and the assets for every test.
#include "SceneFixture.h"

namespace {
const ::testing::Environment* const ENVIRONMENT =
    ::testing::AddGlobalTestEnvironment(new scenetest::SceneEnvironment);
}

#if defined(__SANITIZE_ADDRESS__)
// Every frame paints through the software renderer, which keeps blocks of
// its own to the end of the process; the game's own blocks stay checked.
extern "C" const char* __lsan_default_suppressions() {
    return "leak:libgallium\nleak:swrast_dri\nleak:libLLVM\nleak:libGLX_mesa\nleak:libglapi\nleak:libX11\n"
           "leak:libxcb\nleak:libdrm\nleak:libfluidsynth\nleak:libsoundio\n";
}
#endif
