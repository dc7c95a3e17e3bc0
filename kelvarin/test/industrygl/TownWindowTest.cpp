// The town window and the dock windows in a running game (DrawFixture.h):
// their rows read live from the town, the red rules of the resource rows and
// the power labels, the toolbar toggles and their hotkeys, Ctrl-click moving
// the camera, a click on a house raising the open window, and the window
// drawn over the map.
#include <string>

#include "DrawFixture.h"
#include "KVRKeys.h"
#include "gui/Button.h"
#include "gui/Desktop.h"
#include "gui/Label.h"
#include "gui/LinearGrid.h"
#include "gui/Window.h"
#include "structures/House.h"
#include "structures/Port.h"
#include "structures/TownHall.h"

using namespace industrydraw;

namespace {

// Indexes into the amount arrays of an industry's stock and capacity, used below to set the town's
// and the docks' figures directly.
constexpr uint32_t FOOD = 7, WASTE = 14, GOODS = 13, GLASS = 3;
// Opaque red as alpha, red, green, blue. A label counts as red only if its colour property equals
// this exactly.
constexpr uint32_t RED = 0xFFFF0000;

// A null parent gives null back, so lookups can be nested and a missing outer component shows up
// as a missing inner one.
Component* childOf(Component* c, const char* name) { return c ? c->find(c, componentNameIs, name) : nullptr; }

// Reads the text through its property, so a computed text is worked out at the moment of the call.
// A missing component gives "<missing>" and a null text gives "", which keeps the two apart in a
// failed comparison. The component must be a Label, as the cast is unchecked.
std::string textOf(Component* c) {
    if (!c) return "<missing>";
    Label* l = reinterpret_cast<Label*>(c);
    const char* t = propReadPtr<const char>(&l->text, l);
    return t ? t : "";
}

// Unlike textOf this takes no null: the component must exist and be a Label.
uint32_t colourOf(Component* c) {
    Label* l = reinterpret_cast<Label*>(c);
    return propReadColour(&l->textColour, c);
}

std::string tooltipOf(Component* c) {
    const char* t = propReadPtr<const char>(&c->tooltip, c);
    return t ? t : "";
}

// The grid's cells: three per row after three separators each.
struct Row {
    // The name and the marker are looked up inside the row's first cell; the amount and the
    // capacity are the second and third cells themselves.
    Component *name, *amount, *capacity, *marker;
};
// A row takes six slots, separators first: row 0 has its cells at 3, 4 and 5, row 2 at 15, 16 and
// 17. The pointers stay usable while the window is open, so a test can fetch a row once and read
// it again after each change.
Row rowOf(Component* grid, uint32_t index) {
    LinearGrid* g = reinterpret_cast<LinearGrid*>(grid);
    Component** cells = reinterpret_cast<Component**>(g->children.slots);
    const size_t at = index * 6 + 3;
    EXPECT_LT(at + 2, g->children.count);
    Component* name = cells[at];
    return Row{childOf(name, "ResourceName"), cells[at + 1], cells[at + 2], childOf(name, "FlowMarker")};
}

class TownWindow : public FactoryDraw {
protected:
    KVRTownHall* hall = nullptr;
    KVRIndustry* town = nullptr;
    // The world is built before the scene starts, and the hall is looked up only after that. Each
    // test calls this first, since hall and town are null until then. The driver blocks here end
    // with the function, so a test that draws for its pixels holds its own.
    void startTown() {
        testdir::DriverBlocks blocks;
        sceneInit0("town-window");
        scene.coreIndustry = kvrIndustryNewL(LOC);
        worldfixture::worldBuild(&world);
        sceneStart();
        hall = kvrTownHall();
        town = hall->base.industry;
    }
    // Asks the town afresh on each call, so it turns null once the window is closed. A test that
    // needs to compare windows must keep the earlier pointer itself.
    Component* window() { return town->window; }
    Component* child(const char* name) { return childOf(window(), name); }
    Component* toolbarButton(const char* name) { return childOf(&scene.toolbar->component, name); }
    // Runs the button's action directly, with no pointer event and no frame. The failed assertion
    // for a missing button returns from this helper only, not from the test that called it.
    void clickButton(const char* name) {
        Button* b = reinterpret_cast<Button*>(toolbarButton(name));
        ASSERT_NE(b, nullptr) << name;
        b->action(b);
    }
    // A missing button reads as off, so a false result alone does not prove that the button
    // exists.
    bool buttonOn(const char* name) {
        ToggleButton* b = reinterpret_cast<ToggleButton*>(toolbarButton(name));
        return b && propRead(&b->on, b);
    }
    bool onDesktop(Component* w) {
        for (size_t i = 0; i < scene.desktop->windows.count; i++)
            if (scene.desktop->windows.slots[i].v == w) return true;
        return false;
    }
    // The desktop's last entry is taken as the topmost window; an empty desktop gives null.
    Component* topWindow() {
        const AList& ws = scene.desktop->windows;
        return ws.count ? static_cast<Component*>(ws.slots[ws.count - 1].v) : nullptr;
    }
    // Uses colour scheme 0 and no turn. The house belongs to the town's industry, which is why it
    // counts there and why selecting it leads to the town's window.
    KVRHouse* houseAt(int32_t x, int32_t y, uint32_t type) {
        return houseNewL(LOC, x, y, type, 0, 0, town);
    }
};

// No frame is run between a change and the check that follows it: the labels must give the new
// state as soon as they are read.
TEST_F(TownWindow, TheRowsReadTheTownAndTurnRedByTheirRules) {
    startTown();
    hall->base.select(&hall->base, 0, 0);
    ASSERT_NE(window(), nullptr);
    Window* w = reinterpret_cast<Window*>(window());
    EXPECT_STREQ(window()->disposable.name, "TownWindow");
    EXPECT_EQ(textOf(&w->title.component), "Town");
    EXPECT_TRUE(onDesktop(window()));
    for (const char* name : {"Locate", "TownView", "BuildingMaterialGrid", "ConsumptionGrid", "PowerDemand",
                             "HouseCount", "AngerMeter", "ReputationCounter"})
        EXPECT_NE(child(name), nullptr) << name;
    Component* materials = child("BuildingMaterialGrid");
    Component* consumption = child("ConsumptionGrid");
    const char* names[] = {"Glass", "Cement", "Metal", "Lumber"};
    for (uint32_t i = 0; i < 4; i++) EXPECT_EQ(textOf(rowOf(materials, i).name), names[i]);
    const Row goods = rowOf(consumption, 0), food = rowOf(consumption, 1), waste = rowOf(consumption, 2);
    EXPECT_EQ(textOf(goods.name), "Goods");
    EXPECT_EQ(textOf(food.name), "Food");
    EXPECT_EQ(textOf(waste.name), "Waste");
    const Row glass = rowOf(materials, 0);
    // Amount and capacity live, "0/" for nothing.
    EXPECT_EQ(textOf(glass.amount), "0/");
    EXPECT_EQ(textOf(glass.capacity), "40.00");
    // Stock is counted in thousandths of the unit shown, so 12000 reads as 12.00.
    town->stock.amount[GLASS] = 12000;
    EXPECT_EQ(textOf(glass.amount), "12.00/");
    // Taken while Glass breaks no rule; the cases below use it as the colour that unaffected cells
    // must keep.
    const uint32_t normal = colourOf(glass.name);
    EXPECT_NE(normal, RED);
    // The flow markers: Glass is accepted only, Waste provided only.
    auto marker = [](const Row& r) { return propReadPtr<const Sprite>(&reinterpret_cast<Label*>(r.marker)->leftIcon); };
    // Compares the addresses of the sprites, so the marker has to point at the shared icon itself
    // and not at a copy.
    EXPECT_EQ(marker(glass), &spr.icons.loadUnload[0]);
    EXPECT_EQ(marker(waste), &spr.icons.loadUnload[1]);

    Component* caption = childOf(child("PowerDemand"), "PowerCaption");
    Component* demand = childOf(child("PowerDemand"), "PowerValue");
    EXPECT_EQ(textOf(demand), "None");
    EXPECT_EQ(tooltipOf(demand), "Current power demand");
    // wasteOver is added to the town's Waste capacity: 0 means exactly full, which is still
    // normal, and 1 is the first amount that turns red.
    struct Case {
        bool house;
        int32_t food, wasteOver;
        uint8_t power;
        bool foodRed, wasteRed, powerRed;
    } cases[] = {
        {false, 0, 1, 0, false, true, false},    // no houses: only Waste's own rule
        {true, 4, 1, 191, true, true, true},     // every rule at its edge
        {true, 5, 0, 192, false, false, false},  // just clear of every rule
        {false, 4, 0, 100, false, false, false},
    };
    // Carried from case to case: the second case builds the house, the third keeps it and the
    // fourth disposes of it, so the house count is never above one.
    KVRHouse* h = nullptr;
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.house << " " << c.food << " " << c.wasteOver << " " << (int)c.power);
        if (c.house && !h) h = houseAt(24, 25, HOUSE_TYPE_GC0);
        if (!c.house && h) {
            dispose(&h->base.disposable);
            h = nullptr;
        }
        // With one house, Food is red at 4 and normal at 5, and power is red at 191 and normal at
        // 192. Without a house neither turns red, even at 0. Waste follows its capacity alone,
        // house or not.
        town->stock.amount[FOOD] = c.food;
        town->stock.amount[WASTE] = town->capacity.amount[WASTE] + c.wasteOver;
        scene.power.level = c.power;
        const std::pair<Row, bool> rules[] = {{food, c.foodRed}, {waste, c.wasteRed}};
        for (const auto& [r, red] : rules)
            for (Component* cell : {r.name, r.amount, r.capacity}) EXPECT_EQ(colourOf(cell) == RED, red);
        // Cells of rows whose rules are not met must not change with the others.
        for (Component* cell : {goods.name, goods.amount, glass.capacity}) EXPECT_EQ(colourOf(cell), normal);
        EXPECT_EQ(colourOf(caption) == RED, c.powerRed);
        EXPECT_EQ(colourOf(demand) == RED, c.powerRed);
        // The demand reads "None" exactly when the town has no house.
        EXPECT_EQ(textOf(demand) == "None", !c.house);
        EXPECT_EQ(textOf(child("HouseCount")), c.house ? "Number of houses: 1" : "Number of houses: 0");
    }
}

