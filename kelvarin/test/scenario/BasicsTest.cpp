// The Basics tutorial played through as its lines ask, the player's actions
// given as the windows' own toggles and the game's commands: its world, each
// stage's gate, a save in the middle that resumes, and 100 Ore in the core.
#include <stdio.h>

#include <algorithm>
#include <functional>
#include <string>
#include <vector>

#include "FrameShot.h"
#include "SceneFixture.h"
#include "TutorialGame.h"
#include "SmallGame.h"
#include "gui/Bar.h"
#include "gui/Button.h"
#include "gui/Window.h"
#include "scenario/Scenario.h"
#include "scenario/ScenarioState.h"
#include "structures/Industry.h"
#include "structures/IronOreMine.h"
#include "structures/TrainCore.h"
#include "structures/TrainStation.h"
#include "structures/Turntable.h"
#include "tool/AllTrains.h"
#include "tool/CoreTools.h"
#include "tool/RailConstruction.h"
#include "tool/ScenarioTools.h"
#include "vehicles/Train.h"
#include "vehicles/TrainActions.h"
#include "vehicles/TrainBuild.h"
#include "vehicles/TrainList.h"
#include "vehicles/TrainUI.h"
#include "TestPaths.h"

namespace {

using scenetest::SceneGame;

constexpr uint16_t MID = 0x8000;
// The player's layout: track south from the core's east lane, a station
// along it beside the mine, a turntable past the station's far end.
constexpr int32_t ORE_GOAL = 99999;  // thousandths: more than this is 100 Ore
constexpr int32_t LANE = 32, TRACK_FROM = 34, STATION_Y = 41, STATION_LENGTH = 4, TABLE_Y = 45;

class Basics : public tutorialtest::TutorialGame {
protected:
    void SetUp() override {
        SceneGame::SetUp();
        kvrScenarioBeginBasics(KVR_SCENARIO_BASICS, false);
    }
    // Ticks until the line exists; false after limit ticks.
    bool reach(ScnKey key, uint32_t limit = 400) {
        for (uint32_t i = 0; i < limit && !line(key); i++) tick();
        return line(key) != nullptr;
    }
    void toggle(Component* in, const char* name) {
        Component* c = named(in, name);
        ASSERT_NE(c, nullptr) << name;
        ToggleButton* b = reinterpret_cast<ToggleButton*>(c);
        b->toggle(&b->button);
    }
    Component* gui() { return reinterpret_cast<Component*>(scene.gui); }
    KVRIndustry* mine() { return scnFindIndustryByCard(&ironOreMineCard); }
    KVRStructure* at(int32_t x, int32_t y) { return scene.map.structureGrid[y][x]; }
    Train* theTrain() {
        const LHMapEntry* e = scene.trainIDs.objects.oldest;
        return e ? static_cast<Train*>(e->value.v) : nullptr;
    }
    // The train out on the map towards the core with the Ore that makes 100 there.
    static bool homeward(const Train* t) {
        if (!t || !t->path || t->depot || t->orderIndex != 1 || !scene.coreIndustry) return false;
        uint32_t ore = 0;
        for (uint32_t i = 0; i < trainVehicleCount(t); i++)
            if (trainVehicleAt(t, i)->cargo == RES_ORE) ore += trainVehicleAt(t, i)->amount;
        return ore > 0 && ore + (uint32_t)scene.coreIndustry->stock.amount[rvtOrd(RES_ORE)] > (uint32_t)ORE_GOAL;
    }

