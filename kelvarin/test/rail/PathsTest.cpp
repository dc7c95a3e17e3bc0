// Path geometry, block reservation, the track checks ahead of a train and
// the per-tile train queries, over a flat map of plain track.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "CaptureSupport.h"
#include "Map.h"
#include "Paths.h"
#include "Scene.h"
#include "TestTrain.h"
#include "structures/Portal.h"
#include "structures/Signal.h"

#include "RailMapSupport.h"

using testtrain::testTrainNewL;

using namespace railmap;

// ---- geometry ----

TEST(PathGeometry, StepsLocatingAndTruncating) {
    // No track is laid: the lengths and positions below follow from the nodes alone, and a node
    // may even lie off the map, as (1, -1) does in the curve case.
    RailMap m;
    struct Case {
        const char* what;
        std::vector<KVRPathNode> nodes;
        uint64_t distance;
        uint32_t index, step;
        uint64_t offset;
    };
    const uint32_t S = PATH_STEP_STRAIGHT, C = PATH_STEP_CURVE;
    // A distance that falls exactly on a node belongs to that node, with offset 0. At the last
    // node the step is 0, and whatever is left over stays in the offset: 2 S + 9 on a path of two
    // steps gives index 2 and offset 9.
    const Case cases[] = {
        {"one node", {node(1, 1, 2)}, 5, 0, 0, 5},
        {"inside the first step", eastward(1, 1, 3), 7, 0, S, 7},
        {"at a step boundary", eastward(1, 1, 3), S, 1, S, 0},
        {"two nodes, at the end", eastward(1, 1, 2), S, 1, 0, 0},
        {"beyond the end", eastward(1, 1, 3), 2 * S + 9, 2, 0, 9},
        {"a curve", {node(1, 1, 0), node(1, 0, 3), node(1, -1, 3)}, C + 1, 1, S, 1},
    };
    for (const Case& c : cases) {
        KVRPath* p = kvrPathNewL0(LOC, m.paths(), nullptr, 4);
        for (const KVRPathNode& n : c.nodes) kvrPathAppend(p, &n);
        // The outputs start at 99, a value no case expects, so one that is left unwritten shows up
        // as a failure.
        uint32_t index = 99, step = 99;
        uint64_t offset = 99;
        kvrPathLocate(p, &index, &step, &offset, c.distance);
        EXPECT_EQ(index, c.index) << c.what;
        EXPECT_EQ(step, c.step) << c.what;
        EXPECT_EQ(offset, c.offset) << c.what;
        dispose(&p->disposable);
    }

    // Step lengths by the parity of the two fromEdge values; 0 past the last step.
    struct Step {
        uint8_t a, b;
        uint32_t length;
    };
    // Equal parity means the tile is left opposite the side it was entered by, or back through it;
    // different parity means a turn. The second node is always at (5, 4), even where the sides do
    // not fit that, since only the sides count.
    for (const Step& s : {Step{0, 3, C}, Step{0, 1, C}, Step{2, 3, C}, Step{0, 0, S}, Step{0, 2, S}, Step{1, 3, S}}) {
        KVRPath* p = kvrPathNewL0(LOC, m.paths(), nullptr, 2);
        KVRPathNode a = node(4, 4, s.a), b = node(5, 4, s.b);
        kvrPathAppend(p, &a);
        kvrPathAppend(p, &b);
        EXPECT_EQ(kvrPathStepLength(p, 0), s.length) << (int)s.a << " " << (int)s.b;
        EXPECT_EQ(kvrPathStepLength(p, 1), 0u);
        EXPECT_EQ(kvrPathLength(p), s.length);
        dispose(&p->disposable);
    }
    // Pins the curve length itself, because the cases above would still pass if the constant
    // changed.
    EXPECT_EQ(C, 741455u);
}

