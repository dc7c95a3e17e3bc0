/*
 * Provides the default slots, coordinate walks and child loops from which widgets and containers
 * are built. A container lends its list to the loops through a ContainerAccess and keeps the
 * address of a running update's index, so that removals can correct it and disposal can stop it.
 * containerAttach ties the two lifetimes with a listener on either side. In painting, a child's
 * paint function helps decide whether its GL state and held text may be put off to the enclosing
 * loop.
 */
#include "gui/Component.h"

#include <string.h>

#include "Exception.h"
#include "gui/Bar.h"
#include "gui/CardStack.h"
#include "gui/GUI.h"
#include "gui/LinearGrid.h"
#include "gui/ListContainer.h"
#include "gui/PaintHold.h"
#include "gui/Scroll.h"
#include "gui/Window.h"

// ---- [SECTION] the base ----

namespace {

// The root must never point at a disposed component.
void componentForget(Listener* key, void*, int) {
    auto* c = static_cast<Component*>(key->data);
    if (guiRoot.hovered == c) guiRoot.hovered = nullptr;
    if (guiRoot.captured == c) {
        guiRoot.captured = nullptr;
        // The mask belongs to the capturing component. A leftover bit would be merged into the
        // next capture by guiMouseState and could keep it alive after its own button is up.
        guiRoot.captureMask = 0;
    }
}

}  // namespace

void componentInit(Component* c, void (*dispose)(Disposable*), Component* (*childAt)(Component*, GuiPoint),
                   void (*update)(Component*, GuiPoint), void (*paint)(Component*)) {
    disposableInitL(LOC, &c->disposable, dispose);
    // A throw while the listener is being added disposes the component, so none is left that the
    // root would not forget.
    TRY {
        FINALLY(EXC_ANY, disposeV, &c->disposable);
        listenerAdd(&c->disposable.listeners, nullptr, componentForget, c, nullptr, 0, 0);
    } END_TRY
    c->flags = 0;
    c->parent = nullptr;
    c->x = c->y = c->w = c->h = 0;
    c->sizeHint = Prop{0, nullptr, nullptr};
    c->childAt = childAt;
    c->update = update;
    c->userData = nullptr;
    // This default tests c alone. A container has to replace it after componentInit, or searches
    // stop short of its children.
    c->find = componentFindSelf;
    c->paint = paint;
    c->tooltip = Prop{0, nullptr, nullptr};
    c->tooltipQuery = componentTooltipQuery;
}

Component* componentSelfAt(Component* c, GuiPoint) { return c; }
Component* componentNoneAt(Component*, GuiPoint) { return nullptr; }
void componentNoUpdate(Component*, GuiPoint) {}
void componentNoPaint(Component*) {}

Component* componentFindSelf(Component* c, ComponentPredicate predicate, const void* arg) {
    return predicate(c, arg) ? c : nullptr;
}

// For a component of 80x20 the anchor is (40, 20); a tooltip 50 wide then starts at x 40 - 25 = 15
// with its top at y 20, before guiTooltipPlace keeps it on the screen.
void componentTooltipQuery(TooltipQuery* out, Component* c) {
    out->text = propReadPtr<const char>(&c->tooltip, c);
    out->anchor = GuiPoint{c->w / 2, c->h};
    out->alignX = 0.5f;
    out->alignY = 0.0f;
}

bool componentNameIs(Component* c, const void* name) {
    // A component without a name matches nothing; the null test also keeps strcmp from reading a
    // null pointer.
    return c->disposable.name && strcmp(c->disposable.name, static_cast<const char*>(name)) == 0;
}

GuiPoint componentSizeHint(Component* c) {
    // Read once, so that width and height come from the same answer.
    uint64_t v = propRead(&c->sizeHint, c);
    return GuiPoint{propSizeW(v), propSizeH(v)};
}

// ---- [SECTION] coordinates ----

