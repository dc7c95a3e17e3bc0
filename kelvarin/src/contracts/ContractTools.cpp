// The sections of this file:
// [SECTION] filters
// [SECTION] texts
// [SECTION] the contracts window
// [SECTION] the victory conditions window
// [SECTION] the toolbar
// [SECTION] commands

#include "contracts/ContractTools.h"

#include <GL/gl.h>
#include <stdio.h>
#include <string.h>

#include "AssetCatalogues.h"
#include "DesktopMemory.h"
#include "ErrorMessage.h"
#include "Exception.h"
#include "KVRKeys.h"
#include "KVRNet.h"
#include "Scene.h"
#include "tool/ScenarioTools.h"
#include "contracts/Contract.h"
#include "contracts/Contracts.h"
#include "gui/Bar.h"
#include "gui/Button.h"
#include "gui/Desktop.h"
#include "gui/Filler.h"
#include "gui/GUI.h"
#include "gui/Label.h"
#include "gui/LinearGrid.h"
#include "gui/MessageBox.h"
#include "gui/PaintUtil.h"
#include "gui/Scroll.h"
#include "gui/Window.h"

// Field order matters here: the windows clear runs of neighbouring pointers, three starting at
// contracts and two starting at victory. A field moved or inserted within those runs would be left
// dangling or be cleared by mistake.
ContractWindows contractWindows;
// The filter buttons write straight into this variable and nothing is notified. The grid picks the
// change up at its next activeGridValidate, and the choice survives closing the window.
int32_t contractFilter = CONTRACT_FILTER_ALL;
bool contractsCompact;

namespace {

// These must agree with the sizes contractComponentSize gives for the full and compact layouts,
// since contractsBG draws its frames on this pitch and not from the tiles themselves.
constexpr int32_t TILE_W = 208, TILE_H = 107, COMPACT_H = 62;

// The cChooseBG band's scroll.
float chooseSpeed, chooseOffset;

Contracts& K() { return scene.contracts; }
ContractInstance* at(const AList& list, size_t i) { return static_cast<ContractInstance*>(list.slots[i].v); }

const char* titleOf(const ContractInstance* c) { return c->kind && c->kind->title ? c->kind->title : ""; }

// Hands c over to the bar: if barAdd throws, c is disposed here, otherwise the bar owns it.
// Callers therefore add a new component early and configure it afterwards through the pointer they
// still hold.
void addTo(Bar* bar, Component* c, double weight) {
    TRY {
        FINALLY(EXC_ANY, disposeV, &c->disposable);
        barAdd(bar, c, weight);
    } END_TRY
}

Label* textLabelL(Bar* row, Prop text, Prop tooltip) {
    Label* l = labelNewL(LOC);
    l->text = text;
    l->component.tooltip = tooltip;
    addTo(row, &l->component, 0.0);
    return l;
}

// Indexed by the filter constant, so the rows must stay in the order of the CONTRACT_FILTER
// values.
const struct {
    const char* name;
    const char* tooltip;
} FILTERS[CONTRACT_FILTER_COUNT] = {
    {"All", "Show all your current contracts"},
    {"Exports", "Show ordinary export contracts"},
    {"Imports", "Show ordinary import contracts"},
    {"Special", "Show contracts other than ordinary import/export"},
    {"Incomplete", "Show contracts that haven't been completed"},
    {"Expiring", "Show contracts that will expire at the end of this cycle"},
    {"Danger", "Show contracts that require action this cycle to avoid stigma"},
};

bool validFilter(int32_t f) { return f >= 0 && f < (int32_t)CONTRACT_FILTER_COUNT; }

}  // namespace

// ---- [SECTION] filters ----

const char* contractFilterName(int32_t f) { return validFilter(f) ? FILTERS[f].name : "Invalid"; }
const char* contractFilterTooltip(int32_t f) { return validFilter(f) ? FILTERS[f].tooltip : "Invalid"; }

bool contractPassesFilter(ContractInstance* c, int32_t f) {
    // A contract without a kind counts as an ordinary one and so appears under Exports.
    const uint32_t category = c->kind ? c->kind->category : CONTRACT_CATEGORY_NORMAL;
    switch (f) {
        case CONTRACT_FILTER_EXPORTS: return category == CONTRACT_CATEGORY_NORMAL;
        case CONTRACT_FILTER_IMPORTS: return category == CONTRACT_CATEGORY_IMPORT;
        case CONTRACT_FILTER_SPECIAL:
            return category == CONTRACT_CATEGORY_SPECIAL || category == CONTRACT_CATEGORY_VICTORY;
        case CONTRACT_FILTER_INCOMPLETE: return c->status != CONTRACT_STATUS_COMPLETED;
        // A contract whose kind gives no expiring function is left out of this filter.
        case CONTRACT_FILTER_EXPIRING: return c->expiring && c->expiring(c);
        case CONTRACT_FILTER_DANGER:
            // The danger slot, when present, decides alone. Otherwise a contract is in danger when
            // it carries stigma, is not completed and ends at the start of the next cycle: in
            // cycle 7 an endCycle of 8 passes and 9 does not.
            if (c->danger) return c->danger(c);
            return c->stigma != 0 && c->status != CONTRACT_STATUS_COMPLETED &&
                   c->endCycle == scene.cycle.cycleNumber + 1;
        // The All filter and unknown values both let everything through, so a bad filter value
        // hides nothing.
        default: return true;
    }
}

// Counts over the whole active list, whatever filter is selected, so the number on a button is
// what choosing it would show.
uint32_t contractFilterCount(int32_t f) {
    uint32_t n = 0;
    for (size_t i = 0; i < K().active.count; i++) n += contractPassesFilter(at(K().active, i), f);
    return n;
}

// ---- [SECTION] texts ----

const char* contractsNextText(void) {
    // The compact view has room for one word, so the full message moves to contractsNextTooltip.
    // An empty offer list is tested before mandatory, because there is nothing to choose then even
    // if a choice is required.
    if (contractsCompact) return "Next:";
    if (!K().next.count) return "You cannot select a contract to activate next cycle.";
    if (K().mandatory) return "Choose at least one contract to be activated next cycle:";
    return "Choose the contract(s) you want to activate next cycle:";
}

