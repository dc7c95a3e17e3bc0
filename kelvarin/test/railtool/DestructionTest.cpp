// Demolition on the rail tool's flat map: the scan's results as a table
// (preview and apply), the single-tile form the scripts use, NetDestroy
// through the command road with the tile words and the stash it changes,
// and refused records; in the shared rail world, a tile with a train on it.
#include <functional>
#include <string>

#include "RailFixture.h"
#include "RailToolFixture.h"
#include "structures/House.h"
#include "structures/Storage.h"
#include "tool/Destruction.h"

namespace {

using namespace railtool;

constexpr KVRTileWord TREE = 0x00800000u;
constexpr KVRTileWord TRACK = 0x00200000u;
constexpr int32_t NONE = KVR_CURSOR_NONE;

class Demolition : public RailTool {
public:
    // The table's set-up steps build through these.
    using RailTool::hut;
    using RailTool::lay;
    using RailTool::setTile;
    KVRCursor start{}, cur{};
    int32_t refusal[2] = {};
    BmfText text{};
    Stash cost{};
    uint8_t valid = 0;
    KVRDemolitionArea area{&start, &cur, refusal, &text, &cost, &valid, 0};

    int scan(KVRCursor a, KVRCursor b, int apply) {
        start = a;
        cur = b;
        memset(&cost, 0, sizeof cost);
        return kvrDestructionScan(&area, apply);
    }
    KVRStructure* storage(int32_t x, int32_t y, int32_t goods) {
        KVRStructure* s = kvrStorageBuild(x, y);
        s->industry->stock.amount[METAL] = goods;
        return s;
    }
    KVRStructure* house(int32_t x, int32_t y) {
        if (!town) town = kvrIndustryNewL(LOC);
        return &houseNewL(LOC, x, y, HOUSE_TYPE_GM0, 0, 0, town)->base;
    }
    KVRIndustry* town = nullptr;
};

struct ScanCase {
    const char* name;
    std::function<void(Demolition&)> setup;
    KVRCursor a, b;
    int result;
    int32_t refusalX, refusalY;
    int32_t metal;   // previewed Metal, thousandths (refunds negative)
    uint32_t count;  // houses
    uint8_t valid;
};

// Each case on a fresh map: what the preview reports, and that apply
// reports the same result and credits exactly the previewed price.
TEST_F(Demolition, ScanResultsAsTheTableSays) {
    const int32_t houseMetal = -kvrHouseTypes[HOUSE_TYPE_GM0].cost.amount[METAL];
    const ScanCase cases[] = {
        {"empty grass", [](Demolition&) {}, at(2, 2), at(4, 4), 1, 2, 2, 0, 0, 1},
        {"trees alone go for nothing",
         [](Demolition& d) { d.setTile(3, 3, TREE); d.setTile(4, 4, TREE); }, at(2, 2), at(4, 4), 0, 2, 2, 0, 0, 1},
        {"a straight and a corner", [](Demolition& d) { d.lay(2, 2, RAIL_X); d.lay(3, 2, RAIL_CORNER_00); },
         at(2, 2), at(3, 2), 0, 2, 2, -1750, 0, 1},
        {"a full crossing with four corners", [](Demolition& d) { d.lay(5, 5, 0x3F); }, at(5, 5), at(5, 5), 0, 5, 5,
         -5000, 0, 1},
        {"electrified track refunds twice", [](Demolition& d) { d.lay(5, 5, RAIL_X | RAIL_ELECTRIFIED); },
         at(5, 5), at(5, 5), 0, 5, 5, -2000, 0, 1},
        {"the rectangle is clamped to the map", [](Demolition& d) { d.lay(0, 0, RAIL_Y); d.lay(19, 15, RAIL_X); },
         at(-4, -7), at(40, 30), 0, -4, -7, -2000, 0, 1},
        {"a cursor off the map", [](Demolition& d) { d.lay(0, 0, RAIL_Y); }, at(0, 0), at(NONE, 3), 5, 0, 0, 0, 0,
         0},
        {"a rectangle wholly beyond the edge", [](Demolition&) {}, at(25, 2), at(30, 3), 5, 25, 2, 0, 0, 0},
        {"a tile object", [](Demolition& d) { d.setTile(6, 6, TREE | TILE_RESERVED << 24); }, at(6, 6), at(6, 6), 4,
         6, 6, 0, 0, 0},
        {"a building without a removal", [](Demolition& d) { d.hut(7, 7); }, at(7, 7), at(7, 7), 3, 7, 7, 0, 0, 0},
        {"the first refusal in visiting order",
         [](Demolition& d) { d.setTile(8, 3, TREE | TILE_RESERVED << 24); d.hut(6, 4); }, at(5, 3), at(8, 4), 4, 8,
         3, 0, 0, 0},
        {"a full storage refuses with its own answer", [](Demolition& d) { d.storage(9, 9, 5000); }, at(9, 9),
         at(9, 9), 6, 9, 9, 0, 0, 0},
        // A refusing building takes out only its own share, not the track before it.
        {"track beside a full storage goes", [](Demolition& d) { d.lay(8, 9, RAIL_X); d.storage(9, 9, 5000); },
         at(8, 9), at(9, 9), 0, 8, 9, -1000, 0, 1},
        {"an empty storage without units goes", [](Demolition& d) { d.storage(9, 9, 0); }, at(9, 9), at(9, 9), 0, 9, 9,
         0, 0, 1},
        {"houses are counted", [](Demolition& d) { d.house(3, 10); d.house(5, 10); d.setTile(4, 10, TREE); },
         at(3, 10), at(5, 10), 0, 3, 10, 2 * houseMetal, 2, 1},
    };
    for (const ScanCase& c : cases) {
        SCOPED_TRACE(c.name);
        TearDown();
        town = nullptr;
        SetUp();
        c.setup(*this);
        const auto before = words();
        EXPECT_EQ(scan(c.a, c.b, 0), c.result);
        EXPECT_EQ(refusal[0], c.refusalX);
        EXPECT_EQ(refusal[1], c.refusalY);
        EXPECT_EQ(cost.amount[METAL], c.metal);
        EXPECT_EQ(area.count, c.count);
        EXPECT_EQ(valid, c.valid);
        EXPECT_TRUE(changed(before).empty()) << "the preview changed the map";
        const Stash previewed = cost;
        const Stash stock = core->stock;
        EXPECT_EQ(scan(c.a, c.b, 1), c.result);
        EXPECT_EQ(valid, 0);
        for (uint32_t i = 0; i < KVR_RESOURCE_COUNT; i++)
            EXPECT_EQ(core->stock.amount[i] - stock.amount[i], -previewed.amount[i]) << "resource " << i;
        if (c.result != 0) {
            EXPECT_TRUE(changed(before).empty()) << "a refused area changed the map";
        }
    }
}

// What apply leaves: every demolished tile word 0, refused tiles as they were.
TEST_F(Demolition, ApplyClearsEveryDemolishedTileAndKeepsTheRefused) {
    lay(2, 2, RAIL_X | RAIL_ELECTRIFIED);
    setTile(3, 2, TREE | 0x1234);
    setTile(2, 3, TREE | TILE_RESERVED << 24);
    KVRStructure* full = storage(3, 3, 1000);
    KVRStructure* h = house(4, 3);
    const int32_t metal = core->stock.amount[METAL];
    EXPECT_EQ(scan(at(2, 2), at(4, 3), 1), 0);
    EXPECT_EQ(tile(2, 2), 0u);
    EXPECT_EQ(tile(3, 2), 0u);
    EXPECT_EQ(tile(2, 3), TREE | TILE_RESERVED << 24);
    EXPECT_EQ(scene.map.structureGrid[3][3], full);
    EXPECT_EQ(scene.map.structureGrid[3][4], nullptr);
    EXPECT_EQ(tile(4, 3), 0u);
    EXPECT_EQ(area.count, 1u);
    (void)h;
    EXPECT_EQ(core->stock.amount[METAL], metal + 2000 + kvrHouseTypes[HOUSE_TYPE_GM0].cost.amount[METAL]);
}

// The refund never lifts the stash above its capacity.
TEST_F(Demolition, TheRefundIsClampedToTheCapacity) {
    core->stock.amount[METAL] = CAPACITY - 500;
    lay(2, 2, RAIL_X);
    EXPECT_EQ(scan(at(2, 2), at(2, 2), 1), 0);
    EXPECT_EQ(core->stock.amount[METAL], CAPACITY);
}

// A station over several tiles is priced once in the preview, as apply credits it.
TEST_F(Demolition, AStationIsPricedOnceAsTheCommandCredits) {
    kvrTrainStationNewL(LOC, 4, 12, 4, 0, nullptr, nullptr);
    EXPECT_EQ(scan(at(3, 12), at(8, 12), 0), 0);
    const Stash previewed = cost;
    EXPECT_LT(previewed.amount[METAL], 0);
    const Stash stock = core->stock;
    EXPECT_EQ(scan(at(3, 12), at(8, 12), 1), 0);
    for (uint32_t i = 0; i < KVR_RESOURCE_COUNT; i++)
        EXPECT_EQ(core->stock.amount[i] - stock.amount[i], -previewed.amount[i]) << "resource " << i;
    for (int32_t x = 4; x < 8; x++) EXPECT_EQ(tile(x, 12), 0u);
}

// The scripts' single-tile form: one tile, no popup, no sound.
TEST_F(Demolition, ApplyAtDemolishesOneTile) {
    lay(5, 5, RAIL_X);
    lay(6, 5, RAIL_X);
    setTile(7, 5, TREE);
    clearPopup();
    EXPECT_EQ(kvrDestructionApplyAt(5, 5), 0);
    EXPECT_EQ(tile(5, 5), 0u);
    EXPECT_EQ(tile(6, 5), TRACK | RAIL_X);
    EXPECT_EQ(kvrDestructionApplyAt(7, 5), 0);
    EXPECT_EQ(tile(7, 5), 0u);
    EXPECT_EQ(kvrDestructionApplyAt(8, 5), 1);
    EXPECT_EQ(kvrDestructionApplyAt(-1, 5), 5);
    EXPECT_EQ(kvrDestructionApplyAt(3, (int32_t)MAP_H), 5);
    EXPECT_STREQ(popup(), "");
}

// The command: the same tile words and stash as the preview said; a refusal
// shows its text to the issuer and changes nothing.
TEST_F(Demolition, NetDestroyChangesTheTilesAndTheStashAsPreviewed) {
    lay(2, 2, RAIL_X | RAIL_CORNER_11);
    lay(3, 2, RAIL_Y | RAIL_ELECTRIFIED);
    setTile(2, 3, TREE);
    storage(3, 3, 0);
    EXPECT_EQ(scan(at(2, 2), at(3, 3), 0), 0);
    const Stash previewed = cost;
    EXPECT_EQ(previewed.amount[METAL], -(1750 + 2000));
    const Stash stock = core->stock;
    clearPopup();
    kvrNetAction(&ZEF_TYPE_NetDestroy, NetDestroy{at(2, 2), at(3, 3)});
    EXPECT_STREQ(popup(), "");
    for (int32_t y = 2; y <= 3; y++)
        for (int32_t x = 2; x <= 3; x++) EXPECT_EQ(tile(x, y), 0u) << x << ", " << y;
    for (uint32_t i = 0; i < KVR_RESOURCE_COUNT; i++)
        EXPECT_EQ(core->stock.amount[i] - stock.amount[i], -previewed.amount[i]) << "resource " << i;
}

struct Refused {
    NetDestroy record;
    const char* text;
};

TEST_F(Demolition, RefusedRecordsChangeNothing) {
    lay(2, 2, RAIL_X);
    storage(9, 9, 5000);
    hut(7, 7);
    setTile(6, 6, TREE | TILE_RESERVED << 24);
    const KVRCursor off{NONE, 0, 0, 0};
    const Refused cases[] = {
        {{at(10, 10), at(12, 12)}, "There is nothing to demolish here"},
        {{at(7, 7), at(7, 7)}, "This building could not be demolished"},
        {{at(6, 6), at(6, 6)}, "This tile cannot be demolished"},
        {{off, at(2, 2)}, "This area is outside the map"},
        {{at(2, 2), KVRCursor{2, NONE, 0, 0}}, "This area is outside the map"},
        {{at(-9, -9), at(-1, -1)}, "This area is outside the map"},
        {{at(9, 9), at(9, 9)}, "This building must be empty before it can be demolished"},
    };
    for (const Refused& c : cases) {
        SCOPED_TRACE(c.text);
        const auto before = words();
        const Stash stock = core->stock;
        clearPopup();
        kvrNetAction(&ZEF_TYPE_NetDestroy, c.record);
        EXPECT_STREQ(popup(), c.text);
        EXPECT_TRUE(changed(before).empty());
        EXPECT_EQ(memcmp(&stock, &core->stock, sizeof stock), 0);
    }
    // Without the core the command is refused before it looks at the map.
    dispose(&scene.trainCore->disposable);
    const auto before = words();
    kvrNetAction(&ZEF_TYPE_NetDestroy, NetDestroy{at(2, 2), at(2, 2)});
    EXPECT_TRUE(changed(before).empty());
}

TEST(DemolitionTexts, EveryResultHasItsText) {
    EXPECT_STREQ(kvrDestructionRefusalText(1), "There is nothing to demolish here");
    EXPECT_STREQ(kvrDestructionRefusalText(2), "There is a train in the way");
    EXPECT_STREQ(kvrDestructionRefusalText(7), "Cannot demolish this area");
    EXPECT_STREQ(kvrDestructionRefusalText(-1), "Cannot demolish this area");
}

}  // namespace

