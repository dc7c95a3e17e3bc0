/*
 * Builds and runs the screen shown when a game has ended, reading its figures from the global
 * scene. scoreScreenInit checks the cause, allocates the screen, ties its life to the scene and
 * puts its page on the card stack; build then fills the page and also records the completed
 * scenario or the earned achievements. Some labels read the scene through getters while the screen
 * shows, others hold a number taken once at the build. ssUpdate advances a counter that widens the
 * column and, at 0, stops the scene. Both exit buttons dispose the screen before they act.
 */
#include "menus/ScoreScreen.h"

#include <GL/gl.h>
#include <math.h>
#include <string.h>

#include "Achievements.h"
#include "AssetCatalogues.h"
#include "Exception.h"
#include "KVRNet.h"
#include "MapGen.h"
#include "Memory.h"
#include "Resources.h"
#include "Scene.h"
#include "Struts.h"
#include "gui/Button.h"
#include "gui/CardStack.h"
#include "gui/Filler.h"
#include "gui/GUI.h"
#include "gui/Label.h"
#include "gui/LinearGrid.h"
#include "gui/PaintUtil.h"
#include "gui/Scroll.h"
#include "gui/Separator.h"
#include "math/Color.h"
#include "menus/TrainMenu.h"
#include "scenario/Scenario.h"
#include "structures/House.h"
#include "structures/Industry.h"
#include "structures/Port.h"
#include "structures/TownHall.h"
#include "tool/SystemTools.h"

