// Route search over small hand-built tracks: costs, signals, stations,
// depots, portals, other trains' reservations, limits and the node grid's
// generations.
#include <gtest/gtest.h>

#include <deque>
#include <functional>
#include <string>
#include <utility>
#include <vector>

#include "Paths.h"
#include "TestTrain.h"
#include "structures/Signal.h"
#include "structures/Structure.h"
#include "structures/Turntable.h"

#include "RailMapSupport.h"

using namespace railmap;

namespace {

// The costs expected in the table are sums of these: S for a move between tiles entered by
// parallel sides, C for one that turns, and SIGNAL once for a signal met from behind. NO_LIMIT is
// all ones, the largest uint64_t, so cost cuts off no route.
constexpr uint64_t S = PATH_STEP_STRAIGHT, C = PATH_STEP_CURVE, SIGNAL = 0xA00000, NO_LIMIT = ~0ull;

// A rail map with the structures a search looks at, placed in the grid by hand.
struct SearchMap : RailMap {
    // These are deques because the grid keeps raw pointers to their elements: emplace_back on a
    // deque never moves the elements already in it, while a growing vector would leave the grid
    // pointing at freed memory.
    std::deque<KVRStructure> markers;
    std::deque<KVRTurntable> turntables;
    std::deque<ListedPortal> portals;
    std::vector<Train*> trains;

