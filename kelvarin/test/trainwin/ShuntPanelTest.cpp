// The shunting panel of the train window: its fresh marks, the vehicle
// swapper's clicks and drags, the buttons, the go buttons' enable rules and
// tooltips, the NetShunt each sends, and the Shunt map tool; and the
// NetShunt handler's refusals.
#include <gtest/gtest.h>

#include "TrainWindowFixture.h"

using namespace trainwin;

namespace {

class ShuntPanel : public TrainWindowGame {
protected:
    Train* t = nullptr;
    Window* panel = nullptr;

    void begin() {
        start();
        t = ore();
        Window* w = open(t);
        click(&toggleIn(w, "ShuntButton")->button);
        panel = kvrTrainUIShuntWindow(t);
        ASSERT_NE(panel, nullptr);
    }
    ActionButton* go(const char* plan) { return actionIn(panel, plan); }
    // A press at x0 on the row (0 top, 1 bottom), held and released at x1.
    void swap(int32_t row, int32_t x0, int32_t x1) {
        Component* c = findIn(panel, "TrainArranger");
        if (c->h < 34) c->h = 34;
        const int32_t y = row == 0 ? c->h / 2 - 8 : c->h / 2 + 8;
        guiRoot.hovered = c;
        mbState[MB_LEFT] = INPUT_PRESSED | INPUT_HELD;
        c->update(c, GuiPoint{x0, y});
        mbState[MB_LEFT] = INPUT_HELD;
        c->update(c, GuiPoint{x1, y});
        mbState[MB_LEFT] = 0;
        c->update(c, GuiPoint{x1, y});
        guiRoot.hovered = nullptr;
    }
    // The NetShunt a go button sends, read back from the trains' shunt orders.
    static uint32_t word(const Train* x, size_t i) {
        return i < x->shuntVehicles.wordCount ? x->shuntVehicles.words[i] : 0;
    }
    // The NetShunt the go button issues, taken from the command queue before
    // it runs (the panel closes all the same).
    NetShunt issued(const char* plan) {
        scene.net.latency = 1;
        click(&go(plan)->button);
        scene.net.latency = 0;
        NetShunt r{};
        EXPECT_EQ(scene.net.queue.count, 1u) << plan;
        for (size_t i = 0; i < scene.net.queue.count; i++) {
            KVRNetMessage* m = static_cast<KVRNetMessage*>(scene.net.queue.slots[i].v);
            if (m->declaration == &ZEF_TYPE_NetShunt) memcpy(&r, kvrNetPayload(m), sizeof r);
            kvrNetMessageFree(m);
        }
        aListClear(&scene.net.queue);
        return r;
    }
    // The window's train made 40 vehicles long: two words of marks.
    void beginLong() {
        start();
        t = ore();
        for (int i = 0; i < 37; i++) trainAddVehicle(t, RVT_HOPPER);
        trainUpdateStats(t);
        reopen();
    }
    void reopen() {
        Window* w = windowOf(t) ? windowOf(t) : open(t);
        click(&toggleIn(w, "ShuntButton")->button);
        panel = kvrTrainUIShuntWindow(t);
        ASSERT_NE(panel, nullptr);
    }
    ShuntPanelState state() {
        ShuntPanelState st{};
        EXPECT_TRUE(kvrTrainUIShuntPanelState(t, &st));
        return st;
    }
};

}  // namespace

