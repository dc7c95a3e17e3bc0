// The options file: defaults, the first start's initials, clamps, a round
// trip, the passcode kept out of the log and out of other users' reach, the
// write that cannot leave a cut file, and the scale guessed from the DPI.
#include <gtest/gtest.h>

#include <string.h>
#include <sys/stat.h>

#include "Memory.h"
#include "Options.h"
#include "Struts.h"
#include "UserFolder.h"

namespace {

// Every test in this fixture works on the one global kvrOptions and on options.txt in the working
// directory, which the tests reach by its bare name. Setting the defaults before each test keeps a
// value from one test out of the next.
class Options : public UserFolder {
protected:
    void SetUp() override {
        // The folder is prepared before the options are touched, and TearDown goes the other way
        // round: options first, then the folder.
        UserFolder::SetUp();
        kvrOptions = kvrOptionsDefault;
    }
    void TearDown() override {
        kvrOptionsUninit();
        UserFolder::TearDown();
    }
};

// Compares byte by byte, so a field added to KVROptions is covered without a change here. The
// initials are zeroed because a first start picks them, and the pointer because equal strings may
// lie at different addresses. Only the local copies change, so the callers keep their strings. A
// further pointer field would have to be nulled here too.
bool sameExceptInitials(const KVROptions& a, const KVROptions& b) {
    KVROptions x = a, y = b;
    x.serverInitial0 = y.serverInitial0 = 0;
    x.serverInitial1 = y.serverInitial1 = 0;
    x.internetServer = y.internetServer = nullptr;
    return memcmp(&x, &y, sizeof x) == 0;
}

TEST_F(Options, FirstStartKeepsDefaultsAndPicksInitialsThatReadBack) {
    ::testing::internal::CaptureStdout();
    kvrOptionsRead();
    std::string out = ::testing::internal::GetCapturedStdout();
    EXPECT_NE(out.find("Options file not found"), std::string::npos);
    EXPECT_TRUE(sameExceptInitials(kvrOptions, kvrOptionsDefault));
    EXPECT_GE(kvrOptions.serverInitial0, 'A');
    EXPECT_LE(kvrOptions.serverInitial0, 'Z');
    EXPECT_GE(kvrOptions.serverInitial1, 'A');
    EXPECT_LE(kvrOptions.serverInitial1, 'Z');
    // The picked letters are kept aside because the reset to the defaults below wipes them; after
    // it they can only come back from the file.
    char a = kvrOptions.serverInitial0, b = kvrOptions.serverInitial1;
    kvrOptionsWrite();
    kvrOptions = kvrOptionsDefault;
    kvrOptionsRead();
    EXPECT_EQ(kvrOptions.serverInitial0, a);
    EXPECT_EQ(kvrOptions.serverInitial1, b);
}

TEST_F(Options, RoundTripKeepsEveryFieldAndOwnerOnlyBits) {
    kvrOptions.uiScale = 1.25;
    kvrOptions.uiScaleSet = true;
    kvrOptions.fullscreen = false;
    kvrOptions.antialiasing = 0;
    // 0.3 has no exact binary form, so the file must carry enough digits for the very same float
    // to come back: the comparison below is bitwise.
    kvrOptions.sfxVolume = 0.3f;
    kvrOptions.musicShuffle = true;
    // The inner quotes check that the string is escaped on writing and unescaped on reading.
    kvrOptions.internetServer = strClnL(LOC, "lobby.example \"quoted\"");
    kvrOptions.hostPasscode = 4242;
    kvrOptions.serverInitial0 = 'Q';
    kvrOptions.serverInitial1 = 'Z';
    kvrOptions.autosaveInterval = 0;
    kvrOptions.defaultTemperament = TEMPERAMENT_UNYIELDING;
    kvrOptions.signalPathfinding = true;
    // A shallow copy: both structs point to the same server string. Once kvrOptions is reset
    // below, this copy holds the only pointer to it, which is why the test frees it at the end.
    KVROptions written = kvrOptions;
    kvrOptionsWrite();
    std::string text = readText("options.txt");
    EXPECT_EQ(text.rfind("#Kelvarin Options\n", 0), 0u);
    EXPECT_NE(text.find("defaultTemperament = TEMPERAMENT_UNYIELDING\n"), std::string::npos);
    struct stat st;
    ASSERT_EQ(stat("options.txt", &st), 0);
    // Read and write for the owner and nothing for group or others, since the file holds the
    // passcode.
    EXPECT_EQ(st.st_mode & 0777, 0600u);

    kvrOptions = kvrOptionsDefault;
    ::testing::internal::CaptureStdout();
    kvrOptionsRead();
    std::string log = ::testing::internal::GetCapturedStdout();
    EXPECT_TRUE(sameExceptInitials(kvrOptions, written));
    EXPECT_EQ(kvrOptions.serverInitial0, 'Q');
    EXPECT_EQ(kvrOptions.serverInitial1, 'Z');
    ASSERT_NE(kvrOptions.internetServer, nullptr);
    EXPECT_STREQ(kvrOptions.internetServer, "lobby.example \"quoted\"");
    EXPECT_NE(log.find("Options file text:"), std::string::npos);
    // An ordinary field does appear in the log, so the two checks after this show the passcode was
    // left out, not that the log was empty. The number is searched for as well as the name.
    EXPECT_NE(log.find("hostPort = 1495"), std::string::npos);
    EXPECT_EQ(log.find("hostPasscode"), std::string::npos);
    EXPECT_EQ(log.find("4242"), std::string::npos);
    ofree(LOC, written.internetServer);
}

// Each row gives the file's lines and then the expected value of all six fields, so a clamp that
// spills into a neighbour shows up too. Values go to the nearest limit: antialiasing 99 becomes 15
// and -4 becomes 0; 'a' lies above 'Z' and becomes 'Z', '0' lies below 'A' and becomes 'A'.
TEST_F(Options, ReadValuesAreClamped) {
    struct Case {
        const char* line;
        double uiScale;
        int32_t antialiasing;
        float sfx, music;
        char i0, i1;
    } cases[] = {
        {"uiScale = 10", 3.0, 3, 1.0f, 1.0f, 'A', 'A'},
        {"uiScale = 0.1", 0.5, 3, 1.0f, 1.0f, 'A', 'A'},
        {"antialiasing = -4", 1.0, 0, 1.0f, 1.0f, 'A', 'A'},
        {"antialiasing = 99", 1.0, 15, 1.0f, 1.0f, 'A', 'A'},
        {"sfxVolume = 1.5\nmusicVolume = -1", 1.0, 3, 1.0f, 0.0f, 'A', 'A'},
        {"serverInitial0 = 'a'\nserverInitial1 = '\\x80'", 1.0, 3, 1.0f, 1.0f, 'Z', 'A'},
        {"serverInitial0 = '0'\nserverInitial1 = 'M'", 1.0, 3, 1.0f, 1.0f, 'A', 'M'},
    };
    for (const Case& c : cases) {
        // Fields the row does not name are expected at their defaults, so the previous row's
        // values must go first.
        kvrOptions = kvrOptionsDefault;
        writeText("options.txt", std::string("#Kelvarin Options\n") + c.line + "\n");
        ::testing::internal::CaptureStdout();
        kvrOptionsRead();
        ::testing::internal::GetCapturedStdout();
        EXPECT_EQ(kvrOptions.uiScale, c.uiScale) << c.line;
        EXPECT_EQ(kvrOptions.antialiasing, c.antialiasing) << c.line;
        EXPECT_EQ(kvrOptions.sfxVolume, c.sfx) << c.line;
        EXPECT_EQ(kvrOptions.musicVolume, c.music) << c.line;
        EXPECT_EQ(kvrOptions.serverInitial0, c.i0) << c.line;
        EXPECT_EQ(kvrOptions.serverInitial1, c.i1) << c.line;
    }
}

TEST_F(Options, HeaderOnlyKeepsDefaultsAndABadLineIsSkippedNotTheRest) {
    writeText("options.txt", "#Kelvarin Options\n");
    ::testing::internal::CaptureStdout();
    kvrOptionsRead();
    ::testing::internal::GetCapturedStdout();
    // The initials are compared here as well: a file that exists, even with no settings, does not
    // make the reader pick new ones.
    EXPECT_EQ(memcmp(&kvrOptions, &kvrOptionsDefault, sizeof kvrOptions), 0);

    writeText("options.txt", "#Kelvarin Options\nhostPort = 2000\nnoSuchField = 1\nserverPort = 9\n"
                             "hostLatency = soon\ninternetServer = \"relay.example\"\nhostPasscode = 4321\n");
    ::testing::internal::CaptureStdout();
    ::testing::internal::CaptureStderr();
    kvrOptionsRead();
    ::testing::internal::GetCapturedStdout();
    std::string err = ::testing::internal::GetCapturedStderr();
    EXPECT_NE(err.find("Skipped a bad line of options.txt\nException: 0x0f00 On line no. 3, noSuchField = 1"),
              std::string::npos)
        << err;
    EXPECT_NE(err.find("On line no. 5, hostLatency = soon"), std::string::npos) << err;
    EXPECT_EQ(kvrOptions.hostPort, 2000);
    EXPECT_EQ(kvrOptions.serverPort, 9);
    // A field whose line is skipped keeps the value it had before the read.
    EXPECT_EQ(kvrOptions.hostLatency, kvrOptionsDefault.hostLatency);
    ASSERT_TRUE(kvrOptions.internetServer);
    EXPECT_STREQ(kvrOptions.internetServer, "relay.example");
    EXPECT_EQ(kvrOptions.hostPasscode, 4321u);
    // Written back, nothing after the bad lines is lost.
    ASSERT_TRUE(kvrOptionsWrite());
    const std::string text = readText("options.txt");
    EXPECT_NE(text.find("internetServer = \"relay.example\"\n"), std::string::npos) << text;
    EXPECT_NE(text.find("hostPasscode = 4321\n"), std::string::npos) << text;
    EXPECT_NE(text.find("serverPort = 9\n"), std::string::npos) << text;
}

// The new text goes to options.txt.tmp first; a directory of that name makes this step fail while
// options.txt itself stays writable.
TEST_F(Options, FailedWriteLeavesTheOldFileWhole) {
    kvrOptions.hostPort = 1111;
    kvrOptionsWrite();
    std::string old = readText("options.txt");
    // The temporary file cannot be made: as a full disk or a crash would, the write stops half way.
    ASSERT_EQ(mkdir("options.txt.tmp", 0700), 0);
    // A port other than the saved one, so that a file overwritten after all would differ from the
    // old text.
    kvrOptions.hostPort = 2222;
    ::testing::internal::CaptureStderr();
    kvrOptionsWrite();
    std::string err = ::testing::internal::GetCapturedStderr();
    EXPECT_NE(err.find("Failed to write options\n"), std::string::npos);
    EXPECT_EQ(readText("options.txt"), old);
}

// A directory in the file's place exists but cannot be read as a file, whatever rights the test
// runs with.
TEST_F(Options, UnreadableFileIsReportedNotTakenAsMissing) {
    ASSERT_EQ(mkdir("options.txt", 0700), 0);
    ::testing::internal::CaptureStdout();
    ::testing::internal::CaptureStderr();
    kvrOptionsRead();
    std::string out = ::testing::internal::GetCapturedStdout();
    std::string err = ::testing::internal::GetCapturedStderr();
    EXPECT_EQ(out.find("Options file not found"), std::string::npos);
    EXPECT_NE(err.find("Failed to read options\n"), std::string::npos);
    // Still the default letters: the first start's picking did not run.
    EXPECT_EQ(kvrOptions.serverInitial0, 'A');
    EXPECT_EQ(kvrOptions.serverInitial1, 'A');
}

// The table takes both sides of each step: 119 still gives 1.0 and 120 gives 1.25. The scale is
// dpi / 96 rounded down to a quarter, so 143 (1.49) stays at 1.25; it is held between 1.0, even
// for a DPI of 0, and 2.0. Quarters are exact in binary, so plain equality works.
TEST(OptionsScale, FollowsTheDpiSteps) {
    struct Case {
        int dpi;
        double scale;
    } cases[] = {{0, 1.0}, {96, 1.0}, {119, 1.0}, {120, 1.25}, {143, 1.25}, {144, 1.5},
                 {167, 1.5}, {168, 1.75}, {191, 1.75}, {192, 2.0}, {400, 2.0}};
    for (const Case& c : cases) EXPECT_EQ(kvrOptionsScaleForDpi(c.dpi), c.scale) << c.dpi;
}

}  // namespace