namespace {

// Indices into a dock's exportTotals, in the same order as kvrResourceByIndex. If the resource
// order changes, these must follow, or the wood check in ssVictoryAchievements looks at the wrong
// goods.
constexpr uint32_t ORD_LOGS = 4, ORD_LUMBER = 5;

// The screen now showing, or null. It is not an owner: the scene's disposal takes the screen, and
// currentGone clears this pointer.
ScoreScreen* current;

// Compares before clearing, so the end of an older screen does not wipe the pointer to a newer
// one.
void currentGone(Listener* key, void*, int) {
    if (current == key->data) current = nullptr;
}

GuiStyle* style() { return guiRoot.style; }
// Takes the style current at the call, so build must run after scoreScreenInit has made
// guiStyleRose current.
uint32_t styleColour(uint32_t slot) { return guiRoot.style->colors[slot]; }

// ---- [SECTION] live values ----
// The getters read through the scene each time: a dock, the core's industry
// or the town may go while the screen shows.

uint64_t coreAmount(const Prop* p, const void*) {
    // The resource index is stored in the pointer itself; p->data is not an address here and must
    // not be dereferenced.
    const uint32_t i = (uint32_t)(uintptr_t)p->data;
    return scene.coreIndustry ? (uint64_t)(uint32_t)scene.coreIndustry->stock.amount[i] : 0;
}

// In thousandths: the label shows whole units.
uint64_t dockTotal(KVRPort* dock, uint32_t i) { return dock ? dock->exportTotals[i] : 0; }
uint64_t exportedUnits(const Prop* p, const void*) {
    return dockTotal(kvrExportDock(), (uint32_t)(uintptr_t)p->data);
}
// The import dock is read through exportTotals as well: on that dock the field stands for the
// imported amount.
uint64_t importedUnits(const Prop* p, const void*) {
    return dockTotal(kvrImportDock(), (uint32_t)(uintptr_t)p->data);
}

// p->data points at the counter, so the label follows it. The division drops the remainder: 2999
// is shown as 2.
uint64_t thousandthsAsUnits(const Prop* p, const void*) { return *static_cast<const uint64_t*>(p->data) / 1000; }
uint64_t shownFixed(const Prop* p, const void*) { return p->value; }

// Used as a getter, so it is asked again while the screen shows and falls to 0 if the town hall
// goes.
uint64_t highestAnger(const Prop*, const void*) {
    return scene.townHall ? reinterpret_cast<const KVRTownHall*>(scene.townHall)->maxAngerPercent : 0;
}

// Called once by buildStatistics and frozen in a fixedProp, unlike highestAnger.
uint64_t cumulativeAnger() {
    return scene.townHall ? reinterpret_cast<const KVRTownHall*>(scene.townHall)->cumulativeAnger : 0;
}

// Goes through the town hall to its industry; with either missing the count is 0, so the
// statistics can be built for a game without a town.
uint64_t townCounter(const char* name) {
    const KVRIndustry* town = scene.townHall ? scene.townHall->industry : nullptr;
    return town ? kvrTownCounter(town, name) : 0;
}

// ---- [SECTION] labels ----

Label* textLabel(const char* text, float alignX = 0.0f) {
    Label* l = labelNewL(LOC);
    l->text = ptrProp(text);
    l->alignX = alignX;
    return l;
}

void withIcon(Label* l, const Sprite* icon, int32_t gap) {
    l->leftIcon = ptrProp(icon);
    l->leftIconGap = gap;
}

// The text prop carries the label itself as its data, so the text getter is handed the label whose
// value it must format. The value prop may be live or fixed; this function makes no difference
// between them.
IntLabel* uintLabel(Prop value, const Sprite* icon, int32_t gap, const char* suffix = "") {
    IntLabel* l = intLabelNewLExt(LOC, "", suffix);
    l->value = value;
    l->label.text = Prop{0, l, intLabelTextU};
    l->label.alignX = 0;
    if (icon) withIcon(&l->label, icon, gap);
    return l;
}

// The caller picks the text getter because the 64-bit figures come in different units: plain
// counts, power, and amounts in thousandths.
IntLabel64* uint64Label(Prop value, PropGetter text, const Sprite* icon, int32_t gap, const char* suffix = "") {
    IntLabel64* l = intLabel64NewLExt(LOC, "", suffix);
    l->value = value;
    l->label.text = Prop{0, l, text};
    l->label.alignX = 0;
    if (icon) withIcon(&l->label, icon, gap);
    return l;
}

IntLabel* amountLabel(Prop value) {
    IntLabel* l = intLabelNewLExt(LOC, "", "");
    l->value = value;
    l->label.text = Prop{0, l, kvrAmountLabelText};
    l->label.font = &fonts.ubuntu12M;
    return l;
}

// Takes the raw thousandths, as its text getter does the conversion. A value already passed
// through thousandthsAsUnits would be divided twice.
IntLabel64* unitsLabel(Prop value) {
    IntLabel64* l = uint64Label(value, kvrAmountUnitsLabelText, nullptr, 0);
    l->label.font = &fonts.ubuntu12M;
    l->label.alignX = 0.5f;
    return l;
}

IntLabel* countLabel(Prop value) {
    IntLabel* l = uintLabel(value, nullptr, 0);
    l->label.alignX = 0.5f;
    return l;
}

// Keeps the number in the prop's own value field, which shownFixed hands back. Use it for sums and
// figures that must not move after the build; it needs no storage that outlives the call.
Prop fixedProp(uint64_t v) { return Prop{v, nullptr, shownFixed}; }

// ---- [SECTION] the header ----

const char* causeText(uint8_t gameOver, uint8_t cause) {
    // What cause means depends on gameOver: an achievement for 1, a scenario for 2, and unread for
    // 3 and 4. An achievement or scenario without a record gives an empty text, not an error.
    switch (gameOver) {
        case 1: {
            const ZefEnumValue_KVRAchievement* a = zefAttr_KVRAchievement(cause);
            return a ? a->title : "";
        }
        case 2: {
            const KVRScenarioInfo* s = zefAttr_KVRScenario(cause);
            return s ? s->title : "";
        }
        case 3: return "Too much stigma";
        case 4: return "Out of time";
    }
    // Reached only for a gameOver outside 1 to 4. scoreScreenInit refuses the same values earlier,
    // so the two ranges must be changed together.
    THROW(EXC_ARGUMENT, "No game over cause");
}

// Has no error case: the default stands for 4 and relies on the range check in scoreScreenInit.
const char* outcomeLine(uint8_t gameOver) {
    switch (gameOver) {
        case 1: return "You have achieved your victory condition.";
        case 2: return "You have completed this scenario.";
        case 3: return "You were voted out of office for gross misconduct.";
        default: return "Your time in office has run out.";
    }
}

void buildHeader(Bar* column) {
    Bar* header = barNewLH(LOC);
    barAdd(column, &header->component, 0.0);
    header->component.disposable.name = "ssHeader";
    header->insets = GuiInsets{0, 5, 0, 5};
    header->spacing = 16;
    // The style's address goes along as the painter's data, so headerBG keeps the colours of the
    // style the header was built in, even if another style becomes current later.
    header->background = Background{(uint64_t)(uintptr_t)style(), headerBG};
    const uint8_t over = scene.ss.gameOver;
    Label* mode = textLabel(kvrGameModeName(scene.ss.gameMode), 0.5f);
    barAdd(header, &mode->component, 1.0);
    mode->component.disposable.name = "ssMode";
    mode->font = &fonts.ubuntu16;
    // Causes 3 and 4 share the last icon, as they share the "Game Over" text below. The icon is
    // then set on both sides of the outcome.
    const Sprite* icon = over == 2   ? &spr.icons.scenario2[0]
                         : over == 1 ? &spr.icons.victoryConditions[0]
                                     : &spr.icons.reputation2[1];
    Label* outcome = textLabel(over == 2 ? "Completed" : over == 1 ? "Victory" : "Game Over", 0.5f);
    barAdd(header, &outcome->component, 1.0);
    outcome->component.disposable.name = "ssOutcome";
    outcome->font = &fonts.ubuntu16;
    withIcon(outcome, icon, 3);
    outcome->rightIcon = ptrProp(icon);
    outcome->rightIconGap = 3;
    Label* cause = textLabel(causeText(over, scene.ss.victoryOrScenario), 0.5f);
    barAdd(header, &cause->component, 1.0);
    cause->component.disposable.name = "ssCause";
    cause->font = &fonts.ubuntu16;
}

// ---- [SECTION] the resource table ----

struct Column {
    const Sprite* icon;
    const char* tooltip;
};

// Counts the columns right of the row icon, so the grid is 1 + 9 = 10 cells wide. Children fill it
// row by row: a row that adds more or fewer than ten cells shifts all the cells after it.
constexpr int RESOURCE_COLUMNS = 9;

void addHeaderIcon(LinearGrid* grid, const Column& c) {
    Label* l = labelNewL(LOC);
    linearGridAdd(grid, &l->component);
    l->leftIcon = ptrProp(c.icon);
    l->component.tooltip = ptrProp(c.tooltip);
    l->component.sizeHint.value = propPackSize(32, 0);
}

void addRowIcon(LinearGrid* grid, const Sprite* icon, const char* tooltip) {
    Label* l = labelNewL(LOC);
    linearGridAdd(grid, &l->component);
    l->leftIcon = ptrProp(icon);
    l->component.tooltip = ptrProp(tooltip);
}

// Adds a heading row, one row a resource and a sum row. The cells of a resource row read the scene
// live, while the sum row is added up during the loop and stays fixed.
void buildResourceTable(Bar* body) {
    LinearGrid* grid = linearGridNewL(LOC, 1 + RESOURCE_COLUMNS, 0);
    barAdd(body, &grid->component, 0.0);
    grid->component.disposable.name = "ssResources";
    linearGridSetWeights(grid, 1.0);
    grid->hgap = grid->vgap = 5;
    grid->background = Background{0, resourceTableBackground};
    const Column columns[RESOURCE_COLUMNS] = {
        {&spr.icons.trainCore[0], "Final amount in Train Core"},
        {&spr.icons.exports[0], "Export contracts activated"},
        {&spr.icons.exports[1], "Export contracts completed"},
        {&spr.icons.repeat[0], "Export contract completions including repeats"},
        {&spr.icons.port[0], "Exported amount"},
        {&spr.icons.imports[0], "Import contracts activated"},
        {&spr.icons.imports[1], "Import contracts completed"},
        {&spr.icons.airDrop[0], "Number of instant imports"},
        {&spr.icons.port[1], "Imported amount"},
    };
    // Fills the cell above the row icons; without it each heading icon would stand one column too
    // far left.
    Filler* corner = fillerNewL(LOC);
    linearGridAdd(grid, &corner->component);
    for (const Column& c : columns) addHeaderIcon(grid, c);

    // The sum row's values, as they stand now.
    uint32_t core = 0, tallies[6] = {};
    uint64_t exported = 0, imported = 0;
    ContractStats& stats = scene.contracts.stats;
    for (uint32_t i = 0; i < KVR_RESOURCE_COUNT; i++) {
        addRowIcon(grid, &spr.icons.resources[i], kvrResourceByIndex(i)->displayName);
        // A pattern without a getter: the copies below add their own getter and share the index.
        const Prop ordinal = Prop{0, (void*)(uintptr_t)i, nullptr};
        Prop amount = ordinal;
        amount.getter = coreAmount;
        linearGridAdd(grid, &amountLabel(amount)->label.component);
        // The order follows the headings: 0 to 2 are the export counts, 3 to 5 the import counts,
        // with the exported amount between them. So k = 2 lands in grid column 4 and k = 3 in
        // column 6, counted from 0. The units fields stand under the repeats heading and the
        // instant imports heading.
        uint32_t* cells[6] = {&stats.exports[i].accepted, &stats.exports[i].completions, &stats.exports[i].units,
                              &stats.imports[i].accepted, &stats.imports[i].completions, &stats.imports[i].units};
        for (int k = 0; k < 3; k++) linearGridAdd(grid, &countLabel(uintPtrProp(cells[k]))->label.component);
        Prop out = ordinal;
        out.getter = exportedUnits;
        linearGridAdd(grid, &unitsLabel(out)->label.component);
        for (int k = 3; k < 6; k++) linearGridAdd(grid, &countLabel(uintPtrProp(cells[k]))->label.component);
        Prop in = ordinal;
        in.getter = importedUnits;
        linearGridAdd(grid, &unitsLabel(in)->label.component);
        // Calls the getters with the very props the row's labels use, so a missing core or dock
        // adds 0 to the sum just as it shows 0 in the row.
        core += (uint32_t)coreAmount(&amount, nullptr);
        for (int k = 0; k < 6; k++) tallies[k] += *cells[k];
        exported += exportedUnits(&out, nullptr);
        imported += importedUnits(&in, nullptr);
    }
    addRowIcon(grid, &spr.icons.anyCargo[0], "Sum of all resources");
    linearGridAdd(grid, &amountLabel(fixedProp(core))->label.component);
    // Must repeat the cell order of the resource rows, three counts, an amount, three counts, an
    // amount, or the sums stand under the wrong headings.
    for (int k = 0; k < 3; k++) linearGridAdd(grid, &countLabel(fixedProp(tallies[k]))->label.component);
    linearGridAdd(grid, &unitsLabel(fixedProp(exported))->label.component);
    for (int k = 3; k < 6; k++) linearGridAdd(grid, &countLabel(fixedProp(tallies[k]))->label.component);
    linearGridAdd(grid, &unitsLabel(fixedProp(imported))->label.component);
}

// ---- [SECTION] the statistics grid ----

void addCell(LinearGrid* grid, Component* c) { linearGridAdd(grid, c); }
void addName(LinearGrid* grid, const char* text) { addCell(grid, &textLabel(text)->component); }

void buildStatistics(Bar* body) {
    // Four columns hold two pairs of name and value a row, so cells must be added in fours. One
    // forgotten value would put names under values from there on.
    LinearGrid* grid = linearGridNewL(LOC, 4, 0);
    barAdd(body, &grid->component, 0.0);
    grid->component.disposable.name = "ssStatistics";
    linearGridSetWeights(grid, 1.0);
    grid->hgap = grid->vgap = 5;
    KVRSceneState& ss = scene.ss;

    // The town's figures, fixed at the build.
    const uint64_t houses = townCounter(KVR_HOUSE_COUNT);
    // largest is the count of the most frequent house type and types the number of types with at
    // least one house. Counts of 3, 0 and 5 give largest 5 and types 2.
    uint64_t largest = 0, types = 0;
    for (uint32_t t = 0; t < KVR_HOUSE_TYPE_COUNT; t++) {
        const uint64_t n = townCounter(kvrHouseTypes[t].name);
        types += n != 0;
        if (n > largest) largest = n;
    }

    // Takes an address, not a number, so the label follows the peak in scene.power and the field
    // must live as long as the label.
    auto power = [&](uint64_t* watts) {
        IntLabel64* l = uint64Label(u64PtrProp(watts), kvrPowerLabelText64, &spr.icons.electricity[0], 0);
        l->label.font = &fonts.ubuntu12M;
        return &l->label.component;
    };

    addName(grid, "Final reputation");
    addCell(grid, &uintLabel(uintPtrProp(&ss.reputation), &spr.icons.reputation[0], 0)->label.component);
    addName(grid, "Final stigma");
    addCell(grid, &uintLabel(uintPtrProp(&ss.stigma), &spr.icons.reputation[1], 0)->label.component);

    addName(grid, "Cumulative reputation");
    addCell(grid, &uintLabel(uintPtrProp(&ss.gainedReputation), &spr.icons.reputation[0], 0)->label.component);
    addName(grid, "Cumulative stigma");
    addCell(grid, &uintLabel(uintPtrProp(&ss.gainedStigma), &spr.icons.reputation[1], 0)->label.component);

    addName(grid, "Peak power capacity");
    addCell(grid, power(&scene.power.maxCapacity));
    addName(grid, "Cumulative anger");
    IntLabel64* anger = uint64Label(fixedProp(cumulativeAnger()), intLabel64TextU, &spr.icons.anger[0], 0);
    anger->label.font = &fonts.ubuntu12M;
    addCell(grid, &anger->label.component);

    addName(grid, "Peak power generation");
    addCell(grid, power(&scene.power.maxSupply));
    addName(grid, "Highest anger");
    // A live getter, whereas the cumulative anger above was read once. If the town hall went while
    // the screen showed, this would drop to 0 and that one would stay.
    IntLabel* highest = uintLabel(Prop{0, nullptr, highestAnger}, &spr.icons.anger[0], 0, "%");
    highest->label.font = &fonts.ubuntu12M;
    addCell(grid, &highest->label.component);

    addName(grid, "Peak power demand");
    addCell(grid, power(&scene.power.maxDemand));
    addName(grid, "Town size");
    addCell(grid, &uint64Label(fixedProp(houses), intLabel64TextU, &spr.icons.housing[0], 0)->label.component);

    addName(grid, "Petroleum produced/imported");
    // The produced amount is kept in thousandths and is divided on each read; the prop holds the
    // address of the counter in the scene state.
    IntLabel64* petroleum = uint64Label(Prop{0, &ss.petroleumProduced, thousandthsAsUnits}, intLabel64TextU,
                                        &spr.icons.petroleumLimit[0], 3);
    petroleum->label.font = &fonts.ubuntu12M;
    addCell(grid, &petroleum->label.component);
    addName(grid, "Unique house types");
    addCell(grid, &uint64Label(fixedProp(types), intLabel64TextU, nullptr, 0)->label.component);

    addName(grid, "Landscaping score");
    addCell(grid, &uintLabel(uintPtrProp(&ss.landscapingCount), &spr.icons.landscaping12[0], 3)->label.component);
    addName(grid, "House variation");
    // Both inputs come from the loop above, so the percentage is fixed at the build.
    addCell(grid, &uintLabel(fixedProp(ssHouseVariation(houses, largest)), nullptr, 0, "%")->label.component);

    addName(grid, "Trees cut");
    IntLabel* trees = uintLabel(uintPtrProp(&ss.treesCut), &spr.icons.tree[0], 5);
    trees->label.insetLeft += 2;
    addCell(grid, &trees->label.component);
    addName(grid, "Town diversity score");
    addCell(grid, &uint64Label(fixedProp(townCounter(KVR_HOUSE_DIVERSITY)), intLabel64TextU, nullptr, 0)
                       ->label.component);

    // The dice keep their own colours: the icons carry a dark outline, and a
    // tint in the dark label text colour would leave a black square.
    addName(grid, "Contract rerolls");
    IntLabel* rerolls = uintLabel(uintPtrProp(&scene.contracts.stats.rerolls), &spr.icons.die[0], 3);
    addCell(grid, &rerolls->label.component);
    addName(grid, "Combustion engines");
    addCell(grid, &textLabel(ss.combustionUsed ? "used" : "not used")->component);

    addName(grid, "Shop rerolls");
    IntLabel* shop = uintLabel(uintPtrProp(&scene.cardShop.rerolls), &spr.icons.die[0], 3);
    addCell(grid, &shop->label.component);
    addName(grid, "Electric engines");
    addCell(grid, &textLabel(ss.electricUsed ? "used" : "not used")->component);

    addName(grid, "Cards bought");
    addCell(grid, &uintLabel(uintPtrProp(&scene.cardShop.purchases), &spr.icons.cards12[0], 3)->label.component);
    addName(grid, "Delivered amount of best train");
    addCell(grid, &uint64Label(Prop{0, &ss.highestDeliveredAmount, thousandthsAsUnits}, intLabel64TextU,
                               &spr.icons.crate[0], 3)
                       ->label.component);

    addName(grid, "Number of card slots");
    // The field is a single byte and needs the byte reader: uintPtrProp would take the
    // neighbouring bytes into the number. The same holds for the two tile distances below.
    IntLabel* slots = uintLabel(u8PtrProp(&ss.cardSlots), &spr.icons.cardSlot[0], 5);
    slots->label.insetLeft += 2;
    addCell(grid, &slots->label.component);
    addName(grid, "Train loading speed multiplier");
    // The stored speed is in tenths of a percent: 1250 is shown as 125%, and 1255 as 125% too,
    // because the division drops the rest.
    addCell(grid, &uintLabel(fixedProp(ss.trainLoadingSpeed / 10u), nullptr, 0, "%")->label.component);

    addName(grid, "Minimum industry distance");
    addCell(grid, &uintLabel(u8PtrProp(&ss.industryDistance), nullptr, 0, " tiles")->label.component);
    addName(grid, "Train station range");
    addCell(grid, &uintLabel(u8PtrProp(&ss.trainStationRange), nullptr, 0, " tiles")->label.component);
}

// ---- [SECTION] building ----

void addSeparator(Bar* bar, uint8_t vertical) {
    Separator* s = separatorNewL(LOC, vertical, styleColour(GUI_STYLE_BUTTON));
    barAdd(bar, &s->component, 0.0);
}

// Stores the screen in the button's data, where ssContinueAction and ssReturnAction cast it back.
// An action given here must expect a ScoreScreen there.
Button* exitButton(Bar* row, const char* name, const char* text, const Sprite* icon, ButtonAction action,
                   ScoreScreen* screen) {
    ActionButton* b = actionButtonNewL(LOC, action);
    barAdd(row, &b->button.label.component, 1.0);
    Label* l = &b->button.label;
    l->component.disposable.name = name;
    l->text = ptrProp(text);
    withIcon(l, icon, 3);
    l->component.sizeHint.value = propPackSize(160, 0);
    b->button.data = (uint64_t)(uintptr_t)screen;
    return &b->button;
}

void play(Sound* s) { trainMenuPlay(s); }

// A badge at its own size at the left of a row of the body (the body
// stretches its rows across).
void addBadge(Bar* body, uint32_t a, int32_t mode) {
    Bar* row = barNewLH(LOC);
    barAdd(body, &row->component, 0.0);
    row->component.disposable.name = "ssBadgeRow";
    row->alignX = 0;
    AchievementBadge* badge = achievementBadgeNewL(LOC, a, mode);
    barAdd(row, &badge->component, 0.0);
}

// Fills the page from top to bottom: the header, the scrolled body, the exit buttons. The order of
// the calls is the order on the screen. Apart from building, it records what the game has earned,
// so it must run once for a finished game.
void build(ScoreScreen* s) {
    const uint8_t over = scene.ss.gameOver;
    Bar* column = barNewLV(LOC);
    s->column = column;
    barAdd(&s->page, &column->component, 0.0);
    column->component.disposable.name = "ssColumn";
    // The width is asked of ssColumnWidth, which reads the screen's counter, so the column grows
    // as ssUpdate counts on.
    column->component.sizeHint = Prop{0, s, ssColumnWidth};
    column->fill = 1;
    buildHeader(column);

    Bar* body = barNewLV(LOC);
    // Must be set before the achievements are handled, since ssAchievement adds its badges to
    // s->body.
    s->body = body;
    body->component.disposable.name = "ssBody";
    body->insets = GuiInsets{4, 8, 4, 8};
    body->spacing = 4;
    body->alignX = 0;
    body->alignY = 0;
    body->background = solidBackground(argbMix(styleColour(GUI_STYLE_LABEL_BG), 0x00000000, 0.15f));
    Bar* middle = barNewLH(LOC);
    barAdd(column, &middle->component, 1.0);
    middle->fill = 1;
    addSeparator(middle, 1);
    ScrollPane* pane = scrollPaneNewL(LOC, &body->component, SCROLL_PANE_VERTICAL);
    barAdd(middle, &pane->component, 1.0);

    Bar* first = barNewLH(LOC);
    barAdd(body, &first->component, 0.0);
    IntLabel* cycle = intLabelNewLExt(LOC, "Reached cycle ", "");
    barAdd(first, &cycle->label.component, 0.0);
    cycle->label.component.disposable.name = "ssCycle";
    cycle->value = uintPtrProp(&scene.cycle.cycleNumber);
    cycle->label.text = Prop{0, cycle, intLabelTextU};
    cycle->label.alignX = 0;
    withIcon(&cycle->label, &spr.icons.calendar[0], 3);
    Label* line = textLabel(outcomeLine(over), 1.0f);
    barAdd(first, &line->component, 1.0);
    line->component.disposable.name = "ssOutcomeLine";

    // The scenario is marked completed as soon as the screen is built, whichever button the player
    // leaves by.
    if (over == 2) kvrScenarioComplete(scene.ss.victoryOrScenario);
    // All earned achievements are handed over first and saved with a single call after the loop.
    // The twelve places are enough for what ssVictoryAchievements can return.
    if (over == 1) {
        uint32_t earned[12];
        const uint32_t n = ssVictoryAchievements(earned);
        for (uint32_t i = 0; i < n; i++) ssAchievement(s, earned[i]);
        kvrAchievementsSave();
    }
    // The same choice of badge mode as in ssAchievement: 1 for game mode 0, otherwise 2. Keep the
    // two alike, or badges on one screen differ.
    const int32_t badgeMode = scene.ss.gameMode == 0 ? 1 : 2;
    // Achievement values run from 1 up to and including the count and serve directly as bit
    // numbers in the set.
    for (uint32_t a = 1; a <= KVR_ACHIEVEMENT_COUNT; a++) {
        if (!bitSetGet(&scene.achievements, a)) continue;
        addBadge(body, a, badgeMode);
    }

    addSeparator(body, 0);
    buildResourceTable(body);
    addSeparator(body, 0);
    buildStatistics(body);

    Bar* buttons = barNewLH(LOC);
    barAdd(column, &buttons->component, 0.0);
    buttons->component.disposable.name = "ssButtons";
    exitButton(buttons, "ssContinue", "Continue without Commitments", &spr.icons.sandbox12[0], ssContinueAction, s);
    exitButton(buttons, "ssReturn", "Return to Main Menu", &spr.icons.backArrow[0], ssReturnAction, s);

    // The first of two sounds: ssUpdate plays the second when its counter reaches 0. Completed
    // scenarios and victories share the first sound but not the second.
    play(over == 1 || over == 2 ? &sounds.ev_victory : &sounds.ev_gameover);
}

}  // namespace

