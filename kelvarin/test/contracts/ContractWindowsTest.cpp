// The contracts and victory windows as the player uses them: the seven
// filters, the compact view, the active grid kept in step, the offers and
// their selection, the reroll with its refusals and its cost, the cycle
// countdown, the victory window with its confirmation, the toolbar buttons,
// the commands checked before they change anything, and the sandbox step;
// the two windows drawn (contracts-window.png, contracts-compact.png,
// victory-window.png beside the test program) and checked by their pixels.
#include "ContractFixture.h"
#include "FrameShot.h"
#include "KVRNet.h"
#include "contracts/Contract.h"
#include "contracts/ContractTools.h"
#include "gui/Desktop.h"
#include "gui/LinearGrid.h"
#include "gui/Window.h"

using namespace contracttest;

namespace {

Component* named(Component* root, const char* name) { return root->find(root, componentNameIs, name); }
const char* textOf(Component* c) {
    Label* l = reinterpret_cast<Label*>(c);
    return propReadPtr<const char>(&l->text, l);
}
const char* tooltipOf(Component* c) { return propReadPtr<const char>(&c->tooltip, c); }

std::vector<ContractInstance*> gridContracts() {
    std::vector<ContractInstance*> out;
    LinearGrid* g = contractWindows.active;
    for (size_t i = 0; g && i < g->children.count; i++)
        out.push_back(reinterpret_cast<ContractComponent*>(g->children.slots[i].v)->contract);
    return out;
}
std::vector<ContractInstance*> areaContracts() {
    std::vector<ContractInstance*> out;
    Bar* a = contractWindows.nextArea;
    for (size_t i = 0; a && i < barCount(a); i++) out.push_back(reinterpret_cast<ContractComponent*>(barGet(a, i))->contract);
    return out;
}
std::vector<ContractInstance*> listOf(const AList& l) {
    std::vector<ContractInstance*> out;
    for (size_t i = 0; i < l.count; i++) out.push_back(nth(l, i));
    return out;
}

class ContractWindow : public ContractGame {
protected:
    void SetUp() override {
        ContractGame::SetUp();
        contractFilter = CONTRACT_FILTER_ALL;
        WindowMem* m = desktopMemFind("ContractsWindow");
        m->open = 0;
    }
    void TearDown() override {
        contractFilter = CONTRACT_FILTER_ALL;
        ContractGame::TearDown();
    }
    // Cycle 1 with three offers and no window yet.
    void start(bool victory = false) {
        const KVRGameConf c = conf(0xC0A7, false, victory);
        startSmallGame(&c);
        toCycle(1);
    }
};

// One contract of each filter's interest; the counts of the seven filters,
// an invalid filter passing all, and the buttons' labels.
TEST_F(ContractWindow, TheSevenFilters) {
    start();
    ContractInstance* ore = activeOf(&exportOre, 1);           // ends at 3
    ContractInstance* done = activeOf(&exportMinerals, 1);
    done->status = CONTRACT_STATUS_COMPLETED;
    ContractInstance* imp = activeOf(&portImportOre, 1);       // ends at 2, no stigma
    ContractInstance* danger = activeOf(&exportProduce, 1);
    danger->endCycle = 2;                                       // stigma, ends next cycle, no danger slot
    ContractInstance* housing = kvrContractNew(&houseBuildingContract, 1, 0);
    kvrContractAddActive(housing, false);                       // danger slot: houses below target
    ContractInstance* vic = kvrContractNew(&vicGlass, 0, 0);
    kvrContractAddActive(vic, false);
    const struct {
        int32_t filter;
        std::vector<ContractInstance*> pass;
        const char* name;
    } table[] = {
        {0, {ore, done, imp, danger, housing, vic}, "All"},
        {1, {ore, done, danger}, "Exports"},
        {2, {imp}, "Imports"},
        {3, {housing, vic}, "Special"},
        {4, {ore, imp, danger, housing, vic}, "Incomplete"},
        {5, {imp, danger}, "Expiring"},  // an import that is not renewed expires too
        {6, {danger, housing}, "Danger"},
        {9, {ore, done, imp, danger, housing, vic}, "Invalid"},
    };
    kvrContractsShow();
    for (const auto& row : table) {
        SCOPED_TRACE(row.filter);
        contractFilter = row.filter;
        activeGridValidate();
        EXPECT_EQ(gridContracts(), row.pass);
        EXPECT_STREQ(contractFilterName(row.filter), row.name);
        EXPECT_EQ(contractFilterCount(row.filter), row.pass.size());
    }
    contractFilter = 0;
    Component* w = &contractWindows.contracts->component;
    EXPECT_STREQ(textOf(named(w, "FilterDanger")), "Danger (2)");
    EXPECT_STREQ(tooltipOf(named(w, "FilterDanger")), "Show contracts that require action this cycle to avoid stigma");
    EXPECT_STREQ(textOf(named(w, "FilterAll")), "All (6)");
    // Pressing a filter button selects its value.
    Button* imports = reinterpret_cast<Button*>(named(w, "FilterImports"));
    imports->action(imports);
    EXPECT_EQ(contractFilter, 2);
    EXPECT_STREQ(contractFilterTooltip(42), "Invalid");
}

// The grid follows the active list without being rebuilt: new contracts
// appear in list order, gone ones leave, and a component whose contract is
// not active is reported.
TEST_F(ContractWindow, TheActiveGridKeepsInStep) {
    start();
    ContractInstance* a = activeOf(&exportOre, 1);
    kvrContractsShow();
    EXPECT_EQ(gridContracts(), listOf(k().active));
    LinearGrid* g = contractWindows.active;
    Component* first = static_cast<Component*>(g->children.slots[g->children.count - 1].v);
    ContractInstance* b = activeOf(&portImportOre, 1);
    ContractInstance* c = activeOf(&exportMinerals, 1);
    activeGridValidate();
    EXPECT_EQ(gridContracts(), listOf(k().active));
    EXPECT_EQ(static_cast<Component*>(g->children.slots[gridContracts().size() - 3].v), first);  // kept
    dispose(&b->base);
    activeGridValidate();
    EXPECT_EQ(gridContracts(), listOf(k().active));
    contractFilter = CONTRACT_FILTER_EXPORTS;
    activeGridValidate();
    EXPECT_EQ(gridContracts(), (std::vector<ContractInstance*>{a, c}));
    contractFilter = CONTRACT_FILTER_ALL;
    // A tile of an offer among the active ones.
    ContractComponent* stray = contractComponentNewL(LOC, nth(k().next, 0), true, CONTRACT_LAYOUT_FULL);
    linearGridAdd(g, &stray->bar.component);
    TRY {
        activeGridValidate();
        ADD_FAILURE() << "no refusal";
    } CATCH(EXC_GAME_STATE) {
        EXPECT_NE(std::string(exceptionCurrent()->message).find("Lingering ContractComponent"), std::string::npos);
    } END_TRY
    dispose(&stray->bar.component.disposable);
}

// The compact view: one column of compact tiles, title-only offers, the
// right edge kept, the choice remembered; the compact filter stepper.
TEST_F(ContractWindow, CompactModeKeepsTheRightEdge) {
    start();
    activeOf(&exportOre, 1);
    Window* w = kvrContractsShow();
    paintedFrame();
    const int32_t right = w->component.x + w->component.w;
    const int32_t wide = w->component.w;
    contractsToggleCompact();
    EXPECT_TRUE(contractsCompact);
    EXPECT_EQ(*validateWindowMem(w), 1);
    EXPECT_EQ(contractWindows.active->count, 1);
    paintedFrame();
    EXPECT_LT(w->component.w, wide);
    EXPECT_EQ(w->component.x + w->component.w, right);
    for (size_t i = 0; i < barCount(contractWindows.nextArea); i++)
        EXPECT_EQ(reinterpret_cast<ContractComponent*>(barGet(contractWindows.nextArea, i))->layout, CONTRACT_LAYOUT_TITLE);
    EXPECT_EQ(reinterpret_cast<ContractComponent*>(contractWindows.active->children.slots[0].v)->layout,
              CONTRACT_LAYOUT_COMPACT);
    EXPECT_EQ(areaContracts(), listOf(k().next));
    EXPECT_STREQ(contractsNextText(), "Next:");
    // Left from "All" is "Danger", right from it "All" again.
    Component* wc = &w->component;
    Button* left = reinterpret_cast<Button*>(named(wc, "FilterLeft"));
    Button* rightButton = reinterpret_cast<Button*>(named(wc, "FilterRight"));
    left->action(left);
    EXPECT_EQ(contractFilter, CONTRACT_FILTER_DANGER);
    EXPECT_STREQ(textOf(named(wc, "FilterName")), "Danger");
    rightButton->action(rightButton);
    EXPECT_EQ(contractFilter, CONTRACT_FILTER_ALL);
    // Reopened, the window is compact again.
    dispose(&w->component.disposable);
    EXPECT_EQ(contractWindows.contracts, nullptr);
    contractsCompact = false;
    kvrContractsShow();
    EXPECT_TRUE(contractsCompact);
    contractsToggleCompact();
}

// Clicking an offer selects it, again deselects it; the bit is the offer's
// index in next. The boundary takes the chosen one and the area shows the
// new offers.
TEST_F(ContractWindow, OffersAreChosenAndTheAreaFollowsNext) {
    start();
    kvrContractsShow();
    ASSERT_EQ(k().next.count, 3u);
    EXPECT_EQ(areaContracts(), listOf(k().next));
    ContractComponent* second = reinterpret_cast<ContractComponent*>(barGet(contractWindows.nextArea, 1));
    second->click(second);
    EXPECT_EQ(k().nextSelection, 2u);
    EXPECT_EQ(contractComponentColor(second), (uint32_t)CONTRACT_OFFER_SELECTED);
    second->click(second);
    EXPECT_EQ(k().nextSelection, 0u);
    EXPECT_EQ(contractComponentColor(second), (uint32_t)CONTRACT_OFFER_UNSELECTED);
    second->click(second);
    ContractInstance* chosen = second->contract;
    toCycle(2);
    EXPECT_EQ(nth(k().active, k().active.count - 1), chosen);
    EXPECT_EQ(areaContracts(), listOf(k().next));
    EXPECT_EQ(k().nextSelection, 0u);
    // Records a peer made up: an unknown contract, a select byte of 2, and
    // a contract that is not an offer change nothing.
    testing::internal::CaptureStderr();
    kvrNetAction(&ZEF_TYPE_NetSetContractNext, NetSetContractNext{0xDEAD, true});
    NetSetContractNext bad{nth(k().next, 0)->id, false};
    memset(&bad.select, 2, 1);
    kvrNetAction(&ZEF_TYPE_NetSetContractNext, bad);
    kvrNetAction(&ZEF_TYPE_NetSetContractNext, NetSetContractNext{chosen->id, true});
    const std::string err = testing::internal::GetCapturedStderr();
    EXPECT_NE(err.find("Nonexistent object ID 57005"), std::string::npos) << err;
    EXPECT_STREQ(scene.errors.message, "The contract no longer exists.");
    EXPECT_EQ(k().nextSelection, 0u);
}

// The reroll: refused with its reason in cycle 0, without offers, with
// exports disabled and without the reputation; else it costs 5, then 10,
// and offers other kinds. The cost stops at the top instead of wrapping.
TEST_F(ContractWindow, RerollCostsAndRefusals) {
    start();
    scene.ss.reputation = 100;
    EXPECT_TRUE(contractsRerollEnabled());
    EXPECT_STREQ(contractsRerollTooltip(), "Spend reputation to change the next contracts immediately.");
    const std::vector<const Contract*> before = kindsOf(k().next);
    kvrNetAction(&ZEF_TYPE_NetRerollContracts, NetRerollContracts{});
    EXPECT_EQ(scene.ss.reputation, 95u);
    EXPECT_EQ(k().rerollCost, 10u);
    EXPECT_EQ(k().stats.rerolls, 1u);
    for (const Contract* kind : kindsOf(k().next))
        EXPECT_EQ(std::count(before.begin(), before.end(), kind), 0) << kind->title;
    kvrNetAction(&ZEF_TYPE_NetRerollContracts, NetRerollContracts{});
    EXPECT_EQ(scene.ss.reputation, 85u);
    const struct {
        const char* why;
        void (*make)();
        const char* text;
    } refusals[] = {
        {"reputation", [] { scene.ss.reputation = 3; }, "You do not have the reputation required to change the next contracts."},
        {"no offers", [] { while (scene.contracts.next.count) dispose(&nth(scene.contracts.next, 0)->base); },
         "There are no next contracts this cycle."},
        {"exports", [] { scene.contracts.exportsEnabled = false; }, "Export contracts are disabled."},
        {"cycle 0", [] { scene.cycle.cycleNumber = 0; }, "Spend reputation to change the next contracts immediately."},
    };
    for (const auto& r : refusals) {
        SCOPED_TRACE(r.why);
        dispose(&scene.disposable);
        start();
        scene.ss.reputation = 100;
        r.make();
        const std::vector<const Contract*> kinds = kindsOf(k().next);
        const uint32_t reputation = scene.ss.reputation;
        scene.errors.message[0] = 0;
        EXPECT_FALSE(contractsRerollEnabled());
        kvrNetAction(&ZEF_TYPE_NetRerollContracts, NetRerollContracts{});
        EXPECT_STREQ(scene.errors.message, r.text);
        EXPECT_EQ(kindsOf(k().next), kinds);
        EXPECT_EQ(scene.ss.reputation, reputation);
        EXPECT_EQ(k().stats.rerolls, 0u);
    }
    // A peer's refusal shows nothing here.
    kvrNetLocalIssuer = false;
    scene.errors.message[0] = 0;
    netRerollContracts(nullptr);
    EXPECT_STREQ(scene.errors.message, "");
    kvrNetLocalIssuer = true;
    // Saturating doublings.
    dispose(&scene.disposable);
    start();
    k().rerollCost = 0xA0000000u;
    scene.ss.reputation = 0xFFFFFFFFu;
    kvrNetAction(&ZEF_TYPE_NetRerollContracts, NetRerollContracts{});
    EXPECT_EQ(k().rerollCost, 0xFFFFFFFFu);
    EXPECT_EQ(scene.ss.reputation, 0x5FFFFFFFu);
    toCycle(2);
    EXPECT_EQ(k().rerollCost, 5u);
}

TEST_F(ContractWindow, TheCountdown) {
    start();
    scene.cycle.cycleLength = 36000;
    const struct {
        uint32_t ticks;
        const char* text;
    } table[] = {{0, "Next cycle in 10:00"}, {1000, "Next cycle in 09:43"}, {35939, "Next cycle in 00:01"},
                 {35999, "Next cycle in 00:00"}};
    kvrContractsShow();
    Component* timer = named(&contractWindows.contracts->component, "ContractsCountdown");
    for (const auto& row : table) {
        scene.cycle.cycleTicks = row.ticks;
        EXPECT_STREQ(textOf(timer), row.text);
    }
}

// The victory window: a click chooses a candidate; "Activate Now" asks
// first; OK activates it with the reward and the window shows "N/A".
TEST_F(ContractWindow, TheVictoryWindowAndItsConfirmation) {
    start(true);
    Window* w = kvrVictoryConditionsShow();
    EXPECT_EQ(kvrVictoryConditionsShow(), w);  // raised, not opened twice
    Component* wc = &w->component;
    LinearGrid* grid = reinterpret_cast<LinearGrid*>(barGet(contractWindows.candidates, 0));
    ASSERT_EQ(grid->children.count, 12u);
    ContractComponent* fourth = reinterpret_cast<ContractComponent*>(grid->children.slots[3].v);
    fourth->click(fourth);
    EXPECT_EQ(k().chosenVictory, 3u);
    EXPECT_EQ(contractComponentColor(fourth), (uint32_t)CONTRACT_OFFER_SELECTED);
    EXPECT_STREQ(victoryActivateText(), "+50 Activate Now");
    EXPECT_STREQ(textOf(named(wc, "VictoryCycleLabel")), "Choose one victory condition to be activated at the start of cycle 9");
    const std::string title = fourth->contract->kind->title;
    vicAccept();
    ASSERT_NE(contractWindows.confirmation, nullptr);
    Component* box = &contractWindows.confirmation->component;
    Component* message = named(box, "Label");
    (void)message;
    Button* cancel = reinterpret_cast<Button*>(named(box, "ConfirmVictoryCancel"));
    cancel->action(cancel);
    EXPECT_EQ(contractWindows.confirmation, nullptr);
    EXPECT_NE(k().victory, nullptr);
    // A made-up index changes nothing.
    testing::internal::CaptureStderr();
    kvrNetAction(&ZEF_TYPE_NetContractActivateVic, NetContractActivateVic{200});
    kvrNetAction(&ZEF_TYPE_NetSetContractVic, NetSetContractVic{12});
    const std::string err = testing::internal::GetCapturedStderr();
    EXPECT_NE(err.find("Cannot activate victory contract out of bounds 200 / 12\n"), std::string::npos) << err;
    EXPECT_NE(err.find("Cannot select victory contract out of bounds 12 / 12\n"), std::string::npos) << err;
    EXPECT_EQ(k().chosenVictory, 3u);
    EXPECT_NE(k().victory, nullptr);
    const uint32_t reputation = scene.ss.reputation;
    vicAccept();
    Button* ok = reinterpret_cast<Button*>(named(&contractWindows.confirmation->component, "ConfirmVictoryOK"));
    ok->action(ok);
    EXPECT_EQ(contractWindows.confirmation, nullptr);
    EXPECT_EQ(scene.ss.reputation, reputation + 50);
    EXPECT_EQ(k().victory, nullptr);
    EXPECT_EQ(nth(k().active, k().active.count - 1)->kind->title, title);
    EXPECT_NE(named(wc, "VictoryNone"), nullptr);
    EXPECT_STREQ(textOf(named(wc, "VictoryNone")), "N/A");
    EXPECT_STREQ(victoryActivateText(), "Activate Now");
    EXPECT_FALSE(victoryActivateEnabled());
    EXPECT_STREQ(textOf(named(wc, "VictoryCycleLabel")), "A victory condition is already active");
    // The toolbar button stays enabled: a victory cycle is still set.
    ToggleButton* vb = reinterpret_cast<ToggleButton*>(named(&scene.toolbar->component, "VictoryToggleButton"));
    ASSERT_NE(vb, nullptr);
    EXPECT_TRUE(propRead(&vb->enabled, vb));
    EXPECT_STREQ(victoryButtonText(), "Victory Conditions");
}

// The toolbar buttons open and close their windows and show attention.
TEST_F(ContractWindow, TheToolbarButtons) {
    const KVRGameConf c = conf(0xC0A7, true, false);
    startSmallGame(&c);
    toCycle(1);
    ToggleButton* cb = reinterpret_cast<ToggleButton*>(named(&scene.toolbar->component, "ContractsToggleButton"));
    ToggleButton* vb = reinterpret_cast<ToggleButton*>(named(&scene.toolbar->component, "VictoryToggleButton"));
    ASSERT_NE(cb, nullptr);
    ASSERT_NE(vb, nullptr);
    Component* cc = &cb->button.label.component;
    EXPECT_EQ(propReadPtr<const Sprite>(&cb->button.label.leftIcon, cc), &spr.icons.contracts[1]);
    EXPECT_FALSE(propRead(&cb->on, cb));
    cb->toggle(&cb->button);
    EXPECT_NE(contractWindows.contracts, nullptr);
    EXPECT_TRUE(propRead(&cb->on, cb));
    k().nextSelection = 1;
    EXPECT_EQ(propReadPtr<const Sprite>(&cb->button.label.leftIcon, cc), &spr.icons.contracts[0]);
    cb->toggle(&cb->button);
    EXPECT_EQ(contractWindows.contracts, nullptr);
    EXPECT_STREQ(victoryButtonText(), "Victory Conditions (disabled)");
    EXPECT_FALSE(propRead(&vb->enabled, vb));
}

// Keeping on playing: the three commitments go, Accountability stays, no
// offer is taken by default and the candidates are gone.
TEST_F(ContractWindow, SandboxifyDropsTheCommitments) {
    KVRGameConf c = conf(0xC0A7, true, true);
    c.housingTarget = c.netZeroPledge = c.limitedTerm = 1;
    c.gameOverOnMaxStigma = 1;
    startSmallGame(&c);
    sceneInitCommitments(&c);
    toCycle(1);
    activeOf(&exportOre, 1);
    kvrVictoryConditionsShow();
    std::vector<std::string> kept;
    for (const std::string& n : namesOf(k().active))
        if (n != "houseBuildingContract" && n != "petroleumLimitContract" && n != "timeLimitContract") kept.push_back(n);
    ASSERT_EQ(kept.size() + 3, k().active.count);
    kvrContractsSandboxify();
    EXPECT_EQ(namesOf(k().active), kept);
    EXPECT_FALSE(k().mandatory);
    EXPECT_EQ(k().victory, nullptr);
    EXPECT_NE(named(&contractWindows.victory->component, "VictoryNone"), nullptr);
    const size_t active = k().active.count;
    toCycle(2);
    EXPECT_EQ(k().active.count, active);
}

// The windows drawn: the offers' band, the selected offer's colour, the
// grid's dark holder with its frames, the compact view and the candidates.
TEST_F(ContractWindow, TheWindowsDrawn) {
    KVRGameConf c = conf(0xC0A7, true, true);
    c.housingTarget = c.netZeroPledge = c.limitedTerm = 1;
    c.gameOverOnMaxStigma = 1;
    startSmallGame(&c);
    sceneInitCommitments(&c);
    toCycle(1);
    // The four commitments and the offer the boundary took; the offer goes.
    ASSERT_EQ(k().active.count, 5u);
    dispose(&nth(k().active, 4)->base);
    ContractInstance* ore = activeOf(&exportOre, 1);
    dockStock(RES_ORE) = 120000;
    resourceContractStep(ore);
    Window* w = kvrContractsShow();
    w->component.x = 20;
    w->component.y = 20;
    ContractComponent* second = reinterpret_cast<ContractComponent*>(barGet(contractWindows.nextArea, 1));
    second->click(second);
    paintedFrame();
    windowtest::Shot s = paintedFrame();
    windowtest::saveShot(s, "contracts-window.png");
    auto at = [&](Component* comp, int x, int y) {
        const GuiPoint o = componentToGUI(comp, GuiPoint{0, 0});
        return s.at(o.x + x, o.y + y);
    };
    Component* sc = &second->bar.component;
    ASSERT_GT(sc->w, 100);
    EXPECT_TRUE(windowtest::near(at(sc, sc->w / 2, sc->h / 2), CONTRACT_OFFER_SELECTED, 12));
    Component* first = barGet(contractWindows.nextArea, 0);
    EXPECT_TRUE(windowtest::near(at(first, first->w / 2, first->h / 2), CONTRACT_OFFER_UNSELECTED, 12));
    // Five active tiles over a dark holder: the empty sixth cell shows its frame.
    ASSERT_EQ(gridContracts().size(), 5u);
    Component* grid = &contractWindows.active->component;
    const windowtest::Pixel empty = at(grid, 2 * 208 + 104, 107 + 53);
    EXPECT_LT((int)empty.r + empty.g + empty.b, 3 * 0x60);
    // The mandatory band: yellow at the label's ends.
    Component* label = named(&w->component, "NextLabel");
    const windowtest::Pixel end = at(label, 10, label->h / 2), middle = at(label, label->w / 2 - 100, 3);
    EXPECT_GT((int)end.r, (int)end.b + 40) << (int)end.r << " " << (int)end.g << " " << (int)end.b;
    EXPECT_GT((int)end.r, (int)middle.r + 20) << (int)middle.r;
    contractsToggleCompact();
    paintedFrame();
    s = paintedFrame();
    windowtest::saveShot(s, "contracts-compact.png");
    EXPECT_EQ(contractWindows.active->component.w, 208);
    contractsToggleCompact();
    dispose(&w->component.disposable);
    Window* v = kvrVictoryConditionsShow();
    v->component.x = 20;
    v->component.y = 20;
    paintedFrame();
    s = paintedFrame();
    windowtest::saveShot(s, "victory-window.png");
    LinearGrid* vg = reinterpret_cast<LinearGrid*>(barGet(contractWindows.candidates, 0));
    Component* chosen = static_cast<Component*>(vg->children.slots[k().chosenVictory].v);
    // The chosen one blue-grey, the others neutral grey.
    const windowtest::Pixel p = at(chosen, 30, chosen->h / 2);
    EXPECT_GT((int)p.b, (int)p.r + 8) << (int)p.r << " " << (int)p.g << " " << (int)p.b;
    Component* other = static_cast<Component*>(vg->children.slots[(k().chosenVictory + 1) % 12].v);
    const windowtest::Pixel q = at(other, 30, other->h / 2);
    EXPECT_LT(std::abs((int)q.b - (int)q.r), 6) << (int)q.r << " " << (int)q.g << " " << (int)q.b;
}

}  // namespace
