/*
 * Shows the scene's power figures in one window and splits them by category in a pie chart. Labels
 * and buttons get property callbacks that read scene.power or the pie's state, so nothing here
 * pushes updates to them. The chosen chart is held in the pie component's user data: the selector
 * buttons write it, and painting and the tooltip read it back. Painting and hit testing both walk
 * the categories through the same value, total and count functions, so they have to agree on order
 * and on skipping zeros. The window and pie pointers are null while nothing is open and are
 * cleared on disposal.
 */
#include "tool/PowerTools.h"

#include <GL/gl.h>
#include <math.h>
#include <stdio.h>
#include <stdlib.h>

#include "AssetCatalogues.h"
#include "tool/Tools.h"
#include "DesktopMemory.h"
#include "KVRKeys.h"
#include "Power.h"
#include "Resources.h"
#include "Scene.h"
#include "gui/Bar.h"
#include "gui/Button.h"
#include "gui/Filler.h"
#include "gui/GUI.h"
#include "gui/Label.h"
#include "gui/LinearGrid.h"
#include "gui/Separator.h"
#include "gui/Window.h"

namespace {

// Null means closed. The toolbar toggle, the opening function and the accessor all decide by this
// pointer, so it must be cleared whenever the window is disposed, however that happens.
Window* monitor;
Component* pie;

constexpr uint32_t SHORTAGE_RED = 0xFFFF0000, PIE_BACKGROUND = 0xFFCCCCBB, PERFORMANCE_EMPTY = 0xFFDD4444;

// The slices of the production categories of the demand chart take the
// colour of their resource.
constexpr uint32_t RESOURCE_COLOURS[KVR_RESOURCE_COUNT] = {
    0xFFA0522D,  // ore
    0xFF8C9EB4,  // metal
    0xFFC8C8B4,  // minerals
    0xFF80E0E0,  // glass
    0xFF6B4423,  // logs
    0xFFD2A060,  // lumber
    0xFF70C040,  // produce
    0xFFE0A040,  // food
    0xFF303030,  // crude oil
    0xFFE0D020,  // fuel
    0xFF2060A0,  // semiconductors
    0xFFA0A0A0,  // cement
    0xFFD02020,  // explosives
    0xFF8040C0,  // goods
    0xFF606020,  // waste
    0xFFF080C0,  // plastics
};

// Indexed in step with DEMAND_COLOURS and the icon table in pwrCategory: a new entry has to go
// into all three at the same position.
const char* const DEMAND_LABELS[5] = {"Dam Pumps", "Electric Locomotives", "Town Houses", "Railway Signals",
                                      "Nuclear Power"};
constexpr uint32_t DEMAND_COLOURS[5] = {0xFF000080, 0xFF80FF80, 0xFFFFFF80, 0xFFFF8080, 0xFF8080FF};
const char* const PLANT_LABELS[KVR_POWER_PLANT_KINDS] = {"Hydroelectric Power", "Solar Power",     "Wind Power",
                                                        "Geothermal Power",    "Combustion Power", "Nuclear Power"};
constexpr uint32_t PLANT_COLOURS[KVR_POWER_PLANT_KINDS] = {0xFF000080, 0xFFFFFF00, 0xFF80FF80,
                                                          0xFF800000, 0xFF008000, 0xFF808000};

// The user data is the chart number itself stored in the pointer, never an address, so it must not
// be dereferenced or freed.
uint32_t chartOf(const Component* c) { return (uint32_t)(uintptr_t)c->userData; }

// ---- [SECTION] figures ----

char differenceBuffer[64];

uint64_t verdictText(const Prop*, const void*) { return (uintptr_t)pwrBalanceText(&scene.power); }
// The returned text may lie in the static buffer, which has to outlive this call because only its
// address is passed on.
uint64_t differenceText(const Prop*, const void*) {
    return (uintptr_t)pwrDifferenceText(differenceBuffer, sizeof differenceBuffer, &scene.power);
}
uint64_t differenceIcon(const Prop*, const void*) {
    return scene.power.lastDemand == scene.power.lastSupply ? 0 : (uintptr_t)&spr.icons.electricity[0];
}
// Red during a shortage, else the label text colour of the style it was made in (value).
uint64_t verdictColour(const Prop* p, const void*) {
    return scene.power.lastSupply < scene.power.lastDemand ? SHORTAGE_RED : p->value;
}

Label* nameLabel(const char* text, const char* tooltip) {
    Label* l = labelNewL(LOC);
    l->text = ptrProp(text);
    l->alignX = 0.0f;
    l->component.tooltip = ptrProp(tooltip);
    return l;
}

// Takes the address of a figure, not its number, so the storage must outlive the label;
// buildWindow passes fields of scene.power. The text callback gets the label itself as data and
// formats from there.
void addFigure(LinearGrid* grid, const char* name, uint64_t* value, const char* tooltip) {
    linearGridAdd(grid, &nameLabel(name, tooltip)->component);
    IntLabel64* v = intLabel64NewLExt(LOC, "", "");
    linearGridAdd(grid, &v->label.component);
    v->value = u64PtrProp(value);
    v->label.text = Prop{0, v, kvrPowerLabelText64};
    v->label.leftIcon = ptrProp(&spr.icons.electricity[0]);
    v->label.alignX = 0.0f;
    v->label.component.tooltip = ptrProp(tooltip);
}

LinearGrid* figureGrid(Bar* row) {
    LinearGrid* g = linearGridNewL(LOC, 2, 0);
    barAdd(row, &g->component, 1.0);
    linearGridSetWeights(g, 1.0);
    g->component.sizeHint.value = propPackSize(128, 0);
    g->hgap = 4;
    return g;
}

// ---- [SECTION] chart selector and pie ----

uint64_t chartOn(const Prop* p, const void*) {
    const ToggleButton* b = static_cast<const ToggleButton*>(p->data);
    // The buttons keep no state of their own: each compares its chart number with the pie's, so
    // exactly the matching one is on. The null test covers the time before the pie is built and
    // after it is disposed.
    return pie && chartOf(pie) == b->button.data;
}
void chartSelect(Button* b) {
    if (pie) pie->userData = (void*)(uintptr_t)b->data;
}

void powerPieChartPaint(Filler* f, void*) {
    Component* c = &f->component;
    paintSolid(c->w, c->h, PIE_BACKGROUND);
    const uint32_t chart = chartOf(c);
    const uint64_t total = pwrChartTotal(&scene.power, chart);
    // An empty chart shows only the background; going on would divide by zero.
    if (total == 0) return;
    const uint64_t* values = pwrChartValues(&scene.power, chart);
    double s = 0.0;
    for (uint32_t i = 0; i < pwrCategoryCount(chart); i++) {
        // A zero category would have no area, yet its icon would still be drawn at the current
        // angle.
        if (values[i] == 0) continue;
        const PwrCategory k = pwrCategory(chart, i);
        // The returned end angle is the next slice's start, so slices join without gaps. Values 1
        // and 3 of a total of 4 cover 0 to 90 and 90 to 360 degrees.
        s = powerPieChartSegmentPaint(s, (double)values[i] / (double)total, k.colour, k.icon);
    }
}

// Static because the tooltip query keeps a pointer to the text after pwrPieTooltip returns.
char tooltipBuffer[128];

void pwrPieTooltip(TooltipQuery* out, Component* c) {
    const GuiPoint m = componentFromGUI(c, guiGetMousePos(false));
    out->text = pwrPieTooltipText(tooltipBuffer, sizeof tooltipBuffer, &scene.power, chartOf(c), m.x, m.y);
    if (!out->text[0]) out->text = nullptr;
    out->anchor = m;
    out->alignX = 0.0f;
    out->alignY = 1.0f;
}

// ---- [SECTION] toolbar ----

void pwrToolbarAction(Button*) {
    // Disposing also clears monitor through the hook set when the window was opened, so the next
    // press opens a new one.
    if (monitor) dispose(&monitor->component.disposable);
    else powerToolsToggleAction();
}

void buildWindow(Window* w) {
    Component* c = &w->component;
    c->disposable.name = "PowerMonitorWindow";
    windowSetTitle(w, "Power Monitor");
    // Colours are read from the style current at this moment, so the caller must have the window's
    // style in force while this runs.
    const uint32_t* style = guiRoot.style->colors;

    Bar* figures = barNewLH(LOC);
    barAdd(&w->frame, &figures->component, 1.0);
    figures->insets = GuiInsets{3, 3, 3, 3};
    figures->background = solidBackground(style[GUI_STYLE_LABEL_BG]);
    LinearGrid* left = figureGrid(figures);
    addFigure(left, "Capacity", &scene.power.lastCapacity, "The maximum power demand that could be met right now");
    addFigure(left, "Best case", &scene.power.installedMax,
              "The maximum power demand that could be met by your grid under the best possible conditions");
    addFigure(left, "Worst case", &scene.power.installedMin,
              "The maximum power demand that could be met by your grid under the worst possible conditions");
    barAdd(figures, &separatorNewLV(LOC, style[GUI_STYLE_WINDOW])->component, 0.0);
    LinearGrid* right = figureGrid(figures);
    addFigure(right, "Generated", &scene.power.lastSupply, "The amount of power that is being generated right now");
    addFigure(right, "Demand", &scene.power.lastDemand, "The amount of power that is required right now");
    static const char* const DIFFERENCE_TIP = "The difference in generated power and demand";
    Label* verdict = nameLabel(nullptr, DIFFERENCE_TIP);
    linearGridAdd(right, &verdict->component);
    verdict->component.disposable.name = "PowerVerdict";
    verdict->text = Prop{0, nullptr, verdictText};
    verdict->textColour = Prop{style[GUI_STYLE_LABEL_TEXT], nullptr, verdictColour};
    Label* difference = nameLabel(nullptr, DIFFERENCE_TIP);
    linearGridAdd(right, &difference->component);
    difference->component.disposable.name = "PowerDifference";
    difference->text = Prop{0, nullptr, differenceText};
    difference->textColour = Prop{style[GUI_STYLE_LABEL_TEXT], nullptr, verdictColour};
    difference->leftIcon = Prop{0, nullptr, differenceIcon};

    Bar* selector = barNewLH(LOC);
    barAdd(&w->frame, &selector->component, 0.0);
    static const struct {
        const char* name;
        const char* text;
        const char* tooltip;
    } CHARTS[3] = {
        {"PowerChartDemand", "Demand", "Display what power is currently needed for"},
        {"PowerChartGeneration", "Generation", "Display the distribution of power being generated"},
        {"PowerChartCapacity", "Capacity", "Display the distribution of power currently available"},
    };
    for (uint32_t i = 0; i < 3; i++) {
        ToggleButton* b = toggleButtonNewL(LOC);
        barAdd(selector, &b->button.label.component, 1.0);
        b->button.label.component.disposable.name = CHARTS[i].name;
        b->button.label.text = ptrProp(CHARTS[i].text);
        b->button.label.component.tooltip = ptrProp(CHARTS[i].tooltip);
        b->button.label.component.sizeHint.value = propPackSize(16, 16);
        // The loop index doubles as the chart number, so the order of CHARTS must follow the
        // PWR_CHART_ values.
        b->button.data = i;
        b->on = Prop{0, b, chartOn};
        b->toggle = chartSelect;
    }

    Filler* chart = fillerNewL(LOC);
    barAdd(&w->frame, &chart->component, 0.0);
    chart->component.disposable.name = "PowerPieChart";
    // The size is fixed because drawing and hit testing use the PWR_PIE_ constants, not the
    // component's actual width and height.
    chart->component.sizeHint = valueProp(propPackSize(PWR_PIE_SIZE, PWR_PIE_SIZE));
    chart->component.userData = (void*)(uintptr_t)PWR_CHART_DEMAND;
    chart->paintCallback = powerPieChartPaint;
    chart->component.tooltipQuery = pwrPieTooltip;
    pie = &chart->component;
    // Without this, chartOn, chartSelect and kvrPowerMonitorPie would use a dangling pointer once
    // the window is closed.
    clearOnDispose(nullptr, &chart->component.disposable, &pie, sizeof pie);

    barAdd(&w->frame, &separatorNewLH(LOC, style[GUI_STYLE_WINDOW])->component, 0.0);

    ProgressLabel* performance = progressLabelNewLExt(LOC, "Performance: ", "%");
    barAdd(&w->frame, &performance->intLabel.label.component, 0.0);
    performance->intLabel.label.component.disposable.name = "PowerPerformance";
    performance->intLabel.value = Prop{0, nullptr, [](const Prop*, const void*) -> uint64_t {
                                           return (uint32_t)pwrPerformancePercent(&scene.power);
                                       }};
    performance->max = intProp(100);
    performance->emptyColour = valueProp(PERFORMANCE_EMPTY);
    Label* pl = &performance->intLabel.label;
    pl->insetLeft = pl->insetTop = pl->insetRight = pl->insetBottom = 3;
    pl->component.tooltip =
        ptrProp("Industries and electric engines will underperform if your generated power does not meet the demand");
}

}  // namespace

