// The game screen that sceneInit0 builds: toolbar with the resource panel,
// the play area (camera view and Desktop), the status bar and the pause
// pane; the texts and painters of its labels.
#include <GL/gl.h>
#include <stdio.h>
#include <string.h>

#include "AssetCatalogues.h"
#include "Resources.h"
#include "Scene.h"
#include "ToolbarUtil.h"
#include "cards/CardViews.h"
#include "contracts/ContractTools.h"
#include "gui/Bar.h"
#include "gui/CardStack.h"
#include "gui/Desktop.h"
#include "gui/Filler.h"
#include "gui/Label.h"
#include "gui/LinearGrid.h"
#include "gui/PaintUtil.h"
#include "structures/Structure.h"
#include "tool/AllTrains.h"
#include "tool/DisplayTools.h"
#include "tool/EventLogTools.h"
#include "tool/PowerTools.h"
#include "tool/TileInfoTools.h"
#include "tool/Tools.h"

// Builds the widget tree of the running game once and lets it keep itself current. Labels hold
// Props, either the address of a counter in the scene or a function with its label as data, and
// these are evaluated when the label is read, so game code changes the scene and never has to
// touch a label. Where several labels share a function, the component's userData says which
// resource or weather value is meant. Text functions format into a buffer and return its address
// as the 64-bit Prop result.
GuiStyle sceneGameStyle = {{0xFFAAAAAA, 0xFFFFFFFF, 0xFFAAAAAA, 0xFFEEEEEE, 0xFFBBBBBB, 0xFF000000, 0xFFCCCCCC,
                            0xFF000000}};

