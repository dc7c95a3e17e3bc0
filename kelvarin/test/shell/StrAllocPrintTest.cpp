#include <gtest/gtest.h>

#include <locale.h>
#include <stdarg.h>
#include <string.h>
#include <unistd.h>

#include <string>

#include "Exception.h"
#include "Memory.h"
#include "StrAllocPrint.h"

namespace {

size_t sizeOf(const char* format, ...) {
    va_list args;
    va_start(args, format);
    size_t n = strAllocPrintSzA(format, args);
    va_end(args);
    return n;
}

// strAllocPrintA with its own argument list, twice over the same list: the
// list must not be consumed by the measuring.
std::string printTwice(const char* format, ...) {
    va_list args;
    va_start(args, format);
    size_t n = strAllocPrintSzA(format, args);
    char* text = strAllocPrintA(format, args);
    va_end(args);
    std::string s(text);
    EXPECT_EQ(s.size() + 1, n);
    ofree(LOC, text);
    return s;
}

TEST(StrAllocPrint, BlocksHoldExactlyTheTextAndItsTerminator) {
    strAllocPrintInit();
    char* text = strAllocPrint("%s%s", "abc", "defg");
    EXPECT_STREQ(text, "abcdefg");
    EXPECT_EQ(sizeOf("%s%s", "abc", "defg"), 8u);
    ofree(LOC, text);

    text = strAllocPrint("%s", "");
    EXPECT_STREQ(text, "");
    ofree(LOC, text);
    EXPECT_EQ(sizeOf("%s", ""), 1u);

    std::string longText(100000, 'q');
    text = strAllocPrint("<%s|%d|%.3f>", longText.c_str(), -42, 2.5);
    EXPECT_EQ(std::string(text), "<" + longText + "|-42|2.500>");
    ofree(LOC, text);
    EXPECT_EQ(sizeOf("%5d%-4s.", 7, "x"), 11u);
    EXPECT_EQ(printTwice("%d-%s", 12, "ab"), "12-ab");
    strAllocPrintUninit();
    // Measuring writes no file anywhere, least of all one called "NUL".
    EXPECT_NE(access("NUL", F_OK), 0);
}

TEST(StrAllocPrint, FormatterFailuresAndOutOfMemory) {
    // A wide character the C locale cannot convert makes the formatter fail.
    // An earlier test of the same process may have chosen another locale.
    const char* current = setlocale(LC_CTYPE, nullptr);
    const std::string locale = current ? current : "C";
    setlocale(LC_CTYPE, "C");
    const wchar_t bad[] = {(wchar_t)0x4E2D, 0};
    uint32_t code = 0;
    std::string message;
    TRY {
        strAllocPrint("%ls", bad);
    } CATCH(EXC_ANY) {
        code = exceptionCurrent()->code;
        message = exceptionCurrent()->message;
    } END_TRY
    setlocale(LC_CTYPE, locale.c_str());
    EXPECT_EQ(code, 0x1u);
    EXPECT_EQ(message, "Failed to calculate length for: %ls");

    auto saved = omalloc;
    omalloc = [](Location, size_t) -> void* { return nullptr; };
    code = 0;
    TRY {
        strAllocPrint("%d", 5);
    } CATCH(EXC_ANY) {
        code = exceptionCurrent()->code;
    } END_TRY
    omalloc = saved;
    EXPECT_EQ(code, 0x80000000u);
}

}  // namespace
