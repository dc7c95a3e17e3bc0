// The Rail Builder's structure commands on a small hand-shaped map: the
// bridge and tunnel checks with their texts, the turntable's autoconnect
// table, station prices, extensions and cuts, the conversion of track and
// of a station, the removal of single structures with their refunds, and
// each command's save, load and re-save.
#include <string>
#include <vector>

#include "CommandWorld.h"
#include "RailToolFixture.h"
#include "SmallGame.h"
#include "Options.h"
#include "WorldFixture.h"
#include "structures/Portal.h"
#include "structures/Turntable.h"
#include "tool/StructureBuild.h"

namespace {

using namespace railtool;

using Tiles = std::map<std::pair<int32_t, int32_t>, uint32_t>;

constexpr uint8_t SEA = MAP_GEN_SEA_LEVEL;
constexpr uint32_t SEMI = 10;  // resource ordinal of Semiconductors

// Filled by countPlay, which SetUp installs as the scene's play function. The list keeps the Sound
// pointers in play order and is global, so it survives from one test to the next until SetUp
// clears it.
std::vector<Sound*> played;
void countPlay(Sound* s) { played.push_back(s); }
// Counts by pointer identity, adding 1 for each entry that is the very Sound asked for. A test
// therefore passes the address of a member of sounds, not a copy of it.
size_t playsOf(Sound* s) {
    size_t n = 0;
    for (Sound* p : played) n += p == s;
    return n;
}

// Subtracts the second stash from the first, whatever the parameter names suggest. The tests pass
// the older stash first, so a payment comes out positive and a refund negative: 100 before and 85
// afterwards gives 15. That matches the sign of the prices, where a refund is a negative cost.
Stash diff(const Stash& after, const Stash& before) {
    Stash d{};
    for (uint32_t i = 0; i < KVR_RESOURCE_COUNT; i++) d.amount[i] = after.amount[i] - before.amount[i];
    return d;
}

// Compares the amounts of every resource at once, so a charge in a resource that a test never
// mentions still makes the comparison fail.
bool sameStash(const Stash& a, const Stash& b) { return memcmp(a.amount, b.amount, sizeof a.amount) == 0; }

// Text for failure messages: ordinal and amount of each resource that isn't zero. A stash holding
// 1500 of ordinal 10 and nothing else gives "10:1500 ", and an empty stash gives an empty string.
std::string stashText(const Stash& s) {
    std::string t;
    for (uint32_t i = 0; i < KVR_RESOURCE_COUNT; i++)
        if (s.amount[i]) t += std::to_string(i) + ":" + std::to_string(s.amount[i]) + " ";
    return t;
}

// Runs a record as this player's or another's command; what reached stderr.
template <class T>
std::string issue(const ZefRecord* d, const T& record, bool issuer = true) {
    // The capture has to be closed again on every path, because googletest allows one stderr
    // capture at a time. ADD_FAILURE notes an escaped exception without leaving the function, so
    // the return at the bottom still ends the capture.
    testing::internal::CaptureStderr();
    TRY {
        commandworld::commandRun(d, &record, issuer);
    } CATCH(EXC_ANY) {
        ADD_FAILURE() << "escaped the command road: " << exceptionCurrent()->message;
    } END_TRY
    return testing::internal::GetCapturedStderr();
}

// Base of the command tests. It adds map shaping, a stock snapshot and a structure lookup to
// RailTool. The helpers are public because the table rows hold plain function pointers that
// receive a RailStructures*, and C++ doesn't let a derived test class reach protected members
// through a pointer to its base.
class RailStructures : public RailTool {
public:
    // The tables' set-up functions shape the map through these.
    using RailTool::corner;
    using RailTool::hut;
    using RailTool::lay;
    using RailTool::setTile;
    using RailTool::tile;

protected:
    // The base set-up comes first, so sounds and popups left over from it or from an earlier test
    // are dropped before the test body runs. A test can then count plays from zero and expect an
    // empty popup.
    void SetUp() override {
        RailTool::SetUp();
        played.clear();
        scene.errors.play = countPlay;
        clearPopup();
    }
    // Every corner of the map back at LAND and the free part's tiles empty.

public:
    // Back to the fixture's map: the structures made since baseline gone,
    // the corners flat, the tiles west of the Train Core empty, the stash full.
    void reset(size_t baseline) {
        // Disposes from the newest entry backwards until the count is down to the baseline, so the
        // structures that existed when the baseline was taken survive. The loop relies on dispose
        // taking the structure out of structureIDs, since otherwise the count would not fall. Take
        // the baseline before building anything that should go.
        while (structures() > baseline) {
            // Read again on each turn, as the disposal before it has changed which entry is the
            // newest.
            const LHMapEntry* e = scene.structureIDs.objects.newest;
            dispose(&static_cast<KVRStructure*>(e->value.v)->disposable);
        }
        flatten();
        // Goes over the full height of the map but stops short of column CORE_X, which leaves the
        // Train Core's own columns untouched. A test that lays track at or beyond that column has
        // to clear it itself.
        for (int32_t y = 0; y < (int32_t)MAP_H; y++)
            for (int32_t x = 0; x < CORE_X; x++)
                if (tile(x, y)) setTile(x, y, 0);
        fill();
    }
    // A map of MAP_W by MAP_H tiles has one more corner than tiles in each direction, hence the
    // bounds with <=. The heights are indexed by row first, then column.
    void flatten() {
        for (uint32_t y = 0; y <= MAP_H; y++)
            for (uint32_t x = 0; x <= MAP_W; x++) scene.map.heights[y][x] = LAND;
    }
    // The corners of tile (x, y): c0 (x, y), c1 (x + 1, y), c2 (x, y + 1), c3 (x + 1, y + 1).
    void shape(int32_t x, int32_t y, uint8_t c0, uint8_t c1, uint8_t c2, uint8_t c3) {
        // Neighbouring tiles share corners, so this tilts the tiles around (x, y) as well. Raising
        // c0 and c2 of (10, 8), for example, also raises the east edge of (9, 8). When two
        // adjacent tiles are shaped, the later call wins on the shared corners.
        corner(x, y, c0), corner(x + 1, y, c1), corner(x, y + 1, c2), corner(x + 1, y + 1, c3);
    }
    // Every corner of column cx from row y0 to y1 at h.
    void column(int32_t cx, int32_t y0, int32_t y1, uint8_t h) {
        // Both ends are included. column(4, 8, 9, h) sets the corners (4, 8) and (4, 9), which
        // together are the edge between the tiles (3, 8) and (4, 8).
        for (int32_t y = y0; y <= y1; y++) corner(cx, y, h);
    }
    // Returned by value, so a result kept in a variable is a snapshot that later commands don't
    // change. The before and after comparisons depend on that.
    Stash stock() { return core->stock; }
    size_t structures() { return scene.structureIDs.objects.count; }
    template <class T>
    T* structureAt(int32_t x, int32_t y) {
        // An unchecked cast of the grid's cell, which is null where no structure stands. The
        // caller must know which type stands there, and must keep x and y on the map, as nothing
        // is tested here. The grid is indexed by row first.
        return reinterpret_cast<T*>(scene.map.structureGrid[y][x]);
    }
};

}  // namespace

// ---- [SECTION] texts ----

TEST(RailStructureTexts, TheFifteenBridgeAndTunnelTexts) {
    // Indexed by code minus one, so code 1 reads the first entry and code 14 the last. The null
    // entry for code 8 makes the loop put in "it would intersect with another bridge" or "tunnel",
    // depending on the kind being checked.
    const char* const causes[14] = {
        "the end tile is obstructed",
        "the end tile has an unsuitable slope",
        "the end tile is outside the map",
        "the start tile is outside the map",
        "the start tile is obstructed",
        "the start tile has an unsuitable slope",
        "it would go under the water",
        nullptr,  // 8 names the kind
        "the heights at the start and end tiles would not line up",
        "it cannot start and end at the same tile",
        "there is a building in the way",
        "there is a tile in the way",
        "the terrain is in the way",
        "it is too low over the shipping lane",
    };
    for (bool tunnel : {false, true}) {
        const std::string kind = tunnel ? "tunnel" : "bridge";
        for (int code = 1; code <= 14; code++) {
            const std::string cause = causes[code - 1] ? causes[code - 1] : "it would intersect with another " + kind;
            EXPECT_EQ(rbPortalText(tunnel, code), "Cannot build a " + kind + " here because " + cause) << code;
        }
        // Codes outside 1 to 14 must give the bare sentence without a cause. The values sit on
        // both sides of the range, 0 and 15 directly next to it and -1 to cover a negative code.
        for (int other : {0, 15, -1, 99}) EXPECT_EQ(rbPortalText(tunnel, other), "Cannot build a " + kind + " here");
    }
}

