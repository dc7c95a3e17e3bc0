// The train window in a running game: one window per train, the status
// texts, the lock bits, the stop-after-current marker, the map click that
// opens it; the orders panel's enable rules, selection, amount scroller and
// order commands; the information panel's figures; pictures of all three
// windows, and of the order tools over the map: the square under the pointer,
// white or red, and the name of the building Go to and Retarget would pick.
#include <lodepng.h>

#include <string>
#include <vector>

#include "AssetCatalogues.h"
#include "SceneDraw.h"
#include "TrainWindowFixture.h"
#include "Views.h"
#include "gui/GUI.h"
#include "gui/TextState.h"

using namespace trainwin;

class TrainWindow : public TrainWindowGame {};

TEST_F(TrainWindow, ASecondShowRaisesTheOpenWindowAndTheWindowGoesWithTheTrain) {
    start();
    Train* t = ore();
    const size_t before = desktopCount(scene.desktop);
    EXPECT_TRUE(kvrTrainUIShow(t));
    Window* w = windowOf(t);
    ASSERT_NE(w, nullptr);
    EXPECT_FALSE(kvrTrainUIShow(t));
    EXPECT_EQ(windowOf(t), w);
    EXPECT_EQ(desktopCount(scene.desktop), before + 1);
    EXPECT_EQ(scene.desktop->flashWindow, w);
    // Closing clears the field; the next show opens a fresh window.
    dispose(&w->component.disposable);
    EXPECT_EQ(t->window, nullptr);
    EXPECT_TRUE(kvrTrainUIShow(t));
    // Its panels go with it, and it goes with the train.
    Window* orders = openOrders(t);
    ASSERT_NE(orders, nullptr);
    dispose(&t->disposable);
    EXPECT_EQ(desktopCount(scene.desktop), before);
}

TEST(TrainStatusText, ScrollWindowAndTurningPercent) {
    struct Scroll {
        uint32_t n;
        uint64_t frames;
        uint32_t start;
    } scrolls[] = {
        {30, 0, 0},   {30, 900, 0},  {31, 0, 0},   {31, 15, 1},  {31, 75, 1},
        {31, 90, 0},  {31, 135, 0},  {31, 150, 0}, {40, 15 * 9, 9}, {40, 15 * 10, 10},
        {40, 15 * 14, 10}, {40, 15 * 15, 9}, {40, 15 * 24, 0}, {80, 15 * 60, 44}, {80, 15 * 30, 30},
    };
    for (const Scroll& s : scrolls)
        EXPECT_EQ(tuiStatusScrollStart(s.n, s.frames), s.start) << s.n << " at " << s.frames;
    struct Turn {
        uint32_t vehicles, turned, ticks, percent;
    } turns[] = {{3, 1, 15, 50}, {3, 0, 0, 0}, {2, 0, 1, 2}, {1, 0, 29, 97}, {4, 3, 29, 99}, {4, 4, 0, 100}, {0, 0, 5, 0}};
    for (const Turn& t : turns)
        EXPECT_EQ(tuiTurnPercent(t.vehicles, t.turned, t.ticks), t.percent) << t.vehicles << "/" << t.turned;
}

TEST_F(TrainWindow, StatusTextsFollowTheTrain) {
    start();
    Train* t = ore();
    KVRStructure* station = &world.mineStation->base;
    const char* owned = station->disposable.name;  // the station frees its own name
    t->mode = TRAIN_MODE_ORDERS;
    t->orderIndex = 0;
    struct Case {
        uint32_t status, state;
        uint32_t combustion, electric, top;
        uint16_t routedMode;
        const char* name;  // the target's name, or null to keep it
        const char* text;
    } cases[] = {
        {1, 0, 400, 0, 30, 0, nullptr, "Entering garage"},
        {3, 0, 400, 0, 30, 0, nullptr, "No orders"},
        {6, 0, 400, 0, 30, 0, "Mine Yard", "No path to Mine Yard"},
        {6, 0, 0, 600, 30, 0, nullptr, "No electrified path to Mine Ya"},  // 32: scrolls
        {6, 0, 0, 0, 0, 0, nullptr, "Cannot reach Mine Yard"},
        {8, 0, 400, 0, 30, 1, nullptr, "Loading failed"},
        {8, 0, 400, 0, 30, 2, nullptr, "Unloading failed"},
        {9, 0, 400, 0, 30, 2, nullptr, "Waiting for space to unload"},
        {10, 0, 400, 600, 30, 0, nullptr, "No fuel or electricity"},
        {10, 0, 400, 0, 30, 0, nullptr, "Out of fuel"},
        {10, 0, 0, 600, 30, 0, nullptr, "No electricity"},
        {10, 0, 0, 0, 0, 0, nullptr, "No engine"},
        {0, 0, 400, 0, 30, 0, nullptr, "Stopped"},
        {0, 1, 400, 0, 30, 1, nullptr, "Loading"},
        {0, 1, 400, 0, 30, 2, nullptr, "Unloading"},
        {0, 3, 400, 0, 30, 0, nullptr, "Stopping"},
        {13, 2, 400, 0, 30, 0, nullptr, "Going to Mine Yard"},
        // "Going to " and 21 characters: 30 shown whole; one more scrolls.
        {0, 2, 400, 0, 30, 0, "Twenty-One Char Yard!", "Going to Twenty-One Char Yard!"},
        {0, 2, 400, 0, 30, 0, "Twenty-Two Chars Yard!", "Going to Twenty-Two Chars Yard"},
    };
    for (const Case& c : cases) {
        if (c.name) station->disposable.name = c.name;
        t->status = c.status;
        t->state = c.state;
        t->combustionTraction = c.combustion;
        t->electricTraction = c.electric;
        t->topSpeed = c.top;
        t->routedOrder.loadingMode = c.routedMode;
        scene.frames = 0;
        EXPECT_EQ(std::string(trainStatusText(t)), c.text) << c.status << "/" << c.state;
    }
    // The 31-character text moves one character after 15 frames.
    scene.frames = 15;
    EXPECT_EQ(std::string(trainStatusText(t)), "oing to Twenty-Two Chars Yard!");
    // Without a current order a text with a target is "?".
    t->orderIndex = 7;
    EXPECT_EQ(std::string(trainStatusText(t)), "?");
    t->orderIndex = 0;
    t->state = TRAIN_STATE_TURNING;
    t->vehicleCursor = 1;
    t->transferPhase = 15;
    EXPECT_EQ(std::string(trainStatusText(t)), "Turning around (50%)");
    station->disposable.name = owned;
}

