// The power plants' windows (the dam, the solar, wind, geothermal, steam and
// electrofuel plants): each one's rows, texts and icons read from the built
// window, where its rows stand in the industry window and its style; and the
// windows drawn over the map with their icons and grids.
#include <algorithm>
#include <string>
#include <vector>

#include "DrawFixture.h"
#include "Exception.h"
#include "FrameShot.h"
#include "PowerFixture.h"
#include "gui/Bar.h"
#include "gui/Component.h"
#include "gui/GUI.h"
#include "gui/Label.h"
#include "gui/LinearGrid.h"
#include "gui/Window.h"
#include "structures/Dam.h"
#include "structures/ElectrofuelPlant.h"
#include "structures/Geothermal.h"
#include "structures/PlantShared.h"
#include "structures/PowerPlant.h"
#include "structures/SolarFarm.h"
#include "structures/WindFarm.h"

using namespace powertest;
using scenetest::paintedFrame;

namespace {

// The index of the stock slot that steamDry empties to bring up the "Out of fuel" texts.
constexpr uint32_t FUEL = 9;
// The title colours that tell the two styles apart: the tests expect the button face of
// kvrPowerStyle in a window with the first, and that of guiStyleOrange otherwise.
constexpr uint32_t POWER_FRAME = 0xFFC0C080, INDUSTRY_FRAME = 0xFFC0A080;

// The models are loaded once before the suite's first test and unloaded after its last, so the
// cases share them while each starts its own game.
class PlantWindow : public PowerGame {
protected:
    static void SetUpTestSuite() { industrydraw::drawModelsLoad(); }
    static void TearDownTestSuite() { industrydraw::drawModelsUnload(); }
};

// The text is a property, so it is read through propReadPtr with its owner and not straight from
// the field. The cast is unchecked: c must be a Label. A null text comes back as an empty string,
// which keeps std::string from being built from null.
std::string textOf(Component* c) {
    Label* l = reinterpret_cast<Label*>(c);
    const char* t = propReadPtr<const char>(&l->text, l);
    return t ? t : "";
}

// Null means that the label has no icon, which the cases expect of every left cell and of the
// first value in several windows.
const Sprite* iconOf(Component* c) { return propReadPtr<const Sprite>(&reinterpret_cast<Label*>(c)->leftIcon, c); }

// The grid is looked up by its component name, so renaming it in the window code breaks these
// tests. The callers assert that the result is not null before they use it.
LinearGrid* gridOf(Component* w) {
    return reinterpret_cast<LinearGrid*>(w->find(w, componentNameIs, "PlantGrid"));
}

// The names of the frame's rows in order, without entry 0, so that element 0 of the result is
// entry 1 of the frame. A row without a name gives "?" and still takes its place, which keeps the
// later positions right.
std::vector<std::string> rowNames(Component* w) {
    Bar* frame = &reinterpret_cast<Window*>(w)->frame;
    std::vector<std::string> names;
    for (size_t i = 1; i < barCount(frame); i++) {
        const char* n = barGet(frame, i)->disposable.name;
        names.push_back(n ? n : "?");
    }
    return names;
}

// Icons are compared by address, so a different sprite with the same picture would not match.
const Sprite* const POWER = &spr.icons.electricity[0];

// A plant as the case builds it, set to the state its texts show.
struct Case {
    // Names the case in startPower and in each failure message.
    const char* what;
    // Builds the plant in a game that startPower has already begun. The test also compares this
    // pointer to tell the dams from the other kinds.
    KVRStructure* (*build)();
    std::vector<std::string> cells;  // the grid's texts, row by row
    // One entry for each grid row, thus half as many as cells; null where the value has no icon.
    std::vector<const Sprite*> icons;  // the right cells' icons
    uint32_t frame;
    const char* above;    // the row just below the view
    const char* description;  // the description's text, or null for the kind's own
    float rightFont;          // 1: the right cells in the monospaced font
};

// Three turbines give the limits 3 x 10 = 30.0MW and 3 x -7 = -21.0MW. The output of 1234567 W
// reads "1.23MW", and a quarter of the 32.5GWh capacity reads "8.12GWh".
KVRStructure* damSpilling() {
    KVRDam* d = damNewL(LOC, DAM_X, DAM_Y, kvrIndustryNewL(LOC), 3);
    d->output = 1234567;
    d->stored = DAM_CAPACITY / 4;
    return &d->base;
}
// A negative output means pumping, so the row's label turns to "Storing excess power" and the
// value keeps its sign. The five turbines also bring out the "Fully upgraded" line.
KVRStructure* damPumping() {
    KVRDam* d = damNewL(LOC, DAM_X, DAM_Y, kvrIndustryNewL(LOC), 5);
    d->output = -21000000;
    d->stored = DAM_CAPACITY;
    return &d->base;
}
// Nothing is set after the build: the expected "0W" and "0Wh" rely on a new dam starting with no
// output and an empty reservoir.
KVRStructure* damIdle() { return &damNewL(LOC, DAM_X, DAM_Y, kvrIndustryNewL(LOC), 1)->base; }
// Each panel gives 1 kW for each point of sun: 12 panels make 12 x 200 kW = 2.40 MW at the least,
// 12 x 900 kW = 10.8 MW at the most and 12 x 500 kW = 6.00 MW now.
KVRStructure* solarSome() {
    scene.power.sun = KVRAmbientRange{200, 900, 500, 500};
    return &solarFarmNewL(LOC, 12, 2, kvrIndustryNewL(LOC), 12)->base;
}
// With no sun the label must read "Inactive" although the maximum is still 49 x 1000 kW = 49.0 MW.
// All 49 panels are in place, so the description becomes "Fully expanded".
KVRStructure* solarFullDark() {
    scene.power.sun = KVRAmbientRange{0, 1000, 0, 0};
    return &solarFarmNewL(LOC, 12, 2, kvrIndustryNewL(LOC), 49)->base;
}
// Output is farms' turbines x efficiency x wind in watts: 7 x 120 x 100 = 84.0 kW at the least, x
// 900 = 756 kW at the most, and x 300 = 252 kW now.
KVRStructure* windSome() {
    scene.power.wind = KVRAmbientRange{100, 900, 300, 300};
    KVRWindFarm* f = windFarmNewL(LOC, 24, 14, kvrIndustryNewL(LOC), 7);
    f->efficiency = 120;
    return &f->base;
}
// The full 30 turbines at efficiency 100 reach 30 x 100 x 1000 W = 3.00 MW at the most, but stand
// still in the calm.
KVRStructure* windFullCalm() {
    scene.power.wind = KVRAmbientRange{0, 1000, 0, 0};
    KVRWindFarm* f = windFarmNewL(LOC, 24, 14, kvrIndustryNewL(LOC), 30);
    f->efficiency = 100;
    return &f->base;
}
// The output set here fills only the "Generating power" row, as "15.0MW"; the row for the output
// with food writes the same amount as "15MW".
KVRStructure* geoFed() {
    KVRGeothermal* g = geothermalNewL(LOC, 31, 22, kvrIndustryNewL(LOC));
    g->output = 15000000;
    return &g->base;
}
// The maximum of 14.4MW over 40 units is 360 kW a unit, so 3 burning units give 1.08MW.
KVRStructure* steamBurning() {
    KVRStructure* s = powerPlantBuild(2, 2);
    KVRPowerPlant* p = reinterpret_cast<KVRPowerPlant*>(s);
    p->maxUnits = 40;
    p->units = 3;
    return s;
}
// Without fuel the maximum itself drops to "0W", not just the present output.
KVRStructure* steamDry() {
    KVRStructure* s = powerPlantBuild(2, 2);
    s->industry->stock.amount[FUEL] = 0;
    return s;
}
// One unit draws 1.2MW, which is also the minimum shown, so 5 units read "6.00MW".
KVRStructure* electrofuel() {
    KVRStructure* s = efpBuild(8, 12);
    reinterpret_cast<KVRElectrofuelPlant*>(s)->units = 5;
    return s;
}

TEST_F(PlantWindow, EachWindowShowsItsRowsTextsAndIcons) {
    const Sprite* water = &spr.icons.water[0];
    // Cells come in pairs of label and value. The spacing of the units is part of the check: the
    // solar and wind windows write "2.40 MW", the others "30.0MW".
    const Case cases[] = {
        {"dam generating",
         damSpilling,
         {"Installed turbines", "3/5", "Max pump power", "-21.0MW", "Maximum output", "30.0MW", "Generating power",
          "1.23MW", "Stored in reservoir", "8.12GWh/32.5GWh"},
         {nullptr, POWER, POWER, POWER, water},
         POWER_FRAME,
         "Upgrade",
         nullptr,
         0},
        {"dam full size, pumping",
         damPumping,
         {"Installed turbines", "5/5", "Max pump power", "-35.0MW", "Maximum output", "50.0MW", "Storing excess power",
          "-21.0MW", "Stored in reservoir", "32.5GWh/32.5GWh"},
         {nullptr, POWER, POWER, POWER, water},
         POWER_FRAME,
         "Upgrade",
         nullptr,
         0},
        {"dam idle",
         damIdle,
         {"Installed turbines", "1/5", "Max pump power", "-7.00MW", "Maximum output", "10.0MW", "Inactive", "0W",
          "Stored in reservoir", "0Wh/32.5GWh"},
         {nullptr, POWER, POWER, POWER, water},
         POWER_FRAME,
         "Upgrade",
         nullptr,
         0},
        {"solar farm in the sun",
         solarSome,
         {"Installed panels", "12/49", "Minimum output", "2.40 MW", "Maximum output", "10.8 MW", "Generating power",
          "6.00 MW"},
         {nullptr, POWER, POWER, POWER},
         POWER_FRAME,
         "PlantGrid",
         nullptr,
         0},
        {"solar farm full size at night",
         solarFullDark,
         {"Installed panels", "49/49", "Minimum output", "0 W", "Maximum output", "49.0 MW", "Inactive", "0 W"},
         {nullptr, POWER, POWER, POWER},
         POWER_FRAME,
         "PlantGrid",
         "Fully expanded",
         0},
        {"wind farm in the wind",
         windSome,
         {"Installed turbines", "7/30", "Minimum output", "84.0 kW", "Maximum output", "756 kW", "Generating power",
          "252 kW"},
         {nullptr, POWER, POWER, POWER},
         POWER_FRAME,
         "PlantGrid",
         nullptr,
         0},
        {"wind farm full size in a calm",
         windFullCalm,
         {"Installed turbines", "30/30", "Minimum output", "0 W", "Maximum output", "3.00 MW", "Inactive", "0 W"},
         {nullptr, POWER, POWER, POWER},
         POWER_FRAME,
         "PlantGrid",
         "Fully expanded",
         0},
        {"geothermal plant fed",
         geoFed,
         {"Output without food", "1.5MW", "Output with food", "15MW", "Generating power", "15.0MW"},
         {POWER, POWER, POWER},
         POWER_FRAME,
         "PlantGrid",
         nullptr,
         1},
        {"steam plant burning",
         steamBurning,
         {"Maximum output", "14.4MW", "Generating power", "1.08MW"},
         {POWER, POWER},
         POWER_FRAME,
         "PlantGrid",
         nullptr,
         0},
        {"steam plant out of fuel",
         steamDry,
         {"Maximum output", "0W", "Out of fuel", "0W"},
         {POWER, POWER},
         POWER_FRAME,
         "PlantGrid",
         nullptr,
         0},
        {"electrofuel plant",
         electrofuel,
         {"Minimum Input Power", "1.2MW", "Maximum Input Power", "180MW", "Power Usage", "6.00MW"},
         {POWER, POWER, POWER},
         INDUSTRY_FRAME,
         "PlantGrid",
         nullptr,
         1},
    };
    // Each case plays in a game of its own, from startPower to the dispose at the end of the loop,
    // so no window or weather carries over.
    for (const Case& c : cases) {
        startPower(c.what);
        // Taken before the plant is built and compared after its window has opened, so a style
        // left switched by either step shows up.
        GuiStyle* before = guiRoot.style;
        KVRStructure* s = c.build();
        KVRIndustry* ind = s->industry;
        s->select(s, 0, 0);
        Component* w = ind->window;
        ASSERT_NE(w, nullptr) << c.what;
        EXPECT_EQ(guiRoot.style, before) << c.what << ": the style goes back";
        EXPECT_EQ(propReadColour(&reinterpret_cast<Window*>(w)->titleColor, w), c.frame) << c.what;
        LinearGrid* grid = gridOf(w);
        ASSERT_NE(grid, nullptr) << c.what;
        EXPECT_EQ(grid->count, 2u) << c.what;
        EXPECT_EQ(grid->background.data, reinterpret_cast<Window*>(w)->titleColor.value == POWER_FRAME
                                               ? kvrPowerStyle.colors[GUI_STYLE_BUTTON]
                                               : guiStyleOrange.colors[GUI_STYLE_BUTTON])
            << c.what;
        std::vector<std::string> cells;
        std::vector<const Sprite*> icons;
        // The children lie row by row in a grid two cells wide, so an even index is a label on the
        // left and an odd one its value on the right.
        for (size_t i = 0; i < grid->children.count; i++) {
            Component* cell = reinterpret_cast<Component**>(grid->children.slots)[i];
            cells.push_back(textOf(cell));
            Label* l = reinterpret_cast<Label*>(cell);
            if (i % 2 == 0) {
                EXPECT_EQ(l->alignX, 0.0f) << c.what << " " << cells.back();
                EXPECT_EQ(iconOf(cell), nullptr) << c.what << " " << cells.back();
            } else {
                EXPECT_EQ(l->alignX, 1.0f) << c.what << " " << cells.back();
                icons.push_back(iconOf(cell));
                // Checked both ways: a monospaced value fails in a case that does not ask for it,
                // just as a plain one fails where rightFont is 1.
                EXPECT_EQ(l->font == &fonts.ubuntu12M, c.rightFont == 1) << c.what << " " << cells.back();
            }
        }
        // Comparing whole lists also catches a missing, extra or misplaced row, which a check cell
        // by cell could pass over.
        EXPECT_EQ(cells, c.cells) << c.what;
        EXPECT_EQ(icons, c.icons) << c.what;
        // The kind's first row right below the view; the dam's grid closes
        // the window under its upgrade line.
        const std::vector<std::string> rows = rowNames(w);
        // Stops the test before rows[0] and rows[1] are read from a list too short to hold them.
        ASSERT_GE(rows.size(), 3u) << c.what;
        EXPECT_EQ(rows[0], "IndustryViewRow") << c.what;
        EXPECT_EQ(rows[1], c.above) << c.what;
        // A new dam case needs its build function added here, or its upgrade line and the grid's
        // place at the bottom go unchecked.
        if (c.build == damSpilling || c.build == damPumping || c.build == damIdle) {
            EXPECT_EQ(rows.back(), "PlantGrid") << c.what;
            Component* up = w->find(w, componentNameIs, "Upgrade");
            // The line follows the turbine count: 3 and 1 still ask for resources, 5 is the full
            // size.
            EXPECT_EQ(textOf(up), reinterpret_cast<KVRDam*>(s)->turbines < 5 ? "Deliver all resources to upgrade:"
                                                                             : "Fully upgraded")
                << c.what;
            EXPECT_EQ(reinterpret_cast<Label*>(up)->background.data, kvrPowerStyle.colors[GUI_STYLE_LABEL_BG]);
        }
        // The description, where the kind has one, and what it says at full size.
        Component* d = w->find(w, componentNameIs, "Description");
        const char* own = propReadPtr<const char>(&ind->hint, d);
        // A window without a description is right only if the industry has no hint and the case
        // expects no text.
        if (!d) {
            EXPECT_EQ(own, nullptr) << c.what;
            EXPECT_EQ(c.description, nullptr) << c.what;
        } else {
            // The case's own text wins, as with "Fully expanded"; where it is null the label must
            // show the industry's hint.
            EXPECT_EQ(textOf(d), c.description ? c.description : own) << c.what;
        }
        // A second click raises the same window.
        s->select(s, 0, 0);
        EXPECT_EQ(ind->window, w) << c.what;
        dispose(&scene.disposable);
    }
}

// A window whose rows fail to build leaves no window behind and the style
// as it was, and the plant's next click opens its window.
TEST_F(PlantWindow, AFailedBuildLeavesNoWindowAndTheStyleAsItWas) {
    // Needs no drawing: the failure is raised from the callback that adds the rows, while the
    // window is being built.
    startPower("failed");
    KVRStructure* s = geoFed();
    GuiStyle* before = guiRoot.style;
    bool thrown = false;
    TRY {
        kvrPlantWindowOpen(s, &kvrPowerStyle, [](Window* w, KVRStructure*) {
            // The grid goes in before the throw, so the cleanup has to deal with a window that
            // already holds a row.
            kvrPlantGridAdd(w);
            THROW(EXC_OUT_OF_MEMORY, "no room for the rows");
        });
    } CATCH(EXC_ANY) {
        // Shows that the error reaches the caller after the cleanup and is not swallowed on the
        // way.
        thrown = true;
    } END_TRY
    EXPECT_TRUE(thrown);
    EXPECT_EQ(guiRoot.style, before);
    // A pointer left here would make the next click take the plant's window for open, since a
    // click on a plant with a window keeps that one.
    EXPECT_EQ(s->industry->window, nullptr);
    s->select(s, 0, 0);
    ASSERT_NE(s->industry->window, nullptr);
    EXPECT_NE(gridOf(s->industry->window), nullptr);
}

// Pixels that differ between two shots over a component's rectangle.
int changedOver(const windowtest::Shot& a, const windowtest::Shot& b, Component* c) {
    // The component's corner in GUI coordinates is used directly as a pixel position, so this
    // holds only while one GUI unit is one pixel.
    const GuiPoint o = componentToGUI(c, GuiPoint{0, 0});
    int n = 0;
    // Clipped to the first shot, so a component partly off the edge counts only its visible part:
    // at x = -5 and 20 wide, columns 0 to 14. The second shot must be at least as large.
    for (int y = std::max(0, o.y); y < std::min(a.height, o.y + c->h); y++)
        for (int x = std::max(0, o.x); x < std::min(a.width, o.x + c->w); x++) {
            const windowtest::Pixel u = a.at(x, y), v = b.at(x, y);
            // A pixel counts once, however many of its channels differ.
            n += u.r != v.r || u.g != v.g || u.b != v.b;
        }
    return n;
}

// Drawn over the map: the grid on the style's button face with a text in
// every cell, and each value's icon before it (the same window drawn without
// the icons differs there and only there).
TEST_F(PlantWindow, TheWindowsDrawTheirGridsAndIcons) {
    testdir::DriverBlocks driverBlocks;
    const struct {
        const char* what;
        KVRStructure* (*build)();
        const char* shot;
    } cases[] = {
        {"dam", damSpilling, "power-dam-window"},
        {"solar farm", solarSome, "power-solar-window"},
        {"geothermal plant", geoFed, "power-geothermal-window"},
        {"electrofuel plant", electrofuel, "power-electrofuel-window"},
    };
    for (const auto& c : cases) {
        startPower(c.what);
        kvrMapSetColors(&scene.map, 1);
        scene.camera.view.target.value = V3{24, 16, 5};
        scene.camera.view.zoom.value = 14;
        KVRStructure* s = c.build();
        // The pointer stays here for both shots, so its position cannot be what makes them differ.
        glfwSetMousePos(200, 60);
        paintedFrame();
        // Each glGetError call takes one recorded error, so the loop empties them all; the check
        // after the shot then reports only what drawing the window caused.
        while (glGetError() != GL_NO_ERROR) {
        }
        s->select(s, 0, 0);
        Component* w = s->industry->window;
        ASSERT_NE(w, nullptr) << c.what;
        // One frame is painted and dropped before the frame that is kept, and again after the
        // icons are cleared, so both shots are taken at the same stage.
        paintedFrame();
        const windowtest::Shot with = paintedFrame();
        EXPECT_EQ(glGetError(), (GLenum)GL_NO_ERROR) << c.what;
        // The drawing mode goes into the file name, so a run in one mode does not overwrite the
        // pictures of the other.
        windowtest::saveShot(with, (std::string(c.shot) + (glVBOEnabled ? "-vbo.png" : "-dl.png")).c_str());
        LinearGrid* grid = gridOf(w);
        ASSERT_NE(grid, nullptr) << c.what;
        ASSERT_GT(grid->component.w, 100) << c.what;
        const uint32_t face = propReadColour(&reinterpret_cast<Window*>(w)->titleColor, w) == POWER_FRAME
                                  ? kvrPowerStyle.colors[GUI_STYLE_BUTTON]
                                  : guiStyleOrange.colors[GUI_STYLE_BUTTON];
        // The mask drops the alpha byte and compares colour alone. More than half of the grid's
        // area must be bare face; texts and icons take the rest.
        EXPECT_GT(with.count(&grid->component, face & 0xFFFFFF, 3), grid->component.w * grid->component.h / 2)
            << c.what << ": the grid's face";
        Component** cells = reinterpret_cast<Component**>(grid->children.slots);
        for (size_t i = 0; i < grid->children.count; i++) {
            // Dark text on the light face.
            const GuiPoint o = componentToGUI(cells[i], GuiPoint{0, 0});
            // A pixel is dark when its channels add up to less than 200: 60 + 60 + 60 = 180
            // counts, 70 + 70 + 70 = 210 does not.
            int dark = 0;
            for (int y = o.y; y < o.y + cells[i]->h; y++)
                for (int x = o.x; x < o.x + cells[i]->w; x++) {
                    // Read without clipping, so every cell must lie wholly inside the shot.
                    const windowtest::Pixel p = with.at(x, y);
                    dark += p.r + p.g + p.b < 200;
                }
            EXPECT_GT(dark, 8) << c.what << " cell " << i << " " << textOf(cells[i]);
        }
        // The icons kept in place (the layout stays) but drawn clear.
        for (size_t i = 1; i < grid->children.count; i += 2)
            reinterpret_cast<Label*>(cells[i])->leftIconColour = valueProp(0x00FFFFFF);
        paintedFrame();
        const windowtest::Shot without = paintedFrame();
        for (size_t i = 0; i < grid->children.count; i++) {
            const int changed = changedOver(with, without, cells[i]);
            // Only values with an icon may change. A label, or a value without one such as the
            // dam's "3/5", must match to the pixel, which also proves that the layout did not
            // move.
            if (i % 2 == 1 && iconOf(cells[i]))
                EXPECT_GT(changed, 20) << c.what << " icon of " << textOf(cells[i]);
            else
                EXPECT_EQ(changed, 0) << c.what << " " << textOf(cells[i]);
        }
        dispose(&scene.disposable);
    }
    // Puts the pointer back in the corner for the tests that follow.
    glfwSetMousePos(0, 0);
}

}  // namespace