namespace {

constexpr uint32_t STATUS_BG = 0xFFCCCCCC, TOOLBAR_BG = 0xFFCCCCCC, TOOLBAR_EDGE = 0xFF555555;

// powerStateText and weatherTooltip share it.
char powerBuffer[64];

// ---- [SECTION] label texts ----

uint64_t coreStashAmount(const Prop* p, const void*) {
    const IntLabel* label = static_cast<const IntLabel*>(p->data);
    // userData carries a small number cast to a pointer, not an address; buildResourcePanel stores
    // the resource's index there.
    const uint32_t ordinal = (uint32_t)(uintptr_t)label->label.component.userData;
    // Shows 0 while there is no core industry. The step through uint32_t keeps a set top bit from
    // spreading into the upper half of the result.
    return scene.coreIndustry ? (uint64_t)(uint32_t)scene.coreIndustry->stock.amount[ordinal] : 0;
}

// Second half of a chain: the label's value Prop fetches the number through coreStashAmount, and
// this function turns it into text in the label's own buffer. The text is good until the label is
// formatted again.
uint64_t amountLabelText(const Prop* p, const void*) {
    IntLabel* label = static_cast<IntLabel*>(p->data);
    kvrAmountText(label->buffer, label->bufferSize, label->prefix, propReadInt32(&label->value, label),
                  label->suffix ? label->suffix : "");
    return (uintptr_t)label->buffer;
}

uint64_t resourceTooltip(const Prop* p, const void*) {
    const IntLabel* label = static_cast<const IntLabel*>(p->data);
    return (uintptr_t)kvrResourceByIndex((uint32_t)(uintptr_t)label->label.component.userData)->displayName;
}

uint64_t powerTextProp(const Prop*, const void*) { return (uintptr_t)powerStateText(); }

// The Prop's value field holds the colour to use while power suffices; kvrBuildStatusBar puts the
// button text colour there.
uint64_t powerColourProp(const Prop* p, const void*) { return powerStateColour((uint32_t)p->value); }

// The numbers are those kvrBuildStatusBar passes to addWeatherInfo: 0 rain, 1 wind, and 2, like
// anything else, the sun. They also index the weather icons, so all three places must change
// together.
const KVRAmbientRange* weatherOf(const IntLabel* label) {
    switch ((uintptr_t)label->label.component.userData) {
    case 0: return &scene.power.rain;
    case 1: return &scene.power.wind;
    default: return &scene.power.sun;
    }
}

uint64_t weatherValue(const Prop* p, const void*) {
    return weatherOf(static_cast<const IntLabel*>(p->data))->level;
}

uint64_t weatherText(const Prop* p, const void*) {
    IntLabel* label = static_cast<IntLabel*>(p->data);
    // Levels are kept in hundredths and shown with one decimal: 1234 becomes 12.3.
    snprintf(label->buffer, label->bufferSize, "%.1f", propReadInt32(&label->value, label) / 100.0);
    return (uintptr_t)label->buffer;
}

uint64_t weatherTooltip(const Prop* p, const void*) {
    const IntLabel* label = static_cast<const IntLabel*>(p->data);
    const KVRAmbientRange* r = weatherOf(label);
    // The component's name doubles as the visible name here, so renaming the component changes the
    // tooltip. The buffer is shared, so the text lasts only until the next weather tooltip or
    // power text is made.
    snprintf(powerBuffer, sizeof powerBuffer, "%s (ranges from %.1f to %.1f on this map)",
             label->label.component.disposable.name, r->min / 100.0, r->max / 100.0);
    return (uintptr_t)powerBuffer;
}

uint64_t cycleTooltipProp(const Prop*, const void*) { return (uintptr_t)cycleTimerTooltip(); }

uint64_t cycleTimerText(const Prop* p, const void*) {
    ProgressLabel* label = static_cast<ProgressLabel*>(p->data);
    // Tick counts are words: their difference in 64 bits.
    const int64_t left = (int64_t)(uint32_t)propRead(&label->max, label) -
                         (int64_t)(uint32_t)propRead(&label->intLabel.value, label);
    // Sixty ticks make a second, and part of a second is dropped: 7325 ticks left are 122 seconds,
    // shown as 02:02.
    const int64_t seconds = left / 60;
    snprintf(label->intLabel.buffer, label->intLabel.bufferSize, "%s%02lld:%02lld",
             label->intLabel.prefix ? label->intLabel.prefix : "", (long long)(seconds / 60),
             (long long)(seconds % 60));
    return (uintptr_t)label->intLabel.buffer;
}

// ---- [SECTION] building ----

IntLabel* iconLabel(Prop value, const Sprite* icon, const char* tooltip) {
    IntLabel* l = intLabelNewLExt(LOC, "", "");
    l->value = value;
    l->label.leftIcon = ptrProp(icon);
    if (tooltip) l->label.component.tooltip = ptrProp(tooltip);
    return l;
}

void addWeatherInfo(Bar* bar, const char* name, uintptr_t which) {
    IntLabel* l = intLabelNewLExt(LOC, "", "");
    // Only the pointer is stored, so the name must outlive the label; the callers pass literals.
    l->label.component.disposable.name = name;
    l->label.component.userData = (void*)which;
    // The value and the text are separate Props: weatherText reads the level back through this
    // one.
    l->value = Prop{0, l, weatherValue};
    l->label.text = Prop{0, l, weatherText};
    l->label.component.tooltip = Prop{0, l, weatherTooltip};
    l->label.leftIcon = ptrProp(&spr.icons.weather[which]);
    barAdd(bar, &l->label.component, 0.0);
}

// The loop index selects the icon, the stock amount and, through kvrResourceByIndex, the name. All
// three must keep the same resource order, or a counter shows one resource under another's icon.
void buildResourcePanel(LinearGrid* grid) {
    for (uint32_t i = 0; i < KVR_RESOURCE_COUNT; i++) {
        IntLabel* l = intLabelNewLExt(LOC, "", "");
        l->label.component.userData = (void*)(uintptr_t)i;
        l->label.component.sizeHint.value = propPackSize(52, 13);
        l->label.leftIcon = ptrProp(&spr.icons.resources[i]);
        l->label.component.tooltip = Prop{0, l, resourceTooltip};
        l->value = Prop{0, l, coreStashAmount};
        l->label.text = Prop{0, l, amountLabelText};
        l->label.alignX = 0.0f;
        linearGridAdd(grid, &l->label.component);
    }
}

void kvrBuildToolbar(Bar* toolbar) {
    toolbar->background = Background{0, toolbarBG};
    Component* c = &toolbar->component;
    kvrSystemBuildToolbar(c);
    // The two-part container: the tool buttons take the room that the
    // resource counters leave.
    scene.toolButtons = barNewLH(LOC);
    Component* tb = &scene.toolButtons->component;
    // The button bar has no parent yet, so it is disposed here if the grid cannot be made.
    TRY {
        FINALLY(EXC_ANY, disposeV, &tb->disposable);
        scene.resourceGrid = linearGridNewL(LOC, 8, 0);
    } END_TRY
    ToolbarPair* pair = toolbarPairNewL(LOC, tb, &scene.resourceGrid->component, 0);
    // The pair joins the toolbar before any tool adds its button, so a tool that throws leaves
    // nothing without an owner.
    barAdd(toolbar, &pair->component, 1.0);
    kvrStorageBuildToolbar(tb);
    kvrCoreToolsBuildToolbar(tb);
    kvrAllTrainsBuildToolbar(tb);
    kvrPowerBuildToolbar(tb);
    kvrPortBuildToolbar(tb);
    kvrTownBuildToolbar(tb);
    kvrRailConstructionBuildToolbar(tb);
    kvrLandscapingBuildToolbar(tb);
    kvrCardsBuildToolbar(tb);
    kvrCardShopBuildToolbar(tb);
    kvrContractsBuildToolbar(tb);
    buildResourcePanel(scene.resourceGrid);
    // From here on the buttons go to the outer toolbar again, after the pair, and not among the
    // tool buttons.
    kvrEventLogBuildToolbar(c);
    makeDisplayButton(c);
    kvrTileInfoBuildToolbar(c);
}

void kvrBuildStatusBar(Bar* bar) {
    bar->background = solidBackground(STATUS_BG);
    bar->insets.left = bar->insets.right = 2;
    bar->spacing = 8;
    // The Prop refers to the counter inside the global scene record, so after a load has replaced
    // the record's contents it reads the game that is there now.
    barAdd(bar, &iconLabel(uintPtrProp(&scene.ss.reputation), &spr.icons.reputation[0], "Reputation Points")
                     ->label.component, 0.0);
    barAdd(bar, &iconLabel(uintPtrProp(&scene.ss.stigma), &spr.icons.reputation[1], "Stigma")->label.component,
           0.0);
    Label* power = labelNewL(LOC);
    power->component.disposable.name = "PowerState";
    power->leftIcon = ptrProp(&spr.icons.electricity[0]);
    power->component.tooltip = ptrProp("Power generated / Power demand");
    power->text = Prop{0, power, powerTextProp};
    // The normal colour is copied from the style at this moment; powerColourProp returns it or
    // red.
    power->textColour = Prop{sceneGameStyle.colors[GUI_STYLE_BUTTON_TEXT], power, powerColourProp};
    barAdd(bar, &power->component, 0.0);
    scene.statusStack = cardStackNewL(LOC);
    barAdd(bar, &scene.statusStack->component, 1.0);
    addWeatherInfo(bar, "Rain", 0);
    addWeatherInfo(bar, "Wind", 1);
    addWeatherInfo(bar, "Sun", 2);
    IntLabel* cycle = iconLabel(uintPtrProp(&scene.cycle.cycleNumber), &spr.icons.calendar[0], "Current cycle");
    cycle->label.component.disposable.name = "CycleCounter";
    cycle->label.font = &fonts.ubuntu12M;
    barAdd(bar, &cycle->label.component, 0.0);
    ProgressLabel* timer = progressLabelNewLExt(LOC, "", "");
    timer->intLabel.label.component.disposable.name = "CycleTimer";
    timer->intLabel.label.font = &fonts.ubuntu12M;
    timer->intLabel.label.leftIcon = ptrProp(&spr.icons.hourglass[0]);
    // cycleTimerText subtracts this value from the maximum set on the next line, so the label
    // counts down while the ticks count up.
    timer->intLabel.value = uintPtrProp(&scene.cycle.cycleTicks);
    timer->max = uintPtrProp(&scene.cycle.cycleLength);
    // The data must be the ProgressLabel itself, because cycleTimerText casts it back to that type
    // to reach the maximum.
    timer->intLabel.label.text = Prop{0, timer, cycleTimerText};
    timer->intLabel.label.component.tooltip = Prop{0, timer, cycleTooltipProp};
    barAdd(bar, &timer->intLabel.label.component, 0.0);
}

}  // namespace