// ---- a tile with a train on it ----

namespace {

using namespace railtest;

class DemolitionUnderTrains : public RailGame {};

// The tiles a train covers are never demolished, by the command or the
// script form; the track beside it goes and nothing is reported.
TEST_F(DemolitionUnderTrains, ATileWithATrainIsNeverDemolished) {
    startTrains();
    int32_t cx = -1, cy = -1;
    for (int i = 0; i < 3000 && cx < 0; i++) {
        sceneTick();
        for (int32_t y = 1; y < 31 && cx < 0; y++)
            for (int32_t x = 1; x < 31 && cx < 0; x++)
                if (kvrPathsTrainAt(&scene.map.paths, x, y) && !scene.map.structureGrid[y][x] &&
                    (kvrMapTile(&scene.map, x, y) & 0x00200000u))
                    cx = x, cy = y;
    }
    ASSERT_GE(cx, 0) << "no train ran over plain track";
    KVRMap* map = &scene.map;
    const KVRTileWord under = kvrMapTile(map, cx, cy);
    EXPECT_EQ(kvrDestructionApplyAt(cx, cy), 2);
    EXPECT_EQ(kvrMapTile(map, cx, cy), under);
    scene.errors.message[0] = 0;
    kvrNetAction(&ZEF_TYPE_NetDestroy, NetDestroy{KVRCursor{cx, cy, 0, 0}, KVRCursor{cx, cy, 0, 0}});
    EXPECT_STREQ(scene.errors.message, "There is a train in the way");
    EXPECT_EQ(kvrMapTile(map, cx, cy), under);
    // A 3 x 3 area round it: every covered tile stays, the rest goes.
    bool covered[3][3] = {};
    KVRTileWord kept[3][3] = {};
    for (int32_t dy = 0; dy < 3; dy++)
        for (int32_t dx = 0; dx < 3; dx++) {
            covered[dy][dx] = kvrPathsTrainAt(&map->paths, cx - 1 + dx, cy - 1 + dy) != nullptr;
            kept[dy][dx] = kvrMapTile(map, cx - 1 + dx, cy - 1 + dy);
        }
    scene.errors.message[0] = 0;
    kvrNetAction(&ZEF_TYPE_NetDestroy,
                 NetDestroy{KVRCursor{cx - 1, cy - 1, 0, 0}, KVRCursor{cx + 1, cy + 1, 0, 0}});
    for (int32_t dy = 0; dy < 3; dy++)
        for (int32_t dx = 0; dx < 3; dx++)
            if (covered[dy][dx]) {
                EXPECT_EQ(kvrMapTile(map, cx - 1 + dx, cy - 1 + dy), kept[dy][dx]);
            }
    EXPECT_EQ(kvrMapTile(map, cx, cy), under);
}

}  // namespace