TEST(PathGeometry, TruncateToTheSameShorterAndLonger) {
    RailMap m;
    m.trackRow(3, 0, 15);
    Train* t = testTrainNewL(m.paths(), eastward(3, 2, 9), 0, PATH_TILE_LENGTH);
    // The path has eight nodes, columns 2 to 9, and this holds the first seven. Column 9, the last
    // node, is never booked.
    kvrPathReserve(t->path, 0, 7);
    kvrPathTruncate(t->path, 8);
    EXPECT_EQ(kvrPathCount(t->path), 8u);
    EXPECT_EQ(t->path->reservedTo, 7u);
    // Shortening to columns 2 to 6 has to release what is cut off and also column 6, which is now
    // the last node and must be free. So reservedTo falls to 4, not 5, and columns 2 to 5 stay
    // booked.
    kvrPathTruncate(t->path, 5);
    EXPECT_EQ(kvrPathCount(t->path), 5u);
    EXPECT_EQ(t->path->reservedTo, 4u);
    for (int32_t c = 2; c <= 9; c++)
        EXPECT_EQ(kvrPathsCell(m.paths(), c, 3)->trains[2], c < 6 ? t : nullptr) << c;
    // Truncating cannot lengthen a path. The call throws before it changes anything, so the count
    // is still 5 afterwards.
    Thrown e = captureThrow([&] { kvrPathTruncate(t->path, 6); });
    EXPECT_EQ(e.code, 0x1u);
    EXPECT_EQ(e.message, "Cannot truncate path of length 5 to length 6");
    EXPECT_EQ(kvrPathCount(t->path), 5u);
    // Disposing of the train also releases its bookings, which the next check reads from the grid.
    dispose(&t->disposable);
    EXPECT_EQ(kvrPathsCell(m.paths(), 2, 3)->trains[2], nullptr);
}

TEST(PathGeometry, ExtendAndIndexAt) {
    RailMap m;
    KVRPath* p = kvrPathNewL0(LOC, m.paths(), nullptr, 2);
    KVRPathNode a = node(4, 4, 1, 33, PATH_NODE_TUNNEL);
    kvrPathAppend(p, &a);
    kvrPathExtend(p);
    ASSERT_EQ(kvrPathCount(p), 2u);
    const KVRPathNode* e = kvrPathNode(p, 1);
    EXPECT_EQ(e->col, 4);
    EXPECT_EQ(e->row, 5);  // entered through side 1 from (4, 3), so the path runs on towards +y
    EXPECT_EQ(e->height, 33);
    // The new node keeps the height of the one before but not its portal kind: the path runs on as
    // plain track.
    EXPECT_EQ(e->portalKind, 0);
    kvrPathExtend(p);
    EXPECT_EQ(kvrPathIndexAt(p, 0, 0), 0u);
    EXPECT_EQ(kvrPathIndexAt(p, PATH_TILE_LENGTH - 1, 0), 0u);
    // A position exactly on a node is ambiguous, and the last argument settles it: 0 takes the
    // node itself, 1 the one before. Positions past the end give the last index, here 2.
    EXPECT_EQ(kvrPathIndexAt(p, PATH_TILE_LENGTH, 0), 1u);
    EXPECT_EQ(kvrPathIndexAt(p, PATH_TILE_LENGTH, 1), 0u);
    EXPECT_EQ(kvrPathIndexAt(p, 5 * PATH_TILE_LENGTH, 0), 2u);
    dispose(&p->disposable);
}

// ---- reservation ----