TEST_F(TownWindow, AngerRoundsToTheNearestPercentAndReputationSplitsItsTerms) {
    startTown();
    kvrTownToggle();
    ASSERT_NE(window(), nullptr);
    // With 0x200000 as half the scale, one percent is 41943.04 and half of that 20971.52. So 20971
    // still rounds down to 0% and 20972 is the first value to round up to 1%.
    const struct {
        uint32_t anger;
        const char* text;
    } angers[] = {{0, "Anger: 0%"}, {20971, "Anger: 0%"}, {20972, "Anger: 1%"}, {0x200000, "Anger: 50%"},
                  {KVR_TOWN_ANGER_FULL, "Anger: 100%"}};
    for (const auto& a : angers) {
        hall->anger = a.anger;
        EXPECT_EQ(textOf(child("AngerMeter")), a.text) << a.anger;
    }
    Component* rep = child("ReputationCounter");
    EXPECT_EQ(textOf(rep), "+0 at end of cycle");
    // The counters are set by hand with no house built. Together with the goods they give 12,
    // which the tooltip must split into 10 and 2.
    kvrTownCounterSet(town, KVR_HOUSE_COUNT, 8);
    kvrTownCounterSet(town, KVR_HOUSE_DIVERSITY, 5);
    town->stock.amount[GOODS] = 100000;
    EXPECT_EQ(textOf(rep), "+12 at end of cycle");
    EXPECT_EQ(tooltipOf(rep),
              "Reputation that will be gained from the town at the end of this cycle.\n"
              "(10 from house diversity and count, 2 from goods.)\n"
              "This amount is not affected by reputation multipliers (Campaign Promises).");
    // No house stands behind the count, so it goes back to zero before the test ends.
    kvrTownCounterSet(town, KVR_HOUSE_COUNT, 0);
}

