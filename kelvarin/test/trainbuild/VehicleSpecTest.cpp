// The data sheet's rows, the type rows and the vehicle models with their
// cargo parts, read from the widgets and checked by the pixels of the Build
// Trains window as the scene's frame draws it.
#include <lodepng.h>

#include <string>
#include <vector>

#include "SceneDraw.h"
#include "TrainBuildFixture.h"
#include "WindowShot.h"
#include "gui/LinearGrid.h"
#include "res/Models.h"

using namespace trainbuildtest;

namespace {

// A selection of one fixed type, as a card window would hold it.
struct FixedSelection {
    // Filled in by each test with fixedType, the address of this struct and the address of its
    // cargo. It therefore points into its own holder, which must not be copied or moved and must
    // outlive the sheet made from it.
    VehicleSelection selection;
    const RailVehicleTypeInfo* type;
    // The cargo chosen for the preview, 0 for none. The sheet reaches it through the selection's
    // pointer, so a click on an icon changes it here.
    uint32_t cargo = 0;
};
// The selection's callback. It casts data back without a check, so it fits only a selection whose
// data is a FixedSelection.
const RailVehicleTypeInfo* fixedType(const VehicleSelection* s) {
    return static_cast<const FixedSelection*>(s->data)->type;
}

Component* named(Component* root, const char* name) { return root->find(root, componentNameIs, name); }

// Draws the scene and copies the result, so a picture stays as it was when later ones are drawn
// and two can be compared. The copy takes as many bytes as painted holds, which must not exceed
// width times height pixels.
windowtest::Shot framePicture() {
    scenedraw::present();
    windowtest::Shot s;
    s.width = scenetest::W;
    s.height = scenetest::H;
    s.px.resize((size_t)s.width * s.height);
    memcpy(s.px.data(), scenedraw::painted.data(), scenedraw::painted.size());
    return s;
}

// Pixels of the component's first 64 columns (where a row's name is written)
// darker than the level in every channel.
int darkPixels(const windowtest::Shot& s, Component* c, int level) {
    const GuiPoint o = componentToGUI(c, GuiPoint{0, 0});
    int n = 0;
    // The rectangle is cut to the picture, so a component partly outside it is counted by its
    // visible part, and one wholly outside gives 0.
    for (int y = std::max(o.y, 0); y < std::min(o.y + c->h, s.height); y++)
        for (int x = std::max(o.x, 0); x < std::min(o.x + std::min(c->w, 64), s.width); x++) {
            const windowtest::Pixel p = s.at(x, y);
            // Each comparison adds 1 or 0. The level itself does not count as dark: at level 40 a
            // pixel of 39, 39, 39 counts and one of 39, 39, 40 does not.
            n += p.r < level && p.g < level && p.b < level;
        }
    return n;
}

// Pixels of the component's rectangle that differ between two pictures.
int changedPixels(const windowtest::Shot& a, const windowtest::Shot& b, Component* c) {
    // Unlike darkPixels this does not cut the rectangle to the picture, so the component must lie
    // wholly inside both. Three bytes of each pixel are compared and the fourth is left out.
    const GuiPoint o = componentToGUI(c, GuiPoint{0, 0});
    int n = 0;
    for (int y = o.y; y < o.y + c->h; y++)
        for (int x = o.x; x < o.x + c->w; x++) n += memcmp(&a.px[(size_t)y * a.width + x], &b.px[(size_t)y * b.width + x], 3) != 0;
    return n;
}

}  // namespace

class VehicleSpec : public TrainBuildGame {
protected:
    // The models are loaded once for all the tests of the suite, not for each game.
    static void SetUpTestSuite() { scenedraw::loadModels(); }
    static void TearDownTestSuite() { scenedraw::unloadModels(); }
};