TEST_F(TrainWindow, LockBitsGreyTheirButtons) {
    start();
    Train* t = ore();
    Window* w = open(t);
    const char* toggles[] = {"ReturnToCoreButton", "ShuntButton", "OrdersButton", "GoButton",
                             "StopAfterCurrentButton"};
    struct Case {
        uint32_t lock;
        std::vector<std::string> grey;
    } cases[] = {
        {0, {}},
        {TUI_LOCK_GO, {"GoButton"}},
        {TUI_LOCK_ORDERS, {"OrdersButton", "StopAfterCurrentButton"}},
        {TUI_LOCK_TURN, {"TurnButton"}},
        {TUI_LOCK_SHUNT, {"ShuntButton"}},
        {TUI_LOCK_RETURN, {"ReturnToCoreButton"}},
    };
    for (const Case& c : cases) {
        scene.ss.controlLocks = c.lock;
        std::vector<std::string> grey;
        for (const char* name : toggles)
            if (!enabled(toggleIn(w, name))) grey.push_back(name);
        if (!enabled(actionIn(w, "TurnButton"))) grey.push_back("TurnButton");
        std::sort(grey.begin(), grey.end());
        std::vector<std::string> want = c.grey;
        std::sort(want.begin(), want.end());
        EXPECT_EQ(grey, want) << std::hex << c.lock;
        EXPECT_TRUE(enabled(toggleIn(w, "InformationButton")));
    }
    // Grey, yet still showing that the train returns.
    t->mode = TRAIN_MODE_RETURN;
    scene.ss.controlLocks = TUI_LOCK_RETURN;
    ToggleButton* ret = toggleIn(w, "ReturnToCoreButton");
    EXPECT_FALSE(enabled(ret));
    EXPECT_TRUE(on(ret));
    click(&ret->button);
    EXPECT_EQ(t->mode, (uint32_t)TRAIN_MODE_RETURN);
    scene.ss.controlLocks = 0;
}

TEST_F(TrainWindow, ButtonsSendTheirCommands) {
    start();
    Train* t = ore();
    Window* w = open(t);
    t->go = 0;
    click(&toggleIn(w, "GoButton")->button);
    EXPECT_EQ(t->go, 1);
    EXPECT_EQ(tooltipOf(findIn(w, "GoButton")), "Make the train stop");
    click(&toggleIn(w, "GoButton")->button);
    EXPECT_EQ(t->go, 0);
    click(&actionIn(w, "TurnButton")->button);
    EXPECT_EQ(t->turnRequested, 1);
    click(&toggleIn(w, "ReturnToCoreButton")->button);
    EXPECT_EQ(t->mode, (uint32_t)TRAIN_MODE_RETURN);
    // Returning, the stop-after-current button is grey and shows slot 1.
    ToggleButton* sac = toggleIn(w, "StopAfterCurrentButton");
    EXPECT_FALSE(enabled(sac));
    EXPECT_EQ(propReadPtr<const Sprite>(&sac->button.label.leftIcon, sac), &spr.icons.autoStop[1]);
    click(&toggleIn(w, "ReturnToCoreButton")->button);
    EXPECT_EQ(t->mode, (uint32_t)TRAIN_MODE_ORDERS);
    // The go icon warns while the train has no orders to run.
    t->go = 0;
    EXPECT_EQ(tuiGoIconSlot(t), 0u);
    kvrNetAction(&ZEF_TYPE_NetDelOrder, NetDelOrder{t->id, 0xFFFFFFFFu});
    EXPECT_EQ(tuiGoIconSlot(t), 2u);
    EXPECT_EQ(propReadPtr<const Sprite>(&sac->button.label.leftIcon, sac), &spr.icons.autoStop[3]);
}

TEST_F(TrainWindow, StopAfterCurrentStepsWithAndWithoutCtrl) {
    start();
    Train* t = ore();
    Window* w = open(t);
    t->orderIndex = 1;
    ToggleButton* sac = toggleIn(w, "StopAfterCurrentButton");
    struct Step {
        bool ctrl;
        uint8_t autoStop;
    } steps[] = {{false, 1}, {true, 2}, {true, 0}, {true, 2}, {false, 0}};
    for (const Step& s : steps) {
        ctrl(s.ctrl);
        click(&sac->button);
        EXPECT_EQ(trainOrderAt(t, 1)->autoStop, s.autoStop) << s.ctrl;
        EXPECT_EQ(trainOrderAt(t, 0)->autoStop, 0);
        EXPECT_EQ(on(sac), s.autoStop != 0);
    }
    ctrl(false);
    EXPECT_EQ(tuiStopAfterCurrentValue(1, false), 0);
}

TEST_F(TrainWindow, AClickOnATrainInTheMapOpensItsWindow) {
    start();
    Train* t = ore();
    trainSetDepot(t, nullptr);
    t->path = kvrPathNewL0(LOC, &scene.map.paths, t, 8);
    for (int16_t x = worldfixture::LOOP_X0 + 1; x <= 12; x++) {
        const KVRPathNode n{x, (int16_t)worldfixture::LOOP_Y0, kvrPathNodeHeight(&scene.map, x, worldfixture::LOOP_Y0, 2),
                            0, 2, 0};
        kvrPathAppend(t->path, &n);
    }
    t->position = 0x380000;
    kvrPathReserve(t->path, 0, kvrPathCount(t->path) - 1);
    uint32_t headX = 0;
    for (uint32_t x = worldfixture::LOOP_X0; x <= 12; x++)
        if (trainCoversTile(t, (int32_t)x, worldfixture::LOOP_Y0)) headX = x;
    ASSERT_NE(headX, 0u);
    kvrViewWorldFromScene();
    KVRView* view = &scene.camera.view;
    view->cursor = KVRCursor{(int32_t)headX, worldfixture::LOOP_Y0, 0, 0};
    view->leftState = MOUSE_RELEASE;
    kvrViewWorld.input(view);
    ASSERT_NE(t->window, nullptr);
    // A tool that owns the cursor keeps the click.
    dispose(t->window);
    scene.toolOwnsCursor = 1;
    kvrViewWorldFromScene();
    kvrViewWorld.input(view);
    EXPECT_EQ(t->window, nullptr);
    scene.toolOwnsCursor = 0;
    view->leftState = MOUSE_NONE;
}

