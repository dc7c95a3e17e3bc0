// The town: its reputation, the food tick and its period, anger and stigma,
// the house search and spawning of the hall, the houses' counters and
// capacities, and the hall's and houses' records.
#include <algorithm>
#include <string>
#include <vector>

#include "CaptureSupport.h"
#include "IndustryFixture.h"
#include "KVRIO.h"
#include "MapFile.h"
#include "structures/House.h"
#include "structures/Portal.h"
#include "structures/TownHall.h"
#include "structures/TrainCore.h"

using namespace industrytest;

namespace {

// Steps the town by hand with chosen stocks, timers and counters, then checks how halls and houses
// are placed, counted, saved and loaded. The hall keeps anger, the house timer and the search
// radius, while its industry keeps the stock, the capacities, the food timer and the house
// counters; thStep advances them by one tick. Town's helpers need startTown first, since it fills
// in the hall and industry they use. Spawn's cases build bare maps from corner heights instead of
// the shared world. The constants index the amount arrays of a Stash.
constexpr uint32_t FOOD = 7, GOODS = 13, WASTE = 14, METAL = 1;

class Town : public IndustryGame {
protected:
    KVRTownHall* hall = nullptr;
    KVRIndustry* town = nullptr;
    // The shared world with a train core, so that the town runs.
    void startTown(bool withCore = true) {
        // startWorld has to come first: it creates the scene, the core industry and the hall that
        // the following lines use. A test that disposes the scene must call startTown again, or
        // hall and town keep pointing at the old one.
        startWorld();
        if (withCore) kvrTrainCoreNewL(LOC, 4, 20, 0, scene.coreIndustry);
        hall = kvrTownHall();
        town = hall->base.industry;
    }
    // Sets the counter alone and builds nothing, so a rate for 300 houses can be tested without
    // finding 300 sites.
    void houses(uint64_t n) { kvrTownCounterSet(town, KVR_HOUSE_COUNT, n); }
    size_t logged(const std::string& text) const {
        size_t n = 0;
        for (size_t i = 0; i < scene.eventLog.entries.count; i++)
            if (text == static_cast<const KVREventLogEntry*>(scene.eventLog.entries.slots[i].v)->text) n++;
        return n;
    }
    // One step of the town with no food tick and no house attempt.
    void quietStep() {
        // Both timers are set on every call, because a long run of steps would otherwise count
        // them down to a food tick or a house attempt.
        town->foodTimer = 10;
        hall->houseTimer = 10;
        thStep(hall);
    }
    // A step whose anger pressure is f (from Waste over capacity only).
    void stepWithPressure(uint32_t f) {
        // Uses the smallest excess that rounds up to f hundreds: for f = 176 it is 17600 - 99 =
        // 17501, which is 175 full hundreds and one more. The stock goes back to zero afterwards
        // so that a following quietStep really is calm.
        town->stock.amount[WASTE] = town->capacity.amount[WASTE] + (int32_t)(f * 100) - 99;
        quietStep();
        town->stock.amount[WASTE] = 0;
    }
};

TEST_F(Town, ReputationFromHousesDiversityAndGoods) {
    startTown();
    struct Case {
        uint64_t houses, diversity;
        int32_t goods;
        uint32_t rate, goodsLeft, wasteAdded;
    } cases[] = {
        {0, 0, 100000, 0, 100000, 0},
        {1, 0, 50000, 1, 50000, 0},
        {8, 5, 100000, 12, 80000, 0},
        {300, 28, 50000000, (131 * 9) / 15 + 100, 50000000 - 1000000, 8},
    };
    // The counters and stocks are written anew for each row, but reputation keeps growing across
    // rows, so it is compared as a difference. In the last row 131 * 9 = 1179, and 1179 / 15
    // truncates to 78, which with 100 more makes a rate of 178.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.houses);
        houses(c.houses);
        kvrTownCounterSet(town, KVR_HOUSE_DIVERSITY, c.diversity);
        town->stock.amount[GOODS] = c.goods;
        town->stock.amount[WASTE] = 0;
        // The rate is asked before thCycle runs, because the cycle uses up Goods and the rate
        // depends on them.
        EXPECT_EQ(kvrTownReputationRate(town), c.rate);
        const uint32_t rep = scene.ss.reputation, gained = scene.ss.gainedReputation;
        thCycle(hall);
        EXPECT_EQ(scene.ss.reputation, rep + c.rate);
        EXPECT_EQ(scene.ss.gainedReputation, gained + c.rate);
        EXPECT_EQ(town->stock.amount[GOODS], (int32_t)c.goodsLeft);
        EXPECT_EQ(town->stock.amount[WASTE], (int32_t)c.wasteAdded);
    }
}