TEST_F(VehicleSpec, TheSheetShowsTheFiguresAndTooltipsOfEachKind) {
    startBuild();
    scene.cycle.cycleLength = SCENE_CYCLE_LENGTH;
    struct Case {
        RailVehicleType type;
        const char* text[6];  // weight, safe speed, top speed, motor, running cost, traction
        const char* tip[6];   // null: not checked here
        const Sprite* motorIcon;
        // How many icons the cargo row shows; 0 stands for a type that cannot carry anything and
        // takes the other branch below.
        uint32_t cargoIcons;
        const char* capacity;
    };
    const char* const weightTip = "The weight of this vehicle without any cargo.";
    const Case cases[] = {
        {RVT_FLATCAR,
         {"30t", "No limit", "0m/s", "None", "0.000", "0kN"},
         {weightTip, nullptr, nullptr, "Requires a locomotive to move", "No running cost", nullptr},
         &spr.icons.o[0], 3, "50.00 "},
        {RVT_FLATCAR_WOODEN,
         {"35t", "35m/s", "0m/s", "None", "0.000", "0kN"},
         {nullptr, nullptr, nullptr, "Requires a locomotive to move", "No running cost", nullptr},
         &spr.icons.o[0], 3, "50.00 "},
        {RVT_MAMUT,
         {"120t", "50m/s", "30m/s", "Combustion", "288.0", "400kN"},
         {nullptr, nullptr, nullptr, "Requires Fuel to move",
          "Fuel needed for the engine to run for 1 cycle.\nReduced by 50% when running at or above the engine top "
          "speed.",
          nullptr},
         &spr.icons.resources[9], 3, "16.00 "},
        {RVT_HERMES,
         {"160t", "60m/s", "35m/s", "Electric", "4.00MW", "615kN"},
         {nullptr, nullptr, nullptr, "Requires Electrified Rail and Energy to move", nullptr, nullptr},
         &spr.icons.electricity[0], 0, "0.000 "},
    };
    for (const Case& c : cases) {
        // Made anew for each type with cargo 0. The sheet keeps reading through it, so it is
        // declared before the sheet and the sheet is disposed of before it goes out of scope.
        FixedSelection fixed;
        fixed.type = zefAttr_RailVehicleType(c.type);
        fixed.selection = VehicleSelection{fixedType, &fixed, &fixed.cargo};
        LinearGrid* sheet = vehicleSpecSheet(LOC, &fixed.selection);
        const char* name = fixed.type->name;
        // The order of text and tip in a case must follow VEHICLE_SPEC_ROWS, since the same index
        // reads all three.
        for (int row = 0; row < 6; row++) {
            Component* v = named(&sheet->component, VEHICLE_SPEC_ROWS[row]);
            ASSERT_NE(v, nullptr) << VEHICLE_SPEC_ROWS[row];
            EXPECT_EQ(textOf(v), c.text[row]) << name << " " << VEHICLE_SPEC_ROWS[row];
            if (c.tip[row]) {
                EXPECT_EQ(tooltipOf(v), c.tip[row]) << name << " " << VEHICLE_SPEC_ROWS[row];
            }
        }
        // Both rows carry the same icon, so one field of the case serves for the two.
        for (const char* row : {"SpecMotor", "SpecRunningCost"}) {
            Label* l = reinterpret_cast<Label*>(named(&sheet->component, row));
            EXPECT_EQ(propReadPtr<const Sprite>(&l->leftIcon, l), c.motorIcon) << name << " " << row;
        }
        // The captions, right-aligned, in the first column.
        Label* caption = reinterpret_cast<Label*>(sheet->children.slots[0].v);
        EXPECT_EQ(textOf(&caption->component), "Weight (tare):");
        EXPECT_EQ(caption->alignX, 1.0f);
        // Seven rows of a caption and a value, the six figures and the cargo, make 14 children.
        // Captions have the even slots, so the cargo caption used further down is slot 2 * 6 = 12.
        EXPECT_EQ(sheet->children.count, 14u);
        Bar* cargo = reinterpret_cast<Bar*>(named(&sheet->component, "SpecCargo"));
        EXPECT_EQ(textOf(barGet(cargo, 0)), c.capacity) << name;
        KVRResourceIcons* icons = vehicleSpecCargoIcons(sheet);
        // The sheet is not laid out in a window here, so the strip gets its size by hand before
        // its icons are placed.
        icons->component.w = 64;
        icons->component.h = 12;
        KVRResourceIconsPlacement at;
        riPlace(icons, &at);
        if (c.cargoIcons) {
            EXPECT_EQ(at.count, c.cargoIcons) << name;
        } else {
            // Nothing to carry: the unavailable icon and its sentence.
            ASSERT_EQ(at.count, 1u);
            EXPECT_EQ(at.icons[0].resource, (int32_t)RES_NONE);
            // Puts the pointer over the single icon, so that the tooltip asked for next is the one
            // belonging to it.
            icons->mouseX = 2;
            TooltipQuery q;
            riTooltipQuery(&q, &icons->component);
            EXPECT_STREQ(q.text, "This vehicle cannot carry resources");
        }
        // The cargo row is as high as its caption.
        EXPECT_EQ(componentSizeHint(&cargo->component).y, componentSizeHint(reinterpret_cast<Component*>(
                                                               sheet->children.slots[12].v)).y);
        // Also ends the sheet's use of the selection, which is a local of this loop.
        dispose(&sheet->component.disposable);
    }
}

