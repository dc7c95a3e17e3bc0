// Trains moving under their reservation: braking to a point, stopping and
// restarting, waypoints and stops, turning, entering a depot, closing up on a
// small loop, a track change under a moving train, waiting at a red signal,
// and the heavy high-speed achievement.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <string>
#include <vector>

#include "Achievements.h"
#include "CaptureSupport.h"
#include "RouteScene.h"

using namespace routescene;

namespace {

constexpr uint64_t TILE = 0x100000;

struct Line : RouteScene {
    explicit Line(uint32_t extra = 0) { trackRow(5, 0, 15, extra); }
    // A train heading east from (1, 5) towards a target at col `to`,
    // routed and reserved, moving at speed.
    Train* routed(std::initializer_list<RailVehicleType> types, int32_t to, uint32_t speed, uint16_t mode = 0) {
        Train* t = train(types, eastward(5, 1, 3), TILE);
        order(t, marker(to, 5), mode);
        EXPECT_EQ(trainRepath(t), TRAIN_REPATH_FOUND);
        trainReserveAhead(t);
        t->state = TRAIN_STATE_MOVING;
        t->speed = speed;
        return t;
    }
};

int32_t headCol(const Train* t) {
    uint32_t i, L;
    uint64_t off;
    kvrPathLocate(t->path, &i, &L, &off, t->position);
    return kvrPathNode(t->path, i)->col;
}

}  // namespace

TEST(TrainMotion, BrakeDistance) {
    const uint32_t cases[][2] = {{0, 0}, {511, 511}, {512, 512}, {513, 769}, {17476, 314568}, {46603, 2167039}};
    for (const auto& c : cases) EXPECT_EQ(trainBrakeDistance(c[0]), c[1]) << c[0];
}

TEST(TrainMotion, BrakingWithinADistance) {
    struct Case {
        const char* what;
        uint32_t speed;
        uint32_t d;
        uint8_t go;
        uint32_t state;
        uint32_t brakeStep;
    };
    const Case cases[] = {
        // e = (46603 + 23301 + 2097152) / 46603 = 46
        {"one tile at 40 m/s", 46603, 0x100000, 1, TRAIN_STATE_BRAKING, 46603 / 46},
        {"told to stop", 46603, 0x100000, 0, TRAIN_STATE_STOPPING, 46603 / 46},
        {"15 m/s in its braking distance", 17476, 314568, 1, TRAIN_STATE_BRAKING, 17476 / 37},
        {"e of 1 halts at once", 1000, 100, 1, TRAIN_STATE_STOPPED, 0},
        {"standing", 0, 5000, 1, TRAIN_STATE_STOPPED, 0},
    };
    for (const Case& c : cases) {
        Line s;
        Train* t = s.routed({RVT_MAMUT}, 14, c.speed);
        t->go = c.go;
        const uint64_t start = t->position;
        trainBrakeWithin(t, c.d);
        EXPECT_EQ(t->state, c.state) << c.what;
        if (c.state == TRAIN_STATE_STOPPED) {
            EXPECT_EQ(t->position, start + (c.speed ? c.d : 0)) << c.what;
            EXPECT_EQ(t->speed, 0u) << c.what;
            continue;
        }
        EXPECT_EQ(t->brakeStep, c.brakeStep) << c.what;
        EXPECT_EQ(t->speed, c.speed - c.brakeStep) << c.what;
        // Braking ends exactly at the chosen point, in about e ticks.
        uint32_t ticks = 0;
        while (t->state != TRAIN_STATE_STOPPED && ticks < 200) {
            trainUpdate(t);
            ticks++;
        }
        EXPECT_EQ(t->state, (uint32_t)TRAIN_STATE_STOPPED) << c.what;
        EXPECT_EQ(t->position, start + c.d) << c.what;
        EXPECT_LE(ticks, c.speed / c.brakeStep + 1) << c.what;
    }
}

