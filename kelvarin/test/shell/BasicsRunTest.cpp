// A new player takes the first tutorial in the real executable, by mouse and
// keyboard on a display of its own: the Scenarios page of the main menu
// starts "Introduction to the user interface", and each line of the
// objectives window is done as it asks while the frame it draws points at
// the control or the building: the window dragged by its title and made
// larger, the pointer rested on the objectives button, the Train Core
// clicked, the view zoomed out, panned and turned, the mine clicked, the
// Railroad Construction window opened, a station built beside the mine, track
// dragged from a gate of the core to it and a turntable past its far end, an
// engine and two hoppers built, the train's orders given with Go To on the
// map and set to load and unload, Go To left with Escape and the train sent
// to the mine. The mine needs some two and a half minutes of play to have
// mined the 100 Ore of the last line, more than one run should take: the
// second run loads a game kept as the train brings the last Ore home, sees
// the score screen say the tutorial is completed, returns to the main menu
// and finds the tutorial marked on the Scenarios page and in
// "scenarios.dat". The tutorial's lines, step and highlights are read from
// the names list; each stage's picture is kept beside this program.
#include <gtest/gtest.h>

#include <lodepng.h>
#include <sys/stat.h>

#include <algorithm>
#include <string>
#include <vector>

#include "TrainSteps.h"
#include "TutorialRunSteps.h"
#include "TestPaths.h"

