// Deposit placement: random sites under the predicates, the flatness and
// spacing tests, and a new game's deposit step with and without the bias.
#include <gtest/gtest.h>

#include <string>

#include "MapGen.h"
#include "MapSupport.h"
#include "Scene.h"

namespace {

// Stands in for the site tests, so that only the map's bounds decide where a deposit goes.
uint8_t acceptAll(PList*, int32_t, int32_t, uint32_t, void*) { return 1; }

// Flat land at 12 west of column 100, rugged (steps of 4) east of it.
uint8_t halfRugged(uint32_t x, uint32_t y) { return x < 100 ? 12 : ((x + y) % 2 ? 10 : 14); }

// Sets the global distance for one test. saved takes the old value before the constructor body
// overwrites it, and the destructor restores it even when an ASSERT leaves the test early.
struct Distance {
    uint8_t saved = scene.ss.industryDistance;
    explicit Distance(uint8_t r) { scene.ss.industryDistance = r; }
    ~Distance() { scene.ss.industryDistance = saved; }
};

// The fixed seed gives each run the same starting point; mins and maxs are indexed by deposit
// type.
KVRGameConf confWith(uint8_t bias, const uint8_t mins[4], const uint8_t maxs[4]) {
    KVRGameConf c{};
    c.seed = 4242;
    c.placementBias = bias;
    for (int i = 0; i < 4; i++) c.deposits[i] = {mins[i], maxs[i]};
    return c;
}

}  // namespace

TEST(Deposits, TheMapMustHoldTheFootprintTwice) {
    TestMap t(7, 7, 20);
    MapGenRandom rng = mapGenRandomSeeded(1);
    for (uint32_t type : {DEPOSIT_TYPE_ORE, DEPOSIT_TYPE_GEOTHERMAL}) {
        // On 7 x 7 both types fit only at (3, 3). acceptAll ignores the first deposit, so the
        // second lands on the same tile.
        EXPECT_EQ(mapGenPlaceRandom(&t.map.depositList, 7, 7, &rng, type, acceptAll, &t.map), 1) << type;
        const KVRDeposit* d = pListAt<KVRDeposit>(&t.map.depositList, t.map.depositList.count - 1);
        EXPECT_EQ(d->x, 3);  // the only column with room on both sides
        EXPECT_EQ(d->y, 3);
        EXPECT_EQ(d->type, type);
        EXPECT_EQ(d->mined, 0u);
    }
    // A type too big for the map has to be refused without using the generator, so that its state,
    // and with it the later draws, stay the same.
    MapGenRandom before = rng;
    EXPECT_EQ(mapGenPlaceRandom(&t.map.depositList, 7, 7, &rng, DEPOSIT_TYPE_MINERAL, acceptAll, &t.map), 0);
    EXPECT_EQ(rng.state, before.state);
    EXPECT_EQ(t.map.depositList.count, 2u);
    // Oil's 2 x 2 lands anywhere from column 1 to 5.
    for (int i = 0; i < 50; i++) {
        ASSERT_EQ(mapGenPlaceRandom(&t.map.depositList, 7, 7, &rng, DEPOSIT_TYPE_OIL, acceptAll, &t.map), 1);
        const KVRDeposit* d = pListAt<KVRDeposit>(&t.map.depositList, t.map.depositList.count - 1);
        EXPECT_TRUE(d->x >= 1 && d->x <= 5 && d->y >= 1 && d->y <= 5) << d->x << "," << d->y;
    }
}

