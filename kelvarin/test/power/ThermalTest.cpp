// The fuel-burning and fuel-making plants in a scene with a known demand and
// supply, one whole tick at a time: the steam plants' burn and the
// electrofuel plant's use of a surplus as a table, the installed totals over
// a plant's life, set-up, status and the saves of every thermal plant.
#include <algorithm>
#include <string>

#include "CaptureSupport.h"
#include "IndustryFixture.h"
#include "KVRIO.h"
#include "MapFile.h"
#include "SceneSave.h"
#include "ThermalFixture.h"
#include "structures/ElectrofuelPlant.h"
#include "structures/Nuclear.h"
#include "structures/PowerPlant.h"

using namespace thermaltest;

namespace {

constexpr uint32_t FUEL = 9, FOOD = 7, ORE = 0, METAL = 1, MINERALS = 2;

KVRPowerPlant* steamAt(int32_t x, int32_t y, int32_t fuel, bool fed) {
    KVRPowerPlant* p = reinterpret_cast<KVRPowerPlant*>(powerPlantBuild(x, y));
    p->base.industry->stock.amount[FUEL] = fuel;
    p->base.industry->stock.amount[FOOD] = fed ? 1000 : 0;
    return p;
}

// One row: the known totals, up to two steam plants (Fuel, fed) and an
// electrofuel plant, and what one tick leaves.
struct Row {
    const char* what;
    uint64_t demand, supply;
    int steamPlants;
    int32_t fuel;
    bool fed;
    bool electrofuel;
    uint32_t units[2];          // each steam plant's units
    uint32_t maxUnits;          // the first steam plant's
    uint32_t efpUnits;          // electrofuel units asked for
    int32_t fuelMade;           // electrofuel Fuel made
    uint64_t lastSupply, lastDemand;
};

constexpr int32_t FULL = (int32_t)PP_FUEL_CAPACITY;

const Row ROWS[] = {
    {"60 MW short, full store and Food: 150 units, the rest open", 60000000, 0, 1, FULL, true, false,
     {150, 0}, 150, 0, 0, 54000000, 60000000},
    {"1 W short burns one unit", 1, 0, 1, FULL, true, false, {1, 0}, 150, 0, 0, 360000, 1},
    {"1000 of 1000000 Fuel unfed: at most one unit", 60000000, 0, 1, 1000, false, false, {1, 0}, 1, 0, 0,
     360000, 60000000},
    {"no Fuel: nothing", 60000000, 0, 1, 0, true, false, {0, 0}, 0, 0, 0, 0, 60000000},
    {"no shortfall: standing by", 10000000, 30000000, 1, FULL, true, false, {0, 0}, 150, 0, 0, 30000000,
     10000000},
    {"two plants split a shortfall in tick order", 60000000, 0, 2, FULL, true, false, {150, 17}, 150, 0, 0,
     54000000 + 17 * 360000, 60000000},
    {"a surplus of exactly 1.2 MW runs nothing", 0, 1200000, 0, 0, false, true, {0, 0}, 0, 0, 0, 1200000, 0},
    {"a surplus of 1200001 W runs one unit", 0, 1200001, 0, 0, false, true, {0, 0}, 0, 1, 1, 1200001, 1200000},
    {"a surplus of 500 MW: 150 units at 180 MW, the steam plant idle", 0, 500000000, 1, FULL, true, true,
     {0, 0}, 150, 150, 150, 500000000, 180000000},
    {"a shortfall: the electrofuel plant does nothing, steam covers it", 3600000, 0, 1, FULL, true, true,
     {10, 0}, 150, 0, 0, 3600000, 3600000},
};

TEST_F(ThermalGame, OneTickOfTheThermalPlantsAgainstAKnownBalance) {
    for (const Row& r : ROWS) {
        startPlain();
        known.demand = r.demand;
        known.supply = r.supply;
        KVRPowerPlant* steam[2] = {};
        for (int i = 0; i < r.steamPlants; i++) steam[i] = steamAt(10 + 6 * i, 10, r.fuel, r.fed);
        KVRElectrofuelPlant* efp =
            r.electrofuel ? reinterpret_cast<KVRElectrofuelPlant*>(efpBuild(30, 30)) : nullptr;
        tick();
        for (int i = 0; i < r.steamPlants; i++) {
            EXPECT_EQ(steam[i]->units, r.units[i]) << r.what << ", plant " << i;
            EXPECT_EQ(steam[i]->base.industry->stock.amount[FUEL], r.fuel - (int32_t)r.units[i]) << r.what;
        }
        if (steam[0]) {
            EXPECT_EQ(steam[0]->maxUnits, r.maxUnits) << r.what;
        }
        if (efp) {
            EXPECT_EQ(efp->units, r.efpUnits) << r.what;
            EXPECT_EQ(efp->base.industry->stock.amount[FUEL], r.fuelMade) << r.what;
            EXPECT_EQ(efpPowerUsage(efp), r.efpUnits * EFP_UNIT_WATTS) << r.what;
        }
        EXPECT_EQ(scene.power.lastSupply, r.lastSupply) << r.what;
        EXPECT_EQ(scene.power.lastDemand, r.lastDemand) << r.what;
        uint64_t steamSupply = 0;
        for (int i = 0; i < r.steamPlants; i++) steamSupply += (uint64_t)steam[i]->units * PP_UNIT_WATTS;
        EXPECT_EQ(scene.power.kindSupply[4], steamSupply) << r.what;
        dispose(&scene.disposable);
    }
}

// What stays on the next ticks: the steam plant offers what it could burn,
// the electrofuel plant keeps its last request when the surplus goes.
TEST_F(ThermalGame, CapacityAndTheLastRequestOutlastTheTick) {
    startPlain();
    KVRPowerPlant* steam = steamAt(10, 10, 1000, false);
    KVRElectrofuelPlant* efp = reinterpret_cast<KVRElectrofuelPlant*>(efpBuild(30, 30));
    known.supply = 12000000;
    tick();
    // Nothing burnt, yet min(maxUnits, Fuel) units count as available.
    EXPECT_EQ(steam->units, 0u);
    EXPECT_EQ(scene.power.lastCapacity, 12000000u + 360000u);
    EXPECT_EQ(scene.power.kindCapacity[4], 360000u);
    EXPECT_EQ(efp->units, 10u);
    known.supply = 0;
    tick();
    EXPECT_EQ(efp->units, 10u);
    EXPECT_EQ(efpPowerUsage(efp), 12000000u);
    EXPECT_EQ(scene.power.lastDemand, 0u) << "nothing drawn without a surplus";
    EXPECT_EQ(efp->base.industry->stock.amount[FUEL], 10);
    // Food in store raises the maximum tenfold without being eaten.
    steam->base.industry->stock.amount[FOOD] = 3;
    tick();
    EXPECT_EQ(steam->maxUnits, 1u) << "1000 thousandths give 54000 W at the fed rate";
    EXPECT_EQ(steam->base.industry->stock.amount[FOOD], 3);
    steam->base.industry->stock.amount[FUEL] = FULL / 2;
    tick();
    EXPECT_EQ(steam->maxUnits, 75u);
}

TEST(SteamPlant, MaxUnitsAndStatus) {
    struct Case {
        bool fed;
        int32_t fuel, capacity;
        uint32_t maxUnits;
    } cases[] = {
        {true, FULL, FULL, 150},  {false, FULL, FULL, 15}, {false, 1000, FULL, 1}, {true, 1, FULL, 1},
        {false, 0, FULL, 0},      {true, -5, FULL, 0},     {true, 10, 0, 0},       {true, FULL / 2, FULL, 75},
        {true, 2 * FULL, FULL, 300},
    };
    for (const Case& c : cases)
        EXPECT_EQ(ppMaxUnits(c.fed, c.fuel, c.capacity), c.maxUnits) << c.fuel << "/" << c.capacity;
    EXPECT_STREQ(ppStatusText(3, 0), "Generating power");
    EXPECT_STREQ(ppStatusText(0, 1), "On standby");
    EXPECT_STREQ(ppStatusText(0, 0), "Out of fuel");
    EXPECT_STREQ(ppStatusTooltip(0, 0), "The power plant cannot generate power because it has no fuel");
}

// The installed maximum grows with each plant and is back where it was
// after each is destroyed; the electrofuel plant installs nothing.
TEST_F(ThermalGame, InstalledTotalsFollowEachPlantsLife) {
    startPlain();
    const uint64_t min0 = scene.power.installedMin, max0 = scene.power.installedMax;
    struct Case {
        const char* what;
        KVRStructure* (*build)(int32_t, int32_t);
        uint64_t added;
    } cases[] = {
        {"steam", powerPlantBuild, PP_INSTALLED},
        {"nuclear", nuclearPlantBuild, NP_INSTALLED},
        {"electrofuel", efpBuild, 0},
    };
    for (const Case& c : cases) {
        const size_t industries = scene.industryIDs.objects.count;
        KVRStructure* s = c.build(20, 20);
        EXPECT_EQ(scene.power.installedMax, max0 + c.added) << c.what;
        EXPECT_EQ(scene.power.installedMin, min0) << c.what;
        s->destroy(s);
        EXPECT_EQ(scene.power.installedMax, max0) << c.what;
        EXPECT_EQ(scene.industryIDs.objects.count, industries) << c.what << ": its industry went with it";
        EXPECT_EQ(scene.map.structureGrid[21][21], nullptr) << c.what;
    }
}

TEST_F(ThermalGame, SetUpOfTheSteamAndElectrofuelPlants) {
    startPlain();
    KVRStructure* steam = powerPlantBuild(10, 10);
    KVRIndustry* ind = steam->industry;
    EXPECT_EQ(ind->accept, (uint32_t)(RES_FUEL | RES_FOOD));
    EXPECT_EQ(ind->provide, 0u);
    EXPECT_EQ(ind->capacity.amount[FUEL], FULL);
    EXPECT_EQ(ind->capacity.amount[FOOD], 16000);
    EXPECT_EQ(ind->card, &powerPlantCard);
    EXPECT_EQ(steam->z, MAP_GEN_SEA_LEVEL) << "steam plants stand at sea level";
    EXPECT_EQ(steam->flags, (uint32_t)KVR_FLAGS_INDUSTRY);
    for (int32_t y = 10; y < 14; y++)
        for (int32_t x = 10; x < 14; x++) {
            EXPECT_EQ(scene.map.structureGrid[y][x], steam);
            EXPECT_EQ(scene.map.tiles[y][x], x == 11 && y == 11 ? 0x45D00100u : 0x45D00000u) << x << "," << y;
        }
    KVRStructure* efp = efpBuild(20, 10);
    ind = efp->industry;
    EXPECT_EQ(ind->provide, (uint32_t)RES_FUEL);
    EXPECT_EQ(ind->accept, 0u);
    EXPECT_EQ(ind->maxDemand, EFP_ALLOWANCE);
    EXPECT_EQ(ind->capacity.amount[FUEL], (int32_t)EFP_FUEL_CAPACITY);
    EXPECT_EQ(efp->z, LAND);
    EXPECT_EQ(efp->rect.w, 3);
    EXPECT_EQ(scene.map.structureGrid[12][22], efp);
    EXPECT_EQ(scene.map.structureGrid[12][23], nullptr);
    EXPECT_EQ(electrofuelPlantCard.code, 51u);
    EXPECT_EQ(powerPlantCard.type, (uint32_t)CT_POWER_BUILD);
    EXPECT_EQ(nuclearPlantCard.type, (uint32_t)CT_RARE);
    // Placement: the highest corner must lie at sea level; off the map is the bounds check's.
    const KVRStructureKind* kind = cardStructureKind(&powerPlantCard);
    EXPECT_EQ(kind->terrainCheck(kind, KVRRect{0, 0, 4, 4}), nullptr);
    EXPECT_STREQ(kind->terrainCheck(kind, KVRRect{2, 0, 4, 4}), "Must be placed just above sea level.");
    EXPECT_STREQ(kind->terrainCheck(kind, KVRRect{20, 20, 4, 4}), "Must be placed just above sea level.");
    EXPECT_EQ(kind->terrainCheck(kind, KVRRect{46, 0, 4, 4}), nullptr);
}

// ---- [SECTION] saves ----

using industrytest::kindRecordOf;
using industrytest::loadMap;

class ThermalSave : public ThermalGame {
protected:
    KVRNuclearPlant* nuclear = nullptr;
    // The shared world with one plant of each thermal kind, each in a state of its own.
    void startFull() {
        startWorld();
        steamAt(20, 0, 12345, true);
        efpBuild(26, 0);
        nuclear = reinterpret_cast<KVRNuclearPlant*>(nuclearPlantBuild(20, 16));
        KVRIndustry* ind = nuclear->base.industry;
        ind->powerLimit = 255;
        ind->stock.amount[ORE] = ind->stock.amount[MINERALS] = 300000;
        ind->stock.amount[FOOD] = 100;
        for (int t = 0; t < 30; t++) sceneTick();
        nuclear->integrity = 0x3000000;
        nuclear->warningTimer = 321;
    }
    void reinit() {
        dispose(&scene.disposable);
        sceneInit0("thermal");
    }
};

TEST_F(ThermalSave, EveryThermalPlantSavesLoadsAndSavesToTheSameBytes) {
    startFull();
    ASSERT_GT(nuclear->output, 0u);
    const uint32_t output = nuclear->output;
    const uint64_t before = worldfixture::worldDigest(false);
    const std::vector<uint8_t> first = industrytest::mapBytes();
    reinit();
    Thrown t = loadMap(first);
    ASSERT_FALSE(t.thrown) << t.message << " / " << t.cause;
    EXPECT_EQ(industrytest::mapBytes(), first);
    EXPECT_EQ(worldfixture::worldDigest(false), before);
    KVRNuclearPlant* loaded = reinterpret_cast<KVRNuclearPlant*>(scene.map.structureGrid[16][20]);
    ASSERT_NE(loaded, nullptr);
    EXPECT_EQ(loaded->output, output);
    EXPECT_EQ(loaded->integrity, 0x3000000u);
    EXPECT_EQ(loaded->warningTimer, 321u);
    EXPECT_EQ(loaded->smokeTimer, 0u);
    EXPECT_EQ(loaded->base.destroy, nuclearPlantDetonate);
    // The installed totals are rebuilt by the plants, not saved.
    EXPECT_EQ(scene.power.installedMax, (uint64_t)PP_INSTALLED + NP_INSTALLED);
}

// A version-0 nuclear record (no warning timer) loads and is written back in
// version 1; a version above each reader's own is refused with its reader
// named, and the running game is left as it was.
TEST_F(ThermalSave, OldAndNewerRecordsOfTheThermalPlants) {
    startFull();
    const std::vector<uint8_t> good = industrytest::mapBytes();
    const size_t at = kindRecordOf(good, "nuclearPlantRead");
    // The record is framed by its length just before the reader's name's
    // industry index; version 0 drops the last u32 of the kind record.
    std::vector<uint8_t> v0 = good;
    v0[at] = 0;
    v0.erase(v0.begin() + (long)at + 20, v0.begin() + (long)at + 24);
    reinit();
    Thrown t = loadMap(v0);
    ASSERT_FALSE(t.thrown) << t.message << " / " << t.cause;
    KVRNuclearPlant* loaded = reinterpret_cast<KVRNuclearPlant*>(scene.map.structureGrid[16][20]);
    ASSERT_NE(loaded, nullptr);
    EXPECT_EQ(loaded->warningTimer, 0u);
    EXPECT_EQ(loaded->integrity, 0x3000000u);
    const std::vector<uint8_t> again = industrytest::mapBytes();
    std::vector<uint8_t> expected = good;
    memset(&expected[at + 20], 0, 4);
    EXPECT_EQ(again, expected) << "written back in version 1 with a zero timer";

    // Each reader refuses a version above its own inside a running game's
    // load, which leaves the game as it was.
    struct Case {
        const char* reader;
        uint8_t version;
    } cases[] = {{"powerPlantRead", 1}, {"electrofuelPlantRead", 1}, {"nuclearPlantRead", 2}};
    dispose(&scene.disposable);
    startFull();
    MemoryBuffer buffer = {0, nullptr};
    OutputStream out = memoryOutputStream(&buffer);
    sceneSave(&out);
    const std::vector<uint8_t> save((uint8_t*)buffer.data, (uint8_t*)buffer.data + out.written);
    ofree(LOC, buffer.data);
    const uint64_t running = worldfixture::worldDigest();
    for (const Case& c : cases) {
        std::vector<uint8_t> badSave = save;
        badSave[kindRecordOf(badSave, c.reader)] = c.version;
        InputStream in = memoryInputStream(badSave.size(), badSave.data());
        t = captureThrow([&] { sceneReplaceL(&in); });
        EXPECT_TRUE(t.thrown) << c.reader;
        EXPECT_EQ(worldfixture::worldDigest(), running) << c.reader;
        EXPECT_EQ(scene.map.structureGrid[16][20], &nuclear->base) << c.reader;
    }
    for (const Case& c : cases) {
        std::vector<uint8_t> bad = good;
        bad[kindRecordOf(bad, c.reader)] = c.version;
        reinit();
        t = loadMap(bad);
        EXPECT_EQ(t.code, (uint32_t)EXC_FORMAT) << c.reader;
        EXPECT_EQ(t.message.rfind("At structure ", 0), 0u) << t.message;
        EXPECT_EQ(t.cause, std::string("In ") + c.reader) << t.message;
    }
}

// Every cut of the thermal plants' records and a flipped bit in each of
// their bytes: each load either succeeds or refuses, never more.
TEST_F(ThermalSave, CutAndFlippedThermalRecordsAreReadOrRefused) {
    startFull();
    const std::vector<uint8_t> good = industrytest::mapBytes();
    size_t refused = 0, loaded = 0;
    for (const char* reader : {"powerPlantRead", "electrofuelPlantRead", "nuclearPlantRead"}) {
        const size_t from = kindRecordOf(good, reader) - 4;
        const size_t to = from + 4 + (std::string(reader) == "nuclearPlantRead" ? 24 : 12);
        for (size_t at = from; at < to; at++)
            for (int flip = 0; flip < 2; flip++) {
                std::vector<uint8_t> bad = good;
                if (flip) bad[at] ^= (uint8_t)(1u << (at % 8));
                else bad.resize(at);
                reinit();
                Thrown t = loadMap(bad);
                if (t.thrown) {
                    refused++;
                    EXPECT_TRUE(t.code & (EXC_FORMAT | EXC_END_OF_STREAM)) << reader << " " << at << ": " << t.message;
                } else {
                    loaded++;
                    EXPECT_TRUE(flip) << "a cut at " << at << " loaded";
                }
            }
    }
    EXPECT_GT(refused, 0u);
    EXPECT_GT(loaded, 0u);
}

}  // namespace
