/*
 * Writes log lines, names system errors, scans byte strings, edits paths, copies strings and
 * converts UTF-8. The class searches look each byte up in a 256-entry table built at compile time,
 * so one mask can ask for several classes at once. Scanners and path readers return pointers or
 * indexes into the caller's text, while the path writers fill a buffer that the caller must have
 * sized. Only the two copying functions allocate, and errnoBuffer is the only mutable state kept
 * between calls.
 */
#include "Struts.h"

#include <string.h>

#include "Memory.h"

namespace {

// Indexed directly by error number, so the order of the entries matters. Entry 0 is a placeholder
// that errnoStr never returns.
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
    // A failed write returns a negative number, which must not lower the total.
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
    // The lower bound keeps out 0 and negative numbers; with 35 entries, 1 to 34 come from the
    // table and 35 is printed as digits.
    if (number > 0 && number < count) return ERRNO_TEXTS[number];
    snprintf(errnoBuffer, sizeof errnoBuffer, "%i", number);
    return errnoBuffer;
}

// ---- [SECTION] character classes ----

namespace {

// The order of the tests matters: tab, the line breaks and backspace lie below 0x20 and must get
// their own class before the general control test takes them. 0x7F passes that test and ends up as
// CHAR_TYPE_OTHER.
constexpr uint32_t charTypeOf(unsigned c) {
    if (c == 0) return CHAR_TYPE_END;
    if (c == ' ') return CHAR_TYPE_BLANK;
    if (c == '\t') return CHAR_TYPE_BLANK | CHAR_TYPE_CONTROL;
    if (c == '\n' || c == '\r') return CHAR_TYPE_LINE_BREAK | CHAR_TYPE_CONTROL;
    if (c == 8) return CHAR_TYPE_BACKSPACE | CHAR_TYPE_CONTROL;
    if (c < 0x20 || c >= 0x80) return CHAR_TYPE_CONTROL;
    if (c >= 'a' && c <= 'z') return CHAR_TYPE_LOWER;
    if (c >= 'A' && c <= 'Z') return CHAR_TYPE_UPPER;
    if (c >= '0' && c <= '9') return CHAR_TYPE_DIGIT;
    if (c == '/') return CHAR_TYPE_OTHER | CHAR_TYPE_SEPARATOR;
#ifdef _WIN32
    if (c == '\\') return CHAR_TYPE_OTHER | CHAR_TYPE_SEPARATOR;
#endif
    return CHAR_TYPE_OTHER;
}

struct CharTypeTable {
    uint32_t t[256];
    // t() zeroes the array first, which a constexpr constructor needs before C++20.
    constexpr CharTypeTable() : t() {
        for (unsigned c = 0; c < 256; c++) t[c] = charTypeOf(c);
    }
};

constexpr CharTypeTable CHAR_TYPES;

// Where char is signed, byte 0xE9 is -23; the cast turns it into index 233 instead of reading
// before the table.
inline uint32_t typeOf(char c) { return CHAR_TYPES.t[(unsigned char)c]; }
inline bool isBlank(char c) { return c == ' ' || c == '\t'; }
inline char* mut(const char* s) { return const_cast<char*>(s); }

}  // namespace

uint32_t charGetType(int c) { return CHAR_TYPES.t[(unsigned char)c]; }

// ---- [SECTION] lines and blanks ----

char* strEndOfLine(const char* s) {
    if (!s) return nullptr;
    // strcspn also stops at the NUL, so text without a break yields its terminator and never NULL.
    return mut(s + strcspn(s, "\n\r"));
}

// Steps over a single break, pairing CR with LF in either order, so an empty line is not
// swallowed: in "a\n\nb" the result points at the second LF. Text that ends right after its break,
// such as "a\n", gives NULL.
char* strNextLine(const char* s) {
    if (!s || !*s) return nullptr;
    const char* e = strEndOfLine(s);
    if (*e == '\r') {
        e++;
        if (*e == '\n') e++;
    } else if (*e == '\n') {
        e++;
        if (*e == '\r') e++;
    }
    return *e ? mut(e) : nullptr;
}

char* strSkipSpaces(const char* s) {
    if (!s) return nullptr;
    while (isBlank(*s)) s++;
    return mut(s);
}

char* strSkipSpaces2(const char* s, const char* end) {
    if (!s) return nullptr;
    while (s < end && isBlank(*s)) s++;
    return mut(s);
}

size_t strLeadingSpacesLen(const char* s, size_t length) {
    if (!s) return 0;
    size_t n = 0;
    while (n < length && isBlank(s[n])) n++;
    return n;
}

// Returns the new end, one past the last byte that is not blank, or begin when the whole range is
// blank.
char* strRewindSpaces(const char* begin, const char* end) {
    if (!begin || !end) return nullptr;
    while (end > begin && isBlank(end[-1])) end--;
    return mut(end);
}

// Counts back from the last byte; testing n < length first keeps length - 1 - n from wrapping. For
// "ab  " with length 4, indexes 3 and 2 are blank and 1 is not, giving 2.
size_t strTrailingSpacesLen(const char* s, size_t length) {
    if (!s) return 0;
    size_t n = 0;
    while (n < length && isBlank(s[length - 1 - n])) n++;
    return n;
}