TEST_F(TownWindow, TheToggleAndItsHotkeyOpenAndCloseAndCtrlMovesTheCameraOnly) {
    startTown();
    ASSERT_NE(toolbarButton("TownToggleButton"), nullptr);
    EXPECT_NE(tooltipOf(toolbarButton("TownToggleButton")).find("Town\n(Ctrl-click for location)"),
              std::string::npos);
    clickButton("TownToggleButton");
    Component* w = window();
    ASSERT_NE(w, nullptr);
    EXPECT_TRUE(onDesktop(w));
    EXPECT_TRUE(buttonOn("TownToggleButton"));
    clickButton("TownToggleButton");
    EXPECT_EQ(window(), nullptr);
    EXPECT_FALSE(buttonOn("TownToggleButton"));
    // The hotkey runs the same action.
    kvrKeys.Town_Window_Toggle[0] = VK_F9;
    press(VK_F9);
    frame();
    releaseAll();
    EXPECT_NE(window(), nullptr);
    // A frame passes with the key up, which keeps the second press apart from the first.
    frame();
    press(VK_F9);
    frame();
    releaseAll();
    EXPECT_EQ(window(), nullptr);
    // Ctrl (either one) moves the camera to the hall and leaves the window as it was.
    const V3 centre{hall->base.rect.x + 1.0f, hall->base.rect.y + 1.0f, hall->base.z * 0.25f + 0.666f};
    for (VK ctrl : {VK_LCTRL, VK_RCTRL})
        for (bool open : {false, true}) {
            SCOPED_TRACE(testing::Message() << ctrl << " " << open);
            // The toggle would close a window that is already open, hence the check before it.
            if (open && !window()) kvrTownToggle();
            // Parks the camera away from the hall, so that a click which moves nothing fails the
            // checks below.
            scene.camera.view.target.value = V3{3, 3, 0};
            Component* before = window();
            // The modifier is set by hand around this one click and cleared at once; left held, it
            // would turn later clicks into camera moves.
            vkState[ctrl] = INPUT_HELD;
            clickButton("TownToggleButton");
            vkState[ctrl] = 0;
            EXPECT_EQ(window(), before);
            const V3 t = scene.camera.view.target.value;
            EXPECT_FLOAT_EQ(t.x, centre.x);
            EXPECT_FLOAT_EQ(t.y, centre.y);
            EXPECT_FLOAT_EQ(t.z, centre.z);
        }
    // The title bar's locate button does the same.
    scene.camera.view.target.value = V3{3, 3, 0};
    // The last round of the loop leaves the window open, which this lookup needs.
    Button* locate = reinterpret_cast<Button*>(child("Locate"));
    ASSERT_NE(locate, nullptr);
    locate->action(locate);
    EXPECT_FLOAT_EQ(scene.camera.view.target.value.x, centre.x);
    // The industry's disposal takes the window and clears the pointer.
    Component* open = window();
    // It is the window that is disposed of here, while the industry lives on; the town must not
    // keep a pointer to it.
    dispose(&open->disposable);
    EXPECT_EQ(town->window, nullptr);
}