    // The order matters. Trains go first, while the portals their paths may have reserved still
    // exist as members; then the turntables' rows, which may still name a train. The grid is
    // cleared last, because it points into markers and turntables, and those are destroyed before
    // the RailMap base. Structures with a bit of 0x0C set stay in the grid.
    ~SearchMap() {
        for (Train* t : trains) dispose(&t->disposable);
        for (KVRTurntable& t : turntables) aListUninit(&t.depot.rows);
        for (uint32_t y = 0; y < map.height; y++)
            for (uint32_t x = 0; x < map.width; x++) {
                KVRStructure* s = map.structureGrid[y][x];
                if (s && !(s->flags & 0x0C)) map.structureGrid[y][x] = nullptr;
            }
    }
    // The rectangle is half-open: x 5 with w 3 covers columns 5, 6 and 7. Nothing is clipped, so
    // it must lie inside the map, and a later structure replaces an earlier one on shared tiles.
    void cover(KVRStructure* s) {
        for (int32_t y = s->rect.y; y < s->rect.y + s->rect.h; y++)
            for (int32_t x = s->rect.x; x < s->rect.x + s->rect.w; x++) map.structureGrid[y][x] = s;
    }
    // A one-tile goal on the track, or a rectangle not in the grid with place false.
    KVRStructure* marker(int32_t col, int32_t row, bool place = true) {
        KVRStructure& s = markers.emplace_back();
        s.disposable.name = "Marker";
        s.flags = KVR_STRUCT_TARGET;
        s.rect = KVRRect{col, row, 1, 1};
        // An unplaced marker still gives the search a rectangle to aim at, but a goal test that
        // reads the grid, such as markedTile, does not see it.
        if (place) cover(&s);
        return &s;
    }
    // A horizontal plain station over cols a..b of a row.
    KVRStructure* station(int32_t row, int32_t a, int32_t b) {
        KVRStructure& s = markers.emplace_back();
        s.disposable.name = "Station";
        s.flags = KVR_FLAGS_TRAIN_STATION;
        // Both ends count, so columns 5 to 7 give a width of 3.
        s.rect = KVRRect{a, row, b - a + 1, 1};
        cover(&s);
        for (int32_t c = a; c <= b; c++) map.tiles[row][c] = 0x05600001u;
        return &s;
    }
    // The direction goes both into the structure and into the tile word, and the two must agree.
    // The rows list initialised here is released in the destructor of SearchMap, not by the
    // caller.
    KVRTurntable* turntable(int32_t col, int32_t row, uint32_t direction) {
        KVRTurntable& t = turntables.emplace_back();
        t.depot.base.disposable.name = "Turntable";
        t.depot.base.flags = KVR_FLAGS_TURNTABLE;
        t.depot.base.rect = KVRRect{col, row, 1, 1};
        t.depot.base.z = GROUND;
        t.depot.gates = ttGate;
        t.direction = direction;
        aListInit(&t.depot.rows, 1);
        cover(&t.depot.base);
        map.tiles[row][col] = kvrTurntableTileWord(direction);
        return &t;
    }
    // The whole tile word is replaced, so a signal has to be placed after the row it stands on;
    // laying the track afterwards would wipe it out.
    void signal(int32_t col, int32_t row, bool backTraversable) {
        // Governs the piece 0x01 leaving through side 0: met from behind going west.
        map.tiles[row][col] = 0x00610000u | (uint32_t)kvrSignalBits(true, backTraversable, 0) << 8 | RAIL_X;
    }
    // A tunnel at level 12 along row 8 from col 3 to col 7, plain track either side.
    void tunnel() {
        portals.emplace_back(&map, true, KVRPortalEnd{3, 8}, KVRPortalEnd{7, 8}, 0, 12);
        trackRow(8, 0, 12);
        // With the tiles between the two ends emptied, the surface row is broken at columns 4 to
        // 6. A route from one side to the other can then only come from the portal.
        for (int32_t c = 4; c <= 6; c++) map.tiles[8][c] = 0;
        map.tiles[8][3] = kvrPortalEndWord(true, 0, false);
        map.tiles[8][7] = kvrPortalEndWord(true, 0, true);
    }
    // Row 5 from col 1 to 12 with a way round over row 6 between cols 3 and 9.
    void passingLoop() {
        trackRow(5, 1, 12);
        // The extra curve pieces make (3, 5) and (9, 5) junctions while the straight piece stays.
        // From (1, 5) to (11, 5) the direct way costs 10 S and the way round 8 S + 4 C, which is
        // dearer, so a search leaves the direct way only when something on it forces it to.
        track(3, 5, RAIL_X | 0x10);
        track(3, 6, 0x08);
        trackRow(6, 4, 8);
        track(9, 6, 0x04);
        track(9, 5, RAIL_X | 0x20);
    }
    // Another train holding (5, 5), (6, 5) and (7, 5) eastwards.
    void holder() {
        // The path runs on to column 8 because a reservation must leave the last node of its path
        // free. The range 0 to 3 excludes its end, which gives columns 5, 6 and 7.
        Train* u = testtrain::testTrainNewL(paths(), eastward(5, 5, 8), 0, PATH_TILE_LENGTH);
        u->topSpeed = 30;
        kvrPathReserve(u->path, 0, 3);
        trains.push_back(u);
    }
    // Two routes of equal cost from (3, 5) to (7, 5), over rows 4 and 6.
    void diamond() {
        trackRow(5, 0, 12);
        // No straight piece is left on (3, 5) or (7, 5), so the track still lying on row 5 between
        // them cannot be reached and both routes have to take four curves.
        track(3, 5, 0x04 | 0x10);
        track(3, 4, 0x20);
        track(3, 6, 0x08);
        trackRow(4, 4, 6);
        trackRow(6, 4, 6);
        track(7, 4, 0x10);
        track(7, 6, 0x04);
        track(7, 5, 0x08 | 0x20);
    }
};

// DIESEL, STOPPED and FAST differ only in top speed: 30, 0 and 50. ELECTRIC runs at 30 too, but is
// built without combustion and so needs electrified track.
enum Driver { NO_TRAIN, DIESEL, ELECTRIC, STOPPED, FAST };

// The map owns the train and disposes of it in its destructor, so callers must not. The train
// starts with an empty path and therefore holds no reservation of its own when the search begins.
Train* driverNew(SearchMap& m, Driver d) {
    if (d == NO_TRAIN) return nullptr;
    Train* t = testtrain::testTrainNewL(m.paths(), {}, 0, PATH_TILE_LENGTH, d != ELECTRIC);
    t->topSpeed = d == STOPPED ? 0 : d == FAST ? 50 : 30;
    m.trains.push_back(t);
    return t;
}

// The goal argument is ignored and may be null: a tile with any structure in the grid counts. The
// map is read through the global view, as the callback is not handed one.
bool markedTile(int32_t col, int32_t row, const KVRStructure*) {
    const KVRMap* map = kvrViewWorld.map;
    return map->structureGrid[row][col] != nullptr;
}

// For PATH_NONE and PATH_ALREADY the other fields are expected to be zero. The slot is the side
// the tile was entered by, plus 4 once the route has passed a signal its own way: 2 becomes 6.
struct Expect {
    uint32_t code;
    int32_t col, row;
    uint16_t slot;
    uint8_t viaDepot;
    uint64_t cost;
};

// Fields after expect have defaults, so a row spells out only what it changes, but being
// positional it must also repeat each default before that. A mask of -1 has every bit set. The via
// tiles are checked only when the search ends in PATH_FOUND or PATH_BLOCKED.
struct Case {
    const char* what;
    std::function<const KVRStructure*(SearchMap&)> build;  // lays the track, gives the goal
    std::vector<KVRPathNode> starts;
    Expect expect;
    KVRPathMode mode = PATH_MODE_NORMAL;
    Driver driver = NO_TRAIN;
    bool trainForm = false;
    int32_t mask = -1;
    uint64_t limit = NO_LIMIT;
    std::vector<std::pair<int32_t, int32_t>> via = {};  // tiles the route passes
    KVRPathGoal goal = pathGoalStructure;
};

// The extra bits are added to the words trackRow has laid, so they have to come second. From (2,
// 5) the marker on (9, 5) is seven straight moves away.
const KVRStructure* straightRow(SearchMap& m, uint32_t extra = 0) {
    m.trackRow(5, 0, 12);
    for (int32_t c = 0; c <= 12; c++) m.map.tiles[5][c] |= extra;
    return m.marker(9, 5);
}

}  // namespace