TEST_F(Town, TheFoodTickFeedsEvery151TicksAndHungerAngers) {
    startTown();
    houses(4);
    scene.power.level = 255;
    town->stock.amount[FOOD] = 12;
    town->foodTimer = 0;
    // Far beyond the 501 steps of this test, so that no house attempt interferes with the stock or
    // the house count.
    hall->houseTimer = 1000000;
    thStep(hall);
    // Four houses want 20, as the later ticks show, but from 12 only 10 is taken, half of the
    // demand, and 2 stay. The hunger adds 12288 anger, and the usual loss of 128 comes off in the
    // same step, leaving 12160.
    EXPECT_EQ(town->stock.amount[FOOD], 2);
    EXPECT_EQ(town->stock.amount[WASTE], 2);
    EXPECT_EQ(hall->anger, 12288u - 128);
    EXPECT_EQ(town->foodTimer, 150u);
    // Fed in full from now on: the next food ticks are 151 ticks apart.
    town->stock.amount[FOOD] = 1000;
    std::vector<int> fed;
    for (int t = 1; t <= 500; t++) {
        const int32_t before = town->stock.amount[FOOD];
        thStep(hall);
        if (town->stock.amount[FOOD] != before) fed.push_back(t);
    }
    // The tick resets the timer to 150, and it has to run down to 0 before the next step feeds
    // again, hence 151 steps and not 150. Three ticks fall within the 500 steps and take 60 in
    // all.
    EXPECT_EQ(fed, (std::vector<int>{151, 302, 453}));
    EXPECT_EQ(town->stock.amount[FOOD], 1000 - 3 * 20);
}

TEST_F(Town, CalmTicksLose128AngerAndRisingTicksTurnFullAngerIntoStigma) {
    startTown();
    scene.power.level = 255;
    hall->anger = KVR_TOWN_ANGER_FULL;
    int calm = 0;
    while (hall->anger) {
        quietStep();
        calm++;
    }
    // Full anger is 4194304, and 4194304 / 128 = 32768 steps to reach zero.
    EXPECT_EQ(calm, 32768);
    // The gain is 1 shifted left by the exponent: exponent 1 takes 7 to 9. The game ends once
    // stigma reaches deathStigma, as 4 + 1 = 5 does in row three, but not at 4 of 5 in row four; a
    // deathStigma of 0 sets no limit.
    struct Case {
        uint8_t exponent, deathStigma;
        uint32_t stigmaBefore, stigmaAfter;
        uint8_t gameOver;
    } cases[] = {
        {0, 0, 0, 1, 0},
        {1, 0, 7, 9, 0},
        {0, 5, 4, 5, 3},
        {2, 5, 0, 4, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.stigmaBefore);
        scene.stigmaExponent = c.exponent;
        scene.ss.deathStigma = c.deathStigma;
        scene.ss.stigma = c.stigmaBefore;
        scene.ss.gameOver = 0;
        const size_t messages = logged("Stigma increased by " + std::to_string(1u << c.exponent) +
                                       " due to angry citizens");
        // Starting 16 short of full, a pressure of 176 less the loss of 128 adds 48. That passes
        // full by 32, and the surplus is kept as the new anger instead of being dropped.
        hall->anger = KVR_TOWN_ANGER_FULL - 16;
        stepWithPressure(176);
        EXPECT_EQ(hall->anger, 32u);
        EXPECT_EQ(scene.ss.stigma, c.stigmaAfter);
        EXPECT_EQ(scene.ss.gameOver, c.gameOver);
        EXPECT_EQ(logged("Stigma increased by " + std::to_string(1u << c.exponent) + " due to angry citizens"),
                  messages + 1);
    }
    EXPECT_EQ(hall->maxAngerPercent, 100u);
}

TEST_F(Town, TheAngerMessageComesOncePerRisingSpell) {
    startTown();
    scene.power.level = 255;
    const std::string message = "Anger is growing in the Town";
    // A pressure of 200 beats the loss of 128, so anger rises by 72 in each of the five steps, yet
    // only the first one logs.
    for (int i = 0; i < 5; i++) stepWithPressure(200);
    EXPECT_EQ(logged(message), 1u);
    EXPECT_EQ(hall->angerCooldown, 900u);
    // 899 calm ticks are not enough; the cooldown did not run while rising.
    for (int i = 0; i < 899; i++) quietStep();
    stepWithPressure(200);
    EXPECT_EQ(logged(message), 1u);
    // The cooldown runs down on calm steps only, so a whole 900 of them must pass before a new
    // rise is reported.
    for (int i = 0; i < 900; i++) quietStep();
    stepWithPressure(200);
    EXPECT_EQ(logged(message), 2u);
}

