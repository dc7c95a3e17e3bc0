/*
 * Checks how a reflected struct is written as "name = value" lines and read back. A ConfigFileDesc
 * joins the struct's type, a lookup for named types, an optional heading and optional callbacks
 * that can take over single members. Most tests fill a Settings, turn it into text with written(),
 * read that text into a second Settings and compare the two. Failures are caught with captureThrow
 * and compared by code, by message, which names the line or field, and by cause.
 */
#include <gtest/gtest.h>

#include <math.h>
#include <string.h>

#include <string>

#include "Memory.h"
#include "Struts.h"
#include "Reflected.h"
#include "ZEFTEST_ID.h"
#include "format/ConfigFile.h"
#include "CaptureSupport.h"

namespace {

// Finds a type by name among the test declarations. The enum member depends on it: without a
// lookup, writing colour throws, as WritingErrorsNameTheField shows.
const ZefType* lookup(const char* name) { return zefGetDeclarationExt(zefTestDeclarationsSize, zefTestDeclarations, name); }

// The heading is written as it stands before the first member; reading skips it because it starts
// with #. The two NULLs mean that no callbacks replace the normal handling.
const ConfigFileDesc settingsDesc = {&ZEF_TYPE_TestSettings.head, lookup, "#Test Settings\n", NULL, NULL};

// Ties the list to a scope, so the bytes are released when the helper returns. The elements are
// one byte each, which lets count serve as the text length.
struct ByteList {
    PList list;
    ByteList() { pListInit(&list, 16, 1); }
    ~ByteList() { pListUninit(&list); }
};

std::string written(const ConfigFileDesc& desc, void* record) {
    ByteList out;
    configFileWrite(&desc, &out.list, record);
    return std::string((const char*)out.list.data, out.list.count);
}

// Owns serverName, which must be null or a block that ofree accepts, hence strClnL in the tests
// and not a literal. Don't copy a Settings: both copies would free the same block.
struct Settings {
    TestSettings s;
    Settings() {
        memset(&s, 0, sizeof s);
        // Writing throws for an enum value that has no name, so the record starts with a named
        // one.
        s.colour = TC_RED;
    }
    ~Settings() {
        if (s.serverName) ofree(LOC, s.serverName);
    }
};

TEST(ConfigFile, RecordRoundTripsThroughText) {
    Settings a;
    a.s.fullscreen = true;
    a.s.separator = 0x1F;
    a.s.volume = -12;
    // Larger than a signed 32-bit integer can hold, so reading or writing the member as signed
    // would show.
    a.s.seed = 4000000000u;
    a.s.scale = 0.1f;
    a.s.ratio = 1e-300;
    a.s.colour = TC_BLUE;
    // Covers the characters that need care inside quotes. Quote, backslash and newline are written
    // as escapes, while the tab goes out as it is.
    a.s.serverName = strClnL(LOC, "a\"b\\c\nd\te");
    std::string text = written(settingsDesc, &a.s);
    EXPECT_EQ(text,
              "#Test Settings\n"
              "fullscreen = true\n"
              "separator = '\\x1F'\n"
              "volume = -12\n"
              "seed = 4000000000\n"
              "scale = 0.1\n"
              "ratio = 1e-300\n"
              "colour = TC_BLUE\n"
              "serverName = \"a\\\"b\\\\c\\nd\te\"\n");
    Settings b;
    configFileRead(&settingsDesc, text.c_str(), &b.s);
    EXPECT_EQ(b.s.fullscreen, true);
    EXPECT_EQ(b.s.separator, 0x1F);
    EXPECT_EQ(b.s.volume, -12);
    EXPECT_EQ(b.s.seed, 4000000000u);
    EXPECT_EQ(b.s.scale, 0.1f);
    EXPECT_EQ(b.s.ratio, 1e-300);
    EXPECT_EQ(b.s.colour, TC_BLUE);
    EXPECT_STREQ(b.s.serverName, a.s.serverName);
    // Writing the second record again must give the same text, which also covers any member the
    // single checks might miss.
    EXPECT_EQ(written(settingsDesc, &b.s), text);
}

// Every number reads back to the same bits, and its line always ends.
TEST(ConfigFile, NumbersKeepTheirBits) {
    // Holds the largest float, the smallest normal one, negative zero and values that need many
    // digits. 16777217 does not fit in a float and is already 16777216 before it is written.
    const float floats[] = {3.4028235e38f, 1e30f, 1.17549435e-38f, -0.0f, 1234567.9f, 0.3f, 16777217.0f};
    const double doubles[] = {1.7976931348623157e308, 2.2250738585072014e-308, 1e-7, -123456789012345678.0, 0.1 + 0.2, 2.5};
    for (float f : floats) {
        Settings a, b;
        a.s.scale = f;
        a.s.serverName = strClnL(LOC, "");
        std::string text = written(settingsDesc, &a.s);
        size_t at = text.find("scale = ");
        ASSERT_NE(at, std::string::npos);
        // The first line end after "scale = " must be the one just before "ratio = ", so the
        // number can neither lose its newline nor spill onto another line.
        EXPECT_EQ(text.find("\nratio = ", at), text.find('\n', at)) << text;
        configFileRead(&settingsDesc, text.c_str(), &b.s);
        // Compares bytes because -0.0f == 0.0f is true and would hide a lost sign.
        EXPECT_EQ(memcmp(&a.s.scale, &b.s.scale, sizeof f), 0) << text;
    }
    // The number parser refuses subnormal values: they are written as zero.
    Settings a, b;
    // Both values lie below the smallest normal number of their type. The negative one keeps its
    // sign as -0, which signbit checks further down because a plain comparison can't see it.
    a.s.scale = -1e-40f;
    a.s.ratio = 5e-324;
    a.s.serverName = strClnL(LOC, "");
    std::string text = written(settingsDesc, &a.s);
    EXPECT_NE(text.find("\nscale = -0\nratio = 0\n"), std::string::npos) << text;
    configFileRead(&settingsDesc, text.c_str(), &b.s);
    EXPECT_EQ(b.s.scale, 0.0f);
    EXPECT_TRUE(signbit(b.s.scale));
    for (double d : doubles) {
        Settings a, b;
        a.s.ratio = d;
        a.s.serverName = strClnL(LOC, "");
        std::string text = written(settingsDesc, &a.s);
        configFileRead(&settingsDesc, text.c_str(), &b.s);
        EXPECT_EQ(memcmp(&a.s.ratio, &b.s.ratio, sizeof d), 0) << text;
    }
}

TEST(ConfigFile, CharacterLiterals) {
    // Printable characters stand for themselves, even a single quote between quotes. Backslash,
    // tab, newline, return and zero have short escapes, and other values become \x with two
    // upper-case hex digits.
    struct Case {
        unsigned char value;
        const char* text;
    } cases[] = {
        {'A', "'A'"},   {0x1F, "'\\x1F'"}, {0xAB, "'\\xAB'"}, {'\\', "'\\\\'"}, {'\'', "'''"},
        {'\t', "'\\t'"}, {'\n', "'\\n'"},  {'\r', "'\\r'"},   {0, "'\\0'"},     {0x7F, "'\\x7F'"},
        {'"', "'\"'"},
    };
    for (const Case& c : cases) {
        Settings a, b;
        a.s.separator = (char)c.value;
        a.s.serverName = strClnL(LOC, "");
        std::string text = written(settingsDesc, &a.s);
        EXPECT_NE(text.find(std::string("\nseparator = ") + c.text + "\n"), std::string::npos) << text;
        // No case uses 'z', so a read that leaves the member untouched fails the check.
        b.s.separator = 'z';
        configFileRead(&settingsDesc, text.c_str(), &b.s);
        // The cast back to unsigned matters for 0xAB, which is negative where char is signed.
        EXPECT_EQ((unsigned char)b.s.separator, c.value) << c.text;
    }
    // Read only: an escaped quote and any other escaped printable stand for themselves.
    EXPECT_EQ(charUnescape("'\\''", 4), '\'');
    // Blanks around the literal are skipped. The length covers the whole text: two blanks, four
    // characters and two blanks make 8.
    EXPECT_EQ(charUnescape("  '\\q'  ", 8), 'q');
    EXPECT_EQ(charUnescape("'\\x0a'", 6), '\n');
}

TEST(ConfigFile, ReadingFormsThatAreAccepted) {
    // Each case starts with fullscreen true and volume 7, so the expected values also show which
    // members a text leaves alone. A boolean is true just for the word "true" in any case, and
    // other text, even none, gives false without an error. A # opens a comment only at the start
    // of a line, after blanks; later it belongs to the value. When a name is repeated, the last
    // line wins.
    struct Case {
        const char* text;
        bool fullscreen;
        int32_t volume;
    } cases[] = {
        {"fullscreen = TRUE\n", true, 7},
        {"fullscreen = tRuE", true, 7},
        {"fullscreen = yes\n", false, 7},
        {"fullscreen =\n", false, 7},
        {"fullscreen = false # not four characters\n", false, 7},
        {"fullscreen = true # a note makes it longer\n", false, 7},
        {"  \t volume=5 \t \r\n", true, 5},
        {"volume = 1\r\nvolume = 2\n\nvolume = 3", true, 3},
        {"#volume = 9\n   # volume = 8\n", true, 7},
        {"", true, 7},
        {"\n\n\r\n", true, 7},
    };
    for (const Case& c : cases) {
        Settings a;
        a.s.fullscreen = true;
        a.s.volume = 7;
        configFileRead(&settingsDesc, c.text, &a.s);
        EXPECT_EQ(a.s.fullscreen, c.fullscreen) << c.text;
        EXPECT_EQ(a.s.volume, c.volume) << c.text;
    }
    Settings a;
    a.s.volume = 7;
    // A null text is accepted and changes nothing.
    configFileRead(&settingsDesc, NULL, &a.s);
    EXPECT_EQ(a.s.volume, 7);
}

TEST(ConfigFile, ReadingErrorsNameTheLine) {
    // These two lengths sit on either side of the limit: 256 characters pass the length check and
    // then fail as an unknown name, while 257 are refused for their length.
    std::string name256(256, 'n'), name257(257, 'n');
    struct Case {
        std::string text;
        uint32_t code;
        // An empty message means that just the "On line no. " prefix is checked. Otherwise it is
        // the line number, counting blank and comment lines, and the line with its outer blanks
        // removed: " nosuch = 1 " is reported as "nosuch = 1".
        std::string message;
        // Left empty where the cause is not checked. The cause for the 256-character name is cut
        // to EXCEPTION_MESSAGE_SIZE - 1 because a longer text does not fit in the exception.
        std::string cause;
    } cases[] = {
        {"# comment\n\nvolume 3\n", 0xF00, "On line no. 3, volume 3", "Missing equals symbol"},
        {"volume = 1\n nosuch = 1 \n", 0xF00, "On line no. 2, nosuch = 1", "Bad identifier nosuch"},
        {"Volume = 1", 0xF00, "On line no. 1, Volume = 1", "Bad identifier Volume"},
        {name257 + " = 1", 0xF00, "", "Obscenely long identifier"},
        {name256 + " = 1", 0xF00, "", ("Bad identifier " + name256).substr(0, EXCEPTION_MESSAGE_SIZE - 1)},
        {"volume = x", 0x100, "On line no. 1, volume = x", ""},
        {"scale = nan", 0x100, "On line no. 1, scale = nan", "Not a number: nan"},
        {"ratio = -inf", 0x100, "On line no. 1, ratio = -inf", "Not a number: -inf"},
        {"ratio = 1e999", 0x100, "On line no. 1, ratio = 1e999", ""},
        {"colour = tc_blue", 0xF00, "On line no. 1, colour = tc_blue", "Unknown value 5 for enum type enum TestColour"},
        {"serverName = \"abc", 0x200, "On line no. 1, serverName = \"abc", "Missing end quote"},
        {"serverName = \"abc\\", 0x200, "", "Missing end quote"},
        {"serverName = abc", 0x200, "", "Missing opening quote"},
        {"serverName = \"a\\qb\"", 0x200, "", "Bad escape sequence \\q"},
        {"serverName = \"a\\tb\" x", 0x200, "", "Extra character after end quote: x"},
        {"separator = 'ab'", 0x200, "", "Character too long"},
        {"separator = ''", 0x200, "", "Missing end quote"},
        {"separator = '", 0x200, "", "Incomplete character"},
        {"separator = '\\", 0x200, "", "Incomplete character escape sequence"},
        {"separator = 'a", 0x200, "", "Missing end quote"},
        {"separator = 'a' b", 0x200, "", "Extra character after end quote: b"},
        {"separator =", 0x200, "", "Missing opening quote"},
        {"separator = '\\xZZ'", 0x200, "", ""},
        {"separator = '\\x1'", 0x200, "", ""},
    };
    for (const Case& c : cases) {
        Settings a;
        a.s.colour = TC_RED;
        Thrown f = captureThrow([&] { configFileRead(&settingsDesc, c.text.c_str(), &a.s); });
        EXPECT_EQ(f.code, c.code) << c.text;
        if (!c.message.empty()) {
            EXPECT_EQ(f.message, c.message) << c.text;
        } else {
            // rfind with position 0 can match only at the start, so this tests for a prefix.
            EXPECT_EQ(f.message.rfind("On line no. ", 0), 0u) << c.text;
        }
        if (!c.cause.empty()) {
            EXPECT_EQ(f.cause, c.cause) << c.text;
        }
    }
}

TEST(ConfigFile, AFailedLineStopsTheReadAndKeepsTheOldText) {
    Settings a;
    a.s.serverName = strClnL(LOC, "old");
    Thrown f = captureThrow([&] {
        configFileRead(&settingsDesc, "volume = 4\nserverName = \"new\\z\"\nvolume = 5\n", &a.s);
    });
    EXPECT_EQ(f.message, "On line no. 2, serverName = \"new\\z\"");
    EXPECT_EQ(a.s.volume, 4);
    EXPECT_STREQ(a.s.serverName, "old");
    // Replacing the text releases the old block: only the new one is left.
    configFileRead(&settingsDesc, "serverName = \"new\"", &a.s);
    EXPECT_STREQ(a.s.serverName, "new");
}

// Going on past bad lines: each is reported with its own line number and
// skipped, leaving the member as it was; every good line after it counts.
std::string badLines;
// Runs while the line's exception is still current, so it can read the message. The counter
// arrives through the untyped argument, and the text goes to a global that the test clears first.
void noteBadLine(void* count) {
    ++*(int*)count;
    badLines += exceptionCurrent()->message;
    badLines += "|";
}

TEST(ConfigFile, ReadingEachLineSkipsTheBadOnesAndCountsTheRest) {
    Settings a;
    a.s.serverName = strClnL(LOC, "old");
    badLines.clear();
    int calls = 0;
    const size_t bad = configFileReadEach(
        &settingsDesc, "volume = 4\nserverName = \"new\\z\"\nnoSuchField = 1\nvolume = 5\nseed = 7", &a.s,
        noteBadLine, &calls);
    EXPECT_EQ(bad, 2u);
    EXPECT_EQ(calls, 2);
    EXPECT_EQ(badLines, "On line no. 2, serverName = \"new\\z\"|On line no. 3, noSuchField = 1|");
    EXPECT_EQ(a.s.volume, 5);
    EXPECT_EQ(a.s.seed, 7u);
    EXPECT_STREQ(a.s.serverName, "old");
    EXPECT_EQ(configFileReadEach(&settingsDesc, "volume = 6\n", &a.s, nullptr, nullptr), 0u);
    EXPECT_EQ(a.s.volume, 6);
}

TEST(ConfigFile, WritingErrorsNameTheField) {
    Settings a;
    a.s.serverName = strClnL(LOC, "");
    // No constant has the value 99, so there is no name to write. The message gives the field and
    // the cause gives the reason.
    a.s.colour = (TestColour)99;
    Thrown f = captureThrow([&] { written(settingsDesc, &a.s); });
    EXPECT_EQ(f.code, 0x1u);
    EXPECT_EQ(f.message, "For field colour");
    EXPECT_EQ(f.cause, "Unknown value 99 for enum type enum TestColour");

    a.s.colour = TC_RED;
    // Reading refuses nan as well, so such a value could not be loaded again.
    a.s.scale = NAN;
    f = captureThrow([&] { written(settingsDesc, &a.s); });
    EXPECT_EQ(f.message, "For field scale");

    TestKeys keys = {};
    ConfigFileDesc keysDesc = {&ZEF_TYPE_TestKeys.head, lookup, NULL, NULL, NULL};
    f = captureThrow([&] { written(keysDesc, &keys); });
    EXPECT_EQ(f.message, "For field Camera_Up");
    EXPECT_EQ(f.cause, "Unsupported direct data type 1");

    ConfigFileDesc noLookup = {&ZEF_TYPE_TestSettings.head, NULL, NULL, NULL, NULL};
    // scale is written before colour; left as NAN it would fail first and hide the missing lookup.
    a.s.scale = 1;
    f = captureThrow([&] { written(noLookup, &a.s); });
    EXPECT_EQ(f.cause, "Unsupported direct data type enum TestColour");
}

// Returning false leaves the member to the normal writer. Returning true means that the callback
// has written the whole line itself, with name, equals sign and newline.
bool writeVolume(const ConfigFileDesc*, PList* out, void*, const ZefNode* member) {
    if (member->identifier != ZEFTEST_ID_volume) return false;
    pListAddV(out, 16, "volume = custom\n");
    return true;
}

// Turns the length and first character of the value into a number, which shows exactly what text
// the reader passes in. Members other than volume are left to the normal reader.
bool readVolume(const ConfigFileDesc*, const char* value, size_t length, void* record, const ZefNode* member) {
    if (member->identifier != ZEFTEST_ID_volume) return false;
    ((TestSettings*)record)->volume = (int32_t)length * (value[0] == 'c' ? 100 : 1);
    return true;
}

TEST(ConfigFile, CallbacksTakeOverMembers) {
    ConfigFileDesc desc = {&ZEF_TYPE_TestSettings.head, lookup, NULL, writeVolume, readVolume};
    Settings a;
    a.s.serverName = strClnL(LOC, "x");
    std::string text = written(desc, &a.s);
    EXPECT_NE(text.find("\nvolume = custom\n"), std::string::npos) << text;
    configFileRead(&desc, text.c_str(), &a.s);
    // The value reaches readVolume as "custom", without the name or the newline: 6 characters
    // starting with c give 6 * 100 = 600.
    EXPECT_EQ(a.s.volume, 600);
}

}  // namespace