TEST(PathSearch, RoutesOverHandBuiltTracks) {
    const KVRPathNode east = node(2, 5, 2), west = node(8, 5, 0);
    const Expect straight7{PATH_FOUND, 9, 5, 2, 0, 7 * S};
    auto signalled = [](bool back) {
        // The flag is captured by value, since the inner function runs long after this call and
        // its parameter are gone.
        return [back](SearchMap& m) {
            m.trackRow(5, 0, 12);
            m.signal(5, 5, back);
            return m.marker(2, 5);
        };
    };
    // Reaching a station costs one S more than the moves to its far end: from (1, 5) to (7, 5)
    // there are six moves, yet 7 S is expected. A train already standing on (7, 5) likewise still
    // pays S.
    auto station = [](SearchMap& m) {
        m.trackRow(5, 0, 12);
        return m.station(5, 5, 7);
    };
    // From (3, 5) it is six moves to the turntable and eight back to (1, 5), 14 S in all. The
    // expected 25 S thus include 11 S for turning in the depot. Normal and avoiding searches
    // report the depot tile with viaDepot set, a checking one the goal itself.
    auto turnBack = [](SearchMap& m) {
        m.trackRow(5, 1, 8);
        m.turntable(9, 5, 2);
        return m.marker(1, 5);
    };
    auto loop = [](SearchMap& m) {
        m.passingLoop();
        m.holder();
        return m.marker(11, 5);
    };
    // East along row 5 to (7, 5), round by row 4 and back into (6, 5) from the north, then west.
    auto balloon = [](SearchMap& m) {
        // Starting on (2, 5), the route takes five straight moves to (7, 5), four curves round to
        // (5, 5) and four more straight moves to (1, 5): 9 S + 4 C. It runs over (6, 5) twice,
        // which is why the same track has no route when following.
        m.trackRow(5, 0, 5);
        m.track(6, 5, RAIL_X | 0x04);
        m.track(7, 5, 0x04);
        m.track(7, 4, 0x10);
        m.track(6, 4, 0x20);
        return m.marker(1, 5);
    };
    const uint32_t STATION_MASK = KVR_STRUCT_CORE_OR_STATION;
    const std::vector<Case> cases = {
        {"seven straight tiles", [](SearchMap& m) { return straightRow(m); }, {east}, straight7},
        {"a curve", [](SearchMap& m) {
             m.track(2, 5, RAIL_X);
             // The first move, onto the curve tile, is still straight. The turn is paid on leaving
             // it, when the side entered changes from 2 to 1, and two straight moves follow: 3 S +
             // C.
             m.track(3, 5, 0x10);
             for (int32_t r = 6; r <= 8; r++) m.track(3, r, RAIL_Y);
             return m.marker(3, 8);
         }, {east}, {PATH_FOUND, 3, 8, 1, 0, 3 * S + C}},
        {"one-way signal from behind", signalled(false), {west}, {PATH_NONE, 0, 0, 0, 0, 0}},
        {"one-way signal from behind, following track", signalled(false), {west},
         {PATH_FOUND, 2, 5, 0, 0, 6 * S + SIGNAL}, PATH_MODE_FOLLOW},
        {"back-traversable signal from behind", signalled(true), {west}, {PATH_FOUND, 2, 5, 0, 0, 6 * S + SIGNAL}},
        {"back-traversable signal from behind, following", signalled(true), {west},
         {PATH_FOUND, 2, 5, 0, 0, 6 * S + SIGNAL}, PATH_MODE_FOLLOW},
        {"a signal passed its way lifts the route a level", [](SearchMap& m) {
             m.trackRow(5, 0, 12);
             // The signal faces the way of travel, so it adds no cost. It only moves the nodes
             // after it from slot 2 to slot 6.
             m.signal(5, 5, false);
             return m.marker(8, 5);
         }, {east}, {PATH_FOUND, 8, 5, 6, 0, 6 * S}},
        {"station goal: its far end", station, {node(1, 5, 2)}, {PATH_FOUND, 7, 5, 2, 0, 7 * S},
         PATH_MODE_NORMAL, NO_TRAIN, false, (int32_t)STATION_MASK},
        {"train behind the goal station is there", station, {node(8, 5, 2)}, {PATH_ALREADY, 0, 0, 0, 0, 0},
         PATH_MODE_NORMAL, DIESEL, true, (int32_t)STATION_MASK},
        {"train still on the goal station's last tile", station, {node(7, 5, 2)}, {PATH_FOUND, 7, 5, 2, 0, S},
         PATH_MODE_NORMAL, DIESEL, true, (int32_t)STATION_MASK},
        {"turning back through a depot", turnBack, {node(3, 5, 2)}, {PATH_FOUND, 9, 5, 2, 1, 25 * S}},
        {"turning back through a depot, avoiding", turnBack, {node(3, 5, 2)}, {PATH_FOUND, 9, 5, 2, 1, 25 * S},
         PATH_MODE_AVOID, DIESEL},
        {"turning back through a depot, checking", turnBack, {node(3, 5, 2)}, {PATH_FOUND, 1, 5, 0, 0, 25 * S},
         PATH_MODE_CHECK},
        {"following track never enters a depot", turnBack, {node(3, 5, 2)}, {PATH_NONE, 0, 0, 0, 0, 0},
         PATH_MODE_FOLLOW},
        {"a depot goal entered from outside", [](SearchMap& m) -> const KVRStructure* {
             m.trackRow(5, 1, 8);
             return &m.turntable(9, 5, 2)->depot.base;
         }, {node(3, 5, 2)}, {PATH_FOUND, 9, 5, 2, 0, 6 * S}, PATH_MODE_NORMAL, NO_TRAIN, false,
         (int32_t)KVR_STRUCT_DEPOT},
        {"a station goal before a turntable a train leaves", [](SearchMap& m) {
             m.trackRow(5, 0, 7);
             const KVRStructure* goal = m.station(5, 5, 7);
             KVRTurntable* t = m.turntable(8, 5, 2);
             // This train gets no reservation. What blocks the route is its row in the turntable
             // together with go being set, and its path, which leads out of the turntable into the
             // station's last tile.
             Train* leaving = testtrain::testTrainNewL(m.paths(), {node(8, 5, 0), node(7, 5, 0)}, 0, 0);
             leaving->go = 1;
             m.trains.push_back(leaving);
             aListAdd(&t->depot.rows, ASlot{leaving});
             return goal;
         }, {node(1, 5, 2)}, {PATH_BLOCKED, 7, 5, 2, 0, 7 * S}, PATH_MODE_NORMAL, NO_TRAIN, false,
         (int32_t)STATION_MASK},
        {"a balloon loop turns the route back", balloon, {east}, {PATH_FOUND, 1, 5, 0, 0, 9 * S + 4 * C}},
        {"following track never crosses a tile both ways", balloon, {east}, {PATH_NONE, 0, 0, 0, 0, 0},
         PATH_MODE_FOLLOW},
        {"electric train over plain track", [](SearchMap& m) { return straightRow(m); }, {east},
         {PATH_NONE, 0, 0, 0, 0, 0}, PATH_MODE_NORMAL, ELECTRIC},
        {"electric train over electrified track", [](SearchMap& m) { return straightRow(m, RAIL_ELECTRIFIED); },
         {east}, straight7, PATH_MODE_NORMAL, ELECTRIC},
        {"a train of top speed 0", [](SearchMap& m) { return straightRow(m); }, {east}, {PATH_NONE, 0, 0, 0, 0, 0},
         PATH_MODE_NORMAL, STOPPED},
        {"a fast train off high-speed track", [](SearchMap& m) { return straightRow(m); }, {east},
         {PATH_FOUND, 9, 5, 2, 0, 14 * S}, PATH_MODE_NORMAL, FAST},
        {"a fast train on high-speed track", [](SearchMap& m) { return straightRow(m, RAIL_HIGH_SPEED); }, {east},
         straight7, PATH_MODE_NORMAL, FAST},
        {"cost limit below the route", [](SearchMap& m) { return straightRow(m); }, {east},
         {PATH_NONE, 0, 0, 0, 0, 0}, PATH_MODE_NORMAL, NO_TRAIN, false, -1, 7 * S - 1},
        {"cost limit at the route's cost", [](SearchMap& m) { return straightRow(m); }, {east}, straight7,
         PATH_MODE_NORMAL, NO_TRAIN, false, -1, 7 * S},
        // Without a goal rectangle to aim at, both ways reach (7, 5) before
        // (8, 5) is taken: the second must not replace the first.
        {"equal costs keep the route found first", [](SearchMap& m) -> const KVRStructure* {
             m.diamond();
             m.marker(9, 5);
             return nullptr;
         }, {east}, {PATH_FOUND, 9, 5, 2, 0, 5 * S + 4 * C}, PATH_MODE_NORMAL, NO_TRAIN, false, -1, NO_LIMIT,
         {{5, 4}}, markedTile},
        {"equal estimates: the smaller row first", [](SearchMap& m) {
             // Both starts stand on marked tiles one step from the unplaced goal, so each is a
             // finished route of cost 0. The start with the larger row is listed first, so a
             // search that merely took them in order would fail; the slot case below does the same
             // with slots 3 and 1.
             m.marker(4, 5);
             m.marker(5, 4);
             return m.marker(5, 5, false);
         }, {node(4, 5, 0), node(5, 4, 3)}, {PATH_FOUND, 5, 4, 3, 0, 0}, PATH_MODE_NORMAL, NO_TRAIN, false, -1,
         NO_LIMIT, {}, markedTile},
        {"equal estimates: the smaller slot first", [](SearchMap& m) {
             m.marker(5, 4);
             return m.marker(5, 5, false);
         }, {node(5, 4, 3), node(5, 4, 1)}, {PATH_FOUND, 5, 4, 1, 0, 0}, PATH_MODE_NORMAL, NO_TRAIN, false, -1,
         NO_LIMIT, {}, markedTile},
        {"through a tunnel", [](SearchMap& m) {
             // The tunnel is paid by the tile, as if it were open track: from column 1 to column 9
             // makes 8 S. The via tile (5, 8) is one of those emptied on the surface.
             m.tunnel();
             return m.marker(9, 8);
         }, {node(1, 8, 2)}, {PATH_FOUND, 9, 8, 2, 0, 8 * S}, PATH_MODE_NORMAL, DIESEL, false, -1, NO_LIMIT,
         {{5, 8}}},
        {"another train in the first block", loop, {node(1, 5, 2)}, {PATH_BLOCKED, 11, 5, 2, 0, 10 * S},
         PATH_MODE_NORMAL, DIESEL},
        {"another train in the first block, avoided", loop, {node(1, 5, 2)},
         {PATH_FOUND, 11, 5, 2, 0, 8 * S + 4 * C}, PATH_MODE_AVOID, DIESEL, false, -1, NO_LIMIT, {{6, 6}}},
        {"another train past the first signal", [](SearchMap& m) {
             m.passingLoop();
             m.holder();
             // The signal replaces the plain tile before the junction at (3, 5). The held tiles
             // then lie behind a signal, and even an avoiding search goes straight through them
             // instead of round by row 6.
             m.signal(2, 5, false);
             return m.marker(11, 5);
         }, {node(1, 5, 2)}, {PATH_FOUND, 11, 5, 6, 0, 10 * S}, PATH_MODE_AVOID, DIESEL, false, -1, NO_LIMIT,
         {{6, 5}}},
        {"without a train no reservation counts", loop, {node(1, 5, 2)}, {PATH_FOUND, 11, 5, 2, 0, 10 * S},
         PATH_MODE_AVOID},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // Each case gets a new map, so no reservation, grid entry or search node carries over from
        // the one before.
        SearchMap m;
        const KVRStructure* goal = c.build(m);
        Train* t = driverNew(m, c.driver);
        KVRPathResult r;
        // Every search writes a line to standard output. It is captured here to keep the test
        // report readable, and must be taken back before the next capture starts.
        testing::internal::CaptureStdout();
        kvrPathSearch(&r, m.paths(), t, (uint8_t)c.starts.size(), c.starts.data(), c.trainForm, c.mask, c.goal, goal,
                      c.limit, c.mode);
        testing::internal::GetCapturedStdout();
        EXPECT_EQ(r.code, c.expect.code);
        EXPECT_EQ(r.col, c.expect.col);
        EXPECT_EQ(r.row, c.expect.row);
        EXPECT_EQ(r.slot, c.expect.slot);
        EXPECT_EQ(r.viaDepot, c.expect.viaDepot);
        // Costs are unsigned, so the difference is cast to show a route that is too cheap as a
        // negative number instead of a huge one.
        EXPECT_EQ(r.cost, c.expect.cost) << (int64_t)(r.cost - c.expect.cost);
        if (c.via.empty() || (r.code != PATH_FOUND && r.code != PATH_BLOCKED)) continue;
        // The path is rebuilt from the nodes the search left in the grid, so this has to happen
        // before another search runs on the same map.
        KVRPath* p = kvrPathNewL(LOC, m.paths(), nullptr, nullptr, 0, &r);
        for (auto [col, row] : c.via) {
            bool seen = false;
            for (uint32_t i = 0; i < kvrPathCount(p); i++)
                seen |= kvrPathNode(p, i)->col == col && kvrPathNode(p, i)->row == row;
            EXPECT_TRUE(seen) << "route misses " << col << " " << row;
        }
        dispose(&p->disposable);
    }
}

