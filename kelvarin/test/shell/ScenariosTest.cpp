// The tutorial enumeration, and "scenarios.dat" byte for byte: the doubled
// block, refusals, unknown names, hostile counts, the newer-version guard and
// writes that fail without harming the old file.
#include <gtest/gtest.h>

#include <string.h>
#include <sys/stat.h>

#include <initializer_list>
#include <string>

#include "UserFolder.h"
#include "scenario/Scenario.h"

namespace {

// The file the writer makes for these identifiers (in enum order).
Bytes scenariosFile(std::initializer_list<const char*> names) {
    // The layout is a version word, then the same block twice, each a count followed by
    // length-prefixed names. With one 19-letter name the file is 4 + 2 * (4 + 4 + 19) = 58 bytes.
    // The names go in as given, so callers must list them in enum order to match the writer.
    Bytes b;
    b.u32(0);
    for (int block = 0; block < 2; block++) {
        b.u32((uint32_t)names.size());
        for (const char* n : names) b.str(n);
    }
    return b;
}

// Fixture for the tests that touch "scenarios.dat". The completed set lives in the process and not
// in the fixture, so tests move between memory and file with init(), complete() and
// kvrScenariosUninit(). The two wrappers return what the call wrote to stderr, and an empty string
// means it had nothing to report.
class Scenarios : public UserFolder {
protected:
    // Marks left in memory would show up in the next test, so they are dropped here, even when a
    // test stopped half way at an ASSERT.
    void TearDown() override {
        kvrScenariosUninit();
        UserFolder::TearDown();
    }
    std::string init() {
        ::testing::internal::CaptureStderr();
        kvrScenariosInit();
        return ::testing::internal::GetCapturedStderr();
    }
    std::string complete(uint32_t value) {
        ::testing::internal::CaptureStderr();
        kvrScenarioComplete(value);
        return ::testing::internal::GetCapturedStderr();
    }
    // Probes 0 and 10 as well, one step outside the enum at either end, so a stray mark there
    // would spoil the comparison. A space follows each number, the last one too: marks 1 and 3
    // give "1 3 ".
    static std::string completedList() {
        std::string s;
        for (uint32_t v = 0; v <= 10; v++) {
            if (kvrScenarioCompleted(v)) s += std::to_string(v) + " ";
        }
        return s;
    }
    // True for a directory as well as for a file, since only the success of stat counts.
    static bool exists(const char* path) {
        struct stat st;
        return stat(path, &st) == 0;
    }
};

// ---- enumeration ----

TEST(ScenarioEnum, NineTutorialsWithTheirTitles) {
    EXPECT_EQ(ZEF_TYPE_KVRScenario.valueCount, 9u);
    // Indexes count from 0 while the values count from 1, so value 9 has index 8. Both neighbours
    // of the range, 0 and 10, give -1.
    EXPECT_EQ(zefIndex_KVRScenario(KVR_SCENARIO_BASICS), 0);
    EXPECT_EQ(zefIndex_KVRScenario(KVR_SCENARIO_SHUNTING), 8);
    EXPECT_EQ(zefIndex_KVRScenario(0), -1);
    EXPECT_EQ(zefIndex_KVRScenario(10), -1);
    EXPECT_STREQ(zefStr_KVRScenario(KVR_SCENARIO_SIGNALS2), "KVR_SCENARIO_SIGNALS2");
    EXPECT_STREQ(zefStr_KVRScenario(0), "Invalid KVRScenario");
    EXPECT_STREQ(zefStr_KVRScenario(10), "Invalid KVRScenario");
    // The identifier must match exactly: another case, a trailing space or an empty string gives
    // 0, which is no scenario's value.
    EXPECT_EQ(zefOrd_KVRScenario("KVR_SCENARIO_POWER"), 8);
    EXPECT_EQ(zefOrd_KVRScenario("KVR_SCENARIO_power"), 0);
    EXPECT_EQ(zefOrd_KVRScenario("KVR_SCENARIO_POWER "), 0);
    EXPECT_EQ(zefOrd_KVRScenario(""), 0);
    EXPECT_EQ(zefGetAttribute(&ZEF_TYPE_KVRScenario.head, "zefErrVal"), nullptr);
    EXPECT_EQ(zefAttr_KVRScenario(0), nullptr);
    EXPECT_EQ(zefAttr_KVRScenario(10), nullptr);
    EXPECT_EQ(zefAttr_KVRScenario(-1), nullptr);

    struct Row {
        uint32_t value;
        const char* identifier;
        const char* title;
    } rows[] = {
        {1, "KVR_SCENARIO_BASICS", "Introduction to the user interface"},
        {2, "KVR_SCENARIO_RULES", "What to do at the start of a game"},
        {3, "KVR_SCENARIO_SIGNALS", "How signals work and what they do"},
        {4, "KVR_SCENARIO_SIGNALS2", "Common ways to use signals"},
        {5, "KVR_SCENARIO_ORDERS", "Assigning complex train orders"},
        {6, "KVR_SCENARIO_STATIONS", "Train Stations"},
        {7, "KVR_SCENARIO_TOWN", "Growing the town"},
        {8, "KVR_SCENARIO_POWER", "Electric power"},
        {9, "KVR_SCENARIO_SHUNTING", "Modifying trains using shunting"},
    };
    for (const Row& r : rows) {
        const KVRScenarioInfo* info = zefAttr_KVRScenario((int32_t)r.value);
        ASSERT_NE(info, nullptr) << r.value;
        EXPECT_EQ((uint32_t)info->value, r.value);
        EXPECT_STREQ(info->name, r.identifier);
        EXPECT_STREQ(info->title, r.title);
        EXPECT_EQ(zefOrd_KVRScenario(r.identifier), (int32_t)r.value);
        EXPECT_STREQ(zefStr_KVRScenario((int32_t)r.value), r.identifier);
        // The values table is in value order without gaps, so value v sits at position v - 1.
        EXPECT_EQ(ZEF_TYPE_KVRScenario.values[r.value - 1]->value, (int32_t)r.value);
    }
}

// ---- scenarios.dat ----

TEST_F(Scenarios, MissingFileIsSilentAndAnEmptySetWritesTwelveBytes) {
    EXPECT_EQ(init(), "");
    EXPECT_EQ(completedList(), "");
    // Reading must not create the file; it first appears with a save.
    EXPECT_FALSE(exists("scenarios.dat"));
    kvrScenariosSave();
    // Three zero words: the version and the counts of the two empty blocks.
    EXPECT_EQ(readBytes("scenarios.dat"), std::vector<uint8_t>(12, 0));
    EXPECT_EQ(readBytes("scenarios.dat"), scenariosFile({}).b);
}

TEST_F(Scenarios, CompletingTheSameTutorialTwiceWritesOnce) {
    EXPECT_EQ(init(), "");
    EXPECT_EQ(complete(KVR_SCENARIO_ORDERS), "");
    EXPECT_EQ(readBytes("scenarios.dat"), scenariosFile({"KVR_SCENARIO_ORDERS"}).b);
    // Gone again: a second write would bring it back.
    ASSERT_EQ(remove("scenarios.dat"), 0);
    EXPECT_EQ(complete(KVR_SCENARIO_ORDERS), "");
    EXPECT_FALSE(exists("scenarios.dat"));
    EXPECT_EQ(completedList(), "5 ");
}

TEST_F(Scenarios, RoundTripInEnumOrder) {
    EXPECT_EQ(init(), "");
    // Completed out of order on purpose: the file must come out in enum order, whatever order the
    // player took.
    for (uint32_t v : {9u, 3u, 1u, 7u}) EXPECT_EQ(complete(v), "");
    EXPECT_EQ(completedList(), "1 3 7 9 ");
    Bytes want = scenariosFile({"KVR_SCENARIO_BASICS", "KVR_SCENARIO_SIGNALS", "KVR_SCENARIO_TOWN",
                                "KVR_SCENARIO_SHUNTING"});
    EXPECT_EQ(readBytes("scenarios.dat"), want.b);
    // Emptying the memory first proves that the marks seen after the next init() came from the
    // file.
    kvrScenariosUninit();
    EXPECT_EQ(completedList(), "");
    EXPECT_EQ(init(), "");
    EXPECT_EQ(completedList(), "1 3 7 9 ");
    kvrScenariosSave();
    EXPECT_EQ(readBytes("scenarios.dat"), want.b);

    // All nine.
    for (uint32_t v = 1; v <= 9; v++) complete(v);
    kvrScenariosUninit();
    EXPECT_EQ(init(), "");
    EXPECT_EQ(completedList(), "1 2 3 4 5 6 7 8 9 ");
}

// Where the first block ends in the writer's file for these identifiers.
size_t firstBlockEnd(std::initializer_list<const char*> names) {
    // 8 is the version word plus the first block's count; each name then adds a 4-byte length and
    // its letters. For the four names used below that is 8 + 23 + 23 + 22 + 25 = 101, the offset
    // of the second block's count.
    size_t n = 8;
    for (const char* name : names) n += 4 + strlen(name);
    return n;
}

// A damaged file keeps every mark either block still holds, and the next
// completion keeps the damaged file aside before writing the whole set.
TEST_F(Scenarios, ADamagedFileKeepsWhatEitherBlockHoldsAndIsKeptAside) {
    const std::initializer_list<const char*> FOUR = {"KVR_SCENARIO_BASICS", "KVR_SCENARIO_ORDERS",
                                                     "KVR_SCENARIO_POWER", "KVR_SCENARIO_SHUNTING"};
    const Bytes intact = scenariosFile(FOUR);
    const size_t end1 = firstBlockEnd(FOUR);
    // Flipping 0x20 in an ASCII letter only changes its case, so a name keeps its length and the
    // reader keeps its place. In a count or a length the same flip makes the number far too large
    // for the file.
    auto flip = [&](std::initializer_list<size_t> at) {
        Bytes b = intact;
        for (size_t i : at) b.b[i] ^= 0x20;
        return b;
    };
    Bytes cutInSecond = intact;
    // The intact file has 198 bytes; losing 7 cuts into the last name of the second block, while
    // the first block still holds all four.
    cutInSecond.b.resize(intact.b.size() - 7);
    Bytes differs;  // blocks that do not agree, and a byte after them
    differs.u32(0).u32(1).str("KVR_SCENARIO_RULES").u32(1).str("KVR_SCENARIO_TOWN").u8(0xEE);
    // The name offsets add up as 8 for version and count, 4 + 19 for BASICS, 4 for the next length
    // and 14 letters in: byte 49 is the R of ORDERS. Another 19 + 4 leads to byte 72, the O of
    // POWER. Both names become unknown in the first block, and the second block supplies 5 and 8.
    // Where the blocks differ, the result is the union of the two, 2 from one and 7 from the
    // other.
    struct Case {
        const char* what;
        Bytes file;
        const char* completed;
    } cases[] = {
        // A byte inside ORDERS and one inside POWER: two unknown names in the first block.
        {"names", flip({8 + 4 + 19 + 4 + 14, 8 + 4 + 19 + 4 + 19 + 4 + 14}), "1 5 8 9 "},
        {"first count", flip({4 + 3}), "1 5 8 9 "},
        {"first length", flip({8 + 4 + 19 + 3}), "1 5 8 9 "},
        {"second count", flip({end1 + 2}), "1 5 8 9 "},
        {"cut in the second", cutInSecond, "1 5 8 9 "},
        {"blocks differ", differs, "2 7 "},
        {"cut in the first", Bytes().u32(0).u32(2).str("KVR_SCENARIO_SIGNALS").u32(5).u8('K'), "3 "},
    };
    for (Case& c : cases) {
        SCOPED_TRACE(c.what);
        // The copy from the previous case has to go, so that the comparison below sees the one
        // made for this case.
        remove("scenarios.dat.damaged");
        writeBytes("scenarios.dat", c.file.b);
        std::string err = init();
        EXPECT_NE(err.find("scenarios.dat is damaged"), std::string::npos) << err;
        EXPECT_EQ(completedList(), c.completed);
        // The next completion writes the whole set and keeps the damaged file beside it.
        err = complete(KVR_SCENARIO_STATIONS);
        EXPECT_NE(err.find("Kept the damaged scenarios.dat as scenarios.dat.damaged"), std::string::npos) << err;
        EXPECT_EQ(readBytes("scenarios.dat.damaged"), c.file.b);
        kvrScenariosUninit();
        // Silence here shows that the rewritten file is whole again.
        EXPECT_EQ(init(), "");
        std::string want = c.completed;
        EXPECT_TRUE(kvrScenarioCompleted(KVR_SCENARIO_STATIONS));
        for (uint32_t v = 1; v <= 9; v++) {
            // STATIONS was added by this test and is not in the case's list, so it is checked on
            // its own above.
            if (v != KVR_SCENARIO_STATIONS) {
                EXPECT_EQ(kvrScenarioCompleted(v), want.find(std::to_string(v) + " ") != std::string::npos) << v;
            }
        }
        kvrScenariosUninit();
    }
    // An intact file is read without a word and never kept aside.
    remove("scenarios.dat.damaged");
    writeBytes("scenarios.dat", intact.b);
    EXPECT_EQ(init(), "");
    EXPECT_EQ(completedList(), "1 5 8 9 ");
    EXPECT_EQ(complete(KVR_SCENARIO_STATIONS), "");
    EXPECT_FALSE(exists("scenarios.dat.damaged"));
}

TEST_F(Scenarios, VersionOneIsRejectedReportedAndKeptAside) {
    Bytes newer;
    // Apart from the version word this is a well-formed file, so the version alone causes the
    // refusal and BASICS must not be taken from it.
    newer.u32(1).u32(1).str("KVR_SCENARIO_BASICS").u32(1).str("KVR_SCENARIO_BASICS");
    writeBytes("scenarios.dat", newer.b);
    std::string err = init();
    // The keeping aside is said first, then the refusal.
    EXPECT_NE(err.find("Failed to read scenario fileException: 0x0f00 Unsupported version 1"), std::string::npos)
        << err;
    EXPECT_NE(err.find("scenarios.dat.newer-v1"), std::string::npos) << err;
    EXPECT_EQ(completedList(), "");
    // The next save writes version 0 and leaves the newer file alone.
    EXPECT_EQ(complete(KVR_SCENARIO_TOWN), "");
    EXPECT_EQ(readBytes("scenarios.dat"), scenariosFile({"KVR_SCENARIO_TOWN"}).b);
    EXPECT_EQ(readBytes("scenarios.dat.newer-v1"), newer.b);
}

TEST_F(Scenarios, UnknownIdentifierIsReportedAndSkipped) {
    Bytes b;
    // The unknown name stands between two known ones, so POWER is found only if reading goes on
    // after the skip.
    b.u32(0).u32(3).str("KVR_SCENARIO_BASICS").str("KVR_SCENARIO_GONE").str("KVR_SCENARIO_POWER");
    b.u32(3).str("KVR_SCENARIO_BASICS").str("KVR_SCENARIO_GONE").str("KVR_SCENARIO_POWER");
    writeBytes("scenarios.dat", b.b);
    std::string err = init();
    // rfind with position 0 is a starts-with test. The source line number that follows the colon
    // is left out of the comparison.
    EXPECT_EQ(err.rfind("readBlock(src/scenario/Scenario.cpp:", 0), 0u) << "the engine's location prefix: " << err;
    EXPECT_NE(err.find("): Unknown scenario KVR_SCENARIO_GONE\n"), std::string::npos) << err;
    EXPECT_EQ(err.find("Failed to read"), std::string::npos) << err;
    size_t lines = 0;
    for (char c : err) lines += c == '\n';
    // The name stands in both blocks but is reported once.
    EXPECT_EQ(lines, 1u) << err;
    EXPECT_EQ(completedList(), "1 8 ");
    // Dropped at the next save.
    kvrScenariosSave();
    EXPECT_EQ(readBytes("scenarios.dat"), scenariosFile({"KVR_SCENARIO_BASICS", "KVR_SCENARIO_POWER"}).b);
}

TEST_F(Scenarios, HostileCountsAndLengthsAreRejectedBeforeAllocating) {
    // The count is weighed against the least its names could take, 4 bytes of length each. Six
    // names need 24 bytes and only 4 + 18 = 22 are left, so the block is refused before even RULES
    // is read. In "truncated" the count of 2 passes, SIGNALS is read and its mark 3 stays, and
    // then the second name promises 5 letters where one is left. A file of no bytes is an error,
    // unlike a missing file.
    struct Case {
        const char* what;
        Bytes file;
        const char* error;
        const char* completed;
    } cases[] = {
        {"huge count", Bytes().u32(0).u32(0xFFFFFFFFu), "Count 4294967295 at Scenarios exceeds the 0 bytes left",
         ""},
        {"count past the bytes", Bytes().u32(0).u32(6).str("KVR_SCENARIO_RULES"),
         "Count 6 at Scenarios exceeds the 22 bytes left", ""},
        {"huge length", Bytes().u32(0).u32(1).u32(0xFFFFFFF0u).u32(0), "End of file reading string of length", ""},
        {"truncated", Bytes().u32(0).u32(2).str("KVR_SCENARIO_SIGNALS").u32(5).u8('K'),
         "End of file reading string of length 5", "3 "},
        {"no count", Bytes().u32(0).u8(1), "Unexpected end of stream", ""},
        {"empty", Bytes(), "Unexpected end of stream", ""},
    };
    for (Case& c : cases) {
        writeBytes("scenarios.dat", c.file.b);
        std::string err = init();
        EXPECT_EQ(err.rfind("Failed to read scenario file", 0), 0u) << c.what << ": " << err;
        EXPECT_NE(err.find(c.error), std::string::npos) << c.what << ": " << err;
        EXPECT_EQ(completedList(), c.completed) << c.what;
        // The copy under a "newer" name is for unsupported versions; a broken file of version 0
        // must not produce one.
        EXPECT_FALSE(exists("scenarios.dat.newer-v0")) << c.what;
        kvrScenariosUninit();
    }
}

TEST_F(Scenarios, ValuesOutsideTheEnumDoNothing) {
    EXPECT_EQ(init(), "");
    // Besides the neighbours 0 and 10 these are values that could go wrong as shift counts or as
    // signed numbers. An x86 32-bit shift uses the low five bits, so 32 would act as 0 and
    // 0x80000001 as 1, the value of BASICS.
    for (uint32_t v : {0u, 10u, 31u, 32u, 1000000u, 0x7FFFFFFFu, 0x80000001u, 0xFFFFFFFFu}) {
        EXPECT_EQ(complete(v), "") << v;
        EXPECT_FALSE(kvrScenarioCompleted(v)) << v;
    }
    EXPECT_FALSE(exists("scenarios.dat"));
    EXPECT_EQ(completedList(), "");
}

TEST_F(Scenarios, FailedWriteKeepsTheOldFileAndTheBitInMemory) {
    EXPECT_EQ(init(), "");
    EXPECT_EQ(complete(KVR_SCENARIO_BASICS), "");
    std::vector<uint8_t> old = readBytes("scenarios.dat");
    // A directory under the temporary file's name makes opening it for writing fail, which stops
    // the save before the old file is replaced.
    ASSERT_EQ(mkdir("scenarios.dat.tmp", 0700), 0);
    uint32_t code = 0;
    std::string err;
    // The failure has to reach the player as a message on stderr and not as an exception out of
    // the completion call.
    std::string thrown = messageOf([&] { err = complete(KVR_SCENARIO_STATIONS); }, &code);
    EXPECT_EQ(thrown, "");
    EXPECT_EQ(err.rfind("Failed to write scenario file", 0), 0u) << err;
    EXPECT_NE(err.find("Failed to write scenarios.dat.tmp"), std::string::npos) << err;
    EXPECT_EQ(readBytes("scenarios.dat"), old);
    // The mark for STATIONS stays in memory although it never reached the disk.
    EXPECT_EQ(completedList(), "1 6 ");
    // Completed already: no second attempt.
    EXPECT_EQ(complete(KVR_SCENARIO_STATIONS), "");
    ASSERT_EQ(rmdir("scenarios.dat.tmp"), 0);
    // An explicit save writes the whole set from memory, so the mark that failed earlier reaches
    // the file now.
    kvrScenariosSave();
    EXPECT_EQ(readBytes("scenarios.dat"), scenariosFile({"KVR_SCENARIO_BASICS", "KVR_SCENARIO_STATIONS"}).b);
}

TEST_F(Scenarios, UninitTwiceIsSafe) {
    writeBytes("scenarios.dat", scenariosFile({"KVR_SCENARIO_RULES"}).b);
    EXPECT_EQ(init(), "");
    EXPECT_TRUE(kvrScenarioCompleted(KVR_SCENARIO_RULES));
    kvrScenariosUninit();
    kvrScenariosUninit();
    EXPECT_FALSE(kvrScenarioCompleted(KVR_SCENARIO_RULES));
    // Uninit empties the memory without saving, otherwise the file would have lost its mark here.
    EXPECT_EQ(readBytes("scenarios.dat"), scenariosFile({"KVR_SCENARIO_RULES"}).b);
}

}  // namespace