// Returns null where the label already says enough. The rule about the middle offer is the
// exception: it appears in both views while a choice is mandatory and offers exist.
const char* contractsNextTooltip(void) {
    const bool none = K().next.count == 0;
    if (K().mandatory) {
        if (!none) return "If no contract is chosen at the end of the cycle, then the middle one is automatically activated.";
        return contractsCompact ? "You cannot select a contract to activate next cycle." : nullptr;
    }
    if (!contractsCompact) return nullptr;
    return none ? "You cannot select a contract to activate next cycle."
                : "Choose the contract(s) you want to activate next cycle:";
}

// Reputation equal to the cost is enough: with 5 points and a cost of 5 the button works.
// netRerollContracts tests the same conditions again when the command runs.
bool contractsRerollEnabled(void) {
    return K().exportsEnabled && scene.cycle.cycleNumber != 0 && K().next.count &&
           scene.ss.reputation >= K().rerollCost;
}

// The first obstacle found is the one reported, so the order runs from the most basic condition to
// the cost.
const char* contractsRerollTooltip(void) {
    if (!K().exportsEnabled) return "Export contracts are disabled.";
    if (!scene.trainCore) return "You must place the train core first.";
    if (!K().next.count) return "There are no next contracts this cycle.";
    if (scene.ss.reputation < K().rerollCost)
        return "You do not have the reputation required to change the next contracts.";
    return "Spend reputation to change the next contracts immediately.";
}

const char* contractsCountdownText(void) {
    // The static buffer is overwritten by the next call, so a caller that wants to keep the text
    // must copy it.
    static char text[48];
    const uint32_t length = scene.cycle.cycleLength, into = scene.cycle.cycleTicks;
    // Both counters are unsigned, so without the test a cycle that has run past its length would
    // wrap to a huge remainder.
    const uint32_t left = length > into ? length - into : 0;
    // The divisions take 60 ticks to a second. With 7500 ticks left, minutes are 7500 / 3600 = 2
    // and seconds 125 - 120 = 5, shown as 02:05.
    const int minutes = (int)(left / 3600), seconds = (int)(left / 60) - 60 * minutes;
    snprintf(text, sizeof text, "%s%02d:%02d", "Next cycle in ", minutes, seconds);
    return text;
}

// ---- [SECTION] the contracts window ----

namespace {

uint64_t filterButtonText(const Prop* p, const void*) {
    // One buffer per filter, because the returned pointers of several buttons may be in use
    // together and a shared buffer would show the last text on all of them. An invalid value
    // borrows slot 0 to stay within the array.
    static char texts[CONTRACT_FILTER_COUNT][40];
    const IntButton* b = static_cast<const IntButton*>(p->data);
    const int32_t f = b->value;
    char* text = texts[validFilter(f) ? f : 0];
    snprintf(text, sizeof texts[0], "%s (%u)", contractFilterName(f), contractFilterCount(f));
    return (uintptr_t)text;
}
uint64_t filterNameNow(const Prop*, const void*) { return (uintptr_t)contractFilterName(contractFilter); }
uint64_t filterTooltipNow(const Prop*, const void*) { return (uintptr_t)contractFilterTooltip(contractFilter); }

void stepFilter(int32_t d) {
    const int32_t n = CONTRACT_FILTER_COUNT;
    // The inner part brings any stored value into 0 to n - 1, then the step wraps around. With n =
    // 7, going left from 0 gives (0 - 1 + 7) % 7 = 6, going right from 6 gives 14 % 7 = 0, and a
    // stray -3 is first taken as 4.
    contractFilter = ((contractFilter % n + n) % n + d + n) % n;
}
void filterLeft(Button*) { stepFilter(-1); }
void filterRight(Button*) { stepFilter(1); }

uint64_t nextTextProp(const Prop*, const void*) { return (uintptr_t)contractsNextText(); }
uint64_t nextTooltipProp(const Prop*, const void*) { return (uintptr_t)contractsNextTooltip(); }
uint64_t rerollEnabledProp(const Prop*, const void*) { return contractsRerollEnabled(); }
uint64_t rerollTooltipProp(const Prop*, const void*) { return (uintptr_t)contractsRerollTooltip(); }
uint64_t rerollTextProp(const Prop*, const void*) {
    static char text[32];
    snprintf(text, sizeof text, contractsCompact ? "-%u" : "-%u Reroll", K().rerollCost);
    return (uintptr_t)text;
}
uint64_t countdownProp(const Prop*, const void*) { return (uintptr_t)contractsCountdownText(); }

// The click changes nothing itself. It sends a command, and netRerollContracts does the checks,
// the payment and the reroll.
void rerollClick(Button*) { kvrNetAction(&ZEF_TYPE_NetRerollContracts, NetRerollContracts{}); }

void compactToggle(Button*) { contractsToggleCompact(); }
uint64_t compactText(const Prop*, const void*) { return (uintptr_t)(contractsCompact ? "+" : "-"); }

// The frames of the grid's cells, three a row, down to the grid's height.
void contractsBG(Component* c, uint64_t) {
    if (!tex.cardFrame.glName) return;
    const int32_t rowH = contractsCompact ? COMPACT_H : TILE_H;
    texBind(&tex.cardFrame);
    glEnable(GL_TEXTURE_2D);
    paintColor(0xFF808080);
    // Rows start as long as y is above the bottom edge: a full-size grid 214 high gets rows at 0
    // and 107, and one more pixel of height would start a third.
    for (int32_t y = 0; y < c->h; y += rowH)
        for (int32_t i = 0; i < 3; i++) {
            // paintSymmetricBorder takes a size but no position, so the matrix is moved to the
            // cell and restored after it.
            glPushMatrix();
            glTranslatef((float)(i * TILE_W), (float)y, 0);
            paintSymmetricBorder(TILE_W, rowH, 8, 8, 0.0f, 0.0f, 1.0f / 16, 1.0f / 16);
            glPopMatrix();
        }
    glDisable(GL_TEXTURE_2D);
}

// The band of scrolling banner behind the label of the offers: the colour
// at both ends, fading out a quarter in from each.
void cChooseBG(Component* c, uint64_t) {
    const bool selected = K().nextSelection != 0;
    Tex* t = K().mandatory ? &tex.contractBanner : &tex.contractBannerSoft;
    // A selection takes precedence over mandatory: once something is chosen the band turns dull
    // and slows down, whether or not a choice was required.
    const uint32_t colour = selected ? 0x806A848A : K().mandatory ? 0xFFE2D122 : 0xFFD1E2FF;
    const float goal = selected ? 0.0f : 1.0f;
    // Each paint closes a fifteenth of the gap to the goal, so the banner glides to a stop or back
    // to speed: from 1 towards 0 the first step gives about 0.933. Progress is per paint, not per
    // unit of time.
    chooseSpeed += (goal - chooseSpeed) / 15.0f;
    chooseOffset += chooseSpeed / 64.0f;
    // Keeps the fraction alone. The texture repeats every 1.0, so the jump is invisible, and the
    // offset stays small enough for a float to hold finely. At full speed one repeat takes 64
    // paints.
    chooseOffset -= (float)(int)chooseOffset;
    if (!t->glName || !t->size.x || !t->size.y) return;
    texBind(t);
    glEnable(GL_TEXTURE_2D);
    // The texture coordinates run past 1 for a label larger than the banner and as the offset
    // grows, so the texture must repeat and not clamp.
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_S, GL_REPEAT);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_T, GL_REPEAT);
    const float tw = (float)t->size.x, th = (float)t->size.y;
    // The two quads cover the outer quarters: for a label 600 wide, 0 to 150 and 450 to 600. The
    // middle stays unpainted behind the text.
    const float xs[4] = {0.0f, (float)c->w * 0.25f, (float)c->w * 0.75f, (float)c->w};
    glBegin(GL_QUADS);
    for (int part = 0; part < 2; part++) {
        const float x0 = part ? xs[2] : xs[0], x1 = part ? xs[3] : xs[1];
        const uint32_t c0 = part ? 0 : colour, c1 = part ? colour : 0;
        // Dividing the position by the texture size shows the banner at its own scale, and both
        // quads sample one continuous strip since they share the offset.
        const float u0 = x0 / tw + chooseOffset, u1 = x1 / tw + chooseOffset, v1 = (float)c->h / th;
        paintColor(c0);
        glTexCoord2f(u0, 0);
        glVertex2f(x0, 0);
        glTexCoord2f(u0, v1);
        glVertex2f(x0, (float)c->h);
        paintColor(c1);
        glTexCoord2f(u1, v1);
        glVertex2f(x1, (float)c->h);
        glTexCoord2f(u1, 0);
        glVertex2f(x1, 0);
    }
    glEnd();
    glDisable(GL_TEXTURE_2D);
}