    // Stages 2 to 13, as a player does them.
    void throughTheWindowsAndTheCamera() {
        ASSERT_TRUE(reach("OBJ0"));
        Window* w = kvrScenarioToolsWindow();
        ASSERT_NE(w, nullptr);
        tick(5);
        EXPECT_EQ(status("OBJ0"), SCN_OPEN);
        windowSetAnchor(w, nullptr);  // what dragging its title does
        ASSERT_TRUE(reach("OBJ1"));
        EXPECT_EQ(status("OBJ0"), SCN_DONE);
        ASSERT_TRUE(reach("OBJ2", 200));
        // A second over the victory button, without leaving it.
        Component* victory = named(gui(), "VictoryToggleButton");
        ASSERT_NE(victory, nullptr);
        guiRoot.hovered = victory;
        tick(30);
        guiRoot.hovered = nullptr;
        tick();
        EXPECT_EQ(line("OBJ2")->ticks, 0u) << "leaving starts the count again";
        guiRoot.hovered = victory;
        ASSERT_TRUE(reach("COR0", 70));
        guiRoot.hovered = nullptr;
        tick(3);
        EXPECT_EQ(status("COR0"), SCN_OPEN);
        scene.trainCore->select(scene.trainCore, 0, 0);
        ASSERT_NE(ctWindow(), nullptr);
        ASSERT_TRUE(reach("CAM0", 320));
        tick(3);
        scene.camera.view.zoom.value = 3.0;
        ASSERT_TRUE(reach("CAM1", 3));
        tick(3);
        EXPECT_EQ(status("CAM1"), SCN_OPEN);
        scene.camera.rightDrag = 1;  // a right-button pan under way
        ASSERT_TRUE(reach("ORE0", 3));
        scene.camera.rightDrag = 0;
        EXPECT_EQ(status("CAM2"), SCN_TIP);
        tick(3);
        ASSERT_NE(mine(), nullptr);
        mine()->primary->select(mine()->primary, 0, 0);
        ASSERT_NE(mine()->window, nullptr);
        ASSERT_TRUE(reach("CON0", 260));
        toggle(gui(), "RailConstructionToggleButton");
        ASSERT_NE(rcWindow, nullptr);
        ASSERT_TRUE(reach("CON1", 3));
    }
    void buildStation(int32_t x, int32_t y, uint32_t connection) {
        kvrNetAction(&ZEF_TYPE_NetRBTrainStation,
                     NetRBTrainStation{KVRCursor{x, y + STATION_LENGTH / 2, MID, 0}, connection, STATION_LENGTH, true,
                                       false, false});
    }
    // Stages 14 to 21: the station, the track and the turntable.
    void throughTheRailroad() {
        tick(3);
        EXPECT_EQ(status("CON1"), SCN_OPEN);
        // A station far from the mine: the script says so.
        buildStation(40, 20, 0);
        KVRStructure* far = at(40, 20);
        ASSERT_NE(far, nullptr);
        tick();
        EXPECT_EQ(hint(), "Your station does not connect to the mine. Destroy it and build a new one.");
        buildStation(LANE, STATION_Y, mine()->primary->id);
        KVRStructure* station = at(LANE, STATION_Y);
        ASSERT_NE(station, nullptr);
        ASSERT_EQ(station->industry, mine()) << "the station is linked to the mine";
        EXPECT_EQ(station->rect.h, STATION_LENGTH);
        ASSERT_TRUE(reach("CON2", 70));
        EXPECT_EQ(status("CON1"), SCN_DONE);
        ASSERT_TRUE(reach("CON3", 310));
        tick(3);
        EXPECT_EQ(status("CON3"), SCN_OPEN);
        NetRBDrawLine track{};
        track.start = KVRCursor{LANE, TRACK_FROM, MID, MID};
        track.cur = KVRCursor{LANE, STATION_Y - 1, MID, MID};
        track.mode = RCM_MULTI;
        kvrNetAction(&ZEF_TYPE_NetRBDrawLine, track);
        ASSERT_TRUE(reach("CONB", 3)) << "the track joins the core to the station";
        ASSERT_TRUE(reach("CON4", 190));
        tick(3);
        EXPECT_EQ(status("CON4"), SCN_OPEN);
        kvrNetAction(&ZEF_TYPE_NetRBTurntable, NetRBTurntable{{LANE, TABLE_Y}, 1, true});
        ASSERT_NE(at(LANE, TABLE_Y), nullptr);
        ASSERT_TRUE(reach("CON5", 3)) << hint();
        EXPECT_EQ(status("CON5"), SCN_GOAL);
        ASSERT_TRUE(reach("BLD0", 310));
    }
    // Stages 22 to 29: the train, its orders and the go button.
    void throughTheTrain() {
        toggle(&ctWindow()->component, "CoreBuildToggleButton");
        ASSERT_NE(kvrTrainBuildWindow(), nullptr);
        ASSERT_TRUE(reach("BLD1", 3));
        kvrNetAction(&ZEF_TYPE_NetTrainBuild, NetTrainBuild{RVT_MAMUT, 0});
        kvrNetAction(&ZEF_TYPE_NetTrainBuild, NetTrainBuild{RVT_HOPPER, 0});
        tick(3);
        EXPECT_EQ(status("BLD1"), SCN_OPEN) << "one hopper is not enough";
        kvrNetAction(&ZEF_TYPE_NetTrainBuild, NetTrainBuild{RVT_HOPPER, 0});
        ASSERT_TRUE(reach("TRN0", 3));
        Train* t = theTrain();
        ASSERT_NE(t, nullptr);
        ASSERT_NE(kvrTrainUIOpen(t), nullptr);
        toggle(reinterpret_cast<Component*>(t->window), "OrdersButton");
        ASSERT_NE(kvrTrainUIOrdersWindow(t), nullptr);
        ASSERT_TRUE(reach("TRN1", 3));
        // The core first: the script asks for a reset.
        NetOrderCreate o{};
        o.train = t->id;
        o.index = 0xFFFFFFFFu;
        o.target = scene.trainCore->id;
        o.resourceIndex = -1;
        kvrNetAction(&ZEF_TYPE_NetOrderCreate, o);
        tick();
        EXPECT_EQ(hint(), "The first order should target the Iron Ore Mine. Click Reset and try again.");
        trainOrdersClear(t);
        o.target = mine()->primary->id;
        o.loadingMode = 1;
        o.resourceIndex = (int8_t)rvtOrd(RES_METAL);  // a load, but not of Ore
        kvrNetAction(&ZEF_TYPE_NetOrderCreate, o);
        o.index = 0;
        o.target = scene.trainCore->id;
        o.loadingMode = 2;
        o.resourceIndex = -1;
        kvrNetAction(&ZEF_TYPE_NetOrderCreate, o);
        ASSERT_EQ(t->orders.count, 2u);
        // The load lacks Ore: the order's row is framed until it is
        // selected, then the any-resource button, with the hint.
        ASSERT_TRUE(reach("TRN2", 3)) << hint();
        frame();  // the orders window laid out with both rows
        Component* ow = &kvrTrainUIOrdersWindow(t)->component;
        Bar* rows = reinterpret_cast<Bar*>(named(ow, "OrderList"));
        ASSERT_NE(rows, nullptr);
        ASSERT_EQ(barCount(rows), 2u);
        tick();
        EXPECT_EQ(status("TRN2"), SCN_OPEN);
        EXPECT_TRUE(framed(barGet(rows, 0)));
        EXPECT_EQ(hint(), "");
        t->selectedOrder = 0;  // what a click on its row does
        tick();
        EXPECT_EQ(hint(), "The load order must include Ore. Set the order to load Ore or any produced resource.");
        EXPECT_TRUE(framed(named(ow, "LoadAnyResource")));
        EXPECT_FALSE(framed(named(ow, "LoadButton")));
        EXPECT_FALSE(framed(barGet(rows, 0)));
        press(ow, "LoadAnyResource");
        ASSERT_EQ(trainOrderAt(t, 0)->resourceMask, -1);
        // The load mended, it and the unload pass together; Go To is the last tool.
        if (scene.tool) dispose(scene.tool);
        ASSERT_TRUE(reach("TRN4", 3)) << hint();
        EXPECT_EQ(status("TRN3"), SCN_DONE);
        tick(3);
        EXPECT_EQ(status("TRN4"), SCN_OPEN);
        kvrNetAction(&ZEF_TYPE_NetTrainGo, NetTrainGo{t->id, true});
        ASSERT_TRUE(reach("FIN", 130));
        EXPECT_GT(scene.scenario.step, 15u);
    }
};

TEST_F(Basics, BuildsItsWorldAndHangsTheObjectivesWindow) {
    EXPECT_EQ(scene.scenario.scenario, KVR_SCENARIO_BASICS);
    EXPECT_EQ(scene.ss.gameMode, 3);
    EXPECT_EQ(scene.ss.cyclesDisabled, 1);
    EXPECT_EQ(scene.ss.defaultTemperament, TEMPERAMENT_BALANCED);
    EXPECT_EQ(scene.map.width, 63u);  // 64 x 64 corner points
    EXPECT_EQ(kvrMapGetHeight(&scene.map, 10, 60), 12);
    ASSERT_NE(mine(), nullptr);
    EXPECT_EQ(mine()->primary->rect.x, 29);
    EXPECT_EQ(mine()->primary->rect.y, 46);
    ASSERT_NE(scene.trainCore, nullptr);
    EXPECT_EQ(scene.trainCore->rect.x, 29);
    EXPECT_EQ(scene.trainCore->rect.y, 30);
    EXPECT_EQ(reinterpret_cast<KVRTrainCore*>(scene.trainCore)->orientation, 1);
    ASSERT_EQ(scene.map.depositList.count, 1u);
    EXPECT_EQ(pListAt<KVRDeposit>(&scene.map.depositList, 0)->x, 32);
    EXPECT_EQ(scene.coreIndustry->stock.amount[rvtOrd(RES_FUEL)], 5000000);
    Window* w = kvrScenarioToolsWindow();
    ASSERT_NE(w, nullptr);
    EXPECT_EQ(w->anchor, reinterpret_cast<Component*>(scene.statusBar));
    // Sixty ticks before the first line; only the upgrade toggles are locked.
    tick(60);
    EXPECT_EQ(scene.scenario.messages.count, 0u);
    tick();
    EXPECT_EQ(status("OBJ0"), SCN_OPEN);
    EXPECT_EQ(scene.ss.controlLocks, 0x200000u);
    // Closed before it was moved: it comes back where it hung.
    dispose(&w->component.disposable);
    tick();
    w = kvrScenarioToolsWindow();
    ASSERT_NE(w, nullptr);
    EXPECT_EQ(w->anchor, reinterpret_cast<Component*>(scene.statusBar));
    EXPECT_EQ(status("OBJ0"), SCN_OPEN);
}

TEST_F(Basics, IsPlayedThroughToTheOreGoal) {
    throughTheWindowsAndTheCamera();
    if (HasFatalFailure()) return;
    throughTheRailroad();
    if (HasFatalFailure()) return;
    throughTheTrain();
    if (HasFatalFailure()) return;
    // A save on the way resumes where it stopped: its lines, its step, its script.
    const std::vector<std::string> before = [] {
        std::vector<std::string> v;
        for (const LHMapEntry* e = scene.scenario.messages.oldest; e; e = e->newer)
            v.push_back(scnMessageText(static_cast<const ScenarioMessage*>(e->value.v)));
        return v;
    }();
    const uint32_t step = scene.scenario.step;
    std::vector<uint8_t> save = smallgame::savedBytes();
    InputStream in = memoryInputStream(save.size(), save.data());
    ASSERT_TRUE(sceneLoadStream(&in, "basics"));
    EXPECT_EQ(scene.scenario.scenario, KVR_SCENARIO_BASICS);
    EXPECT_EQ(scene.scenario.step, step);
    std::vector<std::string> after;
    for (const LHMapEntry* e = scene.scenario.messages.oldest; e; e = e->newer)
        after.push_back(scnMessageText(static_cast<const ScenarioMessage*>(e->value.v)));
    EXPECT_EQ(after, before);
    ASSERT_NE(kvrScenarioToolsWindow(), nullptr) << "the window opens again with the lines";
    frame();
    // The loaded game's train runs its orders until the core holds 100 Ore.
    uint32_t ticks = 0;
    const uint32_t LIMIT = 60 * 60 * 30;
    // KVR_WRITE_BASICS_SAVE=path keeps the game as the train heads home with
    // the last Ore: the save the whole-game run finishes the tutorial from.
    const char* keep = getenv("KVR_WRITE_BASICS_SAVE");
    bool kept = false;
    while (scene.ss.gameOver == 0 && ticks < LIMIT) {
        tick();
        ticks++;
        if (keep && !kept && homeward(theTrain())) {
            const std::vector<uint8_t> bytes = smallgame::savedBytes();
            FILE* f = fopen(keep, "wb");
            ASSERT_NE(f, nullptr) << keep;
            EXPECT_EQ(fwrite(bytes.data(), 1, bytes.size(), f), bytes.size());
            fclose(f);
            kept = true;
            printf("[ INFO ] kept the game at tick %u after the load in %s\n", ticks, keep);
        }
    }
    ASSERT_EQ(scene.ss.gameOver, 2) << "after " << ticks << " ticks the core holds "
                                    << scene.coreIndustry->stock.amount[rvtOrd(RES_ORE)];
    EXPECT_EQ(scene.ss.victoryOrScenario, KVR_SCENARIO_BASICS);
    EXPECT_EQ(status("FIN"), SCN_DONE);
    EXPECT_TRUE(kvrScenarioCompleted(KVR_SCENARIO_BASICS));
    // Later ticks change nothing of the ending.
    tick(10);
    EXPECT_EQ(scene.ss.gameOver, 2);
    printf("[ INFO ] the ore arrived %u ticks after the load\n", ticks);
}

// The save the whole-game run loads (made by the test above with
// KVR_WRITE_BASICS_SAVE): the tutorial at its last line, its train on the way
// home with the Ore that makes 100 in the core; once loaded it resumes and ends completed soon after.
TEST_F(Basics, TheKeptSaveNearItsGoalEndsCompleted) {
    FILE* f = fopen(KVR_BASICS_SAVE, "rb");
    ASSERT_NE(f, nullptr) << KVR_BASICS_SAVE;
    std::vector<uint8_t> bytes;
    uint8_t chunk[4096];
    for (size_t n; (n = fread(chunk, 1, sizeof chunk, f)) > 0;) bytes.insert(bytes.end(), chunk, chunk + n);
    fclose(f);
    InputStream in = memoryInputStream(bytes.size(), bytes.data());
    ASSERT_TRUE(sceneLoadStream(&in, "basics-home"));
    EXPECT_EQ(scene.scenario.scenario, KVR_SCENARIO_BASICS);
    EXPECT_GT(scene.scenario.step, 15u);
    ASSERT_NE(line("FIN"), nullptr);
    EXPECT_EQ(status("FIN"), SCN_OPEN);
    ASSERT_TRUE(homeward(theTrain()));
    EXPECT_LE(scene.coreIndustry->stock.amount[rvtOrd(RES_ORE)], ORE_GOAL);
    ASSERT_NE(kvrScenarioToolsWindow(), nullptr);
    uint32_t ticks = 0;
    while (scene.ss.gameOver == 0 && ticks < 60 * 60) {
        tick();
        ticks++;
    }
    ASSERT_EQ(scene.ss.gameOver, 2) << "after " << ticks << " ticks";
    EXPECT_EQ(status("FIN"), SCN_DONE);
    printf("[ INFO ] the kept save ended %u ticks after its load\n", ticks);
}

// Where a train is framed, wherever it is: in the core, its row in the core
// window's list while that is open, else the core on the map; in a
// turntable, the same with the turntable's window; out on the map, each tile
// its body covers once; and always its row in Your Trains, or that window's
// button while it is closed.
TEST_F(Basics, ATrainIsFramedWhereverItStands) {
    NetRBDrawLine track{};
    track.start = KVRCursor{LANE, TRACK_FROM, MID, MID};
    track.cur = KVRCursor{LANE, TABLE_Y - 1, MID, MID};
    track.mode = RCM_MULTI;
    kvrNetAction(&ZEF_TYPE_NetRBDrawLine, track);
    kvrNetAction(&ZEF_TYPE_NetRBTurntable, NetRBTurntable{{LANE, TABLE_Y}, 1, true});
    KVRStructure* table = at(LANE, TABLE_Y);
    ASSERT_NE(table, nullptr);
    kvrNetAction(&ZEF_TYPE_NetTrainBuild, NetTrainBuild{RVT_MAMUT, 0});
    kvrNetAction(&ZEF_TYPE_NetTrainBuild, NetTrainBuild{RVT_HOPPER, 0});
    Train* t = theTrain();
    ASSERT_NE(t, nullptr);
    ASSERT_EQ(t->depot, scene.trainCore);
    const PList& map = scene.scenario.worldHighlights;
    const PList& onGui = scene.scenario.guiHighlights;
    const auto framed = [&] {
        kvrScenarioHighlightsClear();
        EXPECT_TRUE(scnHighlightTrain(t));
    };
    const auto rectsOf = [](const PList& l) {
        std::vector<std::vector<int32_t>> v;
        for (size_t i = 0; i < l.count; i++) {
            const ScenarioRect* r = pListAt<ScenarioRect>(&l, i);
            v.push_back({r->x, r->y, r->w, r->h});
        }
        return v;
    };
    const auto whole = [](Component* c) {
        const GuiPoint o = componentToGUI(c, GuiPoint{0, 0});
        return std::vector<int32_t>{o.x, o.y, c->w, c->h};
    };
    // The first row of a list: from its point (60, 0), as wide as the list, 16 high.
    const auto firstRow = [](Component* list) {
        const GuiPoint o = componentToGUI(list, GuiPoint{60, 0});
        return std::vector<int32_t>{o.x, o.y, list->w, 16};
    };
    const auto contains = [](const std::vector<std::vector<int32_t>>& v, const std::vector<int32_t>& r) {
        return std::find(v.begin(), v.end(), r) != v.end();
    };
    Component* allButton = named(gui(), "AllTrainsToggleButton");
    ASSERT_NE(allButton, nullptr);

    // In the core, every window closed.
    framed();
    EXPECT_EQ(rectsOf(map), (std::vector<std::vector<int32_t>>{{29, 30, 4, 4}}));
    EXPECT_EQ(rectsOf(onGui), (std::vector<std::vector<int32_t>>{whole(allButton)}));
    EXPECT_FALSE(scnHighlightTrain(nullptr));

    // The core window open: its row there instead of the core.
    scene.trainCore->select(scene.trainCore, 0, 0);
    ASSERT_NE(ctTrainList(), nullptr);
    frame();  // laid out
    framed();
    EXPECT_EQ(map.count, 0u);
    Component* coreList = &ctTrainList()->component;
    const std::vector<int32_t> row = firstRow(coreList);
    const auto g = rectsOf(onGui);
    ASSERT_EQ(g.size(), 2u);
    // Clipped to the list's view: it may end short of the list's width.
    EXPECT_EQ(g[0][0], row[0]);
    EXPECT_EQ(g[0][1], row[1]);
    EXPECT_GT(g[0][2], 0);
    EXPECT_LE(g[0][2], row[2]);
    EXPECT_EQ(g[0][3], 16);
    EXPECT_EQ(g[1], whole(allButton));

    // Your Trains open: its row instead of the button.
    allTrainsToggleAction();
    ASSERT_NE(allTrains.trainList, nullptr);
    frame();
    framed();
    EXPECT_FALSE(contains(rectsOf(onGui), whole(allButton)));
    const int32_t yourRow = atTrainRow(t);
    ASSERT_GE(yourRow, 0);
    // Its row in the list as in a depot's list: from (60, 18 row), 16 high.
    const GuiPoint at = componentToGUI(allTrains.trainList, GuiPoint{60, TL_ROW_HEIGHT * yourRow});
    bool inYourTrains = false;
    for (const auto& r : rectsOf(onGui)) inYourTrains = inYourTrains || (r[0] == at.x && r[1] == at.y && r[3] == 16);
    EXPECT_TRUE(inYourTrains);
    allTrainsToggleAction();
    dispose(&ctWindow()->component.disposable);

    // In the turntable: the turntable on the map, or its row in its window.
    trainSetDepot(t, table);
    framed();
    EXPECT_EQ(rectsOf(map), (std::vector<std::vector<int32_t>>{{LANE, TABLE_Y, 1, 1}}));
    table->select(table, 0, 0);
    KVRTurntable* tt = reinterpret_cast<KVRTurntable*>(table);
    ASSERT_NE(tt->trainList, nullptr);
    frame();
    framed();
    EXPECT_EQ(map.count, 0u);
    const std::vector<int32_t> ttRow = firstRow(tt->trainList);
    ASSERT_FALSE(rectsOf(onGui).empty());
    EXPECT_EQ(rectsOf(onGui)[0][0], ttRow[0]);
    EXPECT_EQ(rectsOf(onGui)[0][1], ttRow[1]);
    dispose(&reinterpret_cast<Component*>(tt->window)->disposable);
    trainSetDepot(t, scene.trainCore);

    // Out on the map: the tiles its body covers, each once.
    NetOrderCreate o{};
    o.train = t->id;
    o.index = 0xFFFFFFFFu;
    o.target = table->id;
    o.resourceIndex = -1;
    kvrNetAction(&ZEF_TYPE_NetOrderCreate, o);
    kvrNetAction(&ZEF_TYPE_NetTrainGo, NetTrainGo{t->id, true});
    uint32_t ticks = 0;
    const auto covered = [&] {
        int n = 0;
        for (int32_t y = 30; y <= TABLE_Y; y++) n += t->path && trainCoversTile(t, LANE, y);
        return n;
    };
    while (ticks < 3000 && !(t->path && !t->depot && covered() >= 2)) {
        tick();
        ticks++;
    }
    ASSERT_TRUE(t->path && !t->depot) << "the train did not get out onto the map in " << ticks << " ticks";
    framed();
    const auto m = rectsOf(map);
    EXPECT_EQ((int)m.size(), covered());
    for (const auto& r : m) {
        EXPECT_EQ(r[2], 1);
        EXPECT_EQ(r[3], 1);
        EXPECT_TRUE(trainCoversTile(t, r[0], r[1])) << r[0] << "," << r[1];
        EXPECT_EQ(std::count(m.begin(), m.end(), r), 1) << r[0] << "," << r[1] << " framed twice";
    }
    EXPECT_EQ(rectsOf(onGui), (std::vector<std::vector<int32_t>>{whole(allButton)}));
}

}  // namespace

