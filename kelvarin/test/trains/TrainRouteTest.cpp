// A train's route search: result codes, the problems it reports and how
// often, the detour allowance by temperament and failed attempts, the
// 60-tick retry, which structures serve an order, and the new path keeping
// the body's place.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "RouteScene.h"

using namespace routescene;

namespace {

// Puts a train on a short stretch of track, gives it an order and calls trainRepath, then reads
// the answer code, the status, the attempt counters, the event log and the resulting path. Tests
// that need a scene build a fresh one for each case, since attempts, cooldowns and reservations
// carry over from one call to the next. Orders and the holds of other trains have to be in place
// before trainRepath, because the search answers from the state it finds. Positions and detour
// terms count 0x100000 to a tile, so 0x180000 is one and a half tiles along a path.
constexpr uint64_t TILE = 0x100000;

// Row 5 from col 0 to 15, a train on it heading east from (2, 5).
struct Line : RouteScene {
    Line() { trackRow(5, 0, 15); }
    // The path covers cols 2 to 5, so its index 1 is (3, 5). The default position puts the head
    // between indexes 1 and 2, and the reservation checks below depend on that.
    Train* eastbound(uint64_t position = 0x180000) { return train({RVT_MAMUT}, eastward(5, 2, 5), position); }
};

}  // namespace

// Balanced starts at 8 tiles and gains half a tile per failed attempt up to 60: 10 attempts give 8
// + 5 = 13, 60 give 8 + 30 = 38, and 5000 still give 38. Rigid stays at 8, Unyielding at 0 and
// Volatile at 4095 tiles. A value that is no known temperament, such as 99, gets 0.
TEST(TrainRoute, DetourTermByTemperamentAndAttempts) {
    struct Case {
        uint32_t temperament;
        uint16_t attempts;
        uint64_t term;
    };
    // For Impatient the cap shows at the last step: 8 + 4 * 1021 = 4092 tiles is 0xFFC00000, while
    // attempt 1022 would reach 4096 and is held at 4095, or 0xFFF00000.
    const Case cases[] = {
        {TEMPERAMENT_BALANCED, 0, 8 * TILE},
        {TEMPERAMENT_BALANCED, 10, 13 * TILE},
        {TEMPERAMENT_BALANCED, 60, 38 * TILE},
        {TEMPERAMENT_BALANCED, 5000, 38 * TILE},
        {TEMPERAMENT_RIGID, 0, 8 * TILE},
        {TEMPERAMENT_RIGID, 900, 8 * TILE},
        {TEMPERAMENT_UNYIELDING, 0, 0},
        {TEMPERAMENT_UNYIELDING, 65535, 0},
        {TEMPERAMENT_VOLATILE, 0, 0xFFF00000ull},
        {TEMPERAMENT_VOLATILE, 300, 0xFFF00000ull},
        // Impatient grows by 4 tiles a wait up to the cap and stays there
        // (in 32 bits it would wrap to 0 at attempt 1022).
        {TEMPERAMENT_IMPATIENT, 1, 12 * TILE},
        {TEMPERAMENT_IMPATIENT, 1021, 0xFFC00000ull},
        {TEMPERAMENT_IMPATIENT, 1022, 0xFFF00000ull},
        {TEMPERAMENT_IMPATIENT, 5000, 0xFFF00000ull},
        {TEMPERAMENT_IMPATIENT, 65535, 0xFFF00000ull},
        {99, 10, 0},
    };
    for (const Case& c : cases)
        EXPECT_EQ(trainTemperamentTerm((int32_t)c.temperament, c.attempts), c.term) << c.temperament << " " << c.attempts;
}