uint32_t offerColour(ContractComponent* cc) {
    // The position in the next list is also the bit number in nextSelection. The mask has 32 bits,
    // and shifting by more would be undefined, so offers beyond it, or ones not found, show as
    // unselected.
    const ptrdiff_t i = aListIndexOfV(&K().next, cc->contract);
    const bool on = i >= 0 && i < 32 && (K().nextSelection >> i) & 1;
    return on ? CONTRACT_OFFER_SELECTED : CONTRACT_OFFER_UNSELECTED;
}

ContractComponent* offerComponentL(ContractInstance* c) {
    // Passing false picks the contract's nextUI slot and the tooltips of an offer. The colour
    // function set below then replaces the status colour with the selection colour.
    ContractComponent* cc = contractComponentNewL(LOC, c, false, contractsCompact ? CONTRACT_LAYOUT_TITLE : CONTRACT_LAYOUT_FULL);
    cc->click = contractToggleNext;
    cc->color = offerColour;
    cc->bar.component.disposable.name = "ContractOffer";
    return cc;
}

ContractComponent* activeComponentL(ContractInstance* c) {
    return contractComponentNewL(LOC, c, true, contractsCompact ? CONTRACT_LAYOUT_COMPACT : CONTRACT_LAYOUT_FULL);
}

// The grid's slots, each first bringing the grid in step.
Component* gridChildAt(Component* c, GuiPoint p) {
    // Validation can dispose and insert children, so it has to finish before the grid walks them.
    // The size, hit test and update slots all do it because whichever runs first after a change
    // must already see the right tiles.
    activeGridValidate();
    return linearGridChildAt(c, p);
}
void gridUpdate(Component* c, GuiPoint p) {
    activeGridValidate();
    linearGridUpdate(c, p);
}
uint64_t gridSize(const Prop* p, const void* context) {
    activeGridValidate();
    return linearGridPreferredSize(p, context);
}

ActionButton* rerollButtonL(Bar* row) {
    ActionButton* b = actionButtonNewL(LOC, rerollClick);
    Component* c = &b->button.label.component;
    c->disposable.name = "RerollButton";
    b->button.label.leftIcon = ptrProp(&spr.icons.reputation[0]);
    b->button.label.leftIconGap = 2;
    b->button.label.text = Prop{0, b, rerollTextProp};
    b->enabled = Prop{0, b, rerollEnabledProp};
    c->tooltip = Prop{0, b, rerollTooltipProp};
    addTo(row, c, 0.0);
    return b;
}