TEST_F(TrainWindow, HoveringGoShowsThePathFailureViewOnlyWithoutARoute) {
    start();
    Train* t = ore();
    Window* w = open(t);
    Component* go = findIn(w, "GoButton");
    auto hover = [&](bool over) {
        guiRoot.hovered = over ? go : nullptr;
        go->update(go, GuiPoint{2, 2});
    };
    // Merely going somewhere: no view.
    t->status = TRAIN_STATUS_NONE;
    hover(true);
    EXPECT_EQ(go->userData, nullptr);
    // No path by the status, yet the search finds one: no view either.
    t->status = TRAIN_STATUS_NO_PATH;
    hover(true);
    EXPECT_EQ(go->userData, nullptr);
    // The mine's station cut off from every track: the view shows, once.
    using namespace worldfixture;
    for (int32_t x = MILL_STATION_X + 4; x < LOOP_X1 + 1; x++)
        if (x < MINE_STATION_X || x >= MINE_STATION_X + 3) kvrMapSetTile(&scene.map, x, MINE_STATION_Y, 0x00200000u, true);
    hover(true);
    void* view = go->userData;
    EXPECT_NE(view, nullptr);
    hover(true);
    EXPECT_EQ(go->userData, view);
    // Away from the button it goes at once.
    hover(false);
    EXPECT_EQ(go->userData, nullptr);
    hover(true);
    ASSERT_NE(go->userData, nullptr);
    // And it goes with the window.
    dispose(&w->component.disposable);
}

// ---- orders panel ----

TEST_F(TrainWindow, AnEmptyOrderListGreysTheListButtonsAndStartsGoTo) {
    start();
    Train* t = ore();
    kvrNetAction(&ZEF_TYPE_NetDelOrder, NetDelOrder{t->id, 0xFFFFFFFFu});
    Window* p = openOrders(t);
    ASSERT_NE(p, nullptr);
    for (const char* name : {"BackButton", "SkipButton", "DeleteButton", "MoveUpButton", "MoveDownButton",
                             "ResetButton"})
        EXPECT_FALSE(enabled(actionIn(p, name))) << name;
    EXPECT_FALSE(enabled(toggleIn(p, "RetargetButton")));
    EXPECT_TRUE(on(toggleIn(p, "GoToButton")));
    EXPECT_NE(scene.tool, nullptr);
    // Closing the panel ends the tool.
    dispose(&p->component.disposable);
    EXPECT_EQ(scene.tool, nullptr);
}

TEST_F(TrainWindow, TheSelectionFollowsInsertionsAndDeletions) {
    start();
    Train* t = ore();
    Window* p = openOrders(t);
    ASSERT_NE(p, nullptr);
    EXPECT_EQ(t->selectedOrder, 0xFFFFFFFFu);
    EXPECT_EQ(barCount(reinterpret_cast<Bar*>(findIn(p, "OrderList"))), 2u);
    // With the start row selected, a new order goes first and is selected.
    kvrNetAction(&ZEF_TYPE_NetOrderCreate,
                 NetOrderCreate{t->id, t->selectedOrder, scene.trainCore->id, 0, -1, 3, 255, false, 0, false});
    ASSERT_EQ(t->orders.count, 3u);
    EXPECT_EQ(trainOrderAt(t, 0)->target, scene.trainCore);
    EXPECT_EQ(t->selectedOrder, 0u);
    EXPECT_EQ(barCount(reinterpret_cast<Bar*>(findIn(p, "OrderList"))), 3u);
    // Deleting order i selects i - 1, order 0 the start row.
    t->selectedOrder = 2;
    click(&actionIn(p, "DeleteButton")->button);
    EXPECT_EQ(t->orders.count, 2u);
    EXPECT_EQ(t->selectedOrder, 1u);
    t->selectedOrder = 0;
    click(&actionIn(p, "DeleteButton")->button);
    EXPECT_EQ(t->selectedOrder, 0xFFFFFFFFu);
    ASSERT_EQ(t->orders.count, 1u);
    EXPECT_EQ(trainOrderAt(t, 0)->target, &world.mineStation->base);
    // Each row holds its index.
    Bar* list = reinterpret_cast<Bar*>(findIn(p, "OrderList"));
    ASSERT_EQ(barCount(list), 1u);
    EXPECT_EQ(barGet(list, 0)->userData, nullptr);
}

TEST_F(TrainWindow, TheAmountScrollerStoresFullAsTwoFiftyFive) {
    start();
    Train* t = ore();
    ASSERT_EQ(trainVehicleCount(t), 3u);
    Window* p = openOrders(t);
    t->selectedOrder = 0;
    kvrNetAction(&ZEF_TYPE_NetOrderModify, NetOrderModify{t->id, 0, 1, 255});
    Scroller* sc = reinterpret_cast<Scroller*>(findIn(p, "AmountScroller"));
    ASSERT_NE(sc, nullptr);
    EXPECT_EQ(propReadInt32(&sc->min, sc), 0);
    EXPECT_EQ(propReadInt32(&sc->max, sc), 3);
    EXPECT_EQ(propReadInt32(&sc->page, sc), 1);
    struct Case {
        int32_t position;
        uint8_t stored;
        const char* tip;
    } cases[] = {
        {3, 255, "Load as many vehicles as possible"},
        {0, 0, "Try to load until 1 vehicle is full"},
        {1, 1, "Try to load until 2 vehicles are full"},
        {2, 2, "Try to load until 3 vehicles are full"},
    };
    for (const Case& c : cases) {
        sc->setPosition(sc, c.position);
        EXPECT_EQ(trainOrderAt(t, 0)->loadAmount, c.stored) << c.position;
        EXPECT_EQ(propReadInt32(&sc->position, sc), c.position);
        EXPECT_EQ(tooltipOf(&sc->component), c.tip);
    }
    // While the button is held only the shown value moves; the release sends.
    mbState[MB_LEFT] = INPUT_HELD;
    sc->setPosition(sc, 0);
    EXPECT_EQ(trainOrderAt(t, 0)->loadAmount, 2);
    EXPECT_EQ(propReadInt32(&sc->position, sc), 0);
    mbState[MB_LEFT] = 0;
    sc->setPosition(sc, 0);
    EXPECT_EQ(trainOrderAt(t, 0)->loadAmount, 0);
    // One resource: its name ends the tooltip; unloading says so.
    kvrNetAction(&ZEF_TYPE_NetOrderModify, NetOrderModify{t->id, 0, 1, (uint8_t)rvtOrd(RES_ORE)});
    EXPECT_EQ(tooltipOf(&sc->component), "Try to load until 1 vehicle is full of Ore");
    t->selectedOrder = 1;
    EXPECT_EQ(tooltipOf(&sc->component), "Unload as many vehicles of Ore as possible");
    EXPECT_EQ(obAmountForPosition(3, 3), 255);
    EXPECT_EQ(obAmountForPosition(2, 3), 2);
}