// ---- [SECTION] bridges ----

TEST_F(RailStructures, TheBridgeCheckAsATable) {
    // A span along row 8 from (3, 8) to (10, 8) unless a row says otherwise.
    struct Row {
        const char* what;
        // A plain function pointer, so the lambdas in the rows can't capture anything. They reach
        // the map through the fixture pointer they are given, or through globals.
        void (*setup)(RailStructures*);
        KVRCursor start, cur;
        int code;
        uint8_t deck;  // checked when code is 0
    } rows[] = {
        {"flat to flat: the deck one step up", [](RailStructures*) {}, at(3, 8), at(10, 8), 0, LAND + 1},
        {"a diagonal drag takes the longer axis", [](RailStructures*) {}, at(3, 8), at(10, 10), 0, LAND + 1},
        {"the end one step higher", [](RailStructures* t) { t->shape(10, 8, LAND + 1, LAND + 1, LAND + 1, LAND + 1); },
         at(3, 8), at(10, 8), RBP_HEIGHTS, 0},
        {"the start sloping down to the span meets a flat end",
         [](RailStructures* t) { t->shape(3, 8, LAND + 1, LAND, LAND + 1, LAND); }, at(3, 8), at(10, 8), 0, LAND + 1},
        {"a flat start and an end sloping down to the span from two steps up",
         [](RailStructures* t) { t->shape(10, 8, LAND, LAND + 2, LAND, LAND + 2); }, at(3, 8), at(10, 8), RBP_HEIGHTS,
         0},
        {"both ends sloping down to the span meet",
         [](RailStructures* t) {
             // Raises the outer edge of both end tiles and leaves the edge that faces the span at
             // LAND: for the start that is c0 and c2 in the west, for the end c1 and c3 in the
             // east. The deck then lies at LAND + 1, level with those outer edges.
             t->shape(3, 8, LAND + 1, LAND, LAND + 1, LAND);
             t->shape(10, 8, LAND, LAND + 1, LAND, LAND + 1);
         },
         at(3, 8), at(10, 8), 0, LAND + 1},
        {"the same tile", [](RailStructures*) {}, at(3, 8, 0x4000), at(3, 8, 0xC000), RBP_SAME_TILE, 0},
        {"start off the map", [](RailStructures*) {}, at(-1, 8), at(10, 8), RBP_START_OUTSIDE, 0},
        {"end off the map", [](RailStructures*) {}, at(3, 8), at(25, 8), RBP_END_OUTSIDE, 0},
        {"track on the start", [](RailStructures* t) { t->lay(3, 8, RAIL_X); }, at(3, 8), at(10, 8),
         RBP_START_OBSTRUCTED, 0},
        {"track on the end", [](RailStructures* t) { t->lay(10, 8, RAIL_X); }, at(3, 8), at(10, 8),
         RBP_END_OBSTRUCTED, 0},
        {"the start rising to the span", [](RailStructures* t) { t->column(4, 8, 9, LAND + 1); }, at(3, 8),
         at(10, 8), RBP_START_SLOPE, 0},
        {"the end falling away from the span", [](RailStructures* t) { t->column(11, 8, 9, LAND - 1); }, at(3, 8),
         at(10, 8), RBP_END_SLOPE, 0},
        {"both ends under the sea",
         [](RailStructures* t) {
             t->shape(3, 8, SEA - 1, SEA - 1, SEA - 1, SEA - 1);
             t->shape(10, 8, SEA - 1, SEA - 1, SEA - 1, SEA - 1);
         },
         at(3, 8), at(10, 8), RBP_WATER, 0},
        {"a house in the way", [](RailStructures* t) { t->hut(6, 8); }, at(3, 8), at(10, 8), RBP_BUILDING, 0},
        {"a hill in the way", [](RailStructures* t) { t->corner(6, 8, LAND + 1); }, at(3, 8), at(10, 8),
         RBP_TERRAIN, 0},
        {"crossing a bridge of the column",
         [](RailStructures*) {
             // A bridge down column 6 from row 5 to row 11, with its deck at LAND + 1. The span
             // being checked would get the same deck height, so the two would meet over (6, 8).
             const KVRPortalInfo info{{6, 5}, {6, 11}, LAND + 1, 3, 0, 0};
             kvrBridgeNewL(LOC, &info);
         },
         at(3, 8), at(10, 8), RBP_CROSSES, 0},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.what);
        // Counted before the row's set-up runs, so that the reset at the end of the turn also
        // disposes what the set-up built, such as the crossing bridge. Otherwise that bridge would
        // still stand in the way of later rows.
        const size_t before = structures();
        row.setup(this);
        const NetRBBridge r{row.start, row.cur, false, false};
        KVRPortalInfo span;
        Stash cost{};
        EXPECT_EQ(rbBridgeCheck(&r, &span, &cost), row.code);
        if (row.code == 0) {
            EXPECT_EQ(span.height, row.deck);
            EXPECT_EQ(span.p0.col, 3);
            EXPECT_EQ(span.p1.col, 10);
            // The row comes from the start tile, not from the cursor. The diagonal drag to (10,
            // 10) covers seven columns and two rows, so the span follows the columns and still
            // ends on row 8.
            EXPECT_EQ(span.p1.row, 8);
            EXPECT_EQ(span.direction, 0);
            Stash price{};
            // Columns 3 to 10, both ends included, make eight tiles.
            kvrBridgeCost(nullptr, 0, 0, 8, &price);
            EXPECT_TRUE(sameStash(cost, price)) << stashText(cost);
        }
        reset(before);
    }
}

TEST_F(RailStructures, ABridgeAtTheSeaLevelIsTooLowOverAShippingLane) {
    // Both ends slope down to the span from edges at the sea level: the deck
    // lies at the sea level over ground below it.
    for (int32_t x = 4; x <= 10; x++) column(x, 8, 9, SEA - 1);
    column(3, 8, 9, SEA);
    column(11, 8, 9, SEA);
    const NetRBBridge r{at(3, 8), at(10, 8), false, false};
    KVRPortalInfo span;
    Stash cost{};
    EXPECT_EQ(rbBridgeCheck(&r, &span, &cost), 0);
    EXPECT_EQ(span.height, SEA);
    // This word and the next one differ in the bit 0x100 alone, so the last two checks show that
    // the lane test looks at more than the content byte.
    setTile(6, 8, 0x00010000u);  // a shipping lane
    EXPECT_EQ(rbBridgeCheck(&r, &span, &cost), RBP_SHIPPING_LANE);
    setTile(6, 8, 0x00010100u);  // the same content byte, but not a lane
    EXPECT_EQ(rbBridgeCheck(&r, &span, &cost), 0);
}

TEST_F(RailStructures, TheBridgeCommandPaysBuildsAndRefusesWithItsText) {
    // The last field is the electrified flag. It shows up twice below: the price is asked for with
    // a 1 in the matching place, and the finished bridge carries electrified 1.
    const NetRBBridge r{at(3, 8), at(10, 8), false, true};
    const Stash before = stock();
    Stash price{};
    kvrBridgeCost(nullptr, 0, 1, 8, &price);
    issue(&ZEF_TYPE_NetRBBridge, r);
    KVRPortal* b = structureAt<KVRPortal>(3, 8);
    ASSERT_NE(b, nullptr);
    // One structure fills the cells of both ends, so either end leads to the same object.
    // Disposing it through one of them frees both.
    EXPECT_EQ(structureAt<KVRPortal>(10, 8), b);
    EXPECT_FALSE(kvrPortalIsTunnel(b));
    EXPECT_EQ(b->height, LAND + 1);
    EXPECT_EQ(b->electrified, 1);
    EXPECT_TRUE(sameStash(diff(before, stock()), price)) << stashText(diff(before, stock()));
    EXPECT_GT(price.amount[SEMI], 0);
    EXPECT_EQ(playsOf(&sounds.structureBuild1), 1u);
    // The same span again: its ends hold the bridge now.
    const Stash built = stock();
    issue(&ZEF_TYPE_NetRBBridge, r);
    EXPECT_STREQ(popup(), "Cannot build a bridge here because the start tile is obstructed");
    EXPECT_TRUE(sameStash(stock(), built));
    // Another player's refused record shows nothing here.
    clearPopup();
    // Start and end are the same tile, which would be refused with a text for the player who
    // issued it. The popup is cleared beforehand, because the text of the refusal above would
    // otherwise still be there.
    const NetRBBridge same{at(5, 12), at(5, 12), false, false};
    issue(&ZEF_TYPE_NetRBBridge, same, false);
    EXPECT_STREQ(popup(), "");
    // A stash that cannot pay the whole price builds nothing.
    fill(0);
    const size_t n = structures();
    issue(&ZEF_TYPE_NetRBBridge, NetRBBridge{at(3, 12), at(10, 12), false, false});
    EXPECT_EQ(structures(), n);
    // rfind with position 0 can match nowhere but at the very start, so this asks whether the text
    // begins with these words. What is listed between this opening and "to build the bridge" is
    // left unchecked.
    EXPECT_EQ(std::string(popup()).rfind("You are lacking ", 0), 0u) << popup();
    EXPECT_NE(std::string(popup()).find("to build the bridge"), std::string::npos) << popup();
}

