// The orders panel's map tools (Go to with its drag gestures, Copy From,
// Retarget) played through the main view's input walk as the camera view
// hands it the mouse, and the train window's icon editor.
#include <gtest/gtest.h>

#include "TrainWindowFixture.h"
#include "Views.h"

using namespace trainwin;

namespace {

class OrderTool : public TrainWindowGame {
protected:
    Window* panel = nullptr;
    Train* t = nullptr;

    void begin() {
        start();
        t = ore();
        panel = openOrders(t);
        ASSERT_NE(panel, nullptr);
    }
    void startTool(const char* button) {
        ToggleButton* b = toggleIn(panel, button);
        if (!on(b)) click(&b->button);
        ASSERT_TRUE(on(b));
    }
    static void mouse(uint32_t state, int32_t x, int32_t y, int32_t mx, int32_t my) { mapMouse(state, x, y, mx, my); }
    // A press on the tile, the pointer held dx, dy away, and the release.
    static void drag(int32_t x, int32_t y, int32_t dx, int32_t dy) {
        mouse(MOUSE_PRESS, x, y, 300, 300);
        mouse(MOUSE_HELD, x, y, 300 + dx, 300 + dy);
        mouse(MOUSE_RELEASE, x, y, 300 + dx, 300 + dy);
    }
    static std::string popup() { return scene.errors.message; }
};

}  // namespace

TEST(OrderToolDrag, GesturesByDistanceAndDirection) {
    struct Case {
        int32_t dx, dy;
        bool destination;
        int32_t vertical, sideways;
    } cases[] = {
        {0, -20, true, 1, 0},   // up: load
        {0, 20, true, 2, 0},    // down: unload
        {40, 0, true, 0, 2},    // sideways: stop there
        {-40, 0, false, 0, 2},  // sideways whatever the tile holds
        {0, -20, false, 0, 0},  // vertical needs a destination
        {30, 20, true, 2, 0},   // 15 < 20: mostly vertical
        {30, -20, true, 1, 0},
        {10, 16, true, 0, 0},   // not past 16
        {32, 0, true, 0, 0},    // not past 32
        {34, 17, true, 0, 2},   // 17 = 17: sideways
        {0, 0, true, 0, 0},
    };
    for (const Case& c : cases) {
        int32_t v = -1, s = -1;
        trainOrderToolDrag(c.dx, c.dy, c.destination, &v, &s);
        EXPECT_EQ(v, c.vertical) << c.dx << " " << c.dy;
        EXPECT_EQ(s, c.sideways) << c.dx << " " << c.dy;
    }
}

TEST_F(OrderTool, GoToDragsAddOrdersAfterTheSelectedOne) {
    begin();
    startTool("GoToButton");
    using namespace worldfixture;
    const int32_t mx = MINE_STATION_X + 1, my = MINE_STATION_Y;
    struct Case {
        int32_t dx, dy;
        int8_t mode;
        uint8_t autoStop;
        uint32_t hint;  // goTo slot while held
    } cases[] = {{0, -20, 1, 0, 1}, {0, 20, 2, 0, 2}, {40, 0, 0, 2, 4}, {5, 10, 0, 0, 0}, {30, 20, 2, 0, 2}};
    for (const Case& c : cases) {
        t->selectedOrder = 0;
        const size_t before = t->orders.count;
        mouse(MOUSE_PRESS, mx, my, 300, 300);
        mouse(MOUSE_HELD, mx, my, 300 + c.dx, 300 + c.dy);
        EXPECT_EQ(scene.toolIcon, &spr.icons.goTo[c.hint]) << c.dx << " " << c.dy;
        mouse(MOUSE_RELEASE, mx, my, 300 + c.dx, 300 + c.dy);
        ASSERT_EQ(t->orders.count, before + 1) << c.dx << " " << c.dy;
        const TrainOrder* o = trainOrderAt(t, 1);
        EXPECT_EQ(o->target, &world.mineStation->base);
        EXPECT_EQ(o->loadingMode, c.mode) << c.dx << " " << c.dy;
        EXPECT_EQ(o->autoStop, c.autoStop) << c.dx << " " << c.dy;
        EXPECT_EQ(o->resourceMask, -1) << "any resource";
        EXPECT_EQ(o->loadAmount, 255);
        EXPECT_EQ(t->selectedOrder, 1u) << "the new order is selected";
    }
    // The tool stays for further orders; not pressed, the hint is plain.
    EXPECT_TRUE(on(toggleIn(panel, "GoToButton")));
    EXPECT_EQ(scene.toolIcon, &spr.icons.goTo[0]);
    // The mill's own building stands for its industry's primary structure.
    const size_t before = t->orders.count;
    drag(world.steelMill->rect.x + 1, world.steelMill->rect.y + 1, 0, 0);
    ASSERT_EQ(t->orders.count, before + 1);
    EXPECT_EQ(trainOrderAt(t, t->selectedOrder)->target, world.steelMill->industry->primary);
}

