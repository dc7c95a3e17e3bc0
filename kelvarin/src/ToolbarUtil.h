// The two-part container of the game's toolbar row: the tool buttons and
// the resource counters side by side, one part keeping its preferred width
// and the other taking the rest; when both do not fit, only the flexible
// part shows, over the whole rectangle.
#pragma once

#include <stdint.h>

#include "gui/Component.h"

struct ToolbarPair {
    Component component;
    Component* partA;
    Component* partB;
    // 0: part B keeps its preferred width and part A takes the rest;
    // non-zero: part A keeps its width and part B takes the rest.
    uint8_t fixedA;
    ptrdiff_t* iteration;
};

// Both parts become the pair's children (disposed with it); when the init
// fails, they are disposed too.
void oslInit(ToolbarPair* pair, Component* partA, Component* partB, uint8_t fixedA);
ToolbarPair* toolbarPairNewL(Location loc, Component* partA, Component* partB, uint8_t fixedA);
// Places the parts in the pair's rectangle; a part that does not show gets
// the rectangle (0, 0, 0, 0).
void oslLayout(ToolbarPair* pair);
uint64_t oslSizeHint(const Prop* p, const void* context);
Component* oslFind(Component* c, ComponentPredicate predicate, const void* arg);
void oslUpdate(Component* c, GuiPoint p);
