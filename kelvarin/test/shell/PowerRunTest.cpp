// The Electric power tutorial begun by hand in the real executable: from
// the main menu's Scenarios page the player picks "Electric power"; the game
// starts paused with the objectives window under the status bar. The first
// objective asks for the Train Core: a click on its toolbar button opens its
// window and the next lines follow. The second asks to rest the pointer on
// the sun meter: after a second there the next line shows and the game
// runs (the two trains sent at the start leave the core). Objective lines are counted by
// the height of the objectives list; each step's picture is kept beside this
// program.
#include <gtest/gtest.h>

#include "PlayedGame.h"
#include "TutorialRunSteps.h"

namespace {

using namespace gameprocess;

// The trains whose head stands on the map (a train inside a depot is listed at -1 -1).
int trainsOut(const PlayedGame& run) {
    std::istringstream list(readFile(run.names));
    std::string line;
    int out = 0;
    while (std::getline(list, line)) {
        int id = 0, x = -1, y = -1;
        if (sscanf(line.c_str(), "Train.%d %d %d", &id, &x, &y) == 3 && x >= 0) out++;
    }
    return out;
}

TEST(NewGame, ThePowerTutorialFromTheListThroughItsFirstTwoObjectives) {
    PlayedGame run;
    if (!openTheRun(run, "power-run")) return;

    ASSERT_TRUE(run.press("mmScenarios", "KVR_SCENARIO_POWER")) << run.output();
    run.shot("list");
    ASSERT_TRUE(run.press("KVR_SCENARIO_POWER", "TrainCoreToggleButton")) << run.output();
    ASSERT_TRUE(run.waitListed("ScenarioObjectivesWindow", true, 60)) << run.output();
    // Two lines once the script has run: what power is for, and the core.
    ASSERT_TRUE(waitUntil([&] { return objectivesHeight(run) > 0; }, 20s, 100ms)) << run.output();
    ASSERT_TRUE(run.waitFrames(5)) << run.output();
    const int twoLines = objectivesHeight(run);
    const SceneView start = readSceneView(run.names);
    ASSERT_TRUE(start.read) << "no tiles list";
    EXPECT_EQ(start.paused, 1) << "the tutorial starts paused";
    EXPECT_EQ(trainsOut(run), 0) << "its trains wait in the core";
    run.shot("start");

    // Objective 1: the Train Core's window, from the toolbar.
    ASSERT_TRUE(run.press("TrainCoreToggleButton", "PowerLabel")) << run.output();
    ASSERT_TRUE(waitUntil([&] { return objectivesHeight(run) > twoLines; }, 20s, 100ms))
        << "no line after the core's window opened\n"
        << run.output();
    run.shot("core-window");
    // The solar line is read for four seconds; then the sun meter is asked for.
    const int threeLines = objectivesHeight(run);
    ASSERT_TRUE(waitUntil([&] { return objectivesHeight(run) > threeLines || run.game.reap(0); }, 60s, 100ms))
        << run.output();
    EXPECT_EQ(readSceneView(run.names).paused, 1) << "still paused before the sun meter";
    const int fourLines = objectivesHeight(run);
    run.shot("sun-asked");

    // Objective 2: the pointer resting on the sun meter for a second.
    int sun[4];
    ASSERT_TRUE(componentRect(run.names, "Sun", sun)) << run.output();
    run.moveTo(sun[0] + sun[2] / 2, sun[1] + sun[3] / 2);
    ASSERT_TRUE(waitUntil([&] { return objectivesHeight(run) > fourLines || run.game.reap(0); }, 30s, 100ms))
        << "no line after resting on the sun meter\n"
        << run.output();
    // Running: the two trains sent at the start leave the core.
    EXPECT_TRUE(waitUntil([&] { return trainsOut(run) == 2 || run.game.reap(0); }, 30s, 100ms))
        << "the trains did not leave the core\n"
        << run.output();
    run.shot("running");

    run.stop();
    const std::string all = run.output();
    EXPECT_EQ(run.game.exitStatus(), 0) << all;
    EXPECT_EQ(all.find("Scene processing failure"), std::string::npos) << all;
    removeTree(run.userDir);
}

}  // namespace