void filterRowL(Bar* frame) {
    Bar* row = barNewLH(LOC);
    addTo(frame, &row->component, 0.0);
    row->spacing = 2;
    if (!contractsCompact) {
        for (int32_t f = 0; f < (int32_t)CONTRACT_FILTER_COUNT; f++) {
            // These buttons share contractFilter, and pressing one stores its own index f there.
            IntButton* b = intButtonNewL(LOC, &contractFilter, INT_BUTTON_SET, f);
            static const char* const NAMES[CONTRACT_FILTER_COUNT] = {
                "FilterAll", "FilterExports", "FilterImports", "FilterSpecial",
                "FilterIncomplete", "FilterExpiring", "FilterDanger"};
            b->button.label.component.disposable.name = NAMES[f];
            b->button.label.text = Prop{0, b, filterButtonText};
            b->button.label.component.tooltip = ptrProp(FILTERS[f].tooltip);
            addTo(row, &b->button.label.component, 1.0);
        }
        return;
    }
    // The compact view is too narrow for a button per filter, so two arrows step through them
    // around a label that names the current one.
    ActionButton* left = actionButtonNewL(LOC, filterLeft);
    left->button.label.component.disposable.name = "FilterLeft";
    left->button.label.text = ptrProp("<-");
    addTo(row, &left->button.label.component, 0.0);
    Label* name = textLabelL(row, Prop{0, nullptr, filterNameNow}, Prop{0, nullptr, filterTooltipNow});
    name->component.disposable.name = "FilterName";
    ActionButton* right = actionButtonNewL(LOC, filterRight);
    right->button.label.component.disposable.name = "FilterRight";
    right->button.label.text = ptrProp("->");
    addTo(row, &right->button.label.component, 0.0);
}

void activeListL(Bar* frame) {
    Bar* holder = barNewLV(LOC);
    holder->background = solidBackground(0xFF333333);
    holder->fill = 0;
    holder->alignX = 0.0f;
    holder->alignY = 0.0f;
    ScrollPane* pane = scrollPaneNewL(LOC, &holder->component, SCROLL_PANE_VERTICAL);
    pane->component.disposable.name = "ActiveScrollPane";
    addTo(frame, &pane->component, 1.0);
    // The preferred view holds two rows of three tiles, 624 x 230 with 16 spare, or in the compact
    // view four tiles in one column, 208 x 264. Further rows are reached by scrolling.
    pane->view.component.sizeHint =
        valueProp(propPackSize(contractsCompact ? TILE_W : 3 * TILE_W, contractsCompact ? 4 * COMPACT_H + 16 : 2 * TILE_H + 16));
    LinearGrid* grid = linearGridNewL(LOC, contractsCompact ? 1 : 3, 0);
    Component* g = &grid->component;
    g->disposable.name = "ActiveGrid";
    grid->background = Background{0, contractsBG};
    grid->alignX = 0.0f;
    grid->alignY = 0.0f;
    // The grid's standard functions are wrapped here, so a filter change or a new contract shows
    // up without anyone telling the window.
    g->childAt = gridChildAt;
    g->update = gridUpdate;
    g->sizeHint = Prop{0, grid, gridSize};
    addTo(holder, g, 0.0);
    // Set last: while this is null activeGridValidate returns at once, so a size or update call
    // during building leaves the unfinished grid alone.
    contractWindows.active = grid;
}

void nextSectionL(Bar* frame) {
    Bar* row = barNewLH(LOC);
    addTo(frame, &row->component, 0.0);
    Label* label = labelNewL(LOC);
    label->component.disposable.name = "NextLabel";
    label->text = Prop{0, nullptr, nextTextProp};
    label->component.tooltip = Prop{0, nullptr, nextTooltipProp};
    label->background = Background{0, cChooseBG};
    label->insetTop = label->insetBottom = 4;
    label->insetLeft = label->insetRight = 6;
    addTo(row, &label->component, 1.0);
    if (contractsCompact) rerollButtonL(row);

    Bar* area = barNewL(LOC, contractsCompact ? 1 : 0);
    area->component.disposable.name = "NextArea";
    if (contractsCompact) {
        area->component.sizeHint = valueProp(propPackSize(TILE_W, 90));
        area->fill = 0;
        area->alignY = 0.0f;
        Bar* pair = barNewLH(LOC);
        addTo(frame, &pair->component, 0.0);
        addTo(pair, &area->component, 1.0);
        // The filler takes the free height of this column and so pushes the resize grip into the
        // bottom corner beside the offers.
        Bar* column = barNewLV(LOC);
        addTo(pair, &column->component, 0.0);
        addTo(column, &fillerNewL(LOC)->component, 1.0);
        addTo(column, &windowResizerNewL(LOC)->label.component, 0.0);
    } else {
        area->spacing = 4;
        area->fill = 0;
        area->alignX = 0.0f;
        area->insets = GuiInsets{2, 2, 2, 2};
        addTo(frame, &area->component, 0.0);
        Bar* foot = barNewLH(LOC);
        addTo(frame, &foot->component, 0.0);
        foot->spacing = 8;
        rerollButtonL(foot);
        IntLabel* cycle = intLabelNewLExt(LOC, "Cycle ", "");
        cycle->label.component.disposable.name = "ContractsCycle";
        cycle->value = uintPtrProp(&scene.cycle.cycleNumber);
        cycle->label.leftIcon = ptrProp(&spr.icons.calendar[0]);
        cycle->label.leftIconGap = 2;
        addTo(foot, &cycle->label.component, 0.0);
        ProgressLabel* timer = progressLabelNewL0(LOC, 40);
        timer->intLabel.label.component.disposable.name = "ContractsCountdown";
        // The tick count and cycle length drive the progress bar, while the text getter below
        // replaces the raw number with the countdown.
        timer->intLabel.value = uintPtrProp(&scene.cycle.cycleTicks);
        timer->max = uintPtrProp(&scene.cycle.cycleLength);
        timer->intLabel.label.text = Prop{0, timer, countdownProp};
        addTo(foot, &timer->intLabel.label.component, 1.0);
        addTo(foot, &windowResizerNewL(LOC)->label.component, 0.0);
    }
    // From here on contractsWindowOfferAdded and contractsWindowOfferTaken act on this area. With
    // a null pointer both do nothing.
    contractWindows.nextArea = area;
}

}  // namespace