TEST(Reservation, SideOccupancyDecidesConflicts) {
    RailMap m;
    // U's movement through tile (5, 5): entering by side s, leaving through side x.
    auto through = [](int32_t col, int32_t row, uint8_t s, uint8_t x) {
        // The next tile is entered through the side facing the one left: leaving through 0 means
        // entering through 2, and 1 pairs with 3.
        const uint8_t next = (uint8_t)((x + 2) & 3);
        return std::vector<KVRPathNode>{node(col, row, s), node(col + KVR_SIDE_DX[x], row + KVR_SIDE_DY[x], next),
                                        node(0, 0, 0)};
    };
    struct Case {
        const char* what;
        uint8_t us, ux;  // the other train's movement
        uint8_t a, x;    // the movement asked about
        bool conflict;
    };
    // Two movements conflict when they share a side or cross in the middle. The straights 3-1 and
    // 2-0 share no side but do cross, while curves in opposite corners, such as 1-2 and 3-0, pass
    // each other. A movement that leaves by the side it entered asks for nothing new and never
    // conflicts.
    const Case cases[] = {
        {"crossing straights", 3, 1, 2, 0, true},
        {"the same straight", 2, 0, 2, 0, true},
        {"curves 1-2 and 3-0", 3, 0, 1, 2, false},
        {"curves 1-0 and 3-2", 3, 2, 1, 0, false},
        {"curves 2-1 and 0-3", 0, 3, 2, 1, false},
        {"a curve across a straight", 3, 1, 1, 2, true},
        {"touching curves 1-2 and 2-3", 2, 3, 1, 2, true},
        {"curves sharing an exit side", 0, 1, 2, 1, true},
        {"a reversal never", 3, 1, 2, 2, false},
        {"the other train's reversal on a free side", 0, 0, 1, 2, false},
    };
    for (const Case& c : cases) {
        Train* u = testTrainNewL(m.paths(), through(5, 5, c.us, c.ux), 0, 0);
        kvrPathReserve(u->path, 0, 1);
        // This train has an empty path, so only the other train's booking can influence the
        // answer.
        Train* t = testTrainNewL(m.paths(), {}, 0, 0);
        // The conflict check takes the side by which the next tile is entered, not the side this
        // tile is left by.
        const uint8_t b = (uint8_t)((c.x + 2) & 3);
        EXPECT_EQ(kvrPathsConflict(m.paths(), t, 5, 5, c.a, b), c.conflict) << c.what;
        // The train's own reservation never gets in its way, and without a train nothing does.
        EXPECT_FALSE(kvrPathsConflict(m.paths(), u, 5, 5, c.a, b)) << c.what;
        EXPECT_FALSE(kvrPathsConflict(m.paths(), nullptr, 5, 5, c.a, b)) << c.what;
        dispose(&t->disposable);
        dispose(&u->disposable);
    }
}

TEST(Reservation, BookingsCountNodesAndReleaseOneByOne) {
    RailMap m;
    // A loop that enters (5, 5) through side 2 twice.
    Train* t = testTrainNewL(m.paths(), {node(5, 5, 2), node(6, 5, 2), node(5, 5, 2), node(4, 5, 0)}, 0, 0);
    // Nodes 0 and 2 are the same tile and side, so that slot is booked twice. Without the count,
    // releasing the first pass would free the tile while the train still needs it for the second.
    kvrPathReserve(t->path, 0, 3);
    const KVRReservation* cell = kvrPathsCell(m.paths(), 5, 5);
    EXPECT_EQ(cell->trains[2], t);
    EXPECT_EQ(cell->booking[2], 2);
    // This moves the start of the reserved range up to index 1 and releases node 0. The slot keeps
    // its train because node 2 still books it.
    kvrPathUnreserveBackward(t->path, 1);
    EXPECT_EQ(t->path->reservedFrom, 1u);
    EXPECT_EQ(cell->trains[2], t);
    EXPECT_EQ(cell->booking[2], 1);
    // This pulls the end of the range back to index 2 and releases node 2, the last booking of the
    // slot, so the train is removed from it. Node 1 at (6, 5) is all that is left reserved.
    kvrPathUnreserveForward(t->path, 2);
    EXPECT_EQ(t->path->reservedTo, 2u);
    EXPECT_EQ(cell->trains[2], nullptr);
    EXPECT_EQ(cell->booking[2], 0);
    EXPECT_EQ(kvrPathsCell(m.paths(), 6, 5)->booking[2], 1);
    kvrPathUnreserveAll(t->path);
    EXPECT_EQ(kvrPathsCell(m.paths(), 6, 5)->trains[2], nullptr);
    EXPECT_EQ(t->path->reservedFrom, 0u);
    EXPECT_EQ(t->path->reservedTo, 0u);
    // A stored range must lie in the path and leave its last node free.
    for (auto [from, to] : {std::pair<uint32_t, uint32_t>{0, 4}, {3, 2}, {0, 99}}) {
        Thrown e = captureThrow([&] { kvrPathReserve(t->path, from, to); });
        EXPECT_EQ(e.code, 0x20000u) << from << " " << to;
        EXPECT_EQ(e.message.rfind("Bad reservation range", 0), 0u) << e.message;
        EXPECT_EQ(cell->trains[2], nullptr);
    }
    dispose(&t->disposable);
}

