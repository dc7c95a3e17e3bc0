// Bar: a row or a column of children, each with a weight. Children get their
// preferred size along the axis; the room left over goes to them in
// proportion to their weights, or, when every weight is 0, the block of
// children moves by the bar's alignment. Across the axis they fill the bar
// or sit at their preferred size, aligned.
#pragma once

#include <stddef.h>
#include <stdint.h>

#include "Zef.h"
#include "ds/PList.h"
#include "gui/Component.h"
#include "gui/PaintUtil.h"

struct BarChild {
    Component* child;
    double weight;
};

ZEF_RECORD struct Bar {
    Component component;  // sizeHint: barPreferredSize over a minimum (w, h) in the value
    GuiInsets insets;
    float alignX, alignY;  // where free room goes: 0 left or top, 1 right or bottom
    Background background;
    uint8_t vertical;  // 0 row, 1 column
    uint8_t fill;      // children stretch across the axis
    uint8_t opaque;    // the bar takes the mouse where no child does
    int32_t spacing;   // between neighbours along the axis
    PList children;    // of BarChild
    double weightTotal;
    ptrdiff_t* iteration;  // the running update loop's index, or null
};
ZEF_RECORD_INFO(Bar);

void barInit(Bar* bar, uint8_t vertical);
void barInitH(Bar* bar);
void barInitV(Bar* bar);
RUXE_API Bar* barNewL(Location loc, uint8_t vertical);
RUXE_API Bar* barNewLH(Location loc);
RUXE_API Bar* barNewLV(Location loc);

// Code 1 "Cannot add component to itself".
void barAdd(Bar* bar, Component* child, double weight);
void barInsert(Bar* bar, size_t index, Component* child, double weight);
void barRemover(Listener* key, void* source, int argument);
// Disposes every child, last first.
void barClear(Bar* bar);
size_t barCount(Bar* bar);
Component* barGet(Bar* bar, size_t index);

void barDispose(Disposable* d);
Component* barFind(Component* c, ComponentPredicate predicate, const void* arg);
Component* barChildAt(Component* c, GuiPoint p);
void barUpdate(Component* c, GuiPoint p);
void barPaint(Component* c);
uint64_t barPreferredSize(const Prop* p, const void* context);
// Places the children in the bar's rectangle.
void barLayout(Bar* bar);
