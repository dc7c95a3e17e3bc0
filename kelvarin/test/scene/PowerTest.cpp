// The power balance: the level from the totals, the weather seeds and
// targets, the "POWR" section and its faults.
#include "CaptureSupport.h"
#include "KVRIO.h"
#include "SceneFixture.h"

using namespace scenetest;

namespace {

class Power : public SceneGame {
protected:
    void SetUp() override {
        SceneGame::SetUp();
        startGame(true);
    }
};

std::vector<uint8_t> saved(const KVRPower* p) {
    MemoryBuffer buffer = {0, nullptr};
    OutputStream out = memoryOutputStream(&buffer);
    // The stream allocates and grows the buffer. The bytes are copied out by the written count
    // before the stream is closed and the block freed, and the block remains the caller's to free.
    kvrPowerSave(p, &out);
    std::vector<uint8_t> bytes(static_cast<uint8_t*>(buffer.data), static_cast<uint8_t*>(buffer.data) + out.written);
    out.close(&out);
    ofree(LOC, buffer.data);
    return bytes;
}

// The result is returned instead of thrown, so a caller must look at thrown or code to learn
// whether p was filled. The stream reads straight from bytes, which has to outlive the call.
Thrown load(KVRPower* p, const std::vector<uint8_t>& bytes) {
    InputStream in = memoryInputStream(bytes.size(), bytes.data());
    return captureThrow([&] { kvrPowerLoad(p, &in); });
}

// The value goes in with the machine's own byte order, and at + 4 must not pass the end of b, as
// nothing checks it.
void putU32(std::vector<uint8_t>& b, size_t at, uint32_t v) { memcpy(&b[at], &v, 4); }

// Offsets in the section: tag, version, generator (24), then the ranges.
constexpr size_t RAIN = 32, WIND = 48, SUN = 64, LAST = 80, MAXIMA = 104;

}  // namespace

TEST_F(Power, LevelFromDemandAndSupply) {
    // The level is 255 * supply / demand, rounded up and capped at 255. Demand 3 with supply 1
    // gives 85, and 2000 against 1000 stops at 255. With no demand the capacity decides: any gives
    // 255, none gives 0.
    const struct {
        uint64_t demand, supply, capacity;
        uint8_t level;
    } cases[] = {
        {1000, 999, 999, 255},  // the ceiling of 254.745
        {1000, 0, 0, 0},
        {1000, 2000, 2000, 255},
        {3, 1, 1, 85},
        {0, 0, 5, 255},  // a producer without consumers
        {0, 0, 0, 0},
    };
    for (const auto& k : cases) {
        scene.power.demand = k.demand;
        scene.power.supply = k.supply;
        scene.power.capacity = k.capacity;
        frame();  // the balance runs at 13.0 of the tick
        EXPECT_EQ(scene.power.level, k.level) << k.demand << " " << k.supply;
        // The balance moves the demand to lastDemand and zeroes the running total, so the next
        // tick adds up from nothing.
        EXPECT_EQ(scene.power.lastDemand, k.demand);
        EXPECT_EQ(scene.power.demand, 0u);
    }
    // The maximum is kept across ticks: 2000 came in the third case, and the smaller supplies
    // after it must not lower it.
    EXPECT_EQ(scene.power.maxSupply, 2000u);
}

TEST_F(Power, SeedsFollowTheRainMaximum) {
    // Search seeds for both extremes of the rain maximum.
    bool sawFull = false, sawNone = false;
    // The loop stops once both extremes have been seen, and the limit makes a generator that never
    // reaches them fail the two checks at the end.
    for (uint64_t seed = 0; seed < 200000 && !(sawFull && sawNone); seed++) {
        KVRPower& p = scene.power;
        kvrPowerSeed(&p, seed);
        ASSERT_LE(p.rain.min, p.rain.max);
        ASSERT_LE(p.rain.max, 1000u);
        ASSERT_LE(p.wind.max, 1000u);
        ASSERT_GE(p.rain.level, p.rain.min);
        ASSERT_LE(p.rain.level, p.rain.max);
        // Sun and rain share a scale of 1000: a rain maximum of 300 puts the sun between 700 and
        // at most 1000. At the extremes the sun may drop to 0, or is fixed at 1000.
        ASSERT_EQ(p.sun.min, 1000 - p.rain.max);
        ASSERT_LE(p.sun.max, p.sun.min + p.rain.max);
        if (p.rain.max == 1000) {
            EXPECT_EQ(p.sun.min, 0u);
            sawFull = true;
        }
        if (p.rain.max == 0) {
            EXPECT_EQ(p.sun.min, 1000u);
            EXPECT_EQ(p.sun.max, 1000u);
            EXPECT_EQ(p.sun.level, 1000u);
            sawNone = true;
        }
    }
    EXPECT_TRUE(sawFull);
    EXPECT_TRUE(sawNone);
}