TEST_F(TownWindow, AClickOnAHouseOrTheHallRaisesTheOpenWindowInsteadOfASecond) {
    startTown();
    KVRHouse* h = houseAt(24, 25, HOUSE_TYPE_GM0);
    h->base.select(&h->base, 0, 0);
    Component* w = window();
    ASSERT_NE(w, nullptr);
    const size_t windows = scene.desktop->windows.count;
    // Another window on top, then clicks on the house and on the hall.
    KVRPort* dock = kvrExportDock();
    // Puts the dock's window on top, so that the town's window has to move to pass the checks in
    // the loop.
    dock->base.select(&dock->base, 0, 0);
    EXPECT_EQ(topWindow(), dock->base.industry->window);
    EXPECT_EQ(scene.desktop->windows.count, windows + 1);
    for (KVRStructure* s : {&h->base, &hall->base}) {
        s->select(s, 0, 0);
        EXPECT_EQ(window(), w);
        EXPECT_EQ(topWindow(), w);
        EXPECT_EQ(scene.desktop->windows.count, windows + 1);
        // Covers the town's window again, so the hall's turn starts from the same order as the
        // house's did.
        dock->base.select(&dock->base, 0, 0);
    }
}

TEST_F(TownWindow, TheDockWindowsShowTheirHintAndFollowTheirToggles) {
    startTown();
    struct Case {
        bool isImport;
        const char* window;
        const char* button;
    } docks[] = {{false, "ExportDockWindow", "ExportDockToggleButton"},
                 {true, "ImportDockWindow", "ImportDockToggleButton"}};
    for (const Case& c : docks) {
        SCOPED_TRACE(c.window);
        KVRPort* dock = c.isImport ? kvrImportDock() : kvrExportDock();
        KVRIndustry* ind = dock->base.industry;
        clickButton(c.button);
        ASSERT_NE(ind->window, nullptr);
        EXPECT_STREQ(ind->window->disposable.name, c.window);
        EXPECT_TRUE(onDesktop(ind->window));
        EXPECT_TRUE(buttonOn(c.button));
        Window* w = reinterpret_cast<Window*>(ind->window);
        Component* hint = childOf(ind->window, "DockHint");
        ASSERT_NE(hint, nullptr);
        EXPECT_EQ(barGet(&w->frame, 2), hint);
        EXPECT_NE(childOf(ind->window, "ResourcePanel"), nullptr);
        // A click on the dock raises the same window.
        dock->base.select(&dock->base, 0, 0);
        EXPECT_EQ(topWindow(), ind->window);
        // Ctrl moves the camera to the dock's centre.
        vkState[VK_LCTRL] = INPUT_HELD;
        // With Ctrl held the click must leave the window open; the plain click further down is the
        // one that closes it.
        clickButton(c.button);
        vkState[VK_LCTRL] = 0;
        ASSERT_NE(ind->window, nullptr);
        // The docks' centre lies two tiles in from the corner, against one for the hall.
        EXPECT_FLOAT_EQ(scene.camera.view.target.value.x, dock->base.rect.x + 2.0f);
        EXPECT_FLOAT_EQ(scene.camera.view.target.value.y, dock->base.rect.y + 2.0f);
        EXPECT_FLOAT_EQ(scene.camera.view.target.value.z, dock->base.z * 0.25f + 0.666f);
        clickButton(c.button);
        EXPECT_EQ(ind->window, nullptr);
        EXPECT_FALSE(buttonOn(c.button));
    }
    // The hint is chosen each time it is drawn.
    KVRPort* exportDock = kvrExportDock();
    KVRPort* importDock = kvrImportDock();
    const std::string contractless =
        "Deliver resources here to satisfy export contracts. Reputation can be gained from exporting resources other "
        "than Waste without a contract, but it takes a larger amount.";
    exportDock->base.select(&exportDock->base, 0, 0);
    Component* exportHint = childOf(exportDock->base.industry->window, "DockHint");
    EXPECT_EQ(textOf(exportHint), contractless);
    // The window stays open and the same label is read again, so the text must follow the setting
    // without a rebuild.
    scene.contracts.contractlessExports = 0;
    EXPECT_EQ(textOf(exportHint), "Deliver resources here to satisfy export contracts.");
    scene.contracts.contractlessExports = 1;
    importDock->base.select(&importDock->base, 0, 0);
    Component* importHint = childOf(importDock->base.industry->window, "DockHint");
    EXPECT_EQ(textOf(importHint), "Resources from import contracts will appear here. None are currently in effect.");
    // Room for any one resource, here 1.00 of Food, is enough to change the hint from the one for
    // no contracts.
    importDock->base.industry->capacity.amount[FOOD] = 1000;
    EXPECT_EQ(textOf(importHint), "Retrieve resources from import contracts here before the end of the cycle.");
    // Keys of their own.
    kvrKeys.Import_Dock_Window_Toggle[0] = VK_F10;
    press(VK_F10);
    frame();
    releaseAll();
    EXPECT_EQ(importDock->base.industry->window, nullptr);
}