TEST(TrainMotion, ToldToStopItBrakesWithinATileAndLetsGoOfTheWayAhead) {
    Line s;
    Train* t = s.routed({RVT_MAMUT}, 14, 20000);
    ASSERT_GT(t->path->reservedTo, 8u);
    t->go = 0;
    trainUpdate(t);
    EXPECT_EQ(t->state, (uint32_t)TRAIN_STATE_STOPPING);
    const uint64_t stopAt = t->position + t->stopDistance;
    ASSERT_TRUE(s.runUntil(t, 200, [&] { return t->state == TRAIN_STATE_STOPPED; }));
    EXPECT_EQ(t->position, stopAt);
    EXPECT_LE(stopAt, 2 * TILE);
    EXPECT_EQ(t->path->reservedTo, kvrPathIndexAt(t->path, t->position, 1) + 1);
    EXPECT_EQ(t->routedOrder.target, nullptr);
}

TEST(TrainMotion, RestartedWhileStoppingItGoesOn) {
    Line s;
    Train* t = s.routed({RVT_MAMUT}, 14, 20000);
    t->go = 0;
    trainUpdate(t);
    ASSERT_EQ(t->state, (uint32_t)TRAIN_STATE_STOPPING);
    t->go = 1;
    trainUpdate(t);
    EXPECT_EQ(t->state, (uint32_t)TRAIN_STATE_MOVING);
    trainUpdate(t);
    EXPECT_GT(t->speed, 0u);
    // It runs on to its target.
    EXPECT_TRUE(s.runUntil(t, 5000, [&] { return t->state == TRAIN_STATE_STOPPED; }));
    EXPECT_EQ(headCol(t), 15);
}

TEST(TrainMotion, APassThroughWaypointIsNeverAStop) {
    Line s;
    // A plain go-to order, then a stop to load at (12, 5).
    Train* t = s.routed({RVT_MAMUT}, 6, 20000);
    s.order(t, s.marker(12, 5), 1);
    uint32_t slowest = ~0u;
    ASSERT_TRUE(s.runUntil(t, 5000, [&] {
        if (t->path && headCol(t) >= 5 && headCol(t) <= 8) slowest = std::min(slowest, t->speed);
        return t->state == TRAIN_STATE_LOADING;
    }));
    EXPECT_GT(slowest, 0u);
    EXPECT_EQ(t->orderIndex, 1u);
    EXPECT_EQ(headCol(t), 13);  // stopped at the second order's target
}

TEST(TrainMotion, ALoadingOrderStopsTheTrainAndStartsLoading) {
    Line s;
    Train* t = s.routed({RVT_MAMUT, RVT_HOPPER}, 9, 15000, 1);
    ASSERT_TRUE(s.runUntil(t, 5000, [&] { return t->state == TRAIN_STATE_LOADING; }));
    EXPECT_EQ(headCol(t), 10);
    EXPECT_EQ(t->speed, 0u);
    EXPECT_EQ(t->routedOrder.target, trainOrderAt(t, 0)->target);
}

TEST(TrainMotion, TurningThreeVehiclesTakes90Ticks) {
    Line s;
    Train* t = s.train({RVT_MAMUT, RVT_HOPPER, RVT_HOPPER}, eastward(5, 1, 6), 4 * TILE + 0x40000);
    const uint32_t body = t->bodyLength;
    kvrPathReserve(t->path, 0, 5);
    t->turnRequested = 1;
    std::vector<int32_t> covered;
    for (int32_t c = 0; c < 16; c++)
        if (trainCoversTile(t, c, 5)) covered.push_back(c);
    trainUpdate(t);
    ASSERT_EQ(t->state, (uint32_t)TRAIN_STATE_TURNING);
    EXPECT_EQ(t->turnRequested, 0);
    // The new path runs west from beyond the old head, the body where it was.
    EXPECT_EQ(kvrPathNode(t->path, 0)->fromEdge, 0);
    EXPECT_EQ(kvrPathNode(t->path, 0)->col, 5);  // side 2 of (6, 5) seen from (5, 5)
    EXPECT_EQ(t->bodyLength, body);
    std::vector<int32_t> after;
    for (int32_t c = 0; c < 16; c++)
        if (trainCoversTile(t, c, 5)) after.push_back(c);
    EXPECT_EQ(after, covered);
    uint32_t ticks = 0;
    while (t->state == TRAIN_STATE_TURNING && ticks < 1000) {
        trainUpdate(t);
        ticks++;
    }
    EXPECT_EQ(ticks, 90u);
    EXPECT_EQ(t->state, (uint32_t)TRAIN_STATE_STOPPED);
}

