// The dam, the solar and wind farms and the geothermal plant in one scene
// with a known demand, one tick at a time: their place in the tick, their
// figures, their expansion, the installed totals, the dam's terrain test and
// preview, and their records in the map file.
#include <string>
#include <vector>

#include "cards/Cards.h"
#include "CaptureSupport.h"
#include "PowerFixture.h"
#include "structures/Dam.h"
#include "structures/Geothermal.h"
#include "structures/PlantShared.h"
#include "structures/SolarFarm.h"
#include "structures/Storage.h"
#include "structures/TrainCore.h"
#include "structures/WindFarm.h"
#include "tool/StructureBuild.h"

using namespace powertest;
using industrytest::kindRecordOf;
using industrytest::loadMap;

namespace {

// Drives the power plants through whole ticks of the one global scene and compares what they leave
// in scene.power, in their own fields and in the map. A typical test calls startPower, builds
// plants with the helpers below, writes its inputs straight into load, the weather, a reservoir or
// an industry's stock, calls tick, and only then reads the results. Later tests leave the tick
// aside and check the dam's terrain rules and preview against maps made for them, then the plants'
// records through saving and loading. The constants here are resource ordinals, which index the
// stock and capacity arrays; the RES_ names are bit masks for accept.
constexpr uint32_t METAL = 1, GLASS = 3, FOOD = 7, SEMICONDUCTORS = 10, CEMENT = 11, PLASTICS = 15;

// Stands on the fixture's dam site, where the corners at x 36 are 15 high and those at x 42 lie
// one below sea level, so the result has orientation 0. Like the helpers below, it gives the plant
// an industry of its own, so that filling one plant's stock can't expand another.
KVRDam* newDam(uint32_t turbines = 1) { return damNewL(LOC, DAM_X, DAM_Y, kvrIndustryNewL(LOC), turbines); }
KVRSolarFarm* newSolar(int32_t x, int32_t y, uint32_t panels) {
    return solarFarmNewL(LOC, x, y, kvrIndustryNewL(LOC), panels);
}
KVRWindFarm* newWind(int32_t x, int32_t y, uint32_t turbines) {
    return windFarmNewL(LOC, x, y, kvrIndustryNewL(LOC), turbines);
}
KVRGeothermal* newGeo(int32_t x, int32_t y) { return geothermalNewL(LOC, x, y, kvrIndustryNewL(LOC)); }

// ---- the tick ----

TEST_F(PowerGame, FixedOutputPlantsAndTheCoreTickBeforeTheDam) {
    startPower();
    KVRTrainCore* core = kvrTrainCoreNewL(LOC, 2, 2, 0, scene.coreIndustry);
    const struct {
        const KVRStructure* s;
        double priority;
    } rows[] = {
        {&core->depot.base, 9.0},
        {&newSolar(12, 2, 1)->base, 9.0},
        {&newWind(12, 12, 1)->base, 9.0},
        {&newGeo(2, 10)->base, 9.0},
        {&newDam()->base, 10.0},
    };
    // The plants at 9.0 have added their supply before the dam runs at 10.0, and the fixture's
    // demand went in at 2.0, so the dam can settle the remaining surplus or shortage within the
    // same tick. A plant without a tick entry gives -1 and fails here too.
    for (const auto& r : rows) EXPECT_EQ(tickPriority(r.s), r.priority) << r.s->disposable.name;
}

// What one tick of the scene does with the dam, the Train Core and one wind
// turbine (efficiency 1500) under a known load and weather.
struct TickRow {
    const char* what;
    uint64_t demand, supply;  // the fixture's load
    uint32_t rain, wind, sun;
    uint64_t stored;          // the reservoir before the tick
    int32_t metal, cement;    // delivered to the dam's industry
    // after the tick
    uint64_t storedAfter;
    // Signed: above zero the dam supplies this many watts, below zero it draws them to fill its
    // reservoir.
    int32_t output;
    uint32_t turbines;
    // The totals include the fixture's load and the dam's own share. While the dam stores, its
    // draw counts as demand: in the first row the fixture asks for nothing, yet demandTotal is
    // 7000000.
    uint64_t supplyTotal, demandTotal, damSupply, damDemand, solarSupply, windSupply;
    const char* status;
    const char* outputText;
};

// The rows subtract from this to place the store just below the brim.
constexpr uint64_t CAP = DAM_CAPACITY;

// Storing keeps three quarters of the draw, which one turbine limits to 7 MW: 7000000 adds
// 5250000, and 300 of room costs 400. A draw of 1 W still stores 1, not 0. Generating gives the
// least of the shortage, the store and 10 MW per turbine: a 25 MW shortage gets 10000000 from one
// turbine, and a 5 MW shortage with 1000 stored gets 1000. A full dam in the rain puts out 8 MW
// though nothing asks for it.
const TickRow TICK_ROWS[] = {
    {"a 50 MW surplus with 1 turbine", 0, 50000000, 0, 0, 0, 0, 0, 0,
     5250000, -7000000, 1, 50000000, 7000000, 0, 7000000, 0, 0, "Storing excess power", "-7.00MW"},
    {"a 1 W surplus", 0, 1, 0, 0, 0, 0, 0, 0, 1, -1, 1, 1, 1, 0, 1, 0, 0, "Storing excess power", "-1W"},
    {"300 watt-ticks of room", 0, 50000000, 0, 0, 0, CAP - 300, 0, 0,
     CAP, -400, 1, 50000000, 400, 0, 400, 0, 0, "Storing excess power", "-400W"},
    {"full with rain 1000", 0, 0, 1000, 0, 0, CAP, 0, 0,
     CAP, 8000000, 1, 8000000, 0, 8000000, 0, 0, 0, "Generating power", "8.00MW"},
    {"a shortage larger than the store", 5000000, 0, 0, 0, 0, 1000, 0, 0,
     0, 1000, 1, 1000, 5000000, 1000, 0, 0, 0, "Generating power", "1.00kW"},
    {"a shortage above one turbine", 25000000, 0, 0, 0, 0, 1000000000, 0, 0,
     990000000, 10000000, 1, 10000000, 25000000, 10000000, 0, 0, 0, "Generating power", "10.0MW"},
    {"no surplus, no shortage", 3000000, 3000000, 0, 0, 0, 5000, 0, 0,
     5000, 0, 1, 3000000, 3000000, 0, 0, 0, 0, "Inactive", "0W"},
    {"the Train Core at sun 1000, stored by the dam", 0, 0, 0, 0, 1000, 0, 0, 0,
     1875000, -2500000, 1, 2500000, 2500000, 0, 2500000, 2500000, 0, "Storing excess power", "-2.50MW"},
    {"one wind turbine at wind 1000, stored by the dam", 0, 0, 0, 1000, 0, 0, 0, 0,
     1125000, -1500000, 1, 1500000, 1500000, 0, 1500000, 0, 1500000, "Storing excess power", "-1.50MW"},
    {"only Metal delivered: no turbine", 0, 0, 0, 0, 0, 0, 100000, 99999,
     0, 0, 1, 0, 0, 0, 0, 0, 0, "Inactive", "0W"},
    // The turbine comes on the first tick both stocks are complete and
    // serves that tick's shortage already.
    {"both stocks complete, a 15 MW shortage", 15000000, 0, 0, 0, 0, 1000000000, 100000, 100000,
     985000000, 15000000, 2, 15000000, 15000000, 15000000, 0, 0, 0, "Generating power", "15.0MW"},
};

// The rows run in one scene without a rebuild. Load, weather, reservoir and both stocks are
// written anew for each row, but the turbine count carries over, so the row that adds a turbine
// has to come last; a row placed after it would start with 2 turbines and different limits.
TEST_F(PowerGame, OneTickAtATimeWithAKnownDemand) {
    startPower();
    kvrTrainCoreNewL(LOC, 2, 2, 0, scene.coreIndustry);
    KVRDam* dam = newDam();
    newWind(12, 12, 1);
    KVRIndustry* ind = dam->base.industry;
    for (const TickRow& r : TICK_ROWS) {
        load.demand = r.demand;
        load.supply = r.supply;
        weather(r.rain, r.wind, r.sun);
        dam->stored = r.stored;
        ind->stock.amount[METAL] = r.metal;
        ind->stock.amount[CEMENT] = r.cement;
        tick();
        const KVRPower& p = power();
        EXPECT_EQ(dam->stored, r.storedAfter) << r.what;
        EXPECT_EQ(dam->output, r.output) << r.what;
        EXPECT_EQ(dam->turbines, r.turbines) << r.what;
        EXPECT_EQ(p.lastSupply, r.supplyTotal) << r.what;
        EXPECT_EQ(p.lastDemand, r.demandTotal) << r.what;
        EXPECT_EQ(p.kindSupply[KVR_SOURCE_DAM], r.damSupply) << r.what;
        // Index 0 holds the dam's draw, the same amount as a negative output with its sign turned.
        EXPECT_EQ(p.kindDemand[0], r.damDemand) << r.what;
        EXPECT_EQ(p.kindSupply[KVR_SOURCE_SOLAR], r.solarSupply) << r.what;
        EXPECT_EQ(p.kindSupply[KVR_SOURCE_WIND], r.windSupply) << r.what;
        EXPECT_STREQ(damStatusText(dam), r.status) << r.what;
        EXPECT_STREQ(damOutputText(dam), r.outputText) << r.what;
        // Just the row with both deliveries complete uses up its stocks. With 99999 Cement the
        // turbine isn't built, however much Metal lies there.
        if (r.metal == 100000 && r.cement == 100000) {
            EXPECT_EQ(ind->stock.amount[METAL], 0);
            EXPECT_EQ(ind->stock.amount[CEMENT], 0);
        }
    }
}

// Three turbines cap the figure at 30000000, so the rows step over that edge: 30000000 and
// 30000001 both give 30000000, while 12345 is limited by the store. With no load and no weather
// the tick itself neither fills nor drains the reservoir.
TEST_F(PowerGame, TheDamAvailableCapacityIsItsStoreUpToItsTurbines) {
    startPower();
    KVRDam* dam = newDam(3);
    const struct {
        uint64_t stored;
        uint64_t capacity;
    } rows[] = {{0, 0}, {12345, 12345}, {30000000, 30000000}, {30000001, 30000000}, {CAP, 30000000}};
    for (const auto& r : rows) {
        dam->stored = r.stored;
        tick();
        EXPECT_EQ(power().kindCapacity[KVR_SOURCE_DAM], r.capacity) << r.stored;
    }
}

TEST_F(PowerGame, DamUpgradesOneTurbineATickUpToFiveAndItsTexts) {
    startPower();
    KVRDam* dam = newDam();
    KVRIndustry* ind = dam->base.industry;
    EXPECT_EQ(ind->capacity.amount[METAL], 100000);
    EXPECT_EQ(ind->capacity.amount[CEMENT], 100000);
    EXPECT_EQ(ind->accept, (uint32_t)(RES_METAL | RES_CEMENT));
    // With a single turbine there is no progress to lose, so moving the industry raises no
    // warning; after the upgrades below the same call returns a text.
    EXPECT_EQ(ind->moveWarning(ind), nullptr);
    EXPECT_STREQ(damUpgradeText(dam), "Deliver all resources to upgrade:");
    EXPECT_STREQ(damPumpText(dam), "-7.00MW");
    EXPECT_STREQ(damMaxOutputText(dam), "10.0MW");
    EXPECT_STREQ(damStoredText(dam), "0Wh/32.5GWh");
    // A stock of two upgrades' worth (more than the dam's own capacity)
    // still gives one turbine per tick.
    for (uint32_t t = 2; t <= 5; t++) {
        ind->stock.amount[METAL] = 200000;
        ind->stock.amount[CEMENT] = 200000;
        tick();
        EXPECT_EQ(dam->turbines, t);
        // One share of 100000 is taken from the 200000, which shows that the second share waits
        // for a later tick.
        EXPECT_EQ(ind->stock.amount[METAL], 100000);
    }
    EXPECT_STREQ(ind->moveWarning(ind), "Your progress upgrading the dam will be lost.");
    EXPECT_STREQ(damUpgradeText(dam), "Fully upgraded");
    // At five turbines the dam withdraws its own capacity and accept bits, since no further
    // delivery could be used.
    EXPECT_EQ(ind->capacity.amount[METAL], 0);
    EXPECT_EQ(ind->capacity.amount[CEMENT], 0);
    EXPECT_EQ(ind->accept, 0u);
    // The last round left 100000 Metal behind, so it is the limit of five, not a lack of Metal,
    // that this tick has to respect.
    tick();
    EXPECT_EQ(dam->turbines, 5u);
    // Written without a tick after it: the text is built from the field at the moment of the call.
    dam->stored = CAP;
    EXPECT_STREQ(damStoredText(dam), "32.5GWh/32.5GWh");
    EXPECT_STREQ(damMaxOutputText(dam), "50.0MW");
}

// ---- the mended fault: full size keeps what others lent the industry ----

TEST_F(PowerGame, AtFullSizeAPlantTakesBackOnlyItsOwnShare) {
    startPower();
    struct Row {
        const char* what;
        KVRIndustry* ind;
        uint32_t lent;        // resource ordinal another structure lends capacity for
        int32_t lentAmount;
        uint32_t others;      // the plant's other resources, cleared at full size
        std::vector<std::pair<uint32_t, int32_t>> lastDelivery;
    };
    // Each plant starts one step below its full size (4 of 5 turbines, 48 of 49 panels, 29 of 30
    // turbines), so that a single tick brings it there and makes it give up its share.
    KVRDam* dam = newDam(4);
    KVRSolarFarm* solar = newSolar(12, 2, 48);
    KVRWindFarm* wind = newWind(12, 12, 29);
    Row rows[] = {
        {"dam", dam->base.industry, METAL, 50000, RES_CEMENT, {{METAL, 100000}, {CEMENT, 100000}}},
        {"solar farm", solar->base.industry, GLASS, 40000, RES_METAL | RES_SEMICONDUCTORS,
         {{METAL, 6000}, {GLASS, 9000}, {SEMICONDUCTORS, 3000}}},
        {"wind farm", wind->base.industry, PLASTICS, 70000, RES_METAL, {{METAL, 100000}, {PLASTICS, 15000}}},
    };
    for (Row& r : rows) {
        // A storage unit's share and what it holds beyond the plant's own.
        r.ind->capacity.amount[r.lent] += r.lentAmount;
        // The plant's own delivery is assigned first and the lent amount added after it; the other
        // way round the assignment would wipe out the lent stock. For the dam this makes 150000
        // Metal, of which the last turbine takes 100000 and leaves the 50000 that belong to the
        // lender.
        for (auto [i, a] : r.lastDelivery) r.ind->stock.amount[i] = a;
        r.ind->stock.amount[r.lent] += r.lentAmount;
    }
    tick();
    EXPECT_EQ(dam->turbines, 5u);
    EXPECT_EQ(solar->panels, 49u);
    EXPECT_EQ(wind->turbines, 30u);
    for (const Row& r : rows) {
        EXPECT_EQ(r.ind->capacity.amount[r.lent], r.lentAmount) << r.what;
        EXPECT_EQ(r.ind->stock.amount[r.lent], r.lentAmount) << r.what;
        // The bit has to stay as long as somebody's capacity for the resource remains, although
        // the plant itself has stopped asking for it.
        EXPECT_TRUE(r.ind->accept & (1u << r.lent)) << r.what;
        EXPECT_EQ(r.ind->accept & r.others, 0u) << r.what;
        // Covers resources the plant never used as well, so a share subtracted from the wrong
        // ordinal shows up as a nonzero or negative capacity.
        for (uint32_t i = 0; i < KVR_RESOURCE_COUNT; i++) {
            EXPECT_GE(r.ind->capacity.amount[i], 0) << r.what << " " << i;
            if (i != r.lent) {
                EXPECT_EQ(r.ind->capacity.amount[i], 0) << r.what << " " << i;
            }
        }
    }
}

// Calls the release directly on a bare industry. Metal has 30000 of capacity against a share of
// 100000, so a plain subtraction would give -70000; the result has to stop at 0. Cement matches
// its share exactly and ends at 0 as well. Food isn't part of the share and keeps its accept bit.
TEST(PlantShare, ReleaseNeverLeavesACapacityBelowZero) {
    KVRIndustry ind{};
    // The amounts are in ordinal order: position 1 is METAL and position 11 is CEMENT. The mask
    // beside them has to name the same resources.
    const KVRPlantShare share = {{0, 100000, 0, 0, 0, 0, 0, 0, 0, 0, 0, 100000}, RES_METAL | RES_CEMENT};
    ind.capacity.amount[METAL] = 30000;  // less than the share: something took from it
    ind.capacity.amount[CEMENT] = 100000;
    ind.accept = RES_METAL | RES_CEMENT | RES_FOOD;
    kvrPlantShareRelease(&ind, &share);
    EXPECT_EQ(ind.capacity.amount[METAL], 0);
    EXPECT_EQ(ind.capacity.amount[CEMENT], 0);
    EXPECT_EQ(ind.accept, (uint32_t)RES_FOOD);
}

// Runs the previous two cases with a real storage unit as the lender. The unit is built while the
// plant still wants deliveries, so both capacities add up; the tick then completes the plant, and
// what remains has to be the unit's capacity alone. Taking the unit down afterwards must bring the
// industry to zero and not below.
TEST_F(PowerGame, AStorageUnitOnAFullyUpgradedPlantKeepsItsCapacityAndLeavesNothingNegative) {
    startPower();
    KVRDam* dam = newDam(4);
    KVRSolarFarm* solar = newSolar(12, 2, 48);
    KVRWindFarm* wind = newWind(12, 12, 29);
    const struct {
        const char* what;
        KVRIndustry* ind;
        int32_t x, y;  // the unit's tile beside the plant
        std::vector<std::pair<uint32_t, int32_t>> lastDelivery;
    } rows[] = {
        {"dam", dam->base.industry, DAM_X - 1, DAM_Y + 2, {{METAL, 100000}, {CEMENT, 100000}}},
        {"solar farm", solar->base.industry, 11, 4, {{METAL, 6000}, {GLASS, 9000}, {SEMICONDUCTORS, 3000}}},
        {"wind farm", wind->base.industry, 11, 14, {{METAL, 100000}, {PLASTICS, 15000}}},
    };
    const int32_t unitCapacity = kvrStorageUnitCapacity(RES_METAL);
    std::vector<KVRStructure*> units;
    for (const auto& r : rows) {
        // The units are appended in the order of rows, and the checks below pair units[k] with
        // rows[k].
        units.push_back(kvrStorageUnitNewL(LOC, r.x, r.y, 0, RES_METAL, r.ind));
        for (auto [i, a] : r.lastDelivery) r.ind->stock.amount[i] = a;
    }
    tick();
    ASSERT_EQ(dam->turbines, 5u);
    ASSERT_EQ(solar->panels, 49u);
    ASSERT_EQ(wind->turbines, 30u);
    for (size_t k = 0; k < units.size(); k++) {
        const auto& r = rows[k];
        EXPECT_EQ(r.ind->capacity.amount[METAL], unitCapacity) << r.what;
        EXPECT_TRUE(r.ind->accept & RES_METAL) << r.what;
        // A stock the capacity left could not hold refuses the removal.
        r.ind->stock.amount[METAL] = unitCapacity;
        // The same unit is passed to demolish three times. The two calls with a Stash have to
        // leave it standing, the first because the stock is too large and the second although it
        // returns 0; the call with nullptr is the one after which the Metal bit must be gone. The
        // unit isn't used after that.
        Stash cost{};
        EXPECT_EQ(units[k]->demolish(units[k], &cost), (uint32_t)KVR_STORAGE_REFUSED) << r.what;
        r.ind->stock.amount[METAL] = 0;
        EXPECT_EQ(units[k]->demolish(units[k], &cost), 0u) << r.what;
        EXPECT_EQ(units[k]->demolish(units[k], nullptr), 0u) << r.what;
        for (uint32_t i = 0; i < KVR_RESOURCE_COUNT; i++) {
            EXPECT_GE(r.ind->capacity.amount[i], 0) << r.what << " " << i;
            EXPECT_GE(r.ind->stock.amount[i], 0) << r.what << " " << i;
        }
        EXPECT_EQ(r.ind->accept & RES_METAL, 0u) << r.what;
    }
}

// ---- solar ----

TEST(SolarLayout, PanelsStandInCentredColumnsOfSeven) {
    struct Case {
        uint32_t panels;
        std::vector<const char*> rows;  // row 0..6, columns 0..6, '#' a panel
    } cases[] = {
        {1, {".......", ".......", ".......", "...#...", ".......", ".......", "......."}},
        {8, {"...#...", "...#...", "...#...", "...##..", "...#...", "...#...", "...#..."}},
        {14, {"...##..", "...##..", "...##..", "...##..", "...##..", "...##..", "...##.."}},
        {17, {"...##..", "...##..", "..###..", "..###..", "..###..", "...##..", "...##.."}},
        {49, {"#######", "#######", "#######", "#######", "#######", "#######", "#######"}},
    };
    // The pictures show the filling order: column 3 first, then 4, then 2, each holding up to
    // seven panels centred on row 3. With 17 panels, columns 3 and 4 take 14 and the other three
    // stand in column 2 on rows 2 to 4. The pictures are indexed row first, while sfPanelAt takes
    // the column first.
    for (const Case& c : cases)
        for (int32_t row = 0; row < 7; row++)
            for (int32_t col = 0; col < 7; col++)
                EXPECT_EQ(sfPanelAt(c.panels, col, row), c.rows[(size_t)row][col] == '#')
                    << c.panels << " panels, column " << col << " row " << row;
}

TEST_F(PowerGame, SolarFarmTilesOutputAndTwoPanelsInOneTick) {
    startPower();
    // Eight panels fill column 3 and put one in column 4 at row 3, which is what the tile table
    // below relies on.
    KVRSolarFarm* f = newSolar(12, 2, 8);
    KVRIndustry* ind = f->base.industry;
    EXPECT_EQ(ind->accept, (uint32_t)(RES_METAL | RES_GLASS | RES_SEMICONDUCTORS));
    EXPECT_EQ(f->base.z, LAND);
    const struct {
        int32_t dx, dy;
        uint32_t word;
    } tiles[] = {
        {0, 0, 0x02D00000 | 0x2000 | 0x1000},
        {6, 6, 0x02D00000 | 0x0800 | 0x4000},
        {3, 0, 0x0AD00000 | 0x1000},
        {4, 3, 0x0AD00000},
        {4, 4, 0x02D00000},
        {0, 3, 0x02D00000 | 0x2000},
    };
    // The map arrays are indexed [y][x], from the farm's origin at (12, 2). Tiles with a panel,
    // (3, 0) and (4, 3), carry 0x08000000 more than those without, such as (4, 4). The low bits
    // appear just on the farm's border tiles.
    for (const auto& t : tiles) {
        EXPECT_EQ(scene.map.tiles[2 + t.dy][12 + t.dx], t.word) << t.dx << "," << t.dy;
        EXPECT_EQ(scene.map.structureGrid[2 + t.dy][12 + t.dx], &f->base);
    }
    weather(0, 0, 1000);
    tick();
    EXPECT_EQ(power().kindSupply[KVR_SOURCE_SOLAR], 8000000u);
    EXPECT_STREQ(sfOutputText(f), "8.00 MW");
    EXPECT_STREQ(sfStatusText(), "Generating power");
    // Two panels' worth, the capacities, turn into two panels in one tick.
    for (uint32_t i : {METAL, GLASS, SEMICONDUCTORS}) ind->stock.amount[i] = ind->capacity.amount[i];
    // The new panels already count in this tick: ten panels at sun 1000 give 10000000 at once, not
    // 8000000. Column 4 now holds three panels on rows 2 to 4, so the tile at (4, 4), bare before,
    // has to be rewritten.
    tick();
    EXPECT_EQ(f->panels, 10u);
    EXPECT_EQ(ind->stock.amount[METAL], 0);
    EXPECT_EQ(power().kindSupply[KVR_SOURCE_SOLAR], 10000000u);
    EXPECT_EQ(scene.map.tiles[2 + 4][12 + 4], 0x0AD00000u);
    weather(0, 0, 0);
    tick();
    EXPECT_EQ(power().kindSupply[KVR_SOURCE_SOLAR], 0u);
    EXPECT_STREQ(sfStatusText(), "Inactive");
    EXPECT_STREQ(ind->moveWarning(ind), "Your progress expanding the solar farm will be lost.");
    EXPECT_STREQ(sfDescriptionText(f, "own"), "own");
    KVRSolarFarm* one = newSolar(2, 2, 1);
    EXPECT_EQ(one->base.industry->moveWarning(one->base.industry), nullptr);
    KVRSolarFarm* full = newSolar(2, 12, 49);
    EXPECT_STREQ(sfDescriptionText(full, "own"), "Fully expanded");
    EXPECT_EQ(full->base.industry->accept, 0u);
    weather(0, 0, 1000);
    tick();
    // The sum of all three farms in the scene, 49, 10 and 1 panels, at 1 MW each. The ten-panel
    // farm is still at ten because its stocks ran out.
    EXPECT_EQ(power().kindSupply[KVR_SOURCE_SOLAR], 49000000u + 10000000u + 1000000u);
}

// ---- wind ----

TEST(WindLayout, TurbinesAndTheirShadowNumbers) {
    struct Case {
        uint32_t turbines;
        std::vector<const char*> slots;    // slot 0..4, columns 0..5, '#' a turbine
        std::vector<const char*> shadows;  // tile row 0..5, columns 0..5
    } cases[] = {
        {1, {"......", "......", "..#...", "......", "......"},
         {"000000", "000000", "005000", "002000", "000000", "000000"}},
        {7, {"..#...", "..#...", "..##..", "..##..", "..#..."},
         {"005000", "003000", "006500", "003300", "006400", "002000"}},
        {30, {"######", "######", "######", "######", "######"},
         {"555555", "333333", "666666", "333333", "666666", "222222"}},
    };
    // Columns fill as in the solar farm, column 2 first and then 3, but with five slots each. A
    // turbine touches its own tile row and the one below, so five slots reach six tile rows: the
    // single turbine in slot 2 marks rows 2 and 3, and the two in column 3 of the second case mark
    // rows 2 to 4. The number in a shared row depends on the turbines on both sides of it.
    for (const Case& c : cases)
        for (int32_t col = 0; col < 6; col++) {
            for (int32_t slot = 0; slot < 5; slot++)
                EXPECT_EQ(wfTurbineAt(c.turbines, col, slot), c.slots[(size_t)slot][col] == '#')
                    << c.turbines << " turbines, column " << col << " slot " << slot;
            for (int32_t row = 0; row < 6; row++)
                EXPECT_EQ(wfShadowAt(c.turbines, col, row), (uint32_t)(c.shadows[(size_t)row][col] - '0'))
                    << c.turbines << " turbines, column " << col << " row " << row;
        }
}

// Checks the efficiency figure for bare footprints first and then through a cursor and the active
// build tool, since the label needs both. The same ground can have an efficiency and still show no
// label, as the shoulder does, because placement there isn't possible.
TEST_F(PowerGame, WindEfficiencyFollowsTheGroundAndItsLabelHangsOnTheTool) {
    startPower();
    struct Case {
        const char* what;
        int32_t x, y;
        // The expected values come from the 49 corners of the 6 by 6 footprint, measured against
        // height 20: 1500 plus the sum of the differences times 15, divided by 36. At height 44
        // that is 49 * 24 * 15 / 36 = 490, so 1990. On the shoulder at height 15 it is -3675 / 36,
        // cut towards zero to -102, so 1398. The label cuts as well: 1990 / 1500 shows as 132%.
        int32_t efficiency;
        const char* label;  // null: none painted
    } cases[] = {
        {"flat at height 20", 12, 2, 1500, "100% Efficiency"},
        {"flat at height 44", PLATEAU_X, PLATEAU_Y, 1990, "132% Efficiency"},
        {"on the mountain's shoulder (band 1)", 29, 12, 1500 + (49 * -5 * 15) / 36, nullptr},
        {"past the map's edge", (int32_t)MAP_W - 5, 2, 0, nullptr},
    };
    // The card's build tool, with the label on it.
    windFarmCard.activate(kvrCardAdd(&windFarmCard), nullptr);
    // The docks' corners touch the plateau's: it lies within their buffer
    // zone, and shows no label until the zone is cut to the tiles themselves.
    char zoned[24];
    // The check after this one depends on the distance being nonzero, so a changed default stops
    // the test here instead of failing further on.
    ASSERT_EQ(scene.ss.industryDistance, 8u);
    EXPECT_FALSE(wfEfficiencyLabel(KVRCursor{PLATEAU_X + 3, PLATEAU_Y + 3, 0x4000, 0x4000}, zoned, sizeof zoned));
    scene.ss.industryDistance = 0;
    for (const Case& c : cases) {
        EXPECT_EQ(wfEfficiencyAt(c.x, c.y), c.efficiency) << c.what;
        // The cursor in the tile right of the footprint's centre corner.
        const KVRCursor cursor{c.x + 3, c.y + 3, 0x4000, 0x4000};
        // Ties the cursor to the case: a 6 by 6 footprint starts three tiles before the cursor, so
        // the label is for the same ground as the figure checked above.
        EXPECT_EQ(structureBuildRectAt(cursor, 6, 6, 0).x, c.x) << c.what;
        char label[24];
        const bool painted = wfEfficiencyLabel(cursor, label, sizeof label);
        EXPECT_EQ(painted, c.label != nullptr) << c.what;
        if (painted && c.label) {
            EXPECT_STREQ(label, c.label) << c.what;
        }
    }
    char label[24];
    EXPECT_FALSE(wfEfficiencyLabel(KVRCursor{KVR_CURSOR_NONE, 0, 0, 0}, label, sizeof label));
    // The label's paint entry ends with the tool, as does the tool's own.
    const uint32_t painting = scene.paintList.entries.count;
    sceneSetTool(nullptr);
    EXPECT_EQ(scene.paintList.entries.count, painting - 2);
}

TEST_F(PowerGame, WindFarmOutputTilesAndOneTurbineATick) {
    startPower();
    KVRWindFarm* f = newWind(12, 12, 1);
    KVRIndustry* ind = f->base.industry;
    EXPECT_EQ(f->efficiency, 1500);
    EXPECT_EQ(ind->accept, (uint32_t)(RES_METAL | RES_PLASTICS));
    EXPECT_EQ(ind->capacity.amount[METAL], 200000);
    EXPECT_EQ(ind->capacity.amount[PLASTICS], 30000);
    // The 5 and the 2 are the shadow numbers that the layout test expects for a single turbine in
    // column 2, tile rows 2 and 3, shifted left by 8 bits. The tiles at (0, 0) and (5, 5) hold no
    // shadow and show just the border bits.
    EXPECT_EQ(scene.map.tiles[12 + 2][12 + 2], 0x02D00500u);
    EXPECT_EQ(scene.map.tiles[12 + 3][12 + 2], 0x02D00200u);
    EXPECT_EQ(scene.map.tiles[12][12], 0x02D03000u);
    EXPECT_EQ(scene.map.tiles[12 + 5][12 + 5], 0x02D04800u);
    // Two turbines' worth: one turbine a tick.
    ind->stock.amount[METAL] = 200000;
    ind->stock.amount[PLASTICS] = 30000;
    // Unlike the solar farm, which turns two units into panels in one tick, the wind farm builds
    // one turbine and keeps the second share for the next tick. The third tick finds the stock
    // empty and adds nothing.
    tick();
    EXPECT_EQ(f->turbines, 2u);
    tick();
    EXPECT_EQ(f->turbines, 3u);
    EXPECT_EQ(ind->stock.amount[METAL], 0);
    tick();
    EXPECT_EQ(f->turbines, 3u);
    weather(0, 1000, 0);
    tick();
    // Three turbines times efficiency 1500 times wind 1000.
    EXPECT_EQ(power().kindSupply[KVR_SOURCE_WIND], 4500000u);
    EXPECT_STREQ(wfOutputText(f), "4.50 MW");
    EXPECT_STREQ(wfStatusText(), "Generating power");
    EXPECT_STREQ(ind->moveWarning(ind), "Your progress expanding the wind farm will be lost.");
    KVRWindFarm* full = newWind(2, 2, 30);
    tick();
    EXPECT_EQ(power().kindSupply[KVR_SOURCE_WIND], 4500000u + 45000000u);
    EXPECT_STREQ(wfDescriptionText(full, "own"), "Fully expanded");
    // Built after the output sums, since its ground slopes from x 24 on and its efficiency would
    // differ from the 1500 used in them.
    KVRWindFarm* one = newWind(22, 20, 1);
    EXPECT_EQ(one->base.industry->moveWarning(one->base.industry), nullptr);
    weather(0, 0, 0);
    tick();
    EXPECT_STREQ(wfStatusText(), "Inactive");
}

// ---- geothermal ----

TEST_F(PowerGame, OneUnitOfFoodGivesFifteenMegawattsForSixThousandTicks) {
    startPower();
    KVRGeothermal* g = newGeo(2, 10);
    KVRIndustry* ind = g->base.industry;
    // The output stays 0 until the first tick; building the plant doesn't set it.
    EXPECT_EQ(g->output, 0u);
    EXPECT_EQ(ind->accept, (uint32_t)RES_FOOD);
    EXPECT_EQ(ind->capacity.amount[FOOD], 16000);
    EXPECT_EQ(scene.map.tiles[10][2], 0x15C00000u);
    EXPECT_EQ(scene.map.tiles[13][5], 0x05C00000u);
    tick();
    EXPECT_EQ(g->output, (uint32_t)GEO_WATTS);
    EXPECT_EQ(power().kindSupply[KVR_SOURCE_GEOTHERMAL], 1500000u);
    // Stocks count in thousandths, so 1000 is the one unit named in the test. It has to last
    // exactly 6000 ticks: the last of them is still fed and leaves 0 in stock, and the tick after
    // the loop falls back to GEO_WATTS.
    ind->stock.amount[FOOD] = 1000;
    for (int t = 0; t < 6000; t++) {
        tick();
        if (g->output != GEO_FED_WATTS) {
            ADD_FAILURE() << "unfed at tick " << t;
            // Stops at the first unfed tick; otherwise an early end of the Food would report
            // thousands of equal failures.
            break;
        }
    }
    EXPECT_EQ(power().kindSupply[KVR_SOURCE_GEOTHERMAL], 15000000u);
    EXPECT_EQ(ind->stock.amount[FOOD], 0);
    tick();
    EXPECT_EQ(g->output, (uint32_t)GEO_WATTS);
}

TEST_F(PowerGame, GeothermalPlacementNeedsItsDeposit) {
    startPower();
    const KVRStructureKind* kind = cardStructureKind(&geothermalCard);
    KVRDeposit d{5, 12, DEPOSIT_TYPE_GEOTHERMAL, 0};
    pListAddV(&scene.map.depositList, 1, &d);
    KVRDeposit ore{20, 12, DEPOSIT_TYPE_ORE, 0};
    pListAddV(&scene.map.depositList, 1, &ore);
    const struct {
        KVRRect r;
        bool allowed;
    } rows[] = {{{2, 10, 4, 4}, true}, {{5, 12, 4, 4}, true}, {{6, 12, 4, 4}, false}, {{2, 8, 4, 4}, false},
                {{17, 9, 4, 4}, false}};
    // The footprint has to cover the deposit's own tile at (5, 12). A 4 by 4 rectangle from (2,
    // 10) reaches x 5 and y 13 and includes it, one from (5, 12) has it in its first corner, and
    // those from (6, 12) and (2, 8) miss it by one tile. The last covers the ore at (20, 12),
    // which is the wrong type.
    for (const auto& r : rows) {
        const char* refusal = kind->terrainCheck(kind, r.r);
        if (r.allowed) {
            EXPECT_EQ(refusal, nullptr) << r.r.x << "," << r.r.y;
        } else {
            EXPECT_STREQ(refusal, "Must be placed on a Geothermal deposit.") << r.r.x << "," << r.r.y;
        }
    }
    EXPECT_EQ(kvrDepositCard(DEPOSIT_TYPE_GEOTHERMAL), &geothermalCard);
}

// ---- installed totals ----

TEST_F(PowerGame, InstalledTotalsReturnAfterExpandingAndDestroyingEachPlant) {
    startPower();
    // Installed totals follow the two ends of a range, not the current level of 500 or 400. One
    // panel gives 1000 W per level, so 100 to 900 makes 100000 to 900000; one turbine on flat
    // ground gives 1500 W per level, so 50 to 800 makes 75000 to 1200000.
    scene.power.sun = KVRAmbientRange{100, 900, 500, 500};
    scene.power.wind = KVRAmbientRange{50, 800, 400, 400};
    struct Row {
        const char* what;
        // A function rather than a finished plant, so that the plant is built inside the loop,
        // after the totals to compare with have been read. The lambdas capture nothing and
        // therefore convert to this plain pointer.
        KVRStructure* (*build)();
        std::vector<std::pair<uint32_t, int32_t>> expansion;
        int64_t min, max;  // one unit's installed output
        bool grows;
    } rows[] = {
        {"dam", [] { return &newDam()->base; }, {{METAL, 100000}, {CEMENT, 100000}}, 0, 10000000, true},
        {"solar farm", [] { return &newSolar(12, 2, 1)->base; },
         {{METAL, 6000}, {GLASS, 9000}, {SEMICONDUCTORS, 3000}}, 100000, 900000, true},
        {"wind farm", [] { return &newWind(12, 12, 1)->base; }, {{METAL, 100000}, {PLASTICS, 15000}},
         1500 * 50, 1500 * 800, true},
        {"geothermal plant", [] { return &newGeo(2, 10)->base; }, {}, 1500000, 15000000, false},
    };
    for (const Row& r : rows) {
        const uint64_t min0 = power().installedMin, max0 = power().installedMax;
        KVRStructure* s = r.build();
        EXPECT_EQ(power().installedMin - min0, (uint64_t)r.min) << r.what;
        EXPECT_EQ(power().installedMax - max0, (uint64_t)r.max) << r.what;
        // One unit's worth, so the tick adds exactly one unit and both totals double. The
        // geothermal plant has no expansion and stays at one.
        for (auto [i, a] : r.expansion) s->industry->stock.amount[i] = a;
        tick();
        const uint64_t units = r.grows ? 2 : 1;
        EXPECT_EQ(power().installedMin - min0, units * (uint64_t)r.min) << r.what;
        EXPECT_EQ(power().installedMax - max0, units * (uint64_t)r.max) << r.what;
        // Removing the plant has to take back the unit added by the tick as well as the first one.
        // It also leaves the place and the totals as they were for the next row.
        dispose(&s->disposable);
        EXPECT_EQ(power().installedMin, min0) << r.what;
        EXPECT_EQ(power().installedMax, max0) << r.what;
    }
}

// ---- the dam's terrain ----

// Sets the six corners that an orientation's test reads at (x, y) so that
// it passes.
void setSides(int32_t x, int32_t y, int32_t orientation) {
    uint8_t** h = scene.map.heights;
    const uint8_t lo = scene.map.seaLevel - 1, hi = scene.map.seaLevel + 5;
    // The tests for 0 and 2 read the corners at x and x + 6, those for 1 and 3 the corners at y
    // and y + 6, in both cases the middle three of the side. The two pairs share no corner, so one
    // of each can be set on the same site, but 0 and 2 overwrite each other, as do 1 and 3.
    for (int32_t i = 2; i <= 4; i++) {
        switch (orientation) {
        case 0: h[y + i][x + 6] = lo, h[y + i][x] = hi; break;
        case 2: h[y + i][x + 6] = hi, h[y + i][x] = lo; break;
        case 1: h[y][x + i] = lo, h[y + 6][x + i] = hi; break;
        case 3: h[y][x + i] = hi, h[y + 6][x + i] = lo; break;
        }
    }
}

TEST_F(PowerGame, DamOrientationTestsRunInTheOrderZeroTwoOneThree) {
    startPower();
    const struct {
        std::vector<int32_t> passes;
        int32_t orientation;
    } rows[] = {{{}, -1}, {{0}, 0}, {{2}, 2}, {{1}, 1}, {{3}, 3},
                {{0, 1}, 0}, {{1, 2}, 2}, {{3, 2}, 2}, {{3, 0}, 0}, {{1, 0}, 0}};
    const KVRStructureKind* kind = cardStructureKind(&damCard);
    for (const auto& r : rows) {
        // Each row needs untouched land at (12, 10); corners raised for an earlier row would let a
        // later one pass a test it doesn't list.
        dispose(&scene.disposable);
        startPower();
        // The order of the calls doesn't matter: {3, 0} and {0, 1} both give 0, because the order
        // under test is the one damOrientation uses.
        for (int32_t o : r.passes) setSides(12, 10, o);
        EXPECT_EQ(damOrientation(12, 10), r.orientation) << r.passes.size();
        const char* refusal = kind->terrainCheck(kind, KVRRect{12, 10, 6, 6});
        if (r.orientation < 0) {
            EXPECT_STREQ(refusal, "Must be placed on a mountainside touching the sea.");
        } else {
            EXPECT_EQ(refusal, nullptr);
        }
    }
    // The fixture's own site.
    EXPECT_EQ(damOrientation(DAM_X, DAM_Y), 0);
}

TEST_F(PowerGame, DamTilesFollowItsOrientation) {
    startPower();
    struct Row {
        int32_t orientation;
        // The tiles without the 0x40000000 bit: two at each end of the dam, on its high side. For
        // orientation 0 the mountain is at x, so they lie at dx 0 and 1; for orientation 1 it is
        // at y + 6, so they lie at dy 4 and 5.
        std::vector<std::pair<int32_t, int32_t>> bare;
    } rows[] = {
        {0, {{0, 0}, {1, 0}, {0, 5}, {1, 5}}},
        {2, {{4, 0}, {5, 0}, {4, 5}, {5, 5}}},
        {1, {{0, 4}, {0, 5}, {5, 4}, {5, 5}}},
        {3, {{0, 0}, {0, 1}, {5, 0}, {5, 1}}},
    };
    for (const Row& r : rows) {
        dispose(&scene.disposable);
        startPower();
        setSides(12, 10, r.orientation);
        KVRDam* dam = damNewL(LOC, 12, 10, kvrIndustryNewL(LOC), 1);
        EXPECT_EQ(dam->orientation, r.orientation);
        EXPECT_EQ(dam->base.z, scene.map.seaLevel - 1);
        EXPECT_EQ(dam->base.flags, (uint32_t)KVR_FLAGS_INDUSTRY);
        for (int32_t dy = 0; dy < 6; dy++)
            for (int32_t dx = 0; dx < 6; dx++) {
                bool bare = false;
                for (auto [bx, by] : r.bare) bare |= bx == dx && by == dy;
                EXPECT_EQ(scene.map.tiles[10 + dy][12 + dx], bare ? 0x06C00000u : 0x46C00000u)
                    << r.orientation << ": " << dx << "," << dy;
                // The bare tiles belong to the dam like the rest, so the grid has to point to it
                // there too.
                EXPECT_EQ(scene.map.structureGrid[10 + dy][12 + dx], &dam->base);
            }
    }
}

// A rugged map of terraces at the two heights the test looks for.
uint8_t terraced(uint32_t x, uint32_t y, uint64_t* state) {
    *state = (*state * 0x5DEECE66Dull + 11) & ((1ull << 48) - 1);
    // One generator step is taken per corner, so the map depends on the seed and on the order of
    // the calls. One corner in eight on average leaves its terrace for height 12, which breaks
    // some footprints; the third kind of terrace, 12 to 14, never has either of the wanted
    // heights.
    const uint32_t r = (uint32_t)(*state >> 17) % 8;
    const uint8_t lo = MAP_GEN_SEA_LEVEL - 1, hi = MAP_GEN_SEA_LEVEL + 5;
    // Long runs of one height along both axes, so that footprints fit.
    if ((x / 7 + y / 5) % 3 == 0) return r < 7 ? lo : 12;
    if ((x / 7 + y / 5) % 3 == 1) return r < 7 ? hi : 12;
    return (uint8_t)(12 + r % 3);
}

TEST_F(PowerGame, ThePreviewIsTheMiddleOfEveryFittingFootprint) {
    // Sets up the scene by itself instead of through startPower, because it needs a map with many
    // dam sites of all kinds. Width and height differ, so that mixing them up would show.
    industrytest::netTables();
    sceneInit0("preview");
    scene.coreIndustry = kvrIndustryNewL(LOC);
    const uint32_t w = 64, h = 48;
    std::vector<uint8_t> corners((size_t)(w + 1) * (h + 1));
    uint64_t state = 99;
    for (uint32_t y = 0; y <= h; y++)
        for (uint32_t x = 0; x <= w; x++) corners[(size_t)y * (w + 1) + x] = terraced(x, y, &state);
    kvrMapInitHeights(&scene.map, &scene.disposable, w + 1, h + 1, corners.data(), 5);
    sceneStart();
    std::vector<uint8_t> mask((size_t)w * h), expected((size_t)w * h);
    damPreviewMask(&scene.map, mask.data());
    uint32_t fitting = 0;
    uint8_t** hh = scene.map.heights;
    const uint8_t lo = MAP_GEN_SEA_LEVEL - 1, hi = MAP_GEN_SEA_LEVEL + 5;
    // Marks the tiles of one footprint's middle strip. Strips may overlap; a tile is then simply
    // set again, while fitting counts the footprints.
    auto mark = [&](int32_t x0, int32_t y0, int32_t cols, int32_t rows) {
        for (int32_t j = y0; j < y0 + rows; j++)
            for (int32_t i = x0; i < x0 + cols; i++) expected[(size_t)j * w + (size_t)i] = 1;
        fitting++;
    };
    // Every footprint whose six tested corners of either axis lie on the
    // map: its middle rows when it passes an along-x test, its middle
    // columns when it passes an along-y test (one footprint may pass both).
    for (int32_t y = -2; y + 4 <= (int32_t)h; y++)
        for (int32_t x = -2; x + 4 <= (int32_t)w; x++) {
            const int32_t o = damOrientation(x, y);
            // A footprint may hang two tiles over the map's edge, since just its middle corners
            // are read: at y -2 the along-x test uses corner rows 0, 1 and 2. Along x, however,
            // both x and x + 6 have to lie on the map.
            if (x >= 0 && x + 6 <= (int32_t)w && y >= -2 && y + 4 <= (int32_t)h) {
                auto col = [&](int32_t cx, uint8_t v) {
                    return hh[y + 2][cx] == v && hh[y + 3][cx] == v && hh[y + 4][cx] == v;
                };
                const bool passes = (col(x + 6, lo) && col(x, hi)) || (col(x + 6, hi) && col(x, lo));
                // The along-x tests come first: a footprint passing one gets 0 or 2.
                EXPECT_EQ(passes, o == 0 || o == 2) << x << "," << y;
                if (passes) mark(x, y + 2, 6, 2);
            }
            if (y >= 0 && y + 6 <= (int32_t)h && x >= -2 && x + 4 <= (int32_t)w) {
                auto row = [&](int32_t cy, uint8_t v) {
                    return hh[cy][x + 2] == v && hh[cy][x + 3] == v && hh[cy][x + 4] == v;
                };
                const bool passes = (row(y, lo) && row(y + 6, hi)) || (row(y, hi) && row(y + 6, lo));
                // Checked in this direction only. A footprint that passes along y may still report
                // 0 or 2, because the along-x tests win; its strip is marked all the same.
                if (o == 1 || o == 3) {
                    EXPECT_TRUE(passes) << x << "," << y;
                }
                if (passes) mark(x + 2, y, 2, 6);
            }
        }
    // Without enough fitting footprints, two empty masks would compare equal and prove nothing.
    EXPECT_GT(fitting, 10u);
    EXPECT_EQ(mask, expected);
    // The preview hangs on the current tool and goes with it.
    const uint32_t rendering = scene.renderList.entries.count;
    damCard.activate(kvrCardAdd(&damCard), nullptr);
    // The tool's footprint and the dam's own preview.
    EXPECT_EQ(scene.renderList.entries.count, rendering + 2);
    sceneSetTool(nullptr);
    EXPECT_EQ(scene.renderList.entries.count, rendering);
}

// ---- saves ----

class PlantSave : public PowerGame {
protected:
    // Points into the running scene. After reinit it must not be used, so the round trip copies
    // stored beforehand and finds the loaded dam through structureGrid.
    KVRDam* dam = nullptr;
    // Every plant, each in a state of its own, after a few ticks.
    void startPlants(uint64_t stored) {
        startPower();
        kvrTrainCoreNewL(LOC, 2, 2, 0, scene.coreIndustry);
        dam = newDam(3);
        dam->stored = stored;
        // The deliveries stay below what one more unit needs (100000 Metal for the dam, 9000 Glass
        // for a panel), so nothing expands during the ticks and the records carry partly filled
        // stocks.
        dam->base.industry->stock.amount[METAL] = 4000;
        newSolar(12, 2, 8)->base.industry->stock.amount[GLASS] = 5000;
        newWind(12, 12, 7);
        newWind(PLATEAU_X, PLATEAU_Y, 2);
        newGeo(2, 10)->base.industry->stock.amount[FOOD] = 3;
        weather(300, 400, 500);
        for (int t = 0; t < 5; t++) tick();
    }
};

TEST_F(PlantSave, EveryPlantSavesLoadsAndSavesToTheSameBytes) {
    startPlants(0x123456789ull);  // above 32 bits
    // Both values have to be taken before reinit. The store is read here rather than assumed to
    // equal the argument, because the five ticks have changed it.
    const uint64_t digest = worldfixture::worldDigest(false), stored = dam->stored;
    const std::vector<uint8_t> first = industrytest::mapBytes();
    reinit();
    Thrown t = loadMap(first);
    ASSERT_FALSE(t.thrown) << t.message << " / " << t.cause;
    EXPECT_EQ(industrytest::mapBytes(), first);
    EXPECT_EQ(worldfixture::worldDigest(false), digest);
    const KVRDam* loaded = reinterpret_cast<const KVRDam*>(scene.map.structureGrid[DAM_Y][DAM_X]);
    EXPECT_EQ(loaded->stored, stored);
    // Confirms that the value still needs more than 32 bits after the ticks; otherwise a reader
    // that dropped the upper half would go unnoticed.
    EXPECT_GT(stored, 0xFFFFFFFFull);
    EXPECT_EQ(loaded->turbines, 3u);
    EXPECT_EQ(loaded->orientation, 0);
}

TEST_F(PlantSave, AVersionZeroDamLoadsAndIsWrittenBackInTheCurrentVersion) {
    // Above the signed 32-bit range but within the unsigned one, so the store still fits the old
    // record's u32.
    startPlants(3000000000ull);
    const std::vector<uint8_t> current = industrytest::mapBytes();
    const size_t at = kindRecordOf(current, "damRead");
    ASSERT_EQ(current[at], DAM_VERSION);
    // Version 0: the reservoir as a u32.
    std::vector<uint8_t> old = current;
    old[at] = 0;
    // The current record keeps the store in bytes 12 to 19, low half first. Below 2^32 the upper
    // half is zero, so cutting out bytes 16 to 19 leaves the u32 form with the same value.
    old.erase(old.begin() + (long)(at + 16), old.begin() + (long)(at + 20));
    reinit();
    Thrown t = loadMap(old);
    ASSERT_FALSE(t.thrown) << t.message << " / " << t.cause;
    EXPECT_EQ(industrytest::mapBytes(), current);
}

TEST_F(PlantSave, ANewerRecordIsRefusedWithTheRunningGameUnchanged) {
    startPlants(777);
    const std::vector<uint8_t> good = smallgame::savedBytes();
    const uint64_t running = worldfixture::worldDigest();
    const struct {
        const char* reader;
        uint8_t version;
    } rows[] = {{"damRead", 2}, {"solarFarmRead", 1}, {"windFarmRead", 1}, {"geothermalRead", 2}};
    for (const auto& r : rows) {
        std::vector<uint8_t> bad = good;
        // The record starts with its version byte, so this changes the version and nothing else.
        bad[kindRecordOf(bad, r.reader)] = r.version;
        InputStream in = memoryInputStream(bad.size(), bad.data());
        Thrown t = captureThrow([&] { sceneReplaceL(&in); });
        EXPECT_TRUE(t.thrown) << r.reader;
        EXPECT_NE(t.message.find("At structure "), std::string::npos) << t.message;
        // Searching backwards from position 0 can only match at the start, so the cause has to
        // begin with the failing reader's name.
        EXPECT_EQ(t.cause.rfind("In " + std::string(r.reader), 0), 0u) << t.cause;
        EXPECT_EQ(worldfixture::worldDigest(), running) << r.reader;
        EXPECT_EQ(reinterpret_cast<KVRDam*>(scene.map.structureGrid[DAM_Y][DAM_X])->stored, dam->stored);
    }
    // A reservoir above its capacity and a turbine count outside 1..5.
    for (auto [field, size] : {std::pair<size_t, size_t>{12, 8}, {20, 4}}) {
        std::vector<uint8_t> bad = good;
        const size_t at = kindRecordOf(bad, "damRead") + field;
        // The offsets count from the start of the dam's record: the store takes 8 bytes at 12 and
        // the turbine count 4 bytes at 20. Filling either with 0xFF gives the largest value the
        // field can hold, and the refused load must again leave the running game as it was.
        memset(&bad[at], 0xFF, size);
        InputStream in = memoryInputStream(bad.size(), bad.data());
        Thrown t = captureThrow([&] { sceneReplaceL(&in); });
        EXPECT_TRUE(t.thrown) << field;
        EXPECT_EQ(worldfixture::worldDigest(), running);
    }
}

// Every cut of the plants' records and a flipped bit in each of their
// bytes: each load either succeeds or refuses, never more.
TEST_F(PlantSave, CutOrFlippedPlantRecordsAreLoadedOrRefused) {
    startPlants(123456);
    const std::vector<uint8_t> good = industrytest::mapBytes();
    // The range starts a little before the dam's record and ends inside or just after the
    // geothermal plant's. It covers the solar and wind farms because startPlants builds the dam
    // first and the geothermal plant last.
    const size_t from = kindRecordOf(good, "damRead") - 24, to = kindRecordOf(good, "geothermalRead") + 16;
    cutAndFlip(good, from, to);
}

}  // namespace