TEST(Deposits, SitePredicates) {
    Distance r(8);
    TestMap t(64, 64, 20);
    KVRDeposit d{20, 20, DEPOSIT_TYPE_ORE, 0};
    pListAddV(&t.map.depositList, 1, &d);
    PList* list = &t.map.depositList;
    // A site is too near only when both axes are within R = 8: (28, 28) is 8 away on each and
    // refused, while 9 along one axis is enough. mapGenSiteFree, in contrast, rejects the occupied
    // tile but accepts its neighbour.
    EXPECT_EQ(mapGenSiteSpaced(list, 28, 28, 0, &t.map), 0);
    EXPECT_EQ(mapGenSiteSpaced(list, 29, 20, 0, &t.map), 1);
    EXPECT_EQ(mapGenSiteSpaced(list, 20, 11, 0, &t.map), 1);
    EXPECT_EQ(mapGenSiteFree(list, 20, 20, 0, &t.map), 0);
    EXPECT_EQ(mapGenSiteFree(list, 21, 20, 0, &t.map), 1);
    // A structure within R of the site refuses it, beyond R not.
    KVRStructure* s = (KVRStructure*)&d;  // any non-null cell
    t.map.structureGrid[20][38] = s;
    // The structure stands at column 38: 38 - 29 = 9 passes and 38 - 30 = 8 doesn't. Column 30 is
    // 10 from the deposit, so that refusal comes from the structure alone.
    EXPECT_EQ(mapGenSiteSpaced(list, 29, 20, 0, &t.map), 1);
    EXPECT_EQ(mapGenSiteSpaced(list, 30, 20, 0, &t.map), 0);
    EXPECT_EQ(mapGenSiteFree(list, 38, 20, 0, &t.map), 0);
    t.map.structureGrid[20][38] = nullptr;
}

TEST(Deposits, FlatSites) {
    // Level 9 is refused however flat it is; 10 is the lowest level that passes.
    TestMap water(20, 20, 9), land(20, 20, 10);
    EXPECT_FALSE(mapGenSiteIsFlat(&water.map, 10, 10, DEPOSIT_TYPE_ORE));
    EXPECT_TRUE(mapGenSiteIsFlat(&land.map, 10, 10, DEPOSIT_TYPE_ORE));
    // One step of slope is flat enough, two are not.
    TestMap gentle(20, 20, [](uint32_t x, uint32_t) { return (uint8_t)(x < 10 ? 12 : 13); });
    TestMap steep(20, 20, [](uint32_t x, uint32_t) { return (uint8_t)(x < 10 ? 12 : 14); });
    EXPECT_TRUE(mapGenSiteIsFlat(&gentle.map, 10, 10, DEPOSIT_TYPE_ORE));
    EXPECT_FALSE(mapGenSiteIsFlat(&steep.map, 9, 10, DEPOSIT_TYPE_OIL));
    // ...unless some placement over the tile keeps off the step.
    EXPECT_TRUE(mapGenSiteIsFlat(&steep.map, 6, 10, DEPOSIT_TYPE_ORE));
    // Corner column 0 and the last corner row never count.
    TestMap edges(20, 20, [](uint32_t x, uint32_t y) { return (uint8_t)(x == 0 || y == 20 ? 0 : 30); });
    // The site touches both column 0 and row 20, which have level 0, and still counts as flat.
    EXPECT_TRUE(mapGenSiteIsFlat(&edges.map, 0, 19, DEPOSIT_TYPE_OIL));
}

TEST(Deposits, StepWithoutBias) {
    Distance r(8);
    TestMap t(200, 200, 20);
    // With the maxs at zero, mins alone decides how many deposits of each type appear.
    const uint8_t mins[4] = {2, 1, 3, 1}, zero[4] = {0, 0, 0, 0};
    KVRGameConf conf = confWith(0, mins, zero);
    sceneDepositsPlace(&t.map, &conf, 0);
    int per[4] = {0, 0, 0, 0};
    for (size_t i = 0; i < t.map.depositList.count; i++) per[pListAt<KVRDeposit>(&t.map.depositList, i)->type]++;
    EXPECT_EQ(per[0], 2);
    EXPECT_EQ(per[1], 1);
    EXPECT_EQ(per[2], 3);
    EXPECT_EQ(per[3], 1);
    // Deposits stand more than R apart.
    for (size_t i = 0; i < t.map.depositList.count; i++)
        for (size_t j = 0; j < i; j++) {
            const KVRDeposit* a = pListAt<KVRDeposit>(&t.map.depositList, i);
            const KVRDeposit* b = pListAt<KVRDeposit>(&t.map.depositList, j);
            EXPECT_TRUE(abs(a->x - b->x) > 8 || abs(a->y - b->y) > 8);
        }
}