TEST_F(ShuntPanel, AFreshPanelMarksTheCarriagesAndMayGoAtOnce) {
    begin();
    ASSERT_EQ(trainVehicleCount(t), 3u);
    EXPECT_TRUE(enabled(go("SHUNT_PLAN_IMMEDIATELY"))) << "the Train Core is the preset garage";
    EXPECT_TRUE(enabled(go("SHUNT_PLAN_NONE")));
    EXPECT_TRUE(enabled(go("SHUNT_PLAN_END_OF_ORDERS")));
    EXPECT_FALSE(enabled(go("SHUNT_PLAN_AFTER_OTHER")));
    EXPECT_EQ(tooltipOf(&go("SHUNT_PLAN_AFTER_OTHER")->button.label.component),
              "Send the top train to the target garage now. Send the bottom train to meet up after the top train "
              "has arrived.\n(Must set other train to use this mode)");
    EXPECT_EQ(tooltipOf(&go("SHUNT_PLAN_IMMEDIATELY")->button.label.component),
              "Send the train to the target garage now.");
    // The tool picks the other train.
    ASSERT_NE(scene.tool, nullptr);
    EXPECT_STREQ(scene.tool->name, "Shunt");
    EXPECT_TRUE(on(toggleIn(panel, "TargetTrainButton")));
    EXPECT_FALSE(enabled(actionIn(panel, "SendButton"))) << "no top train";
    EXPECT_TRUE(enabled(actionIn(panel, "TakeButton")));
    EXPECT_FALSE(enabled(actionIn(panel, "SwapButton")));
    // Going now leaves the two hoppers behind at the core: the bottom row's
    // marks are the carriages, not the engine.
    click(&go("SHUNT_PLAN_IMMEDIATELY")->button);
    EXPECT_EQ(kvrTrainUIShuntWindow(t), nullptr) << "the panel closes";
    EXPECT_EQ(t->shuntOrder.target, scene.trainCore);
    EXPECT_EQ(t->shuntPlan, (uint32_t)SHUNT_PLAN_IMMEDIATELY);
    EXPECT_EQ(t->shuntPartner, nullptr);
    EXPECT_EQ(word(t, 0) & 0x7u, 0x6u);
    EXPECT_EQ(t->shuntOrder.autoStop, 0) << "the train was going";
    EXPECT_EQ(scene.tool, nullptr);
    // With a shunt scheduled the button cancels it.
    click(&toggleIn(windowOf(t), "ShuntButton")->button);
    EXPECT_EQ(t->shuntOrder.target, nullptr);
    EXPECT_EQ(kvrTrainUIShuntWindow(t), nullptr);
}

TEST(ShuntGo, EnableRulesAndTooltips) {
    struct Case {
        uint32_t trains;
        bool depot;
        uint32_t marked, vehicles;
        uint32_t plan;
        const char* refusal;
    } cases[] = {
        {1, true, 2, 3, SHUNT_PLAN_IMMEDIATELY, ""},
        {1, true, 3, 3, SHUNT_PLAN_IMMEDIATELY, "\n(Cannot transfer all vehicles when no target train is set)"},
        {1, true, 3, 3, SHUNT_PLAN_NONE, "\n(Cannot transfer all vehicles when no target train is set)"},
        {1, true, 0, 3, SHUNT_PLAN_END_OF_ORDERS, "\n(Must select at least 1 vehicle for transfer)"},
        {1, false, 2, 3, SHUNT_PLAN_IMMEDIATELY, "\n(Must set target garage first)"},
        {1, true, 2, 3, SHUNT_PLAN_AFTER_OTHER, "\n(Must set other train to use this mode)"},
        {2, true, 6, 6, SHUNT_PLAN_AFTER_OTHER, ""},
        {2, true, 0, 6, SHUNT_PLAN_AFTER_OTHER, "\n(Must select at least 1 vehicle for transfer)"},
        {2, false, 1, 6, SHUNT_PLAN_NONE, "\n(Must set target garage first)"},
        {2, true, 6, 6, SHUNT_PLAN_END_OF_ORDERS, ""},
    };
    for (const Case& c : cases) {
        const ShuntPanelView v{c.trains, c.depot, c.marked, c.vehicles};
        EXPECT_STREQ(shuntGoRefusal(v, c.plan), c.refusal) << c.trains << " " << c.marked << " " << c.plan;
    }
    EXPECT_STREQ(shuntGoSentence(SHUNT_PLAN_NONE, false),
                 "Perform shunting the next time the train visits the target garage.");
    EXPECT_STREQ(shuntGoSentence(SHUNT_PLAN_NONE, true),
                 "Send the top train to the target garage now, and wait until the next time the bottom train visits "
                 "that garage.");
    EXPECT_STREQ(shuntGoSentence(SHUNT_PLAN_IMMEDIATELY, true), "Send both trains to meet up at the target garage now.");
    EXPECT_STREQ(shuntGoSentence(SHUNT_PLAN_AFTER_OTHER, false), shuntGoSentence(SHUNT_PLAN_AFTER_OTHER, true));
    EXPECT_STREQ(shuntGoSentence(SHUNT_PLAN_END_OF_ORDERS, false),
                 "Send the train to the target garage after the end of its order list.");
    EXPECT_STREQ(shuntGoSentence(SHUNT_PLAN_END_OF_ORDERS, true),
                 "Send the top train to the target garage now. Send the bottom train after it has reached the end of "
                 "its order list.");
}

