// A train's order list: which order stays current when orders come and go,
// finishing an order (auto-stop, self-destruct, the end-of-orders shunt),
// the current order by mode, and watching order targets for their disposal.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "CaptureSupport.h"
#include "RouteScene.h"

using namespace routescene;

namespace {

// A train with n plain go-to orders to markers A, B, C, ...
struct Listed : RouteScene {
    Train* t;
    std::vector<KVRStructure*> targets;
    explicit Listed(uint32_t n) {
        t = train({RVT_MAMUT, RVT_HOPPER, RVT_HOPPER}, {}, 0);
        static const char* names[] = {"A", "B", "C", "D", "E"};
        for (uint32_t i = 0; i < n; i++) {
            targets.push_back(place(names[i], KVR_STRUCT_TARGET, (int32_t)i, 0));
            order(t, targets.back());
        }
    }
    KVRStructure* current() {
        const TrainOrder* o = trainOrderGetCurrent(t);
        return o ? o->target : nullptr;
    }
};

}  // namespace

TEST(TrainOrders, TheCurrentOrderStaysWhenOrdersComeAndGo) {
    struct Case {
        const char* what;
        uint32_t count, index;
        bool insert;
        uint32_t at;
        uint32_t expectIndex;
        int expectTarget;  // index into the original targets, -1 none
    };
    const Case cases[] = {
        {"delete the current", 4, 1, false, 1, 1, 2},
        {"delete an earlier one", 4, 2, false, 0, 1, 2},
        {"delete a later one", 4, 1, false, 3, 1, 1},
        {"delete the current last", 3, 2, false, 2, 1, 1},
        {"delete the only order", 1, 0, false, 0, 0, -1},
        {"insert before the current", 3, 1, true, 0, 2, 1},
        {"insert at the current", 3, 1, true, 1, 2, 1},
        {"insert after the current", 3, 1, true, 2, 1, 1},
    };
    for (const Case& c : cases) {
        Listed s(c.count);
        s.t->orderIndex = c.index;
        if (c.insert)
            trainOrderInsert(s.t, c.at, s.marker(9, 9), 0);
        else
            trainOrderDelete(s.t, c.at, 0);
        EXPECT_EQ(s.t->orderIndex, c.expectIndex) << c.what;
        EXPECT_EQ(s.current(), c.expectTarget < 0 ? nullptr : s.targets[(size_t)c.expectTarget]) << c.what;
    }
}

TEST(TrainOrders, FinishingAnOrder) {
    struct Case {
        const char* what;
        uint8_t autoStop, selfDestruct;
        uint32_t index;
        uint8_t go;
        uint8_t autoStopAfter;
        size_t stopEvents;
        uint32_t expectIndex, count;
    };
    const Case cases[] = {
        {"plain", 0, 0, 0, 1, 0, 0, 1, 3},
        {"auto-stop once", 1, 0, 0, 0, 0, 1, 1, 3},
        {"auto-stop every time", 2, 0, 0, 0, 2, 1, 1, 3},
        {"self-destruct", 0, 1, 1, 1, 0, 0, 1, 2},  // the next order is current, none skipped
        {"last order wraps", 0, 0, 2, 1, 0, 0, 0, 3},
        {"self-destructing last order", 0, 1, 2, 1, 0, 0, 0, 2},
    };
    for (const Case& c : cases) {
        Listed s(3);
        TrainOrder* o = trainOrderAt(s.t, c.index);
        o->autoStop = c.autoStop;
        o->selfDestruct = c.selfDestruct;
        s.t->orderIndex = c.index;
        const KVRStructure* next = s.targets[(c.index + 1) % 3];
        trainOrderDone(s.t);
        EXPECT_EQ(s.t->go, c.go) << c.what;
        EXPECT_EQ(s.t->orderIndex, c.expectIndex) << c.what;
        EXPECT_EQ(s.t->orders.count, c.count) << c.what;
        EXPECT_EQ(s.current(), next) << c.what;
        const std::string stop = std::string("Train has stopped at ") + s.targets[c.index]->disposable.name;
        EXPECT_EQ(s.events(stop), c.stopEvents) << c.what;
        if (!c.selfDestruct) {
            EXPECT_EQ(trainOrderAt(s.t, c.index)->autoStop, c.autoStopAfter) << c.what;
        }
    }
}