// ---- [SECTION] searches ----

char* strFindFirstPtr(const char* begin, const char* end, int c) {
    // Rejecting an empty or reversed range keeps the difference below from becoming a huge size_t.
    if (!begin || end <= begin) return nullptr;
    return static_cast<char*>(const_cast<void*>(memchr(begin, (unsigned char)c, (size_t)(end - begin))));
}

char* strFindLastPtr(const char* begin, const char* end, int c) {
    if (!begin || !end || end <= begin) return nullptr;
#ifdef _WIN32
    // The Windows C library has no memrchr.
    for (const char* p = end; p > begin;)
        if (*--p == (char)c) return const_cast<char*>(p);
    return nullptr;
#else
    return static_cast<char*>(const_cast<void*>(memrchr(begin, (unsigned char)c, (size_t)(end - begin))));
#endif
}

ptrdiff_t strFindFirst(const char* s, int c) {
    if (!s) return -1;
    for (ptrdiff_t i = 0; s[i]; i++)
        if ((unsigned char)s[i] == (unsigned char)c) return i;
    return -1;
}

ptrdiff_t strFindFirstLen(const char* s, size_t length, int c) {
    if (!s) return -1;
    for (size_t i = 0; i < length; i++)
        if ((unsigned char)s[i] == (unsigned char)c) return (ptrdiff_t)i;
    return -1;
}

ptrdiff_t strFindLastLen(const char* s, size_t length, int c) {
    if (!s) return -1;
    // i stays one above the index tested, so the unsigned countdown can end at 0 without wrapping.
    for (size_t i = length; i > 0; i--)
        if ((unsigned char)s[i - 1] == (unsigned char)c) return (ptrdiff_t)(i - 1);
    return -1;
}

char* strFindFirstTypePtr(const char* begin, const char* end, uint32_t mask) {
    if (!begin) return nullptr;
    for (const char* p = begin; p < end; p++)
        if (typeOf(*p) & mask) return mut(p);
    return nullptr;
}

char* strFindLastTypePtr(const char* begin, const char* end, uint32_t mask) {
    if (!begin || !end) return nullptr;
    // p is one past the byte tested, so it never moves before begin.
    for (const char* p = end; p > begin; p--)
        if (typeOf(p[-1]) & mask) return mut(p - 1);
    return nullptr;
}

ptrdiff_t strFindFirstType(const char* s, uint32_t mask) {
    if (!s) return -1;
    for (ptrdiff_t i = 0;; i++) {
        // The mask is tested before the end check, so the NUL itself can match: in "ab1" a digit
        // mask gives 2 and CHAR_TYPE_END gives 3.
        if (typeOf(s[i]) & mask) return i;
        if (!s[i]) return -1;
    }
}

ptrdiff_t strFindFirstTypeLen(const char* s, size_t length, uint32_t mask) {
    if (!s) return -1;
    for (size_t i = 0; i < length; i++)
        if (typeOf(s[i]) & mask) return (ptrdiff_t)i;
    return -1;
}

ptrdiff_t strFindLastTypeLen(const char* s, size_t length, uint32_t mask) {
    if (!s) return -1;
    for (size_t i = length; i > 0; i--)
        if (typeOf(s[i - 1]) & mask) return (ptrdiff_t)(i - 1);
    return -1;
}

// ---- [SECTION] paths ----

// charIsFileSeparator and pathIsRelative follow the system: StrutsPath.cpp
// and StrutsPathWin32.cpp.

char* pathFileName(const char* path) {
    const char* name = path;
    for (const char* p = path; *p; p++)
        if (charIsFileSeparator((unsigned char)*p)) name = p + 1;
    return mut(name);
}

// Searches only the last component, so the dot in "a.d/b" is ignored and the result is the empty
// string at the end. For "x.tar.gz" it is "gz", and for ".rc" it is "rc".
char* pathFileExtension(const char* path) {
    const char* name = pathFileName(path);
    const char* dot = nullptr;
    const char* p = name;
    for (; *p; p++)
        if (*p == '.') dot = p;
    return mut(dot ? dot + 1 : p);
}

// The 2 covers an added separator and the NUL. When a separator is already there, the size is
// larger than needed.
size_t pathDownLenSz(size_t dirLength, size_t nameLength) { return dirLength + nameLength + 2; }

size_t pathDownSz(const char* dir, const char* name) { return pathDownLenSz(strlen(dir), strlen(name)); }

