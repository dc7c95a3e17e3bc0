// The Shunting tutorial played through as its lines ask, the player's actions
// given as the windows' own buttons, the Shunt tool's picks and the commands
// the core's list sends: its world, the two shunting orders with the wrong
// ones undone and the hint counted down, a save in the middle that resumes,
// the saves that the resume refuses, and the Flatcars recycled at the end.
#include <stdio.h>

#include <string>
#include <vector>

#include "MapGen.h"
#include "SceneFixture.h"
#include "TutorialGame.h"
#include "SmallGame.h"
#include "Views.h"
#include "gui/Button.h"
#include "gui/Window.h"
#include "scenario/Scenario.h"
#include "scenario/ScenarioState.h"
#include "scenario/TutorialShared.h"
#include "structures/Industry.h"
#include "structures/Structure.h"
#include "structures/TrainCore.h"
#include "structures/TrainStation.h"
#include "tool/CoreTools.h"
#include "tool/ScenarioTools.h"
#include "vehicles/Train.h"
#include "vehicles/TrainActions.h"
#include "vehicles/TrainUI.h"
#include "vehicles/TrainList.h"

namespace {

using scenetest::SceneGame;

enum : uint32_t { ORE, METAL, SHUNT };
constexpr int32_t TURNTABLE_X = 30, TURNTABLE_Y = 54;
constexpr const char WRONG[] = "You're doing it wrong, try again";

class Shunting : public tutorialtest::TutorialGame {
public:  // the case tables' steps call in
    void SetUp() override {
        SceneGame::SetUp();
        kvrScenarioBeginShunting(KVR_SCENARIO_SHUNTING, false);
    }
    // Ticks until the line exists; false after limit ticks.
    bool reach(ScnKey key, uint32_t limit = 300) {
        for (uint32_t i = 0; i < limit && !line(key); i++) tick();
        return line(key) != nullptr;
    }
    // Ticks until the condition holds; false after limit ticks.
    template <typename F>
    bool until(F done, uint32_t limit) {
        for (uint32_t i = 0; i < limit && !done(); i++) tick();
        return done();
    }
    Train* train(uint32_t i) { return tutTrainAt(i); }
    KVRStructure* turntable() { return scene.map.structureGrid[TURNTABLE_Y][TURNTABLE_X]; }
    Component* panel(uint32_t i) {
        Window* w = kvrTrainUIShuntWindow(train(i));
        return w ? &w->component : nullptr;
    }

    // ---- the player's actions ----
    // A click on the train (its window opens), laid out by a frame.
    void openTrain(uint32_t i) {
        kvrTrainUIShow(train(i));
        ASSERT_NE(tutTrainWindow(train(i)), nullptr);
        frame();
    }
    void openPanel(uint32_t i) {
        if (!tutTrainWindow(train(i))) openTrain(i);
        if (HasFatalFailure()) return;
        press(tutTrainWindow(train(i)), "ShuntButton");
        ASSERT_NE(panel(i), nullptr);
        frame();
    }
    // A click on a train while the Shunt tool picks one (the list's click).
    void pickTrain(uint32_t i) {
        ASSERT_NE(scene.trainClick, nullptr) << "no tool picks a train";
        scene.trainClick(train(i));
    }
    // The vehicle swapper of the train's panel: a click on vehicle v of
    // train t in the row (0 top, 1 bottom).
    void swapperClick(uint32_t i, int32_t row, const Train* t, uint32_t v) {
        Component* c = named(panel(i), "TrainArranger");
        ASSERT_NE(c, nullptr);
        ASSERT_LT(v, trainVehicleCount(t));
        if (c->h < 34) c->h = 34;
        // The swapper draws a vehicle as wide as the depot lists do.
        const auto width = [&](uint32_t k) { return trainListVehicleWidth(trainVehicleAt(t, k)->type); };
        int32_t x = width(v) / 2;
        for (uint32_t k = 0; k < v; k++) x += width(k);
        const int32_t y = row == 0 ? c->h / 2 - 8 : c->h / 2 + 8;
        // No other component holds the mouse.
        guiRoot.captured = nullptr;
        guiRoot.captureMask = 0;
        guiRoot.hovered = c;
        mbState[MB_LEFT] = INPUT_PRESSED | INPUT_HELD;
        c->update(c, GuiPoint{x, y});
        mbState[MB_LEFT] = 0;
        c->update(c, GuiPoint{x, y});
        guiRoot.hovered = nullptr;
    }
    ShuntPanelState panelState(uint32_t i) {
        ShuntPanelState p{};
        EXPECT_TRUE(kvrTrainUIShuntPanelState(train(i), &p));
        return p;
    }
    uint32_t marks(const BitSet* set, const Train* t) {
        uint32_t n = 0;
        for (uint32_t v = 0; v < trainVehicleCount(t); v++) n += v < set->wordCount * 32 && bitSetGet(set, v);
        return n;
    }