TEST_F(TrainWindow, TheOrderControlsEditTheSelectedOrder) {
    start();
    Train* t = ore();
    Window* p = openOrders(t);
    t->selectedOrder = 0;
    ToggleButton* load = toggleIn(p, "LoadButton");
    EXPECT_TRUE(on(load));
    EXPECT_EQ(tooltipOf(&load->button.label.component), "Load resource(s) at this stop.\nRight-click to add a new order.");
    // AutoStop: plain 0 -> 2, Ctrl 2 -> 1, plain 1 -> 0.
    ToggleButton* as = toggleIn(p, "AutoStopButton");
    struct Step {
        bool ctrl;
        uint8_t autoStop;
    } steps[] = {{false, 2}, {true, 1}, {false, 0}};
    for (const Step& s : steps) {
        ctrl(s.ctrl);
        click(&as->button);
        EXPECT_EQ(trainOrderAt(t, 0)->autoStop, s.autoStop);
    }
    ctrl(false);
    // Wait buttons and the self-destruct marker.
    click(&toggleIn(p, "Wait30")->button);
    EXPECT_EQ(trainOrderAt(t, 0)->waiting, 30);
    EXPECT_TRUE(on(toggleIn(p, "Wait30")));
    EXPECT_EQ(tooltipOf(findIn(p, "Infinity")), "Wait for as long as necessary for resources to be produced");
    click(&toggleIn(p, "SelfDestructButton")->button);
    EXPECT_EQ(trainOrderAt(t, 0)->selfDestruct, 1);
    // Load on a loading order makes it a plain Go to, which greys the loading controls.
    click(&load->button);
    EXPECT_EQ(trainOrderAt(t, 0)->loadingMode, 0);
    EXPECT_FALSE(enabled(toggleIn(p, "LoadAnyResource")));
    EXPECT_FALSE(enabled(toggleIn(p, "WaitForAmount")));
    EXPECT_EQ(propReadInt32(&reinterpret_cast<Scroller*>(findIn(p, "AmountScroller"))->max, nullptr), 0);
    EXPECT_TRUE(enabled(load));
    // A right-click on Unload adds an unload order after it and selects it.
    rightClick(findIn(p, "UnloadButton"));
    ASSERT_EQ(t->orders.count, 3u);
    EXPECT_EQ(trainOrderAt(t, 1)->target, &world.mineStation->base);
    EXPECT_EQ(trainOrderAt(t, 1)->loadingMode, 2);
    EXPECT_EQ(trainOrderAt(t, 1)->waiting, 30);
    EXPECT_EQ(t->selectedOrder, 1u);
    // Move, skip and reset.
    click(&actionIn(p, "MoveUpButton")->button);
    EXPECT_EQ(trainOrderAt(t, 0)->loadingMode, 2);
    EXPECT_EQ(t->selectedOrder, 0u);
    const uint32_t current = t->orderIndex;
    click(&actionIn(p, "SkipButton")->button);
    EXPECT_EQ(t->orderIndex, (current + 1) % 3);
    click(&actionIn(p, "ResetButton")->button);
    EXPECT_EQ(t->orders.count, 0u);
    EXPECT_TRUE(on(toggleIn(p, "GoToButton")));
    EXPECT_EQ(t->selectedOrder, 0xFFFFFFFFu);
}

TEST_F(TrainWindow, TheTemperamentChooserSendsTheChoice) {
    start();
    Train* t = ore();
    Window* p = openOrders(t);
    ToggleButton* b = toggleIn(p, "TemperamentButton");
    EXPECT_EQ(textOf(&b->button.label.component), zefAttr_TrainTemperament((int32_t)t->temperament)->letter);
    click(&b->button);
    EXPECT_TRUE(on(b));
    Window* chooser = nullptr;
    for (size_t i = 0; i < desktopCount(scene.desktop); i++)
        if (std::string(desktopGet(scene.desktop, i)->component.disposable.name) == "TrainTemperamentWindow")
            chooser = desktopGet(scene.desktop, i);
    ASSERT_NE(chooser, nullptr);
    click(&actionIn(chooser, "TEMPERAMENT_RIGID")->button);
    EXPECT_EQ(t->temperament, (uint32_t)TEMPERAMENT_RIGID);
    EXPECT_FALSE(on(b));
    EXPECT_EQ(textOf(&b->button.label.component), "R");
    scene.ss.controlLocks = TUI_LOCK_TEMPERAMENT;
    EXPECT_FALSE(enabled(b));
    scene.ss.controlLocks = 0;
}

TEST_F(TrainWindow, CtrlKeepsTheOtherPanelOpen) {
    start();
    Train* t = ore();
    Window* w = open(t);
    ToggleButton* orders = toggleIn(w, "OrdersButton");
    ToggleButton* info = toggleIn(w, "InformationButton");
    click(&info->button);
    ASSERT_NE(kvrTrainUIInfoWindow(t), nullptr);
    ctrl(true);
    click(&orders->button);
    ctrl(false);
    EXPECT_NE(kvrTrainUIOrdersWindow(t), nullptr);
    EXPECT_NE(kvrTrainUIInfoWindow(t), nullptr);
    EXPECT_TRUE(on(orders));
    EXPECT_TRUE(on(info));
    // Without Ctrl the other goes; the button closes its own.
    click(&info->button);
    click(&info->button);
    EXPECT_EQ(kvrTrainUIOrdersWindow(t), nullptr);
    EXPECT_NE(kvrTrainUIInfoWindow(t), nullptr);
    click(&info->button);
    EXPECT_EQ(kvrTrainUIInfoWindow(t), nullptr);
    EXPECT_FALSE(on(info));
}

// ---- information panel ----