// ---- [SECTION] tunnels ----

TEST_F(RailStructures, TheTunnelCheckAsATable) {
    struct Row {
        const char* what;
        void (*setup)(RailStructures*);
        // A tunnel record names its entrance alone. The direction and the exit are worked out from
        // the ground, so each row shapes the slope at the entrance and, where it matters, the hill
        // behind it.
        Point cur;
        int code;
    } rows[] = {
        {"a flat tile", [](RailStructures*) {}, {3, 8}, RBP_START_SLOPE},
        {"a tile sloping both ways", [](RailStructures* t) { t->corner(3, 8, LAND + 1); }, {3, 8}, RBP_START_SLOPE},
        {"off the map", [](RailStructures*) {}, {-4, 8}, RBP_START_OUTSIDE},
        {"track on the entrance",
         [](RailStructures* t) {
             // Raising the edge between columns 3 and 4 makes (3, 8) a proper entrance that rises
             // to the east. The track is then the one thing that stands against it, and the row
             // can't pass by way of a slope refusal.
             t->column(4, 8, 9, LAND + 1);
             t->lay(3, 8, RAIL_X);
         },
         {3, 8}, RBP_START_OBSTRUCTED},
        {"an entrance under the sea",
         [](RailStructures* t) {
             // The ground rises one step to the east, so the slope suits an entrance, but both of
             // its edges lie below the sea level. The refusal must therefore come from the water.
             t->column(3, 8, 9, SEA - 2);
             t->column(4, 8, 9, SEA - 1);
         },
         {3, 8}, RBP_WATER},
        {"a hill running off the map",
         [](RailStructures* t) {
             // The ground climbs from column 18 and stays two steps up through corner column 20,
             // so it never comes back to the floor of the entrance at (17, 12) before the search
             // leaves the map.
             t->column(18, 12, 13, LAND + 1);
             t->column(19, 12, 13, LAND + 2);
             t->column(20, 12, 13, LAND + 2);
         },
         {17, 12}, RBP_END_OUTSIDE},
        {"a hill that falls away unevenly",
         [](RailStructures* t) {
             // At tile (5, 8) the west edge is at LAND + 3 on both corners, while the east edge is
             // LAND at its north corner and LAND + 1 at its south corner. The ground comes down
             // here, but not to a level edge, so the tile can't serve as an exit.
             t->column(4, 8, 9, LAND + 1);
             t->column(5, 8, 9, LAND + 3);
             t->corner(6, 9, LAND + 1);
         },
         {3, 8}, RBP_END_SLOPE},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.what);
        // The current count serves as the baseline, so nothing is disposed and the call just
        // flattens the ground, clears the tiles and refills the stash. That is enough here because
        // no row's set-up makes a structure. A new row that does would need a count taken before
        // its set-up.
        reset(structures());
        row.setup(this);
        const NetRBTunnel r{row.cur, false, false};
        KVRPortalInfo span;
        Stash cost{};
        EXPECT_EQ(rbTunnelCheck(&r, &span, &cost), row.code);
    }
}

TEST_F(RailStructures, ATunnelRunsThroughTheHillToWhereTheGroundComesDown) {
    // The entrance (3, 8) rises to the east; the hill's top at columns 5..7;
    // the ground is back at the floor on column 9.
    column(4, 7, 10, LAND + 1);
    for (int32_t x = 5; x <= 7; x++) column(x, 7, 10, LAND + 3);
    column(8, 7, 10, LAND + 1);
    const NetRBTunnel r{{3, 8}, true, false};
    KVRPortalInfo span;
    Stash cost{};
    ASSERT_EQ(rbTunnelCheck(&r, &span, &cost), 0);
    EXPECT_EQ(span.p0.col, 3);
    // Going east, (8, 8) is the first tile whose far edge, column 9, is back at LAND. Its near
    // edge is at LAND + 1, so it mirrors the entrance. The tiles 3 to 8 make the six that the
    // price below is asked for.
    EXPECT_EQ(span.p1.col, 8);
    EXPECT_EQ(span.p1.row, 8);
    EXPECT_EQ(span.height, LAND);
    EXPECT_EQ(span.direction, 0);
    Stash price{};
    kvrTunnelCost(nullptr, 1, 0, 6, &price);  // six tiles from entrance to exit
    EXPECT_TRUE(sameStash(cost, price)) << stashText(cost);
    const Stash before = stock();
    issue(&ZEF_TYPE_NetRBTunnel, r);
    KVRPortal* t = structureAt<KVRPortal>(3, 8);
    ASSERT_NE(t, nullptr);
    EXPECT_TRUE(kvrPortalIsTunnel(t));
    EXPECT_EQ(structureAt<KVRPortal>(8, 8), t);
    EXPECT_TRUE(sameStash(diff(before, stock()), price));
    // Dug the other way from the exit, it comes out at the entrance.
    dispose(&t->base.disposable);
    // The first tunnel is disposed before this, as it holds the cells of both mouths. The hill
    // stays as shaped, so the same two tiles are found again with their parts exchanged: p0 is the
    // entrance at column 8 and p1 the exit at column 3.
    const NetRBTunnel back{{8, 8}, false, false};
    ASSERT_EQ(rbTunnelCheck(&back, &span, &cost), 0);
    EXPECT_EQ(span.p1.col, 3);
    EXPECT_EQ(span.direction, 2);
    // An exit with track on it is obstructed.
    lay(3, 8, RAIL_X);
    // The track lies on (3, 8), which is the exit when digging from the east, so the code names
    // the end tile and not the start.
    EXPECT_EQ(rbTunnelCheck(&back, &span, &cost), RBP_END_OBSTRUCTED);
    issue(&ZEF_TYPE_NetRBTunnel, back);
    EXPECT_STREQ(popup(), "Cannot build a tunnel here because the end tile is obstructed");
}

// ---- [SECTION] turntables ----

namespace {

// One autoconnect case for a turntable's entrance tile: the track bit already there, the bits that
// must join it, and a tilt under which nothing may join. The bits 1 and 2 are straights and 4 to
// 32 corners, which is also how check prices them.
struct Join {
    uint32_t existing;
    uint32_t added;
    // Corners of the entrance (c0, c1, c2, c3) offset from LAND that break
    // the row's height condition.
    int8_t broken[4];
};

}  // namespace

