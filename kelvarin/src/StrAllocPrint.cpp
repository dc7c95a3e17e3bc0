/*
 * Formats text into heap blocks of the exact size by running the formatter twice: once to count,
 * once to write. Both passes work on copies of the argument list, so the caller's list can be used
 * again.
 */
#include "StrAllocPrint.h"

#include <stdio.h>

#include "Exception.h"
#include "Memory.h"

namespace {

// Length of the formatted text without its terminator; args is left untouched.
size_t measure(const char* format, va_list args) {
    va_list copy;
    va_copy(copy, args);
    int n = vsnprintf(nullptr, 0, format, copy);
    va_end(copy);
    // A negative count must not reach the cast below, where it would become a huge size.
    if (n < 0) THROW(EXC_ARGUMENT, "Failed to calculate length for: %s", format);
    return (size_t)n;
}

}  // namespace

void strAllocPrintInit(void) {}

void strAllocPrintUninit(void) {}

size_t strAllocPrintSzA(const char* format, va_list args) { return measure(format, args) + 1; }

char* strAllocPrintA(const char* format, va_list args) {
    size_t n = measure(format, args);
    char* text = static_cast<char*>(omallocL(LOC, n + 1));
    va_list copy;
    va_copy(copy, args);
    vsnprintf(text, n + 1, format, copy);
    va_end(copy);
    return text;
}

char* strAllocPrint(const char* format, ...) {
    va_list args;
    va_start(args, format);
    char* text = nullptr;
    TRY {
        text = strAllocPrintA(format, args);
    } CATCH(EXC_ANY) {
        // RETHROW leaves the function, so the va_end after the statement would not run.
        va_end(args);
        RETHROW();
    } END_TRY
    va_end(args);
    return text;
}
