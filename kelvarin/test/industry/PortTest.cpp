// The port docks: contractless exports and their reputation, the export
// totals and their achievements, the freighters' states over a cycle, the
// placement of docks on an edge (random and fixed) and the dock records.
#include <algorithm>
#include <string>
#include <vector>

#include "Achievements.h"
#include "CaptureSupport.h"
#include "IndustryFixture.h"
#include "KVRIO.h"
#include "MapFile.h"
#include "SmallGame.h"
#include "structures/Port.h"

using namespace industrytest;

namespace {

// Resource indices, used both for the amount arrays and as bit numbers in the masks: waste is bit
// 14, or 0x4000.
constexpr uint32_t ORE = 0, WASTE = 14;

// Offers two ways to begin: startPort for the fixture's world with both docks in place, or bareMap
// for an empty map to place docks on. After bareMap the two pointers stay null, and a test asks
// kvrExportDock or kvrImportDock instead.
class Port : public IndustryGame {
protected:
    KVRPort* exporter = nullptr;
    KVRPort* importer = nullptr;
    void startPort() {
        startWorld();
        exporter = kvrExportDock();
        importer = kvrImportDock();
        ASSERT_TRUE(exporter && importer);
    }
    // Heights belong to tile corners, so there is one more row and column than there are tiles: a
    // 40 x 40 map gives 41 x 41 = 1681 bytes. Tests compare two such copies to show that a refused
    // placement left the land alone.
    std::vector<uint8_t> heights() const {
        std::vector<uint8_t> h;
        for (uint32_t y = 0; y <= scene.map.height; y++)
            h.insert(h.end(), scene.map.heights[y], scene.map.heights[y] + scene.map.width + 1);
        return h;
    }
    // A bare map of w x h tiles at one height, in place of the world's.
    void bareMap(uint32_t w, uint32_t h, uint8_t height) {
        netTables();
        sceneInit0("port");
        // The map is set up from corner counts, hence the w + 1 and h + 1 here and in the call
        // below.
        std::vector<uint8_t> corners((size_t)(w + 1) * (h + 1), height);
        kvrMapInitHeights(&scene.map, &scene.disposable, w + 1, h + 1, corners.data(), 3);
        for (uint32_t y = 0; y < h; y++) memset(scene.map.tiles[y], 0, sizeof(KVRTileWord) * w);
    }
};

// Starts the generator from a seed as a 48-bit state. Equal seeds give equal draws, and a copy of
// the struct replays them, which the placement tests use to foretell a result.
KVRTownRng rngOf(uint64_t seed) {
    return KVRTownRng{(seed ^ KVR_TOWN_MULTIPLIER) & ((1ull << 48) - 1), KVR_TOWN_MULTIPLIER, KVR_TOWN_ADDEND};
}

TEST_F(Port, TheDocksStandOnTheirEdgeWithTheirIndustries) {
    startPort();
    KVRIndustry* ind = exporter->base.industry;
    EXPECT_STREQ(exporter->base.disposable.name, "Export Dock");
    EXPECT_STREQ(importer->base.disposable.name, "Import Dock");
    EXPECT_EQ(exporter->base.flags, (uint32_t)KVR_FLAGS_DOCK);
    EXPECT_EQ(exporter->base.z, scene.map.seaLevel + 1);
    EXPECT_EQ(ind->primary, &exporter->base);
    EXPECT_EQ(ind->capacity.amount[ORE], 1800000);
    EXPECT_EQ(ind->capacity.amount[WASTE], 0);
    // The export dock accepts the sixteen resources except waste, so the mask is 0xBFFF, in step
    // with the waste capacity of 0 above.
    EXPECT_EQ(ind->accept, 0xFFFFu & ~(1u << WASTE));
    const KVRIndustry* imp = importer->base.industry;
    EXPECT_EQ(imp->accept, 0u);
    for (int32_t c : imp->capacity.amount) EXPECT_EQ(c, 0);
    const KVRMap* m = &scene.map;
    const int32_t x = worldfixture::DOCK_X, y = worldfixture::EXPORT_DOCK_Y;
    EXPECT_EQ(m->tiles[y][x], (KVRTileWord)KVR_PORT_WORD);
    // The grid entry three tiles in from the corner still points to the dock, so its footprint is
    // at least 4 x 4.
    EXPECT_EQ(m->structureGrid[y + 3][x + 3], &exporter->base);
    // The lane: two rows from the dock to column 0.
    for (int32_t row = y + 1; row < y + 3; row++)
        for (int32_t col = 0; col < x; col++) EXPECT_EQ(m->tiles[row][col], (KVRTileWord)(2 | KVR_PORT_LANE_WORD));
    // The land square behind the dock is at sea + 1.
    EXPECT_EQ(m->heights[y + 2][x + 6], m->seaLevel + 1);
    // Neither the destroy command nor a blast removes it.
    EXPECT_EQ(exporter->base.destroy, nullptr);
    EXPECT_NE(exporter->base.flags & KVR_STRUCT_INDESTRUCTIBLE, 0u);
}

// A step takes exactly half the capacity, 1800000 / 2 = 900000, once that much is in stock: 899999
// stays, and 1000000 leaves 100000. The gain is 2 to the power of the exponent, so 1 for exponent
// 0 and 2 for exponent 1. With the setting off even a full dock keeps its stock.
TEST_F(Port, ContractlessExportsTakeHalfTheCapacityForReputation) {
    startPort();
    KVRIndustry* ind = exporter->base.industry;
    struct Case {
        int32_t ore;
        uint8_t exponent, allowed;
        int32_t oreLeft;
        uint32_t reputation, mask;
        uint64_t total;
    } cases[] = {
        {899999, 0, 1, 899999, 0, 0, 0},
        {900000, 0, 1, 0, 1, 1, 900000},
        {1000000, 1, 1, 100000, 2, 1, 900000},
        {1800000, 0, 0, 1800000, 0, 0, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.ore);
        ind->stock.amount[ORE] = c.ore;
        scene.reputationExponent = c.exponent;
        scene.contracts.contractlessExports = c.allowed;
        // The mask and the total start from zero in each case and are compared as they are. The
        // reputation runs on from case to case, so only its growth is checked.
        scene.contracts.stats.completedExports = 0;
        exporter->exportTotals[ORE] = 0;
        const uint32_t rep = scene.ss.reputation, gained = scene.ss.gainedReputation;
        portStep(exporter);
        EXPECT_EQ(ind->stock.amount[ORE], c.oreLeft);
        EXPECT_EQ(scene.ss.reputation, rep + c.reputation);
        EXPECT_EQ(scene.ss.gainedReputation, gained + c.reputation);
        EXPECT_EQ(scene.contracts.stats.completedExports, c.mask);
        EXPECT_EQ(exporter->exportTotals[ORE], c.total);
    }
    // The import dock never exports by itself.
    KVRIndustry* imp = importer->base.industry;
    // The stock is made equal to the capacity, well past the half that would set off an export
    // dock, so only the kind of dock can hold it back.
    imp->capacity.amount[ORE] = 1000;
    imp->stock.amount[ORE] = 1000;
    scene.contracts.contractlessExports = 1;
    portStep(importer);
    EXPECT_EQ(imp->stock.amount[ORE], 1000);
}

TEST_F(Port, ExportTotalsEarnTheirAchievements) {
    startPort();
    // Waste: strictly above ten thousand units, booked at the export dock
    // whichever dock is named.
    portExport(importer, WASTE, 9999999);
    EXPECT_EQ(exporter->exportTotals[WASTE], 9999999u);
    EXPECT_EQ(importer->exportTotals[WASTE], 0u);
    // The amount is booked in full against an empty stock, which goes below zero; portExport does
    // not limit it to what is there.
    EXPECT_EQ(exporter->base.industry->stock.amount[WASTE], -9999999);
    EXPECT_FALSE(bitSetGet(&scene.achievements, KVR_ACHIEVEMENT_WASTE_EXPORTER));
    // One more brings the total to 10000000, and the achievement is there; at 9999999 it was not.
    portExport(exporter, WASTE, 1);
    EXPECT_TRUE(bitSetGet(&scene.achievements, KVR_ACHIEVEMENT_WASTE_EXPORTER));
    // Every resource exported with reputation.
    scene.contracts.stats.completedExports = 0xFFFE;
    // The mask 0xFFFE lacks only bit 0, the ore. The half capacity put in stock lets one step
    // export it and complete 0xFFFF.
    exporter->base.industry->stock.amount[ORE] = 900000;
    EXPECT_FALSE(bitSetGet(&scene.achievements, KVR_ACHIEVEMENT_ALL_EXPORTS));
    portStep(exporter);
    EXPECT_EQ(scene.contracts.stats.completedExports, 0xFFFFu);
    EXPECT_TRUE(bitSetGet(&scene.achievements, KVR_ACHIEVEMENT_ALL_EXPORTS));
}

TEST_F(Port, EdgeDistanceAndOverrunByDirection) {
    startPort();
    // Directions 0 to 3 face the last column, row 0, column 0 and the last row. From x = 24, y = 8
    // the distance to column 0 is 24 + 2 = 26 and to row 0 it is 8 + 2 = 10; each adds up to 32
    // with its opposite. The overrun is 2 for directions 0 and 1 and 6 for the others.
    struct Case {
        uint32_t direction;
        uint8_t edgeDistance, overrun;
    } cases[] = {{0, 6, 2}, {1, 10, 2}, {2, 26, 6}, {3, 22, 6}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.direction);
        KVRPort* d = portNewL(LOC, 24, 8, c.direction, true, kvrIndustryNewL(LOC));
        for (const KVRFreighter* f : {&d->arriving, &d->departing}) {
            EXPECT_EQ(f->edgeDistance, c.edgeDistance);
            EXPECT_EQ(f->overrun, c.overrun);
        }
        // Disposing the dock also clears the scene's pointer to it, which leaves the place free
        // for the next pass.
        dispose(&d->base.disposable);
        EXPECT_EQ(scene.importDock, nullptr);
    }
}

