// The placement rule without drawing: the nine placement types over small
// terrains and contents, the first refusal in row order, the station
// extension, the Train Core that exists, the buffer zone, the footprint
// under a cursor and the texts.
#include <gtest/gtest.h>

#include <functional>
#include <string>

#include "PlacementFixture.h"

using namespace placementtest;

namespace {

// Checks the placement scan by comparing its numeric answer, table row by table row, with a code
// written out by hand. Each table-driven scan row goes through the same steps: the fixture's reset
// disposes what the previous row placed and rewrites the corner heights, the row's contents
// callback then puts its blocks, track or portals on the bare map, and the scan reads the result.
// The map, its structure grid and the scene settings are shared by these steps, so the reset has
// to come before the contents. Later tests cover answers given before any tile is looked at, drawn
// scans, the industry distance, the cursor arithmetic and the texts. Those last two need no scene
// and run without the fixture.
const char* const TYPE_NAMES[9] = {"station", "core",  "turntable", "normal",     "flat",
                                   "mine",    "dam",   "solar",     "mountaintop"};

// ---- [SECTION] the nine types on the same sites ----

// Each site: a terrain, what stands on it, the 2 x 2 footprint's origin
// and the code of each type there (orientation 0, no station).
struct Site {
    // Printed with a failed check, together with the type's name, since the loop's own line number
    // is the same for each row.
    const char* what;
    // Called by reset once per corner, so it also receives x = 24 and y = 16, one past the last
    // tile.
    Terrain terrain;
    // Run after the reset. A row given nullptr holds an empty function, which has to be tested
    // before the call.
    std::function<void(PlacementGame*)> contents;
    int32_t x, y;
    // Indexed by the type's own number, so this order has to follow the type constants, as does
    // TYPE_NAMES.
    int codes[9];  // station, core, turntable, normal, flat, mine, dam, solar, mountaintop
};

// The contents callbacks reach the fixture through a Scan pointer while running inside a class
// derived from Scan. C++ refuses protected non-static members through such a pointer, so block and
// portal are made public here. The static track and tileObject can be named from a derived class
// without this.
class Scan : public PlacementGame {
public:
    using PlacementGame::block;
    using PlacementGame::portal;
};

// Puts the nine types side by side on one site, so that a rule moved from one type to another
// shows as a changed column. On the shore, tile 3 has corners at 8 and 20 with the sea at 10.
// Flat, mine, solar and mountaintop look at the 8 and answer 10 for water. Normal and turntable
// look at the 20, pass the water test and fail on the slope with 2, while station and core fail
// with 3 because their breadthwise edges stand at 8 and 20.
TEST_F(Scan, NineTypesOnSmallTerrainsAndContents) {
    // The footprint is 2 x 2, so an origin at column 6 ends at column 7. An industry at column 15
    // is then 15 - 7 = 8 tiles away, just inside the distance of 8 that SetUp asserts, and one at
    // column 16 is 9 away and outside it.
    const Site sites[] = {
        {"flat free land", flat, nullptr, 6, 4, {0, 0, 0, 0, 0, 0, 0, 0, 0}},
        {"one column off the east edge", flat, nullptr, 23, 4, {1, 1, 1, 1, 1, 1, 1, 1, 1}},
        {"one row off the north edge", flat, nullptr, 6, -1, {1, 1, 1, 1, 1, 1, 1, 1, 1}},
        // Highest corners under the sea: only the dam may stand there.
        {"wholly under the sea", coast, nullptr, 0, 4, {10, 10, 10, 10, 10, 10, 0, 10, 10}},
        // Tiles 3 and 4: tile 3 runs from 8 up to 20. The types whose water
        // test reads the highest corner fail on their terrain or level rule.
        {"the shore", coast, nullptr, 3, 4, {3, 3, 2, 2, 10, 10, 0, 10, 10}},
        // Every tile two steps out of level, its highest corners at 20.
        {"ridges two steps deep", ridgesY2, nullptr, 6, 4, {0, 0, 2, 2, 2, 2, 0, 0, 0}},
        {"ridges one step deep", ridgesY1, nullptr, 6, 4, {0, 0, 0, 0, 2, 0, 0, 0, 0}},
        {"low land, height band 1", lowland, nullptr, 6, 4, {0, 0, 0, 0, 0, 0, 0, 0, 2}},
        // Corner (6, 6) two steps up: a mine's base is its lowest corner.
        {"a corner two steps up", bump2, nullptr, 5, 5, {3, 3, 2, 2, 2, 2, 0, 0, 0}},
        // Straight track along x on the first tile: stations and turntables
        // along x may take it.
        {"track along x", flat, [](PlacementGame*) { PlacementGame::track(6, 4, RAIL_X); }, 6, 4,
         {0, 5, 0, 5, 5, 5, 5, 5, 5}},
        {"a curve", flat, [](PlacementGame*) { PlacementGame::track(7, 5, RAIL_CORNER_00); }, 6, 4,
         {5, 5, 5, 5, 5, 5, 5, 5, 5}},
        {"a building", flat, [](PlacementGame* g) { static_cast<Scan*>(g)->block(7, 4); }, 6, 4,
         {4, 4, 4, 4, 4, 4, 4, 4, 4}},
        {"a tile object", flat, [](PlacementGame*) { PlacementGame::tileObject(7, 5); }, 6, 4,
         {6, 6, 6, 6, 6, 6, 6, 6, 6}},
        // An industry 8 tiles east of the footprint's east column.
        {"an industry at the zone's edge", flat, [](PlacementGame* g) { static_cast<Scan*>(g)->block(15, 4, true); },
         6, 4, {0, 9, 0, 9, 9, 9, 9, 9, 9}},
        {"an industry one tile beyond it", flat,
         [](PlacementGame* g) { static_cast<Scan*>(g)->block(16, 4, true); }, 6, 4, {0, 0, 0, 0, 0, 0, 0, 0, 0}},
        // A storage unit beside its factory: only the factory brings the zone.
        {"an industry's other structure", flat,
         [](PlacementGame* g) {
             // Far enough off to bring no zone itself: column 20 is 13 tiles from the footprint's
             // column 7. A code 9 here could therefore come only from the unit placed next.
             KVRStructure* factory = static_cast<Scan*>(g)->block(20, 12, true);
             // Shares the factory's industry without being its primary structure. It stands 8
             // tiles from the footprint, where a primary one would give code 9.
             static_cast<Scan*>(g)->block(15, 4, false, factory);
         },
         6, 4, {0, 0, 0, 0, 0, 0, 0, 0, 0}},
        {"a structure of no industry", flat, [](PlacementGame* g) { static_cast<Scan*>(g)->block(15, 4); }, 6, 4,
         {0, 0, 0, 0, 0, 0, 0, 0, 0}},
        // Row 4 between (4, 4) and (10, 4), deck at 40: above every type.
        {"a bridge overhead", flat, [](PlacementGame* g) { static_cast<Scan*>(g)->portal(false, 4, 4, 10, 4, 40); },
         6, 4, {7, 7, 7, 7, 7, 7, 7, 7, 7}},
        {"a tunnel below", flat, [](PlacementGame* g) { static_cast<Scan*>(g)->portal(true, 4, 4, 10, 4, 12); }, 6,
         4, {0, 0, 0, 0, 0, 0, 0, 0, 0}},
        // At the ground's height, which is a mine's base.
        {"a tunnel at the mine's base", flat,
         [](PlacementGame* g) { static_cast<Scan*>(g)->portal(true, 4, 4, 10, 4, GROUND); }, 6, 4,
         {0, 0, 0, 0, 0, 8, 0, 0, 0}},
    };
    // One setup serves the nine scans of a row, and the map is rebuilt only when the next site
    // begins.
    for (const Site& site : sites) {
        reset(site.terrain);
        // Calling an empty std::function throws std::bad_function_call, so rows without contents
        // are skipped.
        if (site.contents) site.contents(this);
        const KVRRect r{site.x, site.y, 2, 2};
        // The loop counter is passed as the placement type itself and also picks the expected code
        // and the printed name.
        for (uint32_t type = 0; type < 9; type++)
            EXPECT_EQ(structureBuildScan(&r, 0, type, nullptr, false), site.codes[type])
                << site.what << ", " << TYPE_NAMES[type];
    }
}

// ---- [SECTION] the rule's edges ----

struct Case {
    // The sole text printed when a row fails, so it has to identify the row by itself.
    const char* what;
    Terrain terrain;
    std::function<void(PlacementGame*)> contents;
    StructureBuildType type;
    // For stations and the core, 0 runs along x and 1 along y. For a turntable it is the side the
    // entrance faces: 0 east, 1 north, 2 west, 3 south.
    int orientation;
    // Given as x, y, width and height in tiles. It may lie off the map, hold no tiles or reach the
    // end of the 32-bit range; those rows expect code 1 unless a tile visited earlier is refused
    // for another reason.
    KVRRect rect;
    int code;
};

// Pins which code wins when several apply. The rectangle {22, 4, 3, 2} covers columns 22 to 24 of
// a map that ends at 23. With a building at (22, 4), that tile is met before the missing column
// and the answer is 4. With the building at (22, 5), tile (24, 4) comes first in row order and the
// answer is 1. A scan that tested the map's bounds for the whole rectangle up front would fail the
// first of these.
TEST_F(Scan, EdgeCasesAndTheFirstCodeInRowOrder) {
    // Makes a contents callback for a single block. The coordinates are captured by value because
    // the returned lambda runs long after this call's parameters are gone.
    auto blockAt = [](int32_t x, int32_t y) {
        return [x, y](PlacementGame* g) { static_cast<Scan*>(g)->block(x, y); };
    };
    // Neighbouring rows often differ in one number, to hold a rule from both sides. With corner
    // (6, 6) one up, the four tiles of {5, 5, 2, 2} all touch that corner, so each has its highest
    // point at 21 and a normal site passes. Widened to three columns, the tiles of column 7 reach
    // only 20 and the answer is 2. For stations and the core, uneven track edges answer 3 even
    // where the same tile also holds a building, a curve or a tile object.
    const Case cases[] = {
        // Every tile is visited; the first refused one in row order speaks.
        {"off the map after a building in the first row", flat, blockAt(22, 4), SBT_NORMAL, 0, {22, 4, 3, 2}, 4},
        {"off the map before a building in the second row", flat, blockAt(22, 5), SBT_NORMAL, 0, {22, 4, 3, 2}, 1},
        {"off the map under the last row", flat, blockAt(5, 14), SBT_NORMAL, 0, {5, 14, 2, 3}, 4},
        {"water left of a building", coast, blockAt(4, 4), SBT_FLAT, 0, {2, 4, 3, 1}, 10},
        {"a building left of track", flat,
         [](PlacementGame* g) {
             // Building and track are both refused for a normal site, so the expected 4 shows that
             // the left tile of the row is reported.
             static_cast<Scan*>(g)->block(6, 4);
             PlacementGame::track(7, 4, RAIL_X);
         },
         SBT_NORMAL, 0, {6, 4, 2, 1}, 4},
        {"a tile object in the first row before track in the second", flat,
         [](PlacementGame*) {
             // Set first but lying in row 4, while the tile object is in row 3, so the expected 6
             // follows the rows and not the order of placing. On a shared tile the order would
             // matter: track overwrites the whole tile word, whereas tileObject adds its bit to
             // what is there.
             PlacementGame::track(6, 4, RAIL_X);
             PlacementGame::tileObject(7, 3);
         },
         SBT_NORMAL, 0, {6, 3, 2, 2}, 6},
        {"nowhere near the map", flat, nullptr, SBT_NORMAL, 0, {-100, -100, 3, 3}, 1},
        {"the missing position", flat, nullptr, SBT_NORMAL, 0, {KVR_CURSOR_NONE, KVR_CURSOR_NONE, 3, 3}, 1},
        {"reaching past the end of the i32 range", flat, nullptr, SBT_NORMAL, 0, {2147483600, 2, 100, 3}, 1},
        {"a whole i32 quarter of rows and columns", flat, nullptr, SBT_IRREGULAR_WET, 0,
         {0, 0, 0x7FFFFFFF, 0x7FFFFFFF}, 1},
        {"no tiles at all", flat, nullptr, SBT_NORMAL, 0, {4, 4, 0, 3}, 1},
        {"no rows at all", flat, nullptr, SBT_IRREGULAR_WET, 0, {4, 4, 3, -2}, 1},
        // Normal: the highest corner of every tile at the rectangle's highest.
        {"normal, highest corners level, lowest one down", ridgesY1, nullptr, SBT_NORMAL, 0, {4, 4, 4, 4}, 0},
        {"normal, lowest corners two down", ridgesY2, nullptr, SBT_NORMAL, 0, {4, 4, 4, 4}, 2},
        {"normal, every tile at the corner one up", bump1, nullptr, SBT_NORMAL, 0, {5, 5, 2, 2}, 0},
        {"normal, one corner up sets the height a third column misses", bump1, nullptr, SBT_NORMAL, 0, {5, 5, 3, 2}, 2},
        {"normal, the same corner just outside", bump1, nullptr, SBT_NORMAL, 0, {7, 7, 2, 2}, 0},
        // Mine: one step above the lowest corner.
        {"mine, a corner one up", bump1, nullptr, SBT_MINE, 0, {5, 5, 2, 2}, 0},
        {"mine, a corner two up", bump2, nullptr, SBT_MINE, 0, {5, 5, 2, 2}, 2},
        // Water tests by type.
        {"dam over water", coast, nullptr, SBT_IRREGULAR_WET, 0, {0, 2, 4, 4}, 0},
        {"solar with one corner under the sea", coast, nullptr, SBT_IRREGULAR, 0, {3, 2, 3, 3}, 10},
        {"normal with its highest corner above the sea", coast, nullptr, SBT_NORMAL, 0, {3, 2, 1, 1}, 2},
        {"normal with a tile wholly under water", coast, nullptr, SBT_NORMAL, 0, {2, 2, 2, 1}, 10},
        // Mountaintop: some corner of each tile at sea level + 10.
        {"wind farm on low land", lowland, nullptr, SBT_MOUNTAINTOP, 0, {2, 2, 6, 6}, 2},
        {"wind farm whose west tile reaches the hill", lowland, nullptr, SBT_MOUNTAINTOP, 0, {11, 2, 6, 6}, 0},
        {"wind farm one tile further west", lowland, nullptr, SBT_MOUNTAINTOP, 0, {10, 2, 6, 6}, 2},
        // Flat: every corner equal.
        {"flat on ridges", ridgesY1, nullptr, SBT_FLAT, 0, {4, 4, 2, 2}, 2},
        // Stations and the core: level breadthwise edges.
        {"station along x, ridges across it", ridgesX1, nullptr, SBT_TRAIN_STATION, 0, {4, 4, 4, 1}, 3},
        {"station along y, ridges across x", ridgesX1, nullptr, SBT_TRAIN_STATION, 1, {4, 4, 1, 4}, 0},
        {"station along x, ridges along it", ridgesY2, nullptr, SBT_TRAIN_STATION, 0, {4, 4, 4, 1}, 0},
        {"core along x on ridges along it: its inner tiles", ridgesY1, nullptr, SBT_TRAIN_CORE, 0, {4, 4, 4, 4}, 3},
        {"core two tiles long: no inner tiles", ridgesY1, nullptr, SBT_TRAIN_CORE, 0, {4, 4, 2, 4}, 0},
        {"core running to the end of the i32 range", flat, nullptr, SBT_TRAIN_CORE, 0, {4, 4, 0x7FFFFFFF, 2}, 1},
        {"core along y to the end of the i32 range", flat, nullptr, SBT_TRAIN_CORE, 1, {4, 4, 2, 0x7FFFFFFF}, 1},
        {"core along y on ridges across it", ridgesX1, nullptr, SBT_TRAIN_CORE, 1, {4, 4, 4, 2}, 0},
        {"core along y, four rows", ridgesX1, nullptr, SBT_TRAIN_CORE, 1, {4, 4, 4, 4}, 3},
        // A station on track.
        {"station on straight track along it", flat, [](PlacementGame*) { PlacementGame::track(5, 4, RAIL_X); },
         SBT_TRAIN_STATION, 0, {4, 4, 3, 1}, 0},
        {"station on electrified high-speed track along it", flat,
         [](PlacementGame*) { PlacementGame::track(5, 4, RAIL_X | RAIL_HIGH_SPEED | RAIL_ELECTRIFIED); },
         SBT_TRAIN_STATION, 0, {4, 4, 3, 1}, 0},
        {"station on track across it", flat, [](PlacementGame*) { PlacementGame::track(5, 4, RAIL_Y); },
         SBT_TRAIN_STATION, 0, {4, 4, 3, 1}, 5},
        {"station on a crossing", flat, [](PlacementGame*) { PlacementGame::track(5, 4, RAIL_X | RAIL_Y); },
         SBT_TRAIN_STATION, 0, {4, 4, 3, 1}, 5},
        {"station along y on track along y", flat, [](PlacementGame*) { PlacementGame::track(4, 5, RAIL_Y); },
         SBT_TRAIN_STATION, 1, {4, 4, 1, 3}, 0},
        {"station on a curve, edges uneven", ridgesX1,
         [](PlacementGame*) { PlacementGame::track(4, 4, RAIL_CORNER_11); }, SBT_TRAIN_STATION, 0, {4, 4, 3, 1},
         3},
        {"station over a building, edges uneven", ridgesX1, blockAt(4, 4), SBT_TRAIN_STATION, 0, {4, 4, 3, 1}, 3},
        {"core over a tile object, edges uneven", ridgesX1, [](PlacementGame*) { PlacementGame::tileObject(4, 4); },
         SBT_TRAIN_CORE, 0, {4, 4, 2, 2}, 3},
        {"normal over a building on ridges: no level rule", ridgesY1, blockAt(4, 4), SBT_NORMAL, 0, {4, 4, 2, 2}, 4},
        // Turntables: the entrance edge holds the highest point. On ridgesY1
        // the north edge (y even) is high.
        {"turntable facing east", ridgesY1, nullptr, SBT_TURNTABLE, 0, {4, 4, 1, 1}, 0},
        {"turntable facing north", ridgesY1, nullptr, SBT_TURNTABLE, 1, {4, 4, 1, 1}, 0},
        {"turntable facing west", ridgesY1, nullptr, SBT_TURNTABLE, 2, {4, 4, 1, 1}, 0},
        {"turntable facing south", ridgesY1, nullptr, SBT_TURNTABLE, 3, {4, 4, 1, 1}, 3},
        {"turntable facing east on column ridges", ridgesX1, nullptr, SBT_TURNTABLE, 0, {4, 4, 1, 1}, 3},
        {"turntable facing west on column ridges", ridgesX1, nullptr, SBT_TURNTABLE, 2, {4, 4, 1, 1}, 0},
        {"turntable on a slope too steep: no level rule", ridgesY2, nullptr, SBT_TURNTABLE, 3, {4, 4, 1, 1}, 2},
        {"turntable north on track along y", flat, [](PlacementGame*) { PlacementGame::track(4, 4, RAIL_Y); },
         SBT_TURNTABLE, 1, {4, 4, 1, 1}, 0},
        {"turntable east on track along y", flat, [](PlacementGame*) { PlacementGame::track(4, 4, RAIL_Y); },
         SBT_TURNTABLE, 0, {4, 4, 1, 1}, 5},
        // Bridges and tunnels.
        {"a bridge's end is a building", flat,
         [](PlacementGame* g) { static_cast<Scan*>(g)->portal(false, 4, 4, 10, 4, 40); },
         SBT_NORMAL, 0, {4, 4, 1, 1}, 4},
        {"a mine under a low bridge", ridgesY1,
         [](PlacementGame* g) { static_cast<Scan*>(g)->portal(false, 4, 4, 10, 4, 19); }, SBT_MINE, 0, {6, 4, 2, 2}, 7},
        {"a bridge deck level with the ground", flat,
         [](PlacementGame* g) { static_cast<Scan*>(g)->portal(false, 4, 4, 10, 4, GROUND); }, SBT_NORMAL, 0,
         {6, 4, 2, 2}, 0},
        {"a mine's tunnel one step off its base", flat,
         [](PlacementGame* g) { static_cast<Scan*>(g)->portal(true, 4, 4, 10, 4, GROUND + 1); }, SBT_MINE, 0,
         {6, 4, 2, 2}, 0},
        // A column's portal decides before the row's: a bridge along row 6
        // and a tunnel down column 8 at the mine's base cross at (8, 6).
        {"the column's tunnel before the row's bridge", flat,
         [](PlacementGame* g) {
             // Laid before the tunnel, yet the tunnel's code is expected at the crossing, so the
             // order of building does not decide.
             static_cast<Scan*>(g)->portal(false, 4, 6, 12, 6, 40);
             // At the ground's height, which is the mine's base on flat land. One step higher
             // would not be refused, as an earlier row shows, and the bridge would then decide.
             static_cast<Scan*>(g)->portal(true, 8, 2, 8, 10, GROUND);
         },
         SBT_MINE, 0, {8, 6, 1, 1}, 8},
        {"the row's bridge where no column portal passes", flat,
         [](PlacementGame* g) {
             // The same two portals as in the row above, with the scanned tile moved from column 8
             // to column 9. Only the bridge passes there, so the answer changes from 8 to 7.
             static_cast<Scan*>(g)->portal(false, 4, 6, 12, 6, 40);
             static_cast<Scan*>(g)->portal(true, 8, 2, 8, 10, GROUND);
         },
         SBT_MINE, 0, {9, 6, 1, 1}, 7},
        // The buffer zone: a station or turntable is never refused by it.
        {"the core beside an industry", flat, [](PlacementGame* g) { static_cast<Scan*>(g)->block(9, 4, true); },
         SBT_TRAIN_CORE, 0, {4, 4, 4, 4}, 9},
        {"a station beside an industry", flat, [](PlacementGame* g) { static_cast<Scan*>(g)->block(9, 4, true); },
         SBT_TRAIN_STATION, 0, {4, 4, 4, 1}, 0},
        {"a turntable beside an industry", flat, [](PlacementGame* g) { static_cast<Scan*>(g)->block(5, 4, true); },
         SBT_TURNTABLE, 0, {4, 4, 1, 1}, 0},
        {"a tile beside the industry before the industry's own", flat,
         [](PlacementGame* g) { static_cast<Scan*>(g)->block(5, 5, true); },
         SBT_NORMAL, 0, {4, 4, 3, 3}, 9},
        {"the industry's own tile first", flat, [](PlacementGame* g) { static_cast<Scan*>(g)->block(4, 4, true); },
         SBT_NORMAL, 0, {4, 4, 3, 3}, 4},
    };
    for (const Case& c : cases) {
        // Needed before each row, since the blocks and portals of the row before would otherwise
        // still stand and could answer first.
        reset(c.terrain);
        if (c.contents) c.contents(this);
        EXPECT_EQ(structureBuildScan(&c.rect, c.orientation, c.type, nullptr, false), c.code) << c.what;
    }
}

// ---- [SECTION] answered before the tiles ----

TEST_F(Scan, ASecondCoreIsRefusedBeforeAnythingElse) {
    // Sets scene.trainCore, which the fixture's reset clears again.
    corePlaced();
    // Without a placed core these three would answer 0, 1 and 1: a free site, one off the map and
    // one without tiles. Getting the same code for all three shows that the core is looked for
    // before the rectangle is judged.
    for (const KVRRect r : {KVRRect{4, 4, 4, 4}, KVRRect{-5, -5, 4, 4}, KVRRect{4, 4, 0, 0}})
        for (bool draw : {false, true}) {
            // A drawn scan answers 0 for a site refused by its tiles, so the same code with
            // drawing on shows that this refusal is given before the drawing path.
            EXPECT_EQ(structureBuildScan(&r, 0, SBT_TRAIN_CORE, nullptr, draw), SBR_CORE_PLACED) << r.x << " " << draw;
        }
    // The other types do not care.
    const KVRRect r{4, 4, 4, 4};
    EXPECT_EQ(structureBuildScan(&r, 0, SBT_NORMAL, nullptr, false), 0);
    EXPECT_EQ(structureBuildScan(&r, 0, SBT_TRAIN_STATION, nullptr, false), 0);
}

// An extension must lie on its station's line and touch or overlap it. The station along x fills
// columns 8 to 10, so a piece starting at column 11 joins it and one starting at 12 leaves a gap.
// The connection is judged before the tiles: {-3, 6, 11, 1} ends exactly at column 8 and joins, so
// it goes on to be refused as off the map with 1, while a piece in row -1 does not join and gets
// 12.
TEST_F(Scan, AStationExtensionMustJoinItsStationAlongItsAxis) {
    // Along x over tiles 8..10 of row 6; along y over rows 2..4 of column 16.
    KVRTrainStation* across = station(8, 6, 3, false);
    KVRTrainStation* down = station(16, 2, 3, true);
    // The codes are those of a scan without drawing; the loop below derives the drawn ones.
    const struct {
        const char* what;
        const KVRTrainStation* station;
        int orientation;
        KVRRect rect;
        int code;
    } cases[] = {
        {"just past the east end", across, 0, {11, 6, 2, 1}, 0},
        {"just before the west end", across, 0, {6, 6, 2, 1}, 0},
        {"over its own tiles and on", across, 0, {9, 6, 3, 1}, 0},
        {"one tile short of the east end", across, 0, {12, 6, 2, 1}, 12},
        {"one row off", across, 0, {11, 7, 2, 1}, 12},
        {"along the other axis", across, 1, {11, 6, 1, 2}, 12},
        {"a row off the map", across, 0, {11, -1, 2, 1}, 12},
        {"past the map's west edge, touching", across, 0, {-3, 6, 11, 1}, 1},
        {"just past the south end", down, 1, {16, 5, 1, 2}, 0},
        {"just above the north end", down, 1, {16, 0, 1, 2}, 0},
        {"one tile short of the south end", down, 1, {16, 6, 1, 2}, 12},
        {"beside it", down, 1, {17, 5, 1, 2}, 12},
        {"across it", down, 0, {16, 5, 2, 1}, 12},
        {"a column off the map", down, 1, {24, 5, 1, 2}, 12},
        // Without a station to extend, its tiles are a building.
        {"a new station over one", nullptr, 0, {9, 6, 3, 1}, 4},
    };
    for (const auto& c : cases)
        for (bool draw : {false, true}) {
            // A missing connection is answered before the tiles and keeps its code when drawn.
            // Codes found on the tiles, such as the 4 for a new station over an old one, become 0.
            const int code = c.code == SBR_NO_CONNECTION || !draw ? c.code : 0;
            EXPECT_EQ(structureBuildScan(&c.rect, c.orientation, SBT_TRAIN_STATION, c.station, draw), code)
                << c.what << (draw ? ", drawn" : "");
        }
    // Joining one station does not make another's tiles free.
    const KVRRect end{11, 6, 2, 1};
    // This piece would join the station in row 6, but the one passed in runs down column 16, so it
    // counts as unconnected.
    EXPECT_EQ(structureBuildScan(&end, 0, SBT_TRAIN_STATION, down, false), SBR_NO_CONNECTION);
    // Fills columns 12 and 13 of row 6, leaving column 11 free between the two stations.
    KVRTrainStation* beside = station(12, 6, 2, false);
    // Covers columns 10 to 12 and so overlaps both stations, which makes it connected whichever of
    // them is being extended.
    const KVRRect over{10, 6, 3, 1};
    // The extended station's own tile 10 is free to it, but tile 12 belongs to the other station
    // and is a building.
    EXPECT_EQ(structureBuildScan(&over, 0, SBT_TRAIN_STATION, across, false), SBR_BUILDING);
    // The mirror of the check above: now tile 12 is its own and tile 10 is in the way.
    EXPECT_EQ(structureBuildScan(&over, 0, SBT_TRAIN_STATION, beside, false), SBR_BUILDING);
}

// Counts the quads through a hook to see which tiles a drawn scan paints, besides checking that it
// answers 0.
TEST_F(Scan, ADrawnScanAnswersZeroForARefusedSite) {
    block(5, 4);
    const KVRRect r{4, 4, 3, 3};
    // Establishes that the site really is refused. Otherwise the 0 from the drawn scan below would
    // prove nothing.
    ASSERT_EQ(structureBuildScan(&r, 0, SBT_NORMAL, nullptr, false), SBR_BUILDING);
    // Static so that the hook's lambda can use it without a capture. It keeps its value between
    // runs, hence the explicit zero before each count.
    static int quads;
    quads = 0;
    kvrMapTileQuadHook = [](int32_t, int32_t) { quads++; };
    EXPECT_EQ(structureBuildScan(&r, 0, SBT_NORMAL, nullptr, true), SBR_OK);
    EXPECT_EQ(quads, 9);  // every tile once (the zone's edge is drawn by its own tile drawer)
    // Off the map: the tiles beyond the edge are drawn too, up to the overhang.
    quads = 0;
    // Columns 22 to 25 and rows 14 to 17 on a map of 24 x 16: just 2 x 2 of these tiles exist, yet
    // 4 x 4 = 16 quads are expected.
    const KVRRect edge{22, 14, 4, 4};
    EXPECT_EQ(structureBuildScan(&edge, 0, SBT_IRREGULAR_WET, nullptr, true), SBR_OK);
    EXPECT_EQ(quads, 16);
    quads = 0;
    // The position of a cursor that is on no tile. The answer is still 0, but no quad may be
    // drawn.
    const KVRRect away{KVR_CURSOR_NONE, KVR_CURSOR_NONE, 4, 4};
    EXPECT_EQ(structureBuildScan(&away, 0, SBT_NORMAL, nullptr, true), SBR_OK);
    EXPECT_EQ(quads, 0);
    // A footprint to the end of the i32 range: the map and 256 tiles beyond it.
    quads = 0;
    // A loop over the full width and height would not end in useful time, so the drawing has to be
    // cut off at a fixed overhang.
    const KVRRect huge{0, 0, 0x7FFFFFFF, 0x7FFFFFFF};
    EXPECT_EQ(structureBuildScan(&huge, 0, SBT_NORMAL, nullptr, true), SBR_OK);
    // With the map's size this is (24 + 256) x (16 + 256) = 280 x 272 = 76160 quads.
    EXPECT_EQ(quads, (int)((MAP_W + 256) * (MAP_H + 256)));
    // The hook outlives the test, so it is cleared to keep later drawing from being counted here.
    kvrMapTileQuadHook = nullptr;
    // OpenGL keeps an error until it is asked for, so one check at the end covers the drawn scans
    // above.
    EXPECT_EQ(glGetError(), (GLenum)GL_NO_ERROR);
}

TEST_F(Scan, ARefusalShowsItsTextInThePopup) {
    // Emptied first, so that a text left from earlier cannot satisfy the comparison.
    scene.errors.message[0] = 0;
    // Turntable with code 3 is a pair with wording of its own, so the check also shows that both
    // the type and the code reach the text.
    structureBuildRefusalShow(SBT_TURNTABLE, SBR_TRACK_LEVEL);
    EXPECT_STREQ(scene.errors.message,
                 "Cannot build a turntable here in this direction because the entrance would not be at ground level.");
    // The message buffer could be filled without anything being shown; a live popup component
    // shows that the window was made.
    EXPECT_TRUE(disposableIsLive(&scene.errors.popup.component.disposable));
}

// ---- [SECTION] the buffer zone ----

TEST_F(Scan, TheBufferZoneCountsOnlyPrimaryStructures) {
    // Becomes the primary structure of a new industry and is the only thing here that may bring a
    // zone.
    KVRStructure* factory = block(10, 8, true);
    KVRStructure* unit = block(20, 3, false, factory);  // a storage unit of the factory, far from it
    block(3, 14);                                       // a structure of no industry
    // Distance is the larger of the column and row differences, so the zone is a square. From (10,
    // 8), tile (18, 0) is 8 columns and 8 rows off and still counts at distance 8, while (19, 0)
    // is 9 columns off and does not. Distance 0 leaves just the factory's own tile. The tiles of
    // the unit and of the structure without an industry are not near even at distance 0.
    struct {
        int32_t x, y;
        uint8_t distance;
        bool near;
    } cases[] = {
        {2, 8, 8, true},   {1, 8, 8, false},  {18, 0, 8, true},  {19, 0, 8, false}, {10, 15, 8, true},
        {10, 8, 0, true},  {11, 8, 0, false}, {8, 8, 2, true},   {7, 8, 2, false},  {12, 10, 2, true},
        {13, 10, 2, false}, {20, 3, 0, false}, {21, 4, 2, false}, {3, 14, 0, false}, {0, 0, 255, true},
    };
    for (const auto& c : cases) {
        // The function reads the distance from the scene's settings at each call, so it is changed
        // there for each row.
        scene.ss.industryDistance = c.distance;
        // The cast makes the stream print a number; a uint8_t would come out as a character.
        EXPECT_EQ(structureBuildNearIndustry(c.x, c.y), c.near) << c.x << "," << c.y << " within " << (int)c.distance;
    }
    // The unit brings no zone through the scan either; its factory does.
    scene.ss.industryDistance = 2;
    // The first rectangle begins one column east of the unit, well within the distance of 2,
    // without covering it. The second touches the factory's zone with its first tile alone: (12,
    // 10) is 2 columns and 2 rows from (10, 8).
    const KVRRect byUnit{21, 1, 2, 2}, byFactory{12, 10, 2, 2};
    EXPECT_EQ(structureBuildScan(&byUnit, 0, SBT_NORMAL, nullptr, false), SBR_OK);
    EXPECT_EQ(structureBuildScan(&byFactory, 0, SBT_NORMAL, nullptr, false), SBR_INDUSTRY);
    // Once the factory is gone, no zone remains.
    dispose(&unit->disposable);
    // Disposing the primary structure takes the industry with it. The unit goes first, as the
    // industry would otherwise dispose it too.
    dispose(&factory->disposable);
    EXPECT_EQ(structureBuildScan(&byFactory, 0, SBT_NORMAL, nullptr, false), SBR_OK);
}

// ---- [SECTION] the footprint under a cursor ----

TEST(PlacementRect, CentredOnTheCursorRoundingHalfAwayFromZero) {
    // The origin is the cursor's position less half the size, rounded. The fraction counts out of
    // 0xFFFF, so 0xFFFF is a whole tile: for width 3 at tile 10 that is 10 + 1 - 1.5 = 9.5, which
    // gives 10. At tile 1 with fraction 0 it is -0.5, which rounds away from zero to -1, while a
    // fraction of 1 lifts it just above -0.5 and gives 0. The rows at a million need exact
    // arithmetic, as a float there has steps of 1/16 and would lose such small differences.
    const struct {
        KVRCursor cursor;
        int32_t a, b;
        uint32_t orientation;
        KVRRect rect;
    } cases[] = {
        // 6 x 6: the cursor's tile minus 3, plus one past the tile's middle.
        {{10, 10, 0x4000, 0x4000}, 6, 6, 0, {7, 7, 6, 6}},
        {{10, 10, 0x7FFF, 0x7FFF}, 6, 6, 0, {7, 7, 6, 6}},
        {{10, 10, 0x8000, 0x8000}, 6, 6, 0, {8, 8, 6, 6}},
        {{10, 10, 0xFFFF, 0}, 6, 6, 0, {8, 7, 6, 6}},
        // 3 x 3: exactly half a tile off at the tile's edges, rounded away from zero.
        {{10, 10, 0, 0}, 3, 3, 0, {9, 9, 3, 3}},
        {{10, 10, 0xFFFF, 0xFFFF}, 3, 3, 0, {10, 10, 3, 3}},
        {{2, 2, 0, 0}, 3, 3, 0, {1, 1, 3, 3}},
        {{1, 1, 0, 0}, 3, 3, 0, {-1, -1, 3, 3}},
        {{0, 0, 0xFFFF, 0xFFFF}, 3, 3, 0, {-1, -1, 3, 3}},
        {{0, 0, 0x8000, 0x8000}, 3, 3, 0, {-1, -1, 3, 3}},
        {{-1, -1, 0x8000, 0x8000}, 3, 3, 0, {-2, -2, 3, 3}},
        {{1, 1, 1, 1}, 3, 3, 0, {0, 0, 3, 3}},
        // a along y and b along x when orientation bit 0 is clear; the other way when set.
        {{10, 10, 0x8000, 0x8000}, 1, 4, 0, {9, 10, 4, 1}},
        {{10, 10, 0x8000, 0x8000}, 1, 4, 1, {10, 9, 1, 4}},
        {{10, 10, 0x8000, 0x8000}, 1, 4, 3, {10, 9, 1, 4}},
        {{10, 10, 0x8000, 0x8000}, 1, 4, 2, {9, 10, 4, 1}},
        // Far out, exactly: no float rounding.
        {{1000000, -1000000, 0x8000, 0x7FFF}, 6, 6, 0, {999998, -1000003, 6, 6}},
        // Off the map.
        {{KVR_CURSOR_NONE, 5, 0, 0}, 2, 3, 0, {KVR_CURSOR_NONE, KVR_CURSOR_NONE, 3, 2}},
        {{5, KVR_CURSOR_NONE, 0, 0}, 2, 3, 1, {KVR_CURSOR_NONE, KVR_CURSOR_NONE, 2, 3}},
    };
    // If either coordinate is missing, both origin coordinates come back as missing, but width and
    // height are still turned by the orientation.
    for (const auto& c : cases) {
        const KVRRect r = structureBuildRectAt(c.cursor, c.a, c.b, c.orientation);
        // Spells out the whole input, since the rows have no names of their own.
        const std::string what = std::to_string(c.cursor.x) + "+" + std::to_string(c.cursor.fracX) + "/" +
                                 std::to_string(c.cursor.y) + "+" + std::to_string(c.cursor.fracY) + " " +
                                 std::to_string(c.a) + "x" + std::to_string(c.b) + " o" +
                                 std::to_string(c.orientation);
        EXPECT_EQ(r.x, c.rect.x) << what;
        EXPECT_EQ(r.y, c.rect.y) << what;
        EXPECT_EQ(r.w, c.rect.w) << what;
        EXPECT_EQ(r.h, c.rect.h) << what;
        // The origin function has to agree with the rectangle for the same cursor, including the
        // missing position, so that callers may use either.
        const KVRTilePoint o = structureBuildOriginAt(c.cursor, c.a, c.b, c.orientation);
        EXPECT_EQ(o.x, r.x) << what;
        EXPECT_EQ(o.y, r.y) << what;
    }
}

// ---- [SECTION] texts ----

TEST(PlacementTexts, RefusalsNamesAndRules) {
    // In these rows the type changes the wording for codes 2 and 3, and pairs without a wording of
    // their own fall back to the general sentence. So do 0, which is no refusal, and the values 13
    // and -1 outside the known codes.
    const struct {
        StructureBuildType type;
        int result;
        const char* text;
    } refusals[] = {
        {SBT_NORMAL, 0, "Build site unsuitable."},
        {SBT_FLAT, 1, "Cannot build outside the map."},
        {SBT_TURNTABLE, 2, "Cannot build a turntable here because the slope is too steep."},
        {SBT_NORMAL, 2, "Cannot build here because all tiles must be supported by the ground at the same height."},
        {SBT_FLAT, 2, "Cannot build here because completely flat land is required."},
        {SBT_MINE, 2,
         "Cannot build here because the height difference between the highest and lowest point is too great."},
        {SBT_MOUNTAINTOP, 2, "Cannot build here because the terrain height is too low."},
        {SBT_IRREGULAR, 2, "Build site unsuitable."},
        {SBT_TRAIN_STATION, 2, "Build site unsuitable."},
        {SBT_TRAIN_STATION, 3,
         "Cannot build here because all parts of the track must be supported by the ground at the same height."},
        {SBT_TRAIN_CORE, 3,
         "Cannot build here because all parts of the track must be supported by the ground at the same height."},
        {SBT_TURNTABLE, 3,
         "Cannot build a turntable here in this direction because the entrance would not be at ground level."},
        {SBT_NORMAL, 3, "Build site unsuitable."},
        {SBT_NORMAL, 4, "Cannot build here because there is a building in the way."},
        {SBT_TURNTABLE, 5, "Cannot build here because there is a railroad track in the way."},
        {SBT_NORMAL, 6, "Cannot build here because there is a tile in the way."},
        {SBT_MINE, 7, "Cannot build here because there is a bridge in the way."},
        {SBT_MINE, 8, "Cannot build here because there is a tunnel in the way."},
        {SBT_TRAIN_CORE, 9, "Cannot build here because it is too close to another industry."},
        {SBT_IRREGULAR, 10, "Cannot build here because the ground is under the water."},
        {SBT_TRAIN_CORE, 11, "The core has already been placed."},
        {SBT_TRAIN_STATION, 12, "The train stations do not connect."},
        {SBT_NORMAL, 13, "Build site unsuitable."},
        {SBT_NORMAL, -1, "Build site unsuitable."},
    };
    for (const auto& r : refusals)
        EXPECT_STREQ(structureBuildRefusalText(r.type, r.result), r.text) << r.type << " " << r.result;
    // One row per type number, with a tenth for the first number past the last type. The water
    // columns separate two things: mountaintop hides the water rule from its description, though
    // the scan still refuses it under the sea, and waterAtHighest marks the four types that got
    // past the water test on the shore.
    const struct {
        const char* name;
        const char* rule;
        bool zone, noWaterRule, waterAtHighest;
    } types[10] = {
        {"Train Station", "The highest ground point on all breadthwise track edges must be the same.", false, false,
         true},
        {"Train Core", "The highest ground point on all breadthwise track edges must be the same.", true, false, true},
        {"Turntable",
         "The highest ground point must be on the turntable entrance edge.\nThe lowest point cannot be more than 1 "
         "unit below the highest point.",
         false, false, true},
        {"Normal",
         "The highest ground point on all tiles must be the same.\nThe lowest point must not be more than 1 unit "
         "below the highest point.",
         true, false, true},
        {"Flat", "All ground points must have the same height.", true, false, false},
        {"Mine", "The lowest ground point cannot be more than 1 unit below the highest point.", true, false, false},
        {"Irregular", nullptr, true, true, false},
        {"Irregular", nullptr, true, false, false},
        {"Irregular (mountaintop)", "On all tiles, the highest point must be above grass height.", true, true, false},
        {"Unknown structure build type.", "Unknown structure build type.", true, false, false},
    };
    // Runs one past the last type on purpose, so that the fallback answers of all five functions
    // are checked.
    for (uint32_t t = 0; t < 10; t++) {
        EXPECT_STREQ(structureBuildTypeName(t), types[t].name) << t;
        // EXPECT_STREQ treats two null pointers as equal and null as different from an empty
        // string, so the two irregular types must really return null.
        EXPECT_STREQ(structureBuildTypeRule(t), types[t].rule) << t;
        EXPECT_EQ(structureBuildTypeHasBufferZone(t), types[t].zone) << t;
        EXPECT_EQ(structureBuildTypeHidesWaterRule(t), types[t].noWaterRule) << t;
        EXPECT_EQ(structureBuildTypeWaterAtHighest(t), types[t].waterAtHighest) << t;
    }
    // The largest unsigned value, to show that the fallback holds far outside the range and not
    // just at the next number.
    EXPECT_STREQ(structureBuildTypeName(0xFFFFFFFFu), "Unknown structure build type.");
}

}  // namespace
