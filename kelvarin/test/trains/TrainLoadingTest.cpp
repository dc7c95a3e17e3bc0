// Loading and unloading at a stop: the rate where the train stands, how many
// vehicles an order fills or empties, waiting for cargo, what counts as
// delivered, and a station reconnected during a transfer.
#include <gtest/gtest.h>

#include <string.h>

#include <vector>

#include "Achievements.h"
#include "Map.h"
#include "Paths.h"
#include "Scene.h"
#include "structures/Industry.h"
#include "structures/TrainStation.h"
#include "vehicles/Train.h"
#include "TrainScene.h"

using trainscene::TrainScene;

namespace {

// These ordinals index the per-resource amount arrays. The RES_ values themselves go into a
// vehicle's cargo and an order's resource mask, so the two must not be swapped.
const uint32_t ORE = rvtOrd(RES_ORE), GOODS = rvtOrd(RES_GOODS);

// The links run from station to industry to mill. The mill's address is what the tests compare
// with the train's loadingKey and lastLoadingKey to tell one industry from another.
struct Stop {
    KVRTrainStation station{};
    KVRIndustry industry{};
    KVRStructure mill{};  // the industry's primary structure
};

// A train at the end of a path along row 3 whose last node is a station's
// tile, standing there with its order routed.
struct LoadingScene : TrainScene {
    // The stations stand on row 3 at columns 8 and 12. The four-tile paths built by arrive then
    // cover columns 5 to 8 and 9 to 12 and share no tile.
    Stop a, b;
    Train* t = nullptr;
    LoadingScene() {
        scene.ss.trainLoadingSpeed = 100;
        int32_t col = 8;
        for (Stop* s : {&a, &b}) {
            disposableInitL(LOC, &s->station.base.disposable, nullptr);
            disposableInitL(LOC, &s->mill.disposable, nullptr);
            s->station.base.flags = KVR_FLAGS_TRAIN_STATION;
            s->station.base.industry = &s->industry;
            s->station.length = 4;
            // The rectangle stays one tile whatever the length says. The rate cases change only
            // the length field, so the grid needs no update.
            s->station.base.rect = KVRRect{col, 3, 1, 1};
            // The grid entry ties the path's last tile to the station. A reservation that ends a
            // tile earlier finds no station there.
            scene.map.structureGrid[3][col] = &s->station.base;
            s->industry.primary = &s->mill;
            // Ample room everywhere, so unloading is held back only in a test that lowers a
            // capacity itself.
            for (int32_t& c : s->industry.capacity.amount) c = 1000000;
            s->industry.provide = s->industry.accept = 0xFFFF;
            col += 4;
        }
        t = trainNewL(LOC, nullptr, 0);
        t->go = 1;
    }
    ~LoadingScene() {
        // arrive writes the reserved range by hand, with no kvrPathReserve behind it. The range is
        // emptied before teardown so that the path has no reservation left to give back.
        if (t && disposableIsLive(&t->disposable) && t->path) t->path->reservedFrom = t->path->reservedTo = 0;
        // The structures are members of this scene, so they are disposed here, before the base
        // class is torn down.
        for (Stop* s : {&a, &b}) {
            dispose(&s->station.base.disposable);
            dispose(&s->mill.disposable);
        }
    }
    void vehicles(std::initializer_list<RailVehicleType> types) {
        for (RailVehicleType type : types) trainAddVehicle(t, type);
    }
    // Mode 1 loads, 2 unloads and 0 only passes through. By default an order takes any resource,
    // serves all vehicles and waits three periods for cargo.
    TrainOrder* order(KVRStructure* target, uint16_t mode, int32_t mask = -1, uint8_t loadAmount = 255,
                      uint8_t waiting = 3) {
        TrainOrder o{};
        o.target = target;
        o.loadingMode = mode;
        o.resourceMask = mask;
        o.loadAmount = loadAmount;
        o.waiting = waiting;
        // Inserting at the current count appends, so the order at count - 1 read next is the new
        // one.
        trainOrderInsertFull(t, (uint32_t)t->orders.count, &o);
        return trainOrderAt(t, (uint32_t)t->orders.count - 1);
    }
    // What the motion does when the train reaches the current order's target:
    // a path of four tiles ending on it, fully reserved.
    void arrive(const KVRStructure* at, uint32_t reservedTo = 4) {
        // A second arrival in the same test replaces the path, again emptying the hand-written
        // range first.
        if (t->path) {
            t->path->reservedFrom = t->path->reservedTo = 0;
            dispose(&t->path->disposable);
        }
        t->path = kvrPathNewL0(LOC, &scene.map.paths, t, 4);
        for (int16_t c = 3; c >= 0; c--) {
            const KVRPathNode n{(int16_t)(at->rect.x - c), 3, 20, 0, 2, 0};
            kvrPathAppend(t->path, &n);
        }
        // The range excludes its upper end: 4 covers the station's tile, while 3 stops at the tile
        // before it.
        t->path->reservedTo = reservedTo;
        // The head must be exactly at the path's end. One unit short already ends the stop, as a
        // later test checks.
        t->position = kvrPathLength(t->path);
        trainStartLoading(t, trainOrderGetCurrent(t));
    }
    // Ticks until the stop ends (at most limit); the ticks it took.
    uint32_t runStop(uint32_t limit = 100000) {
        // Counting from 1 makes the result the tick on which the stop ended. A result of limit + 1
        // means that it was still loading.
        for (uint32_t i = 1; i <= limit; i++) {
            trainLoadingUpdate(t);
            if (t->state != TRAIN_STATE_LOADING) return i;
        }
        return limit + 1;
    }
    uint32_t amount(uint32_t i) const { return trainVehicleAt(t, i)->amount; }
};

// The rate is scaled by station length over train length, capped at 1, and a high-speed station
// multiplies it by 1.5. Four tiles of train at a two-tile station give 100 * 2 / 4 = 50, or 75
// with high speed. Away from a station the plain speed applies.
TEST(TrainLoading, TheRateWhereTheTrainStands) {
    struct Case {
        const char* name;
        uint16_t speed;
        uint16_t stationTiles;
        bool highSpeed;
        // One tile is 1 << 20 units, so 4u << 20 is a train of four tiles.
        uint32_t trainLength;  // track units
        uint32_t reservedTo;
        bool inDepot;
        uint32_t rate;
    } cases[] = {
        {"0.8 of the station", 100, 5, false, 4u << 20, 4, false, 100},
        {"4-tile train at a 2-tile station", 100, 2, false, 4u << 20, 4, false, 50},
        {"high-speed, long enough", 100, 4, true, 4u << 20, 4, false, 150},
        {"high-speed, too short", 100, 2, true, 4u << 20, 4, false, 75},
        {"never below 1", 1, 1, false, 200u << 20, 4, false, 1},
        {"last reserved node is no station", 100, 1, false, 4u << 20, 3, false, 100},
        {"nothing reserved", 100, 1, false, 4u << 20, 0, false, 100},
        {"in a depot", 100, 1, false, 4u << 20, 4, true, 100},
    };
    for (const Case& c : cases) {
        LoadingScene s;
        scene.ss.trainLoadingSpeed = c.speed;
        s.a.station.length = c.stationTiles;
        s.a.station.stationFlags = c.highSpeed ? TS_HIGH_SPEED : 0;
        s.vehicles({RVT_HOPPER});
        s.a.industry.stock.amount[ORE] = 10000;
        KVRStructure* target = &s.a.station.base;
        // The core borrows the first stop's industry, so the same stock check below serves the
        // depot case too.
        if (c.inDepot) {
            s.core.base.industry = &s.a.industry;
            trainSetDepot(s.t, &s.core.base);
            target = &s.core.base;
        }
        s.order(target, 1);
        s.arrive(&s.a.station.base, c.reservedTo);
        // A train in a depot has no path, so the one arrive has just built is taken away again.
        if (c.inDepot) {
            s.t->path->reservedFrom = s.t->path->reservedTo = 0;
            dispose(&s.t->path->disposable);
            s.t->path = nullptr;
        }
        // Set directly, so that a single hopper can stand for a train of any length.
        s.t->fullLength = c.trainLength;
        const uint32_t mass = s.t->mass;
        trainLoadingUpdate(s.t);
        EXPECT_EQ(s.amount(0), c.rate) << c.name;
        EXPECT_EQ(s.t->mass, mass + c.rate) << c.name;
        EXPECT_EQ(s.a.industry.stock.amount[ORE], 10000 - (int32_t)c.rate) << c.name;
        EXPECT_EQ(s.t->state, (uint32_t)TRAIN_STATE_LOADING) << c.name;
    }
}

// A load amount of n serves the first n + 1 vehicles, and 255 reaches beyond the last. At 25000 a
// tick a hopper of 50000 takes two ticks, so even three stay under the limit of ten.
TEST(TrainLoading, HowManyVehiclesAnOrderFillsOrEmpties) {
    struct Case {
        uint16_t mode;
        uint8_t loadAmount;
        std::vector<uint32_t> after;
    } cases[] = {
        {1, 0, {50000, 0, 0}},
        {1, 1, {50000, 50000, 0}},
        {1, 255, {50000, 50000, 50000}},
        {2, 0, {0, 50000, 50000}},
        {2, 255, {0, 0, 0}},
    };
    for (const Case& c : cases) {
        LoadingScene s;
        scene.ss.trainLoadingSpeed = 25000;
        s.vehicles({RVT_HOPPER, RVT_HOPPER, RVT_HOPPER});
        if (c.mode == 2)
            for (uint32_t i = 0; i < 3; i++) *trainVehicleAt(s.t, i) = TrainVehicle{RVT_HOPPER, RES_ORE, 50000, 0};
        s.a.industry.stock.amount[ORE] = c.mode == 1 ? 1000000 : 0;
        s.order(&s.a.station.base, c.mode, -1, c.loadAmount);
        // A second order gives the train somewhere to advance to, so an index of 1 shows that the
        // first was completed.
        s.order(&s.b.station.base, 0);
        s.arrive(&s.a.station.base);
        const uint32_t ticks = s.runStop();
        std::vector<uint32_t> after;
        for (uint32_t i = 0; i < 3; i++) after.push_back(s.amount(i));
        EXPECT_EQ(after, c.after) << c.mode << "/" << (int)c.loadAmount;
        EXPECT_LT(ticks, 10u);  // no waiting: the order was served
        EXPECT_EQ(s.t->orderIndex, 1u);
        EXPECT_EQ(s.t->state, (uint32_t)TRAIN_STATE_STOPPED);
        EXPECT_EQ(s.t->status, (uint32_t)TRAIN_STATUS_NONE);
    }
}

// Three periods of 60 ticks pass in full and the next tick gives up, hence 181. With
// waitForAnyAmount set and nothing moved, the train stays even though its waiting value is 0.
TEST(TrainLoading, WaitingForCargo) {
    struct Case {
        const char* name;
        uint8_t waiting;
        bool anyAmount;
        int32_t stock;         // Ore at the start
        uint32_t stoppedAt;    // the tick the stop ends, 0 not within 2000
    } cases[] = {
        {"waiting 3: three periods of 60", 3, false, 0, 181},
        {"waiting 0: at once", 0, false, 0, 1},
        {"waiting 255: without limit", 255, false, 0, 0},
        {"some cargo, waiting 0: done", 0, false, 30, 1},
        {"any amount, nothing yet", 0, true, 0, 0},
        {"any amount, something moved", 0, true, 30, 1},
    };
    for (const Case& c : cases) {
        LoadingScene s;
        s.vehicles({RVT_HOPPER});
        s.a.industry.stock.amount[ORE] = c.stock;
        TrainOrder* o = s.order(&s.a.station.base, 1, -1, 255, c.waiting);
        o->waitForAnyAmount = c.anyAmount;
        s.order(&s.b.station.base, 0);
        s.arrive(&s.a.station.base);
        const uint32_t ticks = s.runStop(2000);
        // 2001 is runStop's answer for a stop that outlasts its limit of 2000.
        EXPECT_EQ(ticks, c.stoppedAt ? c.stoppedAt : 2001u) << c.name;
        if (!c.stoppedAt) {
            EXPECT_EQ(s.t->status, (uint32_t)TRAIN_STATUS_WAITING_CARGO) << c.name;
            EXPECT_EQ(s.t->orderIndex, 0u) << c.name;
        } else {
            EXPECT_EQ(s.t->orderIndex, 1u) << c.name;
        }
    }
    // Each period is 60 ticks: the waiting status until the last one ends.
    LoadingScene s;
    s.vehicles({RVT_HOPPER});
    s.order(&s.a.station.base, 1, -1, 255, 3);
    s.arrive(&s.a.station.base);
    // Tick 180 completes the third period but does not yet end the stop. That is left to tick 181,
    // which looks for cargo first.
    for (uint32_t i = 1; i <= 180; i++) trainLoadingUpdate(s.t);
    EXPECT_EQ(s.t->state, (uint32_t)TRAIN_STATE_LOADING);
    EXPECT_EQ(s.t->attempts, 3u);
    // Cargo arriving during the last period is still taken.
    s.a.industry.stock.amount[ORE] = 500;
    // With an empty stock this tick would end the stop. The new ore is loaded instead and the
    // train stays.
    trainLoadingUpdate(s.t);
    EXPECT_EQ(s.amount(0), 100u);
    EXPECT_EQ(s.t->state, (uint32_t)TRAIN_STATE_LOADING);
}

// The rate applies to each transfer, not to the tick as a whole: after the hopper takes the last
// 30 ore, the boxcar still gets 100 goods rather than the remaining 70.
TEST(TrainLoading, TheNextVehicleOrResourceInTheSameTick) {
    struct Case {
        const char* name;
        int32_t mask;
        int32_t ore, goods;
        uint32_t hopper, boxcar;
    } cases[] = {
        {"ore runs out, goods next", -1, 30, 1000, 30, 100},
        {"only goods wanted: the hopper is skipped", (int32_t)RES_GOODS, 1000, 1000, 0, 100},
        {"nothing of the hopper's", -1, 0, 1000, 0, 100},
    };
    for (const Case& c : cases) {
        LoadingScene s;
        s.vehicles({RVT_HOPPER, RVT_BOXCAR});
        s.a.industry.stock.amount[ORE] = c.ore;
        s.a.industry.stock.amount[GOODS] = c.goods;
        s.order(&s.a.station.base, 1, c.mask);
        s.arrive(&s.a.station.base);
        trainLoadingUpdate(s.t);
        EXPECT_EQ(s.amount(0), c.hopper) << c.name;
        EXPECT_EQ(s.amount(1), c.boxcar) << c.name;
        EXPECT_EQ(trainVehicleAt(s.t, 1)->cargo, (uint32_t)RES_GOODS) << c.name;
    }
}

// Two hoppers of 50000 make 100000 delivered at another industry, which lifts the record from
// 70000. Unloaded where it was loaded, the same cargo counts for nothing and the record stays.
TEST(TrainLoading, OnlyCargoTakenElsewhereCountsAsDelivered) {
    struct Case {
        const char* name;
        bool elsewhere;
        uint64_t delivered;
    } cases[] = {{"back where it was loaded", false, 0}, {"at another industry", true, 100000}};
    for (const Case& c : cases) {
        LoadingScene s;
        scene.ss.trainLoadingSpeed = 50000;
        scene.ss.highestDeliveredAmount = 70000;
        s.vehicles({RVT_HOPPER, RVT_HOPPER});
        s.a.industry.stock.amount[ORE] = 100000;
        KVRStructure* there = c.elsewhere ? &s.b.station.base : &s.a.station.base;
        s.order(&s.a.station.base, 1);
        s.order(there, 2);
        s.arrive(&s.a.station.base);
        s.runStop();
        // Without a full load the checks for an empty train below would prove nothing.
        ASSERT_EQ(s.amount(1), 50000u) << c.name;
        // The first stop has moved the order index on, so this arrival starts the unloading order.
        s.arrive(there);
        s.runStop();
        EXPECT_EQ(s.amount(0) + s.amount(1), 0u) << c.name;
        EXPECT_EQ(s.t->delivered, c.delivered) << c.name;
        EXPECT_EQ(scene.ss.highestDeliveredAmount, c.elsewhere ? 100000u : 70000u) << c.name;
        EXPECT_EQ(s.t->mass, s.t->tareMass) << c.name;
    }
}

TEST(TrainLoading, WorkhorseAtTheTickTheTotalReachesIt) {
    LoadingScene s;
    s.vehicles({RVT_HOPPER});
    *trainVehicleAt(s.t, 0) = TrainVehicle{RVT_HOPPER, RES_ORE, 1000, 1000};
    // At 100 a tick the total goes from 150 below the threshold to 50 below, then to 50 above, so
    // the achievement must come on the second tick.
    s.t->delivered = 75000000 - 150;
    // Marks the cargo as loaded at the first stop's industry, so unloading at the second counts as
    // delivery.
    s.t->lastLoadingKey = &s.a.mill;
    s.order(&s.b.station.base, 2);
    s.arrive(&s.b.station.base);
    trainLoadingUpdate(s.t);
    EXPECT_EQ(s.t->delivered, 75000000u - 50);
    EXPECT_FALSE(bitSetGet(&scene.achievements, KVR_ACHIEVEMENT_TRAIN_DELIVER_WEIGHT));
    trainLoadingUpdate(s.t);
    EXPECT_EQ(s.t->delivered, 75000000u + 50);
    EXPECT_TRUE(bitSetGet(&scene.achievements, KVR_ACHIEVEMENT_TRAIN_DELIVER_WEIGHT));
    EXPECT_EQ(scene.ss.highestDeliveredAmount, 75000050u);
    // The achievements belong to the global scene, so the set is released here and not left for
    // the next test.
    bitSetUninit(&scene.achievements);
}

// Houses going can leave a stock above its capacity mid-transfer: nothing
// flows back into the train, and the train waits for room.
TEST(TrainLoading, AStockAboveItsCapacityTakesNothingBack) {
    LoadingScene s;
    s.vehicles({RVT_HOPPER});
    *trainVehicleAt(s.t, 0) = TrainVehicle{RVT_HOPPER, RES_ORE, 1000, 0};
    s.b.industry.capacity.amount[ORE] = 5000;
    s.b.industry.stock.amount[ORE] = 4000;
    s.order(&s.b.station.base, 2);
    s.arrive(&s.b.station.base);
    trainLoadingUpdate(s.t);
    EXPECT_EQ(s.amount(0), 900u);
    const uint32_t mass = s.t->mass;
    // The room is now 3000 - 4100 = -1100. Used as an amount to move, it would pull cargo back out
    // of the industry.
    s.b.industry.capacity.amount[ORE] = 3000;  // stock 4100 now lies above it
    // A hundred ticks span a whole waiting period but stay below the 180 of the order's three, so
    // the train must still be waiting.
    for (int i = 0; i < 100; i++) trainLoadingUpdate(s.t);
    EXPECT_EQ(s.amount(0), 900u);
    EXPECT_EQ(s.b.industry.stock.amount[ORE], 4100);
    EXPECT_EQ(s.t->mass, mass);
    EXPECT_EQ(s.t->status, (uint32_t)TRAIN_STATUS_WAITING_CARGO);
}

TEST(TrainLoading, AReconnectedStationFailsTheTransferAndRetriesAfter60Ticks) {
    LoadingScene s;
    s.vehicles({RVT_HOPPER});
    s.a.industry.stock.amount[ORE] = 100000;
    s.b.industry.stock.amount[ORE] = 100000;
    s.order(&s.a.station.base, 1);
    s.arrive(&s.a.station.base);
    trainLoadingUpdate(s.t);
    EXPECT_EQ(s.amount(0), 100u);
    // The train's loadingKey still names the old mill while the station now leads to the other
    // one. That mismatch is what fails the transfer.
    s.a.station.base.industry = &s.b.industry;  // reconnected mid-transfer
    trainLoadingUpdate(s.t);
    EXPECT_EQ(s.t->status, (uint32_t)TRAIN_STATUS_TRANSFER_FAILED);
    EXPECT_EQ(s.t->loadingKey, nullptr);
    // The failing tick itself is not counted: 59 more change nothing, and the 60th loads from the
    // new industry.
    for (int i = 0; i < 59; i++) trainLoadingUpdate(s.t);
    EXPECT_EQ(s.amount(0), 100u);
    EXPECT_EQ(s.t->status, (uint32_t)TRAIN_STATUS_TRANSFER_FAILED);
    trainLoadingUpdate(s.t);
    EXPECT_EQ(s.amount(0), 200u);
    EXPECT_EQ(s.b.industry.stock.amount[ORE], 99900);
    EXPECT_EQ(s.t->loadingKey, &s.b.mill);
    EXPECT_EQ(s.t->status, (uint32_t)TRAIN_STATUS_NONE);
}

// Most changes stop the train and keep its order. A missing target, a missing industry or a go-to
// order skips to the next one instead, since waiting there could achieve nothing.
TEST(TrainLoading, TheStopEndsWhenTheTrainIsNoLongerAtItsOrder) {
    struct Case {
        const char* name;
        int change;
        uint32_t orderIndex;  // afterwards (two orders)
    } cases[] = {
        {"returning to the core", 0, 0},  {"shunting", 1, 0},          {"past the orders", 2, 2},
        {"target gone: skipped", 3, 1},            {"another order routed", 4, 0}, {"route failed", 5, 0},
        {"route partial", 6, 0},          {"not at the end", 7, 0},    {"go cleared", 8, 0},
        {"turn requested", 9, 0},         {"no industry: skipped", 10, 1}, {"a go-to order", 11, 1},
    };
    for (const Case& c : cases) {
        LoadingScene s;
        s.vehicles({RVT_HOPPER});
        s.a.industry.stock.amount[ORE] = 100000;
        TrainOrder* o = s.order(&s.a.station.base, 1);
        s.order(&s.b.station.base, 1);
        s.arrive(&s.a.station.base);
        trainLoadingUpdate(s.t);  // transferring
        // Makes sure that there is a key to clear, so the null check below means something in each
        // case.
        s.t->loadingKey = &s.a.mill;
        switch (c.change) {
            case 0: s.t->mode = TRAIN_MODE_RETURN; break;
            case 1: s.t->mode = TRAIN_MODE_SHUNT; break;
            case 2: s.t->orderIndex = 2; break;
            case 3: o->target = nullptr; break;
            // Only the routed copy changes, so it no longer matches the current order and the stop
            // ends without advancing.
            case 4: s.t->routedOrder.waiting = 9; break;
            case 5: s.t->repathFailed = 1; break;
            case 6: s.t->pathPartial = 1; break;
            case 7: s.t->position -= 1; break;
            case 8: s.t->go = 0; break;
            case 9: s.t->turnRequested = 1; break;
            case 10: s.a.station.base.industry = nullptr; break;
            // Both copies change together. Altering the order alone would look like the routed
            // mismatch of case 4 and keep the index at 0.
            case 11: o->loadingMode = 0; s.t->routedOrder.loadingMode = 0; break;
        }
        // Read after the change, so the tick that ends the stop is shown to move no cargo.
        const uint32_t loaded = s.amount(0);
        trainLoadingUpdate(s.t);
        EXPECT_EQ(s.amount(0), loaded) << c.name;
        EXPECT_EQ(s.t->state, (uint32_t)TRAIN_STATE_STOPPED) << c.name;
        EXPECT_EQ(s.t->loadingKey, nullptr) << c.name;
        EXPECT_EQ(s.t->transferPhase, 0u) << c.name;
        EXPECT_EQ(s.t->orderIndex, c.orderIndex) << c.name;
    }
}

}  // namespace
