// A player begins the Rules tutorial from the tutorial list: the real
// executable on a display of its own, the Scenarios page opened from the
// main menu by mouse, the tutorial's button clicked, and the first
// objectives done as their lines ask: the pointer rests on the cycle timer,
// the cycle line is read, and the Export Dock's window opens from its
// toolbar button. Each new line grows the objectives list.
#include <gtest/gtest.h>

#include "PlayedGame.h"
#include "TutorialRunSteps.h"

namespace {

using namespace gameprocess;

TEST(NewGame, RulesTutorialFromTheListThroughItsFirstObjectives) {
    PlayedGame run;
    if (!openTheRun(run, "rules")) return;
    ASSERT_TRUE(run.press("mmScenarios", "KVR_SCENARIO_RULES")) << run.output();
    ASSERT_TRUE(run.press("KVR_SCENARIO_RULES", "CycleTimer")) << run.output();
    Shot s;
    ASSERT_TRUE(waitForPicture(run.d, run.w, run.game, s, showsTheGameScreen, 120)) << run.output();
    ASSERT_TRUE(run.waitListed("ScenarioObjectivesList", true)) << run.output();
    // The first line: hold the pointer over the cycle timer for a second.
    ASSERT_TRUE(waitUntil([&] { return objectivesHeight(run) > 0 || run.game.reap(0); }, 20s, 100ms));
    ASSERT_TRUE(run.waitFrames(4)) << run.output();
    const int first = objectivesHeight(run);
    ASSERT_GT(first, 0);
    run.shot("cyc0");
    int timer[4];
    ASSERT_TRUE(componentRect(run.names, "CycleTimer", timer));
    run.moveTo(timer[0] + timer[2] / 2, timer[1] + timer[3] / 2);
    ASSERT_TRUE(waitUntil([&] { return objectivesHeight(run) > first || run.game.reap(0); }, 30s, 100ms))
        << "the pointer rested on the timer: " << run.output();
    const int second = objectivesHeight(run);
    run.moveTo(run.width / 2, run.height / 2);
    run.shot("cyc1");
    // The cycle line shows for two seconds, then the Export Dock line.
    ASSERT_TRUE(waitUntil([&] { return objectivesHeight(run) > second || run.game.reap(0); }, 30s, 100ms))
        << run.output();
    const int third = objectivesHeight(run);
    ASSERT_TRUE(run.waitFrames(40)) << run.output();  // one blink of the frames later
    run.shot("exd0");
    ASSERT_TRUE(run.press("ExportDockToggleButton", "ExportDockWindow")) << run.output();
    ASSERT_TRUE(waitUntil([&] { return objectivesHeight(run) > third || run.game.reap(0); }, 30s, 100ms))
        << "the dock's window passed its line: " << run.output();
    ASSERT_TRUE(run.waitFrames(4)) << run.output();
    run.shot("exd1");
    EXPECT_FALSE(run.game.reap(0)) << run.output();
}

}  // namespace