TEST_F(Port, FreightersSailOutAtTheStartOfACycleAndInAtItsEnd) {
    startPort();
    // Both docks get the same distances, whatever their real place, so one table of ticks serves
    // them both.
    for (KVRPort* d : {exporter, importer})
        for (KVRFreighter* f : {&d->arriving, &d->departing}) f->edgeDistance = 6, f->overrun = 2;
    scene.cycle.cycleLength = scene.cycle.nextCycleLength = 36000;
    // A ship moves a tile in 300 ticks from position 1, so at 2100 it is at 8 = 6 + 2, past the
    // edge and overrun, and its state is 0. The arriving ship mirrors this from the end of the
    // cycle: 33901 is 2099 ticks before 36000 and gives 3, as tick 2099 does for the departing
    // one. The exporter sends no ship in cycles 0 and 1, the importer does from cycle 0.
    struct Case {
        bool import;
        uint32_t cycle, ticks;
        uint8_t departing, arriving;  // 0xFF: the arriving ship is left as it was
    } cases[] = {
        {false, 2, 0, 1, 0},          {false, 2, 1001, 1, 0},     {false, 2, 1003, 2, 0},
        {false, 2, 1997, 2, 0},       {false, 2, 1999, 3, 0},     {false, 2, 2099, 3, 0},
        {false, 2, 2100, 0, 0},       {false, 0, 0, 0, 0xFF},     {false, 1, 0, 0, 0},
        {true, 0, 0, 1, 0xFF},        {true, 1, 1500, 2, 0},      {false, 3, 33900, 0, 0},
        {false, 3, 33901, 0, 3},      {false, 3, 34500, 0, 2},    {false, 3, 36000, 0, 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.import << " cycle " << c.cycle << " ticks " << c.ticks);
        KVRPort* d = c.import ? importer : exporter;
        // A marker that is none of the expected states, so a ship that was not touched can be told
        // from one set to 0.
        d->arriving.state = 0x7F;
        scene.cycle.cycleNumber = c.cycle;
        scene.cycle.cycleTicks = c.ticks;
        portFreighters(d);
        EXPECT_EQ(d->departing.state, c.departing);
        EXPECT_EQ(d->arriving.state, c.arriving == 0xFF ? 0x7F : c.arriving);
        // The position is checked only while the ship is out: at tick 1500 it is 1500 / 300 + 1 =
        // 6.
        if (c.departing) {
            EXPECT_FLOAT_EQ(d->departing.position, (float)c.ticks / 300.0f + 1.0f);
        }
    }
    // Half way round and half a tile aside once the turn is done.
    scene.cycle.cycleNumber = 2;
    scene.cycle.cycleTicks = 1380;
    portFreighters(exporter);
    EXPECT_FLOAT_EQ(exporter->departing.heading, 180.0f);
    EXPECT_FLOAT_EQ(exporter->departing.lateral, 0.5f);
    // The heading is at 90 here, midway between the 0 expected at tick 300 and the 180 at 1380.
    // The drift follows a cosine at 80 degrees, so lateral is about 0.25 - 0.25 * 0.174 = 0.207, a
    // little short of its own middle.
    scene.cycle.cycleTicks = 840;  // half of the turn, early in the drift
    portFreighters(exporter);
    EXPECT_NEAR(exporter->departing.heading, 90.0f, 1e-3);
    EXPECT_NEAR(exporter->departing.lateral, 0.25f - 0.25f * cosf(80.0f * (float)M_PI / 180.0f), 1e-6);
    scene.cycle.cycleTicks = 300;
    portFreighters(exporter);
    EXPECT_FLOAT_EQ(exporter->departing.heading, 0.0f);
    EXPECT_FLOAT_EQ(exporter->departing.lateral, 0.0f);
}