TEST(TrainRoute, MissingOrdersAndVanishedTargetsAreToldEvery1800Ticks) {
    struct Case {
        const char* what;
        bool order;
        uint32_t status;
        const char* message;
    };
    const Case cases[] = {
        {"no orders", false, TRAIN_STATUS_NO_ORDERS, "Train has no orders"},
        {"target gone", true, TRAIN_STATUS_INVALID_ORDER, "Train has an invalid order"},
    };
    for (const Case& c : cases) {
        Line s;
        Train* t = s.eastbound();
        // A null target gives an order that exists but leads nowhere. Status and message tell it
        // apart from an empty order list, though the answer code is the same.
        if (c.order) s.order(t, nullptr);
        t->go = 0;  // standing: the ticks below only count the cooldown down
        // Holds indexes 0 to 3 while the head is at 1.5. After the call the hold must end at 2,
        // the node just ahead of the head, because the body still occupies the stretch leading to
        // it.
        kvrPathReserve(t->path, 0, 3);
        EXPECT_EQ(trainRepath(t), TRAIN_REPATH_NO_ORDER) << c.what;
        EXPECT_EQ(t->status, c.status) << c.what;
        EXPECT_EQ(t->repathFailed, 1) << c.what;
        EXPECT_EQ(s.events(c.message), 1u) << c.what;
        EXPECT_EQ(t->messageCooldown, 1800u) << c.what;
        // The hold ahead of the head goes, the body's stays.
        EXPECT_EQ(t->path->reservedTo, 2u) << c.what;
        // The first message set the cooldown to 1800, so 1799 updates leave 1. The update after
        // the loop brings it to 0, and the next trainRepath may log again.
        for (uint32_t tick = 0; tick < 1799; tick++) trainUpdate(t);
        EXPECT_EQ(s.events(c.message), 1u) << c.what;
        trainUpdate(t);
        trainRepath(t);
        EXPECT_EQ(s.events(c.message), 2u) << c.what;
    }
}

TEST(TrainRoute, AVanishedTargetMakesTheOrderInvalid) {
    Line s;
    Train* t = s.eastbound();
    KVRStructure* gone = s.marker(12, 5);
    s.order(t, gone);
    // Disposal clears the target inside the order but leaves the order in the list, which is why
    // the status is an invalid order and not missing orders.
    dispose(&gone->disposable);
    EXPECT_EQ(trainOrderAt(t, 0)->target, nullptr);
    EXPECT_EQ(trainRepath(t), TRAIN_REPATH_NO_ORDER);
    EXPECT_EQ(t->status, (uint32_t)TRAIN_STATUS_INVALID_ORDER);
}

TEST(TrainRoute, AtItsDepotWithoutAPathTheTrainIsThere) {
    for (uint32_t mode : {TRAIN_MODE_ORDERS, TRAIN_MODE_SHUNT}) {
        RouteScene s;
        Train* t = s.train({RVT_MAMUT}, {}, 0);
        trainSetDepot(t, &s.table.base);
        // The normal order and the shunt order both name the depot, so the mode is the only
        // difference between the two rounds. It changes the status, not the answer code.
        s.order(t, &s.table.base);
        t->shuntOrder.target = &s.table.base;
        t->mode = mode;
        EXPECT_EQ(trainRepath(t), TRAIN_REPATH_ALREADY);
        EXPECT_EQ(t->status, mode == TRAIN_MODE_SHUNT ? (uint32_t)TRAIN_STATUS_WAITING_PARTNER
                                                      : (uint32_t)TRAIN_STATUS_ALREADY_THERE);
    }
}

