// The industry window: its rows, the process table of every kind with
// recipes, the resource panel that follows the industry's masks, the power
// rows and the limit slider's command.
#include <string>
#include <vector>

#include "CaptureSupport.h"
#include "CardsFixture.h"
#include "KVRNetMessage.h"
#include "SceneFixture.h"
#include "Views.h"
#include "cards/CardKinds.h"
#include "gui/Scroll.h"
#include "gui/Window.h"
#include "structures/Industry.h"
#include "structures/Sawmill.h"
#include "tool/IndustryView.h"

namespace {

using scenetest::SceneGame;

// Builds the parts of an industry's window on an industry in a running scene and reads the widgets
// back, comparing them with the industry's own fields. The fixture starts a game and leaves a bare
// industry in ind; a test sets its masks, stock or power fields first and then creates the widget
// under test. Widgets are found by component name or by their index in a bar or grid, so the
// expected names and index sums mirror the layout. Label texts and slider positions are read
// through property calls, which lets a check follow a change in the industry. The slider test also
// switches the shared scene.net state and must set it back before it ends.
Component* childNamed(Component* w, const char* name) { return w ? w->find(w, componentNameIs, name) : nullptr; }

// Starts at index 1, so the frame's first child is left out and the lists begin with
// IndustryViewRow. The names are copied into strings, so a result stays valid after the window is
// disposed.
std::vector<std::string> rowNames(Window* w) {
    std::vector<std::string> out;
    for (size_t i = 1; i < barCount(&w->frame); i++) out.push_back(barGet(&w->frame, i)->disposable.name);
    return out;
}

// Takes the component of a plain Label or the one inside an IntLabel. The cast relies on the
// component lying at the very start of the Label.
const char* text(Component* label) {
    Label* l = reinterpret_cast<Label*>(label);
    return propReadPtr<const char>(&l->text, l);
}

class IndustryWindow : public SceneGame {
protected:
    static void SetUpTestSuite() {
        cardstest::tables();
    }
    KVRIndustry* ind = nullptr;
    // The industry is created after startGame, so it belongs to the scene the test runs in.
    void SetUp() override {
        SceneGame::SetUp();
        startGame(true);
        ind = kvrIndustryNewL(LOC);
    }
};

TEST_F(IndustryWindow, RowsFollowWhatTheIndustryHas) {
    struct Case {
        bool recipes, powered, limitable;
        std::vector<std::string> rows;
    } cases[] = {
        {false, false, false, {"IndustryViewRow", "ResourcePanel", "IndustrySeparator"}},
        {true, true, true,
         {"IndustryViewRow", "Description", "ProductionProcesses", "ResourcePanel", "IndustrySeparator", "PowerDemand",
          "PowerLimit"}},
        {true, true, false,
         {"IndustryViewRow", "Description", "ProductionProcesses", "ResourcePanel", "IndustrySeparator", "PowerDemand"}},
    };
    // Fields and card are set before the window is created, because creation decides which rows
    // exist. Comparing the last two cases isolates limitable: it alone adds PowerLimit.
    for (const Case& c : cases) {
        KVRIndustry* i = kvrIndustryNewL(LOC);
        if (c.recipes) kvrIndustryCardAttach(i, &sawmillCard, true);
        i->powered = c.powered;
        i->limitable = c.limitable;
        Window* w = reinterpret_cast<Window*>(kvrIndustryWindowCreate(i));
        EXPECT_EQ(rowNames(w), c.rows);
        EXPECT_EQ(i->window, &w->component);
        ASSERT_NE(childNamed(&w->titleRow.component, "IndustryGoTo"), nullptr);
        // The window goes with the industry.
        dispose(&i->disposable);
    }
}

// Recomputes from the recipes what the table should show, then reads the numbers back from the
// cells.
TEST_F(IndustryWindow, EveryKindsProcessTableListsItsRecipes) {
    size_t kinds = 0;
    for (uint64_t n = 0; n < allCards.cardCount; n++) {
        const KVRStructureKind* k = cardStructureKind(allCards.all[n]);
        if (!k || !k->recipeCount) continue;
        SCOPED_TRACE(allCards.all[n]->title);
        kinds++;
        Component* t = kvrIndustryProcessTableNew(k->recipeCount, k->recipes);
        LinearGrid* g = reinterpret_cast<LinearGrid*>(t);
        // Two headers, then per recipe two separators and two cells.
        ASSERT_EQ(g->children.count, 2 + 4 * k->recipeCount);
        for (size_t r = 0; r < k->recipeCount; r++) {
            const KVRRecipe& rec = k->recipes[r];
            // Skips the two headers, the earlier recipes and this recipe's two separators: recipe
            // 0 has its inputs in slot 4 and its outputs in slot 5, recipe 1 in slots 8 and 9.
            Bar* in = static_cast<Bar*>(g->children.slots[2 + 4 * r + 2].v);
            Bar* out = static_cast<Bar*>(g->children.slots[2 + 4 * r + 3].v);
            std::vector<int32_t> wantIn, wantOut, gotIn, gotOut;
            // A negative amount is consumed and shown without its sign, a positive one is
            // produced, and zero appears on neither side. The vectors keep the order of the amount
            // array, so the labels must follow it too.
            for (int32_t a : rec.amount) {
                if (a < 0) wantIn.push_back(-a);
                if (a > 0) wantOut.push_back(a);
            }
            bool energy = false;
            for (size_t i = 0; i < barCount(in); i++) {
                IntLabel* l = reinterpret_cast<IntLabel*>(barGet(in, i));
                // The energy entry shares the input cell with the resources, so it is told apart
                // by name and kept out of the compared amounts.
                if (!strcmp(l->label.component.disposable.name, "ProcessEnergy")) energy = true;
                else gotIn.push_back(propReadInt32(&l->value, l));
            }
            for (size_t i = 0; i < barCount(out); i++) {
                IntLabel* l = reinterpret_cast<IntLabel*>(barGet(out, i));
                gotOut.push_back(propReadInt32(&l->value, l));
            }
            EXPECT_EQ(gotIn, wantIn) << r;
            EXPECT_EQ(gotOut, wantOut) << r;
            EXPECT_EQ(energy, rec.watts != 0) << r;
        }
        dispose(&t->disposable);
    }
    // Keeps the test from passing on nothing, as it would if the card table were empty or no kind
    // had recipes.
    EXPECT_GE(kinds, 10u);
}

TEST_F(IndustryWindow, TheResourcePanelIsRebuiltWhenTheMasksChange) {
    ind->accept = RES_ORE | RES_FOOD;
    ind->provide = RES_METAL | RES_FOOD;
    ind->stock.amount[0] = 2500;
    ind->capacity.amount[0] = 10000;
    Component* p = kvrResourcePanelNewL(LOC, ind, KVR_RESOURCE_MASK_ALL);
    // Gives name:icon for each row, reading the grid's children afresh on every call so that it
    // also works after a rebuild. The icon is its offset within loadUnload: 2 for an accepted
    // resource, 3 for a provided one, 4 for both.
    auto names = [&] {
        std::vector<std::string> out;
        LinearGrid* g = reinterpret_cast<LinearGrid*>(p);
        // Rows of six: three separators, the name, the amount, the capacity.
        for (size_t i = 3; i < g->children.count; i += 6) {
            Bar* name = static_cast<Bar*>(g->children.slots[i].v);
            Label* dir = reinterpret_cast<Label*>(barGet(name, 0));
            const Sprite* s = propReadPtr<const Sprite>(&dir->leftIcon, dir);
            out.push_back(std::string(text(barGet(name, 1))) + ":" + std::to_string(s - spr.icons.loadUnload));
        }
        return out;
    };
    // Inputs, then both, then outputs.
    EXPECT_EQ(names(), (std::vector<std::string>{"Ore:2", "Food:4", "Metal:3"}));
    LinearGrid* g = reinterpret_cast<LinearGrid*>(p);
    // Slot 4 is the amount cell of the first row, after three separators and the name. That row is
    // Ore, so stock 2500 reads as 2.500.
    IntLabel* amount = static_cast<IntLabel*>(g->children.slots[4].v);
    EXPECT_STREQ(text(&amount->label.component), "2.500/");
    // No update call comes between the change and the check: the amount text follows the stock
    // when it is read.
    ind->stock.amount[0] = 0;
    EXPECT_STREQ(text(&amount->label.component), "0/");
    // Food is now accepted but no longer provided, so its icon goes from 4 to 2; Metal leaves and
    // Glass arrives. Unlike the stock, the masks are followed by an update before the rows are
    // read.
    ind->provide = RES_GLASS;
    p->update(p, GuiPoint{-1, -1});
    EXPECT_EQ(names(), (std::vector<std::string>{"Ore:2", "Food:2", "Glass:3"}));
    dispose(&p->disposable);
}

TEST_F(IndustryWindow, TheLimitSliderSendsTheLimit) {
    ind->limitable = 1;
    ind->maxDemand = 1500;
    Component* bar = kvrIndustryPowerStateBarNew(ind);
    Scroller* slider = reinterpret_cast<Scroller*>(childNamed(bar, "PowerLimitSlider"));
    IntLabel* watts = reinterpret_cast<IntLabel*>(childNamed(bar, "PowerLimitWatts"));
    ASSERT_TRUE(slider && watts);
    // No limit has been set yet, and 255 is the full scale, so the label shows the whole maxDemand
    // of 1500 W.
    EXPECT_EQ(propReadInt32(&slider->position), 255);
    EXPECT_STREQ(text(&watts->label.component), "1.50kW");
    // Alone every movement sets the limit at once.
    slider->setPosition(slider, 0);
    EXPECT_EQ(ind->powerLimit, 0);
    EXPECT_STREQ(text(&watts->label.component), "0W");
    EXPECT_EQ(propReadPtr<const Sprite>(&watts->label.leftIcon, watts), &spr.icons.electricity[1]);
    slider->setPosition(slider, 170);
    EXPECT_EQ(ind->powerLimit, 170);
    // 1500 * 170 / 255 = 1000.
    EXPECT_EQ(kvrIndustryLimitWatts(ind), 1000u);
    // In a session the command goes into the queue and the slider keeps
    // showing the value until it can have come back.
    scene.net.mode = 1;
    scene.net.latency = 10;
    scene.net.localSlot = 0;
    slider->setPosition(slider, 40);
    EXPECT_EQ(ind->powerLimit, 170);
    ASSERT_EQ(scene.net.queue.count, 1u);
    const KVRNetMessage* m = static_cast<const KVRNetMessage*>(scene.net.queue.slots[0].v);
    EXPECT_EQ(m->declaration, &ZEF_TYPE_NetPowerLimit);
    EXPECT_EQ(static_cast<const NetPowerLimit*>(kvrNetPayload(const_cast<KVRNetMessage*>(m)))->limit, 40);
    EXPECT_EQ(propReadInt32(&slider->position), 40);
    // 13 exceeds the latency of 10, so the slider stops showing the pending 40 and returns to the
    // industry's limit, still 170 because the queued command was not carried out.
    scene.net.timer += 13;
    EXPECT_EQ(propReadInt32(&slider->position), 170);
    // Back to playing alone, so that the command below runs at once instead of joining the queue.
    scene.net.mode = 0;
    scene.net.latency = 0;
    scene.net.localSlot = KVR_NET_NO_SLOT;
    // The industry gone meanwhile: nothing changes, the issuer reads why.
    const uint32_t id = ind->id;
    // The id is saved and the bar disposed first, as the bar's labels and slider read from the
    // industry.
    dispose(&bar->disposable);
    dispose(&ind->disposable);
    testing::internal::CaptureStderr();
    kvrNetAction(&ZEF_TYPE_NetPowerLimit, NetPowerLimit{id, 9});
    const std::string err = testing::internal::GetCapturedStderr();
    // The refusal goes two ways: the object id to standard error, the readable sentence to the
    // error popup.
    EXPECT_NE(err.find("Nonexistent object ID " + std::to_string(id)), std::string::npos) << err;
    EXPECT_STREQ(scene.errors.message, "The industry no longer exists.");
    // The fixture must not keep a pointer to the disposed industry.
    ind = nullptr;
}

// The extra row is added between creating and showing the window and must end up second, ahead of
// the standard rows. No power rows are expected, as ind is not powered here.
TEST_F(IndustryWindow, AKindsOwnRowsGoBelowTheView) {
    kvrIndustryCardAttach(ind, &sawmillCard, true);
    Window* w = reinterpret_cast<Window*>(kvrIndustryWindowCreate(ind));
    Label* own = labelNewL(LOC);
    own->component.disposable.name = "KindRow";
    barAdd(&w->frame, &own->component, 0);
    kvrIndustryWindowShow(ind, &w->component);
    EXPECT_EQ(rowNames(w), (std::vector<std::string>{"IndustryViewRow", "KindRow", "Description", "ProductionProcesses",
                                                     "ResourcePanel", "IndustrySeparator"}));
}

TEST_F(IndustryWindow, GoingToTheStructureCentresTheCamera) {
    KVRStructure* s = kvrStructureNewL(LOC, &scenetest::CORE_KIND, 4, 6);
    s->z = 8;
    // Height counts in quarter units plus a fixed 0.666, so z = 8 gives 2.666. In x and y the
    // target is the middle of the footprint, and dividing by 2.0f keeps the half tile of an odd
    // size.
    kvrCamGoToStructure(s);
    const V3 t = scene.camera.view.target.value;
    EXPECT_FLOAT_EQ(t.x, 4 + s->rect.w / 2.0f);
    EXPECT_FLOAT_EQ(t.y, 6 + s->rect.h / 2.0f);
    EXPECT_FLOAT_EQ(t.z, 8 * 0.25f + 0.666f);
}

}  // namespace