GuiPoint componentToGUI(Component* c, GuiPoint p) {
    // The point (1, 2) in a child at (10, 20) of a window at (100, 50) becomes (111, 72) when the
    // window's parent lies at the origin.
    for (; c; c = c->parent) p = GuiPoint{p.x + c->x, p.y + c->y};
    return p;
}

GuiPoint componentFromGUI(Component* c, GuiPoint p) {
    for (; c; c = c->parent) p = GuiPoint{p.x - c->x, p.y - c->y};
    return p;
}

GuiPoint componentFromDescendant(Component* ancestor, Component* descendant, GuiPoint p) {
    // The ancestor's own position is not added, and p comes back unchanged when both are the same
    // component. The walk throws only after running past the root without meeting the ancestor.
    for (Component* c = descendant; c != ancestor; c = c->parent) {
        if (!c) THROW(EXC_ARGUMENT, "src must be a descendant of dst");
        p = GuiPoint{p.x + c->x, p.y + c->y};
    }
    return p;
}

GuiPoint componentToDescendant(Component* ancestor, Component* descendant, GuiPoint p) {
    for (Component* c = descendant; c != ancestor; c = c->parent) {
        if (!c) THROW(EXC_ARGUMENT, "dst must be a descendant of src");
        p = GuiPoint{p.x - c->x, p.y - c->y};
    }
    return p;
}

bool componentIsAncestor(Component* a, Component* b) {
    // A null b answers false, which guiPointerIn relies on when nothing is hovered.
    for (; b; b = b->parent)
        if (a == b) return true;
    return false;
}

Component* componentWindow(Component* c) {
    for (; c; c = c->parent)
        if (c->flags & COMPONENT_WINDOW) return c;
    return nullptr;
}

// ---- [SECTION] the container protocol ----

void disposeTargetListener(Listener* key, void*, int) {
    if (key->target) dispose(key->target);
}

void containerCheckAddL(Location loc, Component* k, Component* child) {
    if (child == k) exceptionThrow(loc, 0, EXC_ARGUMENT, 0, "Cannot add component to itself");
}

namespace {

// Counts up on additions and removals alike, so a child swapped for another still shows as a
// change when two readings are compared.
uint64_t changes;  // containerChanges

}  // namespace

uint64_t containerChanges(void) { return changes; }

// The caller puts the child in its list first, because the remover looks it up there and throws if
// it is missing.
void containerAttach(Component* k, Component* child, ListenerCallback remover) {
    changes++;
    child->parent = k;
    listenerAdd(&child->disposable.listeners, &k->disposable, remover, k, nullptr, 0, 0);
    listenerAdd(&k->disposable.listeners, &child->disposable, disposeTargetListener, nullptr, nullptr, 0, 0);
}

namespace {

struct LoopState {
    ptrdiff_t** iteration;
    ptrdiff_t index;
};

// A throw out of a child's update: the container, unless it is gone, no
// longer has a running loop.
void loopAbandoned(void* data) {
    auto* s = static_cast<LoopState*>(data);
    // s->iteration points into the container, so it may be written only while the container has
    // not left its stop mark.
    if (s->index != CONTAINER_STOP) *s->iteration = nullptr;
}

}  // namespace

void containerUpdateChildren(Component* k, ptrdiff_t** iteration, const ContainerAccess* access, GuiPoint p) {
    LoopState s{iteration, 0};
    *iteration = &s.index;
    TRY {
        FINALLY(EXC_ANY, loopAbandoned, &s);
        // k may be freed by a child's update: after each step only the stop
        // mark in s tells, so k is read only while the index is not it.
        while (s.index != CONTAINER_STOP && (size_t)s.index < access->count(k)) {
            Component* child = access->get(k, (size_t)s.index);
            // Advanced before the child runs, so that a child removing itself skips nobody: with
            // A, B, C, the index is 1 during A's update, A's removal brings it back to 0, and B,
            // now at 0, comes next.
            s.index++;
            child->update(child, GuiPoint{p.x - child->x, p.y - child->y});
        }
    } END_TRY
    if (s.index != CONTAINER_STOP) *iteration = nullptr;
}

