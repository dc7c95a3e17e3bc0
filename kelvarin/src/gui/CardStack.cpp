/*
 * Lays children over one another in the same inner rectangle and passes hit tests, updates,
 * painting and searches on to them. The hit test, update and paint place the children first, so a
 * child added since the last pass has its rectangle by then. Additions and removals go through the
 * container protocol, which ties the lifetimes together and uses iteration to keep a running
 * update loop in step with the list.
 */
#include "gui/CardStack.h"

#include <string.h>

#include "Exception.h"
#include "gui/GUI.h"
#include "gui/PaintHold.h"

namespace {

CardStack* csOf(Component* c) { return reinterpret_cast<CardStack*>(c); }
size_t csCountOf(Component* k) { return csOf(k)->children.count; }
Component* csChildOf(Component* k, size_t i) { return static_cast<Component*>(csOf(k)->children.slots[i].v); }
const ContainerAccess CS_ACCESS = {csCountOf, csChildOf};

}  // namespace

void cardStackInit(CardStack* cs) {
    memset(cs, 0, sizeof *cs);
    componentInit(&cs->component, cardStackDispose, cardStackChildAt, cardStackUpdate, cardStackPaint);
    cs->component.find = cardStackFind;
    cs->component.sizeHint = Prop{0, cs, cardStackPreferredSize};
    aListInit(&cs->children, 2);
}

void cardStackAdd(CardStack* cs, Component* child) {
    // The check runs before the list is touched, so a throw leaves the stack as it was.
    containerCheckAddL(LOC, &cs->component, child);
    ASlot s;
    s.v = child;
    aListAdd(&cs->children, s);
    containerAttach(&cs->component, child, cardStackRemover);
}

void cardStackRemover(Listener* key, void* source, int) {
    CardStack* cs = static_cast<CardStack*>(key->data);
    if (!disposableIsLive(&cs->component.disposable)) return;  // the list goes with the stack
    const size_t i = containerIndexOfL(LOC, &cs->component, &CS_ACCESS, static_cast<Component*>(source));
    aListRemove(&cs->children, i);
    containerRemoved(cs->iteration, i);
}

Component* cardStackRemove(CardStack* cs, size_t index) {
    const size_t n = cs->children.count;
    if (index >= n) THROW(EXC_LINK, "No child at index %zu / %zu", index, n);
    Component* child = csChildOf(&cs->component, index);
    child->parent = nullptr;
    aListRemove(&cs->children, index);
    containerRemoved(cs->iteration, index);
    // These two calls undo both links made by containerAttach. If the second link stayed,
    // disposing the stack would still dispose the child that is now handed back to the caller.
    listenerRemove(&child->disposable.listeners, &cs->component.disposable, cardStackRemover, cs, nullptr, 0, 0);
    listenerRemove(&cs->component.disposable.listeners, &child->disposable, disposeTargetListener, nullptr,
                   nullptr, 0, 0);
    return child;
}

size_t cardStackCount(CardStack* cs) { return cs->children.count; }
Component* cardStackGet(CardStack* cs, size_t index) { return csChildOf(&cs->component, index); }

void cardStackDispose(Disposable* d) {
    CardStack* cs = reinterpret_cast<CardStack*>(d);
    aListUninit(&cs->children);
    // Tells an update loop still on the call stack to end without reading the list again.
    containerStop(cs->iteration);
}

void cardStackLayout(CardStack* cs) {
    const GuiInsets& in = cs->insets;
    for (size_t i = 0; i < cs->children.count; i++) {
        Component* child = csChildOf(&cs->component, i);
        child->x = in.left;
        child->y = in.top;
        child->w = cs->component.w - in.left - in.right;
        child->h = cs->component.h - in.top - in.bottom;
    }
}

// Width and height are maximised separately, so children of 30x10 and 20x40 ask for 30x40 plus the
// insets. An empty stack asks for the insets alone.
uint64_t cardStackPreferredSize(const Prop* p, const void*) {
    CardStack* cs = static_cast<CardStack*>(p->data);
    int32_t w = 0, h = 0;
    for (size_t i = 0; i < cs->children.count; i++) {
        const GuiPoint s = componentSizeHint(csChildOf(&cs->component, i));
        if (s.x > w) w = s.x;
        if (s.y > h) h = s.y;
    }
    const GuiInsets& in = cs->insets;
    return propPackSize(w + in.left + in.right, h + in.top + in.bottom);
}

Component* cardStackChildAt(Component* c, GuiPoint p) {
    CardStack* cs = csOf(c);
    cardStackLayout(cs);
    // Goes from the top card down and, unlike containerChildAt, moves on to the next card when one
    // answers null.
    for (size_t i = cs->children.count; i-- > 0;) {
        Component* child = csChildOf(c, i);
        const int32_t dx = p.x - child->x, dy = p.y - child->y;
        if (dx < 0 || dx >= child->w || dy < 0 || dy >= child->h) continue;
        if (Component* hit = child->childAt(child, GuiPoint{dx, dy})) return hit;
    }
    return nullptr;
}

void cardStackUpdate(Component* c, GuiPoint p) {
    CardStack* cs = csOf(c);
    cardStackLayout(cs);
    // This call must stay last: a child's update may dispose the stack, after which cs must not be
    // read.
    containerUpdateChildren(c, &cs->iteration, &CS_ACCESS, p);
}

void cardStackPaint(Component* c) {
    CardStack* cs = csOf(c);
    cardStackLayout(cs);
    paintBackgroundOf(c, &cs->background);
    containerPaintChildren(c, &CS_ACCESS);
}

Component* cardStackFind(Component* c, ComponentPredicate predicate, const void* arg) {
    return containerFind(c, &CS_ACCESS, predicate, arg);
}
