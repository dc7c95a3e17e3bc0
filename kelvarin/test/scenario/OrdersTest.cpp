// The Orders tutorial played through as its lines ask, the player's actions
// given as the windows' own buttons and the commands the order tools issue:
// its world, the order check's verdicts, the failures that turn a line red
// and the resets that open it again, a save in the middle that resumes, the
// saves that the resume refuses, and 100 Cement in the core.
#include <stdio.h>

#include <string>
#include <vector>

#include "MapGen.h"
#include "SceneFixture.h"
#include "TutorialGame.h"
#include "SmallGame.h"
#include "gui/Button.h"
#include "gui/Window.h"
#include "scenario/Scenario.h"
#include "scenario/ScenarioState.h"
#include "scenario/TutorialShared.h"
#include "structures/Industry.h"
#include "structures/Structure.h"
#include "structures/TrainCore.h"
#include "structures/TrainStation.h"
#include "tool/ScenarioTools.h"
#include "vehicles/Train.h"
#include "vehicles/TrainActions.h"
#include "vehicles/TrainUI.h"

namespace {

using scenetest::SceneGame;

enum : uint32_t { ORE, MINERAL, GLASS, CEMENT };
const char* const STATIONS[4] = {"Ore Station", "Mineral Station", "Glass Station", "Cement Station"};

class Orders : public tutorialtest::TutorialGame {
protected:
    void SetUp() override {
        SceneGame::SetUp();
        kvrScenarioBeginOrders(KVR_SCENARIO_ORDERS, false);
    }
    // Ticks until the line exists; false after limit ticks.
    bool reach(ScnKey key, uint32_t limit = 300) {
        for (uint32_t i = 0; i < limit && !line(key); i++) tick();
        return line(key) != nullptr;
    }
    Train* train(uint32_t i) { return tutTrainAt(i); }
    KVRTrainStation* station(uint32_t i) { return scnFindStation(STATIONS[i]); }
    KVRIndustry* industry(uint32_t i) { return reinterpret_cast<KVRStructure*>(station(i))->industry; }
    KVRStructure* building(uint32_t i) { return industry(i)->primary; }
    Component* ordersWindow(uint32_t i) { return tutOrdersWindow(train(i)); }

    // ---- the player's actions ----
    // A click on the train, then its Orders button.
    void openOrders(uint32_t i) {
        kvrTrainUIShow(train(i));
        ASSERT_NE(tutTrainWindow(train(i)), nullptr);
        press(tutTrainWindow(train(i)), "OrdersButton");
        ASSERT_NE(ordersWindow(i), nullptr);
        frame();  // laid out, so that each frame has its own place
    }
    // What the Go To tool sends on a release over a building: up 1, down 2.
    void drag(uint32_t i, const KVRStructure* target, int8_t vertical) {
        const Train* t = train(i);
        kvrNetAction(&ZEF_TYPE_NetOrderCreate, NetOrderCreate{t->id, t->selectedOrder, target->id, vertical,
                                                              (int8_t)255, 3, 255, false, 0, false});
    }
    // A resource icon of the orders window: left sets the selected order's
    // resource, right adds a copy of it with that resource.
    void resourceClick(uint32_t i, uint32_t resource, bool right) {
        const Train* t = train(i);
        const uint8_t ordinal = (uint8_t)rvtOrd(resource);
        if (!right) {
            kvrNetAction(&ZEF_TYPE_NetOrderModify, NetOrderModify{t->id, t->selectedOrder, 1, ordinal});
            return;
        }
        const TrainOrder* o = trainOrderAt(t, t->selectedOrder);
        ASSERT_NE(o, nullptr);
        kvrNetAction(&ZEF_TYPE_NetOrderCreate,
                     NetOrderCreate{t->id, t->selectedOrder, o->target->id, (int8_t)o->loadingMode,
                                    (int8_t)ordinal, o->waiting, o->loadAmount, false, 0, false});
    }
    void anyResource(uint32_t i) {
        const Train* t = train(i);
        kvrNetAction(&ZEF_TYPE_NetOrderModify, NetOrderModify{t->id, t->selectedOrder, 1, 255});
    }
    // The amount slider released at `vehicles` for the selected order.
    void amount(uint32_t i, uint32_t vehicles) {
        const Train* t = train(i);
        kvrNetAction(&ZEF_TYPE_NetOrderModify,
                     NetOrderModify{t->id, t->selectedOrder, 3, (uint8_t)(vehicles - 1)});
    }
    void escape() {
        if (scene.tool) dispose(scene.tool);
    }
    void openIndustry(uint32_t i) {
        KVRStructure* b = building(i);
        b->select(b, 0, 0);
        ASSERT_NE(industry(i)->window, nullptr);
        frame();
    }

