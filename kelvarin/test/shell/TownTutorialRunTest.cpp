// The town tutorial begun by the player from the main menu's Scenarios page:
// the game opens with the objectives window and its first two lines (the
// information line and "Click on the Town."), the town is framed on the map
// and its toolbar button in the GUI; a click on that button opens the town
// window, which passes that objective, and the information lines follow,
// each framing its part of the town window, which the town hotkey then
// closes. The house train is framed until its window is open, then its
// Orders button; the first order, Glass loaded at the Train Core, is made by
// a drag up from the core with Go To on and the Glass icon of the orders
// window, which passes the next objective. Each step's picture is kept
// beside this program.
#include <gtest/gtest.h>

#include <optional>

#include "TrainSteps.h"
#include "TutorialRunSteps.h"

namespace {

using namespace gameprocess;

constexpr int HOUSE_VEHICLES = 6;  // the house train; the goods train has 11
constexpr int STRIP_ICON = 12;     // the width of a resource icon in the orders window's strip

// The tutorial list's violet button faces over a good part of the window.
bool showsTheTutorialList(const Shot& s) {
    size_t n = 0;
    for (int y = 0; y < s.height; y++)
        for (int x = 0; x < s.width; x++) n += near(s.at(x, y), 0xAA99BB, 4);
    return n > 10000;
}

// The structure's tiles as the names list has them ("World.Town").
bool structureRect(const PlayedGame& run, const std::string& name, int r[4]) {
    for (const WorldLine& l : worldLines(run, "World." + name)) {
        if (l.name != "World." + name) continue;
        std::copy(l.v, l.v + 4, r);
        return true;
    }
    return false;
}
// Whether this frame frames those tiles on the map.
bool framesTiles(const PlayedGame& run, const int r[4]) {
    for (const auto& h : componentRects(run.names, "ScenarioMapHighlight"))
        if (h[0] == r[0] && h[1] == r[1] && h[2] == r[2] && h[3] == r[3]) return true;
    return false;
}
bool waitFramed(PlayedGame& run, const char* name) {
    return waitUntil([&] { return framesComponent(run, name) || run.game.reap(0); }, 10s, 100ms) &&
           framesComponent(run, name);
}
bool waitStatus(PlayedGame& run, const char* key, int wanted, double seconds) {
    return waitUntil([&] { return lineStatus(run, key) == wanted || run.game.reap(0); },
                     std::chrono::duration<double>(seconds), 100ms) &&
           lineStatus(run, key) == wanted;
}

TEST(NewGame, TheTownTutorialFromTheListThroughItsFirstTwoObjectives) {
    PlayedGame run;
    if (!openTheRun(run, "towntutorial")) return;

    ASSERT_TRUE(run.press("mmScenarios", "KVR_SCENARIO_TOWN")) << run.output();
    Shot s;
    EXPECT_TRUE(waitForPicture(run.d, run.w, run.game, s, showsTheTutorialList, 20)) << "no violet page on screen";
    run.shot("list");
    ASSERT_TRUE(run.press("KVR_SCENARIO_TOWN", "ScenarioObjectivesWindow")) << run.output();
    ASSERT_TRUE(waitForPicture(run.d, run.w, run.game, s, showsTheGameScreen, 120)) << run.output();
    ASSERT_TRUE(run.waitListed("TownToggleButton", true)) << run.output();
    // The first two lines: two rows, each with its separator.
    int first = 0;
    ASSERT_TRUE(waitUntil([&] { return (first = objectivesHeight(run)) > 0 || run.game.reap(0); }, 20s, 100ms))
        << run.output();
    ASSERT_TRUE(run.waitFrames(40)) << run.output();
    first = objectivesHeight(run);

    // ---- "Click on the Town.": the town hall and its toolbar button framed ----
    int town[4];
    ASSERT_TRUE(structureRect(run, "Town", town)) << "no town hall in the names list";
    EXPECT_EQ(lineStatus(run, "TWN1"), 0);
    EXPECT_TRUE(waitUntil([&] { return framesTiles(run, town); }, 10s, 100ms)) << "the town is not framed on the map";
    EXPECT_TRUE(waitFramed(run, "TownToggleButton"));
    run.shot("first-objectives");
    EXPECT_FALSE(run.listed("TownWindow"));

    ASSERT_TRUE(run.press("TownToggleButton", "TownWindow")) << run.output();
    // The third line comes with the town window.
    EXPECT_TRUE(waitUntil([&] { return objectivesHeight(run) > first || run.game.reap(0); }, 20s, 100ms))
        << "the objectives list stayed " << first << " high\n"
        << run.output();
    EXPECT_TRUE(waitStatus(run, "TWN1", 1, 10));
    EXPECT_FALSE(framesTiles(run, town)) << "the town stays framed once its window is open";
    EXPECT_TRUE(waitFramed(run, "BuildingMaterialGrid"));
    ASSERT_TRUE(run.waitFrames(40)) << run.output();
    run.shot("town-window");

    // ---- the information lines, five seconds each, then the town hotkey ----
    ASSERT_TRUE(waitUntil([&] { return lineStatus(run, "TWN4") >= 0 || run.game.reap(0); }, 60s, 100ms))
        << run.output();
    EXPECT_EQ(lineStatus(run, "TWN4"), 6) << "the Anger meter line is a warning";
    EXPECT_TRUE(waitFramed(run, "AngerMeter"));
    sendKey(run.d, run.w, XK_5);
    EXPECT_TRUE(run.waitListed("TownWindow", false, 10)) << "the town hotkey left its window open";

    // ---- the house train's orders: framed in the core, then its Orders button ----
    ASSERT_TRUE(waitUntil([&] { return lineStatus(run, "HUS1") >= 0 || run.game.reap(0); }, 60s, 100ms))
        << run.output();
    EXPECT_EQ(lineStatus(run, "HUS0"), 0);
    EXPECT_EQ(lineStatus(run, "HUS1"), 0);
    int core[4];
    ASSERT_TRUE(structureRect(run, "Train_Core", core));
    EXPECT_TRUE(waitUntil([&] { return framesTiles(run, core); }, 10s, 100ms)) << "the train's depot is not framed";
    EXPECT_TRUE(waitFramed(run, "AllTrainsToggleButton"));
    run.shot("house-orders");
    ASSERT_TRUE(run.press("TrainCoreToggleButton", "TrainCoreWindow")) << run.output();
    int row = -1;
    const std::vector<CoreRow> rows = coreRowsSeen(run);
    for (size_t i = 0; i < rows.size(); i++)
        if (rows[i].vehicles == HOUSE_VEHICLES) row = (int)i;
    ASSERT_GE(row, 0) << "no core row of " << HOUSE_VEHICLES << " vehicles";
    {
        int list[4];
        ASSERT_TRUE(componentRect(run.names, "TrainList", list));
        const int top = list[1] + coreListRowHeight() * row;
        EXPECT_TRUE(waitUntil(
            [&] {
                for (const auto& h : componentRects(run.names, "ScenarioGuiHighlight"))
                    if (h[0] > list[0] && abs(h[1] - top) <= 1 && h[3] < coreListRowHeight()) return true;
                return false;
            },
            10s, 100ms))
            << "the house train's row " << row << " is not framed";
    }
    openFromTheCoreList(run, row, rows[row].type);
    if (testing::Test::HasFatalFailure()) return run.stop();
    EXPECT_TRUE(waitFramed(run, "OrdersButton"));
    // The core window goes with its toolbar button: it may cover the core.
    EXPECT_TRUE(run.clickUntil("TrainCoreToggleButton", [&] { return !run.listed("TrainCoreWindow"); }));
    ASSERT_TRUE(run.press("OrdersButton", "TrainOrdersWindow")) << run.output();

    // ---- "Load Glass at the Train Core": a drag up from the core, then Glass ----
    // Out a notch at a time until a tile of the core shows clear of the windows.
    const auto coreTile = [&]() -> std::optional<SceneTile> {
        const SceneView v = readSceneView(run.names);
        for (int dy = core[3] - 1; dy >= 0; dy--)
            for (int dx = 0; dx < core[2]; dx++)
                if (const SceneTile* t = v.at(core[0] + dx, core[1] + dy);
                    t && run.clear(t->px, t->py) && run.clear(t->px, t->py - 30) && !underAWindow(run, t->px, t->py))
                    return *t;
        return std::nullopt;
    };
    std::optional<SceneTile> at = coreTile();
    for (int notch = 0; notch < 12 && !at; notch++) {
        const size_t shown = readSceneView(run.names).tiles.size();
        int x = run.width / 2, y = run.height / 3;
        if (!run.clear(x, y)) x = run.width * 3 / 4, y = run.height / 2;
        sendWheel(run.d, run.w, x, y, 1);
        waitUntil([&] { return readSceneView(run.names).tiles.size() != shown; }, 3s, 100ms);
        at = coreTile();
    }
    ASSERT_TRUE(at.has_value()) << "the core is not in view clear of the windows";
    unsigned houseId = 0;
    for (const TrainSeen& t : trainsSeen(run))
        if (t.vehicles == (unsigned)HOUSE_VEHICLES) houseId = t.id;
    ASSERT_NE(houseId, 0u) << describe(trainsSeen(run));
    run.dragHeld(at->px, at->py, at->px, at->py - 30);
    run.release(at->px, at->py - 30);
    TrainSeen house;
    ASSERT_TRUE(waitUntil([&] { return trainSeen(run, houseId, &house) && house.orders == 1; }, 10s, 100ms))
        << describe(trainsSeen(run)) << run.output();
    const std::vector<WorldLine> order = worldLines(run, "TrainOrder." + std::to_string(houseId) + ".0");
    ASSERT_EQ(order.size(), 1u);
    EXPECT_EQ(order[0].v[0], core[0]) << "the order is not at the core";
    EXPECT_EQ(order[0].v[2], 1) << "the drag up makes a load order";
    // Loading any resource is not yet the objective.
    run.waitFrames(10);
    EXPECT_EQ(lineStatus(run, "HUS1"), 0);
    // The order selected, then the Glass icon of the strip.
    const std::vector<std::array<int, 4>> orderRows = componentRects(run.names, "OrderRow");
    ASSERT_EQ(orderRows.size(), 1u);
    run.clickAt(orderRows[0][0] + orderRows[0][2] / 2, orderRows[0][1] + orderRows[0][3] / 2);
    int strip[4];
    ASSERT_TRUE(componentRect(run.names, "LoadResource", strip)) << run.output();
    std::vector<int> types;
    for (const char* t : {"RVT_DODO", "RVT_HOPPER_SMALL", "RVT_REEFER", "RVT_FLATCAR", "RVT_BOXCAR_TINY"})
        types.push_back(coreListTypeNamed(t));
    int icons = 0;
    const int glass = orderStripSlot(types, "Glass", &icons);
    ASSERT_GE(glass, 0) << "the house train carries no Glass";
    const int span = std::min(strip[2], STRIP_ICON * icons);
    run.clickAt(strip[0] + (2 * glass + 1) * span / (2 * icons), strip[1] + strip[3] / 2);
    EXPECT_TRUE(waitStatus(run, "HUS1", 1, 10)) << "Glass loaded at the core does not pass its line";
    EXPECT_TRUE(waitUntil([&] { return lineStatus(run, "HUS2") == 0 || run.game.reap(0); }, 10s, 100ms))
        << "no Food line after the Glass";
    run.moveTo(run.width / 2, 10);
    run.shot("glass-order");

    run.stop();
    const std::string all = run.output();
    EXPECT_EQ(run.game.exitStatus(), 0) << all;
    EXPECT_EQ(all.find("Scene processing failure"), std::string::npos) << all;
    EXPECT_EQ(all.find("Could not start the tutorial"), std::string::npos) << all;
    removeTree(run.userDir);
}

}  // namespace