// ---- placement ----

TEST_F(Port, OnAnEdgeShorterThanTwentyTheDockStandsAtItsStart) {
    bareMap(40, 16, 20);
    KVRTownRng rng = rngOf(5), once = rng;
    // The draw is made first on a copy of the generator, which gives the distance from the edge, 0
    // to 4, that the placement must then arrive at itself.
    const uint32_t d = kvrTownDraw(&once) % 5;
    ASSERT_TRUE(portSpawnImpl(&rng, false, 0, true, false));
    EXPECT_EQ(rng.state, once.state);  // only the distance was drawn
    const KVRPort* dock = kvrExportDock();
    ASSERT_NE(dock, nullptr);
    EXPECT_EQ(dock->base.rect.y, 0);
    // Counted back from the far edge of the 40 columns: a distance of 3 puts the corner at 40 - 3
    // - 4 - 4 = 29.
    EXPECT_EQ(dock->base.rect.x, 40 - (int32_t)d - 4 - 4);
    EXPECT_EQ(dock->direction, 0u);
}

TEST_F(Port, ATestFirstTryFailsWhereTheLandIsAlreadyShaped) {
    struct Case {
        uint8_t height;
        bool placed;
    } cases[] = {{20, true}, {MAP_GEN_SEA_LEVEL + 1, false}};
    for (const Case& c : cases) {
        SCOPED_TRACE((int)c.height);
        bareMap(40, 40, c.height);
        const std::vector<uint8_t> before = heights();
        KVRTownRng rng = rngOf(9);
        // The second argument asks for a test before anything is changed. A refused try must
        // therefore leave neither a dock nor a changed height, which the next two checks compare
        // with the same flag.
        EXPECT_EQ(portSpawnImpl(&rng, true, 2, false, true), c.placed);
        EXPECT_EQ(scene.importDock != nullptr, c.placed);
        EXPECT_EQ(heights() != before, c.placed);
        // The next pass sets up a new scene in the same global, so this one is released first.
        dispose(&scene.disposable);
    }
}

