// The game setup record: validation at its boundaries, the preset files of
// every version, the whole-or-nothing preset write, the mode names and the
// fresh seed.
#include <gtest/gtest.h>

#include <string.h>
#include <sys/stat.h>

#include <functional>
#include <string>
#include <vector>

#include "MapGen.h"
#include "Memory.h"
#include "UserFolder.h"
#include "WorldConfs.h"
#include "math/Math.h"

namespace {

// Returns the text of the failure, or an empty string when the record passes; code, if given,
// receives the exception's code.
std::string validation(const KVRGameConf& c, uint32_t* code = nullptr) {
    return messageOf([&] { kvrGameConfValidate(&c); }, code);
}

// ---- validation ----

TEST(GameConf, ValidationBoundaries) {
    struct Case {
        const char* what;
        std::function<void(KVRGameConf&)> edit;
        const char* message;  // "" when valid
    };
    // Most cases change one rule's field to a value at or just past its limit. Those that break
    // two rules at once fix the order of the checks, as only the first failure is reported.
    const Case cases[] = {
        {"the start game record", [](KVRGameConf&) {}, ""},
        {"width 16384", [](KVRGameConf& c) { c.width = 16384; }, ""},
        {"width 16385", [](KVRGameConf& c) { c.width = 16385; }, "Illegal map width 16385"},
        {"width 0", [](KVRGameConf& c) { c.width = 0; }, "Illegal map width 0"},
        {"width 65535", [](KVRGameConf& c) { c.width = 65535; }, "Illegal map width 65535"},
        {"height 1", [](KVRGameConf& c) { c.height = 1; }, ""},
        {"height 16385", [](KVRGameConf& c) { c.height = 16385; }, "Illegal map height 16385"},
        {"height 0 after width 0", [](KVRGameConf& c) { c.width = c.height = 0; }, "Illegal map width 0"},
        {"biome size 0", [](KVRGameConf& c) { c.biomeSize = 0; }, "Illegal biome size 0"},
        {"noise width 0", [](KVRGameConf& c) { c.noiseWidth = 0; }, "Illegal noise width 0"},
        {"all biome amounts 0",
         [](KVRGameConf& c) { c.mountainAmount = c.oceanAmount = c.archipelagoAmount = c.plainsAmount = 0; },
         "Sum of biome probabilities is zero"},
        {"one biome amount",
         [](KVRGameConf& c) {
             // A sum of 1 is the smallest that passes, so a single biome is enough.
             c.mountainAmount = c.oceanAmount = c.plainsAmount = 0;
             c.archipelagoAmount = 1;
         },
         ""},
        {"biome amounts summing past a byte",
         [](KVRGameConf& c) { c.mountainAmount = c.oceanAmount = c.archipelagoAmount = c.plainsAmount = 64; }, ""},
        {"victory difficulty 9 with victory off",
         [](KVRGameConf& c) {
             // The difficulty must be at least 10 even when no victory condition is on; switching
             // the feature off does not skip its range check.
             c.victoryConditions = 0;
             c.victoryDifficulty = 9;
         },
         "Illegal commitment value(s)"},
        {"victory difficulty 10", [](KVRGameConf& c) { c.victoryDifficulty = 10; }, ""},
        {"pick cycle 0", [](KVRGameConf& c) { c.victoryPickCycle = 0; }, "Illegal commitment value(s)"},
        {"housing from cycle 1", [](KVRGameConf& c) { c.housingFromCycle = 1; }, "Illegal commitment value(s)"},
        {"housing from cycle 2", [](KVRGameConf& c) { c.housingFromCycle = 2; }, ""},
        {"first target 0 with housing off",
         [](KVRGameConf& c) {
             // A housing target of 0 does not excuse a first target of 0 either.
             c.housingTarget = 0;
             c.housingFirstTarget = 0;
         },
         "Illegal commitment value(s)"},
        {"increment 0", [](KVRGameConf& c) { c.housingIncrement = 0; }, "Illegal commitment value(s)"},
        {"end cycle 1", [](KVRGameConf& c) { c.endCycle = 1; }, "Illegal commitment value(s)"},
        {"end cycle 2", [](KVRGameConf& c) { c.endCycle = 2; }, ""},
        {"net zero limit 0", [](KVRGameConf& c) { c.netZeroLimit = 0; }, "Illegal commitment value(s)"},
        {"ore 10000000", [](KVRGameConf& c) { c.startingStash.amount[0] = 10000000; }, ""},
        {"ore 10000001", [](KVRGameConf& c) { c.startingStash.amount[0] = 10000001; },
         "Bad resource count for RES_ORE: 10000001"},
        {"ore -1", [](KVRGameConf& c) { c.startingStash.amount[0] = -1; }, "Bad resource count for RES_ORE: -1"},
        {"plastics -5 after glass too many",
         [](KVRGameConf& c) {
             // Amounts are checked by rising index, so index 3 is reported although index 15 is
             // wrong too.
             c.startingStash.amount[15] = -5;
             c.startingStash.amount[3] = 20000000;
         },
         "Bad resource count for RES_GLASS: 20000000"},
        {"rules in order: commitments before the stash",
         [](KVRGameConf& c) {
             c.endCycle = 0;
             c.startingStash.amount[0] = -1;
         },
         "Illegal commitment value(s)"},
    };
    for (const Case& c : cases) {
        // Each case starts from a fresh valid record, so an edit cannot leak into the next case.
        KVRGameConf conf = worldStartGameConf(1);
        c.edit(conf);
        uint32_t code = 0;
        EXPECT_EQ(validation(conf, &code), c.message) << c.what;
        if (*c.message) {
            EXPECT_EQ(code, EXC_TEXT) << c.what;
        }
    }
}

// ---- preset files ----

// A preset file of the given version: its head (that version's size) taken
// from conf's bytes, then the stash form.
std::vector<uint8_t> presetFile(uint32_t version, const KVRGameConf& conf, size_t headSize) {
    // The layout is a 4-byte version, the head, a 4-byte mask, then 4 bytes for each amount whose
    // bit is set.
    Bytes b;
    b.u32(version);
    const uint8_t* raw = (const uint8_t*)&conf;
    // The head is a plain copy of the record's first bytes, so the file format is tied to the
    // field order and padding of KVRGameConf. Moving a field inside the head changes what older
    // files mean.
    b.b.insert(b.b.end(), raw, raw + headSize);
    // Bit i stands for resource i, and only positive amounts get one. Amounts at 1 and 9, as in
    // allOnes, give 1 << 1 | 1 << 9 = 0x202 and two values after the mask.
    uint32_t mask = 0;
    for (uint32_t i = 0; i < 16; i++)
        if (conf.startingStash.amount[i] > 0) mask |= 1u << i;
    b.u32(mask);
    for (uint32_t i = 0; i < 16; i++)
        if (mask & 1u << i) b.i32(conf.startingStash.amount[i]);
    return b.b;
}

KVRGameConf load(const std::vector<uint8_t>& bytes, std::string* error = nullptr, uint32_t* code = nullptr) {
    KVRGameConf conf;
    // Filled with a byte that is neither zero nor a default, so a field the loader forgets to set
    // shows up in the comparisons.
    memset(&conf, 0xEE, sizeof conf);
    InputStream in = memoryInputStream(bytes.size(), bytes.data());
    // The failure is caught here and the record is returned in any case; callers that expect
    // success check the error or the fields themselves.
    std::string m = messageOf([&] { kvrGameConfLoad(&conf, &in); }, code);
    if (error) *error = m;
    return conf;
}

// Every byte set, so that what a version does not store shows.
KVRGameConf allOnes() {
    KVRGameConf c;
    memset(&c, 0xFF, sizeof c);
    // With all bits set the amounts would read as -1, and presetFile leaves negative amounts out.
    // Two positive ones with a gap between them exercise the mask instead.
    memset(&c.startingStash, 0, sizeof c.startingStash);
    c.startingStash.amount[1] = 5000000;
    c.startingStash.amount[9] = 1;
    return c;
}

TEST(GameConf, OlderVersionsKeepTheDefaultsBeyondTheirHead) {
    const KVRGameConf src = allOnes();
    struct Case {
        uint32_t version;
        size_t head;
    };
    // Versions 2 and 3 share a head of 80 bytes and differ only in how the victory difficulty is
    // treated.
    for (Case c : {Case{0, 56}, Case{1, 72}, Case{2, 80}, Case{3, 80}, Case{4, 88}}) {
        SCOPED_TRACE(c.version);
        std::string error;
        KVRGameConf got = load(presetFile(c.version, src, c.head), &error);
        ASSERT_EQ(error, "");
        KVRGameConf want;
        memset(&want, 0, sizeof want);
        // The order matters: first zeros, then the defaults of 1, then the stored head over both.
        // A default therefore survives only where the head does not reach; cardDraws lies within
        // 56 bytes and takes the file's value even in version 0.
        want.cardDraws = want.contractlessExports = want.startingCards = want.contractOffers = 1;
        memcpy(&want, &src, c.head);
        // Applied after the head is copied, because version 2 does store this byte at offset 78
        // and the loader must override it. The heads of versions 0 and 1 end before it.
        if (c.version <= 2) want.victoryDifficulty = 100;
        want.startingStash = src.startingStash;
        // Compares whole records, padding included, which works because both sides were filled
        // byte by byte first.
        EXPECT_EQ(memcmp(&got, &want, sizeof got), 0);
    }
    // Version 0 by name: no timer switch, no fixed start, no positions.
    KVRGameConf v0 = load(presetFile(0, src, 56));
    EXPECT_EQ(v0.cycleTimerDisabled, 0);
    EXPECT_EQ(v0.fixedStart, 0);
    EXPECT_EQ(v0.townHallX, 0);
    EXPECT_EQ(v0.importDockY, 0);
    EXPECT_EQ(v0.contractlessExports, 1);
    EXPECT_EQ(v0.startingCards, 1);
    EXPECT_EQ(v0.contractOffers, 1);
    EXPECT_EQ(v0.cardDraws, 0xFF);  // inside its head
}

TEST(GameConf, VersionTwoDifficultyIsReplaced) {
    KVRGameConf src = worldStartGameConf(5);
    src.victoryDifficulty = 50;
    std::vector<uint8_t> file = presetFile(2, src, 80);
    // Shows that the file really holds 50, at offset 78 of the record after the 4-byte version, so
    // the 100 below can only come from the loader.
    ASSERT_EQ(file[4 + 78], 50);
    EXPECT_EQ(load(file).victoryDifficulty, 100);
    EXPECT_EQ(load(presetFile(3, src, 80)).victoryDifficulty, 50);
}

TEST(GameConf, UnreadableFiles) {
    struct Case {
        const char* what;
        std::vector<uint8_t> bytes;
        uint32_t code;
        const char* message;
    };
    // A complete version 4 file from which the cut ones are made. Its first 50 bytes are the
    // version and 46 of the 88 head bytes; dropping just the last byte leaves the head whole and
    // breaks the stash part.
    std::vector<uint8_t> whole = presetFile(4, worldStartGameConf(9), 88);
    // A file too short for the version number counts as empty, even with two bytes in it. An
    // unknown version is refused from the number alone, as these files hold nothing else.
    const Case cases[] = {
        {"empty", {}, EXC_IO, "The file is empty"},
        {"two bytes", {4, 0}, EXC_IO, "The file is empty"},
        {"version 5", Bytes().u32(5).b, EXC_FORMAT, "Unsupported version 5"},
        {"version 0xFFFFFFFF", Bytes().u32(0xFFFFFFFF).b, EXC_FORMAT, "Unsupported version 4294967295"},
        {"cut head", std::vector<uint8_t>(whole.begin(), whole.begin() + 50), EXC_END_OF_STREAM,
         "Unexpected end of stream"},
        {"cut stash", std::vector<uint8_t>(whole.begin(), whole.end() - 1), EXC_END_OF_STREAM,
         "Unexpected end of stream"},
    };
    for (const Case& c : cases) {
        std::string error;
        uint32_t code = 0;
        load(c.bytes, &error, &code);
        EXPECT_EQ(error, c.message) << c.what;
        EXPECT_EQ(code, c.code) << c.what;
    }
    // The empty file's message is chained to the stream's own failure.
    TRY {
        InputStream in = memoryInputStream(0, nullptr);
        KVRGameConf conf;
        kvrGameConfLoad(&conf, &in);
    } CATCH(EXC_ANY) {
        char text[1024];
        exceptionStrPrint(text, sizeof text);
        EXPECT_NE(strstr(text, "Caused by: "), nullptr) << text;
        EXPECT_NE(strstr(text, "Unexpected end of stream"), nullptr) << text;
    } END_TRY
}

TEST(GameConf, WrittenRecordSizeAndRoundTrip) {
    // The seed needs 48 bits, so a round trip that kept only 32 would fail the comparison below.
    KVRGameConf conf = worldStartGameConf(0xABCDEF123456);
    int positive = 0;
    for (int32_t v : conf.startingStash.amount) positive += v > 0;
    // The size check below builds on this count: 4 + 88 + 4 + 4 * 6 = 120 bytes.
    ASSERT_EQ(positive, 6);
    // The buffer starts out empty and the stream allocates its data; the test owns that memory
    // afterwards and releases it with ofree once the bytes are copied.
    MemoryBuffer buffer = {0, nullptr};
    OutputStream out = memoryOutputStream(&buffer);
    kvrGameConfWrite(&conf, &out);
    std::vector<uint8_t> bytes((uint8_t*)buffer.data, (uint8_t*)buffer.data + out.written);
    ofree(LOC, buffer.data);
    EXPECT_EQ(bytes.size(), 4u + 88u + 4u + 4u * positive);
    // Compares the writer with the file built by hand, so a matching mistake in writer and loader
    // cannot hide behind the round trip.
    EXPECT_EQ(bytes, presetFile(4, conf, 88));
    KVRGameConf back = load(bytes);
    EXPECT_EQ(memcmp(&back, &conf, sizeof conf), 0);

    // Padding bytes are stored as zero.
    KVRGameConf dirty = conf;
    memset(dirty.padding, 0xAB, sizeof dirty.padding);
    MemoryBuffer again = {0, nullptr};
    OutputStream out2 = memoryOutputStream(&again);
    kvrGameConfWrite(&dirty, &out2);
    // The reference bytes came from the record before its padding was dirtied, so any 0xAB that
    // reached the file would differ.
    EXPECT_EQ(memcmp(again.data, bytes.data(), bytes.size()), 0);
    ofree(LOC, again.data);

    // Negative amounts are not stored and come back as 0.
    conf.startingStash.amount[0] = -4;
    KVRGameConf read = load(presetFile(4, conf, 88));
    EXPECT_EQ(read.startingStash.amount[0], 0);
}

class Presets : public UserFolder {};

TEST_F(Presets, SaveCreatesTheFolderAndLoadsBack) {
    EXPECT_STREQ(kvrGameConfPath(0), "conf/user0.dat");
    EXPECT_STREQ(kvrGameConfPath(3), "conf/user3.dat");
    EXPECT_STREQ(kvrGameConfPath(4), "conf/lastUsed.dat");
    KVRGameConf conf = worldStartGameConf(77);
    // All five files are written before any is read, each with its own seed from 100 to 104, so
    // two slots sharing a path would show as a wrong seed.
    for (uint32_t slot = 0; slot <= 4; slot++) {
        conf.seed = 100 + slot;
        kvrGameConfSave(&conf, kvrGameConfPath(slot));
    }
    for (uint32_t slot = 0; slot <= 4; slot++) {
        std::vector<uint8_t> bytes = readBytes(kvrGameConfPath(slot));
        EXPECT_EQ(bytes.size(), 4u + 88 + 4 + 4 * 6) << slot;
        EXPECT_EQ(load(bytes).seed, 100u + slot);
    }
    struct stat st;
    // A finished save leaves no temporary file next to the preset.
    EXPECT_NE(stat("conf/user0.dat.tmp", &st), 0);
}

TEST_F(Presets, FailedWriteLeavesThePreviousFile) {
    KVRGameConf first = worldStartGameConf(1);
    kvrGameConfSave(&first, kvrGameConfPath(2));
    std::vector<uint8_t> before = readBytes("conf/user2.dat");
    // Without this check, two empty reads would compare equal below and prove nothing.
    ASSERT_FALSE(before.empty());
    // The temporary file cannot be made: the write fails half-way.
    ASSERT_EQ(mkdir("conf/user2.dat.tmp", 0700), 0);
    KVRGameConf second = worldStartGameConf(2);
    uint32_t code = 0;
    std::string m = messageOf([&] { kvrGameConfSave(&second, kvrGameConfPath(2)); }, &code);
    EXPECT_EQ(code, EXC_IO) << m;
    EXPECT_NE(m.find("conf/user2.dat"), std::string::npos) << m;
    EXPECT_EQ(readBytes("conf/user2.dat"), before);
    // rmdir removes only an empty directory, so this also shows that the failed save left the
    // obstacle as it was.
    ASSERT_EQ(rmdir("conf/user2.dat.tmp"), 0);
}

// ---- names and seed ----

TEST(GameConf, ModeNames) {
    // The position in each list is the mode's number, so a new mode must go where its value says.
    const char* const games[] = {"Challenge Mode", "Normal Mode", "Custom Game", "Scenario", "Postgame"};
    for (int i = 0; i < 5; i++) EXPECT_STREQ(kvrGameModeName(i), games[i]);
    const char* const pauses[] = {"No actions while paused", "Allow actions while paused", "Pause with cooldown"};
    for (int i = 0; i < 3; i++) EXPECT_STREQ(kvrPauseModeName(i), pauses[i]);
    struct Case {
        std::function<void()> call;
        const char* message;
    };
    // Covers both ends: the first number past the list, and values far outside it, which must
    // appear in the message as they were passed.
    const Case cases[] = {
        {[] { kvrGameModeName(5); }, "No such game mode: 5"},
        {[] { kvrGameModeName(-1); }, "No such game mode: -1"},
        {[] { kvrPauseModeName(3); }, "No such pause mode: 3"},
        {[] { kvrPauseModeName(255); }, "No such pause mode: 255"},
    };
    for (const Case& c : cases) {
        uint32_t code = 0;
        EXPECT_EQ(messageOf(c.call, &code), c.message);
        EXPECT_EQ(code, EXC_ARGUMENT) << c.message;
    }
}

TEST(GameConf, RandomSeedCombinesTwoDrawsIn64Bits) {
    // The same two draws, replayed: r1 lands at bit 31 and above, r2 below.
    for (unsigned s : {1u, 7u, 12345u}) {
        // Seeding twice with the same value makes the generator repeat itself, so the draws taken
        // here are the ones mapGenRandomSeed uses. It must make exactly these two draws, first r1
        // and then r2.
        ruxeSrand(s);
        // Widened before the shift, since moving a draw up by 31 bits would not fit in 32.
        uint64_t r1 = (uint64_t)ruxeRand(), r2 = (uint64_t)ruxeRand();
        ruxeSrand(s);
        uint64_t seed = mapGenRandomSeed();
        // The mask keeps the low 48 bits: bit 16 of r1 lands at bit 47 and stays, while bit 17
        // would land at bit 48 and is dropped.
        EXPECT_EQ(seed, (r1 << 31 | r2) & 0xFFFFFFFFFFFFull) << s;
        EXPECT_LT(seed, UINT64_C(1) << 48);
    }
    // A first draw of 2^9 or more reaches bit 40.
    bool high = false;
    ruxeSrand(99);
    // One seed with a bit at 40 or above is enough. A single seed may have none there by chance,
    // hence the 64 tries; the fixed start value makes the outcome the same on each run.
    for (int i = 0; i < 64; i++) high |= mapGenRandomSeed() >> 40 != 0;
    EXPECT_TRUE(high);
}

}  // namespace