TEST(Reservation, ReserveAheadEndsWithTheSignalTile) {
    RailMap m;
    m.trackRow(5, 0, 15);
    // A one-way signal on (4, 5) facing +x: a train leaving through side 0 passes it.
    m.map.tiles[5][4] = 0x00610000u | (uint32_t)kvrSignalBits(true, false, 0) << 8 | RAIL_X;
    // Checks the setup: if the signal did not face side 0, the reservation below would run past it
    // and the test would prove nothing about signals.
    ASSERT_EQ(kvrSignalAspect(m.map.tiles[5][4], 0), 1u);
    Train* t = testTrainNewL(m.paths(), eastward(5, 2, 9), 0, PATH_TILE_LENGTH);
    kvrPathReserveAhead(t->path);
    EXPECT_EQ(t->path->reservedTo, 3u);  // (2, 5), (3, 5) and the signal's tile (4, 5)
    EXPECT_EQ(kvrPathsCell(m.paths(), 4, 5)->trains[2], t);
    EXPECT_EQ(kvrPathsCell(m.paths(), 5, 5)->trains[2], nullptr);
    // From the node after the signal, the first node handled is not stopped by it.
    kvrPathReserveAhead(t->path);
    EXPECT_EQ(t->path->reservedTo, 7u);  // never the last node
    EXPECT_EQ(kvrPathsCell(m.paths(), 9, 5)->trains[2], nullptr);
    // With only the last node left there is nothing more to reserve, and a further call changes
    // nothing.
    kvrPathReserveAhead(t->path);
    EXPECT_EQ(t->path->reservedTo, 7u);
    dispose(&t->disposable);
}

TEST(Reservation, AnotherTrainsBookingIsACorruptedState) {
    RailMap m;
    Train* u = testTrainNewL(m.paths(), eastward(5, 2, 6), 0, 0);
    // Holds columns 2 to 5, so the first node of the second train, (4, 5) through side 2, is
    // already taken.
    kvrPathReserve(u->path, 0, 4);
    Train* t = testTrainNewL(m.paths(), eastward(5, 4, 8), 0, 0);
    // Reserving does not look for a way out: a slot held by another train is an error here.
    // Conflicts have to be ruled out beforehand, for example with kvrPathsConflict.
    Thrown e = captureThrow([&] { kvrPathReserve(t->path, 0, 3); });
    EXPECT_EQ(e.code, 0x20000u);
    EXPECT_EQ(e.message.rfind("Incorrect reservation", 0), 0u) << e.message;
    EXPECT_NE(e.message.find("at 4 5 2, booking 1"), std::string::npos) << e.message;
    // What the failed call had not reserved stays free; u's bookings are untouched.
    EXPECT_EQ(t->path->reservedTo, 0u);
    EXPECT_EQ(kvrPathsCell(m.paths(), 4, 5)->trains[2], u);
    EXPECT_EQ(kvrPathsCell(m.paths(), 4, 5)->booking[2], 1);
    // Releasing a slot the path does not hold.
    KVRReservation* cell = kvrPathsCell(m.paths(), 8, 5);
    // This state is forged by hand: column 8 is node 4 of t's path, but its slot is given to u
    // while t's range claims it. Releasing compares the train in the slot and throws when it is
    // not the path's own.
    cell->trains[2] = u;
    cell->booking[2] = 1;
    t->path->reservedFrom = 4;
    t->path->reservedTo = 5;
    e = captureThrow([&] { kvrPathUnreserveBackward(t->path, 5); });
    EXPECT_EQ(e.code, 0x20000u);
    EXPECT_EQ(e.message, "Incorrect reservation at 8 5 2");
    // The forged booking is taken back by hand, because u's path ends at column 6 and would never
    // release column 8.
    cell->trains[2] = nullptr;
    cell->booking[2] = 0;
    dispose(&t->disposable);
    dispose(&u->disposable);
}