TEST_F(Port, ATestFirstTryFailsNearAnotherStructure) {
    bareMap(40, 40, 20);
    // The copy is taken before the first placement, so it repeats the same draws and leads to the
    // very spot that is occupied by then.
    KVRTownRng rng = rngOf(9), again = rng;
    ASSERT_TRUE(portSpawnImpl(&rng, false, 2, false, false));
    const std::vector<uint8_t> before = heights();
    // The same draws put the import dock on the export dock.
    EXPECT_FALSE(portSpawnImpl(&again, true, 2, false, true));
    EXPECT_EQ(scene.importDock, nullptr);
    EXPECT_EQ(heights(), before);
}

TEST_F(Port, ANewGameGetsBothDocksWithLanesToTheEdge) {
    bareMap(64, 64, 20);
    // Sinks a rim of six corners on each side below the sea, 0 to 5 and 59 to 64, so that docks
    // have water to face and land behind them.
    for (uint32_t y = 0; y <= 64; y++)
        for (uint32_t x = 0; x <= 64; x++)
            if (x < 6 || y < 6 || x > 58 || y > 58) scene.map.heights[y][x] = MAP_GEN_SEA_LEVEL - 4;
    portSpawn(1234 + 6, 0);
    for (const KVRPort* d : {kvrExportDock(), kvrImportDock()}) {
        ASSERT_NE(d, nullptr);
        // The lane tiles reach the map edge the dock faces.
        const int32_t x = d->base.rect.x, y = d->base.rect.y;
        // Picks the lane tile at the map edge: the facing decides one coordinate, and the other is
        // the dock's corner plus 1, since the lane starts one tile in from the corner.
        int32_t col = d->direction == 0 ? 63 : d->direction == 2 ? 0 : x + 1;
        int32_t row = d->direction == 1 ? 0 : d->direction == 3 ? 63 : y + 1;
        EXPECT_EQ(scene.map.tiles[row][col], (KVRTileWord)(d->direction | KVR_PORT_LANE_WORD));
    }
}

