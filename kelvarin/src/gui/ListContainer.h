// ListContainer: children placed by a layout function of the owner's (none
// by default: every child keeps its own rectangle). The later child wins
// the mouse where children overlap.
#pragma once

#include <stddef.h>
#include <stdint.h>

#include "Zef.h"
#include "ds/AList.h"
#include "gui/Component.h"
#include "gui/PaintUtil.h"

struct ListContainer;
typedef void (*ListContainerLayout)(ListContainer* lc);

ZEF_RECORD struct ListContainer {
    Component component;
    ListContainerLayout layout;  // run first by childAt, update and paint
    Background background;
    AList children;  // of Component*
    ptrdiff_t* iteration;
    uint8_t opaque;  // takes the mouse where no child does
};
ZEF_RECORD_INFO(ListContainer);

void listContainerInit(ListContainer* lc);
RUXE_API ListContainer* listContainerNewL(Location loc);
void listContainerNoLayout(ListContainer* lc);

void listContainerAdd(ListContainer* lc, Component* child);
void listContainerInsert(ListContainer* lc, size_t index, Component* child);
void lcRemover(Listener* key, void* source, int argument);
void listContainerClear(ListContainer* lc);
size_t listContainerCount(ListContainer* lc);
Component* listContainerGet(ListContainer* lc, size_t index);

void listContainerDispose(Disposable* d);
Component* listContainerChildAt(Component* c, GuiPoint p);
void listContainerUpdate(Component* c, GuiPoint p);
void listContainerPaint(Component* c);
// lc, else the children from the last to the first.
Component* listContainerFind(Component* c, ComponentPredicate predicate, const void* arg);