TEST(Reservation, PortalsAreReservedAsAWhole) {
    RailMap m;
    ListedPortal bridge(&m.map, false, {6, 5}, {9, 5}, 0, 28);
    std::vector<KVRPathNode> nodes = eastward(5, 4, 6);
    for (int32_t c = 7; c <= 9; c++) nodes.push_back(node(c, 5, 2, 28, PATH_NODE_BRIDGE));
    nodes.push_back(node(10, 5, 2));
    nodes.push_back(node(11, 5, 2));
    Train* t = testTrainNewL(m.paths(), nodes, 0, PATH_TILE_LENGTH);
    // Of the seven nodes reserved, only columns 7, 8 and 9 are bridge nodes, so the portal counts
    // 3. The entrance at column 6 is plain ground and is booked in the grid alone.
    kvrPathReserve(t->path, 0, 7);
    EXPECT_EQ(bridge.p.reservingTrain, t);
    EXPECT_EQ(bridge.p.reservationCount, 3u);
    // Releases nodes 0 to 3, of which only column 7 lies on the bridge. The portal stays with the
    // train as long as one of its bridge nodes is reserved.
    kvrPathUnreserveBackward(t->path, 4);
    EXPECT_EQ(bridge.p.reservationCount, 2u);
    Train* u = testTrainNewL(m.paths(), {node(8, 5, 0, 28, PATH_NODE_BRIDGE), node(7, 5, 0, 28, PATH_NODE_BRIDGE),
                                         node(6, 5, 0)},
                             0, 0);
    // The second train comes the other way and asks for a single bridge node. It is refused all
    // the same, as the portal has one holder for its whole length. The message names column, row,
    // height and side entered.
    Thrown e = captureThrow([&] { kvrPathReserve(u->path, 0, 1); });
    EXPECT_EQ(e.code, 0x20000u);
    EXPECT_NE(e.message.find("for portal at 8 5 28 0"), std::string::npos) << e.message;
    dispose(&u->disposable);
    dispose(&t->disposable);
    EXPECT_EQ(bridge.p.reservingTrain, nullptr);
    EXPECT_EQ(bridge.p.reservationCount, 0u);
}

// ---- the track ahead ----