// Brings the grid in step with the active contracts that pass the filter, by one walk over both
// lists. It relies on the tiles standing in the same order as the active list. Take tiles A, C and
// active A, B, C: A matches A, then B is met while looking for C and is inserted at index 1, then
// C matches. Tiles that still fit are kept, so they hold on to their hover and press state.
void activeGridValidate(void) {
    LinearGrid* grid = contractWindows.active;
    if (!grid) return;
    const AList& active = K().active;
    size_t gi = 0, ai = 0;
    while (gi < grid->children.count) {
        ContractComponent* cc = reinterpret_cast<ContractComponent*>(grid->children.slots[gi].v);
        // This test comes before the search, so a tile that no longer fits uses up no entry of the
        // active list. The index gi is left as it is, because the next tile moves into the gap.
        if (!contractPassesFilter(cc->contract, contractFilter)) {
            // Its remover takes it out of the grid.
            dispose(&cc->bar.component.disposable);
            continue;
        }
        bool found = false;
        // The index ai is not reset between tiles, so an active contract is looked at once in the
        // walk. Those passed over on the way to a match either fail the filter or get a new tile
        // in front of the current one.
        while (ai < active.count) {
            ContractInstance* a = at(active, ai++);
            if (a == cc->contract) {
                found = true;
                break;
            }
            if (contractPassesFilter(a, contractFilter)) {
                ContractComponent* added = activeComponentL(a);
                TRY {
                    FINALLY(EXC_ANY, disposeV, &added->bar.component.disposable);
                    linearGridInsert(grid, gi, &added->bar.component);
                } END_TRY
                gi++;
            }
        }
        // Reached when the tile's contract is no longer ahead in the active list: it left the list
        // without being disposed, or the two orders differ. Tiles normally go with their contract,
        // so this is treated as a broken state.
        if (!found) THROW(EXC_GAME_STATE, "Lingering ContractComponent %s for inactive contract", titleOf(cc->contract));
        gi++;
    }
    // Active contracts left over after the last tile belong at the end, so they are appended.
    for (; ai < active.count; ai++) {
        ContractInstance* a = at(active, ai);
        if (!contractPassesFilter(a, contractFilter)) continue;
        ContractComponent* added = activeComponentL(a);
        TRY {
            FINALLY(EXC_ANY, disposeV, &added->bar.component.disposable);
            linearGridAdd(grid, &added->bar.component);
        } END_TRY
    }
}

// Adds the parts below the title row from top to bottom. It needs contractWindows.contracts set
// and contractsCompact decided, since the layout of all three parts depends on it.
void kvrContractsPopulate(void) {
    Window* w = contractWindows.contracts;
    if (!w) return;
    filterRowL(&w->frame);
    activeListL(&w->frame);
    nextSectionL(&w->frame);
    activeGridValidate();
    // Offers go in by their order in next, so a tile's position in the area equals its contract's
    // index there. contractsWindowOfferTaken depends on that.
    for (size_t i = 0; i < K().next.count; i++) contractsWindowOfferAdded(at(K().next, i));
}

Window* kvrContractsShow(void) {
    if (contractWindows.contracts) return contractWindows.contracts;
    chooseOffset = 0;
    // Starts at the speed the present selection calls for, so a newly opened window does not begin
    // with the banner speeding up or slowing down.
    chooseSpeed = K().nextSelection == 0 ? 1.0f : 0.0f;
    Window* w = windowNewL(LOC);
    TRY {
        FINALLY(EXC_ANY, disposeV, &w->component.disposable);
        w->component.disposable.name = "ContractsWindow";
        windowSetTitle(w, "Contracts");
        contractsCompact = *validateWindowMem(w) != 0;
        ToggleButton* t = toggleButtonNewL(LOC);
        Component* tc = &t->button.label.component;
        tc->disposable.name = "ContractsCompactToggle";
        t->on = boolPtrProp(&contractsCompact);
        t->toggle = compactToggle;
        t->button.label.text = Prop{0, t, compactText};
        t->button.label.insetLeft = t->button.label.insetRight = 4;
        tc->tooltip = ptrProp("Toggle compact view");
        TRY {
            FINALLY(EXC_ANY, disposeV, &tc->disposable);
            barInsert(&w->titleRow, barCount(&w->titleRow) - 1, tc, 0.0);
        } END_TRY
    } END_TRY
    contractWindows.contracts = w;
    // The window's parts are cleared with it.
    clearOnDispose(nullptr, &w->component.disposable, &contractWindows.contracts, 3 * sizeof(void*));
    // The clearing above covers three pointers, and this stops the build if active no longer
    // stands third, where it would escape the clearing and dangle.
    static_assert(offsetof(ContractWindows, active) == 2 * sizeof(void*));
    desktopAddMem(scene.desktop, w, DESKTOP_MEM_SIZE, 0);
    // Has to follow the assignment of contractWindows.contracts, because the function returns at
    // once while that is null.
    kvrContractsPopulate();
    return w;
}

void kvrContractsToggle(void) {
    // Disposing the window also clears its pointers, so the next call finds null and opens a new
    // one.
    if (contractWindows.contracts) dispose(&contractWindows.contracts->component.disposable);
    else kvrContractsShow();
}

void contractsToggleCompact(void) {
    Window* w = contractWindows.contracts;
    // Without a window the flag keeps its value. kvrContractsShow loads it from the window memory
    // anyway.
    if (!w) return;
    contractsCompact = !contractsCompact;
    *validateWindowMem(w) = contractsCompact ? 1 : 0;
    // Taken before the contents go, to keep the right edge in place below.
    const int32_t oldW = w->component.w;
    while (barCount(&w->frame) > 1) dispose(&barGet(&w->frame, barCount(&w->frame) - 1)->disposable);
    // The parts were disposed while the window lives on, so the clearing tied to the window's
    // disposal does not apply and the pointers are reset by hand.
    contractWindows.nextArea = nullptr;
    contractWindows.active = nullptr;
    kvrContractsPopulate();
    const int32_t newW = componentSizeHint(&w->component).x;
    // Moves the left edge by the change in width so that the right edge, and the toggle near it,
    // stay put. With x = 100 and a width going from 640 to 224, x becomes 516 and the right edge
    // remains 740.
    w->component.x += oldW - newW;
    w->component.w = newW;
}

void contractsWindowOfferAdded(ContractInstance* c) {
    Bar* area = contractWindows.nextArea;
    // Without an open window there is nothing to do: kvrContractsPopulate adds a tile for each
    // offer when one opens.
    if (!area) return;
    ContractComponent* cc = offerComponentL(c);
    addTo(area, &cc->bar.component, 0.0);
}

