// The Orders tutorial begun by hand in the real executable: from the main
// menu's Scenarios page the player picks "Assigning complex train orders";
// the game shows its objectives window with the first line. The Ore Train's
// window opens from the Train Core's list and its Orders button opens the
// orders panel with Go To on (the first objective), then a drag up from the
// Iron Ore Mine makes the train's load order (the second), and the
// objectives list grows by the next line each time. Each step's picture is
// kept beside this program.
#include <gtest/gtest.h>

#include <algorithm>
#include <optional>
#include <vector>

#include "TrainSteps.h"
#include "TutorialRunSteps.h"

namespace {

using namespace gameprocess;

constexpr int KOBOLD = 4;  // the Ore Train's engine: the only train led by one
constexpr int MINE_X = 20, MINE_Y = 15, MINE_SIZE = 4;

TEST(NewGame, TheOrdersTutorialIsBegunFromTheListAndItsFirstTwoObjectivesMet) {
    PlayedGame run;

    // ---- the tutorial list, then the tutorial ----
    beginTheTutorial(run, "ordersrun", "KVR_SCENARIO_ORDERS");
    if (testing::Test::HasFatalFailure()) return;
    ASSERT_TRUE(waitUntil([&] { return objectivesHeight(run) > 0; }, 20s, 100ms)) << run.output();
    run.shot("begun");
    const int oneLine = objectivesHeight(run);
    ASSERT_EQ(trainsSeen(run).size(), 4u) << describe(trainsSeen(run));

    // ---- first objective: the Ore Train's orders opened ----
    const int row = coreRowOf(run, KOBOLD);
    if (row < 0) {
        ASSERT_TRUE(run.press("TrainCoreToggleButton", "TrainCoreWindow")) << run.output();
    }
    const int oreRow = coreRowOf(run, KOBOLD);
    ASSERT_GE(oreRow, 0) << "no core row led by a Kobold";
    openFromTheCoreList(run, oreRow, KOBOLD);
    if (testing::Test::HasFatalFailure()) return run.stop();
    // The core window goes with its toolbar button: it may cover the mine.
    EXPECT_TRUE(run.clickUntil("TrainCoreToggleButton", [&] { return !run.listed("TrainCoreWindow"); }));
    ASSERT_TRUE(run.press("OrdersButton", "TrainOrdersWindow")) << run.output();
    // The lines after it: the drag-and-drop note and the mine's objective.
    ASSERT_TRUE(waitUntil([&] { return objectivesHeight(run) > oneLine; }, 20s, 100ms))
        << "the objectives list stays at " << objectivesHeight(run);
    run.moveTo(run.width / 2, 10);
    run.shot("orders-open");
    const int threeLines = objectivesHeight(run);

    // ---- second objective: a drag up from the Iron Ore Mine ----
    // The camera starts over the core: out a notch at a time until the mine shows.
    const auto mineTile = [&]() -> std::optional<SceneTile> {
        const SceneView v = readSceneView(run.names);
        for (int dy = MINE_SIZE - 1; dy >= 0; dy--)
            for (int dx = 0; dx < MINE_SIZE; dx++)
                if (const SceneTile* t = v.at(MINE_X + dx, MINE_Y + dy);
                    t && run.clear(t->px, t->py) && run.clear(t->px, t->py - 30) && !underAWindow(run, t->px, t->py))
                    return *t;
        return std::nullopt;
    };
    std::optional<SceneTile> mine = mineTile();
    for (int notch = 0; notch < 12 && !mine; notch++) {
        const size_t shown = readSceneView(run.names).tiles.size();
        int x = run.width * 3 / 4, y = run.height / 2;
        if (!run.clear(x, y)) x = run.width / 2, y = run.height / 3;
        sendWheel(run.d, run.w, x, y, 1);
        waitUntil([&] { return readSceneView(run.names).tiles.size() != shown; }, 3s, 100ms);
        mine = mineTile();
    }
    ASSERT_TRUE(mine.has_value()) << "the mine is not in view clear of the windows";
    unsigned oreId = 0;
    for (const TrainSeen& t : trainsSeen(run))
        if (t.vehicles == 2) oreId = t.id;
    ASSERT_NE(oreId, 0u) << describe(trainsSeen(run));
    run.dragHeld(mine->px, mine->py, mine->px, mine->py - 30);
    run.shot("drag-load");
    run.release(mine->px, mine->py - 30);
    TrainSeen ore;
    EXPECT_TRUE(waitUntil([&] { return trainSeen(run, oreId, &ore) && ore.orders == 1; }, 10s, 100ms))
        << describe(trainsSeen(run)) << run.output();
    // The mine's objective met: the next line, the core's unload order.
    EXPECT_TRUE(waitUntil([&] { return objectivesHeight(run) > threeLines; }, 20s, 100ms))
        << "the objectives list stays at " << objectivesHeight(run);
    run.moveTo(run.width / 2, 10);
    run.shot("load-order");

    closeTheRun(run);
}

}  // namespace