TEST_F(Port, ANewGameWithoutAnImportSiteFails) {
    // Land already level at sea + 1 everywhere: every test-first try fails.
    bareMap(40, 40, MAP_GEN_SEA_LEVEL + 1);
    // The failure is thrown to the caller with code 1; a new game is not started without its
    // import dock.
    Thrown t = captureThrow([] { portSpawn(77, 1); });
    EXPECT_EQ(t.code, 1u);
    EXPECT_EQ(t.message, "Failed to spawn import/export docks");
    EXPECT_EQ(scene.importDock, nullptr);
}

TEST_F(Port, FixedPlacementRefusals) {
    startPort();
    const std::vector<uint8_t> before = heights();
    const KVRStructure* mill = world.steelMill;
    // One case for each kind of refusal: a direction past 3, a dock whose footprint reaches one
    // tile over into the mill, and one too near the edge to shape its land. The overlap names the
    // first shared tile, which is the mill's own corner and not the dock's.
    struct Case {
        int32_t x, y;
        uint32_t direction;
        std::string error;
    } cases[] = {
        {24, 8, 4, "Invalid cardinal direction 4"},
        {mill->rect.x - 1, mill->rect.y, 2,
         "At " + std::to_string(mill->rect.x) + ", " + std::to_string(mill->rect.y) +
             ": Building overlaps with " + mill->disposable.name},
        {30, 8, 0, "At 30, 8: Cannot flatten the terrain here because it is outside the map"},
    };
    const size_t count = structures();
    for (const Case& c : cases) {
        SCOPED_TRACE(c.error);
        Thrown t = captureThrow([&] { portSpawnFixed(c.x, c.y, c.direction, true); });
        EXPECT_EQ(t.code, 1u);
        EXPECT_EQ(t.message, c.error);
        // The checks must come before the first change to the map, otherwise a refusal would leave
        // flattened land or a stray structure behind.
        EXPECT_EQ(heights(), before);
        EXPECT_EQ(structures(), count);
    }
    // The refused calls asked for an import dock, so the one already there must not have been
    // replaced or dropped.
    EXPECT_EQ(kvrImportDock(), importer);
}

// ---- records ----

struct Bytes {
    // Builds records by hand, low byte first, and returns itself so that calls can be chained.
    // totals writes one 64-bit value for each resource, counting up from first, so that a swapped
    // or skipped entry shows.
    std::vector<uint8_t> b;
    Bytes& u32(uint32_t v) {
        for (int i = 0; i < 4; i++) b.push_back((uint8_t)(v >> (8 * i)));
        return *this;
    }
    Bytes& u64(uint64_t v) { return u32((uint32_t)v).u32((uint32_t)(v >> 32)); }
    Bytes& totals(uint64_t first) {
        for (uint32_t i = 0; i < KVR_RESOURCE_COUNT; i++) u64(first + i);
        return *this;
    }
};