TEST_F(ShuntPanel, TheSwapperTogglesAndPaintsRanges) {
    begin();
    // A click on the engine marks it: every vehicle is marked now.
    swap(1, 1, 1);
    EXPECT_FALSE(enabled(go("SHUNT_PLAN_IMMEDIATELY")));
    EXPECT_EQ(tooltipOf(&go("SHUNT_PLAN_NONE")->button.label.component),
              "Perform shunting the next time the train visits the target garage.\n(Cannot transfer all vehicles "
              "when no target train is set)");
    // A drag from the engine past the end clears the whole row.
    swap(1, 1, 5000);
    EXPECT_FALSE(enabled(go("SHUNT_PLAN_IMMEDIATELY")));
    EXPECT_NE(tooltipOf(&go("SHUNT_PLAN_IMMEDIATELY")->button.label.component).find("at least 1 vehicle"),
              std::string::npos);
    // Take marks the carriages again; Clear clears them.
    click(&actionIn(panel, "TakeButton")->button);
    EXPECT_TRUE(enabled(go("SHUNT_PLAN_IMMEDIATELY")));
    click(&actionIn(panel, "ClearButton")->button);
    EXPECT_FALSE(enabled(go("SHUNT_PLAN_IMMEDIATELY")));
    // The top row holds no train: a press there marks nothing.
    swap(0, 1, 5000);
    EXPECT_FALSE(enabled(go("SHUNT_PLAN_IMMEDIATELY")));
}

TEST_F(ShuntPanel, TwoTrainsGoTogether) {
    begin();
    Train* other = trains.shunter;
    // Picked in a train list: the window's train goes on top, the garage next.
    ASSERT_NE(scene.trainClick, nullptr);
    scene.trainClick(t);  // the own train: nothing
    EXPECT_TRUE(on(toggleIn(panel, "TargetTrainButton")));
    scene.trainClick(other);
    EXPECT_TRUE(on(toggleIn(panel, "TargetDepotButton"))) << "then the garage";
    EXPECT_EQ(scene.trainClick, nullptr);
    EXPECT_TRUE(enabled(actionIn(panel, "SwapButton")));
    // Swap marks the carriages of both.
    click(&actionIn(panel, "SwapButton")->button);
    EXPECT_TRUE(enabled(go("SHUNT_PLAN_AFTER_OTHER")));
    EXPECT_EQ(tooltipOf(&go("SHUNT_PLAN_IMMEDIATELY")->button.label.component),
              "Send both trains to meet up at the target garage now.");
    // Send: only the top train's (the window's) carriages.
    click(&actionIn(panel, "SendButton")->button);
    ctrl(false);
    click(&go("SHUNT_PLAN_END_OF_ORDERS")->button);
    EXPECT_EQ(kvrTrainUIShuntWindow(t), nullptr);
    EXPECT_EQ(t->shuntPartner, other);
    EXPECT_EQ(other->shuntPartner, t);
    EXPECT_EQ(t->shuntPlan, (uint32_t)SHUNT_PLAN_IMMEDIATELY);
    EXPECT_EQ(other->shuntPlan, (uint32_t)SHUNT_PLAN_END_OF_ORDERS);
    EXPECT_EQ(word(t, 0), 0x6u);
    EXPECT_EQ(word(other, 0), 0x0u);
    EXPECT_EQ(t->shuntOrder.target, scene.trainCore);
    EXPECT_EQ(other->shuntOrder.target, scene.trainCore);
}