// ---- [SECTION] categories and texts ----

uint32_t pwrCategoryCount(uint32_t chart) {
    return chart == PWR_CHART_GENERATION || chart == PWR_CHART_CAPACITY ? KVR_POWER_PLANT_KINDS
                                                                         : KVR_POWER_DEMAND_KINDS;
}

// Demand indices 0 to 4 are named consumers, 5 to 7 fall through to the magenta "Unknown", and
// from 8 on index - 8 picks the resource: 8 is ore, 17 is fuel. Indices past the end also give
// "Unknown", so the result is always usable.
PwrCategory pwrCategory(uint32_t chart, uint32_t index) {
    if (chart == PWR_CHART_GENERATION || chart == PWR_CHART_CAPACITY) {
        if (index >= KVR_POWER_PLANT_KINDS) return PwrCategory{"Unknown", 0xFFFF00FF, &spr.icons.unavailable[0]};
        static const Sprite* const ICONS[KVR_POWER_PLANT_KINDS] = {
            &spr.icons.water[0],   &spr.icons.weather[2],  &spr.icons.weather[1],
            &spr.icons.thermal[0], &spr.icons.resources[9], &spr.icons.nuclear[0],
        };
        return PwrCategory{PLANT_LABELS[index], PLANT_COLOURS[index], ICONS[index]};
    }
    if (index < 5) {
        static const Sprite* const ICONS[5] = {&spr.icons.water[0], &spr.icons.miniHermes[0], &spr.icons.housing[0],
                                               &spr.icons.miniSignal[0], &spr.icons.nuclear[0]};
        return PwrCategory{DEMAND_LABELS[index], DEMAND_COLOURS[index], ICONS[index]};
    }
    if (index >= 8 && index < KVR_POWER_DEMAND_KINDS)
        return PwrCategory{nullptr, RESOURCE_COLOURS[index - 8], &spr.icons.resources[index - 8]};
    return PwrCategory{"Unknown", 0xFFFF00FF, &spr.icons.unavailable[0]};
}