// The turntable at (8, 8) opening to dir: each row's pieces on flat
// ground, none where the row's height condition fails.
class Autoconnect : public RailStructures {
public:
    void check(uint32_t dir, const Join (&rows)[3]) {
        // The comparisons count as 0 or 1 and so give the neighbour that the turntable opens to.
        // For the turntable at (8, 8), direction 0 gives (9, 8), 1 gives (8, 7), 2 gives (7, 8)
        // and 3 gives (8, 9).
        const int32_t ex = 8 + (dir == 0) - (dir == 2), ey = 8 - (dir == 1) + (dir == 3);
        for (const Join& j : rows) {
            SCOPED_TRACE(testing::Message() << "dir " << dir << ", piece " << j.existing);
            for (bool broken : {false, true}) {
                // Undoes the tilt of the turn before, since each row runs first on flat ground and
                // then with its broken corners.
                flatten();
                setTile(ex, ey, 0);
                lay(ex, ey, j.existing);
                if (broken)
                    shape(ex, ey, (uint8_t)(LAND + j.broken[0]), (uint8_t)(LAND + j.broken[1]),
                          (uint8_t)(LAND + j.broken[2]), (uint8_t)(LAND + j.broken[3]));
                const NetRBTurntable r{{8, 8}, (uint8_t)dir, true};
                int32_t entrance[2];
                // Starts at a value that no row expects, so a check that left it unwritten would
                // fail and not pass for "no pieces".
                uint32_t pieces = 99;
                Stash cost{};
                rbTurntableCheck(&r, entrance, &pieces, &cost);
                EXPECT_EQ(entrance[0], ex);
                EXPECT_EQ(entrance[1], ey);
                EXPECT_EQ(pieces, broken ? 0u : j.added) << "broken " << broken;
                // The added pieces a straight or a corner each, on 15 Metal and 50 Lumber.
                int32_t metal = 15000, lumber = 50000;
                // With existing 8 and added 1 | 4, a straight and a corner join: 15000 + 1000 +
                // 750 is 16750 Metal and 50000 + 3000 + 2250 is 55250 Lumber. On broken ground the
                // turntable's own price is still due, so the sums stay at 15000 and 50000.
                if (!broken)
                    for (uint32_t bit = 1; bit <= 32; bit <<= 1)
                        if ((j.added & bit) && !(j.existing & bit)) {
                            metal += bit <= 2 ? 1000 : 750;
                            lumber += bit <= 2 ? 3000 : 2250;
                        }
                EXPECT_EQ(cost.amount[METAL], metal);
                EXPECT_EQ(cost.amount[LUMBER], lumber);
                // Without autoconnect nothing joins.
                const NetRBTurntable plain{{8, 8}, (uint8_t)dir, false};
                Stash bare{};
                // pieces still holds the answer of the call above, which isn't zero on flat
                // ground. The check has to write the zero itself even when it has nothing to join.
                rbTurntableCheck(&plain, entrance, &pieces, &bare);
                EXPECT_EQ(pieces, 0u);
            }
        }
    }
};

// A straight across the entrance gains two corners, while a corner gains a straight and a second
// corner. The same pattern holds for the other three directions. The broken offsets lower one side
// of the equality that the row depends on, here the south edge, c1 and c3.
TEST_F(Autoconnect, EastEntrances) {
    // levelY: north and south edges equal; eq12: c1 = c2; eq03: c0 = c3.
    const Join rows[3] = {{2, 4 | 16, {0, 0, -1, -1}}, {8, 1 | 4, {0, -1, 0, 0}}, {32, 1 | 16, {0, 0, 0, -1}}};
    check(0, rows);
}

TEST_F(Autoconnect, WestEntrances) {
    // Which diagonal a tilt breaks goes with the corner piece in all four tests: rows with 4 or 32
    // lower c0 or c3, rows with 8 or 16 lower c1 or c2. The row with the straight lowers a whole
    // edge, here the north one.
    const Join rows[3] = {{2, 8 | 32, {-1, -1, 0, 0}}, {4, 1 | 8, {-1, 0, 0, 0}}, {16, 1 | 32, {0, 0, -1, 0}}};
    check(2, rows);
}

TEST_F(Autoconnect, NorthEntrances) {
    // The entrance lies north, so the straight across it is now bit 1 and the edges compared are
    // west and east. The first row lowers c0 and c2, the west edge.
    const Join rows[3] = {{1, 16 | 32, {-1, 0, -1, 0}}, {4, 2 | 16, {0, 0, 0, -1}}, {8, 2 | 32, {0, 0, -1, 0}}};
    check(1, rows);
}

TEST_F(Autoconnect, SouthEntrances) {
    // As for the north, but the first row lowers the east edge, c1 and c3. This row is also the
    // case that the next test builds through the command.
    const Join rows[3] = {{1, 4 | 8, {0, -1, 0, -1}}, {16, 2 | 4, {0, -1, 0, 0}}, {32, 2 | 8, {-1, 0, 0, 0}}};
    check(3, rows);
}

TEST_F(RailStructures, ATurntableBesideAStraightJoinsItWithTwoCorners) {
    lay(8, 9, RAIL_X);  // across the entrance south of (8, 8)
    const Stash before = stock();
    issue(&ZEF_TYPE_NetRBTurntable, NetRBTurntable{{8, 8}, 3, true});
    KVRTurntable* t = structureAt<KVRTurntable>(8, 8);
    ASSERT_NE(t, nullptr);
    EXPECT_EQ(t->direction, 3u);
    // The mask keeps the six track bits, 1 to 32, so upgrade bits or other contents of the tile
    // word don't affect the comparison. The straight must still be there beside the two new
    // corners.
    EXPECT_EQ(tile(8, 9) & 0x3F, (uint32_t)(RAIL_X | 4 | 8));
    const Stash paid = diff(before, stock());
    EXPECT_EQ(paid.amount[METAL], 15000 + 2 * 750);
    EXPECT_EQ(paid.amount[LUMBER], 50000 + 2 * 2250);
    EXPECT_EQ(playsOf(&sounds.structureConvert), 1u);
    // A second one on the same tile is refused by the placement scan.
    const Stash built = stock();
    issue(&ZEF_TYPE_NetRBTurntable, NetRBTurntable{{8, 8}, 3, true});
    EXPECT_STREQ(popup(), structureBuildRefusalText(SBT_TURNTABLE, SBR_BUILDING));
    EXPECT_TRUE(sameStash(stock(), built));
}

TEST_F(RailStructures, RefusedTurntableRecordsChangeNothing) {
    struct Row {
        const char* what;
        NetRBTurntable r;
    } rows[] = {
        {"direction 4", {{8, 8}, 4, true}},
        {"direction 255", {{8, 8}, 255, false}},
        {"off the map", {{-1, 8}, 0, true}},
        {"far off the map", {{(int32_t)0x80000000, 5}, 1, true}},
        {"the Train Core's tile", {{CORE_X, CORE_Y}, 3, true}},
    };
    for (const Row& row : rows)
        for (bool issuer : {true, false}) {
            SCOPED_TRACE(std::string(row.what) + (issuer ? ", here" : ", elsewhere"));
            // Comparing whole saves catches a change to anything the save holds, without listing
            // what a refused record might have touched. The snapshot is taken anew for every case,
            // so one row can't hide behind another.
            const std::vector<uint8_t> saved = smallgame::savedBytes();
            clearPopup();
            issue(&ZEF_TYPE_NetRBTurntable, row.r, issuer);
            EXPECT_TRUE(smallgame::savedBytes() == saved);
            if (!issuer) {
                EXPECT_STREQ(popup(), "");
            }
        }
}

// ---- [SECTION] stations ----

TEST_F(RailStructures, AnExtensionIsPricedWithTheStationsOwnUpgrades) {
    // Both stations are three tiles long from column 2, so they end at column 4. They differ in
    // the high-speed flag, and the two extension records carry the opposite toggles to their
    // stations.
    KVRTrainStation* fast = kvrTrainStationNewL(LOC, 2, 10, 3, TS_HIGH_SPEED, nullptr, nullptr);
    KVRTrainStation* plain = kvrTrainStationNewL(LOC, 2, 13, 3, 0, nullptr, nullptr);
    // Two tiles after each station's end (5..6): the footprint's middle at 6.
    const NetRBTrainStation onFast{at(6, 10, 0, MID), fast->base.id, 2, false, false, false};
    const NetRBTrainStation onPlain{at(6, 13, 0, MID), plain->base.id, 2, false, true, true};
    int32_t origin[2];
    Stash a{}, b{};
    ASSERT_EQ(rbStationCheck(&onFast, origin, &a, &fast->base), 0);
    // The cursor marks the middle of the footprint, so the first tile is 6 - 2 / 2, which is 5.
    // That is the tile right after the station's last one.
    EXPECT_EQ(origin[0], 5);
    EXPECT_EQ(origin[1], 10);
    EXPECT_GT(a.amount[CEMENT], 0) << "high-speed, though the toggle is off";
    EXPECT_EQ(a.amount[LUMBER], 0);
    ASSERT_EQ(rbStationCheck(&onPlain, origin, &b, &plain->base), 0);
    EXPECT_GT(b.amount[LUMBER], 0) << "plain, though the high-speed toggle is on";
    EXPECT_EQ(b.amount[CEMENT], 0);
    EXPECT_EQ(b.amount[SEMI], 0) << "not electrified, though the toggle is on";
    // The command pays what the check priced and lengthens the station.
    const Stash before = stock();
    issue(&ZEF_TYPE_NetRBTrainStation, onFast);
    // Three tiles plus two. The extension sits behind the far end, so the station's x stays at 2.
    EXPECT_EQ(fast->length, 5u);
    EXPECT_EQ(fast->base.rect.x, 2);
    EXPECT_TRUE(sameStash(diff(before, stock()), a)) << stashText(diff(before, stock()));
    EXPECT_EQ(structureAt<KVRTrainStation>(6, 10), fast);
    EXPECT_EQ(playsOf(&sounds.structureConvert), 1u);
    // An extension that does not reach the station is refused.
    const NetRBTrainStation apart{at(12, 13, 0, MID), plain->base.id, 2, false, false, false};
    // A footprint of two tiles around 12 begins at column 11, far from the end of the station at
    // column 4. The station is still three long afterwards, as its earlier extension record was
    // checked but never issued.
    issue(&ZEF_TYPE_NetRBTrainStation, apart);
    EXPECT_STREQ(popup(), structureBuildRefusalText(SBT_TRAIN_STATION, SBR_NO_CONNECTION));
    EXPECT_EQ(plain->length, 3u);
}

