// The Signals tutorial played through as its lines ask, the player's actions
// given as the windows' own buttons and the commands the signal tool issues:
// its world, the long train's first run and the blocked short train, the
// hover on the Go button, the waiting signal and the one that blocks, the
// signal directions at the crossings, the back-traversable kind, a save in
// the middle that resumes, the saves the resume refuses, and 100 Logs.
#include <stdio.h>
#include <stdlib.h>
#include <unistd.h>

#include <fstream>
#include <string>
#include <vector>

#include "Map.h"
#include "MapGen.h"
#include "Observation.h"
#include "Paths.h"
#include "SceneFixture.h"
#include "TutorialGame.h"
#include "SmallGame.h"
#include "gui/Button.h"
#include "gui/GUI.h"
#include "gui/Window.h"
#include "scenario/Scenario.h"
#include "scenario/ScenarioState.h"
#include "scenario/TutorialShared.h"
#include "structures/Industry.h"
#include "structures/Signal.h"
#include "structures/SolarFarm.h"
#include "structures/Structure.h"
#include "structures/TrainCore.h"
#include "structures/TrainStation.h"
#include "tool/DisplayTools.h"
#include "tool/RailConstruction.h"
#include "tool/ScenarioTools.h"
#include "vehicles/Train.h"
#include "vehicles/TrainUI.h"

namespace {

using scenetest::SceneGame;

enum : uint32_t { LONG, SHORT };
const char* const STATIONS[4] = {"North Station", "South Station", "West Station", "East Station"};
constexpr uint32_t ALL_BUT_PAUSING = ~(uint32_t)KVR_LOCK_PAUSING;

class Signals : public tutorialtest::TutorialGame {
protected:
    void SetUp() override {
        SceneGame::SetUp();
        kvrScenarioBeginSignals(KVR_SCENARIO_SIGNALS, false);
    }
    bool reach(ScnKey key, uint32_t limit = 300) {
        for (uint32_t i = 0; i < limit && !line(key); i++) tick();
        return line(key) != nullptr;
    }
    // Ticks until the line is done; false after limit ticks.
    bool meet(ScnKey key, uint32_t limit) {
        for (uint32_t i = 0; i < limit && status(key) != SCN_DONE; i++) tick();
        return status(key) == SCN_DONE;
    }
    Train* train(uint32_t i) { return tutTrainAt(i); }
    Component* named(Component* in, const char* name) { return in ? scnFindChild(in, name) : nullptr; }
    Component* gui() { return reinterpret_cast<Component*>(scene.gui); }
    Component* rail(const char* name) { return rcWindow ? named(&rcWindow->component, name) : nullptr; }
    uint32_t bitsAt(int32_t x, int32_t y) { return (kvrMapTile(&scene.map, x, y) >> 8) & 0xFF; }

    bool tileFramed(int32_t x, int32_t y) {
        const PList* l = &scene.scenario.worldHighlights;
        for (size_t i = 0; i < l->count; i++) {
            const ScenarioRect* r = pListAt<ScenarioRect>(l, i);
            if (r->x == x && r->y == y && r->w == 1 && r->h == 1) return true;
        }
        return false;
    }

    // ---- the player's actions ----
    void press(Component* in, const char* name) {
        Component* c = named(in, name);
        ASSERT_NE(c, nullptr) << name;
        Button* b = reinterpret_cast<Button*>(c);
        if (b->action) b->action(b);
        else reinterpret_cast<ToggleButton*>(c)->toggle(b);
        frame();  // laid out, so that each frame has its own place
    }
    void openTrain(uint32_t i) {
        kvrTrainUIShow(train(i));
        ASSERT_NE(tutTrainWindow(train(i)), nullptr);
        frame();
    }
    // The Railroad Construction window from its toolbar button, in its signal mode.
    void signalTool() {
        if (!rcWindow) press(gui(), "RailConstructionToggleButton");
        ASSERT_NE(rcWindow, nullptr);
        if (scene.railSettings.mode != RCM_SIGNAL) press(&rcWindow->component, "RCM_SIGNAL");
        ASSERT_EQ(scene.railSettings.mode, (uint32_t)RCM_SIGNAL);
    }
    // A click of the signal tool on the tile, as its current toggles say.
    void click(int32_t x, int32_t y) {
        kvrNetAction(&ZEF_TYPE_NetRBPlaceSignal,
                     NetRBPlaceSignal{KVRCursor{x, y, 0xFFFF, 0xFFFF}, scene.railSettings.removeMode != 0,
                                      scene.railSettings.signal2 != 0});
    }