    // ---- the lessons ----
    // DND0 to DND5: the Ore Train's two orders made by dragging.
    void dragAndDrop() {
        ASSERT_TRUE(reach("DND0", 2));
        tick();
        EXPECT_EQ(status("DND0"), SCN_OPEN);
        EXPECT_GT(scene.scenario.worldHighlights.count, 0u) << "the train's depot";
        openOrders(ORE);
        if (HasFatalFailure()) return;
        ASSERT_TRUE(reach("DND2", 2));
        EXPECT_EQ(status("DND0"), SCN_DONE);
        EXPECT_EQ(status("DND1"), SCN_INFO);
        tick();
        EXPECT_EQ(status("DND2"), SCN_OPEN);
        EXPECT_TRUE(framedOnMap(building(ORE))) << "the mine to drag from";
        ASSERT_NE(scene.tool, nullptr) << "an empty order list starts Go To";
        // A load of Ore alone where any resource is asked for: red, Reset and
        // the any-resource button framed.
        drag(ORE, building(ORE), 1);
        resourceClick(ORE, RES_ORE, false);
        tick();
        EXPECT_EQ(status("DND2"), SCN_FAILED);
        EXPECT_EQ(hint(), "Reset and try again: You need to drag up from the Iron Ore Mine when making the order.");
        EXPECT_TRUE(framed(named(ordersWindow(ORE), "LoadAnyResource")));
        EXPECT_TRUE(framed(named(ordersWindow(ORE), "ResetButton")));
        // Mending the resource alone keeps it red: only Reset opens it again.
        anyResource(ORE);
        ASSERT_EQ(trainOrderAt(train(ORE), 0)->resourceMask, -1);
        tick();
        EXPECT_EQ(status("DND2"), SCN_FAILED);
        press(ordersWindow(ORE), "ResetButton");
        tick();
        EXPECT_EQ(status("DND2"), SCN_OPEN);
        EXPECT_EQ(hint(), "");
        drag(ORE, building(ORE), 1);
        ASSERT_TRUE(reach("DND3", 2));
        EXPECT_EQ(status("DND2"), SCN_DONE);
        // The first order deleted while the second is awaited: back a line.
        kvrNetAction(&ZEF_TYPE_NetDelOrder, NetDelOrder{train(ORE)->id, 0});
        tick();
        EXPECT_EQ(status("DND2"), SCN_OPEN);
        EXPECT_EQ(line("DND3"), nullptr) << "the later lines are gone";
        drag(ORE, reinterpret_cast<KVRStructure*>(station(ORE)), 1);  // its station counts too
        ASSERT_TRUE(reach("DND3", 2));
        tick();
        EXPECT_TRUE(framedOnMap(scene.trainCore));
        drag(ORE, scene.trainCore, 2);
        ASSERT_TRUE(reach("DND5", 2));
        EXPECT_EQ(status("DND3"), SCN_DONE);
        EXPECT_EQ(status("DND4"), SCN_TIP);
        EXPECT_EQ(train(ORE)->go, 1) << "the script sends it";
        tick(3);
        EXPECT_EQ(status("DND5"), SCN_OPEN) << "Go To is still on";
        escape();
        ASSERT_TRUE(reach("BST1", 2));
        EXPECT_EQ(status("BST0"), SCN_INFO);
    }
    // BST1 to BSTA: the Mineral Mine's window and the Mineral Train.
    void boosting() {
        tick();
        EXPECT_TRUE(framedOnMap(building(MINERAL)));
        openIndustry(MINERAL);
        if (HasFatalFailure()) return;
        ASSERT_TRUE(reach("BST2", 2));
        tick(5);
        EXPECT_TRUE(framed(named(industry(MINERAL)->window, "ResourcePanel")));
        EXPECT_EQ(line("BST3"), nullptr) << "held while the window is open";
        // Closed while the line runs: the script goes on at once, the count runs on.
        const uint32_t counted = line("BST2")->ticks;
        dispose(&industry(MINERAL)->window->disposable);
        ASSERT_TRUE(reach("BST4", 2));
        EXPECT_EQ(line("BST2")->ticks, counted + 1);
        tick();
        EXPECT_EQ(line("BST2")->ticks, counted + 2);
        openOrders(MINERAL);
        if (HasFatalFailure()) return;
        drag(MINERAL, scene.trainCore, 1);
        ASSERT_TRUE(reach("BST5", 2));
        tick();
        EXPECT_EQ(status("BST5"), SCN_OPEN);
        EXPECT_TRUE(framed(named(ordersWindow(MINERAL), "LoadResource")));
        resourceClick(MINERAL, RES_FUEL, false);
        ASSERT_TRUE(reach("BST6", 2));
        // A load where an unload is asked for: red until reset, which
        // takes the lesson back to its first order.
        drag(MINERAL, building(MINERAL), 1);
        tick();
        EXPECT_EQ(status("BST6"), SCN_FAILED);
        EXPECT_EQ(hint(), "Reset and follow the instructions.");
        EXPECT_TRUE(framed(named(ordersWindow(MINERAL), "ResetButton")));
        press(ordersWindow(MINERAL), "ResetButton");
        tick();
        EXPECT_EQ(status("BST4"), SCN_OPEN);
        EXPECT_EQ(line("BST5"), nullptr);
        drag(MINERAL, scene.trainCore, 1);
        resourceClick(MINERAL, RES_FUEL, false);
        drag(MINERAL, building(MINERAL), 2);
        drag(MINERAL, building(MINERAL), 1);
        tick();
        EXPECT_EQ(status("BST7"), SCN_DONE);
        EXPECT_EQ(status("BST8"), SCN_OPEN);
        EXPECT_EQ(scene.scenario.step, 0u);
        drag(MINERAL, scene.trainCore, 2);
        ASSERT_TRUE(reach("BSTA", 2));
        EXPECT_EQ(scene.scenario.step, 3u);
        EXPECT_EQ(train(MINERAL)->go, 1);
        EXPECT_EQ(status("BST9"), SCN_INFO);
        escape();
        ASSERT_TRUE(reach("GLS0", 2));
    }
    // GLS0 to GLS9: the Glassworks' processes, its power limit and the Glass Train.
    void glass() {
        openIndustry(GLASS);
        if (HasFatalFailure()) return;
        ASSERT_TRUE(reach("GLS1", 2));
        tick();
        EXPECT_TRUE(framed(named(industry(GLASS)->window, "ProductionProcesses")));
        ASSERT_TRUE(reach("GLS2", 250));
        ASSERT_TRUE(reach("GLS3", 250));
        tick();
        EXPECT_TRUE(framed(named(industry(GLASS)->window, "PowerLimitSlider")));
        // Any limit above zero keeps the slider framed.
        kvrNetAction(&ZEF_TYPE_NetPowerLimit, NetPowerLimit{industry(GLASS)->id, 1});
        tick(2);
        EXPECT_EQ(status("GLS3"), SCN_OPEN);
        EXPECT_TRUE(framed(named(industry(GLASS)->window, "PowerLimitSlider")));
        kvrNetAction(&ZEF_TYPE_NetPowerLimit, NetPowerLimit{industry(GLASS)->id, 0});
        ASSERT_TRUE(reach("GLS4", 2));
        EXPECT_EQ(status("GLS3"), SCN_DONE);
        openOrders(GLASS);
        if (HasFatalFailure()) return;
        drag(GLASS, scene.trainCore, 1);
        tick();
        EXPECT_EQ(status("GLS4"), SCN_OPEN) << "any resource is not Minerals";
        resourceClick(GLASS, RES_MINERALS, false);
        ASSERT_TRUE(reach("GLS5", 2));
        tick();
        EXPECT_TRUE(framed(named(ordersWindow(GLASS), "LoadResource")));
        resourceClick(GLASS, RES_FUEL, true);
        ASSERT_TRUE(reach("GLS6", 2));
        // Unloading at the wrong industry: red, no hint.
        drag(GLASS, building(CEMENT), 2);
        tick();
        EXPECT_EQ(status("GLS6"), SCN_FAILED);
        EXPECT_EQ(hint(), "");
        kvrNetAction(&ZEF_TYPE_NetDelOrder, NetDelOrder{train(GLASS)->id, 2});
        tick();
        EXPECT_EQ(status("GLS6"), SCN_OPEN);
        drag(GLASS, building(GLASS), 2);
        drag(GLASS, building(GLASS), 1);
        drag(GLASS, scene.trainCore, 2);
        ASSERT_TRUE(reach("GLS9", 2));
        EXPECT_EQ(scene.scenario.step, 4u);
        EXPECT_EQ(train(GLASS)->go, 1);
        escape();
        ASSERT_TRUE(reach("CEM0", 2));
    }
    // CEM0 to CEMB: the Cement Plant and the Cement Train's measured loads.
    void cement() {
        openIndustry(CEMENT);
        if (HasFatalFailure()) return;
        ASSERT_TRUE(reach("CEM2", 250));
        openOrders(CEMENT);
        if (HasFatalFailure()) return;
        drag(CEMENT, scene.trainCore, 1);
        resourceClick(CEMENT, RES_FOOD, false);
        resourceClick(CEMENT, RES_FUEL, true);
        ASSERT_TRUE(reach("CEM4", 2));
        tick();
        EXPECT_EQ(status("CEM4"), SCN_OPEN) << "the copy fills every vehicle";
        amount(CEMENT, 1);
        resourceClick(CEMENT, RES_MINERALS, true);
        ASSERT_TRUE(reach("CEM6", 2));
        tick();
        EXPECT_EQ(status("CEM6"), SCN_OPEN) << "the copy carries the amount of one";
        amount(CEMENT, 4);
        resourceClick(CEMENT, RES_ORE, true);
        amount(CEMENT, 1);
        drag(CEMENT, building(CEMENT), 2);
        drag(CEMENT, building(CEMENT), 1);
        ASSERT_TRUE(reach("CEMB", 2));
        EXPECT_EQ(status("CEMA"), SCN_DONE);
        drag(CEMENT, scene.trainCore, 2);
        ASSERT_TRUE(reach("CEMC", 2));
        EXPECT_EQ(scene.scenario.step, 5u);
        EXPECT_EQ(train(CEMENT)->go, 1);
        EXPECT_EQ(status("CEMC"), SCN_TIP);
        ASSERT_TRUE(reach("CEMD", 250));
        ASSERT_TRUE(reach("CEME", 250));
        EXPECT_EQ(scene.ss.controlLocks, 0u) << "everything is the player's";
    }
    void playToTheGoal() {
        dragAndDrop();
        if (HasFatalFailure()) return;
        boosting();
        if (HasFatalFailure()) return;
        glass();
        if (HasFatalFailure()) return;
        cement();
    }
    // Saved and loaded back; false when the load was refused.
    bool reload() {
        std::vector<uint8_t> save = smallgame::savedBytes();
        InputStream in = memoryInputStream(save.size(), save.data());
        return sceneLoadStream(&in, "orders");
    }
};

TEST_F(Orders, BuildsItsWorld) {
    EXPECT_EQ(scene.scenario.scenario, KVR_SCENARIO_ORDERS);
    EXPECT_EQ(scene.ss.gameMode, 3);
    EXPECT_EQ(scene.ss.defaultTemperament, TEMPERAMENT_BALANCED);
    EXPECT_EQ(kvrMapGetHeight(&scene.map, 5, 60), 11);
    ASSERT_NE(scene.trainCore, nullptr);
    EXPECT_EQ(scene.trainCore->rect.x, 30);
    EXPECT_EQ(scene.trainCore->rect.y, 30);
    EXPECT_EQ(reinterpret_cast<KVRTrainCore*>(scene.trainCore)->orientation, 1);
    ASSERT_NE(scene.townHall, nullptr);
    EXPECT_EQ(scene.townHall->rect.x, 30);
    EXPECT_EQ(scene.townHall->rect.y, 50);
    ASSERT_EQ(scene.map.depositList.count, 2u);
    EXPECT_EQ(pListAt<KVRDeposit>(&scene.map.depositList, 1)->type, (uint32_t)DEPOSIT_TYPE_MINERAL);
    // Each station on its own industry, beside that industry's building.
    static constexpr int32_t AT[4][4] = {{25, 15, 20, 15}, {38, 15, 39, 14}, {25, 45, 20, 45}, {38, 45, 40, 45}};
    for (uint32_t i = 0; i < 4; i++) {
        KVRStructure* s = reinterpret_cast<KVRStructure*>(station(i));
        EXPECT_EQ(s->rect.x, AT[i][0]) << STATIONS[i];
        EXPECT_EQ(s->rect.y, AT[i][1]) << STATIONS[i];
        EXPECT_EQ(s->rect.h, 4) << STATIONS[i];
        ASSERT_NE(industry(i), nullptr);
        EXPECT_NE(industry(i), scene.coreIndustry);
        EXPECT_EQ(building(i)->rect.x, AT[i][2]) << STATIONS[i];
        EXPECT_EQ(building(i)->rect.y, AT[i][3]) << STATIONS[i];
        for (uint32_t j = 0; j < i; j++) EXPECT_NE(industry(i), industry(j));
    }
    for (const auto& t : {std::pair{25, 14}, {38, 14}, {25, 49}, {38, 49}})
        EXPECT_NE(scene.map.structureGrid[t.second][t.first], nullptr) << "turntable " << t.first << " " << t.second;
    EXPECT_EQ(scene.map.tiles[29][30], 0x200010u);
    EXPECT_EQ(scene.map.tiles[38][26], 0x200004u);
    EXPECT_EQ(scene.map.tiles[19][38], 0x200002u);
    EXPECT_EQ(scene.map.tiles[44][25], 0x200002u);
    // The four trains in list order, parked in the core, without orders
    // (each engine added goes to the front).
    static const std::vector<uint32_t> CONSISTS[4] = {
        {RVT_KOBOLD, RVT_HOPPER},
        {RVT_DODO, RVT_SKUGG, RVT_TANKER_SMALL, RVT_HOPPER, RVT_HOPPER, RVT_HOPPER, RVT_HOPPER, RVT_HOPPER,
         RVT_HOPPER, RVT_HOPPER},
        {RVT_DODO, RVT_TANKER_SMALL, RVT_TANKER_SMALL, RVT_HOPPER_SMALL, RVT_HOPPER_SMALL, RVT_HOPPER_SMALL,
         RVT_HOPPER_SMALL, RVT_HOPPER_SMALL, RVT_HOPPER_SMALL, RVT_HOPPER_SMALL, RVT_HOPPER_SMALL, RVT_HOPPER_SMALL,
         RVT_HOPPER_SMALL, RVT_BOXCAR_SMALL, RVT_BOXCAR_SMALL},
        {RVT_DODO, RVT_REEFER_TINY, RVT_HOPPER, RVT_HOPPER, RVT_HOPPER, RVT_HOPPER, RVT_HOPPER, RVT_HOPPER,
         RVT_TANKER, RVT_TANKER},
    };
    ASSERT_EQ(tutTrainCount(), 4u);
    for (uint32_t i = 0; i < 4; i++) {
        std::vector<uint32_t> types;
        for (uint32_t v = 0; v < trainVehicleCount(train(i)); v++) types.push_back(trainVehicleAt(train(i), v)->type);
        EXPECT_EQ(types, CONSISTS[i]) << "train " << i;
        EXPECT_EQ(train(i)->orders.count, 0u);
        EXPECT_EQ(train(i)->depot, scene.trainCore);
    }
    Window* w = kvrScenarioToolsWindow();
    ASSERT_NE(w, nullptr);
    EXPECT_EQ(w->anchor, reinterpret_cast<Component*>(scene.statusBar));
    tick();
    EXPECT_EQ(scene.ss.controlLocks, ~(uint32_t)(KVR_LOCK_ORDERS | KVR_LOCK_PAUSING));
}

TEST_F(Orders, IsPlayedThroughToTheCementGoal) {
    dragAndDrop();
    if (HasFatalFailure()) return;
    boosting();
    if (HasFatalFailure()) return;
    glass();
    if (HasFatalFailure()) return;
    // A save between two train lessons resumes there: its lines, its stage,
    // its script, its objects found again.
    const std::vector<std::string> before = lines();
    ASSERT_TRUE(reload());
    EXPECT_EQ(scene.scenario.scenario, KVR_SCENARIO_ORDERS);
    EXPECT_EQ(scene.scenario.step, 4u);
    EXPECT_EQ(lines(), before);
    ASSERT_NE(kvrScenarioToolsWindow(), nullptr) << "the window opens again with the lines";
    tick();
    EXPECT_TRUE(framedOnMap(building(CEMENT))) << "the loaded script points at the Cement Plant";
    EXPECT_EQ(status("GLS9"), SCN_DONE);
    cement();
    if (HasFatalFailure()) return;
    // The four trains run their orders until the core holds 100 Cement.
    uint32_t ticks = 0;
    const uint32_t LIMIT = 60 * 60 * 60;
    while (scene.ss.gameOver == 0 && ticks < LIMIT) {
        tick();
        ticks++;
    }
    ASSERT_EQ(scene.ss.gameOver, 2) << "after " << ticks << " ticks the core holds "
                                    << scene.coreIndustry->stock.amount[rvtOrd(RES_CEMENT)] << " Cement";
    EXPECT_EQ(scene.ss.victoryOrScenario, KVR_SCENARIO_ORDERS);
    EXPECT_EQ(status("CEME"), SCN_DONE);
    // Kept in the file: read back from it.
    kvrScenariosUninit();
    kvrScenariosInit();
    EXPECT_TRUE(kvrScenarioCompleted(KVR_SCENARIO_ORDERS));
    tick(10);
    EXPECT_EQ(scene.ss.gameOver, 2);
    printf("[ INFO ] the cement arrived %u ticks after the last train was sent\n", ticks);
}

TEST_F(Orders, ExactlyAHundredCementCompletes) {
    playToTheGoal();
    if (HasFatalFailure()) return;
    // The trains stop: only the stash decides.
    for (uint32_t i = 0; i < 4; i++) train(i)->go = 0;
    int32_t& cementStock = scene.coreIndustry->stock.amount[rvtOrd(RES_CEMENT)];
    cementStock = 99999;
    tick(2);
    EXPECT_EQ(scene.ss.gameOver, 0);
    EXPECT_EQ(status("CEME"), SCN_OPEN);
    cementStock = 100000;
    tick();
    EXPECT_EQ(scene.ss.gameOver, 2);
    EXPECT_EQ(status("CEME"), SCN_DONE);
}

// Saves whose world lost the tutorial's objects load and run on: the resume
// names the first one missing, trains before stations, stations in their order.
TEST_F(Orders, AWorldWithoutItsObjectsResumesAndSaysSo) {
    struct Case {
        const char* what;
        void (*change)();
        const char* refusal;
    };
    static const Case CASES[] = {
        {"three trains", [] { dispose(&tutTrainAt(3)->disposable); }, "Missing Cement Train"},
        {"no trains",
         [] {
             while (tutTrainCount()) dispose(&tutTrainAt(0)->disposable);
         },
         "Missing Cement Train"},
        {"three trains and no Ore Station",
         [] {
             dispose(&tutTrainAt(0)->disposable);
             dispose(&reinterpret_cast<KVRStructure*>(scnFindStation("Ore Station"))->disposable);
         },
         "Missing Cement Train"},
        {"no Ore Station", [] { dispose(&reinterpret_cast<KVRStructure*>(scnFindStation("Ore Station"))->disposable); },
         "Missing or invalid Ore Station"},
        {"no Glass or Mineral Station",
         [] {
             dispose(&reinterpret_cast<KVRStructure*>(scnFindStation("Glass Station"))->disposable);
             dispose(&reinterpret_cast<KVRStructure*>(scnFindStation("Mineral Station"))->disposable);
         },
         "Missing or invalid Mineral Station"},
        {"a Glass Station linked to nothing",
         [] {
             KVRTrainStation* s = scnFindStation("Glass Station");
             kvrTrainStationUnlink(s);
             Disposable* d = &reinterpret_cast<KVRStructure*>(s)->disposable;
             if (d->nameOwned) ofree(LOC, const_cast<char*>(d->name));
             d->name = strClnL(LOC, "Glass Station");
             d->nameOwned = 1;
         },
         "Missing or invalid Glass Station"},
        {"a renamed Cement Station",
         [] { kvrTrainStationUnlink(scnFindStation("Cement Station")); }, "Missing or invalid Cement Station"},
    };
    for (const Case& c : CASES) {
        SCOPED_TRACE(c.what);
        if (!disposableIsLive(&scene.disposable)) kvrScenarioBeginOrders(KVR_SCENARIO_ORDERS, false);
        c.change();
        // Loaded: the tutorial runs on without them.
        const std::string printed = resumedWithout();
        EXPECT_NE(printed.find(std::string("runs on without its objects")), std::string::npos) << printed;
        EXPECT_NE(printed.find(c.refusal), std::string::npos) << printed;
        ASSERT_TRUE(disposableIsLive(&scene.disposable));
        EXPECT_EQ(scene.scenario.scenario, KVR_SCENARIO_ORDERS);
        // Its script finds nothing it could act on and says so.
        tick(2);
        EXPECT_EQ(hint(), "The tutorial's trains or stations are gone. Start the tutorial again to continue.");
        EXPECT_EQ(scene.ss.gameOver, 0);
        dispose(&scene.disposable);
    }
    // A whole world loads.
    kvrScenarioBeginOrders(KVR_SCENARIO_ORDERS, false);
    EXPECT_TRUE(reload());
}

// A save of the game that lost a tutorial train loads in place of the one
// running: its script waits and says so, and its own save loads again.
TEST_F(Orders, ASaveWithoutATutorialTrainLoadsAndWaits) {
    tick(5);
    dispose(&tutTrainAt(3)->disposable);
    scene.ss.reputation = 4321;
    const std::string printed = resumedWithout();
    EXPECT_NE(printed.find("Missing Cement Train"), std::string::npos) << printed;
    EXPECT_EQ(scene.ss.reputation, 4321u);
    EXPECT_EQ(tutTrainCount(), 3u);
    EXPECT_STREQ(scene.saveName, "resumed");
    EXPECT_NE(kvrScenarioToolsWindow(), nullptr);
    tick(300);
    EXPECT_EQ(hint(), "The tutorial's trains or stations are gone. Start the tutorial again to continue.");
    EXPECT_EQ(scene.ss.gameOver, 0);
    resumedWithout();
}

// ---- the order check ----

// A verdict table over one train: its orders set up per case, the objective's
// expectations, and the control the check then frames.
TEST_F(Orders, OrderCheckVerdicts) {
    openOrders(ORE);
    if (HasFatalFailure()) return;
    escape();
    const Train* t = train(ORE);
    KVRStructure* mine = building(ORE);
    KVRStructure* oreStation = reinterpret_cast<KVRStructure*>(station(ORE));
    enum Frame { NONE, RESET, ANY, ONE, MINE };
    struct Case {
        const char* what;
        KVRStructure* target;  // order 0, or null for no order
        uint16_t mode;
        int32_t mask;          // of the order
        uint32_t index;        // asked for
        uint16_t wantMode;
        int32_t wantMask;
        uint32_t flags;
        uint32_t verdict;
        Frame frame;
    };
    const Case CASES[] = {
        {"no orders", nullptr, 0, 0, 0, 1, -1, 0, ORDERS_MISSING, MINE},
        {"no orders, not pointing", nullptr, 0, 0, 0, 1, -1, ORDERS_FLAG_NO_POINTING, ORDERS_MISSING, NONE},
        {"past the last order", mine, 1, -1, 1, 1, -1, 0, ORDERS_MISSING, MINE},
        {"the mine itself", mine, 1, -1, 0, 1, -1, 0, ORDERS_MATCH, NONE},
        {"its station", oreStation, 1, -1, 0, 1, -1, 0, ORDERS_MATCH, NONE},
        {"another industry", building(MINERAL), 1, -1, 0, 1, -1, 0, ORDERS_WRONG_TARGET, RESET},
        {"the core", scene.trainCore, 1, -1, 0, 1, -1, 0, ORDERS_WRONG_TARGET, RESET},
        {"unload for load", mine, 2, -1, 0, 1, -1, 0, ORDERS_WRONG_MODE, RESET},
        {"go for load", mine, 0, -1, 0, 1, -1, 0, ORDERS_WRONG_MODE, RESET},
        {"Ore for any", mine, 1, (int32_t)RES_ORE, 0, 1, -1, 0, ORDERS_WRONG_MASK, ANY},
        {"any for Fuel", mine, 1, -1, 0, 1, (int32_t)RES_FUEL, 0, ORDERS_WRONG_MASK, ONE},
        {"any mask asked", mine, 1, (int32_t)RES_ORE, 0, 1, 0, 0, ORDERS_MATCH, NONE},
        {"a match while failed", mine, 1, -1, 0, 1, -1, ORDERS_FLAG_FAILED, ORDERS_FAILED, RESET},
        {"mode before mask", mine, 2, (int32_t)RES_ORE, 0, 1, -1, 0, ORDERS_WRONG_MODE, RESET},
        {"target before mode", building(GLASS), 2, -1, 0, 1, -1, 0, ORDERS_WRONG_TARGET, RESET},
    };
    for (const Case& c : CASES) {
        SCOPED_TRACE(c.what);
        trainOrdersClear(train(ORE));
        if (c.target) tutOrder(train(ORE), c.target, c.mode, c.mask);
        kvrScenarioHighlightsClear();
        EXPECT_EQ(ordersCheck(t, c.index, industry(ORE), c.wantMode, c.wantMask, c.flags), c.verdict);
        Component* ow = ordersWindow(ORE);
        EXPECT_EQ(framed(named(ow, "ResetButton")), c.frame == RESET);
        EXPECT_EQ(framed(named(ow, "LoadAnyResource")), c.frame == ANY);
        EXPECT_EQ(framed(named(ow, "LoadResource")), c.frame == ONE);
        EXPECT_EQ(framedOnMap(mine), c.frame == MINE);
        if (c.frame == NONE) {
            EXPECT_EQ(scene.scenario.guiHighlights.count + scene.scenario.worldHighlights.count, 0u);
        }
    }
    // With the windows closed it points at the way there first.
    tutOrder(train(ORE), building(MINERAL), 1, -1);
    dispose(&ordersWindow(ORE)->disposable);
    kvrScenarioHighlightsClear();
    EXPECT_EQ(ordersCheck(t, 0, industry(ORE), 1, -1, 0), ORDERS_WRONG_TARGET);
    EXPECT_TRUE(framed(named(tutTrainWindow(t), "OrdersButton")));
    dispose(&tutTrainWindow(t)->disposable);
    kvrScenarioHighlightsClear();
    EXPECT_EQ(ordersCheck(t, 0, industry(ORE), 1, -1, 0), ORDERS_WRONG_TARGET);
    EXPECT_TRUE(framedOnMap(scene.trainCore)) << "the train's depot";
}

}  // namespace