TEST_F(RailStructures, ANewStationTakesTheTogglesAndServesTheBuildingItNames) {
    // Beside the Train Core (columns 16..19, rows 0..3): it may serve it.
    const NetRBTrainStation near{at(13, 4, 0, MID), scene.trainCore->id, 4, false, true, false};
    const size_t n = structures();
    const Stash before = stock();
    int32_t origin[2];
    Stash price{};
    ASSERT_EQ(rbStationCheck(&near, origin, &price, scene.trainCore), 0);
    issue(&ZEF_TYPE_NetRBTrainStation, near);
    ASSERT_EQ(structures(), n + 1);
    KVRTrainStation* t = structureAt<KVRTrainStation>(11, 4);
    ASSERT_NE(t, nullptr);
    EXPECT_EQ(t->length, 4u);
    EXPECT_EQ(t->stationFlags, TS_HIGH_SPEED);
    // The industry is taken over from the structure whose id the record names, while the length
    // and the high-speed flag come from the record itself.
    EXPECT_EQ(t->base.industry, scene.trainCore->industry);
    EXPECT_TRUE(sameStash(diff(before, stock()), price));
    EXPECT_EQ(playsOf(&sounds.structureBuild0), 1u);
    // Too far from the building it names: the connection text, nothing paid.
    const Stash built = stock();
    issue(&ZEF_TYPE_NetRBTrainStation, NetRBTrainStation{at(4, 12), scene.trainCore->id, 2, true, false, false});
    EXPECT_STREQ(popup(), "Can only connect to a building inside a range of 2 tiles");
    EXPECT_TRUE(sameStash(stock(), built));
    EXPECT_EQ(structures(), n + 1);
}

TEST_F(RailStructures, RefusedStationRecordsChangeNothing) {
    KVRTrainStation* t = kvrTrainStationNewL(LOC, 2, 10, 3, 0, nullptr, nullptr);
    const uint32_t id = t->base.id;
    struct Row {
        const char* what;
        // The last row's footprint is vertical and three tiles long, so it would cross the station
        // instead of lengthening it. Naming the station as the connection doesn't make that
        // allowed.
        NetRBTrainStation r;
        const char* popup;  // what the issuer sees, null: only the log
    } rows[] = {
        {"length 0", {at(6, 10), 0, 0, false, false, false}, nullptr},
        {"a vanished connection", {at(6, 10), 0xFFFFFF0u, 2, false, false, false}, "The structure no longer exists."},
        {"off the map", {at(40, 10), 0, 2, false, false, false}, nullptr},
        {"across the station", {at(3, 10), id, 3, true, false, false}, nullptr},
    };
    for (const Row& row : rows)
        for (bool issuer : {true, false}) {
            SCOPED_TRACE(std::string(row.what) + (issuer ? ", here" : ", elsewhere"));
            const std::vector<uint8_t> saved = smallgame::savedBytes();
            clearPopup();
            issue(&ZEF_TYPE_NetRBTrainStation, row.r, issuer);
            EXPECT_TRUE(smallgame::savedBytes() == saved);
            if (!issuer) {
                EXPECT_STREQ(popup(), "");
            } else if (row.popup) {
                EXPECT_STREQ(popup(), row.popup);
            }
        }
}

TEST_F(RailStructures, ACutCreditsWhatItsPreviewShows) {
    KVRTrainStation* t = kvrTrainStationNewL(LOC, 2, 10, 4, TS_ELECTRIFIED, nullptr, nullptr);
    // The station covers the columns 2 to 5 and the rectangle 4 to 6, so the overlap is 4 and 5
    // and two tiles must remain. The part beyond the station's end is no reason to refuse.
    const KVRRect rect{4, 10, 3, 1};  // the station's last two tiles and one beyond
    Stash refund{};
    // Called here for the refund alone. The station must still be whole afterwards, because the
    // command below has to do the cutting and credit the same amount, counted from a stock taken
    // after this call.
    ASSERT_EQ(kvrTrainStationCut(t, rect, 1, 0, &refund), 1u);
    ASSERT_LT(refund.amount[METAL], 0) << "a refund";
    const Stash before = stock();
    issue(&ZEF_TYPE_NetRBTrunc, NetRBTrunc{t->base.id, Rectangle{4, 10, 3, 1}, true, false});
    EXPECT_EQ(t->length, 2u);
    EXPECT_TRUE(sameStash(diff(before, stock()), refund)) << stashText(diff(before, stock()));
    EXPECT_EQ(playsOf(&sounds.structureConvert), 1u);
    // The rest goes whole, with the sound of a removal.
    issue(&ZEF_TYPE_NetRBTrunc, NetRBTrunc{t->base.id, Rectangle{0, 9, 6, 3}, false, false});
    EXPECT_EQ(scene.map.structureGrid[10][2], nullptr);
    EXPECT_EQ(playsOf(&sounds.structureRemove0), 1u);
}

TEST_F(RailStructures, RefusedCutsChangeNothing) {
    KVRTrainStation* t = kvrTrainStationNewL(LOC, 2, 10, 4, 0, nullptr, nullptr);
    const uint32_t id = t->base.id;
    // The first row names a structure that exists but isn't a station, so finding the id is not
    // enough. The rectangle that begins on the station but runs past the map's edge is refused
    // whole and not clipped to the map.
    struct Row {
        const char* what;
        NetRBTrunc r;
    } rows[] = {
        {"no station", {scene.trainCore->id, {2, 10, 2, 1}, false, false}},
        {"a vanished station", {0xFFFFFF0u, {2, 10, 2, 1}, false, false}},
        {"an empty rectangle", {id, {2, 10, 0, 1}, false, false}},
        {"a rectangle past the edge", {id, {2, 10, 100, 1}, false, false}},
        {"a rectangle off the map", {id, {-5, 10, 3, 1}, false, false}},
        {"a rectangle beside the station", {id, {2, 12, 4, 2}, false, false}},
    };
    for (const Row& row : rows)
        for (bool issuer : {true, false}) {
            SCOPED_TRACE(std::string(row.what) + (issuer ? ", here" : ", elsewhere"));
            const std::vector<uint8_t> saved = smallgame::savedBytes();
            clearPopup();
            issue(&ZEF_TYPE_NetRBTrunc, row.r, issuer);
            EXPECT_TRUE(smallgame::savedBytes() == saved);
            if (!issuer) {
                EXPECT_STREQ(popup(), "");
            }
        }
}

// ---- [SECTION] conversion ----

