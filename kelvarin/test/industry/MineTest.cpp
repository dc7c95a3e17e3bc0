// The mines: the deposit queries, the three layer tables, extraction and its
// layer changes, the replay of a half-mined deposit, exhaustion, the Ore
// Mine's food and fuel step, the Oil Derricks' power step and pump, and the
// mine window's rows.
#include <string.h>

#include <algorithm>
#include <string>
#include <vector>

#include "CaptureSupport.h"
#include "IndustryFixture.h"
#include "gui/Label.h"
#include "structures/IronOreMine.h"
#include "structures/Mine.h"
#include "structures/OilDerricks.h"
#include "structures/StripMine.h"
#include "tool/StructureBuild.h"

using namespace industrytest;
using worldfixture::buildFromCard;

namespace {

// Positions in the stock and capacity arrays. The accept and provide fields use RES_ masks, and
// deposits have DEPOSIT_TYPE_ values of their own.
constexpr int ORE = 0, MINERALS = 2, FOOD = 7, OIL = 8, FUEL = 9;

// Where the tests place their own mines in the shared world: clear land.
constexpr int32_t SITE_X = 14, SITE_Y = 16;

// The cases put deposits into the scene's list and build mines over them from cards. A mine holds
// its current layer, while the deposit holds the running total of what was taken and outlives the
// mine. Most cases call kvrMineExtract directly to pass through layers that would take many
// thousands of steps.
class Mines : public IndustryGame {
protected:
    void SetUp() override {
        IndustryGame::SetUp();
        startWorld();
    }
    // The deposit is appended, so the returned index is the last position. Callers keep that index
    // and fetch the deposit through it whenever they read it, also after the mine is gone. A mined
    // value above zero describes a deposit that an earlier mine has worked.
    size_t addDeposit(int32_t x, int32_t y, uint32_t type, uint64_t mined = 0) {
        const KVRDeposit d{(int16_t)x, (int16_t)y, type, mined};
        pListAddV(&scene.map.depositList, 1, &d);
        return scene.map.depositList.count - 1;
    }
    KVRDeposit* deposit(size_t i) { return pListAt<KVRDeposit>(&scene.map.depositList, i); }
    // A mine of the card's kind at the site on a new deposit of its type.
    KVRMine* mineAt(const Card* card, int32_t x, int32_t y, uint64_t mined = 0, size_t* index = nullptr) {
        const KVRStructureKind* kind = cardStructureKind(card);
        // Earlier deposits at the site leave the game: the mine takes the first it finds.
        for (size_t j = 0; j < scene.map.depositList.count; j++)
            if (deposit(j)->x == x + 1 && deposit(j)->y == y + 1) deposit(j)->type = 99;
        // One tile in from the corner lies inside the footprint of each kind used here. The type
        // comes from the card's kind, so the same helper serves ore, minerals and oil.
        const size_t i = addDeposit(x + 1, y + 1, kind->depositType, mined);
        if (index) *index = i;
        // The cast relies on the structure being the first member of the mine, as the uses of
        // m->base show. The caller disposes the mine if it needs the site again.
        return reinterpret_cast<KVRMine*>(buildFromCard(card, x, y));
    }
};

// ---- [SECTION] deposit queries ----

TEST_F(Mines, DepositsAreFoundByTypeWithTheRectangleHalfOpen) {
    // Emptying the list makes the three deposits below take the indexes 0, 1 and 2 that the rows
    // expect.
    scene.map.depositList.count = 0;
    addDeposit(5, 5, DEPOSIT_TYPE_OIL);
    addDeposit(5, 5, DEPOSIT_TYPE_ORE);
    addDeposit(7, 5, DEPOSIT_TYPE_ORE);
    const struct {
        KVRRect rect;
        uint32_t type;
        int64_t index;
    } rows[] = {
        {{5, 5, 1, 1}, DEPOSIT_TYPE_ORE, 1},      // the first of its type, not the first in the list
        {{5, 5, 1, 1}, DEPOSIT_TYPE_OIL, 0},
        {{4, 4, 2, 2}, DEPOSIT_TYPE_ORE, 1},      // the far corner is inside
        {{6, 5, 4, 4}, DEPOSIT_TYPE_ORE, 2},
        {{3, 3, 2, 2}, DEPOSIT_TYPE_ORE, -1},     // x + w and y + h are outside
        {{5, 6, 4, 4}, DEPOSIT_TYPE_ORE, -1},
        {{0, 0, 32, 32}, DEPOSIT_TYPE_MINERAL, -1},
        {{5, 5, 0, 0}, DEPOSIT_TYPE_ORE, -1},
    };
    for (const auto& r : rows)
        EXPECT_EQ(kvrDepositFindInRect(r.rect, r.type), r.index) << r.rect.x << "," << r.rect.y << " type " << r.type;
    const KVRStructureKind* ore = cardStructureKind(&ironOreMineCard);
    // A null result means the place is allowed; otherwise the result is the text for the player.
    // This rectangle covers the ore at 5, 5, while the oil check further down starts at 6, 6 and
    // so misses the oil on that same tile.
    EXPECT_EQ(ore->terrainCheck(ore, KVRRect{4, 4, 4, 4}), nullptr);
    EXPECT_STREQ(ore->terrainCheck(ore, KVRRect{8, 8, 4, 4}), "Must be placed on an Ore deposit.");
    const KVRStructureKind* oil = cardStructureKind(&oilDerricksCard);
    EXPECT_STREQ(oil->terrainCheck(oil, KVRRect{6, 6, 2, 2}), "Must be placed on a Crude Oil deposit.");
}

// ---- [SECTION] layers ----

struct TableRow {
    // The total counts what can be taken until the speed reaches 0. It leaves out the remainder
    // that the exhausted last layer still shows, which for ore is 1350.
    const Card* card;
    int32_t x, y;
    uint16_t layerCount;
    uint64_t total;
    uint32_t firstHolds;
};

// Each table is walked by taking every layer whole. The sum of the layers, the deposit's own total
// and the expected figure must agree, so a change to one layer's speed or length shows up here.
TEST_F(Mines, TheThreeLayerTablesHoldWhatTheirKindsExtract) {
    const TableRow rows[] = {
        {&ironOreMineCard, SITE_X, SITE_Y, 18, 82124142, 36000000},
        {&stripMineCard, SITE_X, SITE_Y, 24, 177490139, 64000000},
        {&oilDerricksCard, SITE_X, SITE_Y, 14, 38841718, 21600000},
    };
    for (const TableRow& r : rows) {
        size_t index;
        KVRMine* m = mineAt(r.card, r.x, r.y, 0, &index);
        EXPECT_EQ(m->layer, 1);
        EXPECT_EQ(m->layerCount, r.layerCount) << r.card->title;
        EXPECT_EQ(m->remaining, r.firstHolds) << r.card->title;
        uint64_t total = 0;
        // The guard ends the loop after 100 layers if the speed should not reach 0; the longest
        // table has 24.
        for (int guard = 0; m->speed != 0 && guard < 100; guard++) {
            // The amount is added before the extraction, because taking the whole remainder moves
            // the mine to the next layer and overwrites it.
            total += m->remaining;
            kvrMineExtract(m, m->remaining);
        }
        EXPECT_EQ(total, r.total) << r.card->title;
        EXPECT_EQ(deposit(index)->mined, r.total);
        EXPECT_EQ(m->layer, m->layerCount) << r.card->title;
        dispose(&m->base.disposable);
    }
}

// A layer holds its speed times its ticks, and both shrink to three quarters, rounded down: 600 *
// 60000 = 36000000, then 450 * 45000 = 20250000, then 337 * 33750 = 11373750. In layer 18 the
// speed is 0, yet its 1350 equals 3 * 450, where 3 is three quarters of layer 17's speed of 4.
TEST_F(Mines, OreLayersShrinkByThreeQuartersDownToTheExhaustedOne) {
    KVRMine* m = mineAt(&ironOreMineCard, SITE_X, SITE_Y);
    const struct {
        uint16_t layer;
        uint32_t speed, layerTicks, remaining;
    } rows[] = {{1, 600, 60000, 36000000}, {2, 450, 45000, 20250000}, {3, 337, 33750, 11373750},
                {17, 4, 600, 2400}, {18, 0, 450, 1350}};
    for (const auto& r : rows) {
        while (m->layer < r.layer) kvrMineExtract(m, m->remaining);
        EXPECT_EQ(m->speed, r.speed) << "layer " << r.layer;
        EXPECT_EQ(m->layerTicks, r.layerTicks) << "layer " << r.layer;
        EXPECT_EQ(m->remaining, r.remaining) << "layer " << r.layer;
    }
    // Exhausted: the last 1350 never drain.
    const uint64_t mined = kvrMineDeposit(m)->mined;
    // With speed 0 a step takes nothing, so neither the remainder nor the deposit moves.
    for (int i = 0; i < 3; i++) stepOf(&m->base);
    EXPECT_EQ(m->remaining, 1350u);
    EXPECT_EQ(kvrMineDeposit(m)->mined, mined);
}

TEST_F(Mines, ExactlyTheRemainderEndsTheLayerAndTheExcessIsDropped) {
    size_t index;
    KVRMine* m = mineAt(&ironOreMineCard, SITE_X, SITE_Y, 0, &index);
    // One less than the layer holds keeps the mine in it. The single unit after that changes the
    // layer, so the change comes when the remainder reaches 0 and not one extraction later.
    kvrMineExtract(m, 35999999);
    EXPECT_EQ(m->layer, 1);
    EXPECT_EQ(m->remaining, 1u);
    kvrMineExtract(m, 1);
    EXPECT_EQ(m->layer, 2);
    EXPECT_EQ(m->remaining, 20250000u);
    EXPECT_EQ(deposit(index)->mined, 36000000u);
    // More than the layer holds: the deposit grows by the layer alone.
    kvrMineExtract(m, 20250000 + 5000);
    // The 5000 beyond the layer are not carried over: layer 3 starts with its full 11373750. A
    // caller that asks for more than the remainder therefore gets less than it asked for.
    EXPECT_EQ(m->layer, 3);
    EXPECT_EQ(m->remaining, 11373750u);
    EXPECT_EQ(deposit(index)->mined, 36000000u + 20250000u);
}

// A new mine has no state but the deposit's total and works out its layer by replaying the table
// against it. For ore, two whole layers and 12345 more must lead back to layer 3 with 11373750 -
// 12345 = 11361405 left.
TEST_F(Mines, AMineRebuiltOnAHalfMinedDepositTakesUpWhereTheLastStopped) {
    for (const Card* card : {&ironOreMineCard, &stripMineCard, &oilDerricksCard}) {
        size_t index;
        KVRMine* m = mineAt(card, SITE_X, SITE_Y, 0, &index);
        kvrMineExtract(m, m->remaining);
        kvrMineExtract(m, m->remaining);
        kvrMineExtract(m, 12345);
        const uint16_t layer = m->layer;
        const uint32_t speed = m->speed, ticks = m->layerTicks, remaining = m->remaining;
        const uint64_t mined = deposit(index)->mined;
        dispose(&m->base.disposable);
        // The deposit keeps what it gave.
        EXPECT_EQ(deposit(index)->mined, mined);
        // Built straight from the card, because mineAt would retire this deposit and put a fresh
        // one in its place.
        KVRMine* again = reinterpret_cast<KVRMine*>(buildFromCard(card, SITE_X, SITE_Y));
        EXPECT_EQ(again->depositIndex, (int64_t)index);
        EXPECT_EQ(again->layer, layer) << card->title;
        EXPECT_EQ(again->speed, speed) << card->title;
        EXPECT_EQ(again->layerTicks, ticks) << card->title;
        EXPECT_EQ(again->remaining, remaining) << card->title;
        // The replay reads the total without adding to it; otherwise each rebuild would use up the
        // deposit further.
        EXPECT_EQ(deposit(index)->mined, mined);
        dispose(&again->base.disposable);
    }
}

TEST_F(Mines, ExhaustionEarnsTheExcavatorOnceAndARebuildLogsNothingMore) {
    const char* line = "Earned achievement: Excavator";
    // Other cases in the same program also exhaust mines, so the line may already be in the log.
    // That is why the checks compare counts and set an upper limit instead of asking for exactly
    // one new line.
    const int before = logLines(line);
    KVRMine* m = mineAt(&ironOreMineCard, SITE_X, SITE_Y);
    while (m->speed) kvrMineExtract(m, m->remaining);
    EXPECT_TRUE(bitSetGet(&scene.achievements, KVR_ACHIEVEMENT_MINED_OUT));
    EXPECT_TRUE(kvrAchievementHas(0, KVR_ACHIEVEMENT_MINED_OUT));
    const int after = logLines(line);
    // Once in the program's life: the first exhaustion in any test logs it.
    EXPECT_LE(after - before, 1);
    EXPECT_LE(after, 1);
    // The rebuild replays the deposit into layer 18, passing the same exhaustion as the first mine
    // did. The log count must stay as it was, so reaching that layer by replay is not reported
    // again.
    dispose(&m->base.disposable);
    KVRMine* again = reinterpret_cast<KVRMine*>(buildFromCard(&ironOreMineCard, SITE_X, SITE_Y));
    EXPECT_EQ(again->layer, 18);
    EXPECT_EQ(again->speed, 0u);
    EXPECT_EQ(again->remaining, 1350u);
    EXPECT_EQ(logLines(line), after);
}

// The three claims are the layers' total plus the last 1350, a value well past that, and the
// largest 64-bit number. The replay must end at a remainder of 0 each time, without wrapping below
// it.
TEST_F(Mines, ADepositClaimingMoreThanItsLayersHeldLeavesNothingToMine) {
    for (uint64_t mined : {82124142ull + 1350, 82124142ull + 1351 + 5000000, ~0ull}) {
        KVRMine* m = mineAt(&ironOreMineCard, SITE_X, SITE_Y, mined);
        EXPECT_EQ(m->speed, 0u) << mined;
        EXPECT_EQ(m->remaining, 0u) << mined;
        // Food and Fuel are supplied so that the empty Ore stock can be put down to the exhausted
        // deposit and not to a mine that lacks supplies.
        m->base.industry->stock.amount[FOOD] = 100;
        m->base.industry->stock.amount[FUEL] = 100;
        stepOf(&m->base);
        EXPECT_EQ(m->base.industry->stock.amount[ORE], 0) << mined;
        // The oversized claim is kept as it stands and not cut down to what the layers could hold.
        EXPECT_EQ(kvrMineDeposit(m)->mined, mined);
        dispose(&m->base.disposable);
    }
}

// A damaged file whose deposit claims more than the layers held: the mine
// loads at its exhausted last layer, the file saves again to the same
// bytes, and the mine stays at that layer tick after tick.
TEST_F(Mines, ADamagedSaveClaimingMoreThanTheLayersLeavesTheMineAtItsLastLayer) {
    // The index is copied out now, because the mine belongs to the scene that reinit() throws away
    // before the bytes are loaded.
    const KVRMine* mine = reinterpret_cast<const KVRMine*>(world.oreMine);
    const int64_t index = mine->depositIndex;
    const std::vector<uint8_t> good = mapBytes();
    const std::string depo = "OPED";
    const size_t at = (size_t)(std::search(good.begin(), good.end(), depo.begin(), depo.end()) - good.begin());
    ASSERT_LT(at, good.size());
    // Eight bytes precede the first record, beginning with the tag. A record takes 16: two 16-bit
    // coordinates, a 32-bit type and the 64-bit total at offset 8. For index 1 the total thus lies
    // at + 8 + 16 + 8, 32 bytes past the tag.
    const size_t mined = at + 8 + 16 * (size_t)index + 8;
    // All the layers hold 82,124,142 and the exhausted one 1,350 more.
    for (uint64_t claim : {82124142ull, 82124142ull + 1350, 82124142ull + 1351 + 5000000, ~0ull}) {
        SCOPED_TRACE(claim);
        std::vector<uint8_t> bad = good;
        memcpy(&bad[mined], &claim, sizeof claim);
        reinit();
        const Thrown t = loadMap(bad);
        ASSERT_FALSE(t.thrown) << t.message << " / " << t.cause;
        sceneStart();
        const KVRMine* m = reinterpret_cast<const KVRMine*>(scene.map.structureGrid[worldfixture::ORE_MINE_Y]
                                                                                      [worldfixture::ORE_MINE_X]);
        ASSERT_NE(m, nullptr);
        // Compared before the first tick, while the scene still holds just what was loaded. It
        // shows that loading does not correct the claim.
        EXPECT_EQ(mapBytes(), bad);
        for (int i = 0; i < 120; i++) sceneTick();
        EXPECT_EQ(m->layerCount, 18);
        EXPECT_EQ(m->layer, 18);
        EXPECT_EQ(m->speed, 0u);
        // A claim of exactly 82124142 uses up the productive layers and leaves the last one whole
        // at 1350. The larger claims take that remainder too.
        EXPECT_EQ(m->remaining, claim == 82124142ull ? 1350u : 0u);
        EXPECT_EQ(kvrMineDeposit(m)->mined, claim);
    }
}

TEST_F(Mines, NoDepositInTheFootprintRefusesTheMineAndLeavesNothingBehind) {
    const size_t s = structures(), i = industries();
    // The message gives the footprint as x, y, width and height. The checks after it make sure
    // that a refusal halfway through building gives back the structure, its industry, the grid
    // cells and the tiles.
    Thrown t = captureThrow([&] { buildFromCard(&ironOreMineCard, SITE_X, SITE_Y); });
    EXPECT_EQ(t.code, 0x20000u);
    EXPECT_EQ(t.message, "Missing DEPOSIT_TYPE_ORE for mine at 14, 16, 4, 4");
    EXPECT_EQ(structures(), s);
    EXPECT_EQ(industries(), i);
    EXPECT_EQ(scene.map.structureGrid[SITE_Y][SITE_X], nullptr);
    EXPECT_EQ(scene.map.tiles[SITE_Y][SITE_X], 0u);
    // An ore deposit does not carry a Mineral Mine.
    addDeposit(SITE_X + 1, SITE_Y + 1, DEPOSIT_TYPE_ORE);
    t = captureThrow([&] { buildFromCard(&stripMineCard, SITE_X, SITE_Y); });
    EXPECT_EQ(t.message, "Missing DEPOSIT_TYPE_MINERAL for mine at 14, 16, 6, 6");
    EXPECT_EQ(structures(), s);
}

// The mine is the primary structure of an industry of its own, which takes in Food and Fuel and
// gives out Ore.
TEST_F(Mines, TheOreMineSetsUpItsIndustryAndFootprint) {
    KVRMine* m = mineAt(&ironOreMineCard, SITE_X, SITE_Y);
    const KVRIndustry* ind = m->base.industry;
    EXPECT_EQ(ind->primary, &m->base);
    EXPECT_EQ(ind->card, &ironOreMineCard);
    EXPECT_EQ(ind->capacity.amount[ORE], 1000000);
    EXPECT_EQ(ind->capacity.amount[FOOD], 16000);
    EXPECT_EQ(ind->capacity.amount[FUEL], 50000);
    EXPECT_EQ(ind->accept, (uint32_t)(RES_FOOD | RES_FUEL));
    EXPECT_EQ(ind->provide, (uint32_t)RES_ORE);
    EXPECT_EQ(m->base.flags, 0xB140u);
    EXPECT_EQ(scene.map.tiles[SITE_Y][SITE_X], 0x02D00000u);
    // The tile words number the cells of the footprint row by row, from bit 8 up. Row 1, column 1
    // of a mine four tiles wide is cell 1 * 4 + 1 = 5, hence 0x500, and the last corner is cell
    // 15, hence 0xF00.
    EXPECT_EQ(scene.map.tiles[SITE_Y + 1][SITE_X + 1], 0x12D00500u);
    EXPECT_EQ(scene.map.tiles[SITE_Y + 3][SITE_X + 3], 0x02D00F00u);
    EXPECT_EQ(scene.map.structureGrid[SITE_Y + 3][SITE_X + 3], &m->base);
}

// ---- [SECTION] the food and fuel step ----

struct StepRow {
    // One step is run per row. The made amount is compared with the stock, the deposit and the
    // layer's remainder, so all three must move by the same number.
    const char* what;
    uint16_t layer;  // 17: the last productive layer, speed 4
    bool food, fuel;
    int32_t made, fuelBurnt;
};

// At speed 600 a fed step makes a fifth, 120, and four units of Fuel add 120 each, which gives
// 600. Unfed it makes 12, and a single unit of Fuel adds 60. At speed 4 these shares round down to
// 0, and unfed no Fuel is burnt for nothing; fed with Fuel, four units still make 4.
TEST_F(Mines, FoodAndFuelSetTheOreMinesOutput) {
    const StepRow rows[] = {
        {"fed with Fuel", 1, true, true, 600, 4},
        {"fed", 1, true, false, 120, 0},
        {"Fuel alone", 1, false, true, 72, 1},
        {"nothing", 1, false, false, 12, 0},
        {"speed 4 unfed, with Fuel", 17, false, true, 0, 0},
        {"speed 4 fed with Fuel", 17, true, true, 4, 4},
        {"speed 4 fed", 17, true, false, 0, 0},
    };
    for (const StepRow& r : rows) {
        size_t index;
        KVRMine* m = mineAt(&ironOreMineCard, SITE_X, SITE_Y, 0, &index);
        while (m->layer < r.layer) kvrMineExtract(m, m->remaining);
        KVRIndustry* ind = m->base.industry;
        ind->stock.amount[FOOD] = r.food ? 100 : 0;
        ind->stock.amount[FUEL] = r.fuel ? 1000 : 0;
        // Rows that begin in layer 17 have already taken sixteen layers, so the step is measured
        // as a difference.
        const uint64_t mined = deposit(index)->mined;
        const uint32_t remaining = m->remaining;
        stepOf(&m->base);
        EXPECT_EQ(ind->stock.amount[ORE], r.made) << r.what;
        // The flag counts as 1 or 0, so a row without Fuel compares 0 - 0 and needs no case of its
        // own.
        EXPECT_EQ(1000 * r.fuel - ind->stock.amount[FUEL], r.fuelBurnt) << r.what;
        // The deposit gives up what was made, no more.
        EXPECT_EQ(deposit(index)->mined - mined, (uint64_t)r.made) << r.what;
        EXPECT_EQ(remaining - m->remaining, (uint32_t)r.made) << r.what;
        dispose(&m->base.disposable);
    }
}

TEST_F(Mines, AFullStoreDrawsNothingFromTheDeposit) {
    size_t index;
    KVRMine* m = mineAt(&stripMineCard, SITE_X, SITE_Y, 0, &index);
    KVRIndustry* ind = m->base.industry;
    ind->stock.amount[MINERALS] = ind->capacity.amount[MINERALS];
    ind->stock.amount[FOOD] = 100;
    ind->stock.amount[FUEL] = 1000;
    for (int i = 0; i < 10; i++) stepOf(&m->base);
    EXPECT_EQ(deposit(index)->mined, 0u);
    EXPECT_EQ(m->remaining, 64000000u);
    // No Fuel is burnt while the store is full, even though the mine is fed and has plenty of it.
    EXPECT_EQ(ind->stock.amount[FUEL], 1000);
    // Room for 500: the food step makes 160, then two fuelled units of 160;
    // the deposit gives those 480.
    ind->stock.amount[MINERALS] -= 500;
    stepOf(&m->base);
    // After 480 there is room for 20, too little for another unit of 160. That unit is left out
    // whole and not cut to fit, so the store stays 20 short of full.
    EXPECT_EQ(ind->stock.amount[MINERALS], ind->capacity.amount[MINERALS] - 20);
    EXPECT_EQ(deposit(index)->mined, 480u);
}

// ---- [SECTION] the derricks ----

struct PowerRow {
    const char* what;
    uint16_t layer;
    // Both run from 0 to 255. The first becomes the power level of the whole scene, the second the
    // limit set on this one industry.
    uint8_t satisfaction, limit;
    int32_t made;
    uint32_t drawn;
};

// Output follows the power met: 600 * 128 / 255 is 301 after rounding down. The draw follows the
// limit instead and stays at 50000 in layer 2, where full power yields 400, so deeper oil costs
// more power per unit.
TEST_F(Mines, TheDerricksPumpByPowerWhateverTheLayerCosts) {
    const PowerRow rows[] = {
        {"full power, layer 1", 1, 255, 255, 600, 50000},
        {"full power, layer 2", 2, 255, 255, 400, 50000},
        {"half the power met", 1, 128, 255, 301, 50000},
        {"limit 0", 1, 255, 0, 0, 0},
    };
    for (const PowerRow& r : rows) {
        size_t index;
        KVROilDerricks* d = reinterpret_cast<KVROilDerricks*>(mineAt(&oilDerricksCard, SITE_X, SITE_Y, 0, &index));
        KVRMine* m = &d->mine;
        while (m->layer < r.layer) kvrMineExtract(m, m->remaining);
        KVRIndustry* ind = m->base.industry;
        ind->powerLimit = r.limit;
        scene.power.level = r.satisfaction;
        // Demand and petroleum are running totals of the scene that go on from row to row, so they
        // are compared as differences.
        const uint64_t demand = scene.power.demand, petroleum = scene.ss.petroleumProduced;
        const uint64_t mined = deposit(index)->mined;
        stepOf(&m->base);
        EXPECT_EQ(ind->stock.amount[OIL], r.made) << r.what;
        EXPECT_EQ(ind->drawn, r.drawn) << r.what;
        // The full demand counts, met or not.
        EXPECT_EQ(scene.power.demand - demand, r.drawn) << r.what;
        EXPECT_EQ(scene.ss.petroleumProduced - petroleum, (uint64_t)r.made) << r.what;
        EXPECT_EQ(deposit(index)->mined - mined, (uint64_t)r.made) << r.what;
        EXPECT_EQ(d->pumpRate > 0, r.made > 0) << r.what;
        dispose(&m->base.disposable);
    }
}

TEST_F(Mines, ThePumpsSpeedUpWhilePumpingAndStopOver120Ticks) {
    KVROilDerricks* d = reinterpret_cast<KVROilDerricks*>(mineAt(&oilDerricksCard, SITE_X, SITE_Y));
    KVRIndustry* ind = d->mine.base.industry;
    for (int i = 0; i < 70; i++) {
        scene.power.level = 255;
        odStep(d);
    }
    // Seventy steps are enough to reach full speed, and the rate stops at exactly 1. The phase
    // wraps around below 180.
    EXPECT_DOUBLE_EQ(d->pumpRate, 1.0);
    EXPECT_GE(d->pumpPhase, 0.0);
    EXPECT_LT(d->pumpPhase, 180.0);
    ind->powerLimit = 0;
    // The way down takes 120 steps: after 119 the pumps still turn, one more brings them to rest.
    // The tolerance allows for the small rounding error that repeated subtraction leaves.
    for (int i = 0; i < 119; i++) odStep(d);
    EXPECT_GT(d->pumpRate, 0.0);
    odStep(d);
    EXPECT_NEAR(d->pumpRate, 0.0, 1e-12);
    const double phase = d->pumpPhase;
    // With the rate at 0 a further step leaves the phase where it is, so the pumps rest in the
    // position they reached.
    odStep(d);
    EXPECT_NEAR(d->pumpPhase, phase, 1e-12);
    // A full store stops them too, without drawing power.
    ind->powerLimit = 255;
    ind->stock.amount[OIL] = ind->capacity.amount[OIL];
    odStep(d);
    EXPECT_EQ(ind->drawn, 0u);
}

TEST_F(Mines, ExhaustedDerricksDrawNoPowerAndStandStill) {
    KVROilDerricks* d = reinterpret_cast<KVROilDerricks*>(mineAt(&oilDerricksCard, SITE_X, SITE_Y));
    while (d->mine.speed) kvrMineExtract(&d->mine, d->mine.remaining);
    EXPECT_EQ(d->mine.layer, 14);
    EXPECT_EQ(d->mine.layerCount, 14);
    // The rate and the draw are given values that the step has to change. A step that simply
    // returned early on an exhausted mine would leave 777 as the draw and the pumps turning at
    // half speed.
    d->pumpRate = 0.5;
    d->mine.base.industry->drawn = 777;
    scene.power.level = 255;
    odStep(d);
    EXPECT_EQ(d->mine.base.industry->drawn, 0u);
    EXPECT_EQ(d->mine.base.industry->stock.amount[OIL], 0);
    EXPECT_LT(d->pumpRate, 0.5);
}

// ---- [SECTION] the window ----

const char* labelText(Component* c) {
    // Also used on an IntLabel, which works because its label is its first member.
    Label* l = reinterpret_cast<Label*>(c);
    return propReadPtr<const char>(&l->text, l);
}

TEST_F(Mines, TheMineWindowShowsLayerRemainderAndSpeed) {
    KVRMine* m = mineAt(&ironOreMineCard, SITE_X, SITE_Y);
    scene.cycle.cycleLength = SCENE_CYCLE_LENGTH;  // as once the cycles run
    m->base.select(&m->base, 0, 0);
    Component* w = m->base.industry->window;
    ASSERT_NE(w, nullptr);
    Component* layer = childNamed(w, "MineLayer");
    Component* remaining = childNamed(w, "MineRemaining");
    Component* speed = childNamed(w, "MineSpeed");
    ASSERT_TRUE(layer && remaining && speed);
    EXPECT_STREQ(labelText(layer), "1/18");
    EXPECT_EQ(propReadInt32(&reinterpret_cast<IntLabel*>(remaining)->value), 36000000);
    // The window shows speed per cycle and not per tick: 600 a tick over a cycle of 36000 ticks
    // gives 21600000. This is why the cycle length has to be set before the window is read.
    EXPECT_EQ(propReadInt32(&reinterpret_cast<IntLabel*>(speed)->value), 21600000);
    EXPECT_NE(std::string(labelText(speed)).find("/cycle"), std::string::npos);
    EXPECT_NE(propReadColour(&reinterpret_cast<Label*>(speed)->textColour, speed), 0xFFFF0000u);
    // A second select raises the open window.
    m->base.select(&m->base, 0, 0);
    EXPECT_EQ(m->base.industry->window, w);
    while (m->speed) kvrMineExtract(m, m->remaining);
    // The window is not opened again after the mining. The same components now read 18/18 and
    // 1350, and the speed turns red, because their properties look at the mine when they are read.
    EXPECT_STREQ(labelText(layer), "18/18");
    EXPECT_EQ(propReadInt32(&reinterpret_cast<IntLabel*>(remaining)->value), 1350);
    EXPECT_EQ(propReadColour(&reinterpret_cast<Label*>(speed)->textColour, speed), 0xFFFF0000u);
}

}  // namespace