TEST_F(Town, PowerShortageAngersOnlyATownWithHouses) {
    startTown();
    scene.power.level = 100;
    // With no houses the shortage weighs nothing, and the loss of 128 stops at zero; anger is
    // unsigned and must not wrap below it.
    quietStep();
    EXPECT_EQ(hall->anger, 0u);
    houses(2);  // L = 2: (192 - 100) * 2 = 184
    quietStep();
    // The pressure of 184 less the loss of 128 leaves 56. The power level counts against 192, so
    // the 255 set in other tests keeps power out of their sums.
    EXPECT_EQ(hall->anger, 184u - 128);
}

TEST_F(Town, NothingHappensBeforeTheTrainCoreExists) {
    startTown(false);
    houses(4);
    // Every resource is filled to capacity, so a town that ate, sold or built during the 2000
    // ticks would show it in the comparison below.
    for (uint32_t r = 0; r < KVR_RESOURCE_COUNT; r++) town->stock.amount[r] = town->capacity.amount[r];
    const Stash before = town->stock;
    for (int i = 0; i < 2000; i++) sceneTick();
    EXPECT_EQ(memcmp(&town->stock, &before, sizeof before), 0);
    EXPECT_EQ(kvrTownCounter(town, KVR_HOUSE_COUNT), 4u);
    EXPECT_EQ(hall->anger, 0u);
}

TEST_F(Town, TheRingAtRadiusOneIsThePlazaAndTheSearchWidens) {
    startTown();
    const int32_t x = hall->base.rect.x, y = hall->base.rect.y;
    std::vector<std::pair<int32_t, int32_t>> ring;
    // Radius 1 around a 2 x 2 hall is a 4 x 4 square less the hall itself, 16 - 4 = 12 tiles, so
    // the index w runs from 0 to 11.
    for (int32_t w = 0; w < 12; w++) {
        int32_t c, r;
        kvrTownRingTile(x, y, 1, w, &c, &r);
        ring.push_back({c, r});
        EXPECT_EQ(kvrTileContent(scene.map.tiles[r][c]), KVR_TOWN_GROUND) << c << " " << r;
        EXPECT_FALSE(kvrTownHouseSite(&scene.map, c, r));
    }
    std::sort(ring.begin(), ring.end());
    // std::unique only finds neighbours that are equal, so the ring is sorted first. Reaching the
    // end means that the twelve indexes gave twelve different tiles.
    EXPECT_EQ(std::unique(ring.begin(), ring.end()), ring.end());
    // An attempt at radius 1 finds nothing and widens; 100 wraps to 1.
    hall->houseTimer = 0;
    thStep(hall);
    EXPECT_EQ(hall->ringRadius, 2u);
    // The timer stays at 0 after a fruitless ring, so the next step tries the wider one at once
    // instead of waiting.
    EXPECT_EQ(hall->houseTimer, 0u);
    hall->ringRadius = 100;
    thStep(hall);
    EXPECT_EQ(hall->ringRadius, 1u);
}

TEST_F(Town, HouseSitesNeedSevenFreeNeighboursAndNoTrackOrBridge) {
    startTown();
    KVRMap* map = &scene.map;
    // Two houses beside (24, 16): only 6 free neighbours.
    houseNewL(LOC, 23, 16, HOUSE_TYPE_GC0, 0, 0, town);
    EXPECT_TRUE(kvrTownHouseSite(map, 24, 17));  // one house among its neighbours
    houseNewL(LOC, 25, 16, HOUSE_TYPE_GC0, 0, 0, town);
    EXPECT_FALSE(kvrTownHouseSite(map, 24, 16));
    // The refusal itself writes the mark: kvrTownHouseSite changes the tile it turns down here, so
    // asking about a site is not a read-only call.
    EXPECT_EQ(kvrTileContent(map->tiles[16][24]), KVR_TOWN_GROUND);  // never tried again
    // Track: refused and never marked.
    map->tiles[5][26] = 0x00200000;
    EXPECT_FALSE(kvrTownHouseSite(map, 26, 5));
    EXPECT_EQ(map->tiles[5][26], 0x00200000u);
    // A rail structure next door does not count against it.
    KVRStructure* rail = kvrStructureNewL(LOC, &scenetest::CORE_KIND, 28, 2);
    // Creating a structure does not enter it in the grid, so the station is given its flag and put
    // into the cell diagonally next to (27, 3) by hand.
    rail->flags = KVR_FLAGS_TRAIN_STATION;
    map->structureGrid[2][28] = rail;
    EXPECT_TRUE(kvrTownHouseSite(map, 27, 3));
    map->structureGrid[2][28] = nullptr;
}

// Stands in for a portal's intersection test and gives the same answer for every tile, so only the
// row list decides which sites meet the bridge.
uint32_t bridgeOver(const KVRPortal*, int32_t, int32_t, uint8_t) { return 2; }