namespace {

using namespace gameprocess;

constexpr int CORE_X = 29, CORE_Y = 30, MINE_X = 29, MINE_Y = 46;
// The player's layout: track south from the core's south-east gate, a
// platform along it beside the mine, a turntable past its far end.
constexpr int LANE = 32, TRACK_FROM = 34, STATION_Y = 41, TABLE_Y = 45;

// Whether the objectives window shows the line, whatever its status (0 open,
// 1 done, 2 information, 4 tip, 5 goal).
bool hasLine(const PlayedGame& run, const std::string& key) {
    int s;
    return lineStatus(run, key, &s);
}
bool waitLine(PlayedGame& run, const std::string& key, double seconds = 60) {
    return waitUntil([&] { return hasLine(run, key) || run.game.reap(0); }, std::chrono::duration<double>(seconds),
                     100ms) &&
           !run.game.exited;
}

std::vector<std::array<int, 4>> guiHighlights(const PlayedGame& run) {
    return componentRects(run.names, "ScenarioGuiHighlight");
}
std::vector<std::array<int, 4>> mapHighlights(const PlayedGame& run) {
    return componentRects(run.names, "ScenarioMapHighlight");
}
bool waitFramed(PlayedGame& run, const char* name, double seconds = 10) {
    return waitUntil([&] { return framesComponent(run, name); }, std::chrono::duration<double>(seconds), 100ms);
}
bool framesTiles(const PlayedGame& run, int x, int y, int w, int h) {
    for (const auto& r : mapHighlights(run))
        if (r[0] == x && r[1] == y && r[2] == w && r[3] == h) return true;
    return false;
}
bool waitFramedTiles(PlayedGame& run, int x, int y, int w, int h, double seconds = 10) {
    return waitUntil([&] { return framesTiles(run, x, y, w, h); }, std::chrono::duration<double>(seconds), 100ms);
}
std::string highlightsText(const PlayedGame& run) {
    std::string s;
    for (const auto& h : guiHighlights(run))
        s += " gui " + std::to_string(h[0]) + "," + std::to_string(h[1]) + " " + std::to_string(h[2]) + "x" +
             std::to_string(h[3]);
    for (const auto& h : mapHighlights(run))
        s += " map " + std::to_string(h[0]) + "," + std::to_string(h[1]) + " " + std::to_string(h[2]) + "x" +
             std::to_string(h[3]);
    return s;
}

// The tile's centre in the window, when it is in view and clear of the bars
// and windows.
bool clearTile(const PlayedGame& run, int x, int y, SceneTile* out) {
    const SceneView v = readSceneView(run.names);
    const SceneTile* t = v.at(x, y);
    if (!t || !run.clear(t->px, t->py)) return false;
    *out = *t;
    return true;
}
// A clear tile of the rectangle whose centre the game reads as itself.
bool pointAtOneOf(PlayedGame& run, int x0, int y0, int w, int h, SceneTile* out) {
    for (int dy = 0; dy < h; dy++)
        for (int dx = 0; dx < w; dx++) {
            SceneTile t;
            if (!clearTile(run, x0 + dx, y0 + dy, &t)) continue;
            run.moveTo(t.px, t.py);
            MapPoint p;
            if (waitUntil([&] { return mapPointer(run, p) && p.x == t.x && p.y == t.y; }, 2s, 50ms)) {
                *out = t;
                return true;
            }
        }
    return false;
}

// A button of the mouse held at (x0, y0) and moved in steps to (x1, y1), each
// step seen by the game; released there once held() holds (or at once).
template <class Held>
bool dragWith(PlayedGame& run, unsigned int button, int x0, int y0, int x1, int y1, Held&& held) {
    run.moveTo(x0, y0);
    sendButton(run.d, run.w, ButtonPress, button, x0, y0);
    run.waitFrames();
    for (int i = 1; i <= 8; i++) run.moveTo(x0 + (x1 - x0) * i / 8, y0 + (y1 - y0) * i / 8);
    const bool ok = waitUntil([&] { return held() || run.game.reap(0); }, 10s, 50ms) && !run.game.exited;
    sendButton(run.d, run.w, ButtonRelease, button, x1, y1);
    run.waitFrames();
    return ok;
}

// The pixels of the rectangle in the picture.
std::vector<uint32_t> pixelsOf(const Shot& s, const int r[4]) {
    std::vector<uint32_t> v;
    for (int y = std::max(0, r[1]); y < std::min(s.height, r[1] + r[3]); y++)
        for (int x = std::max(0, r[0]); x < std::min(s.width, r[0] + r[2]); x++) v.push_back(s.at(x, y));
    return v;
}
int differing(const std::vector<uint32_t>& a, const std::vector<uint32_t>& b) {
    if (a.size() != b.size()) return (int)std::max(a.size(), b.size());
    int n = 0;
    for (size_t i = 0; i < a.size(); i++) n += !near(a[i], b[i], 24);
    return n;
}
// The left part of a tutorial button, where its completion mark is drawn.
bool markRect(const PlayedGame& run, const char* name, int r[4]) {
    if (!componentRect(run.names, name, r)) return false;
    r[2] = std::min(r[2], r[3]);
    return true;
}
// The picture once the rectangles hold still between two looks, each of a
// frame drawn for it.
Shot settled(PlayedGame& run, const std::vector<const int*>& rects) {
    Shot last, now;
    waitUntil(
        [&] {
            XRaiseWindow(run.d, run.w);
            XSync(run.d, False);
            now = grab(run.d, run.w);
            bool same = last.width == now.width && last.height == now.height;
            for (const int* r : rects) same = same && differing(pixelsOf(now, r), pixelsOf(last, r)) == 0;
            last = now;
            return same;
        },
        5s, 250ms);
    return now;
}

// A run that stops early: the window's last picture kept, the game ended.
void stopSeen(PlayedGame& run) {
    run.shot("stopped");
    run.stop();
}

TEST(NewGame, ANewPlayerLearnsTheBasicsFromTheFirstTutorial) {
    PlayedGame run;
    if (!openTheRun(run, "basicsrun")) return;
    // The stage's line there and the one before it done.
    const auto next = [&](const char* done, const char* key, double seconds = 60) {
        const bool there = waitLine(run, key, seconds);
        EXPECT_TRUE(there) << "no line " << key << "; " << done << " is " << lineStatus(run, done)
                           << highlightsText(run);
        if (done[0]) {
            EXPECT_NE(lineStatus(run, done), 0) << done << " still open";
        }
        return there;
    };

    // ---- the Scenarios page: the first tutorial, not yet marked ----
    ASSERT_TRUE(run.press("mmScenarios", "smBack")) << run.output();
    run.shot("scenarios");
    ASSERT_TRUE(run.press("KVR_SCENARIO_BASICS", "ScenarioObjectivesWindow")) << run.output();
    Shot shot;
    ASSERT_TRUE(waitForPicture(run.d, run.w, run.game, shot, showsTheGameScreen, 120)) << run.output();
    run.shot("begun");

    // ---- the objectives window: dragged by its title, then made larger ----
    if (!next("", "OBJ0")) return stopSeen(run);
    int win[4];
    ASSERT_TRUE(componentRect(run.names, "ScenarioObjectivesWindow", win));
    // Its title is framed: a highlight across the window's top.
    EXPECT_TRUE(waitUntil(
        [&] {
            for (const auto& h : guiHighlights(run))
                if (abs(h[0] - win[0]) <= 2 && abs(h[1] - win[1]) <= 2 && abs(h[2] - win[2]) <= 2 && h[3] < 40)
                    return true;
            return false;
        },
        10s, 100ms))
        << highlightsText(run);
    run.shot("obj0");
    run.dragHeld(win[0] + 30, win[1] + 6, 40, 60);
    run.release(40, 60);
    if (!next("OBJ0", "OBJ1", 20)) return stopSeen(run);
    EXPECT_TRUE(waitFramed(run, "WindowResizer")) << highlightsText(run);
    int resizer[4];
    ASSERT_TRUE(componentRect(run.names, "WindowResizer", resizer));
    ASSERT_TRUE(componentRect(run.names, "ScenarioObjectivesWindow", win));
    run.shot("obj1");
    {
        const int x = resizer[0] + resizer[2] / 2, y = resizer[1] + resizer[3] / 2;
        run.dragHeld(x, y, x + 60, y + 40);
        run.release(x + 60, y + 40);
        int now[4];
        ASSERT_TRUE(componentRect(run.names, "ScenarioObjectivesWindow", now));
        EXPECT_GT(now[2], win[2]) << "the resizer did not widen the window";
        EXPECT_GT(now[3], win[3]) << "the resizer did not heighten the window";
    }

    // ---- the pointer rests on the objectives button for a second ----
    if (!next("", "OBJ2", 30)) return stopSeen(run);
    EXPECT_TRUE(waitFramed(run, "VictoryToggleButton")) << highlightsText(run);
    run.shot("obj2");
    {
        int b[4];
        ASSERT_TRUE(componentRect(run.names, "VictoryToggleButton", b));
        run.moveTo(b[0] + b[2] / 2, b[1] + b[3] / 2);
    }
    if (!next("OBJ2", "COR0", 30)) return stopSeen(run);

    // ---- the Train Core clicked on the map ----
    run.moveTo(run.width / 2, 10);
    EXPECT_TRUE(waitFramedTiles(run, CORE_X, CORE_Y, 4, 4)) << highlightsText(run);
    EXPECT_TRUE(framesComponent(run, "TrainCoreToggleButton")) << highlightsText(run);
    run.shot("cor0");
    {
        SceneTile t;
        if (pointAtOneOf(run, CORE_X, CORE_Y, 4, 4, &t)) run.clickAt(t.px, t.py);
        // Out of view: its toolbar button, as the line also says.
        if (!run.waitListed("TrainCoreWindow", true, 5)) {
            ASSERT_TRUE(run.press("TrainCoreToggleButton", "TrainCoreWindow")) << run.output();
        }
    }
    if (!next("COR0", "COR1", 20)) return stopSeen(run);
    EXPECT_TRUE(waitFramed(run, "TrainCoreResources")) << highlightsText(run);
    run.shot("cor1");

    // ---- the camera: zoomed out with the wheel, panned with the right button, turned with the middle ----
    if (!next("COR1", "CAM0", 60)) return stopSeen(run);
    // The core window goes with its toolbar button, out of the map's way.
    EXPECT_TRUE(run.clickUntil("TrainCoreToggleButton", [&] { return !run.listed("TrainCoreWindow"); }));
    // Out until the line passes and the whole of the player's site shows:
    // the core, the mine and the tiles between.
    const auto siteInView = [&] {
        const SceneView v = readSceneView(run.names);
        return v.at(CORE_X, CORE_Y) && v.at(MINE_X + 3, MINE_Y + 3) && v.at(LANE + 1, CORE_Y) &&
               v.at(MINE_X - 1, MINE_Y + 3);
    };
    for (int notch = 0; notch < 16 && !(hasLine(run, "CAM1") && siteInView()); notch++) {
        sendWheel(run.d, run.w, run.width * 3 / 5, run.height / 2, 1);
        run.waitFrames(4);
    }
    if (!next("CAM0", "CAM1", 10)) return stopSeen(run);
    EXPECT_TRUE(siteInView()) << "the core and the mine are not both in view";
    run.shot("cam0");
    // A pan there and back with the right button.
    {
        const int x = run.width * 3 / 5, y = run.height / 2;
        ASSERT_TRUE(dragWith(run, Button3, x, y, x - 80, y + 40, [&] { return hasLine(run, "ORE0"); }))
            << "no line ORE0 after the pan; CAM1 is " << lineStatus(run, "CAM1");
        dragWith(run, Button3, x - 80, y + 40, x, y, [] { return true; });
    }
    EXPECT_NE(lineStatus(run, "CAM1"), 0);
    EXPECT_EQ(lineStatus(run, "CAM2"), 4) << "the rotation line is a tip";
    // A turn with the middle button, which springs back once let go.
    dragWith(run, Button2, run.width / 2, run.height / 2, run.width / 2 + 120, run.height / 2, [] { return true; });
    run.shot("cam2");

    // ---- the Iron Ore Mine clicked ----
    EXPECT_TRUE(waitFramedTiles(run, MINE_X, MINE_Y, 4, 4)) << highlightsText(run);
    {
        SceneTile t;
        ASSERT_TRUE(pointAtOneOf(run, MINE_X, MINE_Y, 4, 4, &t)) << "the mine is not in view";
        run.shot("ore0");
        run.clickAt(t.px, t.py);
    }
    if (!next("ORE0", "ORE1", 20)) return stopSeen(run);
    EXPECT_TRUE(waitFramed(run, "ResourcePanel")) << highlightsText(run);
    run.shot("ore1");

    // ---- Railroad Construction: a station beside the mine ----
    if (!next("ORE1", "CON0", 60)) return stopSeen(run);
    sendKey(run.d, run.w, XK_F1);
    run.waitFrames(3);
    // Closing every window closed the objectives too: their button brings them back.
    if (!run.listed("ScenarioObjectivesWindow")) {
        ASSERT_TRUE(run.press("VictoryToggleButton", "ScenarioObjectivesWindow")) << run.output();
    }
    EXPECT_TRUE(waitFramed(run, "RailConstructionToggleButton")) << highlightsText(run);
    ASSERT_TRUE(run.press("RailConstructionToggleButton", "railConstructionWindow")) << run.output();
    if (!next("CON0", "CON1", 20)) return stopSeen(run);
    EXPECT_TRUE(waitFramed(run, "RCM_STATION")) << highlightsText(run);
    run.shot("con1");
    {
        std::vector<SceneTile> platform;
        const SceneView v = readSceneView(run.names);
        for (int y = STATION_Y; y < STATION_Y + 4; y++)
            if (const SceneTile* t = v.at(LANE, y)) platform.push_back(*t);
        ASSERT_EQ(platform.size(), 4u) << "the platform's tiles are not in view";
        ASSERT_TRUE(buildStation(run, platform, true)) << run.output();
    }
    if (!next("CON1", "CON2", 20)) return stopSeen(run);
    run.shot("con2");

    // ---- track from a gate of the core to the station, a turntable past it ----
    if (!next("CON2", "CON3", 60)) return stopSeen(run);
    EXPECT_TRUE(waitFramed(run, "RCM_MULTI")) << highlightsText(run);
    {
        std::vector<SceneTile> track;
        const SceneView v = readSceneView(run.names);
        for (int y = TRACK_FROM; y < STATION_Y; y++)
            if (const SceneTile* t = v.at(LANE, y)) track.push_back(*t);
        ASSERT_EQ(track.size(), (size_t)(STATION_Y - TRACK_FROM)) << "the track's tiles are not in view";
        ASSERT_TRUE(layTrack(run, track)) << run.output();
    }
    run.moveTo(run.width / 2, 10);
    run.shot("con3");
    if (!next("CON3", "CON4", 30)) return stopSeen(run);
    EXPECT_TRUE(waitFramed(run, "RCM_TURNTABLE")) << highlightsText(run);
    sendKey(run.d, run.w, XK_i);  // the turntable facing back up the line
    ASSERT_TRUE(run.waitListed("TurntableWindow", true)) << run.output();
    {
        SceneTile t;
        ASSERT_TRUE(pointAtOneOf(run, LANE, TABLE_Y, 1, 1, &t)) << "the turntable's tile is not in view";
        run.shot("con4-preview");
        run.clickAt(t.px, t.py);
        EXPECT_TRUE(waitUntil(
            [&] {
                for (const WorldLine& l : worldLines(run, "World."))
                    if (l.v[0] == LANE && l.v[1] == TABLE_Y && l.name.find("Turntable") != std::string::npos)
                        return true;
                return false;
            },
            10s, 100ms))
            << "no turntable at its tile";
    }
    if (!next("CON4", "CON5", 20)) return stopSeen(run);
    EXPECT_EQ(lineStatus(run, "CON5"), 5) << "the railroad is a goal reached";
    run.moveTo(run.width / 2, 10);
    run.shot("con5");
    sendKey(run.d, run.w, XK_Escape);  // the rail tool ends

    // ---- a train: an engine and two hoppers ----
    if (!next("CON5", "BLD0", 60)) return stopSeen(run);
    EXPECT_TRUE(waitFramed(run, "TrainCoreToggleButton")) << highlightsText(run);
    if (!run.listed("TrainCoreWindow")) {
        ASSERT_TRUE(run.press("TrainCoreToggleButton", "TrainCoreWindow")) << run.output();
    }
    EXPECT_TRUE(waitFramed(run, "CoreBuildToggleButton")) << highlightsText(run);
    buildVehicles(run, {"RVT_MAMUT", "RVT_HOPPER", "RVT_HOPPER"});
    if (testing::Test::HasFatalFailure()) return stopSeen(run);
    if (!next("BLD1", "TRN0", 20)) return stopSeen(run);
    ASSERT_EQ(trainsSeen(run).size(), 1u) << describe(trainsSeen(run));
    const TrainSeen built = trainsSeen(run)[0];
    EXPECT_EQ(built.vehicles, 3u);

    // ---- its orders: Go To on the mine, then the core; load, unload ----
    // The train in the core is framed in the core window's list.
    {
        int list[4];
        ASSERT_TRUE(componentRect(run.names, "TrainList", list));
        EXPECT_TRUE(waitUntil(
            [&] {
                for (const auto& h : guiHighlights(run))
                    if (h[1] >= list[1] && h[1] < list[1] + list[3] && h[0] >= list[0]) return true;
                return false;
            },
            10s, 100ms))
            << "the train's row is not framed;" << highlightsText(run);
    }
    run.shot("trn0");
    openFromTheCoreList(run, coreRowOf(run, coreListEngineType()), coreListEngineType());
    if (testing::Test::HasFatalFailure()) return stopSeen(run);
    EXPECT_TRUE(waitFramed(run, "OrdersButton")) << highlightsText(run);
    ASSERT_TRUE(run.press("OrdersButton", "TrainOrdersWindow")) << run.output();
    if (!next("TRN0", "TRN1", 20)) return stopSeen(run);
    // Without orders the panel opens with Go To on; the core window may lie over the map.
    EXPECT_TRUE(run.clickUntil("TrainCoreToggleButton", [&] { return !run.listed("TrainCoreWindow"); }));
    TrainSeen t;
    {
        SceneTile mine, core;
        ASSERT_TRUE(pointAtOneOf(run, MINE_X, MINE_Y, 4, 4, &mine)) << "the mine is under the windows";
        run.clickAt(mine.px, mine.py);
        ASSERT_TRUE(waitUntil([&] { return trainSeen(run, built.id, &t) && t.orders == 1; }, 10s, 100ms))
            << describe(trainsSeen(run)) << run.output();
        ASSERT_TRUE(pointAtOneOf(run, CORE_X, CORE_Y, 4, 4, &core)) << "the core is under the windows";
        run.clickAt(core.px, core.py);
        ASSERT_TRUE(waitUntil([&] { return trainSeen(run, built.id, &t) && t.orders == 2; }, 10s, 100ms))
            << describe(trainsSeen(run)) << run.output();
    }
    run.moveTo(run.width / 2, 10);
    run.shot("trn1");
    if (!next("TRN1", "TRN2", 20)) return stopSeen(run);
    const auto setMode = [&](size_t row, const char* button, const char* done, const char* key) {
        const std::vector<std::array<int, 4>> rows = componentRects(run.names, "OrderRow");
        ASSERT_GT(rows.size(), row) << "the order list shows " << rows.size() << " rows";
        run.clickAt(rows[row][0] + rows[row][2] / 2, rows[row][1] + rows[row][3] / 2);
        EXPECT_TRUE(waitFramed(run, button)) << "the order is selected;" << highlightsText(run);
        ASSERT_TRUE(run.click(button));
        ASSERT_TRUE(next(done, key, 20));
    };
    // The first order's row is framed until it is selected.
    EXPECT_TRUE(waitUntil([&] { return !guiHighlights(run).empty(); }, 10s, 100ms));
    setMode(0, "LoadButton", "TRN2", "TRN3");
    if (testing::Test::HasFatalFailure()) return stopSeen(run);
    setMode(1, "UnloadButton", "TRN3", "ESCM");
    if (testing::Test::HasFatalFailure()) return stopSeen(run);
    run.moveTo(run.width / 2, 10);
    run.shot("trn3");

    // ---- Escape leaves Go To; Go sends the train ----
    sendKey(run.d, run.w, XK_Escape);
    if (!next("ESCM", "TRN4", 20)) return stopSeen(run);
    if (!run.listed("GoButton")) {
        openFromTheCoreList(run, coreRowOf(run, coreListEngineType()), coreListEngineType());
        if (testing::Test::HasFatalFailure()) return stopSeen(run);
    }
    EXPECT_TRUE(waitFramed(run, "GoButton")) << highlightsText(run);
    run.shot("trn4");
    ASSERT_TRUE(run.click("GoButton"));
    EXPECT_TRUE(waitUntil([&] { return trainSeen(run, built.id, &t) && t.go == 1; }, 10s, 100ms))
        << describe(trainsSeen(run));
    if (!next("TRN4", "FIN", 30)) return stopSeen(run);
    sendKey(run.d, run.w, XK_F1);
    run.waitFrames(3);
    if (!run.listed("ScenarioObjectivesWindow")) run.press("VictoryToggleButton", "ScenarioObjectivesWindow");
    EXPECT_TRUE(waitUntil([&] { return trainSeen(run, built.id, &t) && t.x >= 0; }, 30s, 200ms))
        << "the train did not leave the core: " << describe(trainsSeen(run));
    // It runs its orders: to the station at the mine first.
    EXPECT_TRUE(waitUntil([&] { return trainSeen(run, built.id, &t) && t.x == LANE && t.y >= STATION_Y; }, 60s,
                          200ms))
        << "the train did not reach the station: " << describe(trainsSeen(run));
    run.moveTo(run.width / 2, 10);
    run.shot("fin");

    run.stop();
    EXPECT_EQ(run.game.exitStatus(), 0);
    const std::string all = run.output();
    EXPECT_EQ(all.find("Scene processing failure"), std::string::npos) << all;
    removeTree(run.userDir);
}

// The same tutorial's end, from a game kept as its train brings the last Ore
// home (the scenario tests keep it): the player loads it from Load Game, the
// objectives come back with the last line open, the Ore arrives and the score
// screen says the tutorial is completed; Return to Main Menu, and the
// Scenarios page marks it, as "scenarios.dat" does.
TEST(NewGame, TheFirstTutorialEndsOnTheScoreScreenAndIsMarkedOnItsList) {
    PlayedGame run;
    const auto began = std::chrono::steady_clock::now();
    const auto at = [&](const char* what) {
        printf("[ INFO ] %s at %.1f s\n", what,
               std::chrono::duration<double>(std::chrono::steady_clock::now() - began).count());
    };
    prepareRun(run, "basicsend");
    mkdir((appFolder() + "/user").c_str(), 0755);
    ASSERT_EQ(mkdir(run.userDir.c_str(), 0755), 0);
    ASSERT_EQ(mkdir((run.userDir + "/saves").c_str(), 0755), 0);
    const std::string kept = readFile(KVR_BASICS_SAVE);
    ASSERT_GT(kept.size(), 1000u) << KVR_BASICS_SAVE;
    {
        std::ofstream out(run.userDir + "/saves/basics.sav", std::ios::binary);
        out << kept;
    }
    if (!openTheRun(run)) return;
    at("menu");
    // The list before: the tutorial not marked.
    ASSERT_TRUE(run.press("mmScenarios", "smBack")) << run.output();
    int mark[4], other[4];
    ASSERT_TRUE(waitUntil([&] { return markRect(run, "KVR_SCENARIO_BASICS", mark); }, 10s, 100ms));
    ASSERT_TRUE(markRect(run, "KVR_SCENARIO_RULES", other));
    const Shot before = settled(run, {mark, other});
    const std::vector<uint32_t> unmarked = pixelsOf(before, mark), unmarkedRules = pixelsOf(before, other);
    at("scenarios before");
    sendKey(run.d, run.w, XK_Escape);
    ASSERT_TRUE(run.waitListed("mmLoad", true)) << run.output();
    at("menu again");

    ASSERT_TRUE(run.press("mmLoad", "basics")) << run.output();
    at("load page");
    ASSERT_TRUE(run.press("basics", "lmLoad"));
    ASSERT_TRUE(run.press("lmLoad", "ScenarioObjectivesWindow")) << run.output();
    Shot shot;
    ASSERT_TRUE(waitForPicture(run.d, run.w, run.game, shot, showsTheGameScreen, 120)) << run.output();
    EXPECT_EQ(lineStatus(run, "FIN"), 0) << "the last line is open";
    EXPECT_EQ(lineStatus(run, "TRN4"), 1);
    run.shot("loaded");
    at("loaded");

    // ---- the Ore in the core: the score screen, then the menu ----
    const bool over = run.waitListed("ssReturn", true, 90);
    at("score screen");
    if (!over) {
        run.shot("no-score");
        ADD_FAILURE() << "no score screen; " << describe(trainsSeen(run)) << run.output();
        return stopSeen(run);
    }
    EXPECT_EQ(lineStatus(run, "FIN"), 1);
    EXPECT_TRUE(run.listed("ssOutcome") && run.listed("ssCause"));
    // The column opens from nothing: its buttons are pressed once it has its
    // width (a press before would land where the other button comes).
    int ret[4] = {};
    EXPECT_TRUE(waitUntil([&] { return componentRect(run.names, "ssReturn", ret) && ret[2] >= 150; }, 20s, 100ms))
        << "the Return button is " << ret[2] << " wide";
    at("score screen open");
    run.waitFrames(30);  // the column reaches its width
    run.shot("score");
    ASSERT_TRUE(run.clickUntil("ssReturn", [&] { return run.listed("mmScenarios"); })) << run.output();
    at("menu listed");
    ASSERT_TRUE(waitForPicture(run.d, run.w, run.game, shot, showsTheMainMenu, 60)) << run.output();
    at("menu shown");
    ASSERT_TRUE(run.press("mmScenarios", "smBack")) << run.output();
    ASSERT_TRUE(waitUntil([&] { return markRect(run, "KVR_SCENARIO_BASICS", mark); }, 10s, 100ms));
    ASSERT_TRUE(markRect(run, "KVR_SCENARIO_RULES", other));
    const Shot after = settled(run, {mark, other});
    run.shot("scenarios-after");
    at("scenarios");
    EXPECT_GT(differing(pixelsOf(after, mark), unmarked), 20) << "the tutorial's mark did not change";
    ASSERT_TRUE(markRect(run, "KVR_SCENARIO_RULES", other));
    EXPECT_LT(differing(pixelsOf(after, other), unmarkedRules), 20) << "the other tutorial's mark changed";
    sendKey(run.d, run.w, XK_Escape);
    ASSERT_TRUE(run.waitListed("mmQuit", true)) << run.output();
    ASSERT_TRUE(run.clickUntil("mmQuit", [&] { return run.game.reap(0); }));
    run.game.finish(60);
    EXPECT_EQ(run.game.exitStatus(), 0) << run.output();
    const std::string all = run.output();
    EXPECT_EQ(all.find("Scene processing failure"), std::string::npos) << all;
    // The file holds the tutorial: version 0, then (1, its identifier) twice.
    std::string block;
    const auto u32 = [&](uint32_t v) {
        for (int i = 0; i < 4; i++) block.push_back((char)(v >> (8 * i)));
    };
    const std::string id = "KVR_SCENARIO_BASICS";
    u32(1);
    u32((uint32_t)id.size());
    block += id;
    EXPECT_EQ(readFile(run.userDir + "/scenarios.dat"), std::string(4, '\0') + block + block);
    removeTree(run.userDir);
}

}  // namespace
