// The power monitor: a window over the power balance of the map (capacity,
// best and worst case, generation, demand, the verdict, the consumers'
// performance) with a pie chart that splits demand, generation or capacity
// into their categories. It reads the scene's KVRPower and changes nothing.
#pragma once

#include <stddef.h>
#include <stdint.h>

struct Component;
struct KVRPower;
struct Sprite;
struct Window;

enum : uint32_t {
    PWR_CHART_DEMAND = 0,
    PWR_CHART_GENERATION = 1,
    PWR_CHART_CAPACITY = 2,
    PWR_PIE_SIZE = 256,
    PWR_PIE_CENTRE = 128,
    PWR_PIE_RADIUS = 96,
    PWR_PIE_ICON_RADIUS = 116,
};

// One slice kind of a chart: its label (null for the resource categories
// 8..23 of the demand chart, which are "Production of" a resource), colour
// and icon.
struct PwrCategory {
    const char* label;
    uint32_t colour;
    const Sprite* icon;
};

// The number of categories of a chart (24 demand, 6 otherwise) and the one
// at index; a chart above 2 reads as the demand chart.
uint32_t pwrCategoryCount(uint32_t chart);
PwrCategory pwrCategory(uint32_t chart, uint32_t index);
// The category values of a chart and its total (demand, generated or
// capacity as shown).
const uint64_t* pwrChartValues(const KVRPower* power, uint32_t chart);
uint64_t pwrChartTotal(const KVRPower* power, uint32_t chart);

// "Shortage", "Excess" or "Balanced" (exact comparison of generated and demand).
const char* pwrBalanceText(const KVRPower* power);
// The power text of |demand - generated|, or "-" when they are equal.
const char* pwrDifferenceText(char* buffer, size_t size, const KVRPower* power);
// "%.*f%s" of a wattage in its unit.
char* pwrPowerText(char* buffer, size_t size, uint64_t watts);
// The performance bar's value: level * 100 / 255.
int32_t pwrPerformancePercent(const KVRPower* power);

// Fan steps of a slice of fraction f: the integer part of f * 36, plus one.
uint32_t pwrSegmentSteps(double fraction);
// Draws the slice from start angle s (degrees, 0 at the top, clockwise) of
// fraction f in the colour with its sprite at the middle angle; returns the
// end angle.
double powerPieChartSegmentPaint(double start, double fraction, uint32_t colour, const Sprite* sprite);
// The category of the chart whose sector holds the angle (degrees as
// atan2 (x - 128, 128 - y) gives them), or -1 for none.
int32_t pwrPieCategoryAt(const KVRPower* power, uint32_t chart, double angle);
// The pie's tooltip text for a point of the component ("" for none).
const char* pwrPieTooltipText(char* buffer, size_t size, const KVRPower* power, uint32_t chart, int32_t x,
                              int32_t y);

// Builds and opens the window.
void powerToolsToggleAction(void);
// The open power monitor, or null.
Window* kvrPowerMonitorWindow(void);
// Its pie chart component (user data: the chart), or null.
Component* kvrPowerMonitorPie(void);
// The toolbar toggle "PowerMonitorToggle".
void kvrPowerBuildToolbar(Component* container);