TEST(TrainMotion, CorruptTurnsThrow) {
    struct Case {
        const char* what;
        uint64_t position;
        uint32_t body;
        bool marker;
        uint32_t code;
        const char* message;
    };
    const Case cases[] = {
        {"zero length beyond the end", 0x180000, 0x10000, false, EXC_MISUSE, "Attempting to turn a zero-length train"},
        {"rear in no depot", 0x80000, 0x100000, false, EXC_GAME_STATE, "Expected depot at 2 5, got nothing"},
        {"rear in a marker", 0x80000, 0x100000, true, EXC_GAME_STATE, "Expected depot at 2 5, got Marker"},
    };
    for (const Case& c : cases) {
        Line s;
        if (c.marker) s.marker(2, 5);
        Train* t = s.train({RVT_MAMUT}, eastward(5, 2, 3), c.position);
        t->bodyLength = c.body;
        t->turnRequested = 1;
        const Thrown r = captureThrow([&] { trainTurn(t); });
        EXPECT_TRUE(r.thrown) << c.what;
        EXPECT_EQ(r.code, c.code) << c.what;
        EXPECT_EQ(r.message, std::string(c.message)) << c.what;
    }
}

TEST(TrainMotion, EnteringADepotAtThePathsEndTakesTheTrainOffTheMap) {
    Line s;
    scene.map.structureGrid[5][14] = &s.table.base;
    Train* t = s.train({RVT_MAMUT, RVT_HOPPER}, eastward(5, 8, 15), TILE);
    kvrPathReserve(t->path, 0, 7);
    s.order(t, &s.table.base);
    t->routedOrder = *trainOrderAt(t, 0);
    t->state = TRAIN_STATE_MOVING;
    t->speed = 15000;
    ASSERT_TRUE(s.runUntil(t, 5000, [&] { return t->path == nullptr; }));
    EXPECT_EQ(t->state, (uint32_t)TRAIN_STATE_STOPPED);
    EXPECT_EQ(t->depot, &s.table.base);
    ASSERT_EQ(s.table.rows.count, 1u);
    EXPECT_EQ(s.table.rows.slots[0].v, t);
    for (int32_t c = 0; c < 16; c++) EXPECT_EQ(scene.map.paths.reservations[5][c].trains[2], nullptr) << c;
    scene.map.structureGrid[5][14] = nullptr;
}

// A save may hold a train under way with its head past its path's end and
// no depot there (the reader's allowance is for one entering a depot): it
// stops at the end, within what its next save may hold, and stays there.
TEST(TrainMotion, PastItsPathsEndWithoutADepotItStopsThere) {
    Line s;
    Train* t = s.train({RVT_MAMUT, RVT_HOPPER}, eastward(5, 8, 12), TILE);
    kvrPathReserve(t->path, 0, kvrPathCount(t->path) - 1);
    const uint64_t end = kvrPathLength(t->path);
    t->position = end + t->bodyLength / 2;
    t->state = TRAIN_STATE_MOVING;
    t->speed = 15000;
    for (int i = 0; i < 500; i++) trainUpdate(t);
    ASSERT_NE(t->path, nullptr);
    EXPECT_EQ(t->position, end);
    EXPECT_EQ(t->state, (uint32_t)TRAIN_STATE_STOPPED);
    EXPECT_EQ(t->speed, 0u);
}

TEST(TrainMotion, HeavyHighSpeedAt1000000KgAnd87380) {
    struct Case {
        uint32_t mass, speed;
        bool earned;
    };
    const Case cases[] = {{1000000, 87380, true}, {999999, 87380, false}, {1000000, 87379, false}};
    for (const Case& c : cases) {
        Line s(RAIL_HIGH_SPEED);
        Train* t = s.routed({RVT_TRUKE}, 14, c.speed);
        t->speedLimit = c.speed;
        t->mass = c.mass;
        trainUpdate(t);
        EXPECT_EQ(t->speed, c.speed);
        EXPECT_EQ(bitSetGet(&scene.achievements, KVR_ACHIEVEMENT_HEAVY_HIGH_SPEED), c.earned) << c.mass << " " << c.speed;
        bitSetUninit(&scene.achievements);
    }
}