    // ---- the lessons ----
    // FIR0 and FIR1: the Ore Train's window, then the long line read.
    void toTheFirstOrder() {
        ASSERT_TRUE(reach("FIR0", 2));
        tick();
        EXPECT_EQ(status("FIR0"), SCN_OPEN);
        EXPECT_GT(scene.scenario.worldHighlights.count, 0u) << "the train on the map";
        openTrain(ORE);
        if (HasFatalFailure()) return;
        ASSERT_TRUE(reach("FIR1", 2));
        EXPECT_EQ(status("FIR0"), SCN_DONE);
        EXPECT_EQ(status("FIR1"), SCN_OPEN);
        EXPECT_EQ(scene.ss.controlLocks & KVR_LOCK_SHUNT, KVR_LOCK_SHUNT) << "not before the line is read";
        ASSERT_TRUE(reach("FIR2", 260));
        EXPECT_EQ(scene.ss.controlLocks, ~(uint32_t)(KVR_LOCK_PAUSING | KVR_LOCK_SHUNT));
    }
    // The Shunt Train's panel with the Ore Train and the turntable picked, as
    // FIR2 to FIR6 ask (each pointed at first).
    void setUpFirstPanel() {
        tick();
        EXPECT_EQ(status("FIR2"), SCN_OPEN);
        openTrain(SHUNT);
        if (HasFatalFailure()) return;
        tick();
        EXPECT_EQ(status("FIR2"), SCN_DONE);
        EXPECT_EQ(status("FIR3"), SCN_OPEN);
        EXPECT_TRUE(framed(named(tutTrainWindow(train(SHUNT)), "ShuntButton")));
        openPanel(SHUNT);
        if (HasFatalFailure()) return;
        tick();
        EXPECT_EQ(status("FIR3"), SCN_DONE);
        EXPECT_EQ(status("FIR4"), SCN_OPEN);
        EXPECT_EQ(panelState(SHUNT).picking, 1) << "a fresh panel picks the other train";
        EXPECT_GT(scene.scenario.worldHighlights.count, 0u) << "the Ore Train";
        pickTrain(ORE);
        if (HasFatalFailure()) return;
        tick();
        EXPECT_EQ(status("FIR4"), SCN_DONE);
        EXPECT_EQ(status("FIR5"), SCN_OPEN);
        EXPECT_EQ(panelState(SHUNT).picking, 2);
        EXPECT_TRUE(framedOnMap(turntable()));
        mapClick(TURNTABLE_X, TURNTABLE_Y);
        ASSERT_EQ(panelState(SHUNT).garage, turntable());
        tick();
        EXPECT_EQ(status("FIR5"), SCN_DONE);
        // The panel marks the window's carriages from the start.
        EXPECT_EQ(status("FIR6"), SCN_DONE);
        EXPECT_EQ(status("FIR7"), SCN_OPEN);
        EXPECT_TRUE(framed(named(panel(SHUNT), "SHUNT_PLAN_IMMEDIATELY")));
    }
    // FIR7 to FIRA: "Go (asap)" and the handover at the turntable.
    void handOver() {
        press(panel(SHUNT), "SHUNT_PLAN_IMMEDIATELY");
        if (HasFatalFailure()) return;
        ASSERT_TRUE(reach("FIR8", 2));
        EXPECT_EQ(scene.scenario.step, 16u);
        EXPECT_EQ(status("FIR7"), SCN_DONE);
        EXPECT_EQ(scene.ss.controlLocks, ~(uint32_t)KVR_LOCK_PAUSING) << "the order cannot be cancelled now";
        ASSERT_TRUE(reach("FIR9", 8000)) << "the handover";
        EXPECT_EQ(scene.scenario.step, 32u);
        EXPECT_EQ(trainVehicleCount(train(ORE)), 12u) << "the Hoppers joined the Ore Train";
        EXPECT_EQ(trainVehicleCount(train(SHUNT)), 1u);
        EXPECT_EQ(train(SHUNT)->mode, (uint32_t)TRAIN_MODE_RETURN) << "it heads home";
        EXPECT_EQ(status("FIR9"), SCN_INFO);
        ASSERT_TRUE(reach("FIRA", 130));
        EXPECT_EQ(status("FIRA"), SCN_TIP);
        ASSERT_TRUE(reach("SEC0", 130));
    }
    // SEC0 to SEC4: the Metal Train's panel with 2 Flatcars marked, sent.
    void dropFlatcars() {
        tick();
        EXPECT_EQ(status("SEC0"), SCN_OPEN);
        EXPECT_EQ(scene.ss.controlLocks, ~(uint32_t)(KVR_LOCK_PAUSING | KVR_LOCK_SHUNT));
        openTrain(METAL);
        if (HasFatalFailure()) return;
        tick();
        EXPECT_EQ(status("SEC1"), SCN_OPEN);
        EXPECT_TRUE(framed(named(tutTrainWindow(train(METAL)), "ShuntButton")));
        openPanel(METAL);
        if (HasFatalFailure()) return;
        tick();
        EXPECT_EQ(status("SEC2"), SCN_INFO);
        // Every carriage marked at first: too many.
        EXPECT_EQ(status("SEC3"), SCN_OPEN);
        EXPECT_TRUE(framed(named(panel(METAL), "ClearButton")));
        press(panel(METAL), "ClearButton");
        tick();
        EXPECT_TRUE(framed(named(panel(METAL), "TrainArrangerScrollPane")));
        swapperClick(METAL, 1, train(METAL), 5);
        swapperClick(METAL, 1, train(METAL), 6);
        if (HasFatalFailure()) return;
        EXPECT_EQ(marks(panelState(METAL).ownMarks, train(METAL)), 2u);
        tick();
        EXPECT_EQ(status("SEC3"), SCN_DONE);
        EXPECT_EQ(status("SEC4"), SCN_OPEN);
        EXPECT_TRUE(framed(named(panel(METAL), "SHUNT_PLAN_IMMEDIATELY")));
        press(panel(METAL), "SHUNT_PLAN_IMMEDIATELY");
        if (HasFatalFailure()) return;
        ASSERT_TRUE(reach("SEC5", 2));
        EXPECT_EQ(scene.scenario.step, 48u);
        EXPECT_EQ(scene.ss.controlLocks, ~(uint32_t)KVR_LOCK_PAUSING);
        ASSERT_TRUE(reach("SEC7", 250));
        EXPECT_EQ(status("SEC6"), SCN_TIP);
    }
    // SEC7 and SEC8: the drop at the core, then the Flatcars recycled.
    Train* theDroppedFlatcars() {
        for (uint32_t i = 0; i < tutTrainCount(); i++) {
            Train* t = train(i);
            if (t->depot == scene.trainCore && !t->go && trainVehicleCount(t) > 0 &&
                trainVehicleAt(t, 0)->type == RVT_FLATCAR)
                return t;
        }
        return nullptr;
    }
    void recycle() {
        ASSERT_TRUE(reach("SEC8", 20000)) << "the Metal Train reaches the core";
        EXPECT_EQ(scene.scenario.step, 64u);
        EXPECT_EQ(trainVehicleCount(train(METAL)), 12u);
        EXPECT_EQ(train(METAL)->go, 1) << "it works on";
        Train* dropped = theDroppedFlatcars();
        ASSERT_NE(dropped, nullptr);
        EXPECT_EQ(trainVehicleCount(dropped), 2u);
        EXPECT_EQ(scene.ss.controlLocks, ~(uint32_t)(KVR_LOCK_PAUSING | KVR_LOCK_TRAINS | KVR_LOCK_REARRANGE));
        tick();
        EXPECT_TRUE(framedOnMap(scene.trainCore)) << "the core's window first";
        kvrCoreWindowShow();
        ASSERT_NE(ctWindow(), nullptr);
        frame();
        tick();
        EXPECT_TRUE(framed(named(reinterpret_cast<Component*>(ctWindow()), "DeleteArea")));
        EXPECT_EQ(status("SEC8"), SCN_OPEN);
        EXPECT_EQ(scene.ss.gameOver, 0);
        // One of the two gone: the other still keeps the goal open.
        dismantle(dropped, 1, false);
        ASSERT_EQ(trainVehicleCount(dropped), 1u);
        tick(2);
        EXPECT_EQ(status("SEC8"), SCN_OPEN);
        EXPECT_EQ(scene.ss.gameOver, 0);
        dismantle(dropped);
        tick();
        EXPECT_EQ(status("SEC8"), SCN_DONE);
    }
    // A new tutorial in place of the running game.
    void again() {
        if (disposableIsLive(&scene.disposable)) dispose(&scene.disposable);
        kvrScenarioBeginShunting(KVR_SCENARIO_SHUNTING, false);
    }
    // What the reset of a wrong order leaves: no shunt orders, the Shunt
    // Train heading home, the others at their orders, the countdown set.
    void expectReset() {
        for (uint32_t i : {ORE, METAL, SHUNT}) {
            EXPECT_EQ(train(i)->shuntOrder.target, nullptr) << "train " << i;
            EXPECT_EQ(train(i)->shuntPartner, nullptr) << "train " << i;
            EXPECT_EQ(train(i)->go, 1) << "train " << i;
        }
        EXPECT_EQ(train(SHUNT)->mode, (uint32_t)TRAIN_MODE_RETURN);
        EXPECT_EQ(train(METAL)->mode, (uint32_t)TRAIN_MODE_ORDERS);
        EXPECT_EQ(train(ORE)->mode, (uint32_t)TRAIN_MODE_ORDERS);
        EXPECT_EQ(scene.scenario.hold, 240u);
    }
    // Vehicles dragged from the core's list onto "DeleteArea": one, or it
    // and every one behind it.
    void dismantle(const Train* t, uint8_t vehicle = 0, bool multi = true) {
        kvrNetAction(&ZEF_TYPE_NetDelVehicles, NetDelVehicles{t->id, vehicle, multi});
    }
    // Saved and loaded back; false when the load was refused.
    bool reload() {
        std::vector<uint8_t> save = smallgame::savedBytes();
        InputStream in = memoryInputStream(save.size(), save.data());
        return sceneLoadStream(&in, "shunting");
    }
};

TEST_F(Shunting, BuildsItsWorld) {
    EXPECT_EQ(scene.scenario.scenario, KVR_SCENARIO_SHUNTING);
    EXPECT_EQ(scene.ss.gameMode, 3);
    EXPECT_EQ(kvrMapGetHeight(&scene.map, 5, 40), 12);
    ASSERT_NE(scene.trainCore, nullptr);
    EXPECT_EQ(scene.trainCore->rect.x, 29);
    EXPECT_EQ(scene.trainCore->rect.y, 20);
    ASSERT_NE(scene.townHall, nullptr);
    EXPECT_EQ(scene.townHall->rect.x, 48);
    EXPECT_EQ(scene.townHall->rect.y, 15);
    ASSERT_NE(turntable(), nullptr);
    EXPECT_TRUE(turntable()->flags & KVR_STRUCT_TURNTABLE);
    // The four stations, two on each industry; the mine and the mill stocked.
    const char* const names[4] = {"Steel Station A", "Steel Station B", "Ore Station A", "Ore Station B"};
    static constexpr int32_t AT[4] = {25, 26, 36, 35};
    for (uint32_t i = 0; i < 4; i++) {
        KVRStructure* s = reinterpret_cast<KVRStructure*>(scnFindStation(names[i]));
        EXPECT_EQ(s->rect.x, AT[i]) << names[i];
        EXPECT_EQ(s->rect.y, 54) << names[i];
        EXPECT_EQ(s->rect.h, 7) << names[i];
        ASSERT_NE(s->industry, nullptr);
    }
    KVRIndustry* mill = reinterpret_cast<KVRStructure*>(scnFindStation("Steel Station A"))->industry;
    KVRIndustry* mine = reinterpret_cast<KVRStructure*>(scnFindStation("Ore Station B"))->industry;
    EXPECT_EQ(mill, reinterpret_cast<KVRStructure*>(scnFindStation("Steel Station B"))->industry);
    EXPECT_NE(mill, mine);
    EXPECT_EQ(mill->primary->rect.x, 21);
    EXPECT_EQ(mine->primary->rect.x, 37);
    const uint32_t food = rvtOrd(RES_FOOD), fuel = rvtOrd(RES_FUEL);
    EXPECT_GT(mine->capacity.amount[fuel], 0);
    EXPECT_EQ(mine->stock.amount[food], mine->capacity.amount[food]);
    EXPECT_EQ(mine->stock.amount[fuel], mine->capacity.amount[fuel]);
    EXPECT_EQ(mill->stock.amount[food], mill->capacity.amount[food]);
    // Track, the signals at the turntable's junction and down the main line.
    EXPECT_EQ(scene.map.tiles[53][30], 0x20007Bu);
    EXPECT_EQ(scene.map.tiles[52][30], 0x200046u);
    EXPECT_EQ(scene.map.tiles[52][31], 0u);
    EXPECT_EQ(scene.map.tiles[62][26], 0x200048u);
    EXPECT_EQ(scene.map.tiles[30][32] & 0xFF, 0x42u);
    EXPECT_EQ(scene.map.tiles[53][29] >> 8 & 0xFF, 0x10u) << "the junction's signal";
    EXPECT_EQ(scene.map.tiles[28][30] >> 8 & 0xFF, 0x10u);
    EXPECT_EQ(scene.map.tiles[28][32] >> 8 & 0xFF, 0x50u);
    EXPECT_EQ(scene.map.tiles[29][32] >> 8 & 0xFF, 0x00u);
    // The three trains: the Ore Train in the turntable, the other two in the
    // core, the two at work with their orders.
    ASSERT_EQ(tutTrainCount(), 3u);
    EXPECT_EQ(train(ORE)->depot, turntable());
    EXPECT_EQ(train(ORE)->orders.count, 2u);
    EXPECT_EQ(train(ORE)->go, 1);
    EXPECT_EQ(trainVehicleCount(train(ORE)), 3u);
    EXPECT_EQ(train(METAL)->depot, scene.trainCore);
    ASSERT_EQ(train(METAL)->orders.count, 6u);
    EXPECT_EQ(trainOrderAt(train(METAL), 0)->resourceMask, (int32_t)RES_FOOD);
    EXPECT_EQ(trainOrderAt(train(METAL), 2)->waiting, 0);
    EXPECT_EQ(trainOrderAt(train(METAL), 3)->waiting, 3);
    EXPECT_EQ(trainOrderAt(train(METAL), 5)->loadingMode, 2);
    EXPECT_EQ(trainOrderAt(train(METAL), 5)->resourceMask, (int32_t)RES_METAL);
    EXPECT_EQ(trainVehicleCount(train(METAL)), 14u);
    EXPECT_EQ(trainVehicleAt(train(METAL), 13)->type, (uint32_t)RVT_FLATCAR);
    EXPECT_EQ(train(SHUNT)->depot, scene.trainCore);
    EXPECT_EQ(train(SHUNT)->orders.count, 0u);
    EXPECT_EQ(train(SHUNT)->go, 0);
    EXPECT_EQ(trainVehicleCount(train(SHUNT)), 10u);
    EXPECT_EQ(trainVehicleAt(train(SHUNT), 0)->type, (uint32_t)RVT_SPINGARU);
    // The Solar Farm in the corner with its 49 panels.
    ASSERT_NE(scene.map.structureGrid[1][1], nullptr);
    EXPECT_EQ(scene.map.structureGrid[7][7], scene.map.structureGrid[1][1]);
    Window* w = kvrScenarioToolsWindow();
    ASSERT_NE(w, nullptr);
    EXPECT_EQ(w->anchor, reinterpret_cast<Component*>(scene.statusBar));
    tick();
    EXPECT_EQ(scene.ss.controlLocks, ~(uint32_t)KVR_LOCK_PAUSING);
}

TEST_F(Shunting, IsPlayedThroughToTheRecycledFlatcars) {
    toTheFirstOrder();
    if (HasFatalFailure()) return;
    setUpFirstPanel();
    if (HasFatalFailure()) return;
    handOver();
    if (HasFatalFailure()) return;
    // A save between the two lessons resumes there: its lines, its stage,
    // its script, its trains found again.
    const std::vector<std::string> before = lines();
    const uint32_t step = scene.scenario.step;
    ASSERT_TRUE(reload());
    EXPECT_EQ(scene.scenario.scenario, KVR_SCENARIO_SHUNTING);
    EXPECT_EQ(scene.scenario.step, step);
    EXPECT_EQ(lines(), before);
    ASSERT_NE(kvrScenarioToolsWindow(), nullptr) << "the window opens again with the lines";
    EXPECT_EQ(trainVehicleCount(train(ORE)), 12u);
    tick();
    EXPECT_EQ(status("SEC0"), SCN_OPEN);
    EXPECT_GT(scene.scenario.worldHighlights.count, 0u) << "the loaded script points at the Metal Train";
    dropFlatcars();
    if (HasFatalFailure()) return;
    recycle();
    if (HasFatalFailure()) return;
    EXPECT_EQ(scene.ss.gameOver, 2);
    EXPECT_EQ(scene.ss.victoryOrScenario, KVR_SCENARIO_SHUNTING);
    // Kept in the file: read back from it.
    kvrScenariosUninit();
    kvrScenariosInit();
    EXPECT_TRUE(kvrScenarioCompleted(KVR_SCENARIO_SHUNTING));
    tick(10);
    EXPECT_EQ(scene.ss.gameOver, 2);
}

// The first order as the player may make it in the Shunt Train's panel, set
// up as FIR2 to FIR6 ask and then changed: only the Hoppers to the Ore
// Train at the turntable, the Shunt Train going now or first, passes; any
// other order is undone at once for all three trains.
TEST_F(Shunting, TheFirstOrderIsCheckedAndAWrongOneUndone) {
    struct Case {
        const char* what;
        void (*change)(Shunting* f);
        const char* go;  // the go button, or null when change sent the order
        bool accepted;
    };
    static const Case CASES[] = {
        {"Go (asap)", nullptr, "SHUNT_PLAN_IMMEDIATELY", true},
        {"Go (sequentially)", nullptr, "SHUNT_PLAN_AFTER_OTHER", true},
        {"Go (lazy): the Ore Train would not come", nullptr, "SHUNT_PLAN_NONE", false},
        // The button's plan goes to the bottom train, here the Ore Train,
        // which may come once its orders are through.
        {"Go (after orders)", nullptr, "SHUNT_PLAN_END_OF_ORDERS", true},
        {"flipped, Go (sequentially)", [](Shunting* f) { f->press(f->panel(SHUNT), "FlipButton"); },
         "SHUNT_PLAN_AFTER_OTHER", true},
        {"flipped, Go (lazy)", [](Shunting* f) { f->press(f->panel(SHUNT), "FlipButton"); }, "SHUNT_PLAN_NONE", false},
        {"flipped, Go (after orders)", [](Shunting* f) { f->press(f->panel(SHUNT), "FlipButton"); },
         "SHUNT_PLAN_END_OF_ORDERS", false},
        {"the engine marked too", [](Shunting* f) { f->swapperClick(SHUNT, 0, f->train(SHUNT), 0); },
         "SHUNT_PLAN_IMMEDIATELY", false},
        {"a Hopper left behind", [](Shunting* f) { f->swapperClick(SHUNT, 0, f->train(SHUNT), 9); },
         "SHUNT_PLAN_IMMEDIATELY", false},
        {"the Ore Train's carriages too", [](Shunting* f) { f->press(f->panel(SHUNT), "SwapButton"); },
         "SHUNT_PLAN_IMMEDIATELY", false},
        {"at the Train Core",
         [](Shunting* f) {
             f->press(f->panel(SHUNT), "TargetDepotButton");
             f->mapClick(30, 21);
             ASSERT_EQ(f->panelState(SHUNT).garage, scene.trainCore);
         },
         "SHUNT_PLAN_IMMEDIATELY", false},
        {"the Shunt Train alone, to the turntable",
         [](Shunting* f) {
             NetShunt r{};
             r.depot = f->turntable()->id;
             r.trainA = f->train(SHUNT)->id;
             r.sendA[0] = 0x3FEu;
             r.retA = true;
             r.planA = SHUNT_PLAN_IMMEDIATELY;
             kvrNetAction(&ZEF_TYPE_NetShunt, r);
             dispose(&f->panel(SHUNT)->disposable);
         },
         nullptr, false},
        {"the Metal Train's Flatcars",
         [](Shunting* f) {
             NetShunt r{};
             r.depot = scene.trainCore->id;
             r.trainA = f->train(METAL)->id;
             r.sendA[0] = 0x18u;
             r.planA = SHUNT_PLAN_IMMEDIATELY;
             kvrNetAction(&ZEF_TYPE_NetShunt, r);
             dispose(&f->panel(SHUNT)->disposable);
         },
         nullptr, false},
    };
    for (const Case& c : CASES) {
        SCOPED_TRACE(c.what);
        again();
        toTheFirstOrder();
        if (HasFatalFailure()) return;
        setUpFirstPanel();
        if (HasFatalFailure()) return;
        if (c.change) c.change(this);
        if (HasFatalFailure()) return;
        if (c.go) press(panel(SHUNT), c.go);
        if (HasFatalFailure()) return;
        tick();
        if (c.accepted) {
            EXPECT_EQ(scene.scenario.step, 16u);
            EXPECT_EQ(train(SHUNT)->shuntPartner, train(ORE));
            EXPECT_EQ(status("FIR7"), SCN_DONE);
            EXPECT_NE(line("FIR8"), nullptr);
            continue;
        }
        EXPECT_LT(scene.scenario.step, 16u);
        expectReset();
        EXPECT_EQ(line("FIR8"), nullptr);
        // The panel is gone with its order: the lesson points back at its button.
        tick();
        EXPECT_EQ(hint(), WRONG);
        EXPECT_EQ(status("FIR3"), SCN_OPEN);
        EXPECT_EQ(line("FIR4"), nullptr);
        EXPECT_TRUE(framed(named(tutTrainWindow(train(SHUNT)), "ShuntButton")));
    }
}

// The hint of an undone order runs 240 ticks from the tick after the reset,
// across a save and load.
// Set right while it still shows, and while the reset still has the Shunt
// Train going, the order is taken: the countdown ends with it, and the Shunt
// Train still heads home after the handover, which the next line waits for.
TEST_F(Shunting, TheWrongOrderHintCountsDownAndARightOrderAfterItCompletes) {
    toTheFirstOrder();
    if (HasFatalFailure()) return;
    setUpFirstPanel();
    if (HasFatalFailure()) return;
    swapperClick(SHUNT, 0, train(SHUNT), 0);
    press(panel(SHUNT), "SHUNT_PLAN_IMMEDIATELY");
    tick();
    expectReset();
    EXPECT_EQ(hint(), "") << "the reset ends its tick";
    uint32_t shown = 0;
    // Ticks while the hint shows, at most `limit` of them.
    const auto countShown = [&](uint32_t limit) {
        for (uint32_t i = 0; i < limit; i++) {
            tick();
            if (hint() != WRONG) return;
            shown++;
        }
    };
    countShown(100);
    ASSERT_EQ(shown, 100u);
    // The countdown is kept in a save and runs on after the load.
    ASSERT_TRUE(reload());
    EXPECT_EQ(scene.scenario.hold, 140u);
    countShown(300);
    EXPECT_EQ(shown, 240u);
    EXPECT_EQ(scene.scenario.hold, 0u);
    tick(3);
    EXPECT_EQ(hint(), "");

    // A second mistake, then the right order at once.
    openPanel(SHUNT);
    if (HasFatalFailure()) return;
    pickTrain(ORE);
    mapClick(TURNTABLE_X, TURNTABLE_Y);
    press(panel(SHUNT), "SHUNT_PLAN_NONE");
    tick(31);
    EXPECT_EQ(hint(), WRONG);
    EXPECT_EQ(train(SHUNT)->go, 1) << "sent home by the reset";
    openPanel(SHUNT);
    if (HasFatalFailure()) return;
    pickTrain(ORE);
    mapClick(TURNTABLE_X, TURNTABLE_Y);
    press(panel(SHUNT), "SHUNT_PLAN_IMMEDIATELY");
    tick();
    ASSERT_EQ(scene.scenario.step, 16u);
    EXPECT_EQ(scene.scenario.hold, 0u) << "the countdown ends with the order taken";
    tick();
    EXPECT_EQ(hint(), "");
    // The handover, the Shunt Train home, the second lesson without the hint.
    ASSERT_TRUE(reach("FIR9", 8000));
    EXPECT_EQ(trainVehicleCount(train(ORE)), 12u);
    ASSERT_TRUE(until([&] { return train(SHUNT)->go == 0; }, 8000)) << "the Shunt Train stops at the core";
    EXPECT_EQ(train(SHUNT)->depot, scene.trainCore);
    ASSERT_TRUE(reach("SEC0", 300));
    tick();
    EXPECT_EQ(hint(), "");
}

// The second lesson's panel: what SEC3 points at for each set of marks, the
// two settings it only asks the player to undo, and the orders the check
// takes or undoes; each case from a save made as the lesson begins.
TEST_F(Shunting, TheSecondOrderIsCheckedInThePanelAndWhenSent) {
    toTheFirstOrder();
    if (HasFatalFailure()) return;
    setUpFirstPanel();
    if (HasFatalFailure()) return;
    handOver();
    if (HasFatalFailure()) return;
    const std::vector<uint8_t> atTheLesson = smallgame::savedBytes();
    enum Frame { CLEAR, PANE, GO, NOTHING };
    struct Case {
        const char* what;
        std::vector<uint32_t> marked;  // vehicles clicked after Clear; {} with clear false: the fresh marks
        bool clear;
        void (*change)(Shunting* f);
        Frame frame;
        const char* hint;
        const char* go;  // pressed afterwards, or null
        bool accepted;
    };
    const auto pickOre = [](Shunting* f) { f->pickTrain(ORE); };
    const auto atTurntable = [](Shunting* f) {
        f->press(f->panel(METAL), "TargetDepotButton");
        f->mapClick(TURNTABLE_X, TURNTABLE_Y);
    };
    const Case CASES[] = {
        {"every carriage, as the panel opens", {}, false, nullptr, CLEAR, "", nullptr, false},
        {"cleared", {}, true, nullptr, PANE, "", nullptr, false},
        {"one Flatcar", {5}, true, nullptr, PANE, "", nullptr, false},
        {"three Flatcars", {5, 6, 7}, true, nullptr, CLEAR, "", nullptr, false},
        {"a Flatcar and the Reefer", {1, 5}, true, nullptr, CLEAR, "", nullptr, false},
        {"two Flatcars", {12, 13}, true, nullptr, GO, "", "SHUNT_PLAN_IMMEDIATELY", true},
        {"two Flatcars, Go (lazy)", {3, 4}, true, nullptr, GO, "", "SHUNT_PLAN_NONE", true},
        {"three Flatcars sent", {5, 6, 7}, true, nullptr, CLEAR, "", "SHUNT_PLAN_IMMEDIATELY", false},
        {"a target train", {5, 6}, true, pickOre, NOTHING,
         "Do not set a target train. Close the shunting window and try again.", "SHUNT_PLAN_IMMEDIATELY", false},
        {"another garage", {5, 6}, true, atTurntable, NOTHING,
         "Leave the target garage as its default. Close the shunting window and try again.",
         "SHUNT_PLAN_IMMEDIATELY", false},
    };
    for (const Case& c : CASES) {
        SCOPED_TRACE(c.what);
        InputStream in = memoryInputStream(atTheLesson.size(), atTheLesson.data());
        ASSERT_TRUE(sceneLoadStream(&in, "lesson"));
        openPanel(METAL);
        if (HasFatalFailure()) return;
        if (c.clear) press(panel(METAL), "ClearButton");
        for (uint32_t v : c.marked) swapperClick(METAL, 1, train(METAL), v);
        if (c.change) c.change(this);
        if (HasFatalFailure()) return;
        tick();
        EXPECT_EQ(hint(), c.hint);
        Component* p = panel(METAL);
        EXPECT_EQ(framed(named(p, "ClearButton")), c.frame == CLEAR);
        EXPECT_EQ(framed(named(p, "TrainArrangerScrollPane")), c.frame == PANE);
        EXPECT_EQ(framed(named(p, "SHUNT_PLAN_IMMEDIATELY")), c.frame == GO);
        // Settings the script cannot undo leave the line done.
        EXPECT_EQ(status("SEC3"), c.frame == GO || c.frame == NOTHING ? SCN_DONE : SCN_OPEN);
        if (!c.go) continue;
        press(panel(METAL), c.go);
        tick();
        if (c.accepted) {
            EXPECT_EQ(scene.scenario.step, 48u);
            EXPECT_EQ(train(METAL)->shuntOrder.target, scene.trainCore);
            continue;
        }
        EXPECT_LT(scene.scenario.step, 48u);
        expectReset();
        tick();
        EXPECT_EQ(hint(), WRONG);
        EXPECT_EQ(status("SEC1"), SCN_OPEN) << "the panel again";
    }
}

// Saves whose world lost the tutorial's objects load and run on: the resume
// names the first one missing, the turntable before the trains.
TEST_F(Shunting, AWorldWithoutItsObjectsResumesAndSaysSo) {
    struct Case {
        const char* what;
        void (*change)(Shunting* f);
        const char* refusal;
    };
    static const Case CASES[] = {
        {"no turntable", [](Shunting* f) { dispose(&f->turntable()->disposable); }, "Missing turntable"},
        {"no turntable and two trains",
         [](Shunting* f) {
             dispose(&f->turntable()->disposable);
             dispose(&f->train(SHUNT)->disposable);
         },
         "Missing turntable"},
        {"no trains",
         [](Shunting*) {
             while (tutTrainCount()) dispose(&tutTrainAt(0)->disposable);
         },
         "Missing Ore Train"},
        {"one train",
         [](Shunting* f) {
             dispose(&f->train(SHUNT)->disposable);
             dispose(&f->train(ORE)->disposable);
         },
         "Missing Metal Train"},
        {"two trains", [](Shunting* f) { dispose(&f->train(SHUNT)->disposable); }, "Missing Shunt Train"},
    };
    for (const Case& c : CASES) {
        SCOPED_TRACE(c.what);
        again();
        // The Ore Train out of the turntable.
        ASSERT_TRUE(until([&] { return train(ORE)->depot == nullptr; }, 300));
        c.change(this);
        // Loaded: the tutorial runs on without them.
        const std::string printed = resumedWithout();
        EXPECT_NE(printed.find(std::string("runs on without its objects")), std::string::npos) << printed;
        EXPECT_NE(printed.find(c.refusal), std::string::npos) << printed;
        ASSERT_TRUE(disposableIsLive(&scene.disposable));
        EXPECT_EQ(scene.scenario.scenario, KVR_SCENARIO_SHUNTING);
        tick(2);
        EXPECT_EQ(hint(), "The tutorial's trains or turntable are gone. Start the tutorial again to continue.");
        EXPECT_EQ(scene.ss.gameOver, 0);
    }
    // A whole world loads.
    again();
    tick(5);
    EXPECT_TRUE(reload());
}

}  // namespace
