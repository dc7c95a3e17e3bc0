// Small services shared by the whole system: the log line that names its
// caller, and the engine's own texts for system error numbers; byte-string
// scanning, character classes, paths, duplication and UTF-8.
#pragma once

#include <stdarg.h>
#include <stddef.h>
#include <stdint.h>
#include <stdio.h>

#include "Exception.h"

// Writes "function(file:line): ", the formatted text and "\n"; returns the
// number of characters written. Does not flush.
RUXE_API int lfprintln(Location loc, FILE* stream, const char* format, ...) RUXE_PRINTF(3, 4);
RUXE_API int vlfprintln(Location loc, FILE* stream, const char* format, va_list args);

// A fixed English text for a system error number; numbers outside the table
// are printed into one shared static buffer that the next such call overwrites.
RUXE_API const char* errnoStr(int number);

#ifdef _WIN32
// The system's US English text for a Windows error code (its line break
// dropped), or the code in decimal when the system has none; one shared
// static buffer that the next call overwrites.
RUXE_API const char* systemErrorStr(unsigned long code);
#endif

// ---- [SECTION] strings ----
// Byte strings; counted strings are (pointer, length) pairs. Absence is NULL
// or the index -1. Like strchr, the scanners take const text and hand back a
// pointer into it that the caller may write through if the text is its own.

// Character classes of charGetType; a byte may carry several.
enum CharType : uint32_t {
    CHAR_TYPE_END = 0x1,          // the NUL byte
    CHAR_TYPE_BLANK = 0x2,        // space, tab
    CHAR_TYPE_LINE_BREAK = 0x4,   // LF, CR
    CHAR_TYPE_BACKSPACE = 0x8,
    CHAR_TYPE_LOWER = 0x10,
    CHAR_TYPE_UPPER = 0x20,
    CHAR_TYPE_DIGIT = 0x40,
    CHAR_TYPE_OTHER = 0x80,       // 0x21..0x7F that is no letter or digit
    CHAR_TYPE_CONTROL = 0x100,    // 1..0x1F and 0x80..0xFF
    CHAR_TYPE_SEPARATOR = 0x400,  // path separators (with CHAR_TYPE_OTHER)
};

// The first LF, CR or NUL at or after s.
RUXE_API char* strEndOfLine(const char* s);
// The start of the next line, or NULL when none begins. A line break is at
// most one CR and one LF in either order.
RUXE_API char* strNextLine(const char* s);
RUXE_API char* strSkipSpaces(const char* s);
RUXE_API char* strSkipSpaces2(const char* s, const char* end);
RUXE_API size_t strLeadingSpacesLen(const char* s, size_t length);
RUXE_API char* strRewindSpaces(const char* begin, const char* end);
RUXE_API size_t strTrailingSpacesLen(const char* s, size_t length);

RUXE_API char* strFindFirstPtr(const char* begin, const char* end, int c);
RUXE_API char* strFindLastPtr(const char* begin, const char* end, int c);
RUXE_API ptrdiff_t strFindFirst(const char* s, int c);
RUXE_API ptrdiff_t strFindFirstLen(const char* s, size_t length, int c);
RUXE_API ptrdiff_t strFindLastLen(const char* s, size_t length, int c);

RUXE_API uint32_t charGetType(int c);
RUXE_API char* strFindFirstTypePtr(const char* begin, const char* end, uint32_t mask);
RUXE_API char* strFindLastTypePtr(const char* begin, const char* end, uint32_t mask);
// The terminating NUL is tested too, so a mask with CHAR_TYPE_END finds the end.
RUXE_API ptrdiff_t strFindFirstType(const char* s, uint32_t mask);
RUXE_API ptrdiff_t strFindFirstTypeLen(const char* s, size_t length, uint32_t mask);
RUXE_API ptrdiff_t strFindLastTypeLen(const char* s, size_t length, uint32_t mask);

// ---- [SECTION] paths ----
// The separator written is always '/'.

// '/' (on Windows '\\' as well).
RUXE_API bool charIsFileSeparator(int c);
// Linux: the first character is not '/'. Windows: the system's test.
RUXE_API bool pathIsRelative(const char* path);
// Just after the last separator, or path itself.
RUXE_API char* pathFileName(const char* path);
// Just after the last '.' of the last component, or its terminating NUL.
RUXE_API char* pathFileExtension(const char* path);
// The buffer size pathDownLen and pathDown need.
RUXE_API size_t pathDownLenSz(size_t dirLength, size_t nameLength);
RUXE_API size_t pathDownSz(const char* dir, const char* name);
// Writes dir, exactly one separator and name, NUL-terminated; returns the
// offset of the name. destination may be dir itself.
RUXE_API size_t pathDownLen(char* destination, const char* dir, size_t dirLength, const char* name,
                            size_t nameLength);
RUXE_API size_t pathDown(char* destination, const char* dir, const char* name);
// Writes the parent path (destination may be path); returns its length.
RUXE_API size_t pathUp(char* destination, const char* path);

// ---- [SECTION] duplication ----
// Blocks from omalloc at the caller's Location, freed with ofree; throw
// EXC_OUT_OF_MEMORY (0x80000000) "Out of memory".

RUXE_API char* strClnL(Location loc, const char* s);
RUXE_API char* strClnLenL(Location loc, const char* s, size_t length);

// ---- [SECTION] UTF-8 ----

// Writes 1 to 4 bytes; a value past 0x10FFFF writes EF BF BD (U+FFFD).
RUXE_API int utf8Encode(char* buffer, uint32_t codePoint);
// Returns the bytes consumed (1 to 4). A bad sequence gives the value
// UTF8_BAD (the replacement character's three bytes read as one number) and
// consumes one byte; a NUL ends a truncated sequence.
RUXE_API int utf8Decode(uint32_t* out, const char* s);

enum : uint32_t { UTF8_BAD = 0xEFBFBD };