// The array's length is pwrCategoryCount of the same chart; indexing it with another chart's count
// can run past the end.
const uint64_t* pwrChartValues(const KVRPower* power, uint32_t chart) {
    if (chart == PWR_CHART_GENERATION) return power->kindSupply;
    if (chart == PWR_CHART_CAPACITY) return power->kindCapacity;
    return power->kindDemand;
}

uint64_t pwrChartTotal(const KVRPower* power, uint32_t chart) {
    if (chart == PWR_CHART_GENERATION) return power->lastSupply;
    if (chart == PWR_CHART_CAPACITY) return power->lastCapacity;
    return power->lastDemand;
}

const char* pwrBalanceText(const KVRPower* power) {
    if (power->lastSupply < power->lastDemand) return "Shortage";
    if (power->lastSupply > power->lastDemand) return "Excess";
    return "Balanced";
}

char* pwrPowerText(char* buffer, size_t size, uint64_t watts) {
    snprintf(buffer, size, "%.*f%s", kvrPowerUnitDecimals(watts), (double)watts / kvrPowerUnitDivisor(watts),
             kvrPowerUnitName(watts));
    return buffer;
}

const char* pwrDifferenceText(char* buffer, size_t size, const KVRPower* power) {
    const uint64_t d = power->lastDemand, g = power->lastSupply;
    // This returns a literal and leaves the buffer untouched, so callers must use the return
    // value, not the buffer.
    if (d == g) return "-";
    // Subtracting the smaller from the larger keeps the unsigned result from wrapping. Demand 300
    // and supply 500 give 200, as do the reverse; the verdict tells the direction.
    return pwrPowerText(buffer, size, d > g ? d - g : g - d);
}

