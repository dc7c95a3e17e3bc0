// The per-thread exception state on Linux: a zero-initialised thread-local
// object, so nothing needs preparing.
#include "Exception.h"

namespace {
thread_local ExceptionStack excStack;
}

int exceptionInit(void) { return 1; }

ExceptionStack* exceptionStackGet(void) { return &excStack; }
