// Storage buildings and units: the capacity a unit adds and takes away
// again, "storageCount", the accept bit, the prices and refusals of the
// removals, the set-up of both kinds and the fill mesh a unit shows.
#include <string.h>

#include <string>
#include <utility>

#include "CaptureSupport.h"
#include "IndustryFixture.h"
#include "structures/CementPlant.h"
#include "structures/Sawmill.h"
#include "structures/Storage.h"

using namespace industrytest;
using worldfixture::buildFromCard;

namespace {

// Places storage buildings and units on the test world and checks what they do to the industry
// they belong to. A storage building founds an industry with no capacity, and a unit joins an
// existing one, adding its resource's capacity, accept bit and a count that removal undoes.
// Removal is driven two ways: the demolish calls, which quote into a cost when given one and carry
// the removal out when given null, and a plain dispose, which asks nothing. Amounts are in
// thousandths, so 15000 is 15 Metal. The constants index amount arrays; the RES_ names are mask
// bits.
constexpr int METAL = 1, LOGS = 4, FOOD = 7;

// The cast relies on the structure record, base, lying at the start of the unit, so that both
// share one address. The tests go back the other way through &u->base.
KVRStorageUnit* unitAt(int32_t x, int32_t y, uint32_t orientation, uint32_t resource, KVRIndustry* ind) {
    return reinterpret_cast<KVRStorageUnit*>(kvrStorageUnitNewL(LOC, x, y, orientation, resource, ind));
}

TEST(StorageUnit, EachResourceAddsTwiceItsShipment) {
    // The last three rows are masks that do not name one resource: no bit, two bits, and bit 16
    // alone. Their capacity is 0, and the constructor refuses the same kinds of mask further down.
    const struct {
        uint32_t resource;
        int32_t capacity;
    } cases[] = {
        {RES_ORE, 600000},  {RES_METAL, 100000},   {RES_MINERALS, 600000},       {RES_GLASS, 40000},
        {RES_LOGS, 180000}, {RES_LUMBER, 120000},  {RES_PRODUCE, 110000},        {RES_FOOD, 80000},
        {RES_OIL, 300000},  {RES_FUEL, 120000},    {RES_SEMICONDUCTORS, 6000},   {RES_CEMENT, 60000},
        {RES_EXPLOSIVES, 20000}, {RES_GOODS, 40000}, {RES_WASTE, 180000},        {RES_PLASTICS, 20000},
        {RES_NONE, 0},      {RES_ORE | RES_METAL, 0}, {0x10000, 0},
    };
    for (const auto& c : cases) EXPECT_EQ(kvrStorageUnitCapacity(c.resource), c.capacity) << c.resource;
}

// The fill level of the whole industry's stock, for a 5-mesh model and others.
TEST(StorageUnit, TheFillMeshFollowsTheStock) {
    // The 180000 rows fit a count of started quarters plus one, capped at the last mesh. A quarter
    // is 45000, so 45000 gives 1 + 1 = 2, 45001 starts the second quarter and gives 3, and 135001
    // gives 5, capped to 4. Stock below zero or a capacity of zero shows mesh 1, and a model with
    // fewer than two meshes gets 0. In the last row even twice the amount would overflow 32 bits.
    const struct {
        uint32_t meshes;
        int32_t capacity, amount;
        uint32_t mesh;
    } cases[] = {
        {5, 180000, 0, 1},       {5, 180000, 1, 2},      {5, 180000, 45000, 2}, {5, 180000, 45001, 3},
        {5, 180000, 90000, 3},   {5, 180000, 135001, 4}, {5, 180000, 180000, 4}, {5, 180000, 999999, 4},
        {5, 180000, -5, 1},      {2, 180000, 180000, 1}, {3, 100, 0, 1},         {3, 100, 1, 2},
        {1, 180000, 180000, 0},  {0, 180000, 1, 0},      {5, 0, 10, 1},          {5, 2000000000, 2000000000, 4},
    };
    for (const auto& c : cases)
        EXPECT_EQ(kvrStorageUnitFillMesh(c.meshes, c.capacity, c.amount), c.mesh)
            << c.meshes << " meshes, " << c.amount << "/" << c.capacity;
}

class Storage : public IndustryGame {
protected:
    void SetUp() override { startWorld(); }
};

TEST_F(Storage, ABuildingFoundsAnEmptyIndustryOfItsOwn) {
    const size_t i0 = industries();
    KVRStructure* s = kvrStorageBuild(20, 4);
    ASSERT_NE(s, nullptr);
    KVRIndustry* ind = s->industry;
    EXPECT_EQ(industries(), i0 + 1);
    // The founding structure is the industry's primary. Units that join later must leave this
    // pointer alone, which the tests with units check again.
    EXPECT_EQ(ind->primary, s);
    EXPECT_EQ(ind->card, nullptr);
    EXPECT_EQ(ind->accept, 0u);
    for (int32_t c : ind->capacity.amount) EXPECT_EQ(c, 0);
    EXPECT_EQ(kvrStorageCount(ind), 0u);
    EXPECT_EQ(s->flags, (uint32_t)KVR_FLAGS_STORAGE);
    EXPECT_EQ(s->z, worldfixture::LAND);
    EXPECT_EQ(s->rect.w, 1);
    EXPECT_STREQ(s->reader->head.name, "kvrStorageRead");
    EXPECT_EQ(scene.map.structureGrid[4][20], s);
    EXPECT_EQ(scene.map.tiles[4][20], (KVRTileWord)KVR_STORAGE_WORD);
    EXPECT_NE(s->tileLayers, nullptr);
    EXPECT_NE(s->select, nullptr);
    EXPECT_NE(strlen(s->disposable.name), 0u);
    // The same place and seed give the same name.
    const std::string name = s->disposable.name;
    // Disposing the industry, not the building, must still clear the building's cell. The name was
    // copied into a std::string first, because the structure's own text cannot be relied on once
    // the structure is gone.
    dispose(&ind->disposable);
    EXPECT_EQ(scene.map.structureGrid[4][20], nullptr);
    EXPECT_EQ(industries(), i0);
    EXPECT_EQ(kvrStorageBuild(20, 4)->disposable.name, name);
}

TEST_F(Storage, AUnitAddsCapacityAcceptAndCountAndTakesThemAway) {
    KVRStructure* saw = buildFromCard(&sawmillCard, 20, 4);
    KVRIndustry* ind = saw->industry;
    KVRStorageUnit* u = unitAt(24, 4, 0, RES_LOGS, ind);
    // The Sawmill brings 800000 of its own for Logs and the unit adds 180000, so removal has to
    // subtract the share rather than reset the entry to zero.
    EXPECT_EQ(ind->capacity.amount[LOGS], 800000 + 180000);
    EXPECT_EQ(kvrStorageCount(ind), 1u);
    EXPECT_STREQ(u->base.disposable.name, "Logs Storage Unit");
    EXPECT_EQ(u->base.flags, (uint32_t)KVR_FLAGS_STORAGE_UNIT);
    EXPECT_EQ(u->base.industry, ind);
    EXPECT_EQ(ind->primary, saw);
    EXPECT_EQ(scene.map.structureGrid[4][24], &u->base);
    EXPECT_EQ(scene.map.tiles[4][24], (KVRTileWord)KVR_STORAGE_UNIT_WORD);
    // A Metal unit makes the Sawmill take Metal; its removal gives it up again.
    KVRStorageUnit* metal = unitAt(24, 5, 0, RES_METAL, ind);
    EXPECT_TRUE(ind->accept & RES_METAL);
    EXPECT_STREQ(metal->base.disposable.name, "Metal Storage Unit");
    EXPECT_EQ(kvrStorageCount(ind), 2u);
    dispose(&metal->base.disposable);
    // The accept bit follows the capacity left: the Sawmill has none for Metal, so taking the
    // unit's 100000 away leaves 0 and the bit is dropped.
    EXPECT_FALSE(ind->accept & RES_METAL);
    EXPECT_EQ(ind->capacity.amount[METAL], 0);
    // Logs stay accepted: the Sawmill has a Logs capacity of its own.
    dispose(&u->base.disposable);
    EXPECT_EQ(ind->capacity.amount[LOGS], 800000);
    EXPECT_TRUE(ind->accept & RES_LOGS);
    EXPECT_EQ(kvrStorageCount(ind), 0u);
    EXPECT_EQ(scene.map.structureGrid[4][24], nullptr);
    EXPECT_EQ(scene.map.tiles[4][24], 0u);
}

// Refused while the capacity left could not hold the stock; else 15 Metal back.
TEST_F(Storage, AUnitsRemovalIsRefusedOrPriced) {
    KVRIndustry* ind = buildFromCard(&sawmillCard, 20, 4)->industry;
    KVRStorageUnit* u = unitAt(24, 4, 0, RES_LOGS, ind);
    // Without the unit 800000 of capacity remains. A stock of 800001 is therefore one thousandth
    // too much and gives result 6, while exactly 800000 still fits and gives 0.
    const struct {
        int32_t logs;
        uint32_t result;
    } cases[] = {{980000, 6}, {800001, 6}, {800000, 0}, {0, 0}};
    for (const auto& c : cases) {
        ind->stock.amount[LOGS] = c.logs;
        Stash cost = {};
        cost.amount[METAL] = 7;
        EXPECT_EQ(kvrStorageUnitDemolish(&u->base, &cost), c.result) << c.logs;
        // The cost starts at 7 to show that a quote is added to what is there: 7 - 15000 = -14993,
        // negative because Metal comes back. A refusal must leave the 7 untouched.
        EXPECT_EQ(cost.amount[METAL], c.result ? 7 : 7 - 15000) << c.logs;
        EXPECT_EQ(kvrStorageCount(ind), 1u) << "pricing leaves the unit";
    }
    ind->stock.amount[LOGS] = 900000;
    EXPECT_EQ(kvrStorageUnitDemolish(&u->base, nullptr), 6u);
    EXPECT_EQ(scene.map.structureGrid[4][24], &u->base);
    // The stock now equals the capacity that will remain, so the removal goes through and none of
    // the Logs are lost.
    ind->stock.amount[LOGS] = 800000;
    EXPECT_EQ(kvrStorageUnitDemolish(&u->base, nullptr), 0u);
    EXPECT_EQ(scene.map.structureGrid[4][24], nullptr);
    EXPECT_EQ(ind->stock.amount[LOGS], 800000);
    EXPECT_EQ(ind->capacity.amount[LOGS], 800000);
}

// Disposed by other means, the unit's capacity goes and the surplus with it.
TEST_F(Storage, AUnitDisposedOverItsShareCutsTheStock) {
    KVRIndustry* ind = buildFromCard(&sawmillCard, 20, 4)->industry;
    KVRStorageUnit* a = unitAt(24, 4, 0, RES_LOGS, ind);
    KVRStorageUnit* b = unitAt(24, 5, 0, RES_LOGS, ind);
    // Both units filled to the brim: 800000 + 2 * 180000 = 1160000. Each disposal lowers the
    // capacity by 180000 and clamps the stock to it, first to 980000 and then to 800000.
    ind->stock.amount[LOGS] = 1160000;
    dispose(&a->base.disposable);
    EXPECT_EQ(ind->stock.amount[LOGS], 980000);
    dispose(&b->base.disposable);
    EXPECT_EQ(ind->stock.amount[LOGS], 800000);
    EXPECT_EQ(kvrStorageCount(ind), 0u);
}

TEST_F(Storage, TheLastFoodUnitTakesTheFoodAcceptBit) {
    KVRStructure* s = kvrStorageBuild(20, 4);
    KVRIndustry* ind = s->industry;
    KVRStorageUnit* a = unitAt(21, 4, 0, RES_FOOD, ind);
    KVRStorageUnit* b = unitAt(20, 5, 3, RES_FOOD, ind);
    EXPECT_EQ(ind->accept, (uint32_t)RES_FOOD);
    EXPECT_EQ(ind->capacity.amount[FOOD], 160000);
    // One unit's worth of Food, 80000 out of a capacity of 160000. The first unit may go because
    // the second can hold it all, but then the capacity left without the second would be 0.
    ind->stock.amount[FOOD] = 80000;
    EXPECT_EQ(kvrStorageUnitDemolish(&a->base, nullptr), 0u);
    EXPECT_EQ(ind->accept, (uint32_t)RES_FOOD);
    // The last one cannot go while it holds Food.
    EXPECT_EQ(kvrStorageUnitDemolish(&b->base, nullptr), 6u);
    ind->stock.amount[FOOD] = 0;
    EXPECT_EQ(kvrStorageUnitDemolish(&b->base, nullptr), 0u);
    EXPECT_EQ(ind->accept, 0u);
    EXPECT_EQ(ind->capacity.amount[FOOD], 0);
    EXPECT_EQ(kvrStorageCount(ind), 0u);
    EXPECT_EQ(ind->primary, s);
}

TEST_F(Storage, ABuildingIsPricedByItsUnitsAndRefusedWhileItHoldsAnything) {
    const size_t s0 = structures(), i0 = industries();
    KVRStructure* s = kvrStorageBuild(20, 4);
    KVRIndustry* ind = s->industry;
    unitAt(21, 4, 0, RES_FOOD, ind);
    unitAt(20, 3, 1, RES_ORE, ind);
    unitAt(19, 4, 2, RES_GOODS, ind);
    Stash cost = {};
    EXPECT_EQ(kvrStorageDemolish(s, &cost), 0u);
    // Three units at 15000 each; the building adds no price of its own.
    EXPECT_EQ(cost.amount[METAL], -45000);
    for (int i = 0; i < (int)KVR_RESOURCE_COUNT; i++) {
        if (i == METAL) continue;
        EXPECT_EQ(cost.amount[i], 0) << i;
    }
    // One thousandth of anything, accepted or not, refuses it.
    for (int r : {0, 7, 13, 15}) {
        // One resource is stocked at a time and cleared again at the end of the pass, since a
        // remainder would also refuse the final demolition below.
        ind->stock.amount[r] = 1;
        Stash c = {};
        EXPECT_EQ(kvrStorageDemolish(s, &c), 6u) << r;
        EXPECT_EQ(kvrStorageDemolish(s, nullptr), 6u) << r;
        EXPECT_EQ(c.amount[METAL], 0);
        ind->stock.amount[r] = 0;
    }
    // The building and its three units still stand: neither the quote nor the refused calls, even
    // those with a null cost, removed anything.
    EXPECT_EQ(structures(), s0 + 4);
    // Carried out, it takes the industry and every unit.
    EXPECT_EQ(kvrStorageDemolish(s, nullptr), 0u);
    EXPECT_EQ(structures(), s0);
    EXPECT_EQ(industries(), i0);
    for (auto [x, y] : {std::pair{20, 4}, {21, 4}, {20, 3}, {19, 4}}) EXPECT_EQ(scene.map.structureGrid[y][x], nullptr);
}

// The host's disposal takes its units with it.
TEST_F(Storage, UnitsGoWithTheFactoryTheyLeanOn) {
    const size_t s0 = structures();
    KVRStructure* cement = buildFromCard(&cementPlantCard, 20, 4);
    unitAt(24, 4, 0, RES_CEMENT, cement->industry);
    unitAt(24, 5, 0, RES_CEMENT, cement->industry);
    EXPECT_EQ(structures(), s0 + 3);
    dispose(&cement->disposable);
    EXPECT_EQ(structures(), s0);
    EXPECT_EQ(scene.map.structureGrid[4][24], nullptr);
}

TEST_F(Storage, UnitsThatCannotBeAreRefused) {
    KVRIndustry* ind = kvrStorageBuild(20, 4)->industry;
    const size_t s0 = structures();
    // A bad resource mask or an orientation outside 0 to 3 is a format error, while a column off
    // the map, on either side, is an argument error. The coordinates of the format rows are valid,
    // so only the value under test can cause the refusal.
    const struct {
        int32_t x, y;
        uint32_t orientation, resource;
        uint32_t code;
    } cases[] = {
        {21, 4, 0, 0, EXC_FORMAT},            {21, 4, 0, RES_ORE | RES_FOOD, EXC_FORMAT},
        {21, 4, 0, 0x10000, EXC_FORMAT},      {21, 4, 4, RES_ORE, EXC_FORMAT},
        {-1, 4, 0, RES_ORE, EXC_ARGUMENT},    {(int32_t)worldfixture::MAP_TILES, 4, 0, RES_ORE, EXC_ARGUMENT},
    };
    for (const auto& c : cases) {
        Thrown t = captureThrow([&] { kvrStorageUnitNewL(LOC, c.x, c.y, c.orientation, c.resource, ind); });
        EXPECT_EQ(t.code, c.code) << c.x << " " << c.orientation << " " << c.resource << ": " << t.message;
    }
    Thrown t = captureThrow([&] { kvrStorageUnitNewL(LOC, 21, 4, 0, RES_ORE, nullptr); });
    EXPECT_EQ(t.code, (uint32_t)EXC_FORMAT);
    EXPECT_EQ(structures(), s0);
    EXPECT_EQ(kvrStorageCount(ind), 0u);
    EXPECT_EQ(ind->accept, 0u);
}

// Every allocation of a unit failing in turn: the host keeps its capacity,
// accept mask and count, and no block or cell is left behind.
TEST_F(Storage, EveryFailedAllocationOfAUnitLeavesTheHostAsItWas) {
    KVRIndustry* ind = buildFromCard(&sawmillCard, 20, 4)->industry;
    // The counter's entry exists already: its first insertion grows the
    // industry's map, whose blocks are the map's to keep.
    dispose(&unitAt(24, 6, 0, RES_ORE, ind)->base.disposable);
    // The reference values are taken after the warm-up unit has come and gone, so that they
    // describe the host just before the first failing attempt.
    const Stash capacity = ind->capacity;
    const size_t s0 = structures();
    const size_t bound = ind->disposable.listeners.count;
    bool built = false;
    // Attempt n makes the n-th allocation fail, so the failure moves one step further into the
    // construction each time. The first attempt that does not throw has outlived all its
    // allocations and ends the loop; 200 only bounds it.
    for (long n = 1; n < 200 && !built; n++) {
        long live;
        Thrown t;
        {
            // The spy lives in a scope of its own, and the live count is read inside it, so that
            // allocations made by the checks and their messages below are not counted or failed.
            AllocSpy spy;
            spy.failAfter(n);
            t = captureThrow([&] { kvrStorageUnitNewL(LOC, 24, 4, 0, RES_METAL, ind); });
            live = AllocSpy::live;
        }
        if (!t.thrown) {
            built = true;
            break;
        }
        EXPECT_EQ(t.code, (uint32_t)EXC_OUT_OF_MEMORY) << n << ": " << t.message;
        EXPECT_EQ(live, 0) << "allocation " << n << " at " << t.function << ":" << t.line;
        EXPECT_EQ(structures(), s0) << n;
        EXPECT_EQ(memcmp(&ind->capacity, &capacity, sizeof capacity), 0) << n;
        EXPECT_FALSE(ind->accept & RES_METAL) << n;
        EXPECT_EQ(kvrStorageCount(ind), 0u) << n;
        EXPECT_EQ(ind->disposable.listeners.count, bound) << n;
        EXPECT_EQ(scene.map.structureGrid[4][24], nullptr) << n;
    }
    EXPECT_TRUE(built);
    EXPECT_EQ(kvrStorageCount(ind), 1u);
    EXPECT_EQ(ind->capacity.amount[METAL], 100000);
}

}  // namespace