TEST_F(VehicleSpec, TheElectricRunningCostTellsTheEnergyOfACycle) {
    startBuild();
    scene.cycle.cycleLength = SCENE_CYCLE_LENGTH;
    FixedSelection fixed;
    fixed.type = zefAttr_RailVehicleType(RVT_HERMES);
    fixed.selection = VehicleSelection{fixedType, &fixed, &fixed.cargo};
    LinearGrid* sheet = vehicleSpecSheet(LOC, &fixed.selection);
    // The 4.00MW that the sheet shows for this type, in watts, over the ticks of one cycle. The
    // cycle length is set above because the energy depends on it.
    const uint64_t wh = kvrEnergyFromTicks(4000000ull * scene.cycle.cycleLength);
    char expected[256];
    // The figure is written with the helpers for its own size: the decimals, the divisor and the
    // unit name are all taken from the same value, so they have to be changed together.
    snprintf(expected, sizeof expected,
             "Power needed for the engine to run (%.*f%sh per cycle).\nReduced by 50%% when running at or above the "
             "engine top speed.",
             kvrPowerUnitDecimals(wh), (double)wh / kvrPowerUnitDivisor(wh), kvrPowerUnitName(wh));
    EXPECT_EQ(tooltipOf(named(&sheet->component, "SpecRunningCost")), expected);
    // The expected text is built with the power helpers, so this checks it separately: the power
    // unit followed by the h of the format must read as watt-hours.
    EXPECT_NE(std::string(expected).find("Wh per cycle"), std::string::npos);
    dispose(&sheet->component.disposable);
}

TEST_F(VehicleSpec, ClickingACargoIconChoosesThePreviewsCargo) {
    startBuild();
    FixedSelection fixed;
    fixed.type = zefAttr_RailVehicleType(RVT_MAMUT);
    fixed.selection = VehicleSelection{fixedType, &fixed, &fixed.cargo};
    LinearGrid* sheet = vehicleSpecSheet(LOC, &fixed.selection);
    KVRResourceIcons* icons = vehicleSpecCargoIcons(sheet);
    icons->component.w = 64;
    icons->component.h = 12;
    // No cargo is chosen yet; the 0 in the selection is shown as -1, no icon underlined.
    EXPECT_EQ(propReadInt32(&icons->highlighted, icons), -1);
    KVRResourceIconsPlacement at;
    riPlace(icons, &at);
    // The loop below indexes three icons, so the test stops here if there are fewer.
    ASSERT_EQ(at.count, 3u);
    // Food, Fuel, Goods in resource order; each click moves the choice.
    const uint32_t expected[] = {RES_FOOD, RES_FUEL, RES_GOODS};
    for (uint32_t i = 0; i < 3; i++) {
        ASSERT_EQ(at.icons[i].resource, (int32_t)expected[i]);
        guiRoot.hovered = &icons->component;
        mbState[MB_LEFT] = INPUT_PRESSED | INPUT_HELD;
        // The point is 6 pixels into the icon and 6 down, half of the strip's height of 12.
        icons->component.update(&icons->component, GuiPoint{at.icons[i].x + 6, 6});
        mbState[MB_LEFT] = 0;
        // The click writes through the pointer in the selection. The underline is read back from
        // the same value, so each click replaces the choice before it instead of adding to it.
        EXPECT_EQ(fixed.cargo, expected[i]);
        EXPECT_EQ(propReadInt32(&icons->highlighted, icons), (int32_t)expected[i]);
        TooltipQuery q;
        riTooltipQuery(&q, &icons->component);
        EXPECT_EQ(std::string(q.text),
                  std::string("This vehicle can carry ") + zefAttr_KVRResource(expected[i])->displayName +
                      " (click for preview)");
    }
    // hovered still points to the strip, which goes with the sheet on the next line, so it is
    // cleared first.
    guiRoot.hovered = nullptr;
    dispose(&sheet->component.disposable);
}