TEST_F(Port, DockRecordsOfEveryVersionLoad) {
    startPort();
    // Both docks have to go first, because a record for a dock that already exists is refused.
    dispose(&exporter->base.disposable);
    dispose(&importer->base.disposable);
    ASSERT_EQ(scene.exportDock, nullptr);
    // Version 0 holds version, direction, x and y, and loads as an export dock. Version 1 puts the
    // kind between direction and x, with 1 for import. Version 2 adds the export totals at the
    // end; the older ones load with totals of 0.
    struct Case {
        Bytes bytes;
        bool import;
        uint64_t firstTotal;
    } cases[] = {
        {Bytes().u32(0).u32(1).u32(24).u32(8), false, 0},
        {Bytes().u32(1).u32(1).u32(1).u32(24).u32(8), true, 0},
        {Bytes().u32(2).u32(1).u32(0).u32(24).u32(8).totals(500), false, 500},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.bytes.b[0]);
        KVRIndustry* ind = kvrIndustryNewL(LOC);
        InputStream in = memoryInputStream(c.bytes.b.size(), c.bytes.b.data());
        KVRStructure* s = portRead(&in, ind);
        const KVRPort* d = reinterpret_cast<const KVRPort*>(s);
        // Nothing may be left over: a reader that took too few bytes would put whatever follows in
        // a save out of step.
        EXPECT_EQ(in.remaining, 0u);
        EXPECT_EQ(s->rect.x, 24);
        EXPECT_EQ(s->rect.y, 8);
        EXPECT_EQ(d->direction, 1u);
        EXPECT_EQ(d->isImport, c.import);
        EXPECT_EQ(c.import ? scene.importDock : scene.exportDock, s);
        for (uint32_t i = 0; i < KVR_RESOURCE_COUNT; i++) EXPECT_EQ(d->exportTotals[i], c.firstTotal ? c.firstTotal + i : 0);
        // The dock goes with its industry, and both scene pointers are null again for the next
        // record.
        dispose(&ind->disposable);
        EXPECT_EQ(scene.exportDock, nullptr);
        EXPECT_EQ(scene.importDock, nullptr);
    }
    struct Bad {
        Bytes bytes;
        const char* error;
    } bad[] = {
        {Bytes().u32(3).u32(1).u32(0).u32(24).u32(8).totals(0), "Unsupported version 3"},
        {Bytes().u32(1).u32(4).u32(0).u32(24).u32(8), "Bad dock direction 4"},
        {Bytes().u32(1).u32(1).u32(2).u32(24).u32(8), "Bad dock kind 2"},
    };
    for (const Bad& c : bad) {
        KVRIndustry* ind = kvrIndustryNewL(LOC);
        InputStream in = memoryInputStream(c.bytes.b.size(), c.bytes.b.data());
        Thrown t = captureThrow([&] { portRead(&in, ind); });
        EXPECT_EQ(t.code, (uint32_t)EXC_FORMAT);
        EXPECT_EQ(t.message, c.error);
        // A refused record must not leave a half-made dock registered, or the next load would fail
        // as a second one. The industry is still the caller's to dispose.
        EXPECT_EQ(scene.exportDock, nullptr);
        dispose(&ind->disposable);
    }
    // A second export dock is refused.
    portNewL(LOC, 24, 8, 0, false, kvrIndustryNewL(LOC));
    KVRIndustry* ind = kvrIndustryNewL(LOC);
    // The record itself is valid and lies at another row, so only the existing export dock can be
    // the reason for the refusal.
    Bytes second = Bytes().u32(0).u32(1).u32(24).u32(20);
    InputStream in = memoryInputStream(second.b.size(), second.b.data());
    EXPECT_EQ(captureThrow([&] { portRead(&in, ind); }).message, "Second export dock");
}