TEST(Deposits, ANegativeBonusSendsTheFirstDepositsToBadSites) {
    Distance r(8);
    TestMap t(200, 100, halfRugged);
    const uint8_t mins[4] = {2, 2, 2, 2}, zero[4] = {0, 0, 0, 0};
    KVRGameConf conf = confWith(1, mins, zero);
    sceneDepositsPlace(&t.map, &conf, -7);
    ASSERT_EQ(t.map.depositList.count, 8u);
    for (size_t i = 0; i < 8; i++) {
        const KVRDeposit* d = pListAt<KVRDeposit>(&t.map.depositList, i);
        // New deposits go to the end of the list, so the index is the order of placing: at -7 the
        // first three stand on rugged ground and the other five on flat.
        EXPECT_EQ(mapGenSiteIsFlat(&t.map, d->x, d->y, d->type), i >= 3) << i;
    }
}

TEST(Deposits, TheExtraPassEndsAndNeverOverdraws) {
    Distance r(8);
    const uint8_t zero[4] = {0, 0, 0, 0}, maxs[4] = {1, 0, 2, 3};
    for (int32_t bonus : {0, 5, -5}) {
        TestMap t(200, 100, halfRugged);
        KVRGameConf conf = confWith(1, zero, maxs);
        sceneDepositsPlace(&t.map, &conf, bonus);
        // maxs adds up to 1 + 0 + 2 + 3 = 6, the ceiling for each bonus here; a run may place
        // fewer.
        EXPECT_LE(t.map.depositList.count, 6u) << bonus;
    }
    // A big positive bonus places every extra deposit, on good sites first.
    TestMap t(200, 100, halfRugged);
    KVRGameConf conf = confWith(1, zero, maxs);
    sceneDepositsPlace(&t.map, &conf, 100);
    ASSERT_EQ(t.map.depositList.count, 6u);
    for (size_t i = 0; i < 6; i++) {
        const KVRDeposit* d = pListAt<KVRDeposit>(&t.map.depositList, i);
        EXPECT_TRUE(mapGenSiteIsFlat(&t.map, d->x, d->y, d->type));
    }
}

TEST(Deposits, StartBonusesAndTheirLogLines) {
    KVRGameConf conf{};
    conf.width = 64;
    conf.height = 64;
    std::vector<uint8_t> bitmap(64 * 64);
    for (size_t i = 0; i < bitmap.size(); i++) bitmap[i] = (uint8_t)(i % 7 == 0 ? 2 : 30 + i % 5);
    int32_t port = 9, deposit = 9;
    for (uint64_t seed : {5ull, 6ull, 7ull}) {
        conf.seed = seed;
        sceneStartBonuses(&conf, bitmap.data(), &port, &deposit);
        // Without bias the seed sets the port bonus: 5, 6 and 7 give 1, -1 and 0.
        EXPECT_EQ(port, (int32_t)(seed % 3) - 1);
        EXPECT_EQ(deposit, 0);
    }
    conf.placementBias = 1;
    int64_t v = (int64_t)mapGenBadness(&conf, bitmap.data());
    // Bonuses follow the gap between the bias and the measured badness v. A gap of 20 or more
    // moves the port bonus by 1 and uses up 20; what is left, over 5, goes to deposits. v - 30
    // gives port 1 and 10 / 5 = 2, while v - 19 leaves the port at 0 and 19 / 5 = 3.8 becomes 4. A
    // bias above v turns the signs round.
    struct Case {
        int64_t bias;
        int32_t port, deposit;
    } cases[] = {{v - 30, 1, 2}, {v - 20, 1, 0}, {v - 19, 0, 4}, {v + 25, -1, -1}, {v + 19, 0, -4}};
    for (const Case& c : cases) {
        // biasValue is unsigned, so a bias below zero is stored as its 32-bit pattern.
        conf.biasValue = (uint32_t)(int32_t)c.bias;
        testing::internal::CaptureStdout();
        sceneStartBonuses(&conf, bitmap.data(), &port, &deposit);
        std::string out = testing::internal::GetCapturedStdout();
        EXPECT_EQ(port, c.port) << c.bias - v;
        EXPECT_EQ(deposit, c.deposit) << c.bias - v;
        EXPECT_NE(out.find("Heightmap badness = " + std::to_string(v)), std::string::npos) << out;
        EXPECT_NE(out.find("Port placement bonus =  " + std::to_string(c.port)), std::string::npos) << out;
        EXPECT_NE(out.find("Deposit placement bonus =  " + std::to_string(c.deposit)), std::string::npos) << out;
    }
}