// A part whose material begins with RES_ is shown only when it names the chosen cargo; any other
// material, the empty one included, belongs to the vehicle and is shown whatever the cargo.
TEST_F(VehicleSpec, CargoPartsShowOnlyForTheirOwnResource) {
    struct Case {
        const char* material;
        uint32_t cargo;
        bool shown;
    };
    // With no cargo, 0, even RES_NONE stays hidden, so an empty vehicle shows no load at all. The
    // last case has a cargo value that is not RES_FOOD and must not bring up the food part.
    const Case cases[] = {
        {"RES_FOOD", RES_FOOD, true},   {"RES_FUEL", RES_FOOD, false}, {"RES_GOODS", RES_FOOD, false},
        {"RES_FOOD", 0, false},         {"RES_NONE", 0, false},        {"metal", 0, true},
        {"darkMetal", RES_FOOD, true},  {"", RES_ORE, true},           {"RES_ORE", RES_ORE, true},
        {"RES_FOOD", 0x10000, false},
    };
    for (const Case& c : cases)
        EXPECT_EQ(vehicleModelPartShown(c.material, c.cargo), c.shown) << c.material << " " << c.cargo;
}

TEST_F(VehicleSpec, EveryVehicleModelHasAPartForEachResourceItCarriesAndNoOther) {
    for (uint32_t i = 0; i < ZEF_TYPE_RailVehicleType.valueCount; i++) {
        // The ordinals of the types begin at 1, so the index is moved up by one.
        const RailVehicleTypeInfo* t = zefAttr_RailVehicleType((int32_t)(i + 1));
        ASSERT_NE(t, nullptr);
        ASSERT_NE(t->model->mesh, nullptr) << t->name;
        uint32_t shown = 0;
        for (uint32_t p = 0; p < t->model->mesh->primitiveListCount; p++) {
            const char* m = vehicleModelPartName(t->model, p);
            // Parts of the vehicle itself have other material names and say nothing about cargo.
            if (strncmp(m, "RES_", 4) != 0) continue;
            const int32_t r = zefOrd_KVRResource(m);
            EXPECT_NE(r, (int32_t)RES_NONE) << t->name << " " << m;
            // The resources are single bits, so this finds a part for something the type does not
            // carry, while the comparison after the loop finds a carried resource without a part.
            // A type with an empty mask must have no such part.
            EXPECT_TRUE(t->cargoMask & (uint32_t)r) << t->name << " shows " << m;
            shown |= (uint32_t)r;
        }
        EXPECT_EQ(shown, t->cargoMask) << t->name;
    }
}