// ---- [SECTION] the screen ----

ScoreScreen* scoreScreenCurrent(void) { return current; }

// Gives 0 up to counter 0, then grows evenly to SCORE_SCREEN_WIDTH at SCORE_SCREEN_COUNTER_END.
// The multiplication comes first because the integer division of c by the end value would be 0 for
// all counters below the end.
int32_t ssColumnWidthAt(int32_t counter) {
    const int32_t c = counter > 0 ? counter : 0;
    return c * SCORE_SCREEN_WIDTH / SCORE_SCREEN_COUNTER_END;
}

uint64_t ssColumnWidth(const Prop* p, const void*) {
    return propPackSize(ssColumnWidthAt(static_cast<const ScoreScreen*>(p->data)->counter), 0);
}

// Compares the number of houses with a town that has every type as often as its most frequent one.
// If each type stands 5 times the result is 100; if only one type was built, houses equals largest
// and the result is 100 / KVR_HOUSE_TYPE_COUNT, rounded to the nearest whole. The check for 0
// keeps the division from having a zero divisor.
uint32_t ssHouseVariation(uint64_t houses, uint64_t largest) {
    if (houses == 0 || largest == 0) return 0;
    return (uint32_t)llround(100.0 * (double)houses / (double)(KVR_HOUSE_TYPE_COUNT * largest));
}

