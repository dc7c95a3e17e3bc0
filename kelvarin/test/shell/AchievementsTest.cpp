// The achievement enumeration and its stores: achievements.dat byte for
// byte, earning in and outside challenge mode, missing, newer, hostile and
// unknown contents, failed writes, the calls after shutdown, and the Steam
// path against the test tree's stand-in library.
#include <gtest/gtest.h>

#include <dlfcn.h>
#include <stdlib.h>
#include <string.h>
#include <sys/stat.h>

#include "Achievements.h"
#include "Memory.h"
#include "SteamAPI.h"
#include "UserFolder.h"
#include "TestPaths.h"

namespace {

// A relative path, so it means the file in the working directory the test runs in.
constexpr const char FILE_NAME[] = "achievements.dat";

// One set in the file's encoding.
Bytes& set(Bytes& b, const std::vector<std::string>& names) {
    // The encoding is a 32-bit count followed by the names. The count is taken from the list, so
    // tests that need a false count write the bytes themselves.
    b.u32((uint32_t)names.size());
    for (const std::string& n : names) b.str(n);
    return b;
}

// A whole file: the version, then set 0 with everything earned, then set 1 with what was earned in
// challenge mode.
std::vector<uint8_t> achievementsFile(const std::vector<std::string>& set0, const std::vector<std::string>& set1,
                                      uint32_t version = 0) {
    Bytes b;
    b.u32(version);
    set(b, set0);
    set(b, set1);
    return b.b;
}

// True for whatever stat finds, a directory included.
bool exists(const char* path) {
    struct stat st;
    return stat(path, &st) == 0;
}

// The values held in one set, in ascending order. The range starts below the first achievement and
// runs past the last, 36, so a stray bit at 0 or at 37 to 40 would show up.
std::vector<uint32_t> heldValues(int which) {
    std::vector<uint32_t> out;
    for (uint32_t v = 0; v <= 40; v++)
        if (kvrAchievementHas(which, v)) out.push_back(v);
    return out;
}

// The largest single omalloc while installed.
struct AllocationWatch {
    // These are static because omalloc is a plain function pointer: the lambda installed there can
    // capture nothing and has to find the counter and the real allocator here. Only one watch may
    // live at a time, as a second would take the lambda for the real allocator and make it call
    // itself without end.
    static inline size_t largest;
    static inline void* (*real)(Location, size_t);
    void* (*saved)(Location, size_t);
    AllocationWatch() {
        largest = 0;
        saved = omalloc;
        real = saved;
        omalloc = [](Location loc, size_t size) -> void* {
            if (size > largest) largest = size;
            return real(loc, size);
        };
    }
    // Puts the allocator back when the scope ends, also when an exception leaves it.
    ~AllocationWatch() { omalloc = saved; }
};

class Achievements : public UserFolder {
protected:
    // With steamActive off, the tests use the local stores and the file. The uninit drops whatever
    // an earlier test left in memory, so each test starts as if before start-up.
    void SetUp() override {
        UserFolder::SetUp();
        steamActive = false;
        kvrAchievementsUninit();
    }
    void TearDown() override {
        // The stores go before the base class tears down the user folder.
        kvrAchievementsUninit();
        UserFolder::TearDown();
    }
    // Starts the achievements and returns what was written to stderr meanwhile, so an empty string
    // means a silent start.
    std::string init() {
        ::testing::internal::CaptureStderr();
        kvrAchievementsInit();
        return ::testing::internal::GetCapturedStderr();
    }
};

// ---- the enumeration ----

TEST(AchievementEnum, ValuesIdentifiersAndMisses) {
    EXPECT_EQ(ZEF_TYPE_KVRAchievement.valueCount, 36u);
    EXPECT_STREQ(ZEF_TYPE_KVRAchievement.head.name, "KVRAchievement");
    // Value, row index, attribute row and identifier have to agree in both directions. The values
    // run from 1 to 36 without a gap, which puts value v in row v - 1.
    for (int32_t v = 1; v <= 36; v++) {
        EXPECT_EQ(zefIndex_KVRAchievement(v), v - 1);
        ASSERT_NE(zefAttr_KVRAchievement(v), nullptr) << v;
        EXPECT_EQ(zefAttr_KVRAchievement(v)->value, v);
        EXPECT_EQ(zefOrd_KVRAchievement(zefStr_KVRAchievement(v)), v);
    }
    // Values on either side of the range, each of which must miss in all three lookups: index -1,
    // a fixed text and no row.
    for (int32_t v : {0, 37, -1, 64, INT32_MAX}) {
        EXPECT_EQ(zefIndex_KVRAchievement(v), -1) << v;
        EXPECT_STREQ(zefStr_KVRAchievement(v), "Invalid KVRAchievement") << v;
        EXPECT_EQ(zefAttr_KVRAchievement(v), nullptr) << v;
    }
    EXPECT_STREQ(zefStr_KVRAchievement(KVR_ACHIEVEMENT_VIC_POWER), "KVR_ACHIEVEMENT_VIC_POWER");
    EXPECT_STREQ(zefStr_KVRAchievement(13), "KVR_ACHIEVEMENT_PREDETERMINED_VICTORY");
    EXPECT_STREQ(zefStr_KVRAchievement(36), "KVR_ACHIEVEMENT_UTOPIA");
    EXPECT_EQ(zefOrd_KVRAchievement("KVR_ACHIEVEMENT_MINED_OUT"), 31);
    // Identifiers match exactly. Another case, a trailing space and even the text given for an
    // invalid value yield 0, which is no achievement.
    for (const char* s : {"", "kvr_achievement_utopia", "KVR_ACHIEVEMENT_UTOPIA ", "Invalid KVRAchievement"})
        EXPECT_EQ(zefOrd_KVRAchievement(s), 0) << s;
}

TEST(AchievementEnum, AttributeRows) {
    const ZefEnumValue_KVRAchievement* a = zefAttr_KVRAchievement(KVR_ACHIEVEMENT_VIC_POWER);
    EXPECT_EQ(a->group, 0u);
    EXPECT_STREQ(a->title, "Powerhouse");
    // Icons are compared by address: the row must point at the sprite itself, not at an equal one.
    EXPECT_EQ(a->frameIcon, &spr.icons.vicBorder[0]);
    EXPECT_EQ(a->symbolIcon, &spr.icons.electricity[0]);
    EXPECT_STREQ(a->description, "Win a game with \"Powerhouse\"");

    a = zefAttr_KVRAchievement(KVR_ACHIEVEMENT_FAST_VICTORY);
    EXPECT_EQ(a->group, 1u);
    EXPECT_STREQ(a->title, "Haste");
    EXPECT_EQ(a->symbolIcon, &spr.icons.hourglass[0]);
    EXPECT_STREQ(a->description, "Win a game before the start of cycle 12 with at least 100% Victory Difficulty");

    a = zefAttr_KVRAchievement(KVR_ACHIEVEMENT_TIME_LIMIT);
    EXPECT_EQ(a->frameIcon, &spr.icons.unavailable[0]);
    EXPECT_EQ(a->symbolIcon, &spr.icons.timeUnit[0]);
    a = zefAttr_KVRAchievement(KVR_ACHIEVEMENT_MINED_OUT);
    EXPECT_STREQ(a->title, "Excavator");
    EXPECT_EQ(a->frameIcon, &spr.icons.minedOut[0]);
    EXPECT_EQ(a->symbolIcon, nullptr);
    a = zefAttr_KVRAchievement(KVR_ACHIEVEMENT_TRAIN_DELIVER_WEIGHT);
    EXPECT_EQ(a->symbolIcon, &spr.icons.miniMamut[1]);
    a = zefAttr_KVRAchievement(KVR_ACHIEVEMENT_UTOPIA);
    EXPECT_EQ(a->group, 2u);
    EXPECT_STREQ(a->title, "Utopia");
    EXPECT_EQ(a->frameIcon, &spr.icons.housing[0]);
    EXPECT_EQ(a->symbolIcon, &spr.icons.star[0]);

    // Twelve per section; the victory rows name their title; every row has a
    // frame, and only Excavator lacks a symbol.
    for (int32_t v = 1; v <= 36; v++) {
        a = zefAttr_KVRAchievement(v);
        // Integer division gives the section: value 12 gives 11 / 12 = 0, value 13 gives 1 and
        // value 36 gives 35 / 12 = 2.
        EXPECT_EQ(a->group, (uint32_t)(v - 1) / 12) << v;
        ASSERT_NE(a->title, nullptr);
        EXPECT_GT(strlen(a->title), 0u) << v;
        EXPECT_NE(a->frameIcon, nullptr) << v;
        // Compares two truths, so it fails both for a symbol missing elsewhere and for one given
        // to Excavator.
        EXPECT_EQ(a->symbolIcon == nullptr, v == KVR_ACHIEVEMENT_MINED_OUT) << v;
        if (v <= 12) {
            EXPECT_EQ(std::string(a->description), "Win a game with \"" + std::string(a->title) + "\"");
        }
        if (v <= 24) {
            EXPECT_EQ(std::string(a->description).rfind("Win a game ", 0), 0u) << v;
            EXPECT_EQ(a->frameIcon, &spr.icons.vicBorder[0]) << v;
        }
    }
}

// ---- the set encoding ----

TEST(AchievementSets, WriteReadRoundTripIsByteExact) {
    BitSet s;
    bitSetInit(&s, KVR_ACHIEVEMENT_WORDS);
    // Set out of order on purpose: the writer goes by value, so the names must come out as 1, 17,
    // 32, 36.
    for (uint32_t v : {36u, 1u, 17u, 32u}) bitSetSet(&s, v, true);
    // Bits of no achievement: not written, and the count agrees with what is.
    bitSetSet(&s, 0, true);
    // Value 40 still fits in the set's two words of 32 bits, so only the limit of 36 can keep it
    // out of the file.
    bitSetSet(&s, 40, true);
    MemoryBuffer buffer = {0, nullptr};
    OutputStream out = memoryOutputStream(&buffer);
    kvrAchievementsWrite(&s, &out);
    // The stream's written count gives the length. The bytes are copied out because the buffer's
    // block belongs to the test, which frees it next.
    std::vector<uint8_t> bytes((uint8_t*)buffer.data, (uint8_t*)buffer.data + out.written);
    ofree(LOC, buffer.data);
    Bytes want;
    set(want, {"KVR_ACHIEVEMENT_VIC_POWER", "KVR_ACHIEVEMENT_NO_PETROLEUM", "KVR_ACHIEVEMENT_TRAIN_DELIVER_WEIGHT",
               "KVR_ACHIEVEMENT_UTOPIA"});
    EXPECT_EQ(bytes, want.b);

    BitSet back;
    bitSetInit(&back, KVR_ACHIEVEMENT_WORDS);
    InputStream in = memoryInputStream(bytes.size(), bytes.data());
    kvrAchievementsRead(&back, &in);
    // Nothing may be left over: the reader has to stop exactly at the end of the set, since in the
    // file a second set follows the first.
    EXPECT_EQ(in.remaining, 0u);
    ASSERT_EQ(back.wordCount, 2u);
    // Value v is bit v % 32 of word v / 32: 1 and 17 fall into word 0, while 32 and 36 become bits
    // 0 and 4 of word 1. The stray 0 and 40 are gone after the round trip.
    EXPECT_EQ(back.words[0], (1u << 1) | (1u << 17));
    EXPECT_EQ(back.words[1], (1u << 0) | (1u << 4));
    buffer = {0, nullptr};
    out = memoryOutputStream(&buffer);
    // Writing the set that was read must give the same bytes again, which ties the two directions
    // together.
    kvrAchievementsWrite(&back, &out);
    EXPECT_EQ(std::vector<uint8_t>((uint8_t*)buffer.data, (uint8_t*)buffer.data + out.written), bytes);
    ofree(LOC, buffer.data);

    // An empty set, and one without words at all, is a zero count.
    bitSetClear(&back);
    BitSet none = {0, nullptr};
    for (BitSet* e : {&back, &none}) {
        buffer = {0, nullptr};
        out = memoryOutputStream(&buffer);
        kvrAchievementsWrite(e, &out);
        EXPECT_EQ(std::vector<uint8_t>((uint8_t*)buffer.data, (uint8_t*)buffer.data + out.written),
                  Bytes().u32(0).b);
        ofree(LOC, buffer.data);
    }
    bitSetUninit(&s);
    bitSetUninit(&back);
}

TEST(AchievementSets, ReadingGrowsAnEmptySet) {
    Bytes b;
    set(b, {"KVR_ACHIEVEMENT_UTOPIA"});
    // The set starts without any words, and value 36 lies in the second one, so the read has to
    // enlarge the set before it can set the bit.
    BitSet s = {0, nullptr};
    InputStream in = memoryInputStream(b.b.size(), b.b.data());
    kvrAchievementsRead(&s, &in);
    EXPECT_TRUE(bitSetGet(&s, 36));
    // Counts over every word the set now has, so growing it must not have brought in other bits.
    EXPECT_EQ(bitSetPopCount(&s, 0, 32 * s.wordCount), 1u);
    bitSetUninit(&s);
}

// A count is checked against the bytes left before it is used. Seven names are refused with 26
// bytes left, because each takes at least the 4 bytes of its length and 7 need 28. Three names
// with 27 bytes left pass that check (12 bytes at least) and fail only when the second length
// meets the single last byte. A string's length is checked in the same way before its text is
// read, as the last two cases show.
TEST(AchievementSets, HostileCountsAndLengthsAreRefusedBeforeAllocating) {
    struct Case {
        const char* what;
        Bytes bytes;
        uint32_t code;
        std::string message;
    } cases[] = {
        {"huge count", Bytes().u32(0xFFFFFFFFu).u32(5).u8('K'), EXC_FORMAT,
         "Count 4294967295 at Achievements exceeds the 5 bytes left"},
        {"count past the end", Bytes().u32(7).str("KVR_ACHIEVEMENT_UTOPIA"), EXC_FORMAT,
         "Count 7 at Achievements exceeds the 26 bytes left"},
        {"count short of the end", Bytes().u32(3).str("KVR_ACHIEVEMENT_UTOPIA").u8(0), EXC_END_OF_STREAM,
         "Unexpected end of stream"},
        {"huge length", Bytes().u32(1).u32(0xFFFFFF00u).u32(0), EXC_IO,
         "End of file reading string of length 4294967040"},
        {"short string", Bytes().u32(2).str("KVR_ACHIEVEMENT_UTOPIA").u32(30).u32(0), EXC_IO,
         "End of file reading string of length 30"},
    };
    for (Case& c : cases) {
        BitSet s;
        bitSetInit(&s, KVR_ACHIEVEMENT_WORDS);
        uint32_t code = 0;
        std::string message;
        size_t largest;
        {
            // The set is initialised before the watch is installed, so only allocations made
            // during the read are counted.
            AllocationWatch watch;
            InputStream in = memoryInputStream(c.bytes.b.size(), c.bytes.b.data());
            message = messageOf([&] { kvrAchievementsRead(&s, &in); }, &code);
            largest = AllocationWatch::largest;
        }
        EXPECT_EQ(code, c.code) << c.what;
        EXPECT_EQ(message, c.message) << c.what;
        // A block sized by the huge count or the huge length would go far beyond 64 bytes, so this
        // fails if memory is requested before the check.
        EXPECT_LE(largest, 64u) << c.what;
        bitSetUninit(&s);
    }
    // Names read before the fault stay.
    BitSet s;
    bitSetInit(&s, KVR_ACHIEVEMENT_WORDS);
    // The count of 2 passes the check, but only one name follows, so the fault comes after the
    // first name has been stored.
    Bytes b = Bytes().u32(2).str("KVR_ACHIEVEMENT_SHOPPER");
    InputStream in = memoryInputStream(b.b.size(), b.b.data());
    EXPECT_NE(messageOf([&] { kvrAchievementsRead(&s, &in); }), "");
    EXPECT_TRUE(bitSetGet(&s, 34));
    bitSetUninit(&s);
}

// ---- the stores and the file ----

TEST_F(Achievements, MissingFileGivesEmptySetsSilently) {
    EXPECT_EQ(init(), "");
    EXPECT_EQ(heldValues(0), std::vector<uint32_t>());
    EXPECT_EQ(heldValues(1), std::vector<uint32_t>());
    // Starting up must not create the file; only a save does.
    EXPECT_FALSE(exists(FILE_NAME));
}

TEST_F(Achievements, EarnOutsideThenInChallengeModeStoresBoth) {
    EXPECT_EQ(init(), "");
    // The last argument asks for an immediate save, which is why the file can be compared right
    // after the call.
    EXPECT_TRUE(kvrAchievementEarn(false, KVR_ACHIEVEMENT_VIC_EXPORT_METAL, true));
    EXPECT_TRUE(kvrAchievementHas(0, KVR_ACHIEVEMENT_VIC_EXPORT_METAL));
    EXPECT_FALSE(kvrAchievementHas(1, KVR_ACHIEVEMENT_VIC_EXPORT_METAL));
    EXPECT_EQ(readBytes(FILE_NAME), achievementsFile({"KVR_ACHIEVEMENT_VIC_EXPORT_METAL"}, {}));
    // The result tells whether anything new was stored. Earning the same again outside challenge
    // mode changes nothing, but doing so in challenge mode still fills set 1 and gives true once.
    EXPECT_FALSE(kvrAchievementEarn(false, KVR_ACHIEVEMENT_VIC_EXPORT_METAL, true));
    EXPECT_TRUE(kvrAchievementEarn(true, KVR_ACHIEVEMENT_VIC_EXPORT_METAL, true));
    EXPECT_TRUE(kvrAchievementHas(1, KVR_ACHIEVEMENT_VIC_EXPORT_METAL));
    EXPECT_EQ(readBytes(FILE_NAME),
              achievementsFile({"KVR_ACHIEVEMENT_VIC_EXPORT_METAL"}, {"KVR_ACHIEVEMENT_VIC_EXPORT_METAL"}));
    EXPECT_FALSE(kvrAchievementEarn(true, KVR_ACHIEVEMENT_VIC_EXPORT_METAL, true));
    EXPECT_FALSE(kvrAchievementEarn(false, KVR_ACHIEVEMENT_VIC_EXPORT_METAL, true));

    // The next start reads them back.
    kvrAchievementsUninit();
    EXPECT_EQ(init(), "");
    // 5 is the value of KVR_ACHIEVEMENT_VIC_EXPORT_METAL.
    EXPECT_EQ(heldValues(0), std::vector<uint32_t>{5});
    EXPECT_EQ(heldValues(1), std::vector<uint32_t>{5});
}

TEST_F(Achievements, EarnedInChallengeModeFirstIsAlsoEarnedOutside) {
    EXPECT_EQ(init(), "");
    // One earning in challenge mode fills both sets, so the later one outside it finds nothing new
    // and returns false.
    EXPECT_TRUE(kvrAchievementEarn(true, KVR_ACHIEVEMENT_PREDETERMINED_VICTORY, true));
    EXPECT_TRUE(kvrAchievementHas(0, KVR_ACHIEVEMENT_PREDETERMINED_VICTORY));
    EXPECT_TRUE(kvrAchievementHas(1, KVR_ACHIEVEMENT_PREDETERMINED_VICTORY));
    EXPECT_FALSE(kvrAchievementEarn(false, KVR_ACHIEVEMENT_PREDETERMINED_VICTORY, true));
    EXPECT_EQ(readBytes(FILE_NAME), achievementsFile({"KVR_ACHIEVEMENT_PREDETERMINED_VICTORY"},
                                                     {"KVR_ACHIEVEMENT_PREDETERMINED_VICTORY"}));
}

TEST_F(Achievements, DeferredSavesWriteOnceInValueOrder) {
    EXPECT_EQ(init(), "");
    // Value 20 is earned outside challenge mode and the other three in it, so set 0 gets 1, 13, 20
    // and 24 while set 1 lacks 20. The final false puts off the save, so no file may exist until
    // kvrAchievementsSave.
    for (uint32_t v : {24u, 1u, 13u, 20u}) EXPECT_TRUE(kvrAchievementEarn(v != 20, v, false)) << v;
    EXPECT_FALSE(exists(FILE_NAME));
    kvrAchievementsSave();
    EXPECT_EQ(readBytes(FILE_NAME),
              achievementsFile({"KVR_ACHIEVEMENT_VIC_POWER", "KVR_ACHIEVEMENT_PREDETERMINED_VICTORY",
                                "KVR_ACHIEVEMENT_NO_LANDSCAPING", "KVR_ACHIEVEMENT_NO_REROLLS"},
                               {"KVR_ACHIEVEMENT_VIC_POWER", "KVR_ACHIEVEMENT_PREDETERMINED_VICTORY",
                                "KVR_ACHIEVEMENT_NO_REROLLS"}));
}

TEST_F(Achievements, FileRoundTripIsByteExact) {
    std::vector<uint8_t> file = achievementsFile(
        {"KVR_ACHIEVEMENT_VIC_POWER", "KVR_ACHIEVEMENT_NO_IMPORTS", "KVR_ACHIEVEMENT_MINED_OUT",
         "KVR_ACHIEVEMENT_UTOPIA"},
        {"KVR_ACHIEVEMENT_NO_IMPORTS", "KVR_ACHIEVEMENT_UTOPIA"});
    writeBytes(FILE_NAME, file);
    EXPECT_EQ(init(), "");
    EXPECT_EQ(heldValues(0), (std::vector<uint32_t>{1, 14, 31, 36}));
    EXPECT_EQ(heldValues(1), (std::vector<uint32_t>{14, 36}));
    // Saving without a change has to reproduce the file exactly, which shows that reading loses
    // nothing.
    kvrAchievementsSave();
    EXPECT_EQ(readBytes(FILE_NAME), file);

    // A file in another order or with repeats reads the same and goes back canonical.
    writeBytes(FILE_NAME, achievementsFile({"KVR_ACHIEVEMENT_UTOPIA", "KVR_ACHIEVEMENT_VIC_POWER",
                                            "KVR_ACHIEVEMENT_MINED_OUT", "KVR_ACHIEVEMENT_NO_IMPORTS",
                                            "KVR_ACHIEVEMENT_UTOPIA"},
                                           {"KVR_ACHIEVEMENT_UTOPIA", "KVR_ACHIEVEMENT_NO_IMPORTS"}));
    kvrAchievementsUninit();
    EXPECT_EQ(init(), "");
    // Five names with one repeat become four in value order, so the result equals the first file
    // byte for byte.
    kvrAchievementsSave();
    EXPECT_EQ(readBytes(FILE_NAME), file);
}

TEST_F(Achievements, NewerVersionIsReportedAndKeptAside) {
    // Apart from the version number this is a file the reader could take, so the refusal is due to
    // the version alone.
    std::vector<uint8_t> newer = achievementsFile({"KVR_ACHIEVEMENT_VIC_POWER"}, {}, 1);
    writeBytes(FILE_NAME, newer);
    std::string err = init();
    EXPECT_NE(err.find("Failed to read achievements file\n"), std::string::npos) << err;
    EXPECT_NE(err.find("Unsupported version 1"), std::string::npos) << err;
    EXPECT_NE(err.find("kept it as achievements.dat.newer-v1"), std::string::npos) << err;
    EXPECT_EQ(heldValues(0), std::vector<uint32_t>());
    // The file is moved, not copied: its old name is free afterwards, and the next save cannot
    // overwrite what a newer version wrote.
    EXPECT_EQ(readBytes("achievements.dat.newer-v1"), newer);
    EXPECT_FALSE(exists(FILE_NAME));
    // The next save writes this version's file and leaves the newer one alone.
    EXPECT_TRUE(kvrAchievementEarn(false, KVR_ACHIEVEMENT_UTOPIA, true));
    EXPECT_EQ(readBytes(FILE_NAME), achievementsFile({"KVR_ACHIEVEMENT_UTOPIA"}, {}));
    EXPECT_EQ(readBytes("achievements.dat.newer-v1"), newer);
}

TEST_F(Achievements, UnknownIdentifiersAreReportedAndSkipped) {
    writeBytes(FILE_NAME, achievementsFile({"KVR_ACHIEVEMENT_VIC_POWER", "KVR_ACHIEVEMENT_GONE",
                                            "KVR_ACHIEVEMENT_UTOPIA"},
                                           {"", "KVR_ACHIEVEMENT_UTOPIA"}));
    std::string err = init();
    // An unknown name is no read failure: it gets a line of its own and the reading goes on with
    // the next name.
    EXPECT_EQ(err.find("Failed to read"), std::string::npos) << err;
    // Each line carries the location prefix "function(file:line): ".
    size_t gone = err.find("): Unknown achievement KVR_ACHIEVEMENT_GONE\n");
    ASSERT_NE(gone, std::string::npos) << err;
    // Searching backwards from the message finds the start of its own prefix. Position 0 also
    // shows that this line is the first output of the start.
    EXPECT_EQ(err.rfind("kvrAchievementsRead(", gone), 0u) << err;
    EXPECT_NE(err.find("Achievements.cpp:"), std::string::npos) << err;
    // The empty name in set 1 is reported like any other unknown one, with nothing after the last
    // space.
    EXPECT_NE(err.find("): Unknown achievement \n"), std::string::npos) << err;
    EXPECT_EQ(heldValues(0), (std::vector<uint32_t>{1, 36}));
    EXPECT_EQ(heldValues(1), std::vector<uint32_t>{36});
    // Saving drops them.
    kvrAchievementsSave();
    EXPECT_EQ(readBytes(FILE_NAME),
              achievementsFile({"KVR_ACHIEVEMENT_VIC_POWER", "KVR_ACHIEVEMENT_UTOPIA"}, {"KVR_ACHIEVEMENT_UTOPIA"}));
}

TEST_F(Achievements, HostileFileIsReportedKeepingWhatWasRead) {
    // Set 0 reads; set 1 claims four billion names in a few bytes.
    Bytes b;
    // Version 0, so the fault lies in the second set's count and not in the header. The u32 after
    // that count supplies the 4 bytes the message speaks of.
    b.u32(0);
    set(b, {"KVR_ACHIEVEMENT_SHOPPER"});
    b.u32(0xFFFFFFFFu).u32(7);
    writeBytes(FILE_NAME, b.b);
    std::string err;
    size_t largest;
    {
        // The whole start runs under the watch, so the limit of 64 bytes covers reading the file
        // as well as decoding it.
        AllocationWatch watch;
        err = init();
        largest = AllocationWatch::largest;
    }
    EXPECT_EQ(err.rfind("Failed to read achievements file\n", 0), 0u) << err;
    EXPECT_NE(err.find("Count 4294967295 at Achievements exceeds the 4 bytes left"), std::string::npos) << err;
    EXPECT_LE(largest, 64u);
    // Set 0 was complete before the fault and stays; set 1 stays empty because its count was
    // refused.
    EXPECT_EQ(heldValues(0), std::vector<uint32_t>{34});
    EXPECT_EQ(heldValues(1), std::vector<uint32_t>());

    // A cut file, and a directory in the file's place, are reported the same way.
    std::vector<uint8_t> cut = achievementsFile({"KVR_ACHIEVEMENT_SHOPPER"}, {"KVR_ACHIEVEMENT_SHOPPER"});
    // Cuts into the last name of set 1 and leaves set 0 whole, so value 34 must survive in set 0.
    cut.resize(cut.size() - 3);
    writeBytes(FILE_NAME, cut);
    kvrAchievementsUninit();
    err = init();
    EXPECT_EQ(err.rfind("Failed to read achievements file\n", 0), 0u) << err;
    EXPECT_EQ(heldValues(0), std::vector<uint32_t>{34});
    kvrAchievementsUninit();
    ASSERT_EQ(remove(FILE_NAME), 0);
    // A directory is found under the name but cannot be read as a file, so unlike a missing file
    // it must be reported.
    ASSERT_EQ(mkdir(FILE_NAME, 0700), 0);
    err = init();
    EXPECT_EQ(err.rfind("Failed to read achievements file\n", 0), 0u) << err;
    EXPECT_EQ(heldValues(0), std::vector<uint32_t>());
}

TEST_F(Achievements, FailedWriteKeepsTheOldFileAndTheBits) {
    EXPECT_EQ(init(), "");
    // Puts a good file in place first, so that there is something a failed write could damage.
    EXPECT_TRUE(kvrAchievementEarn(false, KVR_ACHIEVEMENT_NO_STIGMA, true));
    std::vector<uint8_t> old = readBytes(FILE_NAME);
    ASSERT_EQ(old, achievementsFile({"KVR_ACHIEVEMENT_NO_STIGMA"}, {}));
    // The temporary file cannot be made: the write fails before the old file is touched.
    ASSERT_EQ(mkdir("achievements.dat.tmp", 0700), 0);
    ::testing::internal::CaptureStderr();
    // Two results are checked: the earning still returns true, as the bits are set in memory, and
    // an empty message means that the write error was reported without being thrown to the caller.
    std::string thrown = messageOf([] { EXPECT_TRUE(kvrAchievementEarn(true, KVR_ACHIEVEMENT_SNOW_TOWN, true)); });
    std::string err = ::testing::internal::GetCapturedStderr();
    EXPECT_EQ(thrown, "");
    EXPECT_EQ(err.rfind("Failed to write achievements file\n", 0), 0u) << err;
    EXPECT_NE(err.find("achievements.dat.tmp"), std::string::npos) << err;
    EXPECT_EQ(readBytes(FILE_NAME), old);
    EXPECT_TRUE(kvrAchievementHas(0, KVR_ACHIEVEMENT_SNOW_TOWN));
    EXPECT_TRUE(kvrAchievementHas(1, KVR_ACHIEVEMENT_SNOW_TOWN));
    // Once the disk lets it, the next save has everything.
    ASSERT_EQ(rmdir("achievements.dat.tmp"), 0);
    // The save writes both sets whole, so the achievement whose own write failed reaches the file
    // now.
    kvrAchievementsSave();
    EXPECT_EQ(readBytes(FILE_NAME), achievementsFile({"KVR_ACHIEVEMENT_NO_STIGMA", "KVR_ACHIEVEMENT_SNOW_TOWN"},
                                                     {"KVR_ACHIEVEMENT_SNOW_TOWN"}));
}

TEST_F(Achievements, ValuesAndSetsOutsideTheRangeAreRefused) {
    EXPECT_EQ(init(), "");
    // The values sit at the edges: 37 and 63 still fit in the set's two words but name no
    // achievement, 64 is the first bit beyond them, and from 0x80000000 on a value would turn
    // negative as a signed number.
    for (uint32_t v : {0u, 37u, 63u, 64u, 1000000u, 0x7FFFFFFFu, 0x80000000u, 0xFFFFFFFFu}) {
        EXPECT_FALSE(kvrAchievementEarn(false, v, true)) << v;
        EXPECT_FALSE(kvrAchievementEarn(true, v, true)) << v;
        EXPECT_FALSE(kvrAchievementHas(0, v)) << v;
        EXPECT_FALSE(kvrAchievementHas(1, v)) << v;
    }
    // The refused calls asked for an immediate save, yet none may have written a file.
    EXPECT_FALSE(exists(FILE_NAME));
    // Held in both sets, so a false answer below can only come from the set number.
    EXPECT_TRUE(kvrAchievementEarn(true, KVR_ACHIEVEMENT_SHOPPER, false));
    for (int s : {-1, 2, 1000, INT32_MIN}) EXPECT_FALSE(kvrAchievementHas(s, KVR_ACHIEVEMENT_SHOPPER)) << s;
    kvrAchievementsSave();
    EXPECT_EQ(readBytes(FILE_NAME), achievementsFile({"KVR_ACHIEVEMENT_SHOPPER"}, {"KVR_ACHIEVEMENT_SHOPPER"}));
}

TEST_F(Achievements, BeforeInitAndAfterUninitNothingIsHeldOrWritten) {
    // The fixture has only shut the stores down so far, so these calls run without any sets and
    // must be refused, and the save has to leave the folder empty.
    EXPECT_FALSE(kvrAchievementEarn(false, 1, true));
    EXPECT_FALSE(kvrAchievementHas(0, 1));
    kvrAchievementsSave();
    EXPECT_FALSE(exists(FILE_NAME));

    writeBytes(FILE_NAME, achievementsFile({"KVR_ACHIEVEMENT_VIC_POWER"}, {}));
    EXPECT_EQ(init(), "");
    EXPECT_TRUE(kvrAchievementHas(0, 1));
    kvrAchievementsUninit();
    // Shutting down twice has to be harmless; the fixtures rely on this when a test has already
    // done it.
    kvrAchievementsUninit();
    EXPECT_FALSE(kvrAchievementHas(0, 1));
    EXPECT_FALSE(kvrAchievementEarn(false, 2, true));
    EXPECT_FALSE(kvrAchievementEarn(true, 3, false));
    // A save after the shutdown must not replace the file with empty sets.
    kvrAchievementsSave();
    EXPECT_EQ(readBytes(FILE_NAME), achievementsFile({"KVR_ACHIEVEMENT_VIC_POWER"}, {}));

    // A second start-up reads the file afresh.
    EXPECT_EQ(init(), "");
    // Started again without a shutdown in between, which must end with the same sets as a single
    // start.
    EXPECT_EQ(init(), "");
    EXPECT_EQ(heldValues(0), std::vector<uint32_t>{1});
}

// ---- with Steam ----

class SteamAchievements : public Achievements {
protected:
    void SetUp() override {
        // The base class turns steamActive off, so Steam can only be started after it.
        Achievements::SetUp();
        // Our own handle keeps the stand-in's state readable after the binding unloads it.
        fake = dlopen(KVR_FAKE_STEAM_LIBRARY, RTLD_NOW);
        ASSERT_NE(fake, nullptr) << dlerror();
        calls = (const char* (*)(void))dlsym(fake, "fakeSteamAchievementCalls");
        ASSERT_NE(calls, nullptr);
        disposableInitL(LOC, &root, nullptr);
        ASSERT_TRUE(steamAPIInitFrom(KVR_FAKE_STEAM_LIBRARY));
        ::testing::internal::CaptureStdout();
        bool started = steamAPIStart(&root);
        ::testing::internal::GetCapturedStdout();
        ASSERT_TRUE(started);
        ASSERT_TRUE(steamActive);
    }
    void TearDown() override {
        // Disposing root shuts Steam down. A test may have done that itself, hence the check that
        // it is still live.
        if (disposableIsLive(&root)) dispose(&root);
        steamActive = false;
        // Repeated here because a test that stops early would otherwise leave the failure switched
        // on for the next one.
        unsetenv("FAKE_STEAM_GET_FAILS");
        if (fake) dlclose(fake);
        Achievements::TearDown();
    }
    // The achievement calls since the last look.
    std::string newCalls() {
        std::string all = calls();
        std::string out = all.substr(seen);
        seen = all.size();
        return out;
    }
    void* fake = nullptr;
    const char* (*calls)(void) = nullptr;
    size_t seen = 0;
    Disposable root;
};

TEST_F(SteamAchievements, EarningSetsTheSteamAchievementsEveryTime) {
    std::vector<uint8_t> file = achievementsFile({"KVR_ACHIEVEMENT_VIC_POWER"}, {"KVR_ACHIEVEMENT_VIC_POWER"});
    writeBytes(FILE_NAME, file);
    // Discards what the fixture's start may have recorded, so that the comparisons below see only
    // their own calls.
    newCalls();
    // The file is not read: Steam holds the achievements.
    EXPECT_EQ(init(), "");
    EXPECT_FALSE(kvrAchievementHas(0, KVR_ACHIEVEMENT_VIC_POWER));
    // Each line is G for a query or S for a setting, then the identifier with the set's number as
    // suffix.
    EXPECT_EQ(newCalls(), "G KVR_ACHIEVEMENT_VIC_POWER_0\n");

    // No local store: false every time, so callers log no "Earned achievement".
    EXPECT_FALSE(kvrAchievementEarn(false, KVR_ACHIEVEMENT_VIC_POWER, true));
    EXPECT_EQ(newCalls(), "S KVR_ACHIEVEMENT_VIC_POWER_0\n");
    // Earning in challenge mode sets both the _0 and the _1 achievement, and the second pass sets
    // them again, because no local set is there to filter out repeats.
    for (int i = 0; i < 2; i++) {
        EXPECT_FALSE(kvrAchievementEarn(true, KVR_ACHIEVEMENT_VIC_EXPORT_SEMICONDUCTORS, true));
        EXPECT_EQ(newCalls(),
                  "S KVR_ACHIEVEMENT_VIC_EXPORT_SEMICONDUCTORS_0\nS KVR_ACHIEVEMENT_VIC_EXPORT_SEMICONDUCTORS_1\n");
    }
    EXPECT_FALSE(kvrAchievementEarn(false, KVR_ACHIEVEMENT_VIC_POWER, true));
    EXPECT_EQ(newCalls(), "S KVR_ACHIEVEMENT_VIC_POWER_0\n");

    EXPECT_TRUE(kvrAchievementHas(0, KVR_ACHIEVEMENT_VIC_POWER));
    EXPECT_FALSE(kvrAchievementHas(1, KVR_ACHIEVEMENT_VIC_POWER));
    EXPECT_TRUE(kvrAchievementHas(1, KVR_ACHIEVEMENT_VIC_EXPORT_SEMICONDUCTORS));
    EXPECT_EQ(newCalls(), "G KVR_ACHIEVEMENT_VIC_POWER_0\nG KVR_ACHIEVEMENT_VIC_POWER_1\n"
                          "G KVR_ACHIEVEMENT_VIC_EXPORT_SEMICONDUCTORS_1\n");

    // A failing call is false whatever its flag says.
    setenv("FAKE_STEAM_GET_FAILS", "1", 1);
    // This one was set above, so the false comes from the failing call, and the record shows that
    // the call was still made.
    EXPECT_FALSE(kvrAchievementHas(0, KVR_ACHIEVEMENT_VIC_POWER));
    EXPECT_EQ(newCalls(), "G KVR_ACHIEVEMENT_VIC_POWER_0\n");
    unsetenv("FAKE_STEAM_GET_FAILS");

    // Values and sets outside the range reach no Steam call.
    EXPECT_FALSE(kvrAchievementEarn(true, 0, true));
    EXPECT_FALSE(kvrAchievementEarn(true, 37, true));
    EXPECT_FALSE(kvrAchievementHas(2, KVR_ACHIEVEMENT_VIC_POWER));
    EXPECT_FALSE(kvrAchievementHas(0, 37));
    EXPECT_EQ(newCalls(), "");

    // Nothing local is written.
    kvrAchievementsSave();
    // The save has to leave the old file as it was, although value 1 in it was never loaded.
    EXPECT_EQ(readBytes(FILE_NAME), file);
    EXPECT_FALSE(exists("achievements.dat.tmp"));

    // Once Steam has shut down there are no stores either.
    dispose(&root);
    // Disposing root ended Steam. The start had skipped the local stores, so now there is neither
    // source and every question and earning is refused.
    EXPECT_FALSE(steamActive);
    EXPECT_FALSE(kvrAchievementHas(0, KVR_ACHIEVEMENT_VIC_POWER));
    EXPECT_FALSE(kvrAchievementEarn(false, KVR_ACHIEVEMENT_UTOPIA, true));
    EXPECT_EQ(newCalls(), "");
    // Even the earning after Steam's end asked for a save and must not have touched the file.
    EXPECT_EQ(readBytes(FILE_NAME), file);
}

}  // namespace
