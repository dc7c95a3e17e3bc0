// The contract component: its three layouts drawn in a window of the game
// screen (saved as contract-components.png beside the test program), what
// its rows hold and tell, its colours, and its going with its contract.
#include <set>

#include "ContractFixture.h"
#include "FrameShot.h"
#include "contracts/Contract.h"
#include "gui/Desktop.h"
#include "gui/GUI.h"
#include "gui/Window.h"
#include "math/Color.h"

using namespace contracttest;

namespace {

Bar* rowOf(ContractComponent* cc) { return reinterpret_cast<Bar*>(barGet(&cc->bar, 1)); }

// The tooltips of the status row, in order.
std::vector<std::string> rowTooltips(ContractComponent* cc) {
    std::vector<std::string> out;
    Bar* row = rowOf(cc);
    for (size_t i = 0; i < barCount(row); i++) {
        Component* c = barGet(row, i);
        const char* t = propReadPtr<const char>(&c->tooltip, c);
        out.push_back(t ? t : "");
    }
    return out;
}

const char* textOf(Component* c) {
    Label* l = reinterpret_cast<Label*>(c);
    return propReadPtr<const char>(&l->text, l);
}

class ContractTile : public ContractGame {
protected:
    void SetUp() override {
        ContractGame::SetUp();
        startSmallGame();
        toCycle(1);
        clearOffers();
        k().mandatory = false;
    }
};

TEST_F(ContractTile, RowsTooltipsAndSizesByLayout) {
    ContractInstance* running = activeOf(&exportOre, 1);
    ContractInstance* offered = offerOf(&exportMinerals);
    ContractComponent* a = contractComponentNewL(LOC, running, true, CONTRACT_LAYOUT_FULL);
    ContractComponent* o = contractComponentNewL(LOC, offered, false, CONTRACT_LAYOUT_FULL);
    // Active: status, repeat, reputation, stigma, end cycle; an offer in
    // progress shows no status.
    const std::string repeat = "Meet the conditions of this contract multiple times to get more reputation";
    const std::string reputation = "Reputation Points awarded for meeting the conditions of this contract";
    const std::string end = "The contract ends at the start of this cycle";
    EXPECT_EQ(rowTooltips(a), (std::vector<std::string>{"In progress", repeat, reputation,
                                                        "Stigma penalty for failing to meet the conditions of this contract",
                                                        end}));
    EXPECT_EQ(rowTooltips(o), (std::vector<std::string>{
                                  repeat, reputation,
                                  "Stigma penalty for accepting this contract and then failing to meet its conditions",
                                  end}));
    // The satisfied count beside the status icon, nothing while it is 0.
    Component* status = barGet(rowOf(a), 0);
    EXPECT_STREQ(textOf(status), "");
    dockStock(RES_ORE) = 900000;
    resourceContractStep(running);
    EXPECT_STREQ(textOf(status), "3");
    EXPECT_EQ(propReadPtr<const Sprite>(&reinterpret_cast<Label*>(status)->leftIcon, status), &spr.icons.status[1]);
    EXPECT_EQ(rowTooltips(a)[0], "Completed");
    EXPECT_STREQ(textOf(barGet(rowOf(a), 4)), "3");  // the end cycle
    // Layout 0: title, row, description, the kind's progress panel.
    ASSERT_EQ(barCount(&a->bar), 4u);
    EXPECT_STREQ(textOf(barGet(&a->bar, 0)), "Ore Export");
    EXPECT_STREQ(textOf(barGet(&a->bar, 2)), "Deliver at least 300.0 Ore to the Export Dock before Cycle 3");
    EXPECT_STREQ(textOf(barGet(&a->bar, 3)), "900.0/300");
    EXPECT_EQ(a->lowerTitle, nullptr);
    // The offer has no nextUI: the title again, upside down.
    ASSERT_NE(o->lowerTitle, nullptr);
    EXPECT_EQ(o->lowerTitle->component.paint, barGet(&o->bar, 3)->paint);
    EXPECT_STREQ(textOf(barGet(&o->bar, 3)), "Mineral Export");
    // Layouts 1 and 2: the description is the component's tooltip.
    ContractComponent* compact = contractComponentNewL(LOC, running, true, CONTRACT_LAYOUT_COMPACT);
    ContractComponent* title = contractComponentNewL(LOC, offered, false, CONTRACT_LAYOUT_TITLE);
    for (ContractComponent* cc : {compact, title})
        EXPECT_STREQ(propReadPtr<const char>(&cc->bar.component.tooltip, cc), running == cc->contract
                         ? "Deliver at least 300.0 Ore to the Export Dock before Cycle 3"
                         : "Deliver at least 300.0 Minerals to the Export Dock before Cycle 4");
    EXPECT_EQ(barCount(&title->bar), 1u);
    const uint32_t heights[] = {107, 62, 30};
    for (uint8_t l = 0; l < 3; l++) EXPECT_EQ(contractComponentSize(l), propPackSize(208, heights[l]));
    // Disposing the contract takes its components with it (they free
    // themselves: a listener counts them going).
    static int gone = 0;
    gone = 0;
    for (ContractComponent* cc : {a, compact, o})
        listenerAdd(&cc->bar.component.disposable.listeners, nullptr, [](Listener*, void*, int) { gone++; }, nullptr,
                    nullptr, 0, 0);
    dispose(&running->base);
    EXPECT_EQ(gone, 2);
    EXPECT_TRUE(disposableIsLive(&o->bar.component.disposable));
    dispose(&o->bar.component.disposable);
    dispose(&title->bar.component.disposable);
}

// A press and a release inside click it once; a release outside does not,
// and the frame goes lighter while hovered. Where a window lies over it (a
// victory condition's confirmation over the candidates) the pointer is the
// window's: a click there neither hovers nor presses nor clicks the contract.
TEST_F(ContractTile, AReleaseInsideClicks) {
    ContractComponent* cc = contractComponentNewL(LOC, offerOf(&exportOre), false, CONTRACT_LAYOUT_TITLE);
    static int clicks = 0;
    clicks = 0;
    cc->click = [](ContractComponent*) { clicks++; };
    Component* c = &cc->bar.component;
    c->w = 208;
    c->h = 30;
    Component over{};  // what lies over the contract where it is covered
    const struct {
        uint8_t left;
        GuiPoint at;
        bool covered, hovered, pressed;
        int clicks;
    } steps[] = {
        {0, {10, 10}, false, true, false, 0},
        {INPUT_PRESSED | INPUT_HELD, {10, 10}, false, true, true, 0},
        {INPUT_HELD, {20, 12}, false, true, true, 0},
        {INPUT_RELEASED, {20, 12}, false, true, false, 1},
        {INPUT_PRESSED | INPUT_HELD, {20, 12}, false, true, true, 1},
        {INPUT_RELEASED, {300, 12}, false, false, false, 1},
        {INPUT_PRESSED | INPUT_HELD, {-5, 12}, false, false, false, 1},
        {INPUT_RELEASED, {10, 12}, false, true, false, 1},
        // The press on the covering window's button; the window goes at the
        // release, which then finds the contract under the pointer.
        {INPUT_PRESSED | INPUT_HELD, {10, 12}, true, false, false, 1},
        {INPUT_RELEASED, {10, 12}, false, true, false, 1},
        {INPUT_PRESSED | INPUT_HELD, {10, 12}, true, false, false, 1},
        {INPUT_RELEASED, {10, 12}, true, false, false, 1},
    };
    for (size_t i = 0; i < sizeof steps / sizeof *steps; i++) {
        mbState[MB_LEFT] = steps[i].left;
        guiRoot.hovered = steps[i].covered ? &over : c;
        c->update(c, steps[i].at);
        EXPECT_EQ(cc->hovered, steps[i].hovered) << i;
        EXPECT_EQ(cc->pressed, steps[i].pressed) << i;
        EXPECT_EQ(clicks, steps[i].clicks) << i;
    }
    guiRoot.hovered = nullptr;
    mbState[MB_LEFT] = 0;
    dispose(&c->disposable);
}

TEST_F(ContractTile, StatusColoursAndTheBlinkOfAContractAboutToFail) {
    EXPECT_EQ(contractStatusColor(0, false), 0xFFD0D0A0u);
    EXPECT_EQ(contractStatusColor(1, false), 0xFFB0D0C0u);
    EXPECT_EQ(contractStatusColor(2, false), 0xFFC0B0A0u);
    EXPECT_EQ(contractStatusColor(3, false), 0xFF707090u);
    EXPECT_EQ(contractStatusColor(4, false), 0xFFC0C0C0u);
    ContractInstance* c = activeOf(&exportOre, 1);  // ends at 3
    EXPECT_EQ(contractDefaultColor(c), 0xFFD0D0A0u);
    scene.cycle.cycleNumber = 2;
    std::set<uint32_t> seen;
    for (uint64_t f = 0; f < 90; f++) {
        scene.frames = f;
        seen.insert(contractDefaultColor(c));
    }
    EXPECT_GT(seen.size(), 10u);
    scene.frames = 0;  // weight 0.5: halfway
    EXPECT_EQ(contractDefaultColor(c), argbMix(0xFFD0D0A0u, 0xFFD0A0A0u, 0.5f));
    c->status = CONTRACT_STATUS_COMPLETED;
    EXPECT_EQ(contractDefaultColor(c), 0xFFB0D0C0u);
    EXPECT_EQ(contractCategoryColor(CONTRACT_CATEGORY_NORMAL), 0xFF99BB99u);
    EXPECT_EQ(contractCategoryColor(CONTRACT_CATEGORY_IMPORT), 0xFFBB9999u);
    EXPECT_EQ(contractCategoryColor(CONTRACT_CATEGORY_VICTORY), 0xFFFFCC33u);
}

// The three layouts in a window: a running export contract (progress
// panel), an offered Housing Target (no panel: the title upside down and
// the icons in four corners), a compact running contract and a title-only
// offer.
TEST_F(ContractTile, TheThreeLayoutsDrawnInAWindow) {
    ContractInstance* running = activeOf(&exportOre, 1);
    dockStock(RES_ORE) = 412500;
    resourceContractStep(running);
    ContractInstance* housing = offerOf(&houseBuildingContract);
    ContractInstance* offered = offerOf(&exportProduce);
    Window* w = windowNewL(LOC);
    w->component.disposable.name = "ContractTilesWindow";
    windowSetTitle(w, "Contracts");
    Bar* grid = barNewLH(LOC);
    grid->spacing = 8;
    grid->insets = GuiInsets{8, 8, 8, 8};
    Bar* left = barNewLV(LOC);
    left->spacing = 8;
    Bar* right = barNewLV(LOC);
    right->spacing = 8;
    right->fill = 0;
    right->alignY = 0;
    barAdd(&w->frame, &grid->component, 1.0);
    barAdd(grid, &left->component, 0.0);
    barAdd(grid, &right->component, 0.0);
    ContractComponent* full = contractComponentNewL(LOC, running, true, CONTRACT_LAYOUT_FULL);
    ContractComponent* foot = contractComponentNewL(LOC, housing, false, CONTRACT_LAYOUT_FULL);
    ContractComponent* compact = contractComponentNewL(LOC, running, true, CONTRACT_LAYOUT_COMPACT);
    ContractComponent* title = contractComponentNewL(LOC, offered, false, CONTRACT_LAYOUT_TITLE);
    barAdd(left, &full->bar.component, 0.0);
    barAdd(left, &foot->bar.component, 0.0);
    barAdd(right, &compact->bar.component, 0.0);
    barAdd(right, &title->bar.component, 0.0);
    desktopAdd(scene.desktop, w);
    w->component.x = 200;
    w->component.y = 120;
    paintedFrame();
    const windowtest::Shot s = paintedFrame();
    windowtest::saveShot(s, "contract-components.png");

    const ContractComponent* all[] = {full, foot, compact, title};
    const int heights[] = {107, 107, 62, 30};
    for (int i = 0; i < 4; i++) {
        EXPECT_EQ(all[i]->bar.component.w, 208) << i;
        EXPECT_EQ(all[i]->bar.component.h, heights[i]) << i;
    }
    auto origin = [](const ContractComponent* cc) {
        return componentToGUI(const_cast<Component*>(&cc->bar.component), GuiPoint{0, 0});
    };
    auto px = [&](const ContractComponent* cc, int x, int y) {
        const GuiPoint o = origin(cc);
        return s.at(o.x + x, o.y + y);
    };
    auto luma = [](windowtest::Pixel p) { return (int)p.r + p.g + p.b; };
    // The frame darkens the rim against the inside (beside the foot tile's
    // empty middle).
    auto meanLuma = [&](const ContractComponent* cc, int x0, int x1, int y0, int y1) {
        int sum = 0, n = 0;
        for (int y = y0; y < y1; y++)
            for (int x = x0; x < x1; x++, n++) sum += luma(px(cc, x, y));
        return sum / n;
    };
    EXPECT_LT(meanLuma(foot, 2, 6, 50, 70) + 40, meanLuma(foot, 20, 28, 50, 70));
    EXPECT_LT(meanLuma(foot, 202, 206, 50, 70) + 40, meanLuma(foot, 180, 188, 50, 70));
    // The title band: green of the export category between the edge and the text.
    const windowtest::Pixel band = px(full, 30, full->title->component.y + full->title->component.h / 2);
    EXPECT_GT((int)band.g, (int)band.r + 4);
    // Icons: the running export contract only at the top; the Housing
    // Target, without a panel, in all four corners.
    auto cellDiffers = [&](const ContractComponent* cc, int x, int y) {
        // Against the same cell's neighbour row of background a little inside.
        int differ = 0;
        for (int dy = 0; dy < 16; dy++)
            for (int dx = 0; dx < 16; dx++) {
                const windowtest::Pixel p = px(cc, x + dx, y + dy), q = px(cc, x + dx + 20, y + dy);
                differ += std::abs(luma(p) - luma(q)) > 90;
            }
        return differ;
    };
    const int bottom = 107 - 8 - 16;
    EXPECT_GT(cellDiffers(full, 8, 8), 10);
    EXPECT_LT(cellDiffers(full, 8, bottom), 10);
    EXPECT_GT(cellDiffers(foot, 8, 8), 10);
    EXPECT_GT(cellDiffers(foot, 8, bottom), 10);
    // The foot title is the head title turned half round: its dark text
    // pixels mirror those of the title about the label's centre.
    const Component& head = foot->title->component;
    const Component& low = foot->lowerTitle->component;
    ASSERT_EQ(head.w, low.w);
    ASSERT_EQ(head.h, low.h);
    int dark = 0, matched = 0;
    for (int y = 0; y < head.h; y++)
        for (int x = 0; x < head.w; x++) {
            if (luma(px(foot, head.x + x, head.y + y)) > 150) continue;
            dark++;
            const windowtest::Pixel m = px(foot, low.x + low.w - 1 - x, low.y + low.h - 1 - y);
            matched += luma(m) <= 250;
        }
    EXPECT_GT(dark, 30);
    EXPECT_GT(matched * 10, dark * 8) << matched << " of " << dark;
    // The progress panel of the running contract fills part of its bar.
    EXPECT_STREQ(textOf(barGet(&full->bar, 3)), "412.5/300");
    dispose(&w->component.disposable);
}

}  // namespace