TEST(TrackAhead, BrokenBlockedOrUsable) {
    struct Case {
        const char* what;
        uint32_t expect;
    };
    // The check gives 0 for usable track, 2 where another train is in the way and 3 where the
    // track cannot be used by this train.
    for (const Case& c : {Case{"usable", 0}, Case{"removed piece", 3}, Case{"signal first", 0},
                          Case{"other train's portal", 2}, Case{"other train ahead", 2}, Case{"no track bit", 3},
                          Case{"one-way from behind", 3}, Case{"electric on plain track", 3}}) {
        // Every case damages its own new map, so one case's broken tile cannot reach the next.
        RailMap m;
        m.trackRow(5, 0, 15);
        const std::string what = c.what;
        bool combustion = true;
        ListedPortal bridge(&m.map, false, {11, 5}, {13, 5}, 0, 28);
        m.map.tiles[5][11] = 0x09620001u;
        m.map.tiles[5][13] = 0x09620101u;
        Train* other = nullptr;
        if (what == "removed piece") m.map.tiles[5][7] = 0x00200000u;
        if (what == "no track bit") m.map.tiles[5][7] = RAIL_X;
        if (what == "signal first") {
            // The piece at column 7 is missing here too, but the signal at column 5 faces the
            // train and ends the check before it gets there. Hence 0, where the same gap without a
            // signal gives 3.
            m.map.tiles[5][7] = 0x00200000u;
            m.map.tiles[5][5] = 0x00610000u | (uint32_t)kvrSignalBits(true, false, 0) << 8 | RAIL_X;
        }
        if (what == "one-way from behind")
            m.map.tiles[5][6] = 0x00610000u | (uint32_t)kvrSignalBits(true, false, 1) << 8 | RAIL_X;
        // This has to be decided before the train is built, since the kind of engine is passed to
        // its constructor function.
        if (what == "electric on plain track") combustion = false;
        std::vector<KVRPathNode> nodes = eastward(5, 2, 11);
        nodes.push_back(node(12, 5, 2, 28, PATH_NODE_BRIDGE));
        nodes.push_back(node(13, 5, 2, 28, PATH_NODE_BRIDGE));
        nodes.push_back(node(14, 5, 2));
        nodes.push_back(node(15, 5, 2));
        Train* t = testTrainNewL(m.paths(), nodes, 0, PATH_TILE_LENGTH, combustion);
        // Columns 2 and 3 are reserved, so each fault at column 5 or beyond lies ahead of the part
        // the train already holds.
        kvrPathReserve(t->path, 0, 2);
        if (what == "other train's portal") bridge.p.reservingTrain = t + 1;  // any other holder
        if (what == "other train ahead") {
            // This train runs north over (8, 5) and holds only that tile. It shares no side with
            // the eastbound train, but the two straights cross.
            other = testTrainNewL(m.paths(), {node(8, 5, 3), node(8, 4, 3), node(8, 3, 3)}, 0, 0);
            kvrPathReserve(other->path, 0, 1);
        }
        // Every tile of the row is electrified except column 6, so the result comes from one gap
        // in the track and not from a row without any power.
        if (what == "electric on plain track")
            for (int32_t col = 0; col < 16; col++) m.map.tiles[5][col] |= col == 6 ? 0u : (uint32_t)RAIL_ELECTRIFIED;
        EXPECT_EQ(kvrPathTrackBroken(t->path), c.expect) << c.what;
        // The made-up holder is removed before the train is disposed of, so the pointer that
        // belongs to no real train does not outlive the check.
        bridge.p.reservingTrain = nullptr;
        dispose(&t->disposable);
        if (other) dispose(&other->disposable);
    }
}

// ---- trains on tiles ----

TEST(TrainsOnTiles, ATrackChangeTellsEachTrainHoldingTheTile) {
    RailMap m;
    m.track(5, 5, RAIL_X | RAIL_Y);
    // One train holding sides 2 and 3 of (5, 5), another side 1, a third
    // elsewhere; all standing still in the moving state, so that being told
    // cuts the route at the head and plans again (no orders: it stops).
    Train* t = testTrainNewL(m.paths(), {node(5, 5, 2), node(5, 5, 3), node(5, 4, 3)}, 0, 0);
    // Both nodes of this train on (5, 5) are booked, each in the slot of its own side. The next
    // train enters by side 1, a third slot, so the two can be booked on one tile without the error
    // that a shared slot would raise.
    kvrPathReserve(t->path, 0, 2);
    Train* u = testTrainNewL(m.paths(), {node(5, 5, 1), node(5, 6, 1)}, 0, 0);
    kvrPathReserve(u->path, 0, 1);
    Train* w = testTrainNewL(m.paths(), {node(2, 9, 2), node(3, 9, 2)}, 0, 0);
    kvrPathReserve(w->path, 0, 1);
    for (Train* x : {t, u, w}) {
        x->state = TRAIN_STATE_MOVING;
        x->messageCooldown = 1000;  // no event log here
    }
    // Without notification, and on a tile nobody holds, nobody is told.
    kvrMapSetTile(&m.map, 5, 5, 0x00200000u | RAIL_Y, false);
    kvrMapSetTile(&m.map, 9, 9, 0x00200000u | RAIL_Y, true);
    for (Train* x : {t, u, w}) EXPECT_EQ(x->state, (uint32_t)TRAIN_STATE_MOVING);
    kvrMapSetTile(&m.map, 5, 5, 0x00200000u | RAIL_X, true);
    for (Train* x : {t, u}) {
        EXPECT_EQ(x->state, (uint32_t)TRAIN_STATE_STOPPED);
        EXPECT_EQ(x->status, (uint32_t)TRAIN_STATUS_NO_ORDERS);
        // Only the head's node is left and nothing is reserved, because a planned route might lead
        // over the piece that has just changed.
        EXPECT_EQ(kvrPathCount(x->path), 1u);
        EXPECT_EQ(x->path->reservedTo, 0u);
    }
    EXPECT_EQ(w->state, (uint32_t)TRAIN_STATE_MOVING);
    EXPECT_EQ(kvrPathCount(w->path), 2u);
    for (Train* x : {u, t, w}) dispose(&x->disposable);
}