TEST_F(Power, TargetsAreDrawnAtTheirTicksAndLevelsStepTowardsThem) {
    KVRPower& p = scene.power;
    kvrPowerSeed(&p, 42);
    p.rain = {0, 1000, 500, 500};
    p.wind = {0, 1000, 500, 500};
    p.sun = {0, 1000, 500, 500};
    const uint64_t state = p.generator[0];
    const struct {
        uint64_t tick;
        KVRAmbientRange KVRPower::*range;
    } cases[] = {{600, &KVRPower::rain}, {1800, &KVRPower::wind}, {3000, &KVRPower::sun}};
    for (const auto& k : cases) {
        // Adding two whole cycles of 3600 shows that the draw depends on the tick within the
        // cycle: 7800 counts as 600.
        scene.cycle.ticks = k.tick + 3600 * 2;
        const KVRPower before = p;
        kvrPowerBalanceTick(&p);
        // The generator's state is the proof of a draw, since a newly drawn target could happen to
        // equal the old one. The other two ranges must keep their targets.
        EXPECT_NE(p.generator[0], before.generator[0]) << k.tick;
        for (auto r : {&KVRPower::rain, &KVRPower::wind, &KVRPower::sun}) {
            if (r == k.range) continue;
            EXPECT_EQ((p.*r).target, (before.*r).target) << k.tick;
        }
    }
    EXPECT_NE(p.generator[0], state);
    scene.cycle.ticks = 601;
    const uint64_t g = p.generator[0];
    kvrPowerBalanceTick(&p);
    EXPECT_EQ(p.generator[0], g);  // no draw away from the three ticks

    // The fields are min, max, level and target. The level moves by 1 a tick, so 19 ticks take 500
    // to 481, the next reaches 480, and one more must not overshoot. The clock stays at 1, so no
    // draw changes the target meanwhile.
    p.rain = {0, 1000, 500, 480};
    scene.cycle.ticks = 1;
    for (int i = 0; i < 19; i++) kvrPowerBalanceTick(&p);
    EXPECT_EQ(p.rain.level, 481u);
    kvrPowerBalanceTick(&p);
    EXPECT_EQ(p.rain.level, 480u);
    kvrPowerBalanceTick(&p);
    EXPECT_EQ(p.rain.level, 480u);
}

TEST_F(Power, SectionRoundTripsByteForByte) {
    KVRPower& p = scene.power;
    kvrPowerSeed(&p, 1234);
    p.demand = 3;
    p.supply = 1;
    p.capacity = 1u << 30;
    kvrPowerBalanceTick(&p);
    // This value needs more than 32 bits, so a save or load that cut it short would fail the
    // comparison. It is set after the balance tick, which updates the maxima itself.
    p.maxCapacity = 0x123456789ull;
    const std::vector<uint8_t> first = saved(&p);
    ASSERT_EQ(first.size(), 128u);
    EXPECT_EQ(memcmp(first.data(), "POWR", 4), 0);
    KVRPower copy;
    memset(&copy, 0, sizeof copy);
    ASSERT_FALSE(load(&copy, first).thrown);
    EXPECT_EQ(copy.level, 85);
    EXPECT_EQ(saved(&copy), first);

    // Version 0 has no maxima: they stay as they were.
    std::vector<uint8_t> v0(first.begin(), first.begin() + MAXIMA);
    putU32(v0, 4, 0);
    memset(&copy, 0, sizeof copy);
    ASSERT_FALSE(load(&copy, v0).thrown);
    EXPECT_EQ(copy.maxDemand, 0u);
    EXPECT_EQ(copy.maxCapacity, 0u);
    EXPECT_EQ(copy.lastDemand, 3u);
    (void)LAST;
}

TEST_F(Power, BadSectionsAreRefused) {
    KVRPower& p = scene.power;
    kvrPowerSeed(&p, 99);
    // Known bounds make the rain cases exact: a min of 201 is just one above the max of 200.
    p.rain = {100, 200, 150, 150};
    const std::vector<uint8_t> good = saved(&p);
    const struct {
        size_t at;
        uint32_t value;
        uint32_t code;
    } cases[] = {
        {0, 0x52574F51, 0xF00},      // another tag
        {4, 2, 0xF00},               // a newer version
        {RAIN, 201, 0xF00},          // min above max (max - min + 1 would be 0)
        {RAIN + 4, 1001, 0xF00},     // max above 1000
        {WIND + 8, 1001, 0xF00},     // level outside
        {SUN + 12, 5000, 0xF00},     // target outside
    };
    for (const auto& k : cases) {
        // Each case starts from the good bytes again, so only one field is wrong at a time and the
        // refusal can be put down to it.
        std::vector<uint8_t> bad = good;
        putU32(bad, k.at, k.value);
        KVRPower copy;
        memset(&copy, 0, sizeof copy);
        const Thrown t = load(&copy, bad);
        EXPECT_TRUE(t.thrown) << k.at;
        EXPECT_EQ(t.code, k.code) << k.at << " " << t.message;
    }
    // Fifty bytes end two bytes into the wind range, so the read itself fails, with code 0x20
    // instead of the 0xF00 used for bad contents.
    std::vector<uint8_t> truncated(good.begin(), good.begin() + 50);
    KVRPower copy;
    EXPECT_EQ(load(&copy, truncated).code, 0x20u);
    {
        std::vector<uint8_t> bad = good;
        putU32(bad, 4, 2);
        memset(&copy, 0, sizeof copy);
        EXPECT_EQ(load(&copy, bad).message, "Unsupported power state version 2");
    }
}