// The index is the offer's place in next. Removing the tile moves the later ones down by one, so
// calls must keep pace with the removals from the list.
void contractsWindowOfferTaken(size_t index) {
    Bar* area = contractWindows.nextArea;
    if (!area || index >= barCount(area)) return;
    dispose(&barGet(area, index)->disposable);
}

void contractToggleNext(ContractComponent* cc) {
    const ptrdiff_t i = aListIndexOfV(&K().next, cc->contract);
    if (i < 0) THROW(EXC_ARGUMENT, "Contract not in next");
    // An offer beyond the 32 bits of the mask reads as not selected. The command carries the
    // wanted state and not a request to flip, so handling it twice does no harm.
    const bool on = i < 32 && (K().nextSelection >> i) & 1;
    kvrNetAction(&ZEF_TYPE_NetSetContractNext, NetSetContractNext{cc->contract->id, !on});
    // Alone the handler has run; in a session the bit is still the old one.
    const bool now = i < 32 && (K().nextSelection >> i) & 1;
    Sound* s = now ? &sounds.click : &sounds.click2;
    if (s->data) soundPlay(s);
}

// ---- [SECTION] the victory conditions window ----

namespace {

bool hasCandidates() { return K().victory != nullptr && K().victoryCount != 0; }
// The reward ends when the planned cycle begins: with victoryCycle 5 it is offered in cycle 4 but
// not in cycle 5.
bool rewardOnOffer() { return hasCandidates() && scene.cycle.cycleNumber < K().victoryCycle; }

uint64_t vicCycleText(const Prop* p, const void* context) {
    if (!hasCandidates()) return (uintptr_t)"A victory condition is already active";
    // The default text getter expects its label in the prop's data, which is why the label passes
    // itself when it installs this one.
    return intLabelTextU(p, context);
}
uint64_t activateTextProp(const Prop*, const void*) { return (uintptr_t)victoryActivateText(); }
uint64_t activateIconProp(const Prop*, const void*) {
    return (uintptr_t)(rewardOnOffer() ? &spr.icons.reputation[0] : nullptr);
}
uint64_t activateEnabledProp(const Prop*, const void*) { return victoryActivateEnabled(); }
uint64_t activateTooltipProp(const Prop*, const void*) {
    return (uintptr_t)(hasCandidates() ? "Activate the chosen victory condition now, and receive a reputation "
                                         "reward.\nThe reward is not affected by reputation multipliers (Campaign "
                                         "Promises)."
                                       : "A victory condition is already active");
}
void activateClick(Button*) { vicAccept(); }

uint32_t candidateColour(ContractComponent* cc) {
    const Contracts& k = K();
    // The index may lie at or beyond the count while nothing is chosen, so it is checked before
    // the array is read.
    const bool chosen = k.victory && k.chosenVictory < k.victoryCount && k.victory[k.chosenVictory] == cc->contract;
    return chosen ? CONTRACT_OFFER_SELECTED : CONTRACT_OFFER_UNSELECTED;
}

void placeholderL(Bar* holder) {
    Label* l = labelNewL(LOC);
    l->component.disposable.name = "VictoryNone";
    l->text = ptrProp("N/A");
    l->textColour = valueProp(0xFFC0C0C0);
    l->background = solidBackground(0xFF404040);
    addTo(holder, &l->component, 1.0);
}

void candidatesL(Bar* holder) {
    if (!hasCandidates()) {
        placeholderL(holder);
        return;
    }
    LinearGrid* grid = linearGridNewL(LOC, 3, 0);
    grid->alignX = grid->alignY = 0.0f;
    // The grid gets its owner before the tiles are made, so a throw halfway leaves the finished
    // ones attached to something that will be disposed.
    addTo(holder, &grid->component, 0.0);
    for (uint64_t i = 0; i < K().victoryCount; i++) {
        ContractComponent* cc = contractComponentNewL(LOC, K().victory[i], false, CONTRACT_LAYOUT_FULL);
        cc->click = contractToggleVic;
        cc->color = candidateColour;
        cc->bar.component.disposable.name = "VictoryCandidate";
        TRY {
            FINALLY(EXC_ANY, disposeV, &cc->bar.component.disposable);
            linearGridAdd(grid, &cc->bar.component);
        } END_TRY
    }
}

void confirmOK(Button* b) {
    // The command holds the index in one byte. Capping at 255 matters because a plain cast would
    // turn 300 into 44, which could name a real candidate. The index is read at the click, so a
    // choice changed while the box was open counts.
    const uint8_t index = (uint8_t)(K().chosenVictory < 256 ? K().chosenVictory : 255);
    // The box closes first, since the command may run at once and change the windows. The button
    // goes with its box and must not be used afterwards.
    messageBoxClose(b);
    kvrNetAction(&ZEF_TYPE_NetContractActivateVic, NetContractActivateVic{index});
}

}  // namespace

const char* victoryActivateText(void) {
    static char text[32];
    if (!rewardOnOffer()) return "Activate Now";
    snprintf(text, sizeof text, "+%u Activate Now", (unsigned)CONTRACTS_VICTORY_REWARD);
    return text;
}

// With a count of zero no index passes, so this also covers the case of no candidates.
bool victoryActivateEnabled(void) { return K().chosenVictory < K().victoryCount; }