TEST_F(ShuntPanel, FlipKeepsTheMarksOfLongSets) {
    beginLong();
    // Alone below, the window's train has two words of marks and the empty
    // top row one; a flip grows the shorter set before the rows change places.
    ShuntPanelState st = state();
    ASSERT_EQ(st.ownMarks->wordCount, 2u);
    ASSERT_EQ(st.otherMarks->wordCount, 1u);
    click(&actionIn(panel, "FlipButton")->button);
    st = state();
    ASSERT_EQ(st.ownMarks->wordCount, 2u);
    ASSERT_EQ(st.otherMarks->wordCount, 2u);
    EXPECT_EQ(st.ownMarks->words[0], 0xFFFFFFFEu) << "the marks go with their train";
    EXPECT_EQ(st.ownMarks->words[1], 0xFFFFFFFFu);
    EXPECT_EQ(st.otherMarks->words[1], 0u) << "grown with empty words";
    click(&actionIn(panel, "FlipButton")->button);
    scene.trainClick(trains.shunter);
    // Top: the window's train (39 carriages marked); flipped it goes below.
    click(&actionIn(panel, "FlipButton")->button);
    click(&actionIn(panel, "FlipButton")->button);
    click(&actionIn(panel, "FlipButton")->button);
    st = state();
    EXPECT_EQ(st.ownMarks->wordCount, 2u);
    EXPECT_EQ(st.otherMarks->wordCount, 2u);
    click(&go("SHUNT_PLAN_NONE")->button);
    // Flipped three times: the window's train is the bottom one (B).
    EXPECT_EQ(t->shuntPlan, (uint32_t)SHUNT_PLAN_NONE);
    EXPECT_EQ(trains.shunter->shuntPlan, (uint32_t)SHUNT_PLAN_IMMEDIATELY);
    EXPECT_EQ(word(t, 0), 0xFFFFFFFEu);
    EXPECT_EQ(word(t, 1) & 0xFFu, 0xFFu);
    EXPECT_EQ(word(trains.shunter, 0), 0u);
}

