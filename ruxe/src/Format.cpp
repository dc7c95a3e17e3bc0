#include "Format.h"

#include <errno.h>
#include <limits.h>
#include <locale.h>
#include <math.h>
#include <stdint.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include <charconv>

#include "Exception.h"

// ---- [SECTION] parsing ----

namespace {

bool isNumberSpace(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\v' || c == '\f' || c == '\r'; }

int quoted(size_t length) { return length > INT_MAX ? INT_MAX : (int)length; }

// Conversions read in the POSIX locale whatever the program has set.
locale_t cLocale() {
    static locale_t c = newlocale(LC_ALL_MASK, "C", (locale_t)0);
    return c;
}

// The number without the white space around it, copied NUL-terminated into a
// bounded buffer (the text need not be terminated, nor short).
struct NumberScan {
    const char* text;
    size_t length;
    size_t lead;  // white space before the number
    size_t core;  // bytes copied
    char buffer[NUMBER_TEXT_MAX + 1];
};

void scanBegin(Location loc, NumberScan* s, const char* text, size_t length) {
    if (!text) exceptionThrow(loc, 0, EXC_ARGUMENT, 0, "Invalid input string (%p)", (const void*)text);
    size_t b = 0, e = length;
    while (b < e && isNumberSpace(text[b])) b++;
    while (e > b && isNumberSpace(text[e - 1])) e--;
    if (e - b > NUMBER_TEXT_MAX)
        exceptionThrow(loc, 0, EXC_NUMBER, 0, "Number too long: %.*s", quoted(length), text);
    s->text = text;
    s->length = length;
    s->lead = b;
    s->core = e - b;
    memcpy(s->buffer, text + b, s->core);
    s->buffer[s->core] = 0;
    errno = 0;
}

// Steps after the conversion stopped at end: nothing read, range, extra symbols.
void scanEnd(Location loc, const NumberScan* s, const char* end, bool outOfRange) {
    if (end == s->buffer) exceptionThrow(loc, 0, EXC_NUMBER, 0, "Not a number: %.*s", quoted(s->length), s->text);
    if (outOfRange)
        exceptionThrow(loc, 0, EXC_NUMBER, 0, "Number out of range: %.*s", quoted(s->length), s->text);
    for (size_t i = s->lead + (size_t)(end - s->buffer); i < s->length; i++)
        if (!isNumberSpace(s->text[i]))
            exceptionThrow(loc, 0, EXC_NUMBER, 0, "Extra symbols after number: %.*s", quoted(s->length), s->text);
}

// Plain numbers, the bulk of model and data files, skip the copy and the C
// library's locale-aware conversion; everything else, every error included,
// takes the general road below, so the results and the messages are the same.
const size_t FAST_TEXT_MAX = 64;

// The number's text without the white space around it, when it is short.
bool fastCore(const char* text, size_t length, const char** b, const char** e) {
    if (!text) return false;
    const char* p = text;
    const char* q = text + length;
    while (p < q && isNumberSpace(*p)) p++;
    while (q > p && isNumberSpace(q[-1])) q--;
    if (p == q || (size_t)(q - p) > FAST_TEXT_MAX) return false;
    *b = p;
    *e = q;
    return true;
}

// Up to nine decimal digits: no sign, no overflow.
bool fastUnsigned(const char* text, size_t length, uint32_t* out) {
    const char *b, *e;
    if (!fastCore(text, length, &b, &e) || e - b > 9) return false;
    uint32_t v = 0;
    for (const char* p = b; p < e; p++) {
        if (*p < '0' || *p > '9') return false;
        v = v * 10 + (uint32_t)(*p - '0');
    }
    *out = v;
    return true;
}

// The model files' numbers: a minus sign, a few digits and a point. Where
// the digits as an integer and the power of ten they are divided by are
// both exact in T, the one division rounds the quotient as the decimal
// itself rounds, so the bits are those of the correctly rounded conversion.
template <class T>
bool exactDecimal(const char* b, const char* e, T* out) {
    static_assert(sizeof(T) == 4 || sizeof(T) == 8);
    constexpr uint64_t limit = 1ull << (sizeof(T) == 4 ? 24 : 53);  // exact integers
    constexpr int powers = sizeof(T) == 4 ? 10 : 22;                // exact powers of ten
    static const double tens[] = {1e0,  1e1,  1e2,  1e3,  1e4,  1e5,  1e6,  1e7,  1e8,  1e9,  1e10, 1e11,
                                  1e12, 1e13, 1e14, 1e15, 1e16, 1e17, 1e18, 1e19, 1e20, 1e21, 1e22};
    const char* p = b;
    const bool negative = p < e && *p == '-';
    if (negative) p++;
    uint64_t m = 0;
    int whole = 0, fraction = 0;
    for (; p < e && *p >= '0' && *p <= '9'; p++, whole++) {
        if (m >= limit) return false;
        m = m * 10 + (uint64_t)(*p - '0');
    }
    if (!whole) return false;
    if (p < e && *p == '.') {
        for (p++; p < e && *p >= '0' && *p <= '9'; p++, fraction++) {
            if (m >= limit) return false;
            m = m * 10 + (uint64_t)(*p - '0');
        }
        if (!fraction) return false;
    }
    if (p != e || m >= limit || fraction > powers) return false;
    const T v = (T)m / (T)tens[fraction];
    *out = negative ? -v : v;
    return true;
}

// Decimal digits with an optional minus sign, point and exponent, whose value
// is a normal number or an exact zero: correctly rounded, as strtod rounds.
// Hexadecimal (read up to its "x"), infinities, NaNs, a plus sign and results
// out of range or below the normal range (which strtod flags) are left to it.
template <class T>
bool fastReal(const char* text, size_t length, T* out) {
    const char *b, *e;
    if (!fastCore(text, length, &b, &e)) return false;
    if (exactDecimal(b, e, out)) return true;
    T v;
    std::from_chars_result r = std::from_chars(b, e, v, std::chars_format::general);
    if (r.ec != std::errc() || r.ptr != e) return false;
    if (v == 0) {
        // A zero from digits that are not all zero went below the range.
        for (const char* p = b; p < e && *p != 'e' && *p != 'E'; p++)
            if (*p >= '1' && *p <= '9') return false;
    } else if (!isnormal(v)) {
        return false;  // infinities, NaNs and subnormals
    }
    *out = v;
    return true;
}

}  // namespace

uint32_t parseUnsigned(int base, const char* text, size_t length) {
    uint32_t fast;
    if (base == 10 && fastUnsigned(text, length, &fast)) return fast;
    NumberScan s;
    scanBegin(LOC, &s, text, length);
    char* end;
    unsigned long long v = strtoull(s.buffer, &end, base);
    bool range = errno == ERANGE;
    // unsigned long is 64 bits here: the magnitude must fit in 32 bits; a minus
    // sign then negates modulo 2^32.
    unsigned long long magnitude = s.buffer[0] == '-' ? 0ull - v : v;
    if (magnitude > UINT32_MAX) range = true;
    scanEnd(LOC, &s, end, range);
    return (uint32_t)v;
}

int32_t parseInt(int base, const char* text, size_t length) {
    NumberScan s;
    scanBegin(LOC, &s, text, length);
    char* end;
    long long v = strtoll(s.buffer, &end, base);
    bool range = errno == ERANGE || v < INT32_MIN || v > INT32_MAX;
    scanEnd(LOC, &s, end, range);
    return (int32_t)v;
}

float parseFloat(const char* text, size_t length) {
    float fast;
    if (fastReal(text, length, &fast)) return fast;
    NumberScan s;
    scanBegin(LOC, &s, text, length);
    char* end;
    locale_t c = cLocale();
    float v = c ? strtof_l(s.buffer, &end, c) : strtof(s.buffer, &end);
    scanEnd(LOC, &s, end, errno == ERANGE);
    return v;
}

double parseDouble(const char* text, size_t length) {
    double fast;
    if (fastReal(text, length, &fast)) return fast;
    NumberScan s;
    scanBegin(LOC, &s, text, length);
    char* end;
    locale_t c = cLocale();
    double v = c ? strtod_l(s.buffer, &end, c) : strtod(s.buffer, &end);
    scanEnd(LOC, &s, end, errno == ERANGE);
    return v;
}

// ---- [SECTION] bounded formatting ----

namespace {

int fitted(int n) { return n < 0 ? 0 : n; }

// Scientific notation with E = P - 7 decimals, one more for a two-digit
// exponent. Rounding may widen the exponent (9.96e+99 -> 1.0e+100): then one
// decimal fewer, so the text never exceeds maxLen.
int sciStr(char* buffer, int maxLen, double value, int p) {
    int e = p - 7;
    double e10 = floor(log10(fabs(value)));
    if (fabs(e10) < 100) e += 1;
    for (;; e--) {
        int n = e > 0 ? snprintf(buffer, (size_t)maxLen + 1, "%.*e", e, value)
                      : snprintf(buffer, (size_t)maxLen + 1, "%.0e", value);
        if (n <= maxLen || e <= 0) return fitted(n);
    }
}

// Fixed notation filling maxLen characters. When rounding adds a digit
// (9.999999 -> 10.00000) one decimal fewer is printed, and scientific notation
// when there is none left, so the text never exceeds maxLen.
int fixedStr(char* buffer, int maxLen, double value, int p) {
    double a = fabs(value);
    int digits = 1;
    for (double t = 10; a >= t && digits < p; t *= 10) digits++;
    int decimals = p - 1 - digits > 0 ? p - 1 - digits : 0;
    for (;; decimals--) {
        int n = snprintf(buffer, (size_t)maxLen + 1, "%.*f", decimals, value);
        if (n <= maxLen) return fitted(n);
        if (decimals == 0) return sciStr(buffer, maxLen, value, p);
    }
}

int digitWidth(int maxLen, double value) { return value < 0 ? maxLen - 1 : maxLen; }

// 10^k, exact up to 10^22; the bounds below then do not hang on pow's rounding.
double powerOfTen(int k) {
    if (k < 0) return 1.0 / powerOfTen(-k);
    if (k > 22) return pow(10.0, k);
    double r = 1;
    for (int i = 0; i < k; i++) r *= 10;
    return r;
}

bool fixedFits(int maxLen, int p, double value) {
    double a = fabs(value);
    return a <= powerOfTen(p) - 1 && a >= powerOfTen(-(maxLen / 2));
}

}  // namespace

int limDblStr(char* buffer, int maxLen, double value) {
    if (maxLen < 7) THROW(EXC_ARGUMENT, "maxLen must be at least 7, got: %i", maxLen);
    if (value == 0) return fixedStr(buffer, maxLen, value, maxLen);
    int p = digitWidth(maxLen, value);
    if (fixedFits(maxLen, p, value)) return fixedStr(buffer, maxLen, value, p);
    return sciStr(buffer, maxLen, value, p);
}

int limDblSciStr(char* buffer, int maxLen, double value) {
    if (maxLen < 7) THROW(EXC_ARGUMENT, "maxLen must be at least 7, got: %i", maxLen);
    return sciStr(buffer, maxLen, value, digitWidth(maxLen, value));
}

bool limDblStrUseSci(int maxLen, double value) {
    if (value == 0) return false;
    return !fixedFits(maxLen, digitWidth(maxLen, value), value);
}