TEST(TrainInfoFigures, ResourceAndFuelSteps) {
    struct Main {
        uint64_t frames;
        uint32_t count, main;
    } mains[] = {{0, 3, 0}, {59, 3, 0}, {60, 3, 1}, {179, 3, 2}, {180, 3, 0}, {30, 1, 0}, {30, 0, 0}};
    for (const Main& m : mains) EXPECT_EQ(ibMainResource(m.frames, m.count), m.main) << m.frames;
    const uint32_t two = RES_FUEL | RES_WASTE;
    EXPECT_EQ(ibShownFuel(two, 0), rvtOrd(RES_FUEL) < rvtOrd(RES_WASTE) ? rvtOrd(RES_FUEL) : rvtOrd(RES_WASTE));
    EXPECT_NE(ibShownFuel(two, 0), ibShownFuel(two, 60));
    EXPECT_EQ(ibShownFuel(two, 0), ibShownFuel(two, 120));
    EXPECT_EQ(ibShownFuel(0, 60), rvtOrd(RES_FUEL));
}

TEST_F(TrainWindow, TheInformationPanelShowsTheTrainsFigures) {
    start();
    Train* t = ore();
    Window* p = openInfo(t);
    ASSERT_NE(p, nullptr);
    auto text = [&](const char* name) { return textOf(findIn(p, name)); };
    t->fullLength = 3u << 20;
    EXPECT_EQ(text("LengthValue"), "3.0 tiles");
    t->fullLength = (3u << 20) + 1;
    EXPECT_EQ(text("LengthValue"), "3.1 tiles");
    t->mass = 200000;
    t->tareMass = 150000;
    t->fullMass = 250000;
    EXPECT_EQ(text("WeightValue"), "200t");
    EXPECT_EQ(text("TareValue"), "150t");
    EXPECT_EQ(text("MaxValue"), "250t");
    t->speed = 1u << 20;
    EXPECT_EQ(text("SpeedValue"), "900.00 m/s");
    // Overload while the full weight is more than the lowest gear can haul.
    const double spare = trainSpareMass(t);
    EXPECT_EQ(text("MarginTitle"), spare > 0 ? "Uphill overload:" : "Uphill headroom:");
    t->fullMass = 100000000;
    EXPECT_EQ(text("MarginTitle"), "Uphill overload:");
    t->fullMass = 1000;
    EXPECT_EQ(text("MarginTitle"), "Uphill headroom:");
    // Traction red while unpowered.
    Label* comb = reinterpret_cast<Label*>(findIn(p, "CombustionTraction"));
    Label* elec = reinterpret_cast<Label*>(findIn(p, "ElectricTraction"));
    t->combustionTraction = 400;
    t->electricTraction = 600;
    t->traction.fresh = 1;
    t->traction.anyFuel = 0;
    t->traction.electrified = 0;
    EXPECT_EQ(propReadColour(&comb->textColour, comb), 0xFFFF0000u);
    EXPECT_EQ(propReadColour(&elec->textColour, elec), 0xFFFF0000u);
    t->traction.anyFuel = 1;
    t->traction.electrified = 1;
    EXPECT_NE(propReadColour(&comb->textColour, comb), 0xFFFF0000u);
    EXPECT_NE(propReadColour(&elec->textColour, elec), 0xFFFF0000u);
    EXPECT_EQ(textOf(&elec->component), "+600kN");
    // The fuel labels step every 60 frames over the fuels burnt.
    t->fuelMask = RES_FUEL | RES_WASTE;
    t->fuelNeed[rvtOrd(RES_FUEL)] = 1;
    t->fuelNeed[rvtOrd(RES_WASTE)] = 2;
    scene.cycle.nextCycleLength = 36000;
    Label* cost = reinterpret_cast<Label*>(findIn(p, "FuelCost"));
    std::vector<std::string> seen;
    for (uint64_t f : {0, 59, 60, 120}) {
        scene.frames = f;
        seen.push_back(textOf(&cost->component) + tooltipOf(&cost->component).substr(0, 12));
    }
    EXPECT_EQ(seen[0], seen[1]);
    EXPECT_NE(seen[1], seen[2]);
    EXPECT_EQ(seen[0], seen[3]);
    t->fuelMask = 0;
    EXPECT_EQ(propReadPtr<const Sprite>(&cost->leftIcon, cost), &spr.icons.resources[rvtOrd(RES_FUEL)]);
    EXPECT_EQ(textOf(findIn(p, "FuelUsed")), "0");
    // Acceleration without mass is none rather than a division by zero.
    t->mass = 0;
    EXPECT_EQ(text("AccelValue"), "0.00 m/s\xC2\xB2");
}

TEST_F(TrainWindow, TheInformationTitleCountsLoadedCarriages) {
    start();
    Train* t = trainNewL(LOC, scene.trainCore, 0);
    trainAddVehicle(t, RVT_SKUGG);
    Window* p = openInfo(t);
    ASSERT_NE(p, nullptr);
    EXPECT_EQ(textOf(&p->title.component), "0/0 carriages loaded");
    trainAddVehicle(t, RVT_HOPPER);
    *trainVehicleAt(t, 1) = TrainVehicle{RVT_HOPPER, RES_ORE, 5000, 0};
    EXPECT_EQ(textOf(&p->title.component), "1/1 carriage loaded");
    trainAddVehicle(t, RVT_HOPPER);
    EXPECT_EQ(textOf(&p->title.component), "1/2 carriages loaded");
    // The strips follow the vehicle count.
    EXPECT_EQ(componentSizeHint(findIn(p, "CargoStrip")).x, 3 * 52);
    EXPECT_EQ(componentSizeHint(findIn(p, "VehicleStrip")).y, 16);
}

// ---- pictures ----

namespace {

// Pixels near the colour over the component.
int countOver(Component* c, uint32_t rgb, int tolerance) {
    const GuiPoint o = componentToGUI(c, GuiPoint{0, 0});
    int n = 0;
    for (int y = o.y; y < o.y + c->h && y < scenetest::H; y++)
        for (int x = o.x; x < o.x + c->w && x < scenetest::W; x++) {
            const uint8_t* px = &scenedraw::painted[((size_t)y * scenetest::W + x) * 4];
            n += abs(px[0] - (int)((rgb >> 16) & 0xFF)) <= tolerance &&
                 abs(px[1] - (int)((rgb >> 8) & 0xFF)) <= tolerance && abs(px[2] - (int)(rgb & 0xFF)) <= tolerance;
        }
    return n;
}

}  // namespace