// Writes the met achievements to out in the order of the table and returns how many there are. The
// victory condition itself comes first and is always met, so the result is at least 1. It only
// reads the scene; ssAchievement does the recording.
uint32_t ssVictoryAchievements(uint32_t out[12]) {
    const KVRSceneState& ss = scene.ss;
    // Without an import dock this is null, the loop below does not run and noImports stays true:
    // no dock counts as nothing imported. noWoodImports treats null the same way.
    const uint64_t* imported = kvrImportDock() ? kvrImportDock()->exportTotals : nullptr;
    bool noImports = true;
    for (uint32_t i = 0; imported && i < KVR_RESOURCE_COUNT; i++) noImports &= imported[i] == 0;
    const bool noWoodImports = !imported || (imported[ORD_LOGS] == 0 && imported[ORD_LUMBER] == 0);
    // The fast victory takes any moment of cycle 11 but only tick 0 of cycle 12: cycle 12 with
    // cycleTicks 1 is too late. It also asks for a victory difficulty of at least 100.
    const uint32_t cycle = scene.cycle.cycleNumber;
    // One step can imply others: with no electric engine used and no petroleum produced,
    // COMBUSTION_ONLY, NO_PETROLEUM and BIOFUEL are all met. There are thirteen steps for twelve
    // places, but NO_STIGMA needs a gained stigma of 0 and CONTROVERSIAL one above 7, so at most
    // twelve hold together.
    const struct {
        uint32_t achievement;
        bool met;
    } steps[] = {
        {ss.victoryOrScenario, true},
        {KVR_ACHIEVEMENT_PREDETERMINED_VICTORY, scene.contracts.victoryActivatedCycle == 0},
        {KVR_ACHIEVEMENT_NO_IMPORTS, noImports},
        {KVR_ACHIEVEMENT_FAST_VICTORY,
         scene.contracts.victoryDifficulty > 99 && (cycle <= 11 || (cycle == 12 && scene.cycle.cycleTicks == 0))},
        {KVR_ACHIEVEMENT_COMBUSTION_ONLY, ss.electricUsed == 0},
        {KVR_ACHIEVEMENT_NO_PETROLEUM, ss.petroleumProduced == 0},
        {KVR_ACHIEVEMENT_BIOFUEL, ss.electricUsed == 0 && ss.petroleumProduced == 0},
        {KVR_ACHIEVEMENT_ELECTRIC_ONLY, ss.combustionUsed == 0},
        {KVR_ACHIEVEMENT_NO_LANDSCAPING, ss.landscapingCount == 0},
        {KVR_ACHIEVEMENT_NO_WOOD, ss.treesCut == 0 && noWoodImports},
        {KVR_ACHIEVEMENT_NO_STIGMA, ss.gainedStigma == 0},
        {KVR_ACHIEVEMENT_CONTROVERSIAL, ss.gainedStigma > 7},
        {KVR_ACHIEVEMENT_NO_REROLLS, scene.contracts.stats.rerolls == 0 && scene.cardShop.rerolls == 0},
    };
    uint32_t n = 0;
    // A new step that can hold together with twelve others needs a larger array here and in build;
    // the bound on n would otherwise drop the last one silently.
    for (const auto& s : steps)
        if (s.met && n < 12) out[n++] = s.achievement;
    return n;
}