TEST_F(RailStructures, ConversionWithAndWithoutDowngrading) {
    struct Row {
        bool canDowngrade, highSpeed, electrified;
        // The expected price, negative where something comes back. In the downgrading row the
        // electrified straight returns 1000 Metal and the corner 750, while the high-speed
        // straight costs 3000 Lumber to become plain again and returns no Cement.
        int32_t metal, lumber, cement;
        uint32_t bits[3];  // the upgrade bits of the three tiles afterwards
    } rows[] = {
        // A plain straight, a high-speed electrified straight, an electrified corner.
        {false, false, true, 1000, 0, 0, {0x80, 0xC0, 0x80}},
        {false, true, false, 0, 0, 2000 + 1500, {0x40, 0xC0, 0xC0}},
        {false, false, false, 0, 0, 0, {0, 0xC0, 0x80}},
        {true, false, false, -1000 - 750, 3000, 0, {0, 0, 0}},
        {true, true, true, 1000, 0, 2000 + 1500, {0xC0, 0xC0, 0xC0}},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(testing::Message() << row.canDowngrade << row.highSpeed << row.electrified);
        // The three tiles are laid again for every row, as the conversion of the row before has
        // changed their upgrade bits. They must start out the same for the listed prices to hold.
        lay(2, 12, RAIL_X);
        lay(3, 12, RAIL_X | RAIL_HIGH_SPEED | RAIL_ELECTRIFIED);
        lay(4, 12, 4 | RAIL_ELECTRIFIED);
        // The rectangle runs from column 4 back to column 2, so the conversion has to put the two
        // corners in order before it scans.
        const NetRBConvert r{{4, 12}, {2, 12}, row.canDowngrade, row.highSpeed, row.electrified};
        Stash price{};
        rbConvertScan(&r, &price);
        EXPECT_EQ(price.amount[METAL], row.metal);
        EXPECT_EQ(price.amount[LUMBER], row.lumber);
        EXPECT_EQ(price.amount[CEMENT], row.cement);
        const Stash before = stock();
        issue(&ZEF_TYPE_NetRBConvert, r);
        EXPECT_TRUE(sameStash(diff(before, stock()), price)) << stashText(diff(before, stock()));
        for (int32_t x = 2; x <= 4; x++) EXPECT_EQ(tile(x, 12) & 0xC0, row.bits[x - 2]) << x;
        // The conversion may change the upgrade bits alone. The corner piece itself must come
        // through each row unchanged.
        EXPECT_EQ(tile(4, 12) & 0x3F, 4u);
    }
    // One play for each of the five rows, and that includes the third, which has nothing to
    // convert and costs nothing.
    EXPECT_EQ(playsOf(&sounds.railConvert), 5u);
    // The stash short of the price: nothing changes.
    fill(0);
    lay(2, 12, RAIL_X);
    issue(&ZEF_TYPE_NetRBConvert, NetRBConvert{{2, 12}, {2, 12}, false, true, false});
    EXPECT_EQ(tile(2, 12) & 0xC0, 0u);
    EXPECT_NE(std::string(popup()).find("to upgrade railroads"), std::string::npos) << popup();
}

TEST_F(RailStructures, AStationUnderTheRectangleConvertsOnce) {
    KVRTrainStation* t = kvrTrainStationNewL(LOC, 2, 14, 4, 0, nullptr, nullptr);
    Stash once{};
    kvrTrainStationCost(t, 0, 1, 0, 0, 0, &once);
    // The rectangles cover one, two, four and again four of the station's tiles, columns 2 to 5.
    // The price is that of the whole station each time, neither a share of it nor a multiple.
    for (int32_t x1 : {2, 3, 5, 9}) {
        Stash price{};
        const NetRBConvert r{{2, 14}, {x1, 15}, false, false, true};
        rbConvertScan(&r, &price);
        EXPECT_TRUE(sameStash(price, once)) << x1 << ": " << stashText(price);
    }
    issue(&ZEF_TYPE_NetRBConvert, NetRBConvert{{0, 13}, {9, 15}, false, false, true});
    EXPECT_EQ(t->stationFlags, TS_ELECTRIFIED);
    // The upgrade is held twice, in the station's flags and in the word of every tile under it.
    // Both have to change together.
    for (int32_t x = 2; x <= 5; x++) EXPECT_NE(tile(x, 14) & RAIL_ELECTRIFIED, 0u) << x;
    // A rectangle off the map converts nothing and costs nothing.
    Stash none{};
    const NetRBConvert off{{-9, -9}, {-5, -3}, true, false, false};
    rbConvertScan(&off, &none);
    EXPECT_TRUE(sameStash(none, Stash{}));
}

// ---- [SECTION] removing single structures ----

TEST_F(RailStructures, RemovingAStructureCreditsTheRefundItsQueryGives) {
    KVRTurntable* tt = kvrTurntableNewL(LOC, 8, 8, 0);
    Stash refund{};
    // With a stash passed in, demolish answers what removal would credit, and 0 means that it may
    // go. The turntable still stands after this call, since the command that follows is what takes
    // it off the grid.
    ASSERT_EQ(tt->depot.base.demolish(&tt->depot.base, &refund), 0u);
    const Stash before = stock();
    issue(&ZEF_TYPE_NetSBDestroy, NetSBDestroy{tt->depot.base.id, false});
    EXPECT_EQ(scene.map.structureGrid[8][8], nullptr);
    EXPECT_TRUE(sameStash(diff(before, stock()), refund)) << stashText(diff(before, stock()));
    EXPECT_EQ(stock().amount[METAL], before.amount[METAL] + 15000);
    const KVRPortalInfo info{{3, 5}, {10, 5}, LAND + 1, 0, 1, 0};
    KVRPortal* b = kvrBridgeNewL(LOC, &info);
    Stash back{};
    ASSERT_EQ(b->base.demolish(&b->base, &back), 0u);
    const Stash built = stock();
    issue(&ZEF_TYPE_NetSBDestroy, NetSBDestroy{b->base.id, true});
    EXPECT_EQ(scene.map.structureGrid[5][3], nullptr);
    EXPECT_TRUE(sameStash(diff(built, stock()), back)) << stashText(diff(built, stock()));
}

// ---- [SECTION] the tool's structure modes ----

namespace {

// Drives the tool as a player would. Tests choose a mode and send cursor reports, and the tool
// issues the commands itself. Key states and settings are globals, so a test that presses a key
// has to release it before the next step that should not see it.
class StructureTool : public RailStructures {
public:
    KVRView view{};
    // The scene must not keep a pointer to view, which is a member of this fixture and goes away
    // with it. The key states are cleared so that a test that stopped early can't leave Shift or
    // Ctrl held for the next one.
    void TearDown() override {
        scene.currentView = nullptr;
        vkState[VK_LSHIFT] = vkState[VK_LCTRL] = 0;
        RailStructures::TearDown();
    }
    // One frame of the tool: its step, then the view's report.
    void report(uint32_t state, KVRCursor c) {
        // Skipped while no tool is active, for example after a cancel. The current view is set
        // just for the walk over the input list, so nothing outside a report sees it.
        if (scene.tool && scene.toolStep) scene.toolStep(scene.tool);
        view.leftState = state;
        view.cursor = c;
        scene.currentView = &view;
        instanceListWalk(&scene.viewInputList);
        scene.currentView = nullptr;
    }
    // The held report in the middle matters: it lets the tool see the cursor at the destination
    // before the button is released there.
    void drag(KVRCursor from, KVRCursor to) {
        report(MOUSE_PRESS, from);
        report(MOUSE_HELD, to);
        report(MOUSE_RELEASE, to);
    }
    // The same ground as in the tunnel test above: an entrance at (3, 8) that leads through to an
    // exit at (8, 8).
    void hill() {
        column(4, 7, 10, LAND + 1);
        for (int32_t x = 5; x <= 7; x++) column(x, 7, 10, LAND + 3);
        column(8, 7, 10, LAND + 1);
    }
};

}  // namespace

