/*
 * Checks number parsing from counted text and the printing of doubles into a bounded width. The
 * parser tests pin exact values, compare parseFloat and parseDouble bit by bit with the C library,
 * and check which texts are refused and with what message. Expected failures go through
 * captureThrow, whose result carries code, message and function: code 0 means nothing was thrown,
 * 0x100 a bad number text, 0x1 a bad argument. The table rows for printing go through lim, so each
 * of them is a check for overruns as well.
 */
#include <gtest/gtest.h>

#include <errno.h>
#include <locale.h>
#include <math.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include <functional>
#include <string>
#include <vector>

#include "CaptureSupport.h"
#include "Format.h"

namespace {

std::string sv(const char* s) { return s; }

TEST(NumberParse, ReadsExactlyOneNumberInACountedText) {
    EXPECT_EQ(parseUnsigned(10, "42  ", 4), 42u);
    EXPECT_EQ(parseUnsigned(10, " \t7\r\n", 5), 7u);
    EXPECT_EQ(parseUnsigned(10, "12345", 2), 12u);  // the text need not end at the length
    EXPECT_EQ(parseUnsigned(10, "4294967295", 10), 4294967295u);
    // A minus sign is accepted for unsigned numbers and negates modulo 2^32, so -1 gives
    // 4294967295 and -4294967295 gives 1. The magnitude must still fit in 32 bits: -4294967296 is
    // refused in the error table below.
    EXPECT_EQ(parseUnsigned(10, "-1", 2), 4294967295u);
    EXPECT_EQ(parseUnsigned(10, "-4294967295", 11), 1u);
    EXPECT_EQ(parseUnsigned(16, "ff", 2), 255u);
    EXPECT_EQ(parseInt(10, "-2147483648", 11), INT32_MIN);
    EXPECT_EQ(parseInt(10, "+2147483647", 11), INT32_MAX);
    EXPECT_EQ(parseInt(10, "-17 ", 4), -17);
    EXPECT_EQ(parseFloat("0.5", 3), 0.5f);
    EXPECT_EQ(parseDouble("  -1.25e2 ", 10), -125.0);
    EXPECT_EQ(parseDouble("1.5xyz", 3), 1.5);
    EXPECT_TRUE(isinf(parseDouble("inf", 3)));
}

// Every decimal text gives the bits the C library's conversion gives in the
// POSIX locale, wherever the value falls: ties, the ends of the normal
// range, below it and past it (both refused), signed zeros, long digit runs.
TEST(NumberParse, DecimalsGiveTheBitsOfTheCLibrary) {
    // The reference conversions take an explicit C locale, so their decimal point is a dot
    // whatever locale the process has set.
    locale_t c = newlocale(LC_ALL_MASK, "C", (locale_t)0);
    ASSERT_TRUE(c);
    // 16777217 is 2^24 + 1, a tie between two floats, and 9007199254740993 is 2^53 + 1, a tie
    // between two doubles. The long texts near 1.0000000596 lie just below, on and just above the
    // float tie 1 + 2^-24. The one above catches double rounding: read as a double it becomes the
    // tie itself, which then rounds down to 1, while the right float is 1 + 2^-23.
    std::vector<std::string> texts = {
        "0", "-0", "0.000", "-0.0e-999", "000.0000e5", "1", "-1", "0.1", "0.2", "0.3", "1e10", "16777216",
        "16777217", "16777219", "9007199254740993", "1.00000005960464477539062499", "1.000000059604644775390625",
        "1.00000005960464477539062501", "3.4028234e38", "3.40282356779733661637539395458142568447e38",
        "3.40282356779733661637539395458142568448e38", "3.4028236e38", "1.17549435e-38", "1.1754942e-38",
        "1e-45", "1e-50", "2.2250738585072014e-308", "2.2250738585072011e-308", "1.7976931348623157e308",
        "1.7976931348623159e308", "4.9e-324", "0.000000000000000000000000000000000000000000001",
        "123456789012345678901234567890", "7.038531e-26", "-2.5E-3", "1E+2", "1.", ".5", "-.5",
        "0.2998", "-0.94", "0.3373", "1e", "1e+", "--1", "1-2", "1.2.3", "+1.5", "0x1p3", "inf", "-nan", "1,5"};
    // The numbers the model files hold: a few digits, a point, a sign.
    uint64_t state = 0x2545F4914F6CDD1Dull;
    // The generator starts from a fixed state, so each run tests the same texts and a failure can
    // be repeated.
    for (int i = 0; i < 20000; i++) {
        state ^= state << 13, state ^= state >> 7, state ^= state << 17;
        char buffer[48];
        // Digits run from 0 to 8 and exponents from -40 to 40. The mantissa is 44 bits over 2^44,
        // so it lies in [0, 1). Two texts in three are plain decimals below 100 in size; the third
        // is scientific and can leave the range of float at either end.
        int digits = (int)(state % 9), exponent = (int)((state >> 8) % 81) - 40;
        double mantissa = (double)(state >> 20) / (double)(1ull << 44);
        snprintf(buffer, sizeof buffer, i % 3 ? "%.*f" : "%.*e", i % 3 ? digits : digits + 1,
                 (state & 1 ? -1 : 1) * mantissa * (i % 3 ? 100 : pow(10.0, exponent)));
        texts.push_back(buffer);
    }
    // Short decimals at the edges of exact division: 2^24 and 2^53 digits, ten
    // and twenty-two places, leading zeros.
    for (const char* t : {"16777215", "1677721.5", "1.6777215", "0.0000016777215", "-16777.216", "0.0000000001",
                          "0.00000000001", "9007199254740991", "900719925474099.1", "9007199254740.992",
                          "0.0000000000000000000001", "0.00000000000000000000001", "-0000000000000.25", "5.",
                          "-.25", "12.5.", "1..5", "-"})
        texts.push_back(t);
    // The whole part has up to five digits and the fraction up to twelve, zero-padded to a width
    // of 1 to 12. Together they make up to 17 digits, so the texts fall on both sides of 2^53.
    for (int i = 0; i < 20000; i++) {
        state ^= state << 13, state ^= state >> 7, state ^= state << 17;
        char buffer[48];
        snprintf(buffer, sizeof buffer, "%s%llu.%0*llu", state & 1 ? "-" : "", (unsigned long long)(state >> 40) % 100000,
                 (int)((state >> 4) % 12) + 1, (unsigned long long)(state >> 12) % 1000000000000ull);
        texts.push_back(buffer);
    }
    for (const std::string& text : texts) {
        // The parsers must ignore surrounding white space, but the C library gets the bare text,
        // since trailing blanks would fail the check that it read to the end.
        for (std::string padded : {text, " \t" + text + "\r\n"}) {
            // The C functions set errno on failure and never clear it. Without the second reset, a
            // text such as 1e-50, out of range for float only, would count as a failed double too.
            errno = 0;
            char* end;
            float f = strtof_l(text.c_str(), &end, c);
            // A text is valid if something was read, nothing is left over and the value was in
            // range. 1.2.3 fails the second condition, --1 the first.
            bool floatOk = end != text.c_str() && !*end && errno != ERANGE;
            errno = 0;
            double d = strtod_l(text.c_str(), &end, c);
            bool doubleOk = end != text.c_str() && !*end && errno != ERANGE;
            // The comparison runs only if the parser returns, so refused texts are judged by their
            // code alone. Comparing bytes tells -0 from 0, which == would not, and lets a NaN
            // match itself.
            Thrown tf = captureThrow([&] {
                float v = parseFloat(padded.data(), padded.size());
                EXPECT_EQ(memcmp(&v, &f, sizeof v), 0) << text << ": " << v << " against " << f;
            });
            Thrown td = captureThrow([&] {
                double v = parseDouble(padded.data(), padded.size());
                EXPECT_EQ(memcmp(&v, &d, sizeof v), 0) << text << ": " << v << " against " << d;
            });
            EXPECT_EQ(tf.code, floatOk ? 0u : 0x100u) << text << " " << tf.message;
            EXPECT_EQ(td.code, doubleOk ? 0u : 0x100u) << text << " " << td.message;
        }
    }
    freelocale(c);
}

// The message has to separate three cases: no number at the start, something after the number, and
// a number that does not fit. In "2.5e" the number is 2.5 and the e is left over, because an
// exponent needs digits. The integer overflows come in two sizes: 99999999999 still fits in 64
// bits, 99999999999999999999 does not.
TEST(NumberParse, ErrorsQuoteTheWholeCountedText) {
    struct Case {
        std::function<void()> call;
        const char* message;
    } cases[] = {
        {[] { parseUnsigned(10, "42x", 3); }, "Extra symbols after number: 42x"},
        {[] { parseInt(10, "", 0); }, "Not a number: "},
        {[] { parseInt(10, "   ", 3); }, "Not a number:    "},
        {[] { parseInt(10, "x1", 2); }, "Not a number: x1"},
        {[] { parseInt(10, "99999999999", 11); }, "Number out of range: 99999999999"},
        {[] { parseInt(10, "2147483648", 10); }, "Number out of range: 2147483648"},
        {[] { parseInt(10, "-2147483649", 11); }, "Number out of range: -2147483649"},
        {[] { parseInt(10, "99999999999999999999", 20); }, "Number out of range: 99999999999999999999"},
        {[] { parseUnsigned(10, "4294967296", 10); }, "Number out of range: 4294967296"},
        {[] { parseUnsigned(10, "-4294967296", 11); }, "Number out of range: -4294967296"},
        {[] { parseUnsigned(10, "99999999999", 11); }, "Number out of range: 99999999999"},
        {[] { parseDouble("1e999", 5); }, "Number out of range: 1e999"},
        {[] { parseDouble("1e-999", 6); }, "Number out of range: 1e-999"},
        {[] { parseFloat("1e39", 4); }, "Number out of range: 1e39"},
        {[] { parseFloat("1e-50", 5); }, "Number out of range: 1e-50"},
        {[] { parseDouble("2.5e", 4); }, "Extra symbols after number: 2.5e"},
        {[] { parseDouble("1.5 2", 5); }, "Extra symbols after number: 1.5 2"},
        {[] { parseInt(10, "4\0 2", 4); }, "Extra symbols after number: 4"},  // %.*s stops at the NUL
        {[] { parseFloat("1,5", 3); }, "Extra symbols after number: 1,5"},
    };
    for (auto& c : cases) {
        Thrown t = captureThrow(c.call);
        EXPECT_EQ(t.code, 0x100u) << c.message;
        EXPECT_EQ(t.message, sv(c.message));
    }
    // The error names the function the caller used, so a helper shared by the parsers must not put
    // its own name there.
    Thrown t = captureThrow([] { parseInt(10, "12x", 3); });
    EXPECT_EQ(t.function, "parseInt");
    // A null text is a bad argument, code 0x1, and not a bad number, code 0x100.
    t = captureThrow([] { parseUnsigned(10, nullptr, 3); });
    EXPECT_EQ(t.code, 0x1u);
    // rfind with position 0 looks only at the start, so a result of 0 means that the message
    // begins with this text. The rest of the message is not fixed here.
    EXPECT_EQ(t.message.rfind("Invalid input string (", 0), 0u) << t.message;
    EXPECT_EQ(t.function, "parseUnsigned");
}

TEST(NumberParse, LongTextsAreBoundedNotCopiedWhole) {
    // White space around the number does not count against the bound.
    std::string padded = std::string(5000, ' ') + "42" + std::string(5000, '\t');
    EXPECT_EQ(parseInt(10, padded.data(), padded.size()), 42);
    // The 1 stands at decimal place 301, hence 1e-301.
    std::string zeros = "0." + std::string(300, '0') + "1";  // 303 characters, still a number
    EXPECT_EQ(parseDouble(zeros.data(), zeros.size()), 1e-301);

    // A million digits must be refused for their length, and the message is checked only by its
    // beginning.
    std::string huge(1 << 20, '7');
    for (auto call : {std::function<void()>([&] { parseInt(10, huge.data(), huge.size()); }),
                      std::function<void()>([&] { parseDouble(huge.data(), huge.size()); })}) {
        Thrown t = captureThrow(call);
        EXPECT_EQ(t.code, 0x100u);
        EXPECT_EQ(t.message.rfind("Number too long: 777", 0), 0u) << t.message;
    }
    // The bound is inclusive: NUMBER_TEXT_MAX characters pass and one more is refused. The text is
    // all zeros because its value stays 0 at any length; other digits would overflow and give the
    // same code 0x100.
    std::string justFits(NUMBER_TEXT_MAX, '0');
    EXPECT_EQ(parseUnsigned(10, justFits.data(), justFits.size()), 0u);
    justFits.push_back('0');
    EXPECT_EQ(captureThrow([&] { parseUnsigned(10, justFits.data(), justFits.size()); }).code, 0x100u);
}

// Writes into a buffer of exactly maxLen + 1 bytes with guard bytes behind it.
std::string lim(int (*fn)(char*, int, double), int maxLen, double v) {
    char buffer[128];
    // The fill makes stray writes visible. With maxLen 7 the function may use bytes 0 to 7, the
    // last for the terminator, and bytes 8 to 127 must still be '#'.
    memset(buffer, '#', sizeof buffer);
    int n = fn(buffer, maxLen, v);
    EXPECT_LE(n, maxLen) << v;
    EXPECT_EQ(buffer[n], 0) << v;
    for (int i = maxLen + 1; i < (int)sizeof buffer; i++) EXPECT_EQ(buffer[i], '#') << v;
    return std::string(buffer, (size_t)n);
}

// With width 7, 1234567 just fits, but -1234567 needs eight characters and turns scientific.
// 9.999999 with five decimals would round to 10.00000, eight characters, so it loses one decimal.
// 9.96e99 with one decimal would round up to 1.0e+100, also eight, and becomes 1e+100.
TEST(LimDbl, PicksFixedOrScientificToFillTheWidth) {
    struct {
        int maxLen;
        double value;
        const char* text;
    } cases[] = {
        {7, 3.14159265, "3.14159"}, {7, 1234567.0, "1234567"}, {7, 12345678.0, "1.2e+07"},
        {7, 0.0001, "1.0e-04"},     {7, -2.5, "-2.5000"},      {7, 0.0, "0.00000"},
        {7, 0.001, "0.00100"},      {7, -1234567.0, "-1e+06"}, {7, 999999.0, "999999"},
        {7, 1e100, "1e+100"},       {7, -1e-200, "-1e-200"},   {10, 3.14159265358, "3.14159265"},
        {10, -12345.678, "-12345.678"}, {12, 6.02e23, "6.020000e+23"}, {8, 0.00005, "5.00e-05"}, {8, 0.0005, "0.000500"},
        // Rounding would add a digit: one decimal fewer, never past the width.
        {7, 9.999999, "10.0000"},   {7, 9999999.6, "1.0e+07"}, {7, -0.0, "-0.0000"},
        {7, 9.96e99, "1e+100"},
    };
    for (auto& c : cases) EXPECT_EQ(lim(limDblStr, c.maxLen, c.value), sv(c.text)) << c.value;
}

TEST(LimDbl, ScientificAndTheChoice) {
    // Zero gets one decimal fewer than other values of the same width: 0e+00 at width 7, where
    // 3.14159 gives 3.1e+00.
    EXPECT_EQ(lim(limDblSciStr, 7, 0.0), "0e+00");
    EXPECT_EQ(lim(limDblSciStr, 8, 0.0), "0.0e+00");
    EXPECT_EQ(lim(limDblSciStr, 7, 3.14159), "3.1e+00");
    EXPECT_EQ(lim(limDblSciStr, 9, -2.5), "-2.50e+00");
    EXPECT_EQ(lim(limDblSciStr, 7, 1e-300), "1e-300");
    EXPECT_EQ(lim(limDblStr, 7, INFINITY), "inf");
    EXPECT_EQ(lim(limDblStr, 7, -INFINITY), "-inf");
    EXPECT_EQ(lim(limDblStr, 7, NAN), "nan");

    // Going from width 7 to 8 moves the lower limit of fixed notation from 0.001 to 0.0001; the
    // limit itself still counts as fixed.
    EXPECT_FALSE(limDblStrUseSci(7, 0.0));
    EXPECT_FALSE(limDblStrUseSci(7, 1234567.0));
    EXPECT_TRUE(limDblStrUseSci(7, 12345678.0));
    EXPECT_TRUE(limDblStrUseSci(7, -1234567.0));  // the sign takes a digit's room
    EXPECT_FALSE(limDblStrUseSci(7, 0.001));
    EXPECT_TRUE(limDblStrUseSci(7, 0.000999));
    EXPECT_FALSE(limDblStrUseSci(8, 0.0001));
    EXPECT_TRUE(limDblStrUseSci(8, 0.00009));
    EXPECT_TRUE(limDblStrUseSci(3, 1000.0));  // no width check here

    // Seven characters are what the longest one-digit scientific form needs, as in -1e-200, so
    // both printers refuse a smaller width before writing.
    for (auto fn : {limDblStr, limDblSciStr}) {
        char buffer[16];
        Thrown t = captureThrow([&] { fn(buffer, 6, 1.0); });
        EXPECT_EQ(t.code, 0x1u);
        EXPECT_EQ(t.message, "maxLen must be at least 7, got: 6");
    }
}

}  // namespace