    // ---- the lessons ----
    // GO00 to BLK1: the long train's first run, the blocked short train, the hover.
    void reservedPaths() {
        ASSERT_TRUE(reach("GO00", 2));
        EXPECT_EQ(train(LONG)->go, 1) << "the script drives the long train";
        ASSERT_TRUE(reach("GO01", 2000));
        EXPECT_EQ(scene.scenario.step, 1u);
        EXPECT_EQ(train(LONG)->go, 0);
        EXPECT_GE(train(LONG)->position, 0x480000u);
        tick();
        EXPECT_EQ(scene.ss.controlLocks, ALL_BUT_PAUSING & ~(uint32_t)KVR_LOCK_GO) << "only the Go button opens";
        EXPECT_GT(scene.scenario.worldHighlights.count, 0u) << "the train on the map";
        openTrain(LONG);
        if (HasFatalFailure()) return;
        tick();
        EXPECT_TRUE(framed(named(tutTrainWindow(train(LONG)), "GoButton")));
        press(tutTrainWindow(train(LONG)), "GoButton");
        ASSERT_TRUE(reach("GO02", 2));
        EXPECT_EQ(status("GO01"), SCN_DONE);
        EXPECT_EQ(scene.ss.controlLocks, ALL_BUT_PAUSING);
        // The short train goes to West Station, then waits for the loop.
        ASSERT_TRUE(reach("BLK0", 3000));
        EXPECT_EQ(train(SHORT)->orderIndex, 1u);
        tick(10);
        EXPECT_EQ(line("BLK1"), nullptr) << "held for 30 ticks";
        ASSERT_TRUE(reach("BLK1", 30));
        tick();
        EXPECT_GT(scene.scenario.worldHighlights.count, 0u) << "the short train on the map";
        openTrain(SHORT);
        if (HasFatalFailure()) return;
        Component* go = named(tutTrainWindow(train(SHORT)), "GoButton");
        ASSERT_NE(go, nullptr);
        tick();
        EXPECT_TRUE(framed(go));
        // 179 ticks on the button and away: the count starts again.
        guiRoot.hovered = go;
        tick(179);
        EXPECT_EQ(line("BLK1")->ticks, 179u);
        guiRoot.hovered = nullptr;
        tick();
        EXPECT_EQ(line("BLK1")->ticks, 0u);
        EXPECT_EQ(status("BLK1"), SCN_OPEN);
        guiRoot.hovered = go;
        tick(179);
        EXPECT_EQ(status("BLK1"), SCN_OPEN);
        tick();
        guiRoot.hovered = nullptr;
        EXPECT_EQ(status("BLK1"), SCN_DONE) << "180 ticks without a break";
        ASSERT_TRUE(reach("BLK3", 40));
        EXPECT_EQ(scene.ss.controlLocks, ALL_BUT_PAUSING & ~(uint32_t)KVR_LOCK_ONE_WAY);
    }
    // BLK3: the signal tool found from its toolbar button, a signal on the
    // marked tile, the short train at it.
    void waitingSignal() {
        tick();
        EXPECT_TRUE(tileFramed(28, 31));
        EXPECT_TRUE(framed(named(gui(), "RailConstructionToggleButton")));
        press(gui(), "RailConstructionToggleButton");
        ASSERT_NE(rcWindow, nullptr);
        tick();
        EXPECT_TRUE(framed(rail("RCM_SIGNAL")));
        signalTool();
        if (HasFatalFailure()) return;
        press(&rcWindow->component, "RemoveToggleButton");
        tick();
        EXPECT_TRUE(framed(rail("RemoveToggleButton"))) << "placing wants the remove toggle off";
        press(&rcWindow->component, "RemoveToggleButton");
        click(28, 31);
        ASSERT_EQ(bitsAt(28, 31), 0x10u);
        // On its way the train slows for the signal: braking is not standing.
        uint32_t slowing = 0;
        for (uint32_t i = 0; i < 2000 && status("BLK3") != SCN_DONE; i++) {
            tick();
            const uint32_t state = train(SHORT)->state;
            if (status("BLK3") == SCN_DONE || (state != TRAIN_STATE_BRAKING && state != TRAIN_STATE_STOPPING))
                continue;
            slowing++;
            EXPECT_EQ(line("BLK3")->ticks, 1u) << "tick " << i;
        }
        ASSERT_EQ(status("BLK3"), SCN_DONE);
        EXPECT_GT(slowing, 0u) << "the train never braked on its way";
        EXPECT_EQ(hint(), "");
        ASSERT_TRUE(reach("ARR0", 2));
        EXPECT_EQ(train(SHORT)->go, 0) << "held for the lesson on directions";
    }
    // ARR0 to FIX2: the arrows, the three signals at the crossings turned
    // the right way, the short train loading at East Station.
    void directions() {
        ASSERT_TRUE(reach("ARR1", 40));
        tick();
        EXPECT_TRUE(framed(named(gui(), "ShowSignalArrowsToggleButton")));
        press(gui(), "ShowSignalArrowsToggleButton");
        ASSERT_TRUE(reach("FIX0", 2));
        tick();
        EXPECT_TRUE(tileFramed(29, 30));
        EXPECT_TRUE(tileFramed(34, 32));
        // Arrows off while the lesson runs: back to ARR1, FIX0 gone.
        press(gui(), "ShowSignalArrowsToggleButton");
        tick();
        EXPECT_EQ(status("ARR1"), SCN_OPEN);
        EXPECT_EQ(line("FIX0"), nullptr);
        press(gui(), "ShowSignalArrowsToggleButton");
        ASSERT_TRUE(reach("FIX0", 2));
        click(29, 30);
        click(34, 32);
        tick();
        EXPECT_EQ(status("FIX0"), SCN_OPEN) << "the east one faces the wrong way";
        EXPECT_TRUE(tileFramed(29, 30)) << "both stay marked";
        EXPECT_TRUE(tileFramed(34, 32));
        click(34, 32);  // a second click turns it round
        ASSERT_EQ(bitsAt(29, 30), 0x10u);
        ASSERT_EQ(bitsAt(34, 32), 0x50u);
        ASSERT_TRUE(reach("FIX1", 2));
        EXPECT_EQ(status("FIX0"), SCN_DONE);
        tick();
        EXPECT_TRUE(tileFramed(33, 31));
        click(33, 31);
        ASSERT_TRUE(reach("FIX2", 2));
        EXPECT_EQ(train(SHORT)->go, 1);
    }
    void loading() {
        // Braking into East Station counts as on its way, as at the signal.
        uint32_t slowing = 0;
        for (uint32_t i = 0; i < 3000 && status("FIX2") != SCN_DONE; i++) {
            tick();
            const uint32_t state = train(SHORT)->state;
            if (status("FIX2") == SCN_DONE || (state != TRAIN_STATE_BRAKING && state != TRAIN_STATE_STOPPING))
                continue;
            slowing++;
            EXPECT_EQ(line("FIX2")->ticks, 0u) << "tick " << i;
        }
        EXPECT_GT(slowing, 0u) << "the train never braked on its way";
        ASSERT_EQ(status("FIX2"), SCN_DONE);
        EXPECT_EQ(scene.scenario.step, 9u) << "stage 8, and the next line's gate begun";
        EXPECT_EQ(train(SHORT)->state, (uint32_t)TRAIN_STATE_LOADING);
        ASSERT_TRUE(reach("BAK0", 2));
        EXPECT_EQ(scene.ss.controlLocks, ALL_BUT_PAUSING & ~(uint32_t)(KVR_LOCK_ONE_WAY | KVR_LOCK_TWO_WAY));
        // Arrows off once the lesson has passed: it stays met.
        press(gui(), "ShowSignalArrowsToggleButton");
        tick();
        EXPECT_EQ(status("ARR1"), SCN_DONE);
        EXPECT_EQ(status("FIX2"), SCN_DONE);
    }
    // BAK0 to BAK2: the back-traversable kind chosen in the signal tool.
    void kinds() {
        ASSERT_TRUE(reach("BAK1", 40));
        if (rcWindow) dispose(&rcWindow->component.disposable);
        tick();
        EXPECT_TRUE(framed(named(gui(), "RailConstructionToggleButton")));
        signalTool();
        if (HasFatalFailure()) return;
        tick();
        EXPECT_EQ(status("BAK1"), SCN_OPEN);
        // The signal kinds are in the mode's own settings row.
        EXPECT_TRUE(framed(named(gui(), "Signal2ToggleButton")));
        press(gui(), "Signal2ToggleButton");
        EXPECT_EQ(scene.railSettings.signal2, 1);
        ASSERT_TRUE(reach("BAK2", 40));
        EXPECT_EQ(status("BAK1"), SCN_DONE);
        EXPECT_EQ(status("BAK2"), SCN_WARNING);
        ASSERT_TRUE(reach("FIN", 2));
        EXPECT_EQ(scene.scenario.step, 12u);
    }
    bool reload() {
        std::vector<uint8_t> save = smallgame::savedBytes();
        InputStream in = memoryInputStream(save.size(), save.data());
        return sceneLoadStream(&in, "signals");
    }
    // Up to the signal arrows.
    void toTheCrossings() {
        reservedPaths();
        if (HasFatalFailure()) return;
        waitingSignal();
        if (HasFatalFailure()) return;
        ASSERT_TRUE(reach("ARR1", 60));
    }
};

TEST_F(Signals, BuildsItsWorld) {
    EXPECT_EQ(scene.scenario.scenario, KVR_SCENARIO_SIGNALS);
    EXPECT_EQ(scene.ss.gameMode, 3);
    EXPECT_EQ(kvrMapGetHeight(&scene.map, 5, 60), 12);
    ASSERT_NE(scene.trainCore, nullptr);
    EXPECT_EQ(scene.trainCore->rect.x, 29);
    EXPECT_EQ(scene.trainCore->rect.y, 19);
    EXPECT_EQ(reinterpret_cast<KVRTrainCore*>(scene.trainCore)->orientation, 1);
    ASSERT_NE(scene.townHall, nullptr);
    EXPECT_EQ(scene.townHall->rect.x, 30);
    EXPECT_EQ(scene.townHall->rect.y, 50);
    // The two loop stations stand alone, the two others join the camp.
    static constexpr int32_t AT[4][3] = {{31, 29, 0}, {30, 33, 0}, {27, 27, 1}, {35, 28, 1}};
    KVRIndustry* camp = nullptr;
    for (uint32_t i = 0; i < 4; i++) {
        const KVRStructure* s = reinterpret_cast<KVRStructure*>(scnFindStation(STATIONS[i]));
        EXPECT_EQ(s->rect.x, AT[i][0]) << STATIONS[i];
        EXPECT_EQ(s->rect.y, AT[i][1]) << STATIONS[i];
        EXPECT_EQ(AT[i][2] ? s->rect.h : s->rect.w, 3) << STATIONS[i];
        if (!AT[i][2]) continue;
        ASSERT_NE(s->industry, nullptr);
        ASSERT_NE(s->industry->primary, nullptr);
        EXPECT_EQ(s->industry->primary->rect.x, 37);
        EXPECT_EQ(s->industry->primary->rect.y, 28);
        if (camp) {
            EXPECT_EQ(s->industry, camp);
        }
        camp = s->industry;
    }
    EXPECT_NE(scene.map.structureGrid[27][35], nullptr) << "the turntable";
    const KVRStructure* solar = scene.map.structureGrid[1][1];
    ASSERT_NE(solar, nullptr);
    EXPECT_EQ(reinterpret_cast<const KVRSolarFarm*>(solar)->panels, 49u);
    struct Tile {
        int32_t x, y;
        uint32_t word;
    };
    for (const Tile& t : {Tile{29, 24, 0x200086}, {29, 29, 0x2000A2}, {29, 31, 0x200083}, {34, 31, 0x200083},
                          {31, 31, 0x200001}, {27, 24, 0x200020}, {27, 31, 0x200008}, {35, 31, 0x200004}})
        EXPECT_EQ(scene.map.tiles[t.y][t.x], t.word) << t.x << " " << t.y;
    struct Order {
        const char* station;  // null: the core
        uint16_t mode;
    };
    struct Consist {
        std::vector<uint32_t> vehicles;
        std::vector<Order> orders;
    };
    const Consist CONSISTS[2] = {
        {{RVT_EMILIA, RVT_FLATCAR, RVT_FLATCAR, RVT_FLATCAR, RVT_FLATCAR, RVT_FLATCAR, RVT_FLATCAR, RVT_FLATCAR,
          RVT_FLATCAR, RVT_FLATCAR},
         {{"South Station", 0}, {"North Station", 0}}},
        {{RVT_DODO, RVT_FLATCAR, RVT_FLATCAR}, {{"West Station", 0}, {"East Station", 1}, {nullptr, 2}}},
    };
    ASSERT_EQ(tutTrainCount(), 2u);
    for (uint32_t i = 0; i < 2; i++) {
        SCOPED_TRACE(i);
        std::vector<uint32_t> types;
        for (uint32_t v = 0; v < trainVehicleCount(train(i)); v++) types.push_back(trainVehicleAt(train(i), v)->type);
        EXPECT_EQ(types, CONSISTS[i].vehicles);
        ASSERT_EQ(train(i)->orders.count, CONSISTS[i].orders.size());
        for (uint32_t o = 0; o < train(i)->orders.count; o++) {
            const TrainOrder* order = trainOrderAt(train(i), o);
            const Order& want = CONSISTS[i].orders[o];
            EXPECT_EQ(order->target, want.station ? reinterpret_cast<KVRStructure*>(scnFindStation(want.station))
                                                  : scene.trainCore);
            EXPECT_EQ(order->loadingMode, want.mode);
        }
        EXPECT_EQ(train(i)->depot, scene.trainCore);
    }
    Window* w = kvrScenarioToolsWindow();
    ASSERT_NE(w, nullptr);
    EXPECT_EQ(w->anchor, reinterpret_cast<Component*>(scene.statusBar));
    tick();
    EXPECT_EQ(scene.ss.controlLocks, ALL_BUT_PAUSING);
}

TEST_F(Signals, IsPlayedThroughToTheLogsGoal) {
    toTheCrossings();
    if (HasFatalFailure()) return;
    directions();
    if (HasFatalFailure()) return;
    loading();
    if (HasFatalFailure()) return;
    // A save while the short train loads resumes there: its lines, its
    // stage, its script, its trains found again.
    const std::vector<std::string> before = lines();
    const uint32_t step = scene.scenario.step;
    ASSERT_TRUE(reload());
    EXPECT_EQ(scene.scenario.scenario, KVR_SCENARIO_SIGNALS);
    EXPECT_EQ(scene.scenario.step, step);
    EXPECT_EQ(lines(), before);
    ASSERT_NE(kvrScenarioToolsWindow(), nullptr) << "the window opens again with the lines";
    EXPECT_EQ(bitsAt(34, 32), 0x50u);
    frame();  // the new game's toolbar laid out
    kinds();
    if (HasFatalFailure()) return;
    // One-way signals keep the loaded short train from coming back; turned
    // back-traversable they let it through both crossings home.
    tick(600);
    EXPECT_EQ(scene.coreIndustry->stock.amount[rvtOrd(RES_LOGS)], 0);
    for (const auto& at : {std::pair{28, 31}, {33, 31}}) {
        click(at.first, at.second);
        EXPECT_EQ(bitsAt(at.first, at.second), 0x30u);
    }
    uint32_t ticks = 0;
    const uint32_t LIMIT = 60 * 60 * 20;
    while (scene.ss.gameOver == 0 && ticks < LIMIT) {
        tick();
        ticks++;
    }
    ASSERT_EQ(scene.ss.gameOver, 2) << "after " << ticks << " ticks the core holds "
                                    << scene.coreIndustry->stock.amount[rvtOrd(RES_LOGS)] << " Logs";
    EXPECT_EQ(scene.ss.victoryOrScenario, KVR_SCENARIO_SIGNALS);
    EXPECT_EQ(status("FIN"), SCN_DONE);
    kvrScenariosUninit();
    kvrScenariosInit();
    EXPECT_TRUE(kvrScenarioCompleted(KVR_SCENARIO_SIGNALS));
    printf("[ INFO ] the Logs arrived %u ticks after the signals were turned\n", ticks);
}

// The short train standing blocked is found where it stands: a click on any
// tile its body covers opens its window, and the tile the names list gives
// for its head (which a run by input clicks) is one of them. It stops with
// its head on the edge of the tile ahead.
TEST_F(Signals, TheBlockedShortTrainIsClickedWhereTheNamesListPutsIt) {
    ASSERT_TRUE(reach("GO01", 2000));
    openTrain(LONG);
    if (HasFatalFailure()) return;
    press(tutTrainWindow(train(LONG)), "GoButton");
    ASSERT_TRUE(reach("BLK1", 3000));
    Train* t = train(SHORT);
    for (uint32_t i = 0; i < 3000 && t->state != TRAIN_STATE_STOPPED; i++) tick();
    ASSERT_EQ(t->state, (uint32_t)TRAIN_STATE_STOPPED);

    std::vector<std::pair<int32_t, int32_t>> body;
    for (uint32_t i = 0; i < kvrPathCount(t->path); i++) {
        const KVRPathNode* n = kvrPathNode(t->path, i);
        if (trainCoversTile(t, n->col, n->row)) body.push_back({n->col, n->row});
    }
    ASSERT_FALSE(body.empty());
    for (const auto& [x, y] : body) {
        SCOPED_TRACE(std::to_string(x) + "," + std::to_string(y));
        EXPECT_EQ(kvrPathsTrainAt(&scene.map.paths, x, y), t);
        mapClick(x, y);
        EXPECT_NE(tutTrainWindow(t), nullptr) << "the click opened nothing";
        if (Component* w = tutTrainWindow(t)) dispose(&w->disposable);
    }

    const std::string names = "/tmp/kvr-signals-" + std::to_string(getpid()) + "-names.txt";
    setenv("KVR_GUI_NAMES", names.c_str(), 1);
    kvrObsGameScreenWrite();
    unsetenv("KVR_GUI_NAMES");
    std::ifstream in(names);
    const std::string key = "Train." + std::to_string(t->id);
    std::string word;
    int32_t x = -1, y = -1;
    while (in >> word && word != key) in.ignore(1 << 20, '\n');
    in >> x >> y;
    for (const char* suffix : {"", ".tiles"}) remove((names + suffix).c_str());
    ASSERT_EQ(word, key) << "the names list has no line of the short train";
    EXPECT_EQ(kvrPathsTrainAt(&scene.map.paths, x, y), t) << "its head is listed at " << x << "," << y;
    mapClick(x, y);
    EXPECT_NE(tutTrainWindow(t), nullptr) << "a click at its listed head opened nothing";
}

// A signal at the waiting tile that faces the short train's back: it cannot
// pass, the count runs out and the remove controls are pointed at until the
// signal goes; the right one then passes the objective.
TEST_F(Signals, ABlockingSignalShowsTheRemovalHint) {
    reservedPaths();
    if (HasFatalFailure()) return;
    signalTool();
    if (HasFatalFailure()) return;
    click(28, 31);
    click(28, 31);
    ASSERT_EQ(bitsAt(28, 31), 0x50u);
    tick(30);
    EXPECT_EQ(status("BLK3"), SCN_OPEN);
    EXPECT_EQ(hint(), "") << "not yet 60 ticks";
    tick(40);
    EXPECT_EQ(hint(), "You have blocked the path. Remove your signals and try again.");
    EXPECT_TRUE(framed(rail("RemoveToggleButton"))) << "the signal tool is open without its remove toggle";
    press(&rcWindow->component, "RemoveToggleButton");
    tick();
    EXPECT_FALSE(framed(rail("RemoveToggleButton")));
    click(28, 31);
    ASSERT_EQ(scene.map.structureGrid[31][28], nullptr);
    press(&rcWindow->component, "RemoveToggleButton");
    tick();
    EXPECT_EQ(hint(), "") << "placing afresh starts the count again";
    EXPECT_TRUE(tileFramed(28, 31));
    click(28, 31);
    ASSERT_TRUE(meet("BLK3", 2000));
    EXPECT_EQ(hint(), "");
}

// The signal checks at the crossings: only a signal on a tile's governing
// (upper) side counts, by its direction bit 0x40 alone (either kind).
TEST_F(Signals, SignalBitChecks) {
    toTheCrossings();
    if (HasFatalFailure()) return;
    press(gui(), "ShowSignalArrowsToggleButton");
    ASSERT_TRUE(reach("FIX0", 2));
    const auto put = [](int32_t x, int32_t y, int32_t bits) {
        if (KVRStructure* s = scene.map.structureGrid[y][x]) dispose(&s->disposable);
        if (bits >= 0) kvrSignalNewL(LOC, x, y, (uint32_t)bits);
    };
    enum Met { NONE, FIX0, FIX1 };  // the last objective met
    struct Case {
        const char* what;
        int32_t west, east, shortCrossing;  // bits at (29, 30), (34, 32), (33, 31); -1 none
        Met met;
    };
    static const Case CASES[] = {
        {"one-way, all facing right", 0x10, 0x50, 0x10, FIX1},
        {"back-traversable, all facing right", 0x30, 0x70, 0x30, FIX1},
        {"mixed kinds", 0x30, 0x50, 0x10, FIX1},
        {"the west one turned", 0x50, 0x50, 0x10, NONE},
        {"the east one turned", 0x10, 0x10, 0x10, NONE},
        {"the east one missing", 0x10, -1, 0x10, NONE},
        {"both turned", 0x50, 0x10, 0x10, NONE},
        {"the short train's one turned", 0x10, 0x50, 0x50, FIX0},
        {"the short train's one back-traversable and turned", 0x10, 0x50, 0x70, FIX0},
        {"the short train's one missing", 0x10, 0x50, -1, FIX0},
        // The lower side governs no straight track: it faces nowhere.
        {"lower sides only", 0x05, 0x05, 0x05, NONE},
        {"lower side, direction clear", 0x01, 0x50, 0x10, NONE},
        {"lower side at the short crossing", 0x10, 0x50, 0x01, FIX0},
        {"upper side with a lower one", 0x15, 0x54, 0x13, FIX1},
    };
    for (const Case& c : CASES) {
        SCOPED_TRACE(c.what);
        put(29, 30, c.west);
        put(34, 32, c.east);
        put(33, 31, c.shortCrossing);
        train(SHORT)->go = 0;
        tick();
        EXPECT_EQ(status("FIX0"), c.met >= FIX0 ? SCN_DONE : SCN_OPEN);
        EXPECT_EQ(status("FIX1"), c.met == FIX1 ? SCN_DONE : c.met == FIX0 ? SCN_OPEN : 0xFFu);
        if (c.met == NONE) {
            // Whichever is wrong, both tiles stay marked.
            EXPECT_TRUE(tileFramed(29, 30));
            EXPECT_TRUE(tileFramed(34, 32));
        }
        if (c.met == FIX0) {
            EXPECT_TRUE(tileFramed(33, 31));
        }
        if (c.met == FIX1) {
            EXPECT_EQ(train(SHORT)->go, 1) << "released";
        }
    }
}

// A signal set-up at the crossings that strands the short train: after 600
// ticks without moving the removal hint shows, and goes once it gets through.
TEST_F(Signals, AStrandedShortTrainShowsTheMistakeHint) {
    toTheCrossings();
    if (HasFatalFailure()) return;
    press(gui(), "ShowSignalArrowsToggleButton");
    ASSERT_TRUE(reach("FIX0", 2));
    signalTool();
    if (HasFatalFailure()) return;
    // A one-way signal on the short train's way that faces it from behind.
    click(31, 31);
    click(31, 31);
    ASSERT_EQ(bitsAt(31, 31), 0x50u);
    click(29, 30);
    click(34, 32);
    click(34, 32);
    click(33, 31);
    ASSERT_TRUE(reach("FIX2", 2));
    tick(500);
    EXPECT_EQ(hint(), "");
    tick(200);
    EXPECT_EQ(status("FIX2"), SCN_OPEN);
    EXPECT_EQ(hint(), "You have made a mistake. Remove your signals and try again.");
    EXPECT_TRUE(framed(rail("RemoveToggleButton")));
    press(&rcWindow->component, "RemoveToggleButton");
    click(31, 31);
    ASSERT_EQ(scene.map.structureGrid[31][31], nullptr);
    ASSERT_TRUE(meet("FIX2", 3000));
    EXPECT_EQ(hint(), "");
    EXPECT_EQ(scene.scenario.step, 9u);
}

TEST_F(Signals, ExactlyAHundredLogsCompletes) {
    toTheCrossings();
    if (HasFatalFailure()) return;
    directions();
    if (HasFatalFailure()) return;
    loading();
    if (HasFatalFailure()) return;
    kinds();
    if (HasFatalFailure()) return;
    int32_t& logs = scene.coreIndustry->stock.amount[rvtOrd(RES_LOGS)];
    ASSERT_EQ(logs, 0) << "the short train cannot come home yet";
    logs = 99999;
    tick(2);
    EXPECT_EQ(scene.ss.gameOver, 0);
    EXPECT_EQ(status("FIN"), SCN_OPEN);
    logs = 100000;
    tick();
    EXPECT_EQ(scene.ss.gameOver, 2);
    EXPECT_EQ(status("FIN"), SCN_DONE);
}

// Saves whose world lost the tutorial's objects load and run on: the resume
// names the first one missing, trains before stations, stations in their order.
TEST_F(Signals, AWorldWithoutItsObjectsResumesAndSaysSo) {
    struct Case {
        const char* what;
        void (*change)();
        const char* refusal;
    };
    static const auto drop = [](const char* name) {
        dispose(&reinterpret_cast<KVRStructure*>(scnFindStation(name))->disposable);
    };
    static const Case CASES[] = {
        {"no trains",
         [] {
             while (tutTrainCount()) dispose(&tutTrainAt(0)->disposable);
         },
         "Missing Long Train"},
        {"one train", [] { dispose(&tutTrainAt(1)->disposable); }, "Missing Short Train"},
        {"one train and no North Station",
         [] {
             dispose(&tutTrainAt(0)->disposable);
             drop("North Station");
         },
         "Missing Short Train"},
        {"no North Station", [] { drop("North Station"); }, "Missing North Station"},
        {"no West or South Station",
         [] {
             drop("West Station");
             drop("South Station");
         },
         "Missing South Station"},
        {"no West Station", [] { drop("West Station"); }, "Missing West Station"},
        {"a renamed East Station",
         [] {
             Disposable* d = &reinterpret_cast<KVRStructure*>(scnFindStation("East Station"))->disposable;
             if (d->nameOwned) ofree(LOC, const_cast<char*>(d->name));
             d->name = strClnL(LOC, "East station");
             d->nameOwned = 1;
         },
         "Missing East Station"},
    };
    for (const Case& c : CASES) {
        SCOPED_TRACE(c.what);
        if (!disposableIsLive(&scene.disposable)) kvrScenarioBeginSignals(KVR_SCENARIO_SIGNALS, false);
        c.change();
        const std::string printed = resumedWithout();
        EXPECT_NE(printed.find(std::string("runs on without its objects")), std::string::npos) << printed;
        EXPECT_NE(printed.find(c.refusal), std::string::npos) << printed;
        ASSERT_TRUE(disposableIsLive(&scene.disposable));
        EXPECT_EQ(scene.scenario.scenario, KVR_SCENARIO_SIGNALS);
        // It runs on without them.
        tick(2);
        if (tutTrainCount() < 2) {
            EXPECT_EQ(hint(), "The tutorial's trains are gone. Start the tutorial again to continue.");
        }
        EXPECT_EQ(scene.ss.gameOver, 0);
        dispose(&scene.disposable);
    }
    kvrScenarioBeginSignals(KVR_SCENARIO_SIGNALS, false);
    EXPECT_TRUE(reload());
}

}  // namespace
