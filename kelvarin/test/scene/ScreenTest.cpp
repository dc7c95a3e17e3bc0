// The game screen as a frame paints it: read back from the window in
// sceneRun before the swap, saved as scene-screen.png beside the test program, checked by its
// pixels: the toolbar band, the resource panel, the status bar, the pause
// pane and vignette, the tool icon at the pointer.
#include <math.h>

#include "SceneFixture.h"
#include "gui/Bar.h"
#include "gui/CardStack.h"
#include "gui/Label.h"
#include "gui/LinearGrid.h"

#include "FrameShot.h"
#include "WindowTest.h"

using namespace scenetest;
using namespace windowtest;

namespace {

GuiPoint origin(Component* c) { return componentToGUI(c, GuiPoint{0, 0}); }

class Screen : public SceneGame {
protected:
    Shot last;
    void present() { last = paintedFrame(); }
    Shot readFront() const { return last; }
};

}  // namespace

TEST_F(Screen, FramePaintsTheToolbarResourcesAndStatusBar) {
    startGame(true);
    scene.coreIndustry->stock.amount[0] = 12000;
    scene.ss.reputation = 42;
    frame();
    // This window is too narrow for the whole row: the tool buttons keep
    // the room and the resource counters hide. With fewer tool buttons
    // both fit.
    EXPECT_EQ(scene.resourceGrid->component.w, 0);
    while (barCount(scene.toolButtons) > 3)
        dispose(&barGet(scene.toolButtons, barCount(scene.toolButtons) - 1)->disposable);
    frame();
    present();
    const Shot s = readFront();
    saveShot(s, "scene-screen.png");

    Component* tb = &scene.toolbar->component;
    const GuiPoint t = origin(tb);
    ASSERT_GT(tb->h, 2);
    EXPECT_EQ(t.x, 0);
    EXPECT_EQ(t.y, 0);
    EXPECT_EQ(tb->w, W);
    // The resource counters keep the right end of the tool part, next to
    // the buttons at the right end (the event log's first); between the
    // last tool button and them nothing paints over the band and its dark
    // bottom row.
    const GuiPoint g = origin(&scene.resourceGrid->component);
    Component* right = tb->find(tb, componentNameIs, "EventLogToggle");
    ASSERT_NE(right, nullptr);
    EXPECT_EQ(g.x + scene.resourceGrid->component.w, origin(right).x);
    Bar* tools = scene.toolButtons;
    ASSERT_GT(barCount(tools), 0u);
    Component* last = barGet(tools, barCount(tools) - 1);
    const int free = origin(last).x + last->w;
    ASSERT_LE(free, g.x);
    EXPECT_EQ(s.count(free, 0, g.x, tb->h - 1, 0xCCCCCC), (g.x - free) * (tb->h - 1));
    EXPECT_EQ(s.count(free, tb->h - 1, g.x, tb->h, 0x555555), g.x - free);
    EXPECT_EQ(s.count(0, tb->h - 1, W, tb->h, 0xCCCCCC), 0);

    // Sixteen labels in two rows of eight, each with its icon drawn.
    LinearGrid* grid = scene.resourceGrid;
    std::vector<int> rows;
    int withIcons = 0;
    for (Component* c = nullptr; rows.size() < 16;) {
        c = grid->children.count > rows.size() ? static_cast<Component*>(grid->children.slots[rows.size()].v) : nullptr;
        ASSERT_NE(c, nullptr) << rows.size();
        const GuiPoint o = origin(c);
        rows.push_back(o.y);
        const int bg = s.count(o.x, o.y, o.x + 13, o.y + c->h, 0xCCCCCC, 8);
        withIcons += bg < 13 * c->h * 8 / 10;
    }
    EXPECT_EQ(grid->children.count, 16u);
    for (int i = 0; i < 8; i++) {
        EXPECT_EQ(rows[i], rows[0]);
        EXPECT_EQ(rows[i + 8], rows[8]);
    }
    EXPECT_GT(rows[8], rows[0]);
    EXPECT_EQ(withIcons, 16);

    // The status bar: its background at the bottom, its labels with text.
    Component* sb = &scene.statusBar->component;
    const GuiPoint so = origin(sb);
    EXPECT_EQ(so.y + sb->h, H);
    EXPECT_GT(s.count(0, so.y, W, so.y + sb->h, 0xCCCCCC), W * sb->h / 2);
    size_t labels = 0;
    for (size_t i = 0; i < barCount(scene.statusBar); i++) {
        Component* c = barGet(scene.statusBar, i);
        if (c == &scene.statusStack->component) continue;
        const GuiPoint o = origin(c);
        ASSERT_GT(c->w, 0) << i;
        // Text and icon: pixels other than the bar's own.
        const int painted = c->w * c->h - s.count(o.x, o.y, o.x + c->w, o.y + c->h, 0xCCCCCC, 8);
        EXPECT_GT(painted, 20) << (c->disposable.name ? c->disposable.name : "") << " " << i;
        labels++;
    }
    EXPECT_EQ(labels, 8u);
    // The play area between the bars shows the clear colour.
    EXPECT_GT(s.count(0, tb->h, W, so.y, 0x404040), W * (so.y - tb->h) * 9 / 10);
}

TEST_F(Screen, PausePaneAndVignetteWhilePausedInMode0) {
    startGame(true);
    scene.ss.paused = 1;
    sceneShowPausePane(true);
    present();
    const Shot s = readFront();
    saveShot(s, "scene-paused.png");
    const int mid = H / 2;
    // The pane's band is darkest in the middle and fades out to the sides;
    // above it the play area keeps its grey.
    const Pixel centre = s.at(W / 2 - 120, mid);
    const Pixel side = s.at(140, mid);
    const Pixel above = s.at(W / 2 - 120, mid - 40);
    EXPECT_LT(centre.r, 0x20);
    EXPECT_GT(side.r, centre.r + 8);
    EXPECT_TRUE(near(above, 0x404040));
    // Its text in white across the centre.
    EXPECT_GT(s.count(W / 2 - 80, mid - 10, W / 2 + 80, mid + 10, 0xFFFFFF, 40), 20);
    // The vignette darkens the corners over the toolbar (where the Return
    // to Main Menu button stands) and goes with the pause.
    const Pixel corner = s.at(0, 0);
    sceneShowPausePane(false);
    scene.ss.paused = 0;
    present();
    const Shot again = readFront();
    EXPECT_LT(corner.r + 30, again.at(0, 0).r);
    EXPECT_GT(again.at(0, 0).r, 0x90);
    EXPECT_TRUE(near(again.at(W / 2 - 120, mid), 0x404040));
}

TEST_F(Screen, ToolIconAtThePointerButNotWhilePaused) {
    startGame(true);
    scene.ss.cyclesDisabled = 1;  // a still cycle timer: frames differ only by what is tested
    present();
    const Shot plain = readFront();
    Disposable* tool = static_cast<Disposable*>(ocallocL(LOC, sizeof(Disposable)));
    disposableInitL(LOC, tool, nullptr);
    tool->selfBlock = tool;
    sceneSetToolExt(tool, 0, &spr.icons.demolition[0], nullptr, nullptr, 1);
    glfwSetMousePos(W / 2, H / 2);
    present();
    const Shot withIcon = readFront();
    EXPECT_FALSE(withIcon == plain);
    scene.ss.paused = 1;
    present();
    const Shot pausedIcon = readFront();
    sceneSetToolHint(nullptr);
    present();
    const Shot pausedPlain = readFront();
    EXPECT_TRUE(pausedIcon == pausedPlain);  // the vignette, not the icon
    EXPECT_FALSE(pausedPlain == plain);
}