// Records the achievement and shows its badge, but does not save: the caller calls
// kvrAchievementsSave after the last one. s->body must exist.
void ssAchievement(ScoreScreen* s, uint32_t a) {
    const bool challenge = scene.ss.gameMode == 0;
    kvrAchievementEarn(challenge, a, false);
    addBadge(s->body, a, challenge ? 1 : 2);
}

// Throws on a game over value outside 1 to 4 before anything is allocated or the style is changed.
// On success the returned screen is already bound to the scene, so the caller need not dispose it.
ScoreScreen* scoreScreenInit(void) {
    const uint8_t over = scene.ss.gameOver;
    if (over < 1 || over > 4) THROW(EXC_ARGUMENT, "No game over cause");
    // Until disposableInitL has succeeded there is nothing that dispose could work on, so a
    // failure in this first step frees the bare block with ofree.
    auto* s = static_cast<ScoreScreen*>(ocallocL(LOC, sizeof(ScoreScreen)));
    TRY {
        FINALLY(EXC_ANY, [](void* p) { ofree(LOC, p); }, s);
        disposableInitL(LOC, &s->disposable, nullptr);
    } END_TRY
    s->disposable.name = "ScoreScreen";
    // From here the disposable knows the block it lives in, and a failure is undone through
    // disposeV instead of ofree.
    s->disposable.selfBlock = s;
    // The order matters: the style is set before build reads its colours, and the listener is
    // added before current is set, so if build throws, the disposal clears current again. The page
    // is bound to the screen and goes with it.
    TRY {
        FINALLY(EXC_ANY, disposeV, &s->disposable);
        bindDisposal(&scene.disposable, &s->disposable);
        listenerAdd(&s->disposable.listeners, nullptr, currentGone, s, nullptr, 0, 0);
        s->counter = SCORE_SCREEN_COUNTER_START;
        guiRoot.style = &guiStyleRose;
        barInitH(&s->page);
        bindDisposal(&s->disposable, &s->page.component.disposable);
        s->page.component.disposable.name = "ScoreScreen";
        s->page.insets = GuiInsets{0, 40, 0, 40};
        s->page.opaque = 1;
        s->page.fill = 1;
        s->page.component.update = ssUpdate;
        s->page.component.userData = s;
        cardStackAdd(scene.gui, &s->page.component);
        scene.ss.scoreScreenShowing = 1;
        current = s;
        build(s);
    } END_TRY
    return s;
}

