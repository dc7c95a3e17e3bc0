// LinearGrid: children in lines of count cells. A horizontal grid fills rows
// left to right, a vertical one columns top to bottom; child i lies in line
// i / count at cell index i mod count. Cells of one index line up across
// lines, spare room along the lines goes by per-index weights, and spare
// room across them is shared equally (fillLines) or aligns the block.
#pragma once

#include <stddef.h>
#include <stdint.h>

#include "Zef.h"
#include "ds/AList.h"
#include "gui/Component.h"
#include "gui/PaintUtil.h"

ZEF_RECORD struct LinearGrid {
    Component component;  // sizeHint: linearGridPreferredSize over a minimum in the value
    GuiInsets insets;
    uint8_t fillLines;  // lines share the spare room across them
    uint8_t vertical;   // 0: lines are rows; 1: lines are columns
    uint8_t opaque;     // the grid takes the mouse where no child does
    int32_t hgap, vgap;  // between columns, between rows
    float alignX, alignY;
    uint16_t count;   // cells per line, at least 1
    double* weights;  // count of them, by cell index
    double weightTotal;
    Background background;
    AList children;  // of Component*
    ptrdiff_t* iteration;
};
ZEF_RECORD_INFO(LinearGrid);

void linearGridInit(LinearGrid* grid, uint16_t count, uint8_t vertical);
RUXE_API LinearGrid* linearGridNewL(Location loc, uint16_t count, uint8_t vertical);

void linearGridAdd(LinearGrid* grid, Component* child);
void linearGridInsert(LinearGrid* grid, size_t index, Component* child);
void linearGridRemover(Listener* key, void* source, int argument);
void linearGridClear(LinearGrid* grid);
void linearGridSetWeight(LinearGrid* grid, uint16_t index, double weight);
void linearGridSetWeights(LinearGrid* grid, double weight);

void linearGridDispose(Disposable* d);
Component* linearGridFind(Component* c, ComponentPredicate predicate, const void* arg);
Component* linearGridChildAt(Component* c, GuiPoint p);
void linearGridUpdate(Component* c, GuiPoint p);
void linearGridPaint(Component* c);
uint64_t linearGridPreferredSize(const Prop* p, const void* context);
void linearGridLayout(LinearGrid* grid);