TEST_F(Town, ATileUnderABridgeBecomesTownGround) {
    startTown();
    KVRMap* map = &scene.map;
    static KVRPortal bridge = {};
    bridge.base.flags = KVR_FLAGS_PORTAL_B;  // a bridge
    bridge.intersects = bridgeOver;
    // The list keeps a pointer to the bridge, which is why the object is static. Portals are
    // listed by row, and row 6 is the one of the tile asked about next.
    aListAdd(&map->portalRows[6], ASlot{&bridge});
    EXPECT_FALSE(kvrTownHouseSite(map, 27, 6));
    EXPECT_EQ(kvrTileContent(map->tiles[6][27]), KVR_TOWN_GROUND);
    // The made-up bridge leaves the list before the scene is torn down. The last check uses row 8,
    // because the tile at row 6 now carries the town ground mark.
    aListRemove(&map->portalRows[6], map->portalRows[6].count - 1);
    EXPECT_TRUE(kvrTownHouseSite(map, 27, 8));
}

TEST_F(Town, ASiteTheTownCannotPayForWaits) {
    startTown();
    hall->ringRadius = 3;
    hall->houseTimer = 0;
    town->stock = Stash{};
    // Radius 3 around (20, 24) has free land on every side.
    thStep(hall);
    EXPECT_EQ(hall->ringRadius, 1u);
    // A site without the materials costs a wait of 30 steps and sends the search back to radius 1,
    // unlike a ring without a site, which widens with no wait.
    EXPECT_EQ(hall->houseTimer, 30u);
    // With the materials the next attempt with a site builds.
    for (uint32_t r : {1u, 3u, 5u, 11u}) town->stock.amount[r] = 100000;
    int built = 0;
    // The 200 steps leave room for the wait of 30 and for widening again from radius 1. The loop
    // stops on the very step that builds, so the timer is read at its fresh value of 300 before
    // another step counts it down.
    for (int i = 0; i < 200 && !built; i++) {
        thStep(hall);
        built = (int)kvrTownCounter(town, KVR_HOUSE_COUNT);
    }
    EXPECT_EQ(built, 1);
    EXPECT_EQ(hall->houseTimer, 300u);
    EXPECT_EQ(hall->ringRadius, 1u);
}

// The world with a core and materials in the town over 10,000 ticks: the
// houses, their ticks and the whole digest are the committed ones (recorded
// again when the docks, the Ore Mine and the stations joined the world).
constexpr uint64_t TOWN_DIGEST_10000 = 0x13c185a66885902bull;

TEST_F(Town, TenThousandTicksWithMaterialsBuildTheSameHousesAtTheSameTicks) {
    std::vector<std::pair<uint64_t, uint64_t>> runs[2];
    uint64_t digests[2] = {};
    for (int run = 0; run < 2; run++) {
        startTown();
        for (uint32_t r : {1u, 3u, 5u, 11u}) town->stock.amount[r] = town->capacity.amount[r];
        town->stock.amount[FOOD] = 40000;
        uint64_t count = 0;
        for (uint64_t t = 0; t < 10000; t++) {
            sceneTick();
            const uint64_t now = kvrTownCounter(town, KVR_HOUSE_COUNT);
            if (now != count) runs[run].push_back({t, now});
            count = now;
        }
        digests[run] = worldfixture::worldDigest();
        // The first scene is disposed only after its digest is taken, so that the second run
        // starts from a new one. The second scene stays for the fixture to end.
        if (run == 0) dispose(&scene.disposable);
    }
    EXPECT_EQ(runs[0], runs[1]);
    // Two empty lists would also be equal, so a minimum of ten houses gives the comparison its
    // worth.
    EXPECT_GE(runs[0].size(), 10u);
    EXPECT_EQ(digests[0], digests[1]);
    // Comparing the runs finds behaviour that varies from run to run; the constant finds a change
    // that both share. On a mismatch the new digest is printed in hex, in the form the constant is
    // written in.
    EXPECT_EQ(digests[0], TOWN_DIGEST_10000) << std::hex << "0x" << digests[0];
}

// ---- spawning ----

class Spawn : public IndustryGame {
protected:
    void startMap(uint32_t w, uint32_t h, uint8_t (*height)(uint32_t x, uint32_t y)) {
        sceneInit0("town");
        scene.coreIndustry = kvrIndustryNewL(LOC);
        // Heights belong to tile corners, so a map of w by h tiles needs (w + 1) * (h + 1) of
        // them, stored row by row with a stride of w + 1. Passing tile counts to kvrMapInitHeights
        // would lose the last row and column.
        std::vector<uint8_t> corners((size_t)(w + 1) * (h + 1));
        for (uint32_t y = 0; y <= h; y++)
            for (uint32_t x = 0; x <= w; x++) corners[(size_t)y * (w + 1) + x] = height(x, y);
        kvrMapInitHeights(&scene.map, &scene.disposable, w + 1, h + 1, corners.data(), 7);
        for (uint32_t y = 0; y < h; y++) memset(scene.map.tiles[y], 0, sizeof(KVRTileWord) * w);
    }
};

