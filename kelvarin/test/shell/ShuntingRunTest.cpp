// The Shunting tutorial begun by hand in the real executable: from the main
// menu's Scenarios page the player picks "Modifying trains using shunting";
// the objectives window shows its first line with the Your Trains button
// framed. The Ore Train, out at work, is opened from the Your Trains list,
// whose rows show each train's vehicles and whose first row is framed
// (the first objective); once the long line about it has been shown, the
// Shunt Train is opened from the Train Core's list (the second), and the
// line that asks for the Shunting button follows. The lines are read from
// the names list; each step's picture is kept beside this program.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "TrainSteps.h"
#include "TutorialRunSteps.h"

namespace {

using namespace gameprocess;

constexpr int SPINGARU = 5;  // the engine of the Metal and the Shunt Train
constexpr unsigned SHUNT_VEHICLES = 10;

bool waitLine(PlayedGame& run, const char* key, int status, double seconds) {
    int s = -1;
    return waitUntil([&] { return (lineStatus(run, key, &s) && s == status) || run.game.reap(0); },
                     std::chrono::duration<double>(seconds), 100ms) &&
           !run.game.exited;
}
// The open train window dragged by its title to the top right, out of the
// way of the lists.
void putAside(PlayedGame& run) {
    int r[4];
    ASSERT_TRUE(componentRect(run.names, "TrainWindow", r));
    const int toX = run.width - 12 - r[2], toY = 40;
    run.dragHeld(r[0] + 16, r[1] + 8, toX + 16, toY + 8);
    run.release(toX + 16, toY + 8);
    ASSERT_TRUE(waitUntil([&] { return componentRect(run.names, "TrainWindow", r) && abs(r[0] - toX) < 40; }, 10s,
                          100ms))
        << "the window stays at " << r[0] << "," << r[1];
}

TEST(NewGame, TheShuntingTutorialIsBegunFromTheListAndItsFirstTwoObjectivesMet) {
    PlayedGame run;

    // ---- the tutorial list, then the tutorial ----
    beginTheTutorial(run, "shuntingrun", "KVR_SCENARIO_SHUNTING");
    if (testing::Test::HasFatalFailure()) return;
    ASSERT_TRUE(waitLine(run, "FIR0", 0, 20)) << run.output();
    EXPECT_TRUE(waitUntil([&] { return framesComponent(run, "AllTrainsToggleButton"); }, 10s, 100ms))
        << "the way to the Ore Train";
    ASSERT_EQ(trainsSeen(run).size(), 3u) << describe(trainsSeen(run));
    run.moveTo(run.width / 2, 10);
    run.shot("begun");

    // ---- first objective: the Ore Train's window, from Your Trains ----
    ASSERT_TRUE(run.press("AllTrainsToggleButton", "YourTrainsWindow")) << run.output();
    int list[4];
    ASSERT_TRUE(waitUntil([&] { return componentRect(run.names, "TrainList", list) && list[3] > 8; }, 10s, 100ms))
        << run.output();
    // The rows are the train list's: each train's vehicles from x 48 (the go
    // button, then the three icon glyphs), 18 pixels a row. The list is
    // taller than its rows; below them it shows its plain face.
    constexpr int VEHICLES_X = 48, ROW = 18;
    const auto vehiclePixels = [&](const Shot& s, int row, uint32_t face) {
        int n = 0;
        for (int y = list[1] + ROW * row; y < list[1] + ROW * row + 16; y++)
            for (int x = list[0] + VEHICLES_X; x < list[0] + VEHICLES_X + 60; x++) n += !near(s.at(x, y), face, 12);
        return n;
    };
    Shot listShot;
    uint32_t face = 0;
    EXPECT_TRUE(waitUntil(
        [&] {
            XRaiseWindow(run.d, run.w);
            XSync(run.d, False);
            listShot = grab(run.d, run.w);
            face = listShot.at(list[0] + list[2] / 2, list[1] + list[3] - 4);
            for (int row = 0; row < 3; row++)
                if (vehiclePixels(listShot, row, face) < 200) return false;
            return vehiclePixels(listShot, 3, face) == 0;
        },
        10s, 300ms))
        << "vehicle pixels in the rows " << vehiclePixels(listShot, 0, face) << " " << vehiclePixels(listShot, 1, face) << " "
        << vehiclePixels(listShot, 2, face) << ", below them " << vehiclePixels(listShot, 3, face);
    run.shot("your-trains");
    // The tutorial frames the Ore Train's row.
    EXPECT_TRUE(waitUntil(
        [&] {
            for (const auto& h : componentRects(run.names, "ScenarioGuiHighlight"))
                if (h[0] > list[0] && abs(h[1] - list[1]) <= 1 && h[3] < ROW) return true;
            return false;
        },
        10s, 100ms))
        << "the Ore Train's row is not framed";
    // The first row is the first train, the Ore Train: a click on its vehicles opens it.
    for (int attempt = 0; attempt < 3 && !run.listed("TrainWindow"); attempt++) {
        run.clickAt(list[0] + VEHICLES_X + 10, list[1] + 8);
        run.waitListed("TrainWindow", true, 5);
    }
    ASSERT_TRUE(run.listed("TrainWindow")) << run.output();
    ASSERT_TRUE(waitLine(run, "FIR0", 1, 10)) << "another train's window opened";
    putAside(run);
    if (testing::Test::HasFatalFailure()) return run.stop();
    ASSERT_TRUE(run.press("AllTrainsToggleButton", "TrainCoreToggleButton")) << run.output();
    ASSERT_TRUE(run.waitListed("YourTrainsWindow", false, 10));
    run.moveTo(run.width / 2, 10);
    run.shot("ore-train");

    // ---- second objective: the Shunt Train's window, from the core's list ----
    ASSERT_TRUE(waitLine(run, "FIR2", 0, 30)) << "the long line read";
    int row = -1;
    const std::vector<CoreRow> rows = coreRowsSeen(run);
    for (size_t i = 0; i < rows.size(); i++)
        if (rows[i].vehicles == (int)SHUNT_VEHICLES && rows[i].type == SPINGARU) row = (int)i;
    ASSERT_GE(row, 0) << "no core row holds the Shunt Train";
    int x = 0, y = 0;
    ASSERT_TRUE(coreListPoint(run, row, SPINGARU, &x, &y)) << run.output();
    ASSERT_FALSE(underAWindow(run, x, y)) << "row " << row << " is under a window";
    run.moveTo(run.width / 2, 10);
    run.shot("core-list");
    for (int attempt = 0; attempt < 3; attempt++) {
        run.clickAt(x, y);
        if (waitLine(run, "FIR2", 1, 5)) break;
    }
    ASSERT_TRUE(waitLine(run, "FIR2", 1, 5)) << run.output();
    // The next line asks for the Shunting button.
    EXPECT_TRUE(waitLine(run, "FIR3", 0, 10));
    run.moveTo(run.width / 2, 10);
    run.shot("shunt-train");

    closeTheRun(run);
}

}  // namespace