TEST(TrainsOnTiles, TheBodyCoversTheTilesBehindTheHead) {
    RailMap m;
    // Head half-way through (6, 5) towards (7, 5), body 2.5 tiles: (4, 5) to (6, 5).
    Train* t = testTrainNewL(m.paths(), eastward(5, 2, 9), 4 * PATH_TILE_LENGTH + PATH_TILE_LENGTH / 2,
                             2 * PATH_TILE_LENGTH + PATH_TILE_LENGTH / 2);
    // Columns 4 to 8 are reserved, more than the body covers. The lookup must therefore give no
    // train for columns 7 and 8: a reservation makes a train worth asking, but the body decides.
    kvrPathReserve(t->path, 2, 7);
    for (int32_t c = 2; c <= 9; c++) {
        // Position 4.5 tiles is node 4, column 6, and 2.5 tiles back is exactly 2, column 4.
        // Column 3 is not touched.
        const bool covered = c >= 4 && c <= 6;
        EXPECT_EQ(trainCoversTile(t, c, 5), covered) << c;
        EXPECT_EQ(trainCoversTileAt(t, c, 5, GROUND), covered) << c;
        EXPECT_FALSE(trainCoversTileAt(t, c, 5, GROUND + 4)) << c;
        EXPECT_EQ(kvrPathsTrainAt(m.paths(), c, 5), covered ? t : nullptr) << c;
    }
    // Exactly on a node: the body starts at the node before it.
    t->position = 4 * PATH_TILE_LENGTH;
    t->bodyLength = PATH_TILE_LENGTH;
    // The head now stands exactly at the start of column 6 and the body reaches back to the start
    // of column 5. So column 5 is the only tile covered.
    EXPECT_FALSE(trainCoversTile(t, 6, 5));
    EXPECT_TRUE(trainCoversTile(t, 5, 5));
    EXPECT_FALSE(trainCoversTile(t, 4, 5));
    // A column off the map holds no trains, so the call gives false without needing the callback,
    // which is null here.
    EXPECT_FALSE(kvrPathsForTrainsAt(m.paths(), 99, 5, nullptr, nullptr));
    dispose(&t->disposable);
}

TEST(TrainsOnTiles, ATrainInATunnelIsFoundThroughItsReservation) {
    RailMap m;
    m.trackRow(8, 0, 15);
    ListedPortal tunnel(&m.map, true, {3, 8}, {7, 8}, 0, 12);
    // The index of a node is its column less 1: the tunnel nodes are 3 to 6, and the far end at
    // column 7 is already at tunnel height.
    std::vector<KVRPathNode> nodes = eastward(8, 1, 3);
    for (int32_t c = 4; c <= 7; c++) nodes.push_back(node(c, 8, 2, 12, PATH_NODE_TUNNEL));
    for (int32_t c = 8; c <= 10; c++) nodes.push_back(node(c, 8, 2));
    // The head just past the far end, the body reaching back into the tunnel.
    Train* t = testTrainNewL(m.paths(), nodes, 6 * PATH_TILE_LENGTH + 10, 2 * PATH_TILE_LENGTH);
    // Columns 5 to 8 are reserved: three tunnel nodes and the plain tile after the far end. The
    // tunnel learns of the train from this call.
    kvrPathReserve(t->path, 4, 8);
    EXPECT_EQ(tunnel.p.reservingTrain, t);
    // The far end's slot is not in the grid: only the tunnel knows the train.
    EXPECT_EQ(kvrPathsCell(m.paths(), 7, 8)->trains[2], nullptr);
    // The grid lookup alone would find nobody on this tile, so the query also has to ask the
    // portal for the train that reserves it.
    EXPECT_EQ(kvrPathsTrainAt(m.paths(), 7, 8), t);
    EXPECT_TRUE(trainInPortal(t, &tunnel.p));
    EXPECT_TRUE(trainCoversTileAt(t, 6, 8, 12));
    EXPECT_EQ(kvrPathsPortalAt(m.paths(), kvrPathNode(t->path, 4)), &tunnel.p);
    dispose(&t->disposable);
    EXPECT_EQ(tunnel.p.reservingTrain, nullptr);
}