TEST_F(Spawn, TheSameSeedGivesTheSameTileOnAGeneratedMap) {
    auto hilly = [](uint32_t x, uint32_t y) { return (uint8_t)(20 + ((x * 7 + y * 13) % 5) + (x / 8) * 3); };
    KVRRect first{};
    for (int run = 0; run < 2; run++) {
        startMap(40, 40, hilly);
        KVRStructure* s = townHallSpawn(1234);
        ASSERT_NE(s, nullptr);
        if (run == 0) first = s->rect;
        EXPECT_EQ(memcmp(&s->rect, &first, sizeof first), 0);
        EXPECT_EQ(s->rect.w, 2);
        dispose(&scene.disposable);
    }
}

TEST_F(Spawn, NoCellWithItsCornerUnderWaterAndNoCliffScoresFlat) {
    // Everything under water: refused.
    startMap(24, 24, [](uint32_t, uint32_t) { return (uint8_t)5; });
    Thrown t = captureThrow([] { townHallSpawn(1); });
    EXPECT_EQ(t.code, 1u);
    EXPECT_EQ(t.message, "No eligible town cells");
    dispose(&scene.disposable);
    // Cliffs of 52 (a wrapped score of 4) everywhere but a flat 10 x 10 field.
    startMap(40, 40, [](uint32_t x, uint32_t y) {
        // Corners 20 to 30 by 10 to 20 enclose ten by ten tiles. The hall is two tiles wide, so
        // its far edge, rect.x + 2, may reach 30 but not pass it.
        const bool field = x >= 20 && x <= 30 && y >= 10 && y <= 20;
        return (uint8_t)(field ? 30 : (x % 2 ? 72 : 20));
    });
    for (uint64_t seed : {1ull, 2ull, 3ull, 99ull}) {
        KVRStructure* s = townHallSpawn(seed);
        EXPECT_GE(s->rect.x, 20);
        EXPECT_LE(s->rect.x + 2, 30);
        EXPECT_GE(s->rect.y, 10);
        EXPECT_LE(s->rect.y + 2, 20);
        dispose(&s->disposable);
        // The scene's hall pointer is reset by hand, so that the next seed starts on the same map
        // with no hall recorded.
        scene.townHall = nullptr;
    }
    dispose(&scene.disposable);
    // A dry strip beside water whose low corners would otherwise win.
    startMap(30, 30, [](uint32_t x, uint32_t) { return (uint8_t)(x < 15 ? 5 : 20 + (x % 3)); });
    // A hall at column 14 would have its left corners at height 5, under water, and its other
    // corners on land. The check reads the corner at the hall's own position, which must not lie
    // below sea level.
    for (uint64_t seed : {1ull, 5ull, 8ull}) {
        KVRStructure* s = townHallSpawn(seed);
        EXPECT_GE(scene.map.heights[s->rect.y][s->rect.x], scene.map.seaLevel);
        dispose(&s->disposable);
        scene.townHall = nullptr;
    }
}

TEST_F(Spawn, AFixedHallRefusesStructuresAndUnsuitableTerrain) {
    startMap(20, 20, [](uint32_t x, uint32_t) { return (uint8_t)(x >= 12 ? 30 : 20); });
    KVRStructure* other = kvrStructureNewL(LOC, &scenetest::CORE_KIND, 5, 5);
    // The structure is entered at (6, 6) only, so a hall at (5, 5) meets it on the last of its
    // four tiles, and the message has to name that tile.
    scene.map.structureGrid[6][6] = other;
    Thrown t = captureThrow([] { townHallSpawnFixed(5, 5, 1); });
    EXPECT_EQ(t.code, 1u);
    EXPECT_EQ(t.message, "At 6, 6: Building overlaps with kvrTrainCore");
    // The hall would cover columns 11 and 12, where the ground jumps from 20 to 30 between corners
    // 11 and 12.
    t = captureThrow([] { townHallSpawnFixed(11, 3, 1); });
    EXPECT_EQ(t.message, "At 11, 3: Unsuitable terrain");
    EXPECT_EQ(scene.townHall, nullptr);
    KVRStructure* s = townHallSpawnFixed(2, 2, 1);
    EXPECT_EQ(scene.townHall, s);
    // The plaza: the twelve tiles around the hall.
    int ground = 0;
    for (int32_t y = 1; y <= 4; y++)
        for (int32_t x = 1; x <= 4; x++) ground += kvrTileContent(scene.map.tiles[y][x]) == KVR_TOWN_GROUND;
    EXPECT_EQ(ground, 12);
}

// ---- houses ----