TEST_F(OrderTool, GoToRefusals) {
    begin();
    startTool("GoToButton");
    using namespace worldfixture;
    // A station cut from its industry: no loading or unloading there.
    kvrTrainStationUnlink(world.townStation);
    struct Case {
        int32_t x, y, dy;
        const char* refusal;
    } cases[] = {
        {TOWN_STATION_X, TOWN_STATION_Y, -20, "Loading is not possible at this destination building"},
        {TOWN_STATION_X, TOWN_STATION_Y, 20, "Unloading is not possible at this destination building"},
        {4, 30, 0, "That is not a valid destination building"},
        {LOOP_X0 + 3, LOOP_Y0, -20, "That is not a valid destination building"},
    };
    const size_t before = t->orders.count;
    for (const Case& c : cases) {
        scene.errors.message[0] = 0;
        drag(c.x, c.y, 0, c.dy);
        EXPECT_EQ(popup(), c.refusal) << c.x << " " << c.y;
        EXPECT_EQ(t->orders.count, before);
    }
    // A plain Go to order there is fine.
    drag(TOWN_STATION_X, TOWN_STATION_Y, 0, 0);
    EXPECT_EQ(t->orders.count, before + 1);
    // Off the map the tool does nothing at all.
    scene.errors.message[0] = 0;
    drag(KVR_CURSOR_NONE, KVR_CURSOR_NONE, 0, 0);
    drag(-3, 5, 0, -20);
    drag(5, 40, 0, 0);
    ctrl(true);
    drag(KVR_CURSOR_NONE, KVR_CURSOR_NONE, 0, 0);
    ctrl(false);
    EXPECT_EQ(popup(), "");
    EXPECT_EQ(t->orders.count, before + 1);
}

TEST_F(OrderTool, CopyTakesAnotherTrainsOrders) {
    begin();
    Train* other = trains.shunter;
    const int32_t own = putOnTheLoop(t, worldfixture::LOOP_X0 + 1, 12);
    const int32_t theirs = putOnTheLoop(other, 16, 22);
    ASSERT_GT(own, 0);
    ASSERT_GT(theirs, 0);
    ASSERT_NE(t->orders.count, 0u);
    const KVRStructure* first = trainOrderAt(other, 0)->target;
    for (const char* how : {"Copy", "Ctrl Go to"}) {
        kvrNetAction(&ZEF_TYPE_NetDelOrder, NetDelOrder{t->id, 0});
        const bool viaGoTo = how[0] == 'C' && how[1] == 't';
        startTool(viaGoTo ? "GoToButton" : "CopyButton");
        ctrl(viaGoTo);
        EXPECT_EQ(scene.toolIcon, viaGoTo ? &spr.icons.goTo[0] : &spr.icons.orderCopy[0]);
        // The own train: refused, the tool stays.
        scene.errors.message[0] = 0;
        drag(own, worldfixture::LOOP_Y0, 0, 0);
        EXPECT_EQ(popup(), "Train cannot copy orders from itself") << how;
        EXPECT_EQ(scene.toolIcon, &spr.icons.orderCopy[0]) << how;
        // No train there.
        drag(worldfixture::LOOP_X0 + 2, worldfixture::LOOP_Y1, 0, 0);
        EXPECT_EQ(popup(), "That is not a train to copy orders from") << how;
        EXPECT_NE(scene.tool, nullptr);
        // The other train: its orders, and the tool ends.
        drag(theirs, worldfixture::LOOP_Y0, 0, 0);
        ctrl(false);
        ASSERT_EQ(t->orders.count, other->orders.count) << how;
        EXPECT_EQ(trainOrderAt(t, 0)->target, first) << how;
        EXPECT_EQ(scene.tool, nullptr) << how;
        EXPECT_FALSE(on(toggleIn(panel, "CopyButton")));
        EXPECT_FALSE(on(toggleIn(panel, "GoToButton")));
    }
    // A click in a train list while the tool is current: the own train is
    // refused, another is copied from and the tool stays.
    kvrNetAction(&ZEF_TYPE_NetDelOrder, NetDelOrder{t->id, 0xFFFFFFFFu});
    startTool("CopyButton");
    ASSERT_NE(scene.trainClick, nullptr);
    scene.errors.message[0] = 0;
    scene.trainClick(t);
    EXPECT_EQ(popup(), "Train cannot copy orders from itself");
    EXPECT_EQ(t->orders.count, 0u);
    scene.trainClick(other);
    EXPECT_EQ(t->orders.count, other->orders.count);
    EXPECT_NE(scene.tool, nullptr);
    // With Go to (no Ctrl) a listed train's window opens instead.
    startTool("GoToButton");
    scene.trainClick(other);
    EXPECT_NE(other->window, nullptr);
}

