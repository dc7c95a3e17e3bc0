// CardStack: every child gets the whole inner area, so the children lie on
// top of each other in list order, the last on top. The mouse falls through
// a child that does not take it to the one below.
#pragma once

#include <stddef.h>
#include <stdint.h>

#include "Zef.h"
#include "ds/AList.h"
#include "gui/Component.h"
#include "gui/PaintUtil.h"

ZEF_RECORD struct CardStack {
    Component component;  // sizeHint: cardStackPreferredSize
    GuiInsets insets;
    Background background;
    AList children;  // of Component*
    ptrdiff_t* iteration;
};
ZEF_RECORD_INFO(CardStack);

void cardStackInit(CardStack* cs);
RUXE_API CardStack* cardStackNewL(Location loc);

// The child goes on top.
void cardStackAdd(CardStack* cs, Component* child);
void cardStackRemover(Listener* key, void* source, int argument);
// Detaches the child at index without disposing it; code EXC_LINK
// "No child at index %zu / %zu" when there is none.
Component* cardStackRemove(CardStack* cs, size_t index);
size_t cardStackCount(CardStack* cs);
Component* cardStackGet(CardStack* cs, size_t index);

void cardStackDispose(Disposable* d);
void cardStackLayout(CardStack* cs);
uint64_t cardStackPreferredSize(const Prop* p, const void* context);
Component* cardStackChildAt(Component* c, GuiPoint p);
void cardStackUpdate(Component* c, GuiPoint p);
void cardStackPaint(Component* c);
Component* cardStackFind(Component* c, ComponentPredicate predicate, const void* arg);