namespace {

// The first stages drawn by the scene's frame: the window hung under the
// status bar with its title framed, the frame blinking, then the core framed
// on the map once the pointer rested on the objectives button.
class BasicsDrawn : public Basics {
protected:
    void SetUp() override {
        glFrontFace(GL_CW);  // as start-up leaves it: the map's faces wind clockwise
        Basics::SetUp();
    }
    windowtest::Shot shotAt(uint64_t phase) {
        // The frame counts up before it draws: land the drawn frame on the phase.
        while ((scene.frames + 1) % 60 != phase) frame();
        return scenetest::paintedFrame();
    }
    void pointAt(Component* c) {
        const GuiPoint o = componentToGUI(c, GuiPoint{c->w / 2, c->h / 2});
        glfwSetMousePos(o.x, o.y);
    }
};

TEST_F(BasicsDrawn, TheFirstObjectivesAreFramedAndBlink) {
    for (int i = 0; i < 62 && !line("OBJ0"); i++) frame();
    ASSERT_NE(line("OBJ0"), nullptr);
    Window* w = kvrScenarioToolsWindow();
    ASSERT_NE(w, nullptr);
    const windowtest::Shot white = shotAt(10), black = shotAt(40);
    windowtest::saveShot(white, "basics-obj0-white.png");
    windowtest::saveShot(black, "basics-obj0-black.png");
    // The title's frame is drawn inside its left edge, white then black.
    const GuiPoint t = componentToGUI(&w->titleRow.component, GuiPoint{1, w->titleRow.component.h / 2});
    const windowtest::Pixel on = white.at(t.x, t.y), off = black.at(t.x, t.y);
    EXPECT_GT(on.r + on.g + on.b, off.r + off.g + off.b + 300) << "the frame blinks";
    windowSetAnchor(w, nullptr);
    for (int i = 0; i < 200 && !line("OBJ2"); i++) frame();
    ASSERT_NE(line("OBJ2"), nullptr);
    Component* victory = named(gui(), "VictoryToggleButton");
    ASSERT_NE(victory, nullptr);
    pointAt(victory);
    for (int i = 0; i < 80 && !line("COR0"); i++) frame();
    ASSERT_NE(line("COR0"), nullptr) << "the pointer rested on the button";
    glfwSetMousePos(0, 0);
    // Far enough out to see the core and the mine.
    scene.camera.view.zoom.value = 14.0;
    const windowtest::Shot core = shotAt(45);  // the map's frames are white in this half
    windowtest::saveShot(core, "basics-cor0.png");
    EXPECT_GT(scene.scenario.worldHighlights.count, 0u);
}

}  // namespace
