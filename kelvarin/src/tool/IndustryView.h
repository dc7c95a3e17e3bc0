// The industry window: the information window of every industry, opened by
// a click on one of its structures. A camera view of the primary structure
// with a go-to button in the title row, the description, the production
// processes, the resource panel (rebuilt when what the industry accepts or
// provides changes), the power demand and, where the industry has one, the
// power-limit slider that sends NetPowerLimit. The kinds with windows of
// their own build them on kvrIndustryWindowCreate and put their own rows
// right below the view (kvrIndustryWindowLift).
#pragma once

#include <stddef.h>
#include <stdint.h>

#include "Memory.h"
#include "gui/GUI.h"
#include "gui/LinearGrid.h"

struct Component;
struct KVRIndustry;
struct KVRRecipe;
struct Window;

// The children of the main bar: the title row, the view row, then the
// optional "Description", "ProductionProcesses", the "ResourcePanel", a
// separator line and the optional power rows.
enum : size_t { KVR_INDUSTRY_WINDOW_ROWS_AT = 2 };

// A new window not yet on a desktop, built in the current style; it becomes
// the industry's window (forgotten when it closes) and goes with the
// industry.
Component* kvrIndustryWindowCreate(KVRIndustry* industry);
// The title row's go-to button ("IndustryGoTo") and the camera view of the
// primary structure ("IndustryView" in "IndustryViewRow"), for a kind's
// window of its own as for the industry window.
void kvrIndustryWindowViewAdd(Window* window, KVRIndustry* industry);
// Moves the main bar's rows from index `from` to the end to their place
// below the view, in their order: the kind's own rows on top.
void kvrIndustryWindowLift(Window* window, size_t from);
// The rows a kind added after the window's own last row go below the view,
// unless the kind has put rows there itself.
void kvrIndustryWindowLiftKindRows(Component* window);
// The process table: per recipe its inputs (and energy) and outputs.
Component* kvrIndustryProcessTableNew(size_t count, const KVRRecipe* recipes);
// The power limit row: "Limit", the allowed power and the slider
// "PowerLimitSlider".
Component* kvrIndustryPowerStateBarNew(KVRIndustry* industry);

// The resource panel: a grid of 3 columns with the style it was built with.
struct KVRResourcePanel {
    LinearGrid grid;
    GuiStyle* style;
    KVRIndustry* industry;
    uint32_t mask;
    uint32_t provide;  // mask & the industry's provide mask, as shown
    uint32_t accept;   // mask & the industry's accept mask, as shown
};
// Fills the panel with the rows of the resources in mask: inputs, both,
// outputs.
void trespPopulateImpl(KVRResourcePanel* panel, KVRIndustry* industry, uint32_t mask);
// One resource's row of a 3-column grid: separators, the direction icon and
// name, the amount and "/", the capacity; colour, when given, is the text
// colour of the name, amount and capacity.
void kvrResourceRowAdd(LinearGrid* grid, KVRIndustry* industry, uint32_t resource, const Prop* colour);
// A panel named "ResourcePanel" over the resources of mask (the industry
// window passes every resource).
Component* kvrResourcePanelNewL(Location loc, KVRIndustry* industry, uint32_t mask);

// The allowed power of the limit: limit x maximum demand / 255.
uint32_t kvrIndustryLimitWatts(const KVRIndustry* industry);