// Multiplying before dividing keeps the precision, and the division rounds down: level 128 gives
// 50, 254 gives 99, and 100 needs 255.
int32_t pwrPerformancePercent(const KVRPower* power) { return (int32_t)power->level * 100 / 255; }

// ---- [SECTION] the pie ----

uint32_t pwrSegmentSteps(double fraction) { return (uint32_t)(fraction * 36.0) + 1; }

double powerPieChartSegmentPaint(double s, double f, uint32_t colour, const Sprite* sprite) {
    const double e = s + f * 360.0;
    const uint32_t n = pwrSegmentSteps(f);
    constexpr double RAD = M_PI / 180.0, C = PWR_PIE_CENTRE, R = PWR_PIE_RADIUS, RI = PWR_PIE_ICON_RADIUS;
    glDisable(GL_TEXTURE_2D);
    paintColor(colour);
    glBegin(GL_TRIANGLE_FAN);
    glVertex2f((float)PWR_PIE_CENTRE, (float)PWR_PIE_CENTRE);
    // Runs to n inclusive: n steps need n + 1 rim points, the last exactly on the end angle.
    for (uint32_t i = 0; i <= n; i++) {
        const double a = (s + (double)i / n * (e - s)) * RAD;
        glVertex2f((float)(C + R * sin(a)), (float)(C - R * cos(a)));
    }
    glEnd();
    if (sprite) {
        // The icon sits outside the rim at the slice's middle. A slice from 0 to 90 degrees has
        // its middle at 45, which puts the icon's centre near (210, 46).
        const double m = (s + e) / 2.0 * RAD;
        const double x = C + RI * sin(m), y = C - RI * cos(m);
        paintIcon(sprite, 0xFFFFFFFF, (int32_t)lround(x - sprite->width / 2.0), (int32_t)lround(y - sprite->height / 2.0));
    }
    return e;
}

