// Storage, the Fuel Refinery and the Glassworks through the map file: saved,
// loaded and saved again to the same bytes; the old storage building with
// its units inline; the versions the readers refuse; cut and flipped records.
#include <string.h>

#include <string>
#include <vector>

#include "CaptureSupport.h"
#include "IndustryFixture.h"
#include "SceneSave.h"
#include "SmallGame.h"
#include "structures/FuelRefinery.h"
#include "structures/Glassworks.h"
#include "structures/Storage.h"

using namespace industrytest;
using worldfixture::buildFromCard;

namespace {

constexpr int ORE = 0, MINERALS = 2, FOOD = 7, OIL = 8, FUEL = 9, WASTE = 14;

class KindSave : public IndustryGame {
protected:
    // The world with a refinery, a glassworks and a storage building, with
    // units on the storage and on the refinery, each in a state of its own.
    void startKinds() {
        startWorld();
        KVRStructure* refinery = buildFromCard(&fuelRefineryCard, 4, 16);
        KVRStructure* glass = buildFromCard(&glassworksCard, 10, 16);
        KVRStructure* storage = kvrStorageBuild(20, 16);
        KVRIndustry* st = storage->industry;
        kvrStorageUnitNewL(LOC, 21, 16, 0, RES_FOOD, st);
        kvrStorageUnitNewL(LOC, 20, 15, 1, RES_ORE, st);
        kvrStorageUnitNewL(LOC, 20, 17, 3, RES_WASTE, st);
        kvrStorageUnitNewL(LOC, 8, 16, 0, RES_FUEL, refinery->industry);
        refinery->industry->stock.amount[OIL] = 1000;
        refinery->industry->stock.amount[FOOD] = 1;
        glass->industry->stock.amount[MINERALS] = 500;
        glass->industry->stock.amount[FUEL] = 10;
        glass->industry->powerLimit = 200;
        st->stock.amount[FOOD] = 5000;
        st->stock.amount[ORE] = 7000;
        for (int t = 0; t < 30; t++) sceneTick();
    }
    KVRIndustry* industryAt(int32_t x, int32_t y) {
        const KVRStructure* s = scene.map.structureGrid[y][x];
        return s ? s->industry : nullptr;
    }
};

TEST_F(KindSave, EveryKindSavesLoadsAndSavesToTheSameBytes) {
    startKinds();
    const uint64_t before = worldfixture::worldDigest(false);
    const size_t s0 = structures(), i0 = industries();
    const std::vector<uint8_t> first = mapBytes();
    reinit();
    Thrown t = loadMap(first);
    ASSERT_FALSE(t.thrown) << t.message << " / " << t.cause;
    EXPECT_EQ(mapBytes(), first);
    EXPECT_EQ(worldfixture::worldDigest(false), before);
    EXPECT_EQ(structures(), s0);
    EXPECT_EQ(industries(), i0);
    // The units' shares, counts and accept bits come back from their own records.
    KVRIndustry* st = industryAt(20, 16);
    ASSERT_NE(st, nullptr);
    EXPECT_EQ(kvrStorageCount(st), 3u);
    EXPECT_EQ(st->accept, (uint32_t)(RES_FOOD | RES_ORE | RES_WASTE));
    EXPECT_EQ(st->capacity.amount[WASTE], 180000);
    EXPECT_EQ(st->stock.amount[FOOD], 5000);
    KVRIndustry* fr = industryAt(4, 16);
    EXPECT_EQ(industryAt(8, 16), fr);
    EXPECT_EQ(kvrStorageCount(fr), 1u);
    EXPECT_EQ(fr->capacity.amount[FUEL], 1000000 + 120000);
    const KVRStorageUnit* u = reinterpret_cast<const KVRStorageUnit*>(scene.map.structureGrid[15][20]);
    EXPECT_EQ(u->orientation, 1u);
    EXPECT_EQ(u->resource, (uint32_t)RES_ORE);
    EXPECT_EQ(industryAt(10, 16)->powerLimit, 200);
}

// The old building covered 3 x 3 tiles and held up to four units itself.
TEST_F(KindSave, AnOldStorageWithInlineUnitsLoadsAsABuildingAndUnits) {
    startWorld();
    KVRStructure* storage = kvrStorageBuild(20, 16);
    storage->industry->stock.amount[FOOD] = 60000;
    // Something on the old footprint's free side, which the old record clears.
    kvrMapSetTile(&scene.map, 20, 15, 0x00800005, true);
    std::vector<uint8_t> bytes = mapBytes();
    const size_t at = kindRecordOf(bytes, "kvrStorageRead");
    uint32_t current[3];
    memcpy(current, &bytes[at], sizeof current);
    ASSERT_EQ(current[0], 1u);
    // Version 0: the corner, then Food at x + 1, none at y - 1, Ore at x - 1, none at y + 1.
    const uint32_t old[] = {0, 19, 15, RES_FOOD, 0, RES_ORE, 0};
    bytes.erase(bytes.begin() + (ptrdiff_t)at, bytes.begin() + (ptrdiff_t)at + sizeof current);
    bytes.insert(bytes.begin() + (ptrdiff_t)at, (const uint8_t*)old, (const uint8_t*)old + sizeof old);
    const uint32_t storageID = storage->id;
    reinit();
    Thrown t = loadMap(bytes);
    ASSERT_FALSE(t.thrown) << t.message << " / " << t.cause;
    const KVRStructure* s = scene.map.structureGrid[16][20];
    ASSERT_NE(s, nullptr);
    EXPECT_EQ(s->flags, (uint32_t)KVR_FLAGS_STORAGE);
    EXPECT_EQ(s->id, storageID);
    KVRIndustry* ind = s->industry;
    EXPECT_EQ(ind->primary, s);
    EXPECT_EQ(kvrStorageCount(ind), 2u);
    EXPECT_EQ(ind->accept, (uint32_t)(RES_FOOD | RES_ORE));
    EXPECT_EQ(ind->stock.amount[FOOD], 60000);
    const struct {
        int32_t x, y;
        uint32_t orientation, resource;
    } units[] = {{21, 16, 0, RES_FOOD}, {19, 16, 2, RES_ORE}};
    for (const auto& c : units) {
        const KVRStorageUnit* u = reinterpret_cast<const KVRStorageUnit*>(scene.map.structureGrid[c.y][c.x]);
        ASSERT_NE(u, nullptr) << c.x;
        EXPECT_EQ(u->base.flags, (uint32_t)KVR_FLAGS_STORAGE_UNIT);
        EXPECT_EQ(u->orientation, c.orientation);
        EXPECT_EQ(u->resource, c.resource);
        EXPECT_EQ(u->base.industry, ind);
    }
    EXPECT_EQ(scene.map.structureGrid[15][20], nullptr);
    EXPECT_EQ(scene.map.tiles[15][20], 0u);
    EXPECT_EQ(scene.map.structureGrid[17][20], nullptr);
    // Written back in the current versions, which load to the same bytes.
    const std::vector<uint8_t> again = mapBytes();
    const size_t now = kindRecordOf(again, "kvrStorageRead");
    EXPECT_EQ(again[now], 1);
    EXPECT_EQ(again.size(), bytes.size() - sizeof old + 12 + 2 * (4 + 4 + 4 + 18 + 4 + 20));
    reinit();
    t = loadMap(again);
    ASSERT_FALSE(t.thrown) << t.message << " / " << t.cause;
    EXPECT_EQ(mapBytes(), again);
}

// The old building's units take the identifiers after the building's own,
// which the structures saved after it store: those keep theirs, the units
// move on, and the game saves and loads again to the same bytes.
TEST_F(KindSave, AnOldStorageWithInlineUnitsFollowedByOtherStructuresLoads) {
    startWorld();
    KVRStructure* storage = kvrStorageBuild(20, 16);
    std::vector<std::pair<uint32_t, KVRRect>> later;  // identifier and place of each structure after it
    for (int32_t x : {24, 26, 28}) {
        const KVRStructure* s = kvrStorageBuild(x, 16);
        ASSERT_NE(s, nullptr);
        later.push_back({s->id, s->rect});
    }
    const uint32_t storageID = storage->id;
    ASSERT_EQ(later[0].first, storageID + 1);
    std::vector<uint8_t> bytes = mapBytes();
    const size_t at = kindRecordOf(bytes, "kvrStorageRead");
    // Version 0 with Food at x + 1 and Ore at x - 1, as in the test above.
    const uint32_t old[] = {0, 19, 15, RES_FOOD, 0, RES_ORE, 0};
    bytes.erase(bytes.begin() + (ptrdiff_t)at, bytes.begin() + (ptrdiff_t)at + 12);
    bytes.insert(bytes.begin() + (ptrdiff_t)at, (const uint8_t*)old, (const uint8_t*)old + sizeof old);
    reinit();
    Thrown t = loadMap(bytes);
    ASSERT_FALSE(t.thrown) << t.message << " / " << t.cause;
    EXPECT_EQ(scene.map.structureGrid[16][20]->id, storageID);
    for (const auto& [id, rect] : later) {
        const KVRStructure* s = scene.map.structureGrid[rect.y][rect.x];
        ASSERT_NE(s, nullptr);
        EXPECT_EQ(s->id, id);
        EXPECT_EQ(kvrStructureByID(id), s);
    }
    // Every structure under its own identifier, the two units included.
    for (const LHMapEntry* e = scene.structureIDs.objects.oldest; e; e = e->newer) {
        const KVRStructure* s = static_cast<const KVRStructure*>(e->value.v);
        EXPECT_EQ(kvrStructureByID(s->id), s) << s->disposable.name;
    }
    for (const auto& [x, y] : {std::pair{21, 16}, std::pair{19, 16}}) {
        const KVRStructure* u = scene.map.structureGrid[y][x];
        ASSERT_NE(u, nullptr);
        EXPECT_EQ(u->flags, (uint32_t)KVR_FLAGS_STORAGE_UNIT);
        EXPECT_EQ(kvrStructureByID(u->id), u);
    }
    const std::vector<uint8_t> again = mapBytes();
    reinit();
    t = loadMap(again);
    ASSERT_FALSE(t.thrown) << t.message << " / " << t.cause;
    EXPECT_EQ(mapBytes(), again);
}

// A record of a later version, and a unit naming no single resource.
TEST_F(KindSave, RecordsTheReadersCannotTakeAreRefusedAndTheRunningGameStays) {
    startKinds();
    const std::vector<uint8_t> save = smallgame::savedBytes();
    const uint64_t running = worldfixture::worldDigest();
    const struct {
        const char* reader;
        size_t offset;  // into the kind record
        uint8_t value;
        const char* message;
    } cases[] = {
        {"kvrStorageRead", 0, 2, "Unsupported version 2"},
        {"kvrStorageUnitRead", 0, 1, "Unsupported version 1"},
        {"fuelRefineryRead", 0, 1, "Unsupported version 1"},
        {"glassworksRead", 0, 1, "Unsupported version 1"},
        {"kvrStorageUnitRead", 16, 0x03, "Bad storage unit resource 0x3"},
        {"kvrStorageUnitRead", 12, 4, "Bad storage unit orientation 4"},
    };
    for (const auto& c : cases) {
        std::vector<uint8_t> bad = save;
        bad[kindRecordOf(bad, c.reader) + c.offset] = c.value;
        InputStream in = memoryInputStream(bad.size(), bad.data());
        const std::string chain = failureChain([&] { sceneReplaceL(&in); }).second;
        EXPECT_NE(chain.find(c.message), std::string::npos) << c.reader << ": " << chain;
        EXPECT_NE(chain.find(std::string("In ") + c.reader), std::string::npos) << chain;
        EXPECT_EQ(worldfixture::worldDigest(), running) << c.reader;
    }
}

TEST_F(KindSave, CutAndFlippedRecordsAreReadOrRefused) {
    startKinds();
    const std::vector<uint8_t> good = mapBytes();
    const std::string rvtm = "RVTM";
    // From the refinery's record to the end of the structures.
    const size_t from = kindRecordOf(good, "fuelRefineryRead") - 32;
    const size_t to = (size_t)(std::search(good.begin(), good.end(), rvtm.begin(), rvtm.end()) - good.begin());
    ASSERT_LT(from, to);
    cutAndFlip(good, from, to);
}

}  // namespace