// The record as the go button fills it: the top train in the A fields and
// the bottom one in B, each with its marks' words and whether it stands
// stopped; with two trains the top one goes at once.
TEST_F(ShuntPanel, TheGoButtonsIssueTheRowsAsTheyStand) {
    beginLong();
    Train* own = t;
    Train* goods = trains.shunter;
    kvrNetAction(&ZEF_TYPE_NetTrainGo, NetTrainGo{own->id, false});
    ASSERT_EQ(own->go, 0);
    ASSERT_NE(goods->go, 0);
    dispose(&panel->component.disposable);
    enum Who { NONE, OWN, GOODS };
    struct Side {
        Who train;
        uint32_t words[2];
        uint8_t plan;
    };
    struct Case {
        bool pick;
        int flips;
        const char* marks;  // the button pressed, or null: the marks as opened
        const char* plan;
        Side a, b;
    } cases[] = {
        {false, 0, nullptr, "SHUNT_PLAN_IMMEDIATELY", {NONE, {0, 0}, 0}, {OWN, {0xFFFFFFFEu, 0xFFFFFFFFu}, 1}},
        {false, 1, nullptr, "SHUNT_PLAN_END_OF_ORDERS", {OWN, {0xFFFFFFFEu, 0xFFFFFFFFu}, 3}, {NONE, {0, 0}, 0}},
        {true, 0, "SwapButton", "SHUNT_PLAN_AFTER_OTHER", {OWN, {0xFFFFFFFEu, 0xFFu}, 1}, {GOODS, {0x6, 0}, 2}},
        {true, 1, "SendButton", "SHUNT_PLAN_NONE", {GOODS, {0x6, 0}, 1}, {OWN, {0, 0}, 0}},
        {true, 1, "TakeButton", "SHUNT_PLAN_END_OF_ORDERS", {GOODS, {0, 0}, 1}, {OWN, {0xFFFFFFFEu, 0xFFu}, 3}},
    };
    auto check = [&](const char* what, uint32_t id, const uint32_t* send, bool ret, uint8_t plan, const Side& e) {
        const Train* x = e.train == OWN ? own : e.train == GOODS ? goods : nullptr;
        EXPECT_EQ(id, x ? x->id : 0u) << what;
        EXPECT_EQ(send[0], e.words[0]) << what;
        EXPECT_EQ(send[1], e.words[1]) << what;
        for (int i = 2; i < 8; i++) EXPECT_EQ(send[i], 0u) << what << " word " << i;
        EXPECT_EQ(ret, x == own) << what << ": only the stopped train returns";
        if (x) {
            EXPECT_EQ(plan, e.plan) << what;
        }
    };
    for (const Case& c : cases) {
        reopen();
        if (c.pick) scene.trainClick(goods);
        for (int i = 0; i < c.flips; i++) click(&actionIn(panel, "FlipButton")->button);
        if (c.marks) click(&actionIn(panel, c.marks)->button);
        const NetShunt r = issued(c.plan);
        const std::string what = std::string(c.plan) + (c.marks ? std::string(" ") + c.marks : "") +
                                 (c.flips ? " flipped" : "");
        EXPECT_EQ(kvrTrainUIShuntWindow(own), nullptr) << what;
        EXPECT_EQ(r.depot, scene.trainCore->id) << what;
        check((what + " A").c_str(), r.trainA, r.sendA, r.retA, r.planA, c.a);
        check((what + " B").c_str(), r.trainB, r.sendB, r.retB, r.planB, c.b);
    }
    EXPECT_EQ(own->shuntOrder.target, nullptr) << "nothing ran";
}

TEST_F(ShuntPanel, TheShuntToolPicksFromTheMap) {
    begin();
    Train* other = trains.shunter;
    const int32_t own = putOnTheLoop(t, worldfixture::LOOP_X0 + 1, 12);
    const int32_t theirs = putOnTheLoop(other, 16, 22);
    ASSERT_GT(own, 0);
    ASSERT_GT(theirs, 0);
    auto release = [](int32_t x, int32_t y) {
        scene.errors.message[0] = 0;
        mapMouse(MOUSE_PRESS, x, y);
        mapMouse(MOUSE_RELEASE, x, y);
        return std::string(scene.errors.message);
    };
    EXPECT_EQ(release(own, worldfixture::LOOP_Y0), "Train cannot transfer vehicles with itself");
    EXPECT_EQ(release(worldfixture::LOOP_X0 + 2, worldfixture::LOOP_Y1), "That is not a train to transfer vehicles with");
    EXPECT_EQ(release(KVR_CURSOR_NONE, KVR_CURSOR_NONE), "") << "off the map: nothing";
    EXPECT_TRUE(on(toggleIn(panel, "TargetTrainButton")));
    EXPECT_EQ(release(theirs, worldfixture::LOOP_Y0), "");
    EXPECT_TRUE(on(toggleIn(panel, "TargetDepotButton")));
    // The garage: the mine's station is none; the core is.
    using namespace worldfixture;
    EXPECT_EQ(release(MINE_STATION_X, MINE_STATION_Y), "That is not a valid train garage");
    EXPECT_TRUE(on(toggleIn(panel, "TargetDepotButton")));
    EXPECT_EQ(release(CORE_X + 1, CORE_Y + 1), "");
    EXPECT_EQ(scene.tool, nullptr) << "both picked: the tool ends";
    EXPECT_FALSE(on(toggleIn(panel, "TargetDepotButton")));
    // The other train goes: its slot empties and the sequential go greys.
    click(&actionIn(panel, "SwapButton")->button);
    EXPECT_TRUE(enabled(go("SHUNT_PLAN_AFTER_OTHER")));
    dispose(&other->disposable);
    EXPECT_FALSE(enabled(go("SHUNT_PLAN_AFTER_OTHER")));
    EXPECT_FALSE(enabled(actionIn(panel, "SwapButton")));
    // The panel's closing ends a running tool.
    click(&toggleIn(panel, "TargetTrainButton")->button);
    EXPECT_NE(scene.tool, nullptr);
    dispose(&panel->component.disposable);
    EXPECT_EQ(scene.tool, nullptr);
}