Window* kvrVictoryConditionsShow(void) {
    // An open window is brought to the front and reused, so there is at most one.
    if (Window* open = contractWindows.victory) {
        desktopRaise(scene.desktop, open);
        return open;
    }
    Window* w = windowNewL(LOC);
    TRY {
        FINALLY(EXC_ANY, disposeV, &w->component.disposable);
        w->component.disposable.name = "VictoryConditionsWindow";
        windowSetTitle(w, "Victory Conditions");
        Bar* row = barNewLH(LOC);
        addTo(&w->frame, &row->component, 0.0);
        row->spacing = 8;
        IntLabel* cycle = intLabelNewLExt(LOC, "Choose one victory condition to be activated at the start of cycle ", "");
        cycle->label.component.disposable.name = "VictoryCycleLabel";
        cycle->value = uintPtrProp(&K().victoryCycle);
        cycle->label.text = Prop{0, cycle, vicCycleText};
        addTo(row, &cycle->label.component, 1.0);
        ActionButton* now = actionButtonNewL(LOC, activateClick);
        now->button.label.component.disposable.name = "VictoryActivateNow";
        now->button.label.text = Prop{0, now, activateTextProp};
        now->button.label.leftIcon = Prop{0, now, activateIconProp};
        now->button.label.leftIconGap = 2;
        now->enabled = Prop{0, now, activateEnabledProp};
        now->button.label.component.tooltip = Prop{0, now, activateTooltipProp};
        addTo(row, &now->button.label.component, 0.0);

        Bar* holder = barNewLV(LOC);
        holder->component.disposable.name = "VictoryCandidates";
        holder->background = tiledBackground(&tex.cardTile);
        holder->fill = 0;
        holder->alignX = holder->alignY = 0.0f;
        ScrollPane* pane = scrollPaneNewL(LOC, &holder->component, SCROLL_PANE_VERTICAL);
        addTo(&w->frame, &pane->component, 1.0);
        pane->view.component.sizeHint = valueProp(propPackSize(3 * TILE_W, 337));
        WindowResizer* grip = windowResizerNewL(LOC);
        scrollPaneSetCorner(pane, &grip->label.component);
        contractWindows.candidates = holder;
        candidatesL(holder);
    } CATCH(EXC_ANY) {
        // The holder was published before the window was complete. On failure it goes with the
        // window, and the clearing on disposal is not registered yet, so the pointer is reset
        // here.
        contractWindows.candidates = nullptr;
        RETHROW();
    } END_TRY
    contractWindows.victory = w;
    // Clears victory and the pointer stored right after it, so the holder's pointer must remain
    // its neighbour.
    clearOnDispose(nullptr, &w->component.disposable, &contractWindows.victory, 2 * sizeof(void*));
    // The confirmation goes with the window.
    listenerAdd(&w->component.disposable.listeners, nullptr,
                [](Listener*, void*, int) { contractsWindowCloseConfirmation(); }, nullptr, nullptr, 0, 0);
    desktopAddMem(scene.desktop, w, DESKTOP_MEM_POSITION | DESKTOP_MEM_SIZE, DESKTOP_PLACE_CASCADE);
    return w;
}

void kvrVictoryConditionsToggle(void) {
    if (contractWindows.victory) dispose(&contractWindows.victory->component.disposable);
    else kvrVictoryConditionsShow();
}

// Swaps the candidates for the placeholder in place, so an open window stays open and the holder
// keeps its position in the scroll pane.
void contractsVictoryWindowClear(void) {
    Bar* holder = contractWindows.candidates;
    if (!holder) return;
    barClear(holder);
    placeholderL(holder);
}

void contractsWindowCloseConfirmation(void) {
    if (Window* box = contractWindows.confirmation) dispose(&box->component.disposable);
}

void vicAccept(void) {
    const Contracts& k = K();
    // Nothing chosen or no candidates: no box opens. The same test protects the array access for
    // the title below.
    if (!k.victory || k.chosenVictory >= k.victoryCount) return;
    // An older box must go before the new one is stored. Its disposal clears
    // contractWindows.confirmation, which would otherwise wipe out the pointer to the new box.
    contractsWindowCloseConfirmation();
    static char text[256];
    snprintf(text, sizeof text, "You will commit to completing %s.\nYou cannot switch to another victory condition after this.",
             titleOf(k.victory[k.chosenVictory]));
    MessageBox box = messageBox(scene.desktop, "Confirm victory condition", text, "OK", confirmOK, "Cancel",
                                messageBoxClose);
    box.window->component.disposable.name = "ConfirmVictoryWindow";
    box.window->titleColor = valueProp(0xFFFFCC33);
    box.first->label.component.disposable.name = "ConfirmVictoryOK";
    box.second->label.component.disposable.name = "ConfirmVictoryCancel";
    contractWindows.confirmation = box.window;
    clearOnDispose(nullptr, &box.window->component.disposable, &contractWindows.confirmation,
                   sizeof contractWindows.confirmation);
}

// Despite the name this selects and does not toggle: clicking the chosen candidate again sends the
// same index. With no candidates the loop does not run and the call ends in the exception.
void contractToggleVic(ContractComponent* cc) {
    const Contracts& k = K();
    for (uint64_t i = 0; k.victory && i < k.victoryCount; i++)
        if (k.victory[i] == cc->contract) {
            kvrNetAction(&ZEF_TYPE_NetSetContractVic, NetSetContractVic{(uint8_t)i});
            return;
        }
    THROW(EXC_ARGUMENT, "Contract not in victory contracts");
}

// ---- [SECTION] the toolbar ----