void ssUpdate(Component* c, GuiPoint p) {
    ScoreScreen* s = static_cast<ScoreScreen*>(c->userData);
    // The counter rises by one an update, so this branch runs for one update only: the scene is
    // stopped and the second sound played just before the column starts to widen.
    if (s->counter == 0) {
        sceneSetRunning(0);
        const uint8_t over = scene.ss.gameOver;
        play(over == 2 ? &sounds.success : over == 1 ? &sounds.victory1 : &sounds.gameover1);
    }
    // Stops at the end value, which keeps the column at its full width.
    if (s->counter < SCORE_SCREEN_COUNTER_END) s->counter++;
    // Last: a button's action may dispose the screen.
    barUpdate(c, p);
}

// The button belongs to the page that dispose takes down, so its data is read first and neither
// the button nor the screen may be touched afterwards. The action sent next uses neither.
void ssContinueAction(Button* button) {
    trainMenuClick();
    dispose(&reinterpret_cast<ScoreScreen*>(button->data)->disposable);
    kvrNetAction(&ZEF_TYPE_NetSandboxify, NetSandboxify{});
}

// Keeps the same order as ssContinueAction: the screen goes first, then the request to quit, which
// needs nothing from it.
void ssReturnAction(Button* button) {
    trainMenuClick();
    dispose(&reinterpret_cast<ScoreScreen*>(button->data)->disposable);
    sceneRequestQuit();
}