TEST_F(ShuntPanel, CtrlKeepsTheOtherPanelsOpen) {
    start();
    t = ore();
    Window* w = open(t);
    click(&toggleIn(w, "OrdersButton")->button);
    ASSERT_NE(kvrTrainUIOrdersWindow(t), nullptr);
    ctrl(true);
    click(&toggleIn(w, "ShuntButton")->button);
    ctrl(false);
    EXPECT_NE(kvrTrainUIOrdersWindow(t), nullptr);
    EXPECT_NE(kvrTrainUIShuntWindow(t), nullptr);
    click(&toggleIn(w, "ShuntButton")->button);
    EXPECT_EQ(kvrTrainUIShuntWindow(t), nullptr);
    click(&toggleIn(w, "ShuntButton")->button);
    EXPECT_EQ(kvrTrainUIOrdersWindow(t), nullptr);
}

// A refused NetShunt changes neither train on any machine.
TEST_F(ShuntPanel, TheHandlerRefusesBadCommandsWhole) {
    start();
    Train* a = ore();
    Train* b = trains.shunter;
    const uint32_t core = scene.trainCore->id;
    const uint32_t station = world.mineStation->base.id;
    struct Case {
        const char* what;
        uint32_t depot, trainA, trainB;
        uint8_t planA, planB;
    } cases[] = {
        {"plan A past the last", core, a->id, b->id, 4, 1},
        {"plan B past the last", core, a->id, b->id, 1, 200},
        {"one train, bad plan", core, 0, b->id, 0, 4},
        {"not a depot", station, a->id, b->id, 1, 1},
        {"itself", core, a->id, a->id, 1, 1},
    };
    for (const Case& c : cases) {
        NetShunt r{};
        r.depot = c.depot;
        r.trainA = c.trainA;
        r.trainB = c.trainB;
        r.sendA[0] = r.sendB[0] = 0x6;
        r.planA = c.planA;
        r.planB = c.planB;
        kvrNetAction(&ZEF_TYPE_NetShunt, r);
        for (const Train* x : {a, b}) {
            EXPECT_EQ(x->shuntOrder.target, nullptr) << c.what;
            EXPECT_EQ(x->shuntPartner, nullptr) << c.what;
            EXPECT_EQ(x->shuntPlan, 0u) << c.what;
        }
    }
    // A vanished partner: refused before either train changes.
    NetShunt r{};
    r.depot = core;
    r.trainA = a->id;
    r.trainB = 0xFFFFFF0u;
    r.planA = r.planB = 1;
    scene.errors.message[0] = 0;
    kvrNetAction(&ZEF_TYPE_NetShunt, r);
    EXPECT_EQ(a->shuntOrder.target, nullptr);
    EXPECT_EQ(a->shuntPlan, 0u);
}

