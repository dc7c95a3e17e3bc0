// Numbers in counted text (a pointer and a length inside a larger text, not
// NUL-terminated) and doubles printed into fields of bounded width.
#pragma once

#include <stddef.h>
#include <stdint.h>

#include "Export.h"

// ---- [SECTION] parsing ----
// The text must hold exactly one number, with white space around it allowed.
// Failures, quoting the whole counted text: 1 "Invalid input string (%p)" for
// NULL; EXC_NUMBER (0x100) "Not a number: %.*s", "Number out of range: %.*s" (32-bit range
// for the integers, also on 64-bit systems), "Extra symbols after number: %.*s",
// and "Number too long: %.*s" when the number itself (without the white space
// around it) is longer than NUMBER_TEXT_MAX bytes. Callers pass base 10.

enum { NUMBER_TEXT_MAX = 511 };

// A minus sign negates modulo 2^32 ("-1" gives 4294967295).
RUXE_API uint32_t parseUnsigned(int base, const char* text, size_t length);
RUXE_API int32_t parseInt(int base, const char* text, size_t length);
RUXE_API float parseFloat(const char* text, size_t length);
RUXE_API double parseDouble(const char* text, size_t length);

// ---- [SECTION] bounded formatting ----
// buffer holds at least maxLen + 1 bytes; at most maxLen characters are
// written. maxLen below 7 throws EXC_ARGUMENT (0x1) "maxLen must be at least 7, got: %i".

// Fixed or scientific notation, whichever fits; returns the characters written.
RUXE_API int limDblStr(char* buffer, int maxLen, double value);
// Always scientific notation.
RUXE_API int limDblSciStr(char* buffer, int maxLen, double value);
// Whether limDblStr picks scientific notation for a finite value.
RUXE_API bool limDblStrUseSci(int maxLen, double value);