void kvrBuildGameScreen(void) {
    // Each container joins its parent before it is filled, so that whatever
    // a failure leaves half-built is already the scene's to dispose.
    guiRoot.style = &sceneGameStyle;
    scene.gui = cardStackNewL(LOC);
    scene.gui->component.disposable.name = "SceneGUI";
    sceneBindPart(&scene.gui->component.disposable);
    scene.mainBar = barNewLV(LOC);
    cardStackAdd(scene.gui, &scene.mainBar->component);

    scene.pausePane = labelNewL(LOC);
    scene.pausePane->component.disposable.name = "PausePane";
    // Bound to the scene on its own, since the pane is outside the widget tree until
    // sceneShowPausePane adds it.
    sceneBindPart(&scene.pausePane->component.disposable);
    scene.pausePane->text = ptrProp("Left click to continue");
    scene.pausePane->font = &fonts.ubuntu16;
    scene.pausePane->textColour = valueProp(0xFFFFFFFF);
    scene.pausePane->background = Background{0, pausePanePaint};

    scene.toolbar = barNewLH(LOC);
    scene.toolbar->component.disposable.name = "Toolbar";
    barAdd(scene.mainBar, &scene.toolbar->component, 0.0);
    kvrBuildToolbar(scene.toolbar);

    scene.mainStack = cardStackNewL(LOC);
    barAdd(scene.mainBar, &scene.mainStack->component, 1.0);
    // The view is part of the scene's camera and not a separate allocation, so it has to be
    // initialised before its component joins the stack.
    kvrCamInit(&scene.camera, 0, 0);
    scene.view = &scene.camera.view.component;
    cardStackAdd(scene.mainStack, scene.view);
    scene.desktop = desktopNewL(LOC);
    cardStackAdd(scene.mainStack, &scene.desktop->component);

    scene.statusBar = barNewLH(LOC);
    scene.statusBar->component.disposable.name = "StatusBar";
    barAdd(scene.mainBar, &scene.statusBar->component, 0.0);
    kvrBuildStatusBar(scene.statusBar);
}