TEST_F(Town, DiversityOfThreeMixes) {
    struct Case {
        std::vector<uint64_t> counts;
        uint64_t diversity;
    } cases[] = {
        {{1}, 0},
        {{2, 2, 2, 2, 2, 2, 2, 2, 2, 2, 2, 2, 2, 2}, 28},
        {{3, 0, 1}, 0},
        {{3, 0, 3, 0, 3, 0, 3, 0, 3, 0, 3, 0, 3, 0}, 7},
        {{}, 0},
    };
    for (const Case& c : cases) {
        // The table has one entry per house type and kvrHouseDiversity takes no length, so the
        // short rows are padded with zeros. Diversity is not a plain count of types: fourteen
        // types with 2 houses each give 28, seven types with 3 each give 7.
        uint64_t counts[KVR_HOUSE_TYPE_COUNT] = {};
        for (size_t i = 0; i < c.counts.size(); i++) counts[i] = c.counts[i];
        EXPECT_EQ(kvrHouseDiversity(counts), c.diversity);
    }
    // And as the houses keep it.
    startTown();
    // Builds the fourth row for real: the even types 0 to 12 with three houses each, 7 * 3 = 21,
    // each on a tile of its own.
    for (uint32_t t = 0; t < 14; t += 2)
        for (int k = 0; k < 3; k++) houseNewL(LOC, 4 + (int32_t)t, 26 + 2 * k, t, 0, 0, town);
    EXPECT_EQ(kvrTownCounter(town, KVR_HOUSE_DIVERSITY), 7u);
    EXPECT_EQ(kvrTownCounter(town, KVR_HOUSE_COUNT), 21u);
    EXPECT_EQ(kvrTownCounter(town, "HOUSE_TYPE_GM0"), 3u);
}

TEST_F(Town, AchievementsFromThe301stAndThe601stHouse) {
    startTown();
    hall->base.z = 30;  // height band 3
    bitSetSet(&scene.achievements, KVR_ACHIEVEMENT_SNOW_TOWN, false);
    // The counter is set just short of the limit and real houses are added, since the achievement
    // is looked at when a house is made, not when the counter is written.
    houses(299);
    houseNewL(LOC, 26, 4, HOUSE_TYPE_GC0, 0, 0, town);  // the 300th
    EXPECT_FALSE(bitSetGet(&scene.achievements, KVR_ACHIEVEMENT_SNOW_TOWN));
    houseNewL(LOC, 28, 4, HOUSE_TYPE_GC0, 0, 0, town);  // the 301st
    EXPECT_TRUE(bitSetGet(&scene.achievements, KVR_ACHIEVEMENT_SNOW_TOWN));
    houses(599);
    hall->maxAngerPercent = 1;
    houseNewL(LOC, 26, 6, HOUSE_TYPE_GC0, 0, 0, town);
    houseNewL(LOC, 28, 6, HOUSE_TYPE_GC0, 0, 0, town);
    EXPECT_FALSE(bitSetGet(&scene.achievements, KVR_ACHIEVEMENT_UTOPIA));
    // With 601 houses reached under some anger nothing was granted. The next house, the 602nd,
    // earns it, so the condition holds for any count above 600 and not just for the one that
    // crosses it.
    hall->maxAngerPercent = 0;
    houseNewL(LOC, 26, 8, HOUSE_TYPE_GC0, 0, 0, town);
    EXPECT_TRUE(bitSetGet(&scene.achievements, KVR_ACHIEVEMENT_UTOPIA));
}

TEST_F(Town, DemolitionQuotesMetalBackAndAngersOncePerTick) {
    startTown();
    KVRHouse* gm = houseNewL(LOC, 26, 4, HOUSE_TYPE_GM0, 0, 0, town);
    KVRHouse* gc = houseNewL(LOC, 28, 4, HOUSE_TYPE_GC0, 0, 0, town);
    Stash quote = {};
    EXPECT_EQ(gm->base.demolish(&gm->base, &quote), 0u);
    EXPECT_EQ(quote.amount[METAL], -10000);
    Stash none = {};
    const Stash zero = {};
    gc->base.demolish(&gc->base, &none);
    EXPECT_EQ(memcmp(&none, &zero, sizeof none), 0);
    const std::string message = "Citizens are angered by the destruction of houses";
    gm->base.demolish(&gm->base, nullptr);
    gc->base.demolish(&gc->base, nullptr);
    // Both houses went without a tick in between, so the anger is charged once: 524288 of 4194304
    // is 12.5 percent, which the recorded maximum rounds up to 13.
    EXPECT_EQ(hall->anger, 0x80000u);  // 12.5 %
    EXPECT_EQ(hall->cumulativeAnger, 0x80000u);
    EXPECT_EQ(hall->maxAngerPercent, 13u);
    EXPECT_EQ(logged(message), 1u);
    EXPECT_EQ(kvrTownCounter(town, KVR_HOUSE_COUNT), 0u);
    EXPECT_EQ(scene.map.structureGrid[4][26], nullptr);
}