int32_t pwrPieCategoryAt(const KVRPower* power, uint32_t chart, double angle) {
    const uint64_t total = pwrChartTotal(power, chart);
    if (total == 0) return -1;
    const uint64_t* values = pwrChartValues(power, chart);
    double s = 0.0;
    for (uint32_t i = 0; i < pwrCategoryCount(chart); i++) {
        if (values[i] == 0) continue;
        const double extent = (double)values[i] / (double)total * 360.0;
        double rel = fmod(angle - s, 360.0);
        // fmod keeps the sign of its first argument, and atan2 gives negative angles on the left
        // half. With slices of 90 and 270 degrees, angle -90 becomes 270 for the first, a miss,
        // and -180 becomes 180 for the second, a hit.
        if (rel < 0) rel += 360.0;
        if (rel < extent) return (int32_t)i;
        s += extent;
    }
    return -1;
}

const char* pwrPieTooltipText(char* buffer, size_t size, const KVRPower* power, uint32_t chart, int32_t x,
                              int32_t y) {
    constexpr double C = PWR_PIE_CENTRE;
    // Swapping the usual atan2 arguments puts zero at the top and runs clockwise, as the slices
    // are drawn: point (228, 128) gives 90. Distance from the centre is not tested, so an icon
    // outside the rim answers for its slice too.
    const double angle = atan2((double)x - C, C - y) * 180.0 / M_PI;
    const int32_t i = pwrPieCategoryAt(power, chart, angle);
    if (i < 0) return "";
    char watts[64];
    pwrPowerText(watts, sizeof watts, pwrChartValues(power, chart)[i]);
    const PwrCategory k = pwrCategory(chart, (uint32_t)i);
    // A null label comes only from demand categories 8 and up, so the subtraction below cannot go
    // under zero.
    if (k.label) snprintf(buffer, size, "%s: %s", watts, k.label);
    else snprintf(buffer, size, "%s: Production of %s", watts, kvrResourceByIndex((uint32_t)i - 8)->displayName);
    return buffer;
}

// ---- [SECTION] the window ----

void powerToolsToggleAction(void) {
    // Only ever opens: closing is left to pwrToolbarAction. Without a desktop there is nowhere to
    // put the window.
    if (monitor || !scene.desktop) return;
    Window* w = nullptr;
    {
        // The style scope has to span both creation and buildWindow, which copies colours from the
        // current style.
        const GuiStyleScope scope(&guiStyleYellow);
        w = windowNewL(LOC);
        TRY {
            FINALLY(EXC_ANY, disposeV, &w->component.disposable);
            buildWindow(w);
        } END_TRY
    }
    // Set only after the build succeeded, so a failure partway disposes the window and leaves
    // monitor null.
    monitor = w;
    clearOnDispose(nullptr, &w->component.disposable, &monitor, sizeof monitor);
    desktopAddMem(scene.desktop, w, DESKTOP_MEM_POSITION | DESKTOP_MEM_SIZE, DESKTOP_PLACE_CASCADE);
}

Window* kvrPowerMonitorWindow(void) { return monitor; }
Component* kvrPowerMonitorPie(void) { return pie; }

void kvrPowerBuildToolbar(Component* container) {
    // The toggle's lit state is derived from monitor being non-null, so it follows the window even
    // when that is closed by other means.
    kvrToolbarToggle(container, "PowerMonitorToggle", ptrProp(&spr.icons.electric[0]), "Power Monitor", pwrToolbarAction, nonNullPtrProp(reinterpret_cast<void**>(&monitor)), kvrKeys.Power_Monitor_Window_Toggle, &guiStyleYellow);
}