TEST_F(StructureTool, EachModeIssuesItsCommandOnReleaseAndNothingWithShift) {
    struct Row {
        const char* what;
        uint32_t mode;
        void (*setup)(StructureTool*);
        KVRCursor from, to;
        // Asks the map whether the command took effect. It runs for the release without Shift,
        // before the row's structures are rolled back.
        bool (*done)(StructureTool*);
    } rows[] = {
        {"a bridge", RCM_BRIDGE, [](StructureTool*) {}, at(3, 8), at(10, 8),
         [](StructureTool* t) { return t->structureAt<KVRStructure>(10, 8) != nullptr; }},
        {"a tunnel", RCM_TUNNEL, [](StructureTool* t) { t->hill(); }, at(3, 8), at(3, 8),
         [](StructureTool* t) { return t->structureAt<KVRStructure>(8, 8) != nullptr; }},
        {"a turntable", RCM_TURNTABLE, [](StructureTool*) { scene.railSettings.turntableDir = 2; }, at(8, 8),
         at(8, 8),
         [](StructureTool* t) {
             const KVRTurntable* tt = t->structureAt<KVRTurntable>(8, 8);
             return tt && tt->direction == 2;
         }},
        {"a station", RCM_STATION, [](StructureTool*) { scene.railSettings.length = 4; }, at(6, 10, 0, MID),
         at(6, 10, 0, MID),
         [](StructureTool* t) {
             const KVRTrainStation* s = t->structureAt<KVRTrainStation>(4, 10);
             return s && s->length == 4 && s->base.rect.x == 4;
         }},
        {"a cut", RCM_STATION,
         [](StructureTool*) {
             kvrTrainStationNewL(LOC, 2, 10, 4, 0, nullptr, nullptr);
             scene.railSettings.removeMode = 1;
         },
         at(4, 10), at(6, 10),
         [](StructureTool* t) { return t->structureAt<KVRTrainStation>(2, 10)->length == 2; }},
        {"a turntable removed with Ctrl", RCM_TURNTABLE,
         [](StructureTool*) {
             kvrTurntableNewL(LOC, 8, 8, 0);
             vkState[VK_LCTRL] = INPUT_HELD;
         },
         at(8, 8), at(8, 8), [](StructureTool* t) { return t->structureAt<KVRStructure>(8, 8) == nullptr; }},
        {"a bridge removed", RCM_BRIDGE,
         [](StructureTool*) {
             // The click goes to the far end (10, 5) and the row then looks at (3, 5), so the
             // removal has to take the whole bridge and not just the cell under the cursor.
             const KVRPortalInfo info{{3, 5}, {10, 5}, LAND + 1, 0, 0, 0};
             kvrBridgeNewL(LOC, &info);
             scene.railSettings.removeMode = 1;
         },
         at(10, 5), at(10, 5), [](StructureTool* t) { return t->structureAt<KVRStructure>(3, 5) == nullptr; }},
        {"an upgrade", RCM_CONVERT,
         [](StructureTool* t) {
             for (int32_t x = 2; x <= 6; x++) t->lay(x, 12, RAIL_X);
             scene.railSettings.electrified = 1;
         },
         at(2, 12), at(6, 12),
         [](StructureTool* t) {
             for (int32_t x = 2; x <= 6; x++)
                 if (!(t->tile(x, 12) & RAIL_ELECTRIFIED)) return false;
             return true;
         }},
        {"a signal clicked", RCM_SIGNAL, [](StructureTool* t) { t->lay(5, 12, RAIL_X); }, at(5, 12), at(5, 12),
         [](StructureTool* t) { return kvrTileContent(t->tile(5, 12)) == 0x61u; }},
    };
    const size_t baseline = structures();
    for (const Row& row : rows)
        for (bool shift : {true, false}) {
            SCOPED_TRACE(std::string(row.what) + (shift ? " with Shift" : ""));
            // The settings go back to their defaults first, because the row's set-up runs
            // afterwards and changes some of them, such as removeMode. In the other order the row
            // would lose its own settings.
            rcsInit(&scene.railSettings);
            rbModeSelect(row.mode);
            row.setup(this);
            report(MOUSE_HOVER, row.from);
            report(MOUSE_PRESS, row.from);
            report(MOUSE_HELD, row.to);
            // Taken after the preview and before the release, so the comparison shows what the
            // release alone did. Shift goes down at this point and not earlier, which means that
            // the drag up to here is the same in both runs.
            const std::vector<uint8_t> previewed = smallgame::savedBytes();
            if (shift) vkState[VK_LSHIFT] = INPUT_HELD;
            clearPopup();
            report(MOUSE_RELEASE, row.to);
            vkState[VK_LSHIFT] = 0;
            vkState[VK_LCTRL] = 0;
            if (shift) {
                EXPECT_TRUE(smallgame::savedBytes() == previewed) << "dropped";
                EXPECT_STREQ(popup(), "");
            } else {
                EXPECT_TRUE(row.done(this)) << popup();
            }
            // The tool is ended before the map is rolled back, so it holds no preview of
            // structures that the reset disposes.
            rbCancel();
            reset(baseline);
        }
}

TEST_F(StructureTool, ThePreviewPricesWhatTheCommandPays) {
    struct Row {
        uint32_t mode;
        KVRCursor from, to;
    } rows[] = {
        {RCM_BRIDGE, at(3, 12), at(10, 12)},
        {RCM_TUNNEL, at(3, 8), at(3, 8)},
        {RCM_TURNTABLE, at(11, 12, MID, MID), at(11, 12)},
        {RCM_STATION, at(6, 14, 0, MID), at(6, 14, 0, MID)},
    };
    // The hill and the structures stay for the whole test, as nothing is reset between the rows.
    // Each row therefore needs tiles of its own, and the turntable built by the third row is the
    // one removed at the end.
    hill();
    scene.railSettings.electrified = 1;
    for (const Row& row : rows) {
        SCOPED_TRACE(row.mode);
        rbModeSelect(row.mode);
        report(MOUSE_PRESS, row.from);
        report(MOUSE_HELD, row.to);
        const RailBuilder* rb = rbCurrent();
        ASSERT_NE(rb, nullptr);
        EXPECT_EQ(rb->valid, 1);
        // A copy, since rb points at the live tool and the reports that follow may change its
        // cost.
        const Stash shown = rb->cost;
        EXPECT_GT(shown.amount[METAL], 0);
        const Stash before = stock();
        report(MOUSE_RELEASE, row.to);
        EXPECT_TRUE(sameStash(diff(before, stock()), shown)) << stashText(diff(before, stock()));
        rbCancel();
    }
    // Removing shows the refund that the removal credits.
    rbModeSelect(RCM_TURNTABLE);
    scene.railSettings.removeMode = 1;
    report(MOUSE_HOVER, at(11, 12));
    const Stash refund = rbCurrent()->cost;
    // The full Metal price of the bare turntable, shown with a minus sign on hovering alone,
    // before a button is pressed.
    EXPECT_EQ(refund.amount[METAL], -15000);
    const Stash before = stock();
    report(MOUSE_PRESS, at(11, 12));
    report(MOUSE_RELEASE, at(11, 12));
    EXPECT_TRUE(sameStash(diff(before, stock()), refund));
}

// A remove line over both ends of a bridge or tunnel shows its refund once,
// as the command pays it.
TEST_F(StructureTool, ARemoveLineOverBothEndsShowsTheRefundThatIsPaid) {
    struct Row {
        uint32_t mode;
        KVRCursor from, to;  // the structure's drag
        int32_t y;           // the row of the line over it
    } rows[] = {
        {RCM_BRIDGE, at(3, 12), at(10, 12), 12},
        {RCM_TUNNEL, at(3, 8), at(3, 8), 8},
    };
    hill();
    for (const Row& row : rows) {
        SCOPED_TRACE(row.mode);
        rbModeSelect(row.mode);
        drag(row.from, row.to);
        rbCancel();
        // Both drags start at column 3, so this cell holds the structure in either row.
        KVRStructure* s = scene.map.structureGrid[row.y][3];
        ASSERT_NE(s, nullptr) << "nothing built";
        Stash refund{};
        ASSERT_EQ(s->demolish(s, &refund), 0u);
        ASSERT_LT(refund.amount[METAL], 0);
        rbModeSelect(RCM_DIAGR);
        scene.railSettings.removeMode = 1;
        // The line from column 1 to column 13 passes over both ends, at 3 and 10 for the bridge
        // and at 3 and 8 for the tunnel. Each end leads to the same structure, so a sum over tiles
        // would count its refund twice.
        report(MOUSE_PRESS, at(1, row.y));
        report(MOUSE_HELD, at(13, row.y));
        const RailBuilder* rb = rbCurrent();
        ASSERT_NE(rb, nullptr);
        const Stash shown = rb->cost;
        // Refunds are negative, so "at most" means that at least this much is given back. A refund
        // counted twice would still pass here. It is the comparison with the amount paid, after
        // the release, that would catch it.
        EXPECT_LE(shown.amount[METAL], refund.amount[METAL]) << "the structure's refund is shown";
        const Stash before = stock();
        report(MOUSE_RELEASE, at(13, row.y));
        EXPECT_EQ(scene.map.structureGrid[row.y][3], nullptr);
        EXPECT_TRUE(sameStash(diff(before, stock()), shown))
            << "shown " << stashText(shown) << ", paid " << stashText(diff(before, stock()));
        // Without this the next row's drag would be a removal and there would be nothing built to
        // test.
        scene.railSettings.removeMode = 0;
        rbCancel();
    }
}

TEST_F(StructureTool, CtrlOnceTurnsTheRemoveToggleOffWhenLetGo) {
    RailConstructionSettings& s = scene.railSettings;
    for (uint32_t mode : {RCM_MULTI, RCM_STATION, RCM_BRIDGE, RCM_CONVERT}) {
        SCOPED_TRACE(mode);
        rbModeSelect(mode);
        s.removeMode = 1;
        report(MOUSE_HOVER, at(3, 3));
        EXPECT_EQ(s.removeMode, 1) << "without Ctrl the toggle stays";
        vkState[VK_LCTRL] = INPUT_HELD;
        // Ctrl goes down while the toggle is already on. The frame with Ctrl held and the one
        // after its release are both needed, because the toggle is cleared on the change from held
        // to not held.
        report(MOUSE_HOVER, at(3, 3));
        EXPECT_TRUE(rbRemoving());
        vkState[VK_LCTRL] = 0;
        report(MOUSE_HOVER, at(3, 3));
        // The upgrade mode reads Ctrl alone and leaves the toggle be.
        EXPECT_EQ(s.removeMode, mode == RCM_CONVERT ? 1 : 0);
        // In the upgrade mode removeMode is still 1 at this point, so the answer there must come
        // from Ctrl and not from the toggle.
        EXPECT_EQ(rbRemoving(), false);
        rbCancel();
    }
}