TEST_F(Town, AHouseGoneReversesItsCapacitiesAndLeavesTheStock) {
    startTown();
    const Stash capacity = town->capacity;
    const uint32_t drawn = town->drawn;
    KVRHouse* h = houseNewL(LOC, 26, 4, HOUSE_TYPE_GW1, 2, 3, town);
    EXPECT_EQ(town->drawn, drawn + 30000);
    EXPECT_EQ(town->capacity.amount[FOOD], capacity.amount[FOOD] + 1000);
    EXPECT_EQ(town->capacity.amount[GOODS], capacity.amount[GOODS] + 3333);
    EXPECT_EQ(town->capacity.amount[WASTE], capacity.amount[WASTE] + 1000);
    EXPECT_EQ(scene.map.tiles[4][26], (KVRTileWord)KVR_HOUSE_WORD);
    town->stock.amount[FOOD] = town->capacity.amount[FOOD];
    dispose(&h->base.disposable);
    EXPECT_EQ(memcmp(&town->capacity, &capacity, sizeof capacity), 0);
    EXPECT_EQ(town->drawn, drawn);
    // The stock now stands 1000 above the restored capacity and is not cut, whereas a storage unit
    // that is disposed takes the surplus with it.
    EXPECT_EQ(town->stock.amount[FOOD], capacity.amount[FOOD] + 1000);
    EXPECT_EQ(kvrTownCounter(town, "HOUSE_TYPE_GW1"), 0u);
}

// ---- records ----

struct Bytes {
    std::vector<uint8_t> b;
    Bytes& u8(uint8_t v) {
        b.push_back(v);
        return *this;
    }
    // Writes the lowest byte first, and u64 writes its low half first, to match the order in which
    // the readers take their numbers. Returning the object lets a record be written as one chain.
    Bytes& u32(uint32_t v) {
        for (int i = 0; i < 4; i++) u8((uint8_t)(v >> (8 * i)));
        return *this;
    }
    Bytes& u64(uint64_t v) { return u32((uint32_t)v).u32((uint32_t)(v >> 32)); }
};

KVRStructure* readHall(const Bytes& bytes, KVRIndustry* ind) {
    InputStream in = memoryInputStream(bytes.b.size(), bytes.b.data());
    return townHallRead(&in, ind);
}

TEST_F(Town, HallRecordsOfEveryVersionLoad) {
    startTown();
    dispose(&scene.townHall->disposable);
    scene.townHall = nullptr;
    auto head = [](uint32_t v) {
        return Bytes().u32(v).u32(6).u32(4).u64(77).u64(KVR_TOWN_MULTIPLIER).u64(11).u32(5).u32(6).u32(0x300000);
    };
    // Each version adds to the tail of the record: 1 a cooldown that counts, 2 the cumulative
    // anger, 3 a byte for the highest percentage in front of it. Version 0 has a number in the
    // cooldown's place, but it is read and dropped, so 999 gives 0. Older records get their
    // maximum from the anger itself: 0x300000 of 0x400000 is 75 percent.
    struct Case {
        Bytes bytes;
        uint32_t cooldown;
        uint8_t maxPercent;
        uint64_t cumulative;
    } cases[] = {
        {head(0).u32(999), 0, 75, 0},
        {head(1).u32(12), 12, 75, 0},
        {head(2).u32(12).u64(0x123456789), 12, 75, 0x123456789},
        {head(3).u32(12).u8(90).u64(0x123456789), 12, 90, 0x123456789},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.bytes.b[0]);
        KVRIndustry* ind = kvrIndustryNewL(LOC);
        KVRTownHall* h = reinterpret_cast<KVRTownHall*>(readHall(c.bytes, ind));
        EXPECT_EQ(h->base.rect.x, 6);
        EXPECT_EQ(h->base.rect.y, 4);
        EXPECT_EQ(h->rng.state, 77u);
        EXPECT_EQ(h->houseTimer, 5u);
        EXPECT_EQ(h->ringRadius, 6u);
        EXPECT_EQ(h->anger, 0x300000u);
        EXPECT_EQ(h->angerCooldown, c.cooldown);
        EXPECT_EQ(h->maxAngerPercent, c.maxPercent);
        EXPECT_EQ(h->cumulativeAnger, c.cumulative);
        // Disposing the industry takes the loaded hall with it; the pointer is then cleared so
        // that the next record loads into a scene without a hall.
        dispose(&ind->disposable);
        scene.townHall = nullptr;
    }
    KVRIndustry* ind = kvrIndustryNewL(LOC);
    Thrown t = captureThrow([&] { readHall(head(4).u32(0).u8(0).u64(0), ind); });
    EXPECT_EQ(t.code, (uint32_t)EXC_FORMAT);
    EXPECT_EQ(t.message, "Unsupported version 4");
    // The version 3 record stops before its last eight bytes. Only the fact of the throw is
    // checked, and no hall may be left registered.
    t = captureThrow([&] { readHall(head(3).u32(0).u8(0), ind); });
    EXPECT_TRUE(t.thrown);  // truncated
    EXPECT_EQ(scene.townHall, nullptr);
}