class TrainWindowPicture : public TrainWindowGame {
protected:
    static void SetUpTestSuite() { scenedraw::loadModels(); }
    static void TearDownTestSuite() { scenedraw::unloadModels(); }
    Window* w = nullptr;
    void stage() {
        start();
        Train* t = ore();
        *trainVehicleAt(t, 1) = TrainVehicle{RVT_HOPPER, RES_ORE, 30000, 0};
        trainUpdateStats(t);
        t->icons[0] = 64 + 1;
        t->icons[1] = 0;
        t->icons[2] = 64 + 7;
        // Opened at the pointer, then the pointer over the empty sea.
        glfwSetMousePos(320, 60);
        scenedraw::present();
        w = open(t);
        glfwSetMousePos(scenetest::W - 40, scenetest::H / 2);
    }
    static void shoot(const char* name) {
        scenedraw::present();
        scenedraw::present();
        scenedraw::save(name);
    }
    static uint32_t colour(uint32_t slot) { return guiRoot.style->colors[slot] & 0xFFFFFF; }
};

TEST_F(TrainWindowPicture, TheWindowWithItsOrdersPanel) {
    stage();
    Train* t = ore();
    click(&toggleIn(w, "OrdersButton")->button);
    t->selectedOrder = 0;
    shoot("train-window-orders");
    Component* go = findIn(w, "GoButton");
    ASSERT_GT(go->w, 100);
    // The status text in the button text colour over the face.
    EXPECT_GT(countOver(go, colour(GUI_STYLE_BUTTON_TEXT), 40), 20);
    // The title's glyphs: icon pixels that are no title colour.
    EXPECT_GT(countOver(&w->title.component, colour(GUI_STYLE_WINDOW), 8), 0);
    EXPECT_LT(countOver(&w->title.component, colour(GUI_STYLE_WINDOW), 8), w->title.component.w * w->title.component.h);
    Window* orders = kvrTrainUIOrdersWindow(t);
    ASSERT_NE(orders, nullptr);
    Bar* list = reinterpret_cast<Bar*>(findIn(orders, "OrderList"));
    ASSERT_EQ(barCount(list), 2u);
    // The selected row is highlighted; both carry text.
    const uint32_t hl = colour(GUI_STYLE_BUTTON_ON);
    EXPECT_GT(countOver(barGet(list, 0), hl, 3), barGet(list, 0)->w * 4);
    EXPECT_EQ(countOver(barGet(list, 1), hl, 3), 0);
    EXPECT_GT(countOver(barGet(list, 1), colour(GUI_STYLE_BUTTON_TEXT), 40), 20);
    // Below the train window, not over it.
    const GuiPoint a = componentToGUI(&w->component, GuiPoint{0, 0});
    const GuiPoint b = componentToGUI(&orders->component, GuiPoint{0, 0});
    EXPECT_GE(b.y, a.y + w->component.h);
}

// An order whose mask names no single resource (none the commands make)
// paints its row with the no-resource icon, never an icon past the table.
TEST_F(TrainWindowPicture, AnOrderOfNoSingleResourcePaintsItsRow) {
    stage();
    Train* t = ore();
    click(&toggleIn(w, "OrdersButton")->button);
    Window* orders = kvrTrainUIOrdersWindow(t);
    ASSERT_NE(orders, nullptr);
    Bar* list = reinterpret_cast<Bar*>(findIn(orders, "OrderList"));
    for (int32_t mask : {INT32_MIN, 0, 0x30000}) {
        SCOPED_TRACE(mask);
        for (uint32_t i = 0; i < t->orders.count; i++) {
            trainOrderAt(t, i)->loadingMode = 1;
            trainOrderAt(t, i)->resourceMask = mask;
        }
        scenedraw::present();
        scenedraw::present();
        EXPECT_GT(countOver(barGet(list, 1), colour(GUI_STYLE_BUTTON_TEXT), 40), 20);
    }
}

TEST_F(TrainWindowPicture, TheWindowWithItsInformationPanel) {
    stage();
    Train* t = ore();
    click(&toggleIn(w, "InformationButton")->button);
    shoot("train-window-info");
    Window* info = kvrTrainUIInfoWindow(t);
    ASSERT_NE(info, nullptr);
    for (const char* name : {"LengthValue", "WeightValue", "SpeedValue", "CombustionTraction"})
        EXPECT_GT(countOver(findIn(info, name), colour(GUI_STYLE_LABEL_TEXT), 40), 10) << name;
    // The loaded hopper's ore icon and amounts in the cargo strip.
    Component* cargo = findIn(info, "CargoStrip");
    EXPECT_GT(countOver(cargo, 0x808080, 2), cargo->w);
    EXPECT_GT(countOver(cargo, colour(GUI_STYLE_BUTTON_TEXT), 40), 30);
}

TEST_F(TrainWindowPicture, TheShuntPanelWithTwoTrains) {
    stage();
    Train* t = ore();
    click(&toggleIn(w, "ShuntButton")->button);
    Window* shunt = kvrTrainUIShuntWindow(t);
    ASSERT_NE(shunt, nullptr);
    scene.trainClick(trains.shunter);
    click(&actionIn(shunt, "TakeButton")->button);
    shoot("train-window-shunt");
    // Both trains drawn in the swapper as their models: far more of each
    // 16-pixel row covered than the mark icons alone cover.
    Component* arranger = findIn(shunt, "TrainArranger");
    ASSERT_GE(arranger->h, 34);
    const GuiPoint o = componentToGUI(arranger, GuiPoint{0, 0});
    const uint32_t bg = colour(GUI_STYLE_LABEL_BG);
    for (int row = 0; row < 2; row++) {
        int covered = 0;
        const int y0 = o.y + arranger->h / 2 - 17 + row * 18;
        for (int y = y0; y < y0 + 16 && y < scenetest::H; y++)
            for (int x = o.x; x < o.x + arranger->w && x < scenetest::W; x++) {
                const uint8_t* px = &scenedraw::painted[((size_t)y * scenetest::W + x) * 4];
                covered += abs(px[0] - (int)((bg >> 16) & 0xFF)) + abs(px[1] - (int)((bg >> 8) & 0xFF)) +
                               abs(px[2] - (int)(bg & 0xFF)) > 24;
            }
        EXPECT_GT(covered, 400) << "row " << row;
    }
    // The go buttons carry their words.
    for (const char* name : {"SHUNT_PLAN_AFTER_OTHER", "SHUNT_PLAN_IMMEDIATELY"})
        EXPECT_GT(countOver(findIn(shunt, name), colour(GUI_STYLE_BUTTON_TEXT), 40), 20) << name;
}

