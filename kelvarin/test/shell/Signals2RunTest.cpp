// The second signals tutorial begun by hand in the real executable: from the
// main menu's Scenarios page the player picks "Common ways to use signals";
// the objectives window opens with its first lines and the signal-arrows
// button framed. Pressing that button meets the first objective (the next
// line follows); once the opening jam stands the second objective asks for
// the station end's signal to go, and the Rail Builder's signal mode in its
// remove mode takes it away with a click on the tile, after which the next
// line follows. Each step's picture is kept beside this program.
#include <gtest/gtest.h>

#include "PlayedGame.h"
#include "TutorialRunSteps.h"

namespace {

using namespace gameprocess;

constexpr int JAM_X = 12, JAM_Y = 7;  // the station end's signal

TEST(NewGame, TheSecondSignalsTutorialFromTheListThroughItsFirstTwoObjectives) {
    PlayedGame run;

    beginTheTutorial(run, "signals2run", "KVR_SCENARIO_SIGNALS2");
    if (testing::Test::HasFatalFailure()) return;
    ASSERT_TRUE(waitUntil([&] { return objectivesHeight(run) > 0 || run.game.reap(0); }, 20s, 100ms))
        << run.output();
    ASSERT_TRUE(run.waitFrames(20)) << run.output();
    const int first = objectivesHeight(run);
    run.shot("begun");

    // ---- first objective: the signal arrows on ----
    ASSERT_TRUE(run.toggle("ShowSignalArrowsToggleButton")) << run.output();
    ASSERT_TRUE(waitUntil([&] { return objectivesHeight(run) > first || run.game.reap(0); }, 20s, 100ms))
        << "the objectives list stays at " << objectivesHeight(run) << "\n"
        << run.output();
    const int arrows = objectivesHeight(run);
    run.moveTo(run.width / 2, 10);
    run.shot("arrows-on");

    // ---- second objective: the jam's signal removed ----
    // The next line comes once the two crude-oil trains have jammed.
    ASSERT_TRUE(waitUntil([&] { return objectivesHeight(run) > arrows || run.game.reap(0); }, 60s, 200ms))
        << "no jam: the objectives list stays at " << objectivesHeight(run) << "\n"
        << run.output();
    const int jammed = objectivesHeight(run);
    run.shot("jam");
    ASSERT_TRUE(run.press("RailConstructionToggleButton", "railConstructionWindow")) << run.output();
    ASSERT_TRUE(run.press("RCM_SIGNAL", "SignalsWindow")) << run.output();
    ASSERT_TRUE(run.toggle("RemoveToggleButton")) << run.output();
    const SceneView view = readSceneView(run.names);
    const SceneTile* jam = view.at(JAM_X, JAM_Y);
    ASSERT_NE(jam, nullptr) << "the station end is not in view";
    ASSERT_EQ(content(jam->word), SIGNAL);
    ASSERT_TRUE(run.clear(jam->px, jam->py)) << "the station end lies under a window";
    run.clickAt(jam->px, jam->py);
    EXPECT_TRUE(waitUntil(
        [&] {
            const SceneView now = readSceneView(run.names);  // the tile lives in it
            const SceneTile* t = now.at(JAM_X, JAM_Y);
            return (t && content(t->word) != SIGNAL) || run.game.reap(0);
        },
        10s, 100ms))
        << run.output();
    EXPECT_TRUE(waitUntil([&] { return objectivesHeight(run) > jammed || run.game.reap(0); }, 20s, 100ms))
        << "the objectives list stays at " << objectivesHeight(run);
    run.moveTo(run.width / 2, 10);
    run.shot("signal-removed");

    closeTheRun(run);
}

}  // namespace