TEST(PathSearch, ATunnelRouteHasANodePerTunnelTile) {
    SearchMap m;
    m.tunnel();
    const KVRStructure* goal = m.marker(9, 8);
    const KVRPathNode start = node(1, 8, 2);
    KVRPathResult r;
    testing::internal::CaptureStdout();
    kvrPathSearch(&r, m.paths(), nullptr, 1, &start, false, -1, pathGoalStructure, goal, NO_LIMIT,
                  PATH_MODE_NORMAL);
    testing::internal::GetCapturedStdout();
    ASSERT_EQ(r.code, PATH_FOUND);
    KVRPath* p = kvrPathNewL(LOC, m.paths(), nullptr, nullptr, 0, &r);
    ASSERT_EQ(kvrPathCount(p), 9u);
    // Nodes 0 to 8 stand for columns 1 to 9. The entrance at index 2 still counts as plain ground;
    // the far end at index 6 is already a tunnel node at height 12.
    for (uint32_t i = 0; i < 9; i++) {
        const KVRPathNode* n = kvrPathNode(p, i);
        const bool inside = i >= 3 && i <= 6;  // after the entrance (3, 8), through the far end (7, 8)
        EXPECT_EQ(n->col, (int32_t)i + 1) << i;
        EXPECT_EQ(n->fromEdge, 2) << i;
        EXPECT_EQ(n->height, inside ? 12 : GROUND) << i;
        EXPECT_EQ(n->portalKind, inside ? PATH_NODE_TUNNEL : PATH_NODE_PLAIN) << i;
    }
    dispose(&p->disposable);
}