TEST_F(StructureTool, AnUpgradeWithoutAToggleSaysWhatIsMissing) {
    for (int32_t x = 2; x <= 6; x++) lay(x, 12, RAIL_X);
    rbModeSelect(RCM_CONVERT);
    // A snapshot of the tile words, so the test can show that the refused drag changed none of
    // them.
    const Tiles before = words();
    drag(at(2, 12), at(6, 12));
    EXPECT_STREQ(popup(), "You must enable electrified and/or high-speed to upgrade railroads");
    EXPECT_TRUE(changed(before).empty());
    // With Ctrl the upgrades come off: nothing is missing then.
    clearPopup();
    lay(3, 12, RAIL_X | RAIL_HIGH_SPEED);
    vkState[VK_LCTRL] = INPUT_HELD;
    drag(at(2, 12), at(6, 12));
    vkState[VK_LCTRL] = 0;
    EXPECT_STREQ(popup(), "");
    EXPECT_EQ(tile(3, 12) & RAIL_HIGH_SPEED, 0u);
}

TEST_F(StructureTool, ASignalDragPinsItsStartToTheBorderOnce) {
    kvrOptions.signalPathfinding = 1;
    struct Row {
        KVRCursor press, inside, out;
        // The fractions expected once the cursor has left the tile. In the first row it leaves to
        // the east, so fracX goes to the east border, 0xFFFF. For fracY, 0x4000 * 0x7FFF / 0xFFFF
        // is cut off to 0x1FFF, which on top of the middle 0x8000 makes 0x9FFF.
        uint16_t fracX, fracY;
    } rows[] = {
        // Out east: dx = 1.5 tiles, dy = 0.25 tile from the middle.
        {at(5, 8), at(5, 8, 0x9000, 0x9000), at(6, 8, 0x8000, 0xC000), 0xFFFF,
         (uint16_t)(0x8000 + (int64_t)0x4000 * 0x7FFF / (0xFFFF + 0x8000 - 0x8000))},
        // Out north, a little west.
        {at(5, 8), at(5, 8, 0x7000, 0x7000), at(5, 7, 0x6000, 0x8000), (uint16_t)(0x8000 + (int64_t)-0x2000 * 0x7FFF / -0xFFFF),
         0},
    };
    for (const Row& row : rows) {
        rbModeSelect(RCM_SIGNAL);
        played.clear();
        report(MOUSE_PRESS, row.press);
        report(MOUSE_HELD, row.inside);
        const RailBuilder* rb = rbCurrent();
        EXPECT_EQ(rb->start.fracX, row.inside.fracX) << "the start follows inside its tile";
        EXPECT_EQ(rb->start.fracY, row.inside.fracY);
        report(MOUSE_HELD, row.out);
        EXPECT_EQ(rb->start.fracX, row.fracX);
        EXPECT_EQ(rb->start.fracY, row.fracY);
        // The cursor moves on to yet another tile. The start must keep its place on the border,
        // and the click must not sound a second time.
        report(MOUSE_HELD, at(row.out.x + 1, row.out.y - 1));
        EXPECT_EQ(rb->start.fracX, row.fracX) << "pinned";
        EXPECT_EQ(playsOf(&sounds.click3), 1u);
        rbCancel();
    }
    // The option is global, so it is switched off again for the tests that follow.
    kvrOptions.signalPathfinding = 0;
}

TEST_F(StructureTool, AStationDragFindsTheStationOrBuildingItWouldJoin) {
    KVRTrainStation* row10 = kvrTrainStationNewL(LOC, 4, 10, 4, 0, nullptr, nullptr);       // columns 4..7
    KVRTrainStation* col2 = kvrTrainStationNewL(LOC, 2, 4, 3, TS_VERTICAL, nullptr, nullptr);  // rows 4..6
    RailConstructionSettings& s = scene.railSettings;
    s.length = 2;
    struct Row {
        const char* what;
        uint32_t yAligned;
        KVRCursor start, cur;
        // Null where the drag would join nothing. With a length of 2, a start at column 9 covers 8
        // and 9, right behind the station's last column 7. A vertical start at row 8 covers 7 and
        // 8, right below row 6.
        const KVRStructure* target;
    } rows[] = {
        {"beyond its east end", 0, at(9, 10, 0, MID), at(9, 10), &row10->base},
        {"overlapping it", 0, at(7, 10, 0, MID), at(7, 10), &row10->base},
        {"across its axis", 1, at(5, 10, MID, 0), at(5, 10), nullptr},
        {"beyond its south end", 1, at(2, 8, MID, 0), at(2, 9), &col2->base},
        {"beside the Train Core", 0, at(14, 2, 0, MID), at(14, 2), scene.trainCore},
        {"far from everything", 0, at(10, 14, 0, MID), at(10, 14), nullptr},
        {"the cursor off the map", 0, at(9, 10, 0, MID), KVRCursor{KVR_CURSOR_NONE, KVR_CURSOR_NONE, 0, 0}, nullptr},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.what);
        s.yAligned = row.yAligned;
        rbModeSelect(RCM_STATION);
        RailBuilder* rb = rbCurrent();
        // Start and cursor are written straight into the tool, so rbStationTarget is tested by
        // itself, without a press or a report. In the last row the start would match the first
        // row's station, yet a cursor off the map must still give no target.
        rb->start = row.start;
        rb->cur = row.cur;
        EXPECT_EQ(rbStationTarget(rb), row.target);
        rbCancel();
    }
    // A drag beyond the end extends the station.
    s.yAligned = 0;
    rbModeSelect(RCM_STATION);
    drag(at(9, 10, 0, MID), at(9, 10, 0, MID));
    // Four tiles plus the two at columns 8 and 9, this time through a real drag.
    EXPECT_EQ(row10->length, 6u);
}

TEST_F(StructureTool, ADragShowsWhyATileIsRefusedWhereItIs) {
    hut(6, 4);
    rbModeSelect(RCM_MULTI);
    report(MOUSE_PRESS, at(3, 4));
    report(MOUSE_HELD, at(9, 4));
    const RailBuilder* rb = rbCurrent();
    ASSERT_NE(rb->previewText, nullptr);
    EXPECT_STREQ(rb->previewText, "Cannot add track here because there is a building in the way");
    // The position is that of the tile that refuses, here the one with the house, and neither the
    // start of the drag nor the cursor.
    EXPECT_EQ(rb->previewAt[0], 6);
    EXPECT_EQ(rb->previewAt[1], 4);
    EXPECT_EQ(rb->valid, 1) << "the rest of the line can be built";
    // Hovering shows no text; neither does a clear line.
    report(MOUSE_HOVER, at(3, 4));
    EXPECT_EQ(rb->previewText, nullptr);
    report(MOUSE_PRESS, at(3, 6));
    report(MOUSE_HELD, at(9, 6));
    EXPECT_EQ(rb->previewText, nullptr);
    rbCancel();
    // A bridge whose end does not line up says so at the end.
    shape(10, 8, LAND + 1, LAND + 1, LAND + 1, LAND + 1);
    rbModeSelect(RCM_BRIDGE);
    report(MOUSE_PRESS, at(3, 8));
    // A press alone isn't yet a span. The tool keeps a code of its own for this state, so the
    // player isn't told about a same-tile error before the drag has begun.
    EXPECT_EQ(rbCurrent()->spanResult, RBP_NO_DRAG);
    report(MOUSE_HELD, at(10, 8));
    // Fetched again, because the earlier pointer belongs to the tool that was cancelled before the
    // bridge mode was chosen.
    rb = rbCurrent();
    EXPECT_EQ(rb->spanResult, RBP_HEIGHTS);
    EXPECT_EQ(rb->valid, 0);
    EXPECT_STREQ(rb->previewText, rbPortalText(false, RBP_HEIGHTS));
    EXPECT_EQ(rb->previewAt[0], 10);
    const size_t n = structures();
    // Releasing an invalid span builds nothing, and the popup then gives the same text that the
    // preview showed.
    report(MOUSE_RELEASE, at(10, 8));
    EXPECT_STREQ(popup(), rbPortalText(false, RBP_HEIGHTS));
    EXPECT_EQ(structures(), n);
}