TEST_F(OrderTool, RetargetNeedsASelectionAndCtrlChangesEverySameTarget) {
    begin();
    using namespace worldfixture;
    // Orders: mine (load), mill (unload), mine (plain).
    t->selectedOrder = 1;
    kvrNetAction(&ZEF_TYPE_NetOrderCreate,
                 NetOrderCreate{t->id, 1, world.mineStation->base.id, 0, -1, 3, 255, false, 0, false});
    ASSERT_EQ(t->orders.count, 3u);
    ASSERT_EQ(trainOrderAt(t, 2)->target, &world.mineStation->base);
    // "< Start of orders >" selected once the tool is on (the button wants
    // a selection to start it).
    t->selectedOrder = 0;
    startTool("RetargetButton");
    t->selectedOrder = 0xFFFFFFFFu;
    drag(TOWN_STATION_X, TOWN_STATION_Y, 0, 0);
    EXPECT_EQ(popup(), "Cannot retarget because no order is selected");
    EXPECT_NE(scene.tool, nullptr);
    // The first order alone.
    t->selectedOrder = 0;
    drag(TOWN_STATION_X, TOWN_STATION_Y, 0, 0);
    EXPECT_EQ(trainOrderAt(t, 0)->target, &world.townStation->base);
    EXPECT_EQ(trainOrderAt(t, 2)->target, &world.mineStation->base);
    EXPECT_EQ(scene.tool, nullptr) << "a retarget ends the tool";
    // With Ctrl every order with the selected one's target.
    t->selectedOrder = 2;
    startTool("RetargetButton");
    kvrNetAction(&ZEF_TYPE_NetRetarget, NetRetarget{t->id, 0, world.mineStation->base.id, false});
    ctrl(true);
    drag(MILL_STATION_X, MILL_STATION_Y, 0, 0);
    ctrl(false);
    for (uint32_t i = 0; i < 3; i++) EXPECT_EQ(trainOrderAt(t, i)->target, &world.millStation->base) << i;
}

TEST_F(OrderTool, ThePanelsButtonsAndItsClosingEndTheTool) {
    begin();
    t->selectedOrder = 0;
    startTool("RetargetButton");
    Disposable* retarget = scene.tool;
    ASSERT_NE(retarget, nullptr);
    EXPECT_STREQ(retarget->name, "Retarget");
    startTool("GoToButton");
    EXPECT_STREQ(scene.tool->name, "Go to");
    EXPECT_FALSE(on(toggleIn(panel, "RetargetButton")));
    click(&toggleIn(panel, "GoToButton")->button);
    EXPECT_EQ(scene.tool, nullptr);
    startTool("CopyButton");
    EXPECT_STREQ(scene.tool->name, "Copy orders");
    dispose(&panel->component.disposable);
    EXPECT_EQ(scene.tool, nullptr);
    EXPECT_EQ(scene.trainClick, nullptr);
}

class IconEditor : public TrainWindowGame {};

TEST_F(IconEditor, SetsTheLettersInTurn) {
    start();
    Train* t = ore();
    Window* w = open(t);
    ToggleButton* edit = toggleIn(w, "IconEditButton");
    ASSERT_TRUE(enabled(edit));
    click(&edit->button);
    Window* icons = kvrTrainUIIconWindow(t);
    ASSERT_NE(icons, nullptr);
    EXPECT_TRUE(on(edit));
    EXPECT_EQ(textOf(&icons->title.component), "Train icons");
    Component* grid = findIn(icons, "IconGrid");
    Component* row = findIn(icons, "IconRow");
    ASSERT_NE(grid, nullptr);
    ASSERT_NE(row, nullptr);
    auto glyph = [&](uint32_t i) {
        return i < 64 ? static_cast<Component*>(reinterpret_cast<LinearGrid*>(grid)->children.slots[i].v)
                      : barGet(reinterpret_cast<Bar*>(row), i - 64);
    };
    ASSERT_EQ(reinterpret_cast<LinearGrid*>(grid)->children.count, 64u);
    ASSERT_EQ(barCount(reinterpret_cast<Bar*>(row)), 10u);
    // Four clicks: the three letters left to right, then the first again.
    const uint32_t picks[] = {5, 64 + 3, 63, 12};
    for (uint32_t g : picks) click(reinterpret_cast<Button*>(glyph(g)));
    EXPECT_EQ(t->icons[0], 12);
    EXPECT_EQ(t->icons[1], 64 + 3);
    EXPECT_EQ(t->icons[2], 63);
    // Closed and opened again, it starts at the first letter.
    click(&edit->button);
    EXPECT_EQ(kvrTrainUIIconWindow(t), nullptr);
    click(&edit->button);
    icons = kvrTrainUIIconWindow(t);
    ASSERT_NE(icons, nullptr);
    grid = findIn(icons, "IconGrid");
    click(reinterpret_cast<Button*>(reinterpret_cast<LinearGrid*>(grid)->children.slots[7].v));
    EXPECT_EQ(t->icons[0], 7);
    // It goes with the train window.
    dispose(&w->component.disposable);
    EXPECT_EQ(kvrTrainUIIconWindow(t), nullptr);
}