TEST(PathSearch, TheBlockageIsFoundBeforeTheBlockedPart) {
    SearchMap m;
    m.passingLoop();
    m.holder();
    const KVRStructure* goal = m.marker(11, 5);
    Train* t = driverNew(m, DIESEL);
    const KVRPathNode start = node(1, 5, 2);
    KVRPathResult r;
    testing::internal::CaptureStdout();
    kvrPathSearch(&r, m.paths(), t, 1, &start, false, -1, pathGoalStructure, goal, NO_LIMIT, PATH_MODE_NORMAL);
    testing::internal::GetCapturedStdout();
    ASSERT_EQ(r.code, PATH_BLOCKED);
    // The move out of (5, 5), the first tile the other train holds, is the first blocked one.
    const KVRSearchNode* b = kvrPathsFindBlockage(m.paths(), &r);
    // The node returned is the last one before the blockage and does not carry the flag itself. A
    // train may run as far as this node's tile is reached, but the move on to (6, 5) is the one
    // refused.
    EXPECT_EQ(b->col, 5);
    EXPECT_EQ(b->row, 5);
    EXPECT_EQ(b->fromEdge, 2);
    EXPECT_FALSE(b->flags & SN_BLOCKED);
}

TEST(PathSearch, OnlyTheLastSearchsNodesAreSeen) {
    SearchMap m;
    const KVRStructure* goal = straightRow(m);
    m.trackRow(10, 0, 12);
    const KVRStructure* elsewhere = m.marker(9, 10);
    auto search = [&](const KVRPathNode& from, const KVRStructure* to) {
        KVRPathResult r;
        testing::internal::CaptureStdout();
        kvrPathSearch(&r, m.paths(), nullptr, 1, &from, false, -1, pathGoalStructure, to, NO_LIMIT,
                      PATH_MODE_NORMAL);
        testing::internal::GetCapturedStdout();
        return r;
    };
    auto fresh = [&](int32_t col, int32_t row, uint32_t slot) {
        // An untouched node reads with flags 0xFF. The lookup gives such a node for a column off
        // the map or a slot past 7 as well, so the result can be used without a null check.
        return kvrPathsSearchNode(m.paths(), col, row, slot)->flags == 0xFF;
    };
    // Before the first search every tile's generation is current: a tile
    // filled by hand lends its nodes to no other.
    KVRSearchNode* byHand = kvrPathsTouchTile(m.paths(), 3, 5);
    // The 0xFF has to go, or the node would still read as untouched whatever its other fields say.
    byHand[2].flags = 0;
    byHand[2].steps = 7;
    EXPECT_EQ(kvrPathsSearchNode(m.paths(), 3, 5, 2)->steps, 7u);
    EXPECT_TRUE(fresh(3, 5, 3));
    EXPECT_TRUE(fresh(4, 5, 2));
    EXPECT_TRUE(fresh(0, 0, 0));
    EXPECT_TRUE(fresh(-1, 5, 2));
    EXPECT_TRUE(fresh(3, 5, 8));

    // Each search's nodes are its own: the second takes the blocks the
    // first had, and the first one's tiles read as untouched.
    ASSERT_EQ(search(node(2, 5, 2), goal).code, PATH_FOUND);
    const KVRSearchNode* on = kvrPathsSearchNode(m.paths(), 5, 5, 2);
    // Column 5 is three moves from the start at column 2. The node is no longer open because the
    // search has already gone on from it.
    EXPECT_EQ(on->steps, 3u);
    EXPECT_EQ(on->cost, 3 * S);
    EXPECT_FALSE(on->flags & SN_OPEN);
    EXPECT_EQ(kvrPathsSearchNode(m.paths(), 3, 5, 2)->steps, 1u);  // the search's, not the hand's
    // The result is a plain copy, but it only names the end of the route. The nodes leading there
    // live in the grid, and after this call they belong to row 10.
    const KVRPathResult r = search(node(2, 10, 2), elsewhere);
    ASSERT_EQ(r.code, PATH_FOUND);
    for (int32_t col = 2; col <= 9; col++) EXPECT_TRUE(fresh(col, 5, 2)) << col;
    EXPECT_EQ(kvrPathsSearchNode(m.paths(), 5, 10, 2)->steps, 3u);
    KVRPath* p = kvrPathNewL(LOC, m.paths(), nullptr, nullptr, 0, &r);
    ASSERT_EQ(kvrPathCount(p), 8u);
    for (uint32_t i = 0; i < 8; i++) {
        EXPECT_EQ(kvrPathNode(p, i)->col, (int32_t)(2 + i)) << i;
        EXPECT_EQ(kvrPathNode(p, i)->row, 10) << i;
    }
    dispose(&p->disposable);
}

