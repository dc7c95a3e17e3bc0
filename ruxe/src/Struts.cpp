#include "Struts.h"

namespace {

constexpr const char* ERRNO_TEXTS[] = {
    nullptr,
    "Operation not permitted",
    "No such file or directory",
    "No such process",
    "Interrupted system call",
    "I/O error",
    "No such device or address",
    "Argument list too long",
    "Exec format error",
    "Bad file number",
    "No child processes",
    "Try again",
    "Out of memory",
    "Permission denied",
    "Bad address",
    "Block device required",
    "Device or resource busy",
    "File exists",
    "Cross-device link",
    "No such device",
    "Not a directory",
    "Is a directory",
    "Invalid argument",
    "File table overflow",
    "Too many open files",
    "Not a typewriter",
    "Text file busy",
    "File too large",
    "No space left on device",
    "Illegal seek",
    "Read-only file system",
    "Too many links",
    "Broken pipe",
    "Math argument out of domain of func",
    "Math result not representable",
};

char errnoBuffer[128];

}  // namespace

int vlfprintln(Location loc, FILE* stream, const char* format, va_list args) {
    int total = 0;
    int n = fprintf(stream, "%s(%s:%i): ", loc.function, loc.file, loc.line);
    if (n > 0) total += n;
    n = vfprintf(stream, format, args);
    if (n > 0) total += n;
    if (fputc('\n', stream) != EOF) total += 1;
    return total;
}

int lfprintln(Location loc, FILE* stream, const char* format, ...) {
    va_list args;
    va_start(args, format);
    int n = vlfprintln(loc, stream, format, args);
    va_end(args);
    return n;
}

const char* errnoStr(int number) {
    constexpr int count = (int)(sizeof ERRNO_TEXTS / sizeof ERRNO_TEXTS[0]);
    if (number > 0 && number < count) return ERRNO_TEXTS[number];
    snprintf(errnoBuffer, sizeof errnoBuffer, "%i", number);
    return errnoBuffer;
}
