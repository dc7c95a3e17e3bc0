// The per-thread exception state on Windows: a thread-local-storage slot that
// holds each thread's stack, made zero-filled on the thread's first use and
// kept until the process ends. Without its stack a thread cannot report
// anything, so a failure here ends the process.
#include "Exception.h"

#include <stdio.h>
#include <stdlib.h>
#include <windows.h>

namespace {

DWORD excSlot = TLS_OUT_OF_INDEXES;

RUXE_NORETURN void excStackFailed(const char* what, DWORD error) {
    fprintf(stderr, "%s: %lu\n", what, (unsigned long)error);
    fflush(stdout);
    fflush(stderr);
    exit(1);
}

}  // namespace

int exceptionInit(void) {
    excSlot = TlsAlloc();
    return excSlot != TLS_OUT_OF_INDEXES;
}

ExceptionStack* exceptionStackGet(void) {
    // A NULL value is either a thread's first use or a failed read: only the
    // last error tells them apart. The caller's own last error is kept, as a
    // throw often stands between a failed call and the reading of its error.
    DWORD callers = GetLastError();
    SetLastError(0);
    ExceptionStack* s = (ExceptionStack*)TlsGetValue(excSlot);
    DWORD error = GetLastError();
    if (s) {
        SetLastError(callers);
        return s;
    }
    if (error != 0) excStackFailed("Failed to get Exception Stack", error);
    s = (ExceptionStack*)calloc(1, sizeof(ExceptionStack));
    if (!s) excStackFailed("Failed to allocate Exception Stack", GetLastError());
    if (!TlsSetValue(excSlot, s)) excStackFailed("Failed to set Exception Stack", GetLastError());
    SetLastError(callers);
    return s;
}