// A player's path through the windows with the two trains of the core:
// orders by dragging Go to on the map, the same orders copied to the other
// train, new icons, then the ore train's two hoppers shunted to the goods
// train, and both consists changed once the game has run.
TEST_F(ShuntPanel, OrdersCopiedIconsAndTwoWagonsShunted) {
    start();
    using namespace worldfixture;
    Train* ore = trains.loop;
    Train* goods = trains.shunter;
    for (Train* x : {ore, goods}) kvrNetAction(&ZEF_TYPE_NetTrainGo, NetTrainGo{x->id, false});
    Window* orders = openOrders(ore);
    ASSERT_NE(orders, nullptr);
    click(&actionIn(orders, "ResetButton")->button);
    ASSERT_EQ(ore->orders.count, 0u);
    ASSERT_TRUE(on(toggleIn(orders, "GoToButton"))) << "an empty list starts Go to";
    auto drag = [](int32_t x, int32_t y, int32_t dy) {
        mapMouse(MOUSE_PRESS, x, y, 300, 300);
        mapMouse(MOUSE_HELD, x, y, 300, 300 + dy);
        mapMouse(MOUSE_RELEASE, x, y, 300, 300 + dy);
    };
    drag(MINE_STATION_X + 1, MINE_STATION_Y, -24);
    drag(MILL_STATION_X + 1, MILL_STATION_Y, 24);
    ASSERT_EQ(ore->orders.count, 2u);
    EXPECT_EQ(trainOrderAt(ore, 0)->target, &world.mineStation->base);
    EXPECT_EQ(trainOrderAt(ore, 0)->loadingMode, 1);
    EXPECT_EQ(trainOrderAt(ore, 1)->target, &world.millStation->base);
    EXPECT_EQ(trainOrderAt(ore, 1)->loadingMode, 2);
    // The goods train takes them through its own Copy From.
    Window* goodsOrders = openOrders(goods);
    ASSERT_NE(goodsOrders, nullptr);
    click(&toggleIn(goodsOrders, "CopyButton")->button);
    scene.trainClick(ore);
    ASSERT_EQ(goods->orders.count, 2u);
    EXPECT_EQ(trainOrderAt(goods, 1)->target, &world.millStation->base);
    sceneSetTool(nullptr);
    // New icons for the ore train.
    click(&toggleIn(windowOf(ore), "IconEditButton")->button);
    Component* grid = findIn(kvrTrainUIIconWindow(ore), "IconGrid");
    for (uint32_t g : {9u, 10u, 11u})
        click(reinterpret_cast<Button*>(reinterpret_cast<LinearGrid*>(grid)->children.slots[g].v));
    EXPECT_EQ(ore->icons[0], 9);
    EXPECT_EQ(ore->icons[2], 11);
    // The shunt: the ore train's carriages go to the goods train, now.
    click(&toggleIn(windowOf(ore), "ShuntButton")->button);
    panel = kvrTrainUIShuntWindow(ore);
    ASSERT_NE(panel, nullptr);
    scene.trainClick(goods);
    click(&actionIn(panel, "SendButton")->button);
    ASSERT_TRUE(enabled(go("SHUNT_PLAN_IMMEDIATELY")));
    click(&go("SHUNT_PLAN_IMMEDIATELY")->button);
    for (int i = 0; i < 1200 && trainVehicleCount(goods) == 3; i++) sceneTick();
    ASSERT_EQ(trainVehicleCount(ore), 1u);
    ASSERT_EQ(trainVehicleCount(goods), 5u);
    EXPECT_EQ(trainVehicleAt(ore, 0)->type, (uint32_t)RVT_MAMUT);
    EXPECT_EQ(trainVehicleAt(goods, 3)->type, (uint32_t)RVT_HOPPER);
    EXPECT_EQ(trainVehicleAt(goods, 4)->type, (uint32_t)RVT_HOPPER);
    EXPECT_EQ(ore->shuntOrder.target, nullptr) << "done";
    EXPECT_EQ(goods->shuntOrder.target, nullptr);
}
