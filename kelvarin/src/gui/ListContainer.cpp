/*
 * Holds a list of overlapping children and runs the owner's layout function before hit-testing,
 * updating or painting them, so that each of these passes sees current rectangles. Hit-testing and
 * searching go from the last child to the first. Disposing a child takes it off the list through
 * lcRemover, which also tells an update loop in progress.
 */
#include "gui/ListContainer.h"

#include <string.h>

#include "Exception.h"
#include "gui/GUI.h"
#include "gui/PaintHold.h"

namespace {

ListContainer* lcOf(Component* c) { return reinterpret_cast<ListContainer*>(c); }
size_t lcCountOf(Component* k) { return lcOf(k)->children.count; }
Component* lcChildOf(Component* k, size_t i) { return static_cast<Component*>(lcOf(k)->children.slots[i].v); }
const ContainerAccess LC_ACCESS = {lcCountOf, lcChildOf};

// The right and bottom edges are outside: a child at x 10 with width 5 holds 10 to 14. A child of
// zero or negative size holds no point.
bool holds(const Component* child, GuiPoint p) {
    const int32_t dx = p.x - child->x, dy = p.y - child->y;
    return dx >= 0 && dx < child->w && dy >= 0 && dy < child->h;
}

}  // namespace

void listContainerInit(ListContainer* lc) {
    memset(lc, 0, sizeof *lc);
    componentInit(&lc->component, listContainerDispose, listContainerChildAt, listContainerUpdate,
                  listContainerPaint);
    lc->component.find = listContainerFind;
    // The layout is called without a null test, so there must be a function here even when nothing
    // is to be placed.
    lc->layout = listContainerNoLayout;
    aListInit(&lc->children, 8);
}

void listContainerNoLayout(ListContainer*) {}

void listContainerAdd(ListContainer* lc, Component* child) {
    containerCheckAddL(LOC, &lc->component, child);
    ASlot s;
    s.v = child;
    aListAdd(&lc->children, s);
    containerAttach(&lc->component, child, lcRemover);
}

void listContainerInsert(ListContainer* lc, size_t index, Component* child) {
    containerCheckAddL(LOC, &lc->component, child);
    if (index > lc->children.count) index = lc->children.count;
    ASlot s;
    s.v = child;
    aListInsert(&lc->children, index, s);
    containerAttach(&lc->component, child, lcRemover);
}

void lcRemover(Listener* key, void* source, int) {
    ListContainer* lc = static_cast<ListContainer*>(key->data);
    if (!disposableIsLive(&lc->component.disposable)) return;  // the list goes with the container
    const size_t i = containerIndexOfL(LOC, &lc->component, &LC_ACCESS, static_cast<Component*>(source));
    aListRemove(&lc->children, i);
    containerRemoved(lc->iteration, i);
}

// Relies on lcRemover shortening the list during each dispose; otherwise the loop would not end.
void listContainerClear(ListContainer* lc) {
    while (lc->children.count) dispose(&lcChildOf(&lc->component, lc->children.count - 1)->disposable);
}

size_t listContainerCount(ListContainer* lc) { return lc->children.count; }
// The index is not checked here and must be below listContainerCount.
Component* listContainerGet(ListContainer* lc, size_t index) { return lcChildOf(&lc->component, index); }

void listContainerDispose(Disposable* d) {
    ListContainer* lc = reinterpret_cast<ListContainer*>(d);
    aListUninit(&lc->children);
    containerStop(lc->iteration);
}

Component* listContainerChildAt(Component* c, GuiPoint p) {
    ListContainer* lc = lcOf(c);
    lc->layout(lc);
    for (size_t i = lc->children.count; i-- > 0;) {
        Component* child = lcChildOf(c, i);
        // The topmost child under the point decides alone: if it answers null, neither the
        // siblings below it nor the container are tried. The point is passed on relative to the
        // child's corner.
        if (holds(child, p)) return child->childAt(child, GuiPoint{p.x - child->x, p.y - child->y});
    }
    return lc->opaque ? c : nullptr;
}

void listContainerUpdate(Component* c, GuiPoint p) {
    ListContainer* lc = lcOf(c);
    lc->layout(lc);
    containerUpdateChildren(c, &lc->iteration, &LC_ACCESS, p);
}

void listContainerPaint(Component* c) {
    ListContainer* lc = lcOf(c);
    lc->layout(lc);
    paintBackgroundOf(c, &lc->background);
    containerPaintChildren(c, &LC_ACCESS);
}

Component* listContainerFind(Component* c, ComponentPredicate predicate, const void* arg) {
    // The container is tested before its children, so it wins over a match inside it.
    if (predicate(c, arg)) return c;
    for (size_t i = lcCountOf(c); i-- > 0;) {
        Component* child = lcChildOf(c, i);
        if (Component* found = child->find(child, predicate, arg)) return found;
    }
    return nullptr;
}