// The offset is chosen so that one separator remains at the joint: "a" and "b" give 2 with a slash
// added, "a/" and "b" give 2, "a" and "/b" give 1, and "a/" and "/b" give 1, the name's slash
// replacing the directory's. When name starts with a separator, the returned offset points at that
// separator.
size_t pathDownLen(char* destination, const char* dir, size_t dirLength, const char* name, size_t nameLength) {
    bool nameSep = nameLength > 0 && charIsFileSeparator((unsigned char)name[0]);
    bool dirSep = dirLength > 0 && charIsFileSeparator((unsigned char)dir[dirLength - 1]);
    size_t offset;
    if (dirSep)
        offset = nameSep ? dirLength - 1 : dirLength;
    else
        offset = nameSep ? dirLength : dirLength + 1;
    if (destination != dir) memmove(destination, dir, dirLength);
    // Only this offset leaves a gap between the two parts; an empty dir takes this path too, so ""
    // and "b" give "/b".
    if (offset == dirLength + 1) destination[dirLength] = '/';
    memmove(destination + offset, name, nameLength);
    destination[offset + nameLength] = 0;
    return offset;
}

size_t pathDown(char* destination, const char* dir, const char* name) {
    return pathDownLen(destination, dir, strlen(dir), name, strlen(name));
}

// Drops trailing separators, then the last component, then one separator before it: "/a/b/"
// shrinks from 5 to 4 to 3, and the length is 2, "/a". A path with a single component, such as
// "b", gives an empty string.
size_t pathUp(char* destination, const char* path) {
    size_t n = strlen(path);
    while (n > 0 && charIsFileSeparator((unsigned char)path[n - 1])) n--;
    while (n > 0 && !charIsFileSeparator((unsigned char)path[n - 1])) n--;
    size_t length = n > 0 ? n - 1 : 0;
    // memmove allows destination to be path itself.
    memmove(destination, path, length);
    destination[length] = 0;
    return length;
}

// ---- [SECTION] duplication ----

char* strClnL(Location loc, const char* s) { return strClnLenL(loc, s, strlen(s)); }

char* strClnLenL(Location loc, const char* s, size_t length) {
    // length + 1 would wrap to 0 here, and the copy would then overrun a tiny block.
    if (length == SIZE_MAX) exceptionThrow(loc, 0, EXC_OUT_OF_MEMORY, 0, "Out of memory");
    char* copy = static_cast<char*>(omallocL(loc, length + 1));
    // Copies by count, so NUL bytes inside the range are kept.
    memcpy(copy, s, length);
    copy[length] = 0;
    return copy;
}

// ---- [SECTION] UTF-8 ----

int utf8Encode(char* buffer, uint32_t cp) {
    auto* b = reinterpret_cast<unsigned char*>(buffer);
    if (cp < 0x80) {
        b[0] = (unsigned char)cp;
        return 1;
    }
    // The lead byte holds the top bits and each later byte six more. U+20AC takes the three-byte
    // branch: 0xE0 | 2, 0x80 | 2 and 0x80 | 0x2C give E2 82 AC. No terminator is written.
    if (cp < 0x800) {
        b[0] = (unsigned char)(0xC0 | cp >> 6);
        b[1] = (unsigned char)(0x80 | (cp & 0x3F));
        return 2;
    }
    if (cp < 0x10000) {
        b[0] = (unsigned char)(0xE0 | cp >> 12);
        b[1] = (unsigned char)(0x80 | ((cp >> 6) & 0x3F));
        b[2] = (unsigned char)(0x80 | (cp & 0x3F));
        return 3;
    }
    if (cp < 0x110000) {
        b[0] = (unsigned char)(0xF0 | cp >> 18);
        b[1] = (unsigned char)(0x80 | ((cp >> 12) & 0x3F));
        b[2] = (unsigned char)(0x80 | ((cp >> 6) & 0x3F));
        b[3] = (unsigned char)(0x80 | (cp & 0x3F));
        return 4;
    }
    b[0] = 0xEF;
    b[1] = 0xBF;
    b[2] = 0xBD;
    return 3;
}

int utf8Decode(uint32_t* out, const char* s) {
    auto* b = reinterpret_cast<const unsigned char*>(s);
    auto cont = [](unsigned char c) { return (c & 0xC0) == 0x80; };
    unsigned char c = b[0];
    if (c < 0x80) {
        *out = c;
        return 1;
    }
    // Each continuation byte is tested before the next is read, so a NUL
    // (or any non-continuation byte) stops the walk.
    int n = (c & 0xE0) == 0xC0 ? 2 : (c & 0xF0) == 0xE0 ? 3 : (c & 0xF8) == 0xF0 ? 4 : 0;
    // Either a stray continuation byte or a lead byte of F8 and above. Consuming one byte
    // guarantees that the caller's loop advances.
    if (n == 0) {
        *out = UTF8_BAD;
        return 1;
    }
    // Keeps only the payload of the lead byte: 0x1F for two bytes, 0x0F for three, 0x07 for four.
    // E2 82 AC starts as 2, becomes 0x82, then 0x20AC.
    uint32_t v = c & (0x7F >> n);
    for (int i = 1; i < n; i++) {
        if (!cont(b[i])) {
            *out = UTF8_BAD;
            // Skips only the lead byte, so the byte that broke the sequence is decoded afresh next
            // time: E2 41 gives UTF8_BAD, then 'A'.
            return 1;
        }
        v = v << 6 | (b[i] & 0x3F);
    }
    *out = v;
    return n;
}