// The editor stands above the train window, or below it when there is no
// room above: never over the window's title and its own toggle.
TEST_F(TrainWindowPicture, TheIconEditorAboveTheWindowOrBelowNearTheTop) {
    const struct Row {
        const char* picture;
        int32_t y;
        bool above;
    } rows[] = {{"train-window-icons", 320, true}, {"train-window-icons-top", 40, false}};
    stage();
    Train* t = ore();
    for (const Row& row : rows) {
        SCOPED_TRACE(row.picture);
        w->component.y = row.y;
        click(&toggleIn(w, "IconEditButton")->button);
        Window* icons = kvrTrainUIIconWindow(t);
        ASSERT_NE(icons, nullptr);
        shoot(row.picture);
        const GuiPoint a = componentToGUI(&w->component, GuiPoint{0, 0});
        const GuiPoint b = componentToGUI(&icons->component, GuiPoint{0, 0});
        if (row.above) {
            EXPECT_LE(b.y + icons->component.h, a.y + 1) << "above the train window";
        } else {
            EXPECT_GE(b.y, a.y + w->component.h - 1) << "below the train window";
        }
        EXPECT_EQ(b.x + icons->component.w, a.x + w->component.w) << "right edges aligned";
        // Glyphs: pixels of the grid that are neither button face nor text.
        Component* grid = findIn(icons, "IconGrid");
        EXPECT_LT(countOver(grid, colour(GUI_STYLE_BUTTON), 6), grid->w * grid->h * 9 / 10);
        // The toggle, still in sight, closes the editor.
        click(&toggleIn(w, "IconEditButton")->button);
        EXPECT_EQ(kvrTrainUIIconWindow(t), nullptr);
    }
}

TEST_F(TrainWindowPicture, TheGoToToolOverAStation) {
    stage();
    Train* t = ore();
    click(&toggleIn(w, "OrdersButton")->button);
    Window* orders = kvrTrainUIOrdersWindow(t);
    ASSERT_NE(orders, nullptr);
    click(&toggleIn(orders, "GoToButton")->button);
    ASSERT_NE(scene.tool, nullptr);
    // The camera on the mine's station, the pointer over its middle tile.
    using namespace worldfixture;
    const KVRStructure* station = &world.mineStation->base;
    V3 at{MINE_STATION_X + 1.5f, MINE_STATION_Y + 0.5f, station->z * 0.25f};
    scene.camera.view.target.value = at;
    // The windows on the right, clear of the station in the middle.
    w->component.x = 640;
    scenedraw::present();
    KVRView* view = &scene.camera.view;
    kvrViewProjectPoint(view, &at);
    const GuiPoint o = componentToGUI(&view->component, GuiPoint{0, 0});
    glfwSetMousePos(o.x + (int)at.x, o.y + (int)at.y);
    shoot("train-window-goto");
    EXPECT_EQ(view->cursor.x, MINE_STATION_X + 1);
    EXPECT_EQ(view->cursor.y, MINE_STATION_Y);
    EXPECT_EQ(scene.toolIcon, &spr.icons.goTo[0]);
    // The white preview square round the pointer.
    int white = 0;
    for (int y = (int)at.y - 40; y < (int)at.y + 40; y++)
        for (int x = (int)at.x - 60; x < (int)at.x + 60; x++) {
            if (x < 0 || y < 0 || x >= scenetest::W || y >= scenetest::H) continue;
            const uint8_t* px = &scenedraw::painted[((size_t)(o.y + y) * scenetest::W + o.x + x) * 4];
            white += px[0] > 245 && px[1] > 245 && px[2] > 245;
        }
    EXPECT_GT(white, 60);
}

namespace {

// Where the pixels near the colour lie in [x0, x1) x [y0, y1) of the frame.
struct Spread {
    int n = 0;
    int x0 = INT32_MAX, y0 = INT32_MAX, x1 = INT32_MIN, y1 = INT32_MIN;
};
Spread spreadOf(uint32_t rgb, int tolerance, int x0, int y0, int x1, int y1) {
    Spread s;
    for (int y = y0 < 0 ? 0 : y0; y < y1 && y < scenetest::H; y++)
        for (int x = x0 < 0 ? 0 : x0; x < x1 && x < scenetest::W; x++) {
            const uint8_t* px = &scenedraw::painted[((size_t)y * scenetest::W + x) * 4];
            if (abs(px[0] - (int)((rgb >> 16) & 0xFF)) > tolerance ||
                abs(px[1] - (int)((rgb >> 8) & 0xFF)) > tolerance || abs(px[2] - (int)(rgb & 0xFF)) > tolerance)
                continue;
            s.n++;
            s.x0 = x < s.x0 ? x : s.x0, s.x1 = x + 1 > s.x1 ? x + 1 : s.x1;
            s.y0 = y < s.y0 ? y : s.y0, s.y1 = y + 1 > s.y1 ? y + 1 : s.y1;
        }
    return s;
}

}  // namespace

// The orders panel's map tools drawn over the map: the square under the
// pointer and the name of the building it would pick.
class OrderToolPicture : public TrainWindowPicture {
protected:
    Window* orders = nullptr;
    void stageTools() {
        stage();
        click(&toggleIn(w, "OrdersButton")->button);
        orders = kvrTrainUIOrdersWindow(ore());
        ASSERT_NE(orders, nullptr);
        ore()->selectedOrder = 0;  // Retarget wants a selection to start
        // The windows on the left, clear of the pointer and the labels.
        w->component.x = 0;
        w->component.y = 40;
    }
    static float ground(int32_t x, int32_t y) { return scene.map.heights[y][x] * 0.25f; }
    // The camera on (cx, cy), the pointer over tile (x, y), then a fresh tool
    // of the panel's button (none: no tool) and the frame drawn. Returns the
    // pointer's place.
    GuiPoint pointAt(const char* tool, float cx, float cy, int32_t x, int32_t y) {
        sceneSetTool(nullptr);
        scene.camera.view.target.value = V3{cx, cy, ground((int32_t)cx, (int32_t)cy)};
        scenedraw::present();
        const GuiPoint p = scenedraw::at(x + 0.5f, y + 0.5f, ground(x, y));
        glfwSetMousePos(p.x, p.y);
        if (tool) click(&toggleIn(orders, tool)->button);
        scenedraw::present();
        scenedraw::present();
        EXPECT_EQ(scene.camera.view.cursor.x, x);
        EXPECT_EQ(scene.camera.view.cursor.y, y);
        return p;
    }
    GuiPoint pointAtStation(const char* tool, const KVRStructure* s, int32_t x, int32_t y) {
        return pointAt(tool, s->rect.x + s->rect.w * 0.5f, s->rect.y + s->rect.h * 0.5f, x, y);
    }
};