TEST(PathSearch, EachSearchLogsOnceAndTheGenerationWraps) {
    SearchMap m;
    const KVRStructure* goal = straightRow(m);
    m.trackRow(10, 0, 12);
    const KVRStructure* elsewhere = m.marker(9, 10);
    const KVRPathNode start = node(2, 5, 2), other = node(2, 10, 2);
    auto search = [&](const KVRPathNode& from, const KVRStructure* to) {
        KVRPathResult r;
        kvrPathSearch(&r, m.paths(), nullptr, 1, &from, false, -1, pathGoalStructure, to, NO_LIMIT,
                      PATH_MODE_NORMAL);
        return r;
    };
    // The generation is a uint8_t, so the sums below are cast back to eight bits before they are
    // compared.
    const uint8_t before = m.paths()->generation;
    testing::internal::CaptureStdout();
    search(start, goal);
    // A stopped train is refused after the line is written.
    Train* t = driverNew(m, STOPPED);
    KVRPathResult r;
    kvrPathSearch(&r, m.paths(), t, 1, &start, false, -1, pathGoalStructure, goal, NO_LIMIT, PATH_MODE_NORMAL);
    const std::string out = testing::internal::GetCapturedStdout();
    EXPECT_EQ(r.code, PATH_NONE);
    size_t lines = 0;
    // Each search's line ends in this text, so counting its occurrences counts the searches
    // logged, the refused one included.
    for (size_t at = out.find(": P\n"); at != std::string::npos; at = out.find(": P\n", at + 1)) lines++;
    EXPECT_EQ(lines, 2u) << out;
    // The refused search advances the generation as well: 0 became 1 with the first search and 2
    // with the second.
    EXPECT_EQ(m.paths()->generation, (uint8_t)(before + 2));

    // Row 5 was searched at generation 1, its nodes closed. After the wrap the
    // generation is 1 again: row 5 must count as fresh, or its old closed nodes
    // would stop the route.
    ASSERT_EQ(before, 0);
    testing::internal::CaptureStdout();
    // Generations 1 and 2 are used up, so these 253 searches take the counter from 3 to 255. They
    // stay on row 10 to leave the old stamps on row 5 alone.
    for (uint32_t g = 3; g <= 255; g++) EXPECT_EQ(search(other, elsewhere).code, PATH_FOUND);
    EXPECT_EQ(m.paths()->generation, 255);
    // The next generation after 255 is 1, not 0, because 0 marks a tile as untouched.
    const KVRPathResult again = search(start, goal);
    testing::internal::GetCapturedStdout();
    EXPECT_EQ(m.paths()->generation, 1);
    EXPECT_EQ(again.code, PATH_FOUND);
    EXPECT_EQ(again.cost, 7 * S);
    // Row 10 was last searched at generation 255, so a 0 here shows that the wrap clears the
    // stamps of the whole grid and not just those of the tiles searched next.
    EXPECT_EQ(m.paths()->generations[10][5], 0);  // not touched since the wrap
}