TEST_F(Port, DocksWithTotalsSaveLoadAndSaveToTheSameBytes) {
    startPort();
    // Each total from the second on has bits in both halves, for example 15 * 2^32 + 7 for the
    // last, so a total cut to 32 bits would show.
    for (uint32_t i = 0; i < KVR_RESOURCE_COUNT; i++) exporter->exportTotals[i] = 0x100000000ull * i + 7;
    exporter->base.industry->stock.amount[ORE] = 4321;
    const uint64_t before = worldfixture::worldDigest(false);
    const std::vector<uint8_t> first = mapBytes();
    // The whole scene is released and set up anew, so what is compared afterwards can only come
    // from the bytes.
    dispose(&scene.disposable);
    sceneInit0("port");
    InputStream in = memoryInputStream(first.size(), first.data());
    Thrown t = captureThrow([&] { kvrMapLoad(&scene.map, &in); });
    ASSERT_FALSE(t.thrown) << t.message << " / " << t.cause;
    // Saving again must give the same bytes, and the digest of the world is compared as well, so
    // the two checks do not lean on the same code alone.
    EXPECT_EQ(mapBytes(), first);
    EXPECT_EQ(worldfixture::worldDigest(false), before);
    const KVRPort* loaded = kvrExportDock();
    ASSERT_NE(loaded, nullptr);
    EXPECT_EQ(loaded->exportTotals[15], 0x100000000ull * 15 + 7);
    EXPECT_EQ(loaded->base.industry->capacity.amount[ORE], 1800000);
    ASSERT_NE(kvrImportDock(), nullptr);
    EXPECT_EQ(kvrImportDock()->isImport, 1);
}

// Every byte of both dock records flipped, and the map cut inside them:
// each load either succeeds or is refused, never crashes.
TEST_F(Port, FlippedOrCutDockRecordsAreLoadedOrRefused) {
    startPort();
    const std::vector<uint8_t> good = mapBytes();
    // In the saved map a dock record follows the name of its reader, stored as a 32-bit length and
    // the letters: 8, three zero bytes, "portRead". The string is built in parts because a literal
    // with zero bytes would end at the first of them.
    const std::string key = std::string(1, (char)8) + std::string(3, '\0') + "portRead";
    std::vector<size_t> starts;
    for (auto at = std::search(good.begin(), good.end(), key.begin(), key.end()); at != good.end();
         at = std::search(at + 1, good.end(), key.begin(), key.end()))
        starts.push_back((size_t)(at - good.begin()) + key.size());
    // One record for each dock. Another count would mean that the search hit something else or
    // missed one, and the flips would fall in the wrong place.
    ASSERT_EQ(starts.size(), 2u);
    flipAndCutAfter(good, starts, 4 + 24 + 128);
}

// ---- what the contracts section keeps of the exports ----

// Fourteen words, the generator and the 98 words of statistics.
constexpr size_t CNTR_SIZE = 4 * 14 + 24 + 4 * 98;

// Returns the offset of the first "CNTR" tag in the save; the section offsets in the tests below
// are counted from there, tag included.
size_t contractsAt(const std::vector<uint8_t>& save) {
    const std::string tag = "CNTR";
    const auto at = std::search(save.begin(), save.end(), tag.begin(), tag.end());
    EXPECT_NE(at, save.end());
    return (size_t)(at - save.begin());
}

// Loads a save in place of the running game and hands back what was thrown, if anything, so the
// same helper serves the loads that must work and those that must fail. After a success, pointers
// into the earlier game must not be used.
Thrown replaceWith(const std::vector<uint8_t>& bytes) {
    InputStream in = memoryInputStream(bytes.size(), bytes.data());
    return captureThrow([&] { sceneReplaceL(&in); });
}

TEST_F(Port, TheExportedMaskAndTheContractlessSettingAreSaved) {
    startPort();
    // The mask 0x8001 sets only the first and last of the sixteen bits, so it shows whether both
    // ends survive the save.
    struct Case {
        uint32_t mask;
        uint8_t contractless;
    } cases[] = {{0, 1}, {0x8001, 0}, {0xFFFF, 1}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.mask);
        scene.contracts.stats.completedExports = c.mask;
        scene.contracts.contractlessExports = c.contractless;
        const std::vector<uint8_t> first = smallgame::savedBytes();
        // Pins the section's length: 56 + 24 + 392 = 472 bytes after the start of the tag the next
        // section must begin. A field added to the section fails here first, before the offsets
        // below go astray.
        EXPECT_EQ(memcmp(&first[contractsAt(first) + CNTR_SIZE], "CARD", 4), 0);
        // The running values are made different from the saved ones, so a load that left them
        // alone could not pass.
        scene.contracts.stats.completedExports = 0x5555;
        scene.contracts.contractlessExports = !c.contractless;
        const Thrown t = replaceWith(first);
        ASSERT_FALSE(t.thrown) << t.message << " / " << t.cause;
        EXPECT_EQ(scene.contracts.stats.completedExports, c.mask);
        EXPECT_EQ(scene.contracts.contractlessExports, c.contractless);
        EXPECT_EQ(smallgame::savedBytes(), first);
    }
    // A loaded game that disallows contractless exports exports nothing by itself.
    scene.contracts.contractlessExports = 0;
    const std::vector<uint8_t> disallowed = smallgame::savedBytes();
    ASSERT_FALSE(replaceWith(disallowed).thrown);
    // The dock is asked for again because the pointers from startPort belong to the game that was
    // replaced.
    KVRPort* dock = kvrExportDock();
    dock->base.industry->stock.amount[ORE] = 1800000;
    portStep(dock);
    EXPECT_EQ(dock->base.industry->stock.amount[ORE], 1800000);
}