TEST(TrainMotion, ALongTrainOnASmallLoopClosesUpAndStretchesAgain) {
    RouteScene s;
    // North up column 5 from row 15, twice round the ring of tiles (5..7,
    // 5..7) clockwise, then out east along row 5.
    std::vector<KVRPathNode> nodes;
    for (int32_t r = 15; r >= 8; r--) nodes.push_back(node(5, r, 3));
    for (int lap = 0; lap < 2; lap++) {
        const KVRPathNode ring[] = {node(5, 7, lap ? 0 : 3), node(5, 6, 3), node(5, 5, 3), node(6, 5, 2),
                                    node(7, 5, 2), node(7, 6, 1), node(7, 7, 1), node(6, 7, 0)};
        for (const KVRPathNode& n : ring) nodes.push_back(n);
    }
    for (const KVRPathNode& n : {node(5, 7, 0), node(5, 6, 3), node(5, 5, 3)}) nodes.push_back(n);
    for (int32_t c = 6; c <= 15; c++) nodes.push_back(node(c, 5, 2));
    Train* t = s.train({RVT_MAMUT, RVT_HOPPER, RVT_HOPPER, RVT_HOPPER, RVT_HOPPER, RVT_HOPPER, RVT_HOPPER,
                        RVT_HOPPER, RVT_HOPPER, RVT_HOPPER, RVT_HOPPER, RVT_HOPPER},
                       nodes, 7 * TILE);
    ASSERT_LT(t->fullLength, 7 * TILE);
    ASSERT_GT(t->fullLength, 6 * TILE);
    s.order(t, s.marker(15, 5));
    t->routedOrder = *trainOrderAt(t, 0);
    t->state = TRAIN_STATE_MOVING;
    t->speed = 20000;
    const uint64_t out = kvrPathLength(t->path) - 2 * TILE;  // the head well beyond the ring
    uint32_t shortest = t->fullLength;
    ASSERT_TRUE(s.runUntil(t, 20000, [&] {
        shortest = std::min(shortest, t->bodyLength);
        return t->position >= out;
    }));
    EXPECT_LT(shortest, t->fullLength);
    EXPECT_GE(shortest, 1u);
    EXPECT_EQ(t->bodyLength, t->fullLength);
}

TEST(TrainMotion, ItsHeadIsBlockedWhereItMeetsItsOwnRear) {
    // Once round a ring of 3 x 3 tiles a little longer than the train, which
    // stands stretched, its head swept along the path a sixteenth of a tile
    // at a time, measured against the points its vehicles stand on: never
    // blocked farther than 0.3 tiles from the body from the sixth vehicle
    // back, and (the vehicles are straight pieces, the ring's corners are
    // not) blocked at nine in ten of the places nearer than a fifth.
    RouteScene s;
    std::vector<KVRPathNode> nodes;
    for (int32_t r = 15; r >= 8; r--) nodes.push_back(node(5, r, 3));
    for (const KVRPathNode& n : {node(5, 7, 3), node(5, 6, 3), node(5, 5, 3), node(6, 5, 2), node(7, 5, 2),
                                 node(7, 6, 1), node(7, 7, 1), node(6, 7, 0), node(5, 7, 0), node(5, 6, 3),
                                 node(5, 5, 3)})
        nodes.push_back(n);
    for (int32_t c = 6; c <= 15; c++) nodes.push_back(node(c, 5, 2));
    Train* t = s.train({RVT_MAMUT, RVT_HOPPER, RVT_HOPPER, RVT_HOPPER, RVT_HOPPER, RVT_HOPPER, RVT_HOPPER,
                        RVT_HOPPER, RVT_HOPPER, RVT_HOPPER, RVT_HOPPER, RVT_HOPPER},
                       nodes, 7 * TILE);
    ASSERT_EQ(t->bodyLength, t->fullLength);
    const uint64_t pitch = 2 * 0x40000 + 0x10000, half = 0x40000;  // every vehicle is half a tile long
    const auto gap = [&](uint64_t a) {
        float p[3], q[3];
        trainPositionAt(p, t, a - 128);
        double nearest = 1e9;
        for (uint64_t v = 5; v < trainVehicleCount(t); v++)
            for (int k = -8; k <= 8; k++) {
                trainPositionAt(q, t, a - (v * pitch + half) + k * (int64_t)half / 8);
                nearest = std::min(nearest, std::hypot((double)p[0] - q[0], (double)p[1] - q[1]));
            }
        return nearest;
    };
    int near = 0, blocked = 0, far = 0;
    for (uint64_t a = t->fullLength; a + TILE < kvrPathLength(t->path); a += TILE / 16) {
        const double g = gap(a);
        SCOPED_TRACE(testing::Message() << "head at " << a << ", " << g << " tiles from its rear");
        if (g < 0.2) {
            near++;
            blocked += trainSelfBlocked(t, a);
        } else if (g > 0.3) {
            EXPECT_FALSE(trainSelfBlocked(t, a));
            far++;
        }
    }
    EXPECT_GT(near, 20);
    EXPECT_GE(blocked * 10, near * 9);
    EXPECT_GT(far, 100);
}