TEST_F(VehicleSpec, TheWindowDrawsRowsPreviewAndTheActiveFilter) {
    startBuild();
    openWindow();
    // Metal for a Skugg (100) but not for a Mamut (120).
    stock().amount[1] = 110000;
    pressRow(row("RVT_MAMUT"));
    Window* w = kvrTrainBuildWindow();
    ASSERT_NE(w, nullptr);
    testdir::DriverBlocks blocks;
    frame();
    const windowtest::Shot plain = framePicture();
    EXPECT_EQ(glGetError(), (GLenum)GL_NO_ERROR);
    // The name tells the two buffer modes apart, so a run in one does not overwrite the picture of
    // the other.
    const std::string path = testdir::selfDir() + (testdir::vboMode() ? "/trainbuild-vbo1.png" : "/trainbuild-vbo0.png");
    EXPECT_EQ(lodepng_encode32_file(path.c_str(), reinterpret_cast<const unsigned char*>(plain.px.data()), plain.width,
                                    plain.height),
              0u);
    // The row the core cannot pay for writes its name half transparent: no black text.
    Component* mamut = row("RVT_MAMUT");
    Component* skugg = row("RVT_SKUGG");
    // In a type row item 0 is the vehicle's picture and item 1 the text.
    Component* mamutText = barGet(reinterpret_cast<Bar*>(mamut), 1);
    Component* skuggText = barGet(reinterpret_cast<Bar*>(skugg), 1);
    // Black text at full strength has pixels below 40. Drawn half transparent over a lighter face
    // it ends up between 40 and 130, so the Mamut has none under the first level and some under
    // the second; the second check also proves that its name is drawn at all.
    EXPECT_GT(darkPixels(plain, skuggText, 40), 10);
    EXPECT_EQ(darkPixels(plain, mamutText, 40), 0);
    EXPECT_GT(darkPixels(plain, mamutText, 130), 10);
    // The selected row is drawn in the button-face-on colour, the others in the face colour.
    const GuiStyle* style = guiRoot.style ? guiRoot.style : &guiDefaultStyle;
    // The count asks for more than four full lines of the row in the face colour, which leaves
    // room for the picture and the text on it.
    EXPECT_GT(plain.count(mamut, style->colors[GUI_STYLE_BUTTON_ON] & 0xFFFFFF, 2), mamut->w * 4);
    EXPECT_GT(plain.count(skugg, style->colors[GUI_STYLE_BUTTON] & 0xFFFFFF, 2), skugg->w * 4);
    // The details preview shows the Mamut over the panel.
    Component* preview = child("TypePreview");
    ASSERT_NE(preview, nullptr);
    // Whatever is not the panel's own colour is taken for the model, so more than 400 such pixels
    // mean that something of a fair size is drawn there.
    const int panel = plain.count(preview, style->colors[GUI_STYLE_LABEL_BG] & 0xFFFFFF, 2);
    EXPECT_GT(preview->w * preview->h - panel, 400);
    // The active filter button carries the strip along its bottom edge.
    Component* none = child("NoFilterButton");
    Component* electric = child("ElectricFilterButton");
    // Looks at the bottom two lines of a button without its first and last column. For a button 30
    // wide that is 2 * 28 = 56 pixels: the active one must fill them all, the other must stay
    // below 28.
    auto strip = [&](Component* c) {
        const GuiPoint o = componentToGUI(c, GuiPoint{0, 0});
        return plain.count(o.x + 1, o.y + c->h - 2, o.x + c->w - 1, o.y + c->h, style->colors[GUI_STYLE_BUTTON_ON] & 0xFFFFFF, 2);
    };
    EXPECT_EQ(strip(none), 2 * (none->w - 2));
    EXPECT_LT(strip(electric), electric->w - 2);
    // Choosing Food shows the Mamut's food load in the preview; Fuel shows another.
    KVRResourceIcons* icons = vehicleSpecCargoIcons(reinterpret_cast<LinearGrid*>(child("SpecSheet")));
    *kvrTrainBuildSelection()->cargo = RES_FOOD;
    // Only the drawing is repeated, with no frame() in between, so the difference from the plain
    // picture comes from the cargo just written.
    const windowtest::Shot food = framePicture();
    *kvrTrainBuildSelection()->cargo = RES_FUEL;
    const windowtest::Shot fuel = framePicture();
    EXPECT_GT(changedPixels(plain, food, preview), 20);
    EXPECT_GT(changedPixels(food, fuel, preview), 20);
    // The Mamut's own row shows the same cargo; the others none.
    EXPECT_GT(changedPixels(plain, food, barGet(reinterpret_cast<Bar*>(mamut), 0)), 0);
    // Must be exactly 0: the chosen cargo belongs to the selected type and may not show on another
    // row, though a Skugg is drawn in the same picture.
    EXPECT_EQ(changedPixels(plain, food, barGet(reinterpret_cast<Bar*>(skugg), 0)), 0);
    // The cargo was written straight into the selection, without a click, and the sheet's icons
    // must still follow it.
    EXPECT_EQ(propReadInt32(&icons->highlighted, icons), (int32_t)RES_FUEL);
    const std::string foodPath = testdir::selfDir() + (testdir::vboMode() ? "/trainbuild-food-vbo1.png" : "/trainbuild-food-vbo0.png");
    EXPECT_EQ(lodepng_encode32_file(foodPath.c_str(), reinterpret_cast<const unsigned char*>(food.px.data()), food.width,
                                    food.height),
              0u);
    // A press on another row resets the cargo.
    pressRow(skugg);
    // The cargo was Fuel until this press, so the 0 shows that it was cleared and not merely never
    // set.
    EXPECT_EQ(*kvrTrainBuildSelection()->cargo, 0u);
    EXPECT_EQ(glGetError(), (GLenum)GL_NO_ERROR);
}