TEST_F(Port, OlderContractsSectionsLoadAndNewerOrFilledOnesAreRefused) {
    startPort();
    // Both values differ from the defaults of 0 and 1 expected after loading an older section, so
    // the defaults can be told from leftovers.
    scene.contracts.stats.completedExports = 0x00F0;
    scene.contracts.contractlessExports = 0;
    const std::vector<uint8_t> good = smallgame::savedBytes();
    const size_t at = contractsAt(good);
    // Copies the good save and overwrites one 32-bit word at an offset from the tag, so offset 4
    // is the version.
    auto patched = [&](size_t offset, uint32_t value) {
        std::vector<uint8_t> b = good;
        memcpy(&b[at + offset], &value, 4);
        return b;
    };
    // The older save's section: a tag and a zero; the defaults stay.
    std::vector<uint8_t> old(good.begin(), good.begin() + (long)at + 8);
    memset(&old[at + 4], 0, 4);
    // The rest of the save continues where the full section ended, so 8 bytes stand in place of
    // 472 and the following section is found at once.
    old.insert(old.end(), good.begin() + (long)(at + CNTR_SIZE), good.end());
    const Thrown loaded = replaceWith(old);
    ASSERT_FALSE(loaded.thrown) << loaded.message << " / " << loaded.cause;
    EXPECT_EQ(scene.contracts.stats.completedExports, 0u);
    EXPECT_EQ(scene.contracts.contractlessExports, 1);
    // Refusals keep the running game.
    scene.contracts.stats.completedExports = 0x77;
    const struct {
        size_t offset;
        uint32_t value;
        const char* message;
    } refused[] = {
        {4, 13, "Unsupported version 13"},
        // Records that the bytes after a count cannot make.
        {4 + 12 + 24, 1, "Contract variable  does not exist"},
        {4 + 16 + 24, 2, ""},
        {4 + 44 + 24, 1, ""},
        {4 + 44 + 24, 0x7FFFFFFF, "exceeds the"},
    };
    for (const auto& r : refused) {
        SCOPED_TRACE(r.message);
        const Thrown t = replaceWith(patched(r.offset, r.value));
        EXPECT_TRUE(t.thrown);
        // The expected text may be in the message or in its cause, depending on how deep the fault
        // arose, so both are searched together.
        EXPECT_NE((t.message + " / " + t.cause).find(r.message), std::string::npos) << t.message << " / " << t.cause;
        EXPECT_EQ(scene.contracts.stats.completedExports, 0x77u);
    }
    // Cut anywhere in the section: refused; flipped: loaded or refused.
    for (size_t n = at; n < at + CNTR_SIZE; n += 3) {
        std::vector<uint8_t> cut(good.begin(), good.begin() + (long)n);
        EXPECT_TRUE(replaceWith(cut).thrown) << n;
    }
    for (size_t i = at; i < at + CNTR_SIZE; i += 2) {
        std::vector<uint8_t> bad = good;
        bad[i] ^= 0xA5;
        // The result is not checked, as a changed byte may still be a valid value. What counts is
        // that each load returns.
        replaceWith(bad);
    }
    // Some of the flipped saves may have loaded and replaced the game, so the good one is loaded
    // last to show that the scene still works.
    EXPECT_FALSE(replaceWith(good).thrown);
    EXPECT_EQ(scene.contracts.stats.completedExports, 0x00F0u);
}

}  // namespace
