// The Stations tutorial begun by hand in the real executable: from the main
// menu's Scenarios page the player picks "Train Stations"; the objectives
// window shows its first line. The Train Core's toolbar button opens its
// window (the first objective); after the note on train lengths the player
// opens the Railroad Construction window, takes the station mode and lays
// three stations of four tiles along the marked row, each one lengthening
// the last, into one platform of twelve (the second). The objectives list
// grows by the next line each time. Each step's picture is kept beside this
// program.
#include <gtest/gtest.h>

#include <string>

#include "TrainSteps.h"
#include "TutorialRunSteps.h"

namespace {

using namespace gameprocess;

constexpr int ROW = 32, FIRST = 30, LENGTH = 12, PIECE = 4;


std::string kindAt(const PlayedGame& run, int x, int y) {
    const SceneView v = readSceneView(run.names);
    const SceneTile* t = v.at(x, y);
    return t ? t->kind : "";
}

TEST(NewGame, TheStationsTutorialIsBegunFromTheListAndItsFirstTwoObjectivesMet) {
    PlayedGame run;

    // ---- the tutorial list, then the tutorial ----
    beginTheTutorial(run, "stationsrun", "KVR_SCENARIO_STATIONS");
    if (testing::Test::HasFatalFailure()) return;
    ASSERT_TRUE(waitUntil([&] { return objectivesHeight(run) > 0; }, 20s, 100ms)) << run.output();
    run.shot("begun");
    const int oneLine = objectivesHeight(run);

    // ---- first objective: the Train Core's window ----
    ASSERT_TRUE(run.press("TrainCoreToggleButton", "TrainCoreWindow")) << run.output();
    ASSERT_TRUE(waitUntil([&] { return objectivesHeight(run) > oneLine; }, 20s, 100ms))
        << "the objectives list stays at " << objectivesHeight(run);
    run.moveTo(run.width / 2, 10);
    run.shot("core-window");
    const int twoLines = objectivesHeight(run);
    // The note on train lengths runs its 300 frames, then the station line comes.
    ASSERT_TRUE(waitUntil([&] { return objectivesHeight(run) > twoLines; }, 60s, 100ms))
        << "the objectives list stays at " << objectivesHeight(run);
    const int threeLines = objectivesHeight(run);
    // The core window goes with its toolbar button: it may cover the row.
    EXPECT_TRUE(run.clickUntil("TrainCoreToggleButton", [&] { return !run.listed("TrainCoreWindow"); }));

    // ---- second objective: three stations of four along row 32 ----
    ASSERT_TRUE(run.press("RailConstructionToggleButton", "railConstructionWindow")) << run.output();
    sendKey(run.d, run.w, XK_n);
    ASSERT_TRUE(run.waitListed("TrainStationConstructionWindow", true)) << run.output();
    run.waitFrames(3);
    // A click on tile x lays x - 1 .. x + 2: the three tiles clicked, in
    // view and clear of the windows.
    const auto clicked = [](int piece) { return FIRST + piece * PIECE + 1; };
    const auto inView = [&] {
        const SceneView v = readSceneView(run.names);
        // The whole row and a tile past either end on the screen.
        for (int x = FIRST - 1; x <= FIRST + LENGTH; x++)
            if (!v.at(x, ROW)) return false;
        for (int piece = 0; piece < LENGTH / PIECE; piece++) {
            const SceneTile* t = v.at(clicked(piece), ROW);
            if (!t || !run.clear(t->px, t->py) || underAWindow(run, t->px, t->py)) return false;
        }
        return true;
    };
    // The camera starts close over the core: out a notch at a time.
    for (int notch = 0; notch < 12 && !inView(); notch++) {
        const size_t shown = readSceneView(run.names).tiles.size();
        int x = run.width * 3 / 4, y = run.height / 3;
        if (!run.clear(x, y)) x = run.width / 4;
        sendWheel(run.d, run.w, x, y, 1);
        waitUntil([&] { return readSceneView(run.names).tiles.size() != shown; }, 3s, 100ms);
    }
    ASSERT_TRUE(inView()) << "row " << ROW << " is not in view clear of the windows";
    run.shot("row-in-view");
    for (int piece = 0; piece < LENGTH / PIECE; piece++) {
        const int x = clicked(piece);
        const SceneView v = readSceneView(run.names);
        const SceneTile *t = v.at(x, ROW), *next = v.at(x + 1, ROW);
        ASSERT_TRUE(t && next) << "tile " << x << " not in view";
        // A quarter tile east of the middle: the footprint's rounding then
        // starts it at x - 1, never at x - 2.
        run.clickAt(t->px + (next->px - t->px) / 4, t->py + (next->py - t->py) / 4);
        const int last = x + PIECE - 2;
        EXPECT_TRUE(waitUntil([&] { return kindAt(run, last, ROW) == "kvrTrainStationRead" || run.game.reap(0); },
                              15s, 100ms))
            << "no station at " << last << "\n" << run.output();
        run.shot("station-" + std::to_string(piece + 1));
    }
    EXPECT_EQ(kindAt(run, FIRST, ROW), "kvrTrainStationRead");
    EXPECT_EQ(kindAt(run, FIRST + LENGTH - 1, ROW), "kvrTrainStationRead");
    EXPECT_NE(kindAt(run, FIRST + LENGTH, ROW), "kvrTrainStationRead");
    // One platform of twelve: the objective met, the truncation note next.
    EXPECT_TRUE(waitUntil([&] { return objectivesHeight(run) > threeLines; }, 20s, 100ms))
        << "the objectives list stays at " << objectivesHeight(run);
    sendKey(run.d, run.w, XK_Escape);
    run.moveTo(run.width / 2, 10);
    run.waitFrames(12);
    run.shot("platform");

    closeTheRun(run);
}

}  // namespace