TEST(PathGeometry, BuiltFromASearchResultThroughATunnel) {
    RailMap m;
    ListedPortal tunnel(&m.map, true, {3, 8}, {7, 8}, 0, 12);
    auto put = [&](int32_t col, int32_t row, uint8_t edge, uint8_t parent, uint32_t steps, uint8_t flags) {
        // Touching the tile first stamps it as belonging to the current search; a node written
        // without that would read as untouched. The parent is the slot used on the tile before,
        // with 0xFF for the start of the route.
        KVRSearchNode* n = kvrPathsTouchTile(m.paths(), col, row) + edge;
        *n = KVRSearchNode{(int16_t)col, (int16_t)row, edge, parent, 0xFF, flags, 0, 0, steps, 0xFFFFFFFFu};
    };
    put(1, 8, 2, 0xFF, 0, 0);
    put(2, 8, 2, 2, 1, SN_OPEN);
    put(3, 8, 2, 2, 2, SN_PORTAL_ENTRY);
    // The steps jump from 2 to 6 because the search keeps nodes only for the two ends. Columns 4,
    // 5 and 6 have none and must be filled in from the portal.
    put(7, 8, 2, 2, 6, SN_PORTAL_EXIT);
    put(8, 8, 2, 2, 7, 0);
    const KVRPathNode prefix = node(0, 8, 2);
    KVRPathResult found{8, 8, PATH_FOUND, 2, 0, 0};
    KVRPath* p = kvrPathNewL(LOC, m.paths(), nullptr, &prefix, 1, &found);
    // One prefix node, the five written above and the three inside the tunnel make nine, so index
    // and column are equal.
    ASSERT_EQ(kvrPathCount(p), 9u);
    for (uint32_t i = 0; i < 9; i++) {
        const KVRPathNode* n = kvrPathNode(p, i);
        const bool inside = i >= 4 && i <= 7;  // after the entrance, through the far end
        EXPECT_EQ(n->col, (int32_t)i) << i;
        EXPECT_EQ(n->row, 8) << i;
        EXPECT_EQ(n->fromEdge, 2) << i;
        EXPECT_EQ(n->height, inside ? 12 : GROUND) << i;
        EXPECT_EQ(n->portalKind, inside ? PATH_NODE_TUNNEL : PATH_NODE_PLAIN) << i;
    }
    // Building a path books nothing; reserving it is a separate call.
    EXPECT_EQ(p->reservedTo, 0u);
    dispose(&p->disposable);
    // Already there: the prefix alone.
    KVRPathResult already{0, 0, PATH_ALREADY, 0, 0, 0};
    p = kvrPathNewL(LOC, m.paths(), nullptr, &prefix, 1, &already);
    EXPECT_EQ(kvrPathCount(p), 1u);
    dispose(&p->disposable);
    // An exit node on a tile without a portal is a corrupted search.
    put(8, 8, 2, 2, 7, SN_PORTAL_EXIT);
    Thrown e = captureThrow([&] { kvrPathNewL(LOC, m.paths(), nullptr, &prefix, 1, &found); });
    EXPECT_EQ(e.code, 0x20000u);
    EXPECT_EQ(e.message, "Portal tile at 8 8 does not contain a portal");
}