// Safe to repeat: the stack is searched for the pane first, so showing it twice adds it once and
// hiding it when absent does nothing.
void sceneShowPausePane(bool shown) {
    CardStack* root = scene.gui;
    Component* pane = &scene.pausePane->component;
    const size_t n = cardStackCount(root);
    for (size_t i = 0; i < n; i++)
        if (cardStackGet(root, i) == pane) {
            // Removal takes the pane off the stack but must leave it alive, as the same object is
            // added again at the next pause. The return follows at once because the count taken
            // before the loop no longer holds.
            if (!shown) cardStackRemove(root, i);
            return;
        }
    if (shown) cardStackAdd(root, pane);
}

void toolbarBG(Component* c, uint64_t) {
    paintSolid(c->w, c->h - 1, TOOLBAR_BG);
    // The push makes the bottom row the paint area, so the fill below starts at its own origin. A
    // toolbar 40 high gets 39 rows of background and the edge in row 39.
    PaintState saved = paintPush(0, c->h - 1, c->w, 1);
    paintSolid(c->w, 1, TOOLBAR_EDGE);
    paintPop(saved);
}

// Paints a black band 48 high across the middle, clear at both sides and solid in the centre. At
// 800 by 600 the strip's columns stand at x 0, 400 and 800, between y 276 and 324, and OpenGL
// blends the alpha from column to column.
void pausePanePaint(Component* c, uint64_t) {
    const float w = (float)c->w, h = (float)c->h;
    glDisable(GL_TEXTURE_2D);
    glBegin(GL_TRIANGLE_STRIP);
    const float xs[3] = {0.0f, w / 2, w}, alphas[3] = {0.0f, 1.0f, 0.0f};
    for (int i = 0; i < 3; i++) {
        glColor4f(0, 0, 0, alphas[i]);
        glVertex2f(xs[i], h / 2 + 24);
        glVertex2f(xs[i], h / 2 - 24);
    }
    glEnd();
}

const char* powerStateText(void) {
    // Supply and demand each choose their own unit and decimals, so the two halves of the text can
    // differ in unit.
    const uint64_t supply = scene.power.lastSupply, demand = scene.power.lastDemand;
    snprintf(powerBuffer, sizeof powerBuffer, "%.*f%s / %.*f%s", kvrPowerUnitDecimals(supply),
             supply / kvrPowerUnitDivisor(supply), kvrPowerUnitName(supply), kvrPowerUnitDecimals(demand),
             demand / kvrPowerUnitDivisor(demand), kvrPowerUnitName(demand));
    return powerBuffer;
}

uint32_t powerStateColour(uint32_t defaultColour) {
    // Compares the demand with the capacity, not with the supply that the text shows. Equal
    // figures keep the default colour: a demand of 500 turns red at a capacity of 499 but not at
    // 500.
    return scene.power.lastCapacity < scene.power.lastDemand ? 0xFFFF0000 : defaultColour;
}

const char* cycleTimerTooltip(void) {
    // Tested first, so a disabled timer is reported as such even before a Train Core stands.
    if (scene.ss.cyclesDisabled) return "The cycle timer is disabled.";
    if (scene.trainCore) return "Time until next cycle.";
    return "Cycle 1 will start when the Train Core is placed.";
}