TEST(TrainRoute, AFoundPathKeepsTheBodysPlaceAndServesTheOrderUntilItChanges) {
    Line s;
    Train* t = s.eastbound();  // head half-way from (3, 5) to (4, 5), half a tile long
    ASSERT_EQ(t->bodyLength, 0x80000u);
    KVRStructure* goal = s.marker(12, 5);
    s.order(t, goal);
    // Holds (2, 5) to (4, 5) on the old path. The tail is at 1.5 - 0.5 = 1 tile, exactly on (3,
    // 5). Measured from there the head is at half a tile, hence the position 0x80000 on the new
    // path.
    kvrPathReserve(t->path, 0, 2);
    EXPECT_EQ(trainRepath(t), TRAIN_REPATH_FOUND);
    EXPECT_EQ(t->status, (uint32_t)TRAIN_STATUS_NONE);
    EXPECT_EQ(t->repathFailed, 0);
    // The new path starts at the tail's node (3, 5); the head keeps its place.
    KVRPath* p = t->path;
    // Cols 3 to 12 are ten nodes, the fewest that can join the tail to the goal.
    ASSERT_GE(kvrPathCount(p), 10u);
    EXPECT_EQ(kvrPathNode(p, 0)->col, 3);
    EXPECT_EQ(t->position, 0x80000u);
    bool reaches = false;
    for (uint32_t i = 0; i < kvrPathCount(p); i++) reaches |= kvrPathNode(p, i)->col == 12;
    EXPECT_TRUE(reaches);
    EXPECT_EQ(p->reservedFrom, 0u);
    // The new hold spans indexes 0 and 1, the nodes on either side of the head, and nothing
    // further towards the goal yet.
    EXPECT_EQ(p->reservedTo, 1u);
    EXPECT_EQ(scene.map.paths.reservations[5][3].trains[2], t);
    EXPECT_EQ(scene.map.paths.reservations[5][5].trains[2], nullptr);  // the old hold went with the old path
    // An unchanged order keeps the same path object, so repeated calls do not replace a path in
    // use.
    EXPECT_EQ(trainRepath(t), TRAIN_REPATH_CURRENT);
    EXPECT_EQ(t->path, p);
    // Any byte of the order changed: searched again.
    pListAt<TrainOrder>(&t->orders, 0)->waiting = 7;
    EXPECT_EQ(trainRepath(t), TRAIN_REPATH_FOUND);
    EXPECT_NE(t->path, p);
}

TEST(TrainRoute, AFailedSearchIsRepeatedEvery60Ticks) {
    Line s;
    Train* t = s.eastbound();
    s.track(12, 9, RAIL_X);  // not joined to the line
    s.order(t, s.marker(12, 9));
    std::vector<uint32_t> searched;
    // Each call stands for one tick, as trainRepath itself counts the wait down. A failed search
    // sets 59, the next 59 calls answer WAITING and the 60th searches again. 130 calls therefore
    // take in the searches at 0, 60 and 120 and stop short of 180.
    for (uint32_t call = 0; call < 130; call++) {
        const uint32_t r = trainRepath(t);
        if (r != TRAIN_REPATH_WAITING) {
            EXPECT_EQ(r, TRAIN_REPATH_NO_ROUTE) << call;
            searched.push_back(call);
        }
    }
    EXPECT_EQ(searched, (std::vector<uint32_t>{0, 60, 120}));
    EXPECT_EQ(t->attempts, 3u);
    EXPECT_EQ(t->status, (uint32_t)TRAIN_STATUS_NO_PATH);
}

TEST(TrainRoute, StuckAndNoPathMessagesByAttempt) {
    struct Case {
        bool blocked;
        uint16_t attempts;
        size_t messages;
    };
    // The attempts are those before the call. The cases fit a no-path message at 5 and then each
    // 60 further on (65, 125), and a stuck message at 60 and 120 but not at 0. With 60 ticks
    // between searches, a new train first reports no path 300 ticks after its first search.
    const Case cases[] = {
        {false, 0, 0}, {false, 4, 0}, {false, 5, 1}, {false, 6, 0}, {false, 65, 1}, {false, 125, 1},
        {true, 0, 0},  {true, 59, 0}, {true, 60, 1}, {true, 61, 0}, {true, 120, 1},
    };
    for (const Case& c : cases) {
        Line s;
        Train* t = s.eastbound();
        // With a detour term of 0 a blocked route gains no slack, so the temperament cannot turn
        // the blocked cases into a found path.
        t->temperament = TEMPERAMENT_UNYIELDING;
        KVRStructure* goal = s.marker(12, c.blocked ? 5 : 9);
        if (!c.blocked) s.track(12, 9, RAIL_X);
        // Another train holding the line ahead.
        Train* other = s.train({RVT_MAMUT}, eastward(5, 8, 11), 0);
        kvrPathReserve(other->path, 0, 3);
        s.order(t, goal);
        t->attempts = c.attempts;
        // A blocked route with no detour in reach ends in the second search's answer.
        const uint32_t r = trainRepath(t);
        if (!c.blocked) {
            EXPECT_EQ(r, TRAIN_REPATH_NO_ROUTE) << c.attempts;
        }
        EXPECT_TRUE(r == TRAIN_REPATH_BLOCKED || r == TRAIN_REPATH_NO_ROUTE) << r;
        EXPECT_EQ(t->status, c.blocked ? (uint32_t)TRAIN_STATUS_BLOCKED : (uint32_t)TRAIN_STATUS_NO_PATH);
        EXPECT_EQ(s.events("Train is stuck trying to reach Marker"), c.blocked ? c.messages : 0u) << c.attempts;
        EXPECT_EQ(s.events("Train cannot find a path to Marker"), c.blocked ? 0u : c.messages) << c.attempts;
        EXPECT_EQ(t->attempts, c.attempts + 1u);
        EXPECT_EQ(t->retryTicks, 59u);
    }
}