TEST_F(OrderToolPicture, TheSquareIsRedWhereAReleaseWouldBeRefused) {
    stageTools();
    using namespace worldfixture;
    Train* own = ore();
    Train* other = trains.shunter;
    for (Train* x : {own, other}) kvrNetAction(&ZEF_TYPE_NetTrainGo, NetTrainGo{x->id, false});
    const int32_t ownEnd = putOnTheLoop(own, LOOP_X0 + 1, 12);
    const int32_t otherEnd = putOnTheLoop(other, 13, 19);
    ASSERT_GT(ownEnd, 0);
    ASSERT_GT(otherEnd, 0);
    const int32_t emptyX = MINE_STATION_X, emptyY = MINE_STATION_Y + 2;
    ASSERT_EQ(scene.map.structureGrid[emptyY][emptyX], nullptr);
    const float sx = MINE_STATION_X + 1.5f, sy = MINE_STATION_Y + 0.5f, ly = LOOP_Y0 + 0.5f;
    struct Case {
        const char* tool;
        float cx, cy;  // the camera
        int32_t x, y;  // the pointer's tile
        bool red;
    } cases[] = {
        {"GoToButton", sx, sy, MINE_STATION_X + 1, MINE_STATION_Y, false},
        {"GoToButton", sx, sy, emptyX, emptyY, true},
        {"RetargetButton", sx, sy, emptyX, emptyY, true},
        {"CopyButton", sx, sy, MINE_STATION_X + 1, MINE_STATION_Y, true},  // a building is no train
        {"CopyButton", ownEnd + 0.5f, ly, ownEnd, LOOP_Y0, true},          // nor is the panel's own
        {"CopyButton", otherEnd + 0.5f, ly, otherEnd, LOOP_Y0, false},
        {"GoToButton", otherEnd + 0.5f, ly, otherEnd, LOOP_Y0, true},  // a train is no building
    };
    for (const Case& c : cases) {
        const GuiPoint p = pointAt(c.tool, c.cx, c.cy, c.x, c.y);
        if (&c == &cases[1]) scenedraw::save("train-window-goto-refused");
        int red = 0, white = 0;
        for (int y = p.y - 40; y < p.y + 40; y++)
            for (int x = p.x - 60; x < p.x + 60; x++) {
                if (x < 0 || y < 0 || x >= scenetest::W || y >= scenetest::H) continue;
                const uint8_t* px = &scenedraw::painted[((size_t)y * scenetest::W + x) * 4];
                red += px[0] > 230 && px[1] < 40 && px[2] < 40;
                white += px[0] > 245 && px[1] > 245 && px[2] > 245;
            }
        EXPECT_GT(c.red ? red : white, 60) << c.tool << " at " << c.x << ", " << c.y;
        EXPECT_LT(c.red ? white : red, 10) << c.tool << " at " << c.x << ", " << c.y;
    }
}

TEST_F(OrderToolPicture, GoToAndRetargetNameTheHoveredBuilding) {
    stageTools();
    using namespace worldfixture;
    KVRStructure* mine = &world.mineStation->base;
    KVRStructure* mill = &world.millStation->base;
    const char* owned = mine->disposable.name;  // the station frees its own name
    const int32_t emptyX = MINE_STATION_X, emptyY = MINE_STATION_Y + 2;
    ASSERT_EQ(scene.map.structureGrid[emptyY][emptyX], nullptr);
    struct Case {
        const char* tool;  // null: no tool
        KVRStructure* station;
        const char* name;  // the mine station's name for the case, null: its own
        bool overIt, label;
    } cases[] = {
        {"GoToButton", mine, nullptr, true, true},
        {"GoToButton", mine, "Pit", true, true},
        {"RetargetButton", mill, nullptr, true, true},
        {"CopyButton", mine, nullptr, true, false},  // copying picks trains, not buildings
        {"GoToButton", mine, nullptr, false, false},
        {nullptr, mine, nullptr, true, false},  // no tool: only the view's own see-through name
    };
    for (const Case& c : cases) {
        KVRStructure* s = c.station;
        mine->disposable.name = c.name ? c.name : owned;
        pointAtStation(c.tool, s, c.overIt ? s->rect.x + 1 : emptyX, c.overIt ? s->rect.y : emptyY);
        if (&c == &cases[0]) scenedraw::save("train-window-goto-name");
        const std::string what = std::string(c.tool ? c.tool : "no tool") + " " + s->disposable.name +
                                 (c.overIt ? "" : " (pointer beside it)");
        // The name on its opaque box, centred over the building's north-east
        // corner, as wide and high as the name's text and a margin.
        const GuiPoint a = scenedraw::at((float)(s->rect.x + s->rect.w), (float)s->rect.y, s->z * 0.25f + 0.5f);
        const Spread box = spreadOf(0x204080, 2, a.x - 200, a.y - 40, a.x + 200, a.y + 8);
        if (!c.label) {
            EXPECT_LT(box.n, 20) << what;
            continue;
        }
        TextState ts{};
        textStateValidate(&ts, &fonts.ubuntu12, s->disposable.name, 0, 0, 0.5f, 1.0f);
        EXPECT_EQ(box.x1 - box.x0, ts.width + 4) << what;
        EXPECT_EQ(box.y1 - box.y0, ts.height + 2) << what;
        EXPECT_NEAR(box.x0, a.x - ts.width / 2 - 2, 1) << what;
        EXPECT_NEAR(box.y1, a.y + 1, 1) << what;
        textStateDestroy(&ts);
        EXPECT_GT(spreadOf(0xFFFFFF, 40, box.x0, box.y0, box.x1, box.y1).n, 20) << what << ": the text on it";
    }
    mine->disposable.name = owned;
}