// ---- [SECTION] painters ----

void headerBG(Component* c, uint64_t data) {
    // The data is the style pointer that buildHeader stored in the Background; this painter must
    // not be used with any other data.
    const GuiStyle* st = reinterpret_cast<const GuiStyle*>((uintptr_t)data);
    const uint32_t face = st->colors[GUI_STYLE_BUTTON], label = st->colors[GUI_STYLE_LABEL_BG];
    const uint32_t dark = argbModL(face, 0.75f), light = argbAdd(dark, 0x404040);
    const int32_t w = c->w, h = c->h;
    // Stops from left to right. Two stops at the same x with different colours make a hard edge,
    // and stops apart in x blend. So each side gets a light and a dark line one pixel wide, and
    // between them the face colour fades to the label colour at w / 2 and back.
    const struct {
        int32_t x;
        uint32_t colour;
    } stops[] = {{0, light},         {1, light},     {1, dark},      {2, dark},      {2, face},
                 {w / 2, label},     {w - 2, face},  {w - 2, light}, {w - 1, light}, {w - 1, dark},
                 {w, dark}};
    glDisable(GL_TEXTURE_2D);
    glShadeModel(GL_SMOOTH);
    glBegin(GL_TRIANGLE_STRIP);
    // Each stop gives a top and a bottom vertex, so the strip draws one full-height rectangle
    // between neighbouring stops.
    for (const auto& s : stops) {
        paintColor(s.colour);
        glVertex2i(s.x, 0);
        glVertex2i(s.x, h);
    }
    glEnd();
}