TEST(TrainRoute, AttemptsStopAt65535) {
    Line s;
    Train* t = s.eastbound();
    s.track(12, 9, RAIL_X);
    s.order(t, s.marker(12, 9));
    // The count must stay at its top. Going round to 0 would drop a Balanced train's detour from
    // 38 tiles back to 8 and start the message rhythm over.
    t->attempts = 65535;
    EXPECT_EQ(trainRepath(t), TRAIN_REPATH_NO_ROUTE);
    EXPECT_EQ(t->attempts, 65535u);
}

TEST(TrainRoute, ABlockedRouteAllowsTheTemperamentsDetour) {
    // The allowance is the cheapest route's cost plus the detour term: measured
    // against an Unyielding train's, whose term is 0.
    auto allowance = [](uint32_t temperament, uint16_t attempts) {
        Line s;
        Train* t = s.eastbound();
        t->temperament = temperament;
        Train* other = s.train({RVT_MAMUT}, eastward(5, 8, 11), 0);
        kvrPathReserve(other->path, 0, 3);
        s.order(t, s.marker(12, 5));
        t->attempts = attempts;
        // The answer is ignored because a blocked route may end as BLOCKED or NO_ROUTE. The status
        // and the stored allowance are what count here.
        trainRepath(t);
        EXPECT_EQ(t->status, (uint32_t)TRAIN_STATUS_BLOCKED);
        return t->pathAllowance;
    };
    const uint64_t cost = allowance(TEMPERAMENT_UNYIELDING, 0);
    EXPECT_GT(cost, 0u);
    EXPECT_LT(cost, 0xFFFFFFFFull);
    EXPECT_EQ(allowance(TEMPERAMENT_BALANCED, 0) - cost, 8 * TILE);
    EXPECT_EQ(allowance(TEMPERAMENT_BALANCED, 10) - cost, 13 * TILE);
    EXPECT_EQ(allowance(TEMPERAMENT_BALANCED, 60) - cost, 38 * TILE);
    EXPECT_EQ(allowance(TEMPERAMENT_RIGID, 500) - cost, 8 * TILE);
    // A route cost of one tile or more takes this sum past 32 bits, so the allowance has to be
    // kept in 64.
    EXPECT_EQ(allowance(TEMPERAMENT_VOLATILE, 0) - cost, 0xFFF00000ull);
    const uint64_t at1021 = allowance(TEMPERAMENT_IMPATIENT, 1021);
    EXPECT_GE(allowance(TEMPERAMENT_IMPATIENT, 1022), at1021);
    EXPECT_GE(allowance(TEMPERAMENT_IMPATIENT, 5000), at1021);
}

