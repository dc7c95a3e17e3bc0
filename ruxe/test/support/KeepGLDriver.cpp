// Sanitizer builds of the test programs keep the software GL driver loaded
// for the whole process. Closing a program's last window unloads it, and the
// blocks it keeps for itself then read as leaks without a name once the next
// window (the next test in the same process) loads it again.
#include <dlfcn.h>

namespace {

__attribute__((constructor)) void keepGLDriverLoaded() {
#ifdef KVR_GL_DRIVER
    // The driver's own dependencies (the LLVM it compiles with) stay with it.
    dlopen(KVR_GL_DRIVER, RTLD_NOW | RTLD_NODELETE);
#endif
}

}  // namespace
