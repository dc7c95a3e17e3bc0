// The Signals tutorial begun by hand in the real executable: from the main
// menu's Scenarios page the player picks "How signals work and what they
// do"; the long train makes its first run and stops. A click on it opens
// its window, whose Go button sets it going again (the first objective);
// once the short train stands blocked at West Station, a click on it opens
// its window and the pointer rests on its Go button for three seconds (the
// second). Each step's picture is kept beside this program.
#include <gtest/gtest.h>

#include <string>

#include "TrainSteps.h"
#include "TutorialRunSteps.h"

namespace {

using namespace gameprocess;

// The motion state the names list gives a train standing still.
constexpr unsigned TRAIN_STANDING = 0;

// Whether a tutorial line is done, or shown at all, as the names list has it.
bool lineDone(const PlayedGame& run, const char* key) {
    int status = 0;
    return lineStatus(run, key, &status) && status == 1;
}
bool lineShown(const PlayedGame& run, const char* key) {
    int status = 0;
    return lineStatus(run, key, &status);
}

// The train with that many vehicles, as the names list tells it.
bool trainOf(const PlayedGame& run, unsigned vehicles, TrainSeen* out) {
    for (const TrainSeen& t : trainsSeen(run))
        if (t.vehicles == vehicles) return *out = t, true;
    return false;
}

// A click on the tile under the train's head opens its window; the camera
// zooms out a notch at a time while that tile is not in view clear of the
// windows.
void openTrainOnTheMap(PlayedGame& run, unsigned vehicles) {
    TrainSeen t;
    ASSERT_TRUE(trainOf(run, vehicles, &t)) << describe(trainsSeen(run));
    ASSERT_GE(t.x, 0) << "the train is not out on the map";
    const auto tile = [&](SceneTile* out) {
        const SceneView v = readSceneView(run.names);
        const SceneTile* s = v.at(t.x, t.y);
        if (!s || !run.clear(s->px, s->py) || underAWindow(run, s->px, s->py)) return false;
        *out = *s;
        return true;
    };
    SceneTile at;
    bool seen = tile(&at);
    for (int notch = 0; notch < 8 && !seen; notch++) {
        const size_t shown = readSceneView(run.names).tiles.size();
        sendWheel(run.d, run.w, run.width * 3 / 4, run.height / 2, 1);
        waitUntil([&] { return readSceneView(run.names).tiles.size() != shown; }, 3s, 100ms);
        seen = tile(&at);
    }
    ASSERT_TRUE(seen) << "the train's tile " << t.x << "," << t.y << " is not in view clear of the windows";
    for (int attempt = 0; attempt < 3 && !run.listed("TrainWindow"); attempt++) {
        run.clickAt(at.px, at.py);
        run.waitListed("TrainWindow", true, 5);
    }
    ASSERT_TRUE(run.listed("TrainWindow")) << describe(trainsSeen(run)) << run.output();
}

TEST(NewGame, TheSignalsTutorialIsBegunFromTheListAndItsFirstTwoObjectivesMet) {
    PlayedGame run;

    // ---- the tutorial list, then the tutorial ----
    beginTheTutorial(run, "signalsrun", "KVR_SCENARIO_SIGNALS");
    if (testing::Test::HasFatalFailure()) return;
    ASSERT_EQ(trainsSeen(run).size(), 2u) << describe(trainsSeen(run));
    run.shot("begun");
    // The long train's first run ends where it stops and the first objective shows.
    ASSERT_TRUE(waitUntil([&] { return lineShown(run, "GO01") || run.game.reap(0); }, 30s, 100ms))
        << describe(trainsSeen(run)) << run.output();
    TrainSeen longTrain;
    ASSERT_TRUE(trainOf(run, 10, &longTrain));
    EXPECT_EQ(longTrain.go, 0u);

    // ---- first objective: the long train set going from its window ----
    openTrainOnTheMap(run, 10);
    if (testing::Test::HasFatalFailure()) return run.stop();
    run.shot("long-train-window");
    ASSERT_TRUE(run.press("GoButton", "ScenarioLine.GO02")) << run.output();
    EXPECT_TRUE(lineDone(run, "GO01"));
    EXPECT_TRUE(trainSeen(run, longTrain.id, &longTrain) && longTrain.go == 1) << describe(trainsSeen(run));
    run.moveTo(run.width / 2, 10);
    run.shot("long-train-going");
    // Every window closed (F1), so that one Go button is listed; the
    // objectives come back with their toolbar button.
    sendKey(run.d, run.w, XK_F1);
    ASSERT_TRUE(run.waitListed("TrainWindow", false, 10)) << run.output();
    ASSERT_TRUE(run.press("VictoryToggleButton", "ScenarioObjectivesWindow")) << run.output();

    // ---- second objective: three seconds on the blocked short train's Go button ----
    ASSERT_TRUE(waitUntil([&] { return lineShown(run, "BLK1") || run.game.reap(0); }, 60s, 100ms))
        << describe(trainsSeen(run)) << run.output();
    // Clicked where it stands blocked, not while it still rolls to its stop.
    TrainSeen shortTrain;
    ASSERT_TRUE(waitUntil(
        [&] { return (trainOf(run, 3, &shortTrain) && shortTrain.state == TRAIN_STANDING) || run.game.reap(0); },
        60s, 100ms))
        << describe(trainsSeen(run)) << run.output();
    openTrainOnTheMap(run, 3);
    if (testing::Test::HasFatalFailure()) return run.stop();
    int go[4];
    ASSERT_TRUE(waitUntil([&] { return componentRect(run.names, "GoButton", go); }, 10s, 100ms));
    run.moveTo(go[0] + go[2] / 2, go[1] + go[3] / 2);
    int status = 0, ticks = 0;
    EXPECT_TRUE(waitUntil([&] { return (lineStatus(run, "BLK1", &status, &ticks) && ticks > 60) || run.game.reap(0); },
                          20s, 100ms))
        << "the hover is not counted: " << status << " " << ticks;
    run.shot("hovering");
    EXPECT_TRUE(waitUntil([&] { return lineDone(run, "BLK1") || run.game.reap(0); }, 30s, 100ms))
        << "the hover is at " << status << " " << ticks << run.output();
    EXPECT_TRUE(waitUntil([&] { return lineShown(run, "BLK2") || run.game.reap(0); }, 10s, 100ms));
    run.moveTo(run.width / 2, 10);
    run.shot("hovered");

    run.stop();
    const std::string all = run.output();
    EXPECT_EQ(run.game.exitStatus(), 0) << all;
    EXPECT_EQ(all.find("Scene processing failure"), std::string::npos) << all;
    EXPECT_EQ(all.find("Could not start the tutorial"), std::string::npos) << all;
    EXPECT_EQ(all.find(" after call to "), std::string::npos) << "an OpenGL error\n" << all;
    removeTree(run.userDir);
}

}  // namespace