TEST_F(Town, HouseRecordsRefuseWhatIndexesNoTable) {
    startTown();
    struct Case {
        uint32_t version, type, colour, rotation;
        const char* error;
    } cases[] = {
        {0, 13, 3, 3, nullptr},
        {1, 0, 0, 0, "Unsupported version 1"},
        {0, 14, 0, 0, "Bad house type 14"},
        {0, 0, 4, 0, "Bad house colour 4 or rotation 0"},
        {0, 0, 0, 4, "Bad house colour 0 or rotation 4"},
    };
    int32_t x = 24;
    for (const Case& c : cases) {
        Bytes b = Bytes().u32(c.version).u32((uint32_t)x).u32(4).u32(c.type).u32(c.colour).u32(c.rotation);
        InputStream in = memoryInputStream(b.b.size(), b.b.data());
        const uint64_t count = kvrTownCounter(town, KVR_HOUSE_COUNT);
        Thrown t = captureThrow([&] { houseRead(&in, town); });
        if (!c.error) {
            EXPECT_FALSE(t.thrown) << t.message;
            EXPECT_EQ(kvrTownCounter(town, KVR_HOUSE_COUNT), count + 1);
        } else {
            EXPECT_EQ(t.code, (uint32_t)EXC_FORMAT);
            EXPECT_EQ(t.message, c.error);
            EXPECT_EQ(kvrTownCounter(town, KVR_HOUSE_COUNT), count);
        }
        // Moves on two columns, so that the house built by the first row cannot be the cause of a
        // later refusal.
        x += 2;
    }
}

TEST_F(Town, ATownWithHousesAndAngerSavesLoadsAndSavesToTheSameBytes) {
    startTown();
    for (uint32_t t = 0; t < 6; t++) houseNewL(LOC, 24 + 2 * (int32_t)(t % 3), 4 + 2 * (int32_t)(t / 3), t, t % 4,
                                               (t + 1) % 4, town);
    hall->anger = 0x123456;
    hall->angerCooldown = 77;
    hall->maxAngerPercent = 40;
    hall->cumulativeAnger = 0xABCDEF01234ull;
    hall->ringRadius = 9;
    hall->houseTimer = 123;
    // One draw moves the generator off its starting state, so a load that merely seeded it again
    // would not match.
    kvrTownDraw(&hall->rng);
    const uint64_t before = worldfixture::worldDigest(false);
    const std::vector<uint8_t> first = mapBytes();
    dispose(&scene.disposable);
    sceneInit0("town");
    InputStream in = memoryInputStream(first.size(), first.data());
    Thrown t = captureThrow([&] { kvrMapLoad(&scene.map, &in); });
    ASSERT_FALSE(t.thrown) << t.message << " / " << t.cause;
    EXPECT_EQ(mapBytes(), first);
    EXPECT_EQ(worldfixture::worldDigest(false), before);
    // The hall is looked up again, because the member pointers still refer to the scene disposed
    // above.
    KVRTownHall* loaded = kvrTownHall();
    ASSERT_NE(loaded, nullptr);
    EXPECT_EQ(loaded->anger, 0x123456u);
    EXPECT_EQ(kvrTownCounter(loaded->base.industry, KVR_HOUSE_COUNT), 6u);
}

// Every byte of the hall's and a house's record flipped, and the map cut
// inside them: each load either succeeds or is refused, never crashes.
TEST_F(Town, FlippedOrCutTownRecordsAreLoadedOrRefused) {
    startTown();
    houseNewL(LOC, 26, 4, HOUSE_TYPE_GCMW1, 3, 2, town);
    const std::vector<uint8_t> good = mapBytes();
    std::vector<size_t> starts;
    for (const std::string name : {"townHallRead", "houseRead"}) {
        // Names are saved behind a four-byte length, lowest byte first, so the key for houseRead
        // is 9, three zero bytes and the text. The stored start is the position just after the
        // name, where the record's own bytes begin.
        const std::string key = std::string(1, (char)name.size()) + std::string(3, '\0') + name;
        auto at = std::search(good.begin(), good.end(), key.begin(), key.end());
        ASSERT_NE(at, good.end()) << name;
        starts.push_back((size_t)(at - good.begin()) + key.size());
    }
    flipAndCutAfter(good, starts, 60);
}

}  // namespace