TEST_F(TownWindow, TheWindowDrawsOverTheMapWithItsRedRows) {
    testdir::DriverBlocks driverBlocks;
    startTown();
    // Without a house the Food row would stay normal even at zero stock.
    houseAt(24, 25, HOUSE_TYPE_GC0);
    town->stock.amount[FOOD] = 0;
    town->stock.amount[WASTE] = town->capacity.amount[WASTE] + 5000;
    town->stock.amount[GLASS] = 7000;
    scene.power.level = 255;
    scene.camera.view.target.value = V3{20, 24, worldfixture::LAND * 0.25f};
    frame();
    // Empties the queue of earlier GL errors, so the check after the window is drawn reports only
    // what came up since.
    while (glGetError() != GL_NO_ERROR) {
    }
    present();
    // A copy, because the next present() replaces the picture in painted.
    const std::vector<uint8_t> before = painted;
    kvrTownToggle();
    ASSERT_NE(window(), nullptr);
    for (int i = 0; i < 3; i++) frame();
    present();
    EXPECT_EQ(glGetError(), (GLenum)GL_NO_ERROR);
    save("town-window");
    // Red pixels inside a cell's rectangle on the screen.
    auto redIn = [&](Component* c) {
        const GuiPoint o = componentToGUI(c, GuiPoint{0, 0});
        int n = 0;
        for (int32_t y = o.y; y < o.y + c->h && y < H; y++)
            for (int32_t x = o.x; x < o.x + c->w && x < W; x++) {
                if (x < 0 || y < 0) continue;
                const uint8_t* q = &painted[((size_t)y * W + x) * 4];
                n += q[0] > 180 && q[1] < 80 && q[2] < 80;
            }
        return n;
    };
    Component* consumption = child("ConsumptionGrid");
    const Row food = rowOf(consumption, 1), waste = rowOf(consumption, 2), goods = rowOf(consumption, 0);
    const Row glass = rowOf(child("BuildingMaterialGrid"), 0);
    for (Component* c : {food.name, food.amount, waste.amount, waste.capacity}) EXPECT_GT(redIn(c), 5);
    // No red at all is allowed here, so red spilling from a neighbouring row would fail as well.
    for (Component* c : {goods.name, goods.amount, glass.amount, glass.capacity}) EXPECT_EQ(redIn(c), 0);
    // The window covers part of the map that was there before.
    const GuiPoint o = componentToGUI(window(), GuiPoint{0, 0});
    int changed = 0;
    // Looks at every fourth pixel both ways, so each sample stands for 16 pixels and the 100
    // required for about 1600. A sample counts when its red and green together differ by more than
    // 40.
    for (int32_t y = o.y; y < o.y + window()->h && y < H; y += 4)
        for (int32_t x = o.x; x < o.x + window()->w && x < W; x += 4) {
            if (x < 0 || y < 0) continue;
            const size_t i = ((size_t)y * W + x) * 4;
            changed += abs(painted[i] - before[i]) + abs(painted[i + 1] - before[i + 1]) > 40;
        }
    EXPECT_GT(changed, 100);
}

}  // namespace