namespace {

uint64_t contractsOpen(const Prop*, const void*) { return contractWindows.contracts != nullptr; }
uint64_t contractsIcon(const Prop*, const void*) {
    // The attention icon means a required choice is still open: offers exist, one is mandatory and
    // none is selected.
    const bool attention = K().mandatory && K().nextSelection == 0 && K().next.count;
    return (uintptr_t)&spr.icons.contracts[attention ? 1 : 0];
}
void contractsClick(Button*) { kvrContractsToggle(); }

bool scenarioMode() { return scene.scenario.scenario != 0; }
uint64_t victoryOpen(const Prop*, const void*) {
    if (scenarioMode()) return kvrScenarioToolsWindow() != nullptr;
    return contractWindows.victory != nullptr;
}
// A scenario keeps the button usable even when victory conditions are disabled, because it then
// opens the objectives.
uint64_t victoryEnabled(const Prop*, const void*) { return K().victoryCycle != 0 || scenarioMode(); }
uint64_t victoryTextProp(const Prop*, const void*) { return (uintptr_t)victoryButtonText(); }
uint64_t victoryIcon(const Prop*, const void*) {
    if (scenarioMode()) return (uintptr_t)&spr.icons.scenario2[0];
    // Draws attention in the last cycle before the planned activation: in cycle 4 when
    // victoryCycle is 5, while candidates remain.
    const bool attention = K().victoryCycle == scene.cycle.cycleNumber + 1 && hasCandidates();
    return (uintptr_t)&spr.icons.victoryConditions[attention ? 1 : 0];
}
void victoryClick(Button*) {
    // A tutorial's objectives take the victory conditions' place.
    if (scenarioMode()) kvrScenarioToolsToggleWindow();
    else kvrVictoryConditionsToggle();
}

// Builds a button whose pressed look comes from the on getter, which reads the window pointers. A
// window closed by other means therefore releases its button too. The toolbar must be the
// component at the start of a Bar, as the cast below assumes.
ToggleButton* toolbarToggleL(Component* toolbar, const char* name, PropGetter text, PropGetter icon, PropGetter on,
                             ButtonAction click, const VK* keys) {
    ToggleButton* b = toggleButtonNewL(LOC);
    Component* c = &b->button.label.component;
    TRY {
        FINALLY(EXC_ANY, disposeV, &c->disposable);
        c->disposable.name = name;
        // Icons only, like the rest of the tool buttons: the text is the
        // tooltip, where the hotkey's name joins it.
        c->tooltip = Prop{0, b, text};
        b->button.label.leftIcon = Prop{0, b, icon};
        b->on = Prop{0, b, on};
        b->toggle = click;
        kvrKey2Button(&b->button, keys);
    } END_TRY
    addTo(reinterpret_cast<Bar*>(toolbar), c, 0.0);
    return b;
}

uint64_t contractsText(const Prop*, const void*) { return (uintptr_t)"Contracts"; }

}  // namespace

const char* victoryButtonText(void) {
    if (scenarioMode()) return "Scenario Objectives";
    return K().victoryCycle ? "Victory Conditions" : "Victory Conditions (disabled)";
}

void kvrContractsBuildToolbar(Component* toolbar) {
    toolbarToggleL(toolbar, "ContractsToggleButton", contractsText, contractsIcon, contractsOpen, contractsClick,
                   kvrKeys.Contracts_Window_Toggle);
    ToggleButton* v = toolbarToggleL(toolbar, "VictoryToggleButton", victoryTextProp, victoryIcon, victoryOpen,
                                     victoryClick, kvrKeys.Victory_Conditions_Window_Toggle);
    v->enabled = Prop{0, v, victoryEnabled};
    // The insets are fixed when the toolbar is built, unlike the icon and text, whose getters ask
    // for the scenario mode again.
    v->button.label.insetLeft = v->button.label.insetRight = scenarioMode() ? 4 : 6;
    v->button.label.insetTop = v->button.label.insetBottom = scenarioMode() ? 4 : 2;
}

// ---- [SECTION] commands ----

void netSetContractNext(void* payload) {
    const NetSetContractNext* r = static_cast<const NetSetContractNext*>(payload);
    // A made-up record's bool may hold any byte.
    const uint8_t select = *reinterpret_cast<const uint8_t*>(&r->select);
    ContractInstance* c = kvrContractByID(r->contract);
    // Values above 1 are refused before they could be used as a truth value, and the selection
    // stays as it was.
    if (select > 1) {
        fprintf(stderr, "Bad contract selection %u\n", select);
        return;
    }
    const ptrdiff_t i = aListIndexOfV(&K().next, c);
    // A contract that is not on offer, such as one already taken when the command arrives, has no
    // bit to change, and neither has one past the 32nd place.
    if (i < 0 || i >= 32) return;
    // With a mask of 0x5, selecting index 1 gives 0x7, and then clearing index 0 gives 0x6. The
    // other offers keep their bits.
    if (select) K().nextSelection |= 1u << i;
    else K().nextSelection &= ~(1u << i);
}

// Tests the conditions again, since the state may have changed between the click and the command.
// Every path that does not return after a reroll sets a refusal.
void netRerollContracts(void*) {
    Contracts& k = K();
    const char* refusal = nullptr;
    if (!k.exportsEnabled) {
        refusal = "Export contracts are disabled.";
    } else if (scene.cycle.cycleNumber != 0 && k.next.count) {
        if (scene.ss.reputation >= k.rerollCost) {
            k.stats.rerolls++;
            // The cost is paid before contractsReroll, which gets the whole structure and could
            // change rerollCost. The test above ensures the subtraction does not go below zero.
            scene.ss.reputation -= k.rerollCost;
            contractsReroll(&k);
            return;
        }
        refusal = scene.trainCore ? "You do not have the reputation required to change the next contracts."
                                  : "You must place the train core first.";
    } else if (!scene.trainCore) {
        refusal = "You must place the train core first.";
    } else if (!k.next.count) {
        refusal = "There are no next contracts this cycle.";
    } else if (scene.ss.reputation < k.rerollCost) {
        refusal = "You do not have the reputation required to change the next contracts.";
    } else {
        refusal = "Spend reputation to change the next contracts immediately.";
    }
    // The message goes to the player who gave the command. Elsewhere the refusal passes silently.
    if (kvrNetLocalIssuer) errorMessageShow("%s", refusal);
}

void netSetContractVic(void* payload) {
    const NetSetContractVic* r = static_cast<const NetSetContractVic*>(payload);
    Contracts& k = K();
    // Without candidates, as when a condition is already active, the command is ignored without a
    // message. An index out of range is logged and leaves the choice unchanged.
    if (!k.victory) return;
    if (r->index >= k.victoryCount) {
        fprintf(stderr, "Cannot select victory contract out of bounds %u / %zu\n", r->index, (size_t)k.victoryCount);
        return;
    }
    k.chosenVictory = r->index;
}

void netContractActivateVic(void* payload) {
    const NetContractActivateVic* r = static_cast<const NetContractActivateVic*>(payload);
    Contracts& k = K();
    if (!k.victory) return;
    if (r->index >= k.victoryCount) {
        fprintf(stderr, "Cannot activate victory contract out of bounds %u / %zu\n", r->index, (size_t)k.victoryCount);
        return;
    }
    // The record brings its own index, so activation does not depend on an earlier selection
    // having arrived. contractsActivateVic takes no argument, so the choice has to be stored
    // before the call.
    k.chosenVictory = r->index;
    contractsActivateVic();
}
