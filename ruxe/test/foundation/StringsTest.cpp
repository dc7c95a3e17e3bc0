/*
 * Tests the character, string, path and UTF-8 helpers, mostly by running tables of inputs and
 * expected results. The search and path helpers work on bytes, and many come in variants that take
 * a terminated string, a length or an end pointer. Results are usually pointers or offsets into
 * the caller's own text; the clone functions alone allocate here, and their blocks are freed with
 * ofree. The path functions write into a buffer the caller supplies, which may be the input
 * itself.
 */
#include <gtest/gtest.h>

#include <string.h>

#include <string>

#include "CaptureSupport.h"
#include "Struts.h"

namespace {

TEST(Strings, CharTypes) {
    // A type is a set of bits. Tab is 0x102, the 0x2 it shares with space plus 0x100, and '/' is
    // 0x480, the 0x80 of other punctuation plus 0x400. Bytes from 0x80 up give 0x100, while 0x7F
    // gives 0x80.
    struct {
        int c;
        uint32_t type;
    } cases[] = {
        {0, 0x1},      {' ', 0x2},    {'\t', 0x102}, {'\n', 0x104}, {'\r', 0x104}, {8, 0x108},
        {'a', 0x10},   {'z', 0x10},   {'A', 0x20},   {'Z', 0x20},   {'0', 0x40},   {'9', 0x40},
        {'!', 0x80},   {'~', 0x80},   {0x7F, 0x80},  {'/', 0x480},  {'\\', 0x80},  {1, 0x100},
        {0x1F, 0x100}, {0x80, 0x100}, {0xFF, 0x100}, {-1, 0x100},
    };
    for (auto& c : cases) EXPECT_EQ(charGetType(c.c), c.type) << c.c;
    const char* e = "\xC3\xA9";  // é
    // Where char is signed this byte arrives as a negative int, so negative values must classify
    // like the bytes above 0x7F.
    EXPECT_EQ(charGetType(e[0]), 0x100u);
    EXPECT_EQ(charGetType(e[1]), 0x100u);
}

TEST(Strings, NextLineTakesOneCrAndOneLfInEitherOrder) {
    // A different second break character belongs to the same break, a repeated one starts a new
    // line. So "\r\n\r\nx" moves by 2, to an empty line. A break with nothing after it gives NULL:
    // "a\n" has no next line.
    struct {
        const char* text;
        ptrdiff_t next;  // -1: NULL
    } cases[] = {
        {"a\r\nb", 3}, {"a\n\rb", 3}, {"a\r\rb", 2}, {"a\n\nb", 2}, {"a\rb", 2}, {"a\nb", 2},
        {"a\n", -1},   {"a\r\n", -1}, {"abc", -1},  {"", -1},     {"\nx", 1},  {"\r\n\r\nx", 2},
    };
    for (auto& c : cases) {
        const char* n = strNextLine(c.text);
        const char* expected = c.next < 0 ? nullptr : c.text + c.next;
        EXPECT_EQ(n, expected) << c.text;
    }
    EXPECT_EQ(strNextLine(nullptr), nullptr);
    const char* t = "ab\ncd";
    // The result points at the break itself, or at the terminator when there is none, so result
    // minus start is the line's length.
    EXPECT_EQ(strEndOfLine(t), t + 2);
    const char* r = "ab\r";
    EXPECT_EQ(strEndOfLine(r), r + 2);
    const char* u = "xy";
    EXPECT_EQ(strEndOfLine(u), u + 2);
    EXPECT_EQ(strEndOfLine(nullptr), nullptr);
}

TEST(Strings, BlanksAreSpaceAndTabOnly) {
    // Offsets 0 to 2 are blank, x is at 3, and 4 and 5 are blank again; the expected values below
    // follow from this.
    const char* s = " \t x \t";
    EXPECT_EQ(strSkipSpaces(s), s + 3);
    EXPECT_EQ(strSkipSpaces("\nx")[0], '\n');
    EXPECT_EQ(strSkipSpaces(nullptr), nullptr);
    // The end pointer stops the scan at offset 2, though the blank there would also be skipped.
    EXPECT_EQ(strSkipSpaces2(s, s + 2), s + 2);
    EXPECT_EQ(strSkipSpaces2(s, s + 6), s + 3);
    EXPECT_EQ(strSkipSpaces2(nullptr, s), nullptr);
    EXPECT_EQ(strLeadingSpacesLen(s, 6), 3u);
    EXPECT_EQ(strLeadingSpacesLen(s, 2), 2u);
    EXPECT_EQ(strLeadingSpacesLen(nullptr, 4), 0u);
    // Walks back from the end over offsets 5 and 4 and stops just after x.
    EXPECT_EQ(strRewindSpaces(s, s + 6), s + 4);
    EXPECT_EQ(strRewindSpaces(s + 1, s + 3), s + 1);  // never before begin
    EXPECT_EQ(strRewindSpaces(nullptr, s), nullptr);
    EXPECT_EQ(strRewindSpaces(s, nullptr), nullptr);
    EXPECT_EQ(strTrailingSpacesLen(s, 6), 2u);
    EXPECT_EQ(strTrailingSpacesLen("   ", 3), 3u);
    EXPECT_EQ(strTrailingSpacesLen(s, 0), 0u);
    EXPECT_EQ(strTrailingSpacesLen(nullptr, 3), 0u);
}

TEST(Strings, SearchesByByteAndByType) {
    // The separators are at offsets 2 and 5, and the high byte is at 6, the last of seven.
    const char* s = "ab/cd/\xE9";
    size_t n = strlen(s);
    EXPECT_EQ(strFindFirst(s, '/'), 2);
    EXPECT_EQ(strFindFirst(s, 0xE9), 6);  // compared as bytes
    EXPECT_EQ(strFindFirst(s, 'q'), -1);
    // The terminator can't be found as a byte, yet a search by type 0x1 below does find it, at
    // offset 2 of "ab".
    EXPECT_EQ(strFindFirst(s, 0), -1);
    EXPECT_EQ(strFindFirstLen(s, 2, '/'), -1);
    EXPECT_EQ(strFindFirstLen(s, n, '/'), 2);
    EXPECT_EQ(strFindLastLen(s, n, '/'), 5);
    // Only offsets 0 to 4 are searched, so the separator at 5 is out of reach and the one at 2 is
    // the last.
    EXPECT_EQ(strFindLastLen(s, 5, '/'), 2);
    EXPECT_EQ(strFindFirstPtr(s, s + n, '/'), s + 2);
    EXPECT_EQ(strFindLastPtr(s, s + n, '/'), s + 5);
    EXPECT_EQ(strFindFirstPtr(s, s + 2, '/'), nullptr);
    EXPECT_EQ(strFindLastPtr(s, s + 2, '/'), nullptr);

    EXPECT_EQ(strFindFirstType("ab", 0x1), 2);
    EXPECT_EQ(strFindFirstType("ab", 0x40), -1);
    EXPECT_EQ(strFindFirstType("ab1", 0x40), 2);
    EXPECT_EQ(strFindFirstType(s, CHAR_TYPE_SEPARATOR), 2);
    EXPECT_EQ(strFindFirstTypeLen(s, n, CHAR_TYPE_CONTROL), 6);
    EXPECT_EQ(strFindFirstTypeLen(s, 6, CHAR_TYPE_CONTROL), -1);
    EXPECT_EQ(strFindLastTypeLen(s, n, CHAR_TYPE_SEPARATOR), 5);
    EXPECT_EQ(strFindLastTypeLen(s, n, CHAR_TYPE_DIGIT), -1);
    // With several bits in the mask, a character matches if it has any of them.
    EXPECT_EQ(strFindFirstTypePtr(s, s + n, CHAR_TYPE_LOWER | CHAR_TYPE_UPPER), s);
    EXPECT_EQ(strFindLastTypePtr(s, s + n, CHAR_TYPE_LOWER), s + 4);
    EXPECT_EQ(strFindFirstTypePtr(s, s + 2, CHAR_TYPE_SEPARATOR), nullptr);
}

TEST(Paths, DownWritesExactlyOneSeparator) {
    // offset is where the name part starts in the result. "dir" and "f" give 4, after the added
    // separator; "dir/" and "/f" give 3, because the name's own separator is the one kept and
    // counts as part of it.
    struct {
        const char* dir;
        const char* name;
        const char* result;
        size_t offset;
    } cases[] = {
        {"dir", "f", "dir/f", 4}, {"dir/", "f", "dir/f", 4}, {"dir/", "/f", "dir/f", 3},
        {"dir", "/f", "dir/f", 3}, {"", "f", "/f", 1},       {"", "/f", "/f", 0},
        {"/", "f", "/f", 1},       {"a/b", "c/d", "a/b/c/d", 4},
    };
    for (auto& c : cases) {
        char out[64];
        // The filler leaves no zero in the buffer, so the terminator has to come from pathDown.
        memset(out, '#', sizeof out);
        // Room for both texts, one separator and the zero: "dir" and "f" need 3 + 1 + 2 = 6. With
        // separators on both sides it is more than needed.
        EXPECT_EQ(pathDownSz(c.dir, c.name), strlen(c.dir) + strlen(c.name) + 2);
        EXPECT_EQ(pathDown(out, c.dir, c.name), c.offset) << c.dir << " + " << c.name;
        EXPECT_STREQ(out, c.result) << c.dir << " + " << c.name;

        char inPlace[64];  // the destination may be dir itself
        strcpy(inPlace, c.dir);
        EXPECT_EQ(pathDownLen(inPlace, inPlace, strlen(c.dir), c.name, strlen(c.name)), c.offset);
        EXPECT_STREQ(inPlace, c.result);
    }
    EXPECT_EQ(pathDownLenSz(3, 4), 9u);
}

TEST(Paths, UpDropsTheLastComponent) {
    // Trailing separators go first, then the last component, then a single separator before it.
    // That is why "a//b" leaves "a/", and why "/a" leaves an empty string and not "/".
    struct {
        const char* path;
        const char* result;
    } cases[] = {
        {"a/b/c", "a/b"}, {"a/b/c/", "a/b"}, {"a/b/c//", "a/b"}, {"a", ""}, {"/a", ""},
        {"a//b", "a/"},   {"/", ""},         {"", ""},           {"/x/y", "/x"},
    };
    for (auto& c : cases) {
        char out[32];
        EXPECT_EQ(pathUp(out, c.path), strlen(c.result)) << c.path;
        EXPECT_STREQ(out, c.result) << c.path;
        char inPlace[32];
        strcpy(inPlace, c.path);
        pathUp(inPlace, inPlace);
        EXPECT_STREQ(inPlace, c.result);
    }
}

TEST(Paths, FileNameExtensionAndRelative) {
    // The extension follows the last dot of the file name only, so the dot in "a.b/c" doesn't
    // count. A leading dot does: ".profile" has the extension "profile".
    struct {
        const char* path;
        const char* name;
        const char* extension;
    } cases[] = {
        {"a/b/c.txt", "c.txt", "txt"}, {"a.tar.gz", "a.tar.gz", "gz"}, {".profile", ".profile", "profile"},
        {"dir.d/file", "file", ""},    {"a.b/c", "c", ""},             {"a/b/", "", ""},
        {"noext", "noext", ""},        {"x/y.", "y.", ""},             {"", "", ""},
    };
    for (auto& c : cases) {
        EXPECT_STREQ(pathFileName(c.path), c.name) << c.path;
        EXPECT_STREQ(pathFileExtension(c.path), c.extension) << c.path;
    }
    const char* p = "a.b/c";
    // The result is always within the path here, so callers can compare or print it without a null
    // check.
    EXPECT_EQ(pathFileExtension(p), p + 5);  // the terminating NUL
    EXPECT_TRUE(pathIsRelative("a/b"));
    EXPECT_TRUE(pathIsRelative(""));
    EXPECT_FALSE(pathIsRelative("/a"));
    EXPECT_TRUE(charIsFileSeparator('/'));
    EXPECT_FALSE(charIsFileSeparator('\\'));
}

TEST(Strings, ClonesComeFromTheAllocatorAtTheCallersLocation) {
    AllocSpy spy;
    char* a = strClnL(LOC, "hello");
    EXPECT_STREQ(a, "hello");
    char* b = strClnLenL(LOC, "hello world", 5);
    EXPECT_STREQ(b, "hello");
    EXPECT_EQ(spy.live, 2);
    ofree(LOC, a);
    ofree(LOC, b);
    EXPECT_EQ(spy.live, 0);

    spy.failAfter(1);
    int line = 0;
    Thrown t = captureThrow([&] {
        // LOC must expand on the line right after this one for the expected number to match.
        line = __LINE__ + 1;
        strClnL(LOC, "x");
    });
    EXPECT_EQ(t.code, 0x80000000u);
    EXPECT_EQ(t.message, "Out of memory");
    EXPECT_EQ(t.line, line);
}

std::string bytes(const char* b, int n) { return std::string(b, (size_t)n); }

TEST(Utf8, EncodeTable) {
    // Most rows sit on both sides of a length change, such as 0x7F and 0x80. For 0x20AC the bits
    // split into 0010, 000010 and 101100, giving E2 82 AC. Lone surrogates are encoded like other
    // values; numbers above 0x10FFFF become the three bytes of U+FFFD.
    struct {
        uint32_t cp;
        const char* expected;
    } cases[] = {
        {0x41, "\x41"},         {0x7F, "\x7F"},
        {0x80, "\xC2\x80"},     {0x7FF, "\xDF\xBF"},
        {0x800, "\xE0\xA0\x80"}, {0x20AC, "\xE2\x82\xAC"},
        {0xD800, "\xED\xA0\x80"}, {0xFFFF, "\xEF\xBF\xBF"},
        {0x10000, "\xF0\x90\x80\x80"}, {0x10FFFF, "\xF4\x8F\xBF\xBF"},
        {0x110000, "\xEF\xBF\xBD"}, {0xFFFFFFFF, "\xEF\xBF\xBD"},
        {UTF8_BAD, "\xEF\xBF\xBD"},
    };
    for (auto& c : cases) {
        // Four bytes hold the longest form and leave no room for a zero, so the result is
        // delimited by the returned count.
        char buffer[4];
        int n = utf8Encode(buffer, c.cp);
        EXPECT_EQ(bytes(buffer, n), std::string(c.expected)) << std::hex << c.cp;
    }
}

TEST(Utf8, DecodeTable) {
    // Malformed input consumes one byte, whatever its lead byte announced, so a caller can step on
    // and try again at the next byte. C3 28 thus gives UTF8_BAD and then a normal "(".
    struct {
        const char* text;
        uint32_t value;
        int consumed;
    } cases[] = {
        {"A", 0x41, 1},
        {"\xC3\xA9", 0xE9, 2},
        {"\xC3\x28", UTF8_BAD, 1},          // missing continuation
        {"\xE2\x82\xAC", 0x20AC, 3},
        {"\xE2\x82", UTF8_BAD, 1},          // truncated by the NUL
        {"\xF0\x9F\x98\x80", 0x1F600, 4},
        {"\xF4\x8F\xBF\xBF", 0x10FFFF, 4},
        {"\x80", UTF8_BAD, 1},              // stray continuation
        {"\xF8\x88\x80\x80\x80", UTF8_BAD, 1},
        {"\xFF", UTF8_BAD, 1},
        {"\xC0\x80", 0, 2},                 // overlong forms are not rejected
        {"\xED\xA0\x80", 0xD800, 3},        // nor surrogates
    };
    for (auto& c : cases) {
        // Starts at a value that no row expects, so the 0 decoded from C0 80 must really have been
        // stored.
        uint32_t v = 1;
        EXPECT_EQ(utf8Decode(&v, c.text), c.consumed) << c.text;
        EXPECT_EQ(v, c.value) << c.text;
    }
    // Every code point survives a round trip.
    for (uint32_t cp = 1; cp < 0x110000; cp += 97) {
        // The fifth byte stays zero and ends the text for the decoder, even after a four-byte
        // form.
        char b[5] = {};
        int n = utf8Encode(b, cp);
        uint32_t v = 0;
        ASSERT_EQ(utf8Decode(&v, b), n);
        ASSERT_EQ(v, cp);
    }
}

}  // namespace