TEST(TrainOrders, AnAutoStopAtAVanishedTargetStopsWithoutNamingIt) {
    Listed s(2);
    trainOrderAt(s.t, 0)->autoStop = 1;
    dispose(&s.targets[0]->disposable);
    ASSERT_EQ(trainOrderAt(s.t, 0)->target, nullptr);
    trainOrderDone(s.t);
    EXPECT_EQ(s.t->go, 0);
    EXPECT_EQ(trainOrderAt(s.t, 0)->autoStop, 0);
    EXPECT_EQ(scene.eventLog.entries.count, 0u);
    EXPECT_EQ(s.t->orderIndex, 1u);
}

TEST(TrainOrders, TheEndOfTheOrdersStartsAnEndOfOrdersShunt) {
    for (uint32_t plan : {SHUNT_PLAN_END_OF_ORDERS, SHUNT_PLAN_AFTER_OTHER}) {
        Listed s(2);
        s.t->shuntOrder.target = &s.table.base;
        s.t->shuntPlan = plan;
        s.t->orderIndex = 1;
        trainOrderDone(s.t);
        EXPECT_EQ(s.t->orderIndex, 0u);
        EXPECT_EQ(s.t->go, 1);
        EXPECT_EQ(s.t->mode, plan == SHUNT_PLAN_END_OF_ORDERS ? (uint32_t)TRAIN_MODE_SHUNT : (uint32_t)TRAIN_MODE_ORDERS);
    }
}

TEST(TrainOrders, TheCurrentOrderByMode) {
    Listed s(2);
    s.t->orderIndex = 1;
    EXPECT_EQ(trainOrderGetCurrent(s.t), trainOrderAt(s.t, 1));
    s.t->mode = TRAIN_MODE_SHUNT;
    EXPECT_EQ(trainOrderGetCurrent(s.t), &s.t->shuntOrder);
    s.t->mode = TRAIN_MODE_RETURN;
    EXPECT_EQ(trainOrderGetCurrent(s.t), &reinterpret_cast<KVRTrainCore*>(scene.trainCore)->returnOrder);
    s.t->mode = TRAIN_MODE_ORDERS;
    s.t->orderIndex = 2;
    EXPECT_EQ(trainOrderGetCurrent(s.t), nullptr);
    s.t->mode = 3;
    const Thrown r = captureThrow([&] { trainOrderGetCurrent(s.t); });
    EXPECT_EQ(r.code, (uint32_t)EXC_GAME_STATE);
    EXPECT_EQ(r.message, std::string("Unknown train mode 3"));
    s.t->mode = TRAIN_MODE_ORDERS;
}

TEST(TrainOrders, ATargetIsWatchedWhileAnOrderNamesIt) {
    Listed s(2);
    s.order(s.t, s.targets[0]);  // A twice
    // Deleting one of A's orders keeps A watched for the other.
    trainOrderDelete(s.t, 0, 0);
    // B's only order goes: B is no longer watched, so its disposal changes nothing here.
    trainOrderDelete(s.t, 0, 0);
    ASSERT_EQ(s.t->orders.count, 1u);
    dispose(&s.targets[1]->disposable);
    dispose(&s.targets[0]->disposable);
    EXPECT_EQ(trainOrderAt(s.t, 0)->target, nullptr);
}

TEST(TrainOrders, ACopyWatchesTheCopiedTargetsAndAClearedListNone) {
    Listed s(2);
    Train* copy = s.train({RVT_MAMUT}, {}, 0);
    trainOrdersCopy(copy, s.t);
    trainOrdersClear(s.t);
    EXPECT_EQ(s.t->orders.count, 0u);
    EXPECT_EQ(copy->orderIndex, 0u);
    dispose(&s.targets[1]->disposable);
    EXPECT_EQ(trainOrderAt(copy, 1)->target, nullptr);
    EXPECT_EQ(trainOrderAt(copy, 0)->target, s.targets[0]);
}
