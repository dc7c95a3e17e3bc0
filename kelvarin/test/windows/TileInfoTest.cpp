// Tile information and the display toggles: the content-class texts, the
// grid a press builds (position, elevation, class, tree size, deposit and
// mined amount), the tool's life with its window, and the two overlay
// toggles with a tool that forces one.
#include "WindowsFixture.h"
#include "tool/DisplayTools.h"
#include "tool/TileInfoTools.h"

using namespace windowstest;

namespace {

class TileInfo : public WindowsGame {
protected:
    LinearGrid* grid() { return reinterpret_cast<LinearGrid*>(named("TileInfoGrid")); }
    Bar* content() { return reinterpret_cast<Bar*>(named("TileInformation")); }
    void press(int32_t x, int32_t y) {
        viewInput(MOUSE_PRESS, x, y);
        viewInput(MOUSE_RELEASE, x, y);
    }
    // The row of the name in the grid, or "" when there is none.
    std::string row(const char* name) {
        const std::vector<std::string> t = gridTexts(grid());
        for (size_t i = 0; i + 1 < t.size(); i += 2)
            if (t[i] == name) return t[i + 1];
        return "";
    }
    std::vector<std::string> names() {
        const std::vector<std::string> t = gridTexts(grid());
        std::vector<std::string> out;
        for (size_t i = 0; i < t.size(); i += 2) out.push_back(t[i]);
        return out;
    }
};

TEST_F(TileInfo, ContentClassTable) {
    startSmall();
    struct Case {
        uint32_t word;
        const char* text;
    } cases[] = {
        {0x00000000, "Empty"},        {0x00010000, "East Shipping Lane"}, {0x00010003, "South Shipping Lane"},
        {0x00010004, "Radioactive Debris"}, {0x00010107, "Miscellaneous"}, {0x00200003, "Rail"},
        {0x00400000, "Structure"},    {0x00500000, "Structure"},          {0x00600000, "Rail Structure"},
        {0x00700000, "Rail Structure"}, {0x00610000, "Rail Signal"},      {0x00620000, "Bridge or Tunnel"},
        {0x00680000, "Turntable"},    {0x00800005, "Tree"},               {0x00810000, "Farm Field"},
        {0x00820000, "Town Street"},  {0x00C00000, "Industry"},           {0x00D00000, "Industry"},
        {0x00E00000, "Rail Industry"}, {0x00F00000, "Rail Industry"},     {0x00E80000, "Train Core"},
        {0x00020000, "Unknown"},      {0x00410000, "Unknown"},            {0x00FF0000, "Unknown"},
        {0x20400000, "Structure"},
    };
    for (const Case& c : cases) EXPECT_STREQ(titContentName(c.word), c.text) << std::hex << c.word;
}

TEST_F(TileInfo, PressShowsTheTileItsDepositAndItsMinedAmount) {
    startSmall();
    trigger("TileInfoToggle");
    ASSERT_NE(tileInfoTool, nullptr);
    EXPECT_EQ(scene.tool, &tileInfoTool->disposable);
    Window* w = reinterpret_cast<Window*>(named("TileInformationWindow"));
    ASSERT_NE(w, nullptr);
    EXPECT_EQ(textOf(&w->title.component), "Tile Information");
    ASSERT_EQ(barCount(content()), 1u);
    EXPECT_EQ(textOf(barGet(content(), 0)), "Click on a tile...");
    // The deposit's anchor (20, 12): Minerals, 250 thousandths mined, 0 whole units.
    press(20, 12);
    ASSERT_NE(grid(), nullptr);
    KVRTileInfo info{};
    info.x = 20;
    info.y = 12;
    kvrMapGetTileInfo(&scene.map, &info);
    const int lo = std::min({info.h00, info.h10, info.h01, info.h11}) - 10;
    const int hi = std::max({info.h00, info.h10, info.h01, info.h11}) - 10;
    EXPECT_EQ(names(), (std::vector<std::string>{"X position", "Y position", "Elevation (low)", "Elevation (high)",
                                                 "Classification", "Deposit", "Mined"}));
    EXPECT_EQ(row("X position"), "20");
    EXPECT_EQ(row("Y position"), "12");
    EXPECT_EQ(row("Elevation (low)"), std::to_string(lo));
    EXPECT_EQ(row("Elevation (high)"), std::to_string(hi));
    EXPECT_EQ(row("Classification"), titContentName(kvrMapTile(&scene.map, 20, 12)));
    EXPECT_EQ(row("Deposit"), "Minerals");
    EXPECT_EQ(row("Mined"), "0");
    KVRDeposit* d = static_cast<KVRDeposit*>(scene.map.depositList.data);
    d->mined = 0;
    press(20, 12);
    EXPECT_EQ(row("Deposit"), "Minerals");
    EXPECT_EQ(names().size(), 6u) << "nothing mined: no row";
    // 1999 thousandths mined: 1; pressing again rebuilds the grid behind the hint.
    d->mined = 1999;
    press(20, 12);
    ASSERT_EQ(barCount(content()), 2u);
    EXPECT_EQ(textOf(barGet(content(), 0)), "Click on a tile...");
    EXPECT_EQ(row("Mined"), "1");
    d->mined = 7654321;
    press(20, 12);
    EXPECT_EQ(row("Mined"), "7654");
    EXPECT_EQ(barCount(content()), 2u);
    // A tile the deposit covers but that is not its anchor: no deposit.
    press(21, 12);
    EXPECT_EQ(row("Deposit"), "");
    EXPECT_EQ(row("X position"), "21");
    // An unknown deposit type on its anchor.
    d->type = 9;
    press(20, 12);
    EXPECT_EQ(row("Deposit"), "Unknown");
    // A tree shows its size.
    kvrMapSetTile(&scene.map, 3, 20, 0x00800004, false);
    press(3, 20);
    EXPECT_EQ(row("Classification"), "Tree");
    EXPECT_EQ(row("Size"), "4");
    // Off the map: position and elevation only.
    press(-3, 40);
    EXPECT_EQ(names(), (std::vector<std::string>{"X position", "Y position", "Elevation (low)", "Elevation (high)"}));
    EXPECT_EQ(row("X position"), "-3");
}

TEST_F(TileInfo, ToolAndWindowEndTogether) {
    startSmall();
    // The button again ends the tool and closes the window.
    trigger("TileInfoToggle");
    ASSERT_NE(tileInfoTool, nullptr);
    trigger("TileInfoToggle");
    EXPECT_EQ(tileInfoTool, nullptr);
    EXPECT_EQ(scene.tool, nullptr);
    EXPECT_EQ(named("TileInformationWindow"), nullptr);
    // Closing the window ends the tool.
    trigger("TileInfoToggle");
    dispose(&reinterpret_cast<Window*>(named("TileInformationWindow"))->component.disposable);
    EXPECT_EQ(tileInfoTool, nullptr);
    EXPECT_EQ(scene.tool, nullptr);
    // Another tool replaces it and closes the window.
    trigger("TileInfoToggle");
    Disposable other;
    disposableInitL(LOC, &other, nullptr);
    sceneSetTool(&other);
    EXPECT_EQ(tileInfoTool, nullptr);
    EXPECT_EQ(named("TileInformationWindow"), nullptr);
    sceneSetTool(nullptr);
}

TEST_F(TileInfo, DisplayTogglesAndAToolThatForcesAnOverlay) {
    startSmall(false);
    Component* arrows = named("ShowSignalArrowsToggleButton");
    Component* deposits = named("ShowDepositsToggleButton");
    ASSERT_TRUE(arrows && deposits);
    auto on = [](Component* c) {
        ToggleButton* b = reinterpret_cast<ToggleButton*>(c);
        return propRead(&b->on, b) != 0;
    };
    auto enabled = [](Component* c) {
        ToggleButton* b = reinterpret_cast<ToggleButton*>(c);
        return propRead(&b->enabled, b) != 0;
    };
    // Before the Train Core: deposits show, and their button cannot be pressed.
    EXPECT_TRUE(on(deposits));
    EXPECT_FALSE(enabled(deposits));
    EXPECT_TRUE(enabled(arrows));
    const uint32_t player = scene.playerOverlay;
    trigger("ShowDepositsToggleButton");
    EXPECT_EQ(scene.playerOverlay, player);
    // The arrows toggle flips its bit and keeps the deposits the placement needs.
    trigger("ShowSignalArrowsToggleButton");
    EXPECT_EQ(scene.playerOverlay, player ^ DISPLAY_SIGNAL_ARROWS);
    EXPECT_EQ(scene.overlay & DISPLAY_SIGNAL_ARROWS, (player ^ DISPLAY_SIGNAL_ARROWS) & DISPLAY_SIGNAL_ARROWS);
    EXPECT_TRUE(scene.overlay & DISPLAY_DEPOSITS);
    EXPECT_EQ(on(arrows), (scene.playerOverlay & DISPLAY_SIGNAL_ARROWS) != 0);

    // With a core: the player's choice rules.
    scene.trainCore = kvrStructureNewL(LOC, &scenetest::CORE_KIND, 10, 10);
    EXPECT_TRUE(enabled(deposits));
    if (scene.playerOverlay & DISPLAY_DEPOSITS) trigger("ShowDepositsToggleButton");
    EXPECT_FALSE(scene.playerOverlay & DISPLAY_DEPOSITS);
    EXPECT_FALSE(on(deposits));
    // A tool that forces deposits: pressed and disabled; the player's toggle unchanged after it ends.
    Disposable tool;
    disposableInitL(LOC, &tool, nullptr);
    sceneSetToolExt(&tool, DISPLAY_DEPOSITS, nullptr, nullptr, nullptr, 1);
    EXPECT_TRUE(on(deposits));
    EXPECT_FALSE(enabled(deposits));
    EXPECT_TRUE(enabled(arrows));
    trigger("ShowDepositsToggleButton");
    EXPECT_FALSE(scene.playerOverlay & DISPLAY_DEPOSITS);
    trigger("ShowSignalArrowsToggleButton");
    EXPECT_TRUE(scene.overlay & DISPLAY_DEPOSITS) << "the tool's overlay stays while it lasts";
    sceneSetTool(nullptr);
    EXPECT_FALSE(scene.toolOwnsCursor) << "the cancelled tool's settings go with it";
    EXPECT_FALSE(scene.overlay & DISPLAY_DEPOSITS);
    EXPECT_FALSE(scene.playerOverlay & DISPLAY_DEPOSITS);
    EXPECT_FALSE(on(deposits));
    trigger("ShowDepositsToggleButton");
    EXPECT_TRUE(scene.overlay & DISPLAY_DEPOSITS);
    EXPECT_TRUE(on(deposits));
}

TEST_F(TileInfo, ThePlayerSeesTheGrid) {
    startSmall();
    static_cast<KVRDeposit*>(scene.map.depositList.data)->mined = 1999;
    trigger("TileInfoToggle");
    press(20, 12);
    frame();
    windowtest::Shot shot = scenetest::paintedFrame();
    windowtest::saveShot(shot, "tile-info.png");
    const Rect g = rectOf(&grid()->component);
    ASSERT_GT(g.w, 60);
    ASSERT_GT(g.h, 7 * 12);
    EXPECT_TRUE(windowtest::near(shot.at(g.x + g.w - 2, g.y + 1), 0xCCCCCC)) << "label grey behind the grid";
    int dark = 0;
    for (int y = g.y; y < g.y + g.h; y++)
        for (int x = g.x; x < g.x + g.w; x++) dark += windowtest::near(shot.at(x, y), 0x000000, 60);
    EXPECT_GT(dark, 200) << "seven rows of text";
}

}  // namespace