TEST(TrainMotion, ATrackChangeAheadCutsThePathAndPlansAgain) {
    Line s;
    Train* t = s.routed({RVT_MAMUT}, 14, 20000);
    for (int i = 0; i < 5; i++) trainUpdate(t);
    ASSERT_EQ(t->state, (uint32_t)TRAIN_STATE_MOVING);
    uint32_t i, L;
    uint64_t off;
    kvrPathLocate(t->path, &i, &L, &off, t->position);
    ASSERT_NE(off, 0u);
    kvrMapSetTile(&scene.map, 9, 5, 0, true);  // the track ahead taken up
    EXPECT_EQ(t->pathPartial, 1);
    EXPECT_EQ(t->repathFailed, 1);
    EXPECT_EQ(t->status, (uint32_t)TRAIN_STATUS_NO_PATH);
    EXPECT_EQ(kvrPathCount(t->path), i + 2);
    EXPECT_NE(t->state, (uint32_t)TRAIN_STATE_MOVING);
    ASSERT_TRUE(s.runUntil(t, 200, [&] { return t->state == TRAIN_STATE_STOPPED; }));
    // Laid again: the next try finds the way, within 60 ticks.
    s.track(9, 5, RAIL_X);
    EXPECT_TRUE(s.runUntil(t, 61, [&] { return t->state == TRAIN_STATE_MOVING; }));
    EXPECT_TRUE(s.runUntil(t, 5000, [&] { return t->state == TRAIN_STATE_STOPPED; }));
    EXPECT_EQ(headCol(t), 15);
}

TEST(TrainMotion, ATrainWaitsAtARedSignalAndLeavesWhenTheBlockFrees) {
    Line s;
    s.signal(8, 5);
    Train* other = s.train({RVT_MAMUT}, eastward(5, 10, 12), 0);
    kvrPathReserve(other->path, 0, 2);
    Train* t = s.routed({RVT_MAMUT}, 14, 15000);
    ASSERT_LE(t->path->reservedTo, 8u);  // up to the signal
    int32_t furthest = 0;
    s.runUntil(t, 400, [&] {
        furthest = std::max(furthest, headCol(t));
        return false;
    });
    EXPECT_EQ(t->state, (uint32_t)TRAIN_STATE_STOPPED);
    EXPECT_LE(furthest, 9);
    EXPECT_EQ(t->status, (uint32_t)TRAIN_STATUS_BLOCKED);
    dispose(&other->path->disposable);
    other->path = nullptr;
    EXPECT_TRUE(s.runUntil(t, 61, [&] { return t->state == TRAIN_STATE_MOVING; }));
    EXPECT_TRUE(s.runUntil(t, 5000, [&] { return t->state == TRAIN_STATE_STOPPED; }));
    EXPECT_EQ(headCol(t), 15);
}
