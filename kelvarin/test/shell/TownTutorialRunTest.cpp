// The town tutorial begun by the player from the main menu's Scenarios page:
// the game opens with the objectives window and its first two lines (the
// information line and "Click on the Town."), the town is framed on the map
// and its toolbar button in the GUI; a click on that button opens the town
// window, which passes the second objective, and the next line follows.
// Each step's picture is kept beside this program.
#include <gtest/gtest.h>

#include "PlayedGame.h"

namespace {

using namespace gameprocess;

// The height of the objectives list as the names list has it; 0 when unlisted.
int listHeight(const PlayedGame& run) {
    int r[4];
    return componentRect(run.names, "ScenarioObjectivesList", r) ? r[3] : 0;
}

// The tutorial list's violet button faces over a good part of the window.
bool showsTheTutorialList(const Shot& s) {
    size_t n = 0;
    for (int y = 0; y < s.height; y++)
        for (int x = 0; x < s.width; x++) n += near(s.at(x, y), 0xAA99BB, 4);
    return n > 10000;
}

TEST(NewGame, TheTownTutorialFromTheListThroughItsFirstTwoObjectives) {
    ASSERT_NE(getenv("DISPLAY"), nullptr) << "run under xvfb-run -a";
    const PrivateDisplay display;
    ASSERT_GT(display.pid, 0) << "Xvfb did not start";
    PlayedGame run;
    openTheMenu(run, prepareRun(run, "towntutorial"));
    if (testing::Test::HasFatalFailure()) return;

    ASSERT_TRUE(run.press("mmScenarios", "KVR_SCENARIO_TOWN")) << run.output();
    Shot s;
    EXPECT_TRUE(waitForPicture(run.d, run.w, run.game, s, showsTheTutorialList, 20)) << "no violet page on screen";
    run.shot("list");
    ASSERT_TRUE(run.press("KVR_SCENARIO_TOWN", "ScenarioObjectivesWindow")) << run.output();
    ASSERT_TRUE(waitForPicture(run.d, run.w, run.game, s, showsTheGameScreen, 120)) << run.output();
    ASSERT_TRUE(run.waitListed("TownToggleButton", true)) << run.output();
    // The first two lines: two rows, each with its separator.
    int first = 0;
    ASSERT_TRUE(waitUntil([&] { return (first = listHeight(run)) > 0 || run.game.reap(0); }, 20s, 100ms))
        << run.output();
    ASSERT_TRUE(run.waitFrames(40)) << run.output();
    first = listHeight(run);
    run.shot("first-objectives");
    EXPECT_FALSE(run.listed("TownWindow"));

    ASSERT_TRUE(run.press("TownToggleButton", "TownWindow")) << run.output();
    // The third line comes with the town window.
    EXPECT_TRUE(waitUntil([&] { return listHeight(run) > first || run.game.reap(0); }, 20s, 100ms))
        << "the objectives list stayed " << first << " high\n"
        << run.output();
    ASSERT_TRUE(run.waitFrames(40)) << run.output();
    run.shot("town-window");

    sendClose(run.d, run.w);
    run.game.finish(60);
    const std::string all = run.output();
    EXPECT_EQ(run.game.exitStatus(), 0) << all;
    EXPECT_EQ(all.find("Scene processing failure"), std::string::npos) << all;
    EXPECT_EQ(all.find("Could not start the tutorial"), std::string::npos) << all;
    removeTree(run.userDir);
}

}  // namespace