void resourceTableBackground(Component* c, uint64_t) {
    // The cast holds only for a component that is the start of a LinearGrid, so this background
    // may be set on such grids alone. count is the number of columns, and the children lie row by
    // row.
    LinearGrid* grid = reinterpret_cast<LinearGrid*>(c);
    const size_t n = grid->children.count, count = grid->count;
    glDisable(GL_TEXTURE_2D);
    paintColor(0x40101010);
    glBegin(GL_LINES);
    // Runs over the heading row from its second cell and draws a line left of each. The 2.5 is
    // half of the gap of 5 set in buildResourceTable: a cell at x = 40 gets its line at 37.5.
    // Change both together.
    for (size_t i = 1; i < count && i < n; i++) {
        const float x = (float)static_cast<Component*>(grid->children.slots[i].v)->x - 2.5f;
        glVertex2f(x, 0);
        glVertex2f(x, (float)c->h);
    }
    // Steps to the first cell of each row after the heading, children 10, 20 and so on in a grid
    // of ten columns, and draws a line above it in the middle of the gap.
    for (size_t i = count; i < n; i += count) {
        const float y = (float)static_cast<Component*>(grid->children.slots[i].v)->y - 2.5f;
        glVertex2f(0, y);
        glVertex2f((float)c->w, y);
    }
    glEnd();
}