TEST(TrainRoute, ADetourWithinTheAllowanceIsTaken) {
    // Row 5 with a way round over row 6 between cols 3 and 9; another train
    // holds (5, 5) to (7, 5).
    for (uint32_t temperament : {TEMPERAMENT_UNYIELDING, TEMPERAMENT_BALANCED}) {
        RouteScene s;
        s.trackRow(5, 0, 15);
        // The extra pieces at cols 3 and 9 join row 5 to row 6, giving a longer second way past
        // the held stretch.
        s.track(3, 5, RAIL_X | 0x10);
        s.track(3, 6, 0x08);
        s.trackRow(6, 4, 8);
        s.track(9, 6, 0x04);
        s.track(9, 5, RAIL_X | 0x20);
        Train* other = s.train({RVT_MAMUT}, eastward(5, 5, 8), 0);
        kvrPathReserve(other->path, 0, 3);
        // The head stands at (1, 5), before the junction at col 3, so the way round is still open
        // to it.
        Train* t = s.train({RVT_MAMUT}, eastward(5, 0, 2), 0x100000);
        t->temperament = temperament;
        s.order(t, s.marker(12, 5));
        const uint32_t r = trainRepath(t);
        // An Unyielding train may spend no more than the cheapest route costs, and the way round
        // costs more. Balanced adds 8 tiles, which is enough for it.
        if (temperament == TEMPERAMENT_UNYIELDING) {
            EXPECT_NE(r, TRAIN_REPATH_FOUND);
            EXPECT_EQ(t->status, (uint32_t)TRAIN_STATUS_BLOCKED);
            continue;
        }
        ASSERT_EQ(r, TRAIN_REPATH_FOUND);
        bool round = false;
        for (uint32_t i = 0; i < kvrPathCount(t->path); i++) round |= kvrPathNode(t->path, i)->row == 6;
        EXPECT_TRUE(round);
    }
}

TEST(TrainRoute, OrdersToAProductionBuildingAreServedAtItsIndustrysStation) {
    struct Case {
        const char* what;
        uint16_t loadingMode;
        bool sameIndustry;
        uint32_t code;
    };
    const Case cases[] = {
        {"load at its station", 1, true, TRAIN_REPATH_FOUND},
        {"go to its station", 0, true, TRAIN_REPATH_FOUND},
        {"another industry's station", 1, false, TRAIN_REPATH_NO_ROUTE},
    };
    for (const Case& c : cases) {
        Line s;
        Train* t = s.eastbound();
        KVRIndustry* mill = s.industry();
        // The building stands away from the line on row 5. The train can be routed only to the
        // station there, and that station counts only if both share an industry.
        KVRStructure* building = s.place("Mill", KVR_STRUCT_CONNECTABLE | KVR_STRUCT_TARGET, 10, 2, 2);
        building->industry = mill;
        KVRStructure* station = s.place("Station", KVR_FLAGS_TRAIN_STATION, 10, 5, 3);
        station->industry = c.sameIndustry ? mill : s.industry();
        for (int32_t col = 10; col < 13; col++) scene.map.tiles[5][col] = 0x05600001u;
        s.order(t, building, c.loadingMode);
        EXPECT_EQ(trainRepath(t), c.code) << c.what;
    }
}

TEST(TrainRoute, DrivingIntoItsOwnDepot) {
    Line s;
    scene.map.structureGrid[5][14] = &s.table.base;
    Train* t = s.train({RVT_MAMUT}, eastward(5, 11, 15), 0x100000);
    kvrPathReserve(t->path, 0, 4);
    trainSetDepot(t, &s.table.base);
    // The goal lies behind the train, whose path runs on through the depot gate at (14, 5).
    // Entering the depot comes first.
    s.order(t, s.marker(2, 5));
    EXPECT_EQ(trainDepotAhead(t), &s.table.base);
    EXPECT_EQ(trainRepath(t), TRAIN_REPATH_OWN_DEPOT);
    EXPECT_EQ(t->status, (uint32_t)TRAIN_STATUS_ENTERING_DEPOT);
    // The routed order names the depot and not the marker, and the path is flagged partial, so the
    // marker does not count as reached.
    EXPECT_EQ(t->routedOrder.target, &s.table.base);
    EXPECT_EQ(t->pathPartial, 1);
    // A node inside the depot, not at its gate, is no depot ahead.
    scene.map.structureGrid[5][13] = &s.table.base;
    EXPECT_EQ(trainDepotAhead(t), nullptr);
    scene.map.structureGrid[5][13] = nullptr;
}