void containerRemoved(ptrdiff_t* iteration, size_t i) {
    changes++;
    // The cast keeps the comparison signed. Removing an entry at or after the index leaves it
    // alone, since the loop has not reached that entry yet.
    if (iteration && *iteration != CONTAINER_STOP && (ptrdiff_t)i < *iteration) (*iteration)--;
}

void containerStop(ptrdiff_t* iteration) {
    if (iteration) *iteration = CONTAINER_STOP;
}

bool paintEndsWithLoop(const Component* c) {
    const auto paint = c->paint;
    // A window paints its frame and nothing after it.
    if (paint == windowPaint) return paintEndsWithLoop(&reinterpret_cast<const Window*>(c)->frame.component);
    // List a container here only if it paints nothing after its children: true lets their held
    // text wait for the enclosing loop's end, after such painting would have happened.
    return paint == barPaint || paint == linearGridPaint || paint == listContainerPaint || paint == cardStackPaint ||
           paint == scrollPanePaint || paint == scrollViewPaint;
}

namespace {

// A container whose paint is its layout, a background drawn through the
// paint primitives and its children loop sets no GL state of its own.
bool leavesGL(const Component* c) {
    // The paint pointer tells which record the component heads, so each cast holds only for that
    // exact function. Any other paint leaves b null and answers false.
    const Background* b = nullptr;
    if (c->paint == barPaint)
        b = &reinterpret_cast<const Bar*>(c)->background;
    else if (c->paint == linearGridPaint)
        b = &reinterpret_cast<const LinearGrid*>(c)->background;
    else if (c->paint == listContainerPaint)
        b = &reinterpret_cast<const ListContainer*>(c)->background;
    else if (c->paint == cardStackPaint)
        b = &reinterpret_cast<const CardStack*>(c)->background;
    return b && paintBackgroundHolds(b->paint);
}

}  // namespace

void containerPaintChildren(Component* k, const ContainerAccess* access) {
    const size_t n = access->count(k);
    const bool begun = paintChildrenBegin();
    for (size_t i = 0; i < n; i++) {
        Component* child = access->get(k, i);
        // A long scrolled list paints only the rows in view.
        if (paintHidden(child->x, child->y, child->w, child->h)) continue;
        // paintPush uses up this flag, so the call must come directly before the child's own push.
        if (labelPaintHolds(child) || leavesGL(child)) paintDeferNext();
        PaintState saved = paintPush(child->x, child->y, child->w, child->h);
        // Marked after the push, because the mark belongs to the child's depth; paintPop clears
        // it.
        if (paintEndsWithLoop(child)) paintEndsWithChildren();
        child->paint(child);
        paintPop(saved);
    }
    paintChildrenEnd(begun);
}

Component* containerFind(Component* k, const ContainerAccess* access, ComponentPredicate predicate, const void* arg) {
    if (predicate(k, arg)) return k;
    const size_t n = access->count(k);
    for (size_t i = 0; i < n; i++) {
        Component* child = access->get(k, i);
        if (Component* found = child->find(child, predicate, arg)) return found;
    }
    return nullptr;
}

Component* containerChildAt(Component* k, const ContainerAccess* access, GuiPoint p, bool opaque) {
    const size_t n = access->count(k);
    for (size_t i = 0; i < n; i++) {
        Component* child = access->get(k, i);
        const int32_t dx = p.x - child->x, dy = p.y - child->y;
        if (dx >= 0 && dx < child->w && dy >= 0 && dy < child->h) {
            if (Component* hit = child->childAt(child, GuiPoint{dx, dy})) return hit;
            // The first child under the point decides: even if it answers null, later siblings are
            // not asked.
            break;
        }
    }
    return opaque ? k : nullptr;
}

size_t containerIndexOfL(Location loc, Component* k, const ContainerAccess* access, Component* child) {
    const size_t n = access->count(k);
    for (size_t i = 0; i < n; i++)
        if (access->get(k, i) == child) return i;
    exceptionThrow(loc, 0, EXC_MISSING_CHILD, 0, "Missing child");
}
