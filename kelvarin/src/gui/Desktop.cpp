/*
 * Keeps windows in a list whose order is both the stacking and the painting order, and runs the
 * hit test, update and paint over it. Each of these passes calls windowPack on a window before
 * using its rectangle. The update walk publishes its index in iteration, so that raising or
 * removing a window corrects it and disposing the desktop stops it. A raise made by code also
 * stores an outline, which updates count down and paint draws over the windows.
 */
#include "gui/Desktop.h"

#include <GL/gl.h>
#include <string.h>

#include "Exception.h"
#include "GL/Texture.h"
#include "gui/GUI.h"
#include "gui/PaintHold.h"
#include "gui/Window.h"
#include "tk/Input.h"

// ---- [SECTION] the window list ----

namespace {

Desktop* desktopOf(Component* c) { return reinterpret_cast<Desktop*>(c); }
size_t desktopCountOf(Component* k) { return desktopOf(k)->windows.count; }
Component* desktopChildOf(Component* k, size_t i) {
    return static_cast<Component*>(desktopOf(k)->windows.slots[i].v);
}
const ContainerAccess DESKTOP_ACCESS = {desktopCountOf, desktopChildOf};

// The windows above i slide down one place: with A, B, C and i 0 the list becomes B, C, A. A walk
// in progress is not corrected here; that is left to the caller.
void moveToTop(Desktop* d, size_t i) {
    ASlot w = aListRemove(&d->windows, i);
    aListAdd(&d->windows, w);
}

}  // namespace

void desktopInit(Desktop* d) {
    memset(d, 0, sizeof *d);
    componentInit(&d->component, desktopDispose, desktopChildAt, desktopUpdate, desktopPaint);
    // Set after componentInit, which clears the flags.
    d->component.flags = COMPONENT_DESKTOP;
    d->component.find = desktopFind;
    aListInit(&d->windows, 32);
}

void desktopAdd(Desktop* d, Window* window) {
    ASlot s;
    s.v = window;
    aListAdd(&d->windows, s);
    containerAttach(&d->component, &window->component, desktopRemover);
}

size_t desktopCount(Desktop* d) { return d->windows.count; }
Window* desktopGet(Desktop* d, size_t index) { return static_cast<Window*>(d->windows.slots[index].v); }

bool desktopRaise(Desktop* d, Window* window) {
    const ptrdiff_t i = aListIndexOfV(&d->windows, window);
    if (i < 0) return false;
    const Component& w = window->component;
    d->flashX = w.x;
    d->flashY = w.y;
    d->flashW = w.w;
    d->flashH = w.h;
    d->flashFrames = DESKTOP_FLASH_FRAMES;
    d->flashWindow = window;
    // A window already on top is flashed but not moved.
    if ((size_t)i + 1 < d->windows.count) {
        moveToTop(d, (size_t)i);
        // To a running walk the move looks like a removal: if A of A, B, C is raised during its
        // own update, the index goes from 1 back to 0, where B now is, so B is not skipped.
        containerRemoved(d->iteration, (size_t)i);
    }
    return true;
}

void desktopDispose(Disposable* dd) {
    Desktop* d = reinterpret_cast<Desktop*>(dd);
    aListUninit(&d->windows);
    containerStop(d->iteration);
}

void desktopRemover(Listener* key, void* source, int) {
    Desktop* d = static_cast<Desktop*>(key->data);
    const size_t i = containerIndexOfL(LOC, &d->component, &DESKTOP_ACCESS, static_cast<Component*>(source));
    aListRemove(&d->windows, i);
    containerRemoved(d->iteration, i);
    // Only the pointer is dropped; the outline is drawn from its stored rectangle and runs out by
    // its frame count.
    if (d->flashWindow == source) d->flashWindow = nullptr;
}

Component* desktopFind(Component* c, ComponentPredicate predicate, const void* arg) {
    return containerFind(c, &DESKTOP_ACCESS, predicate, arg);
}

// ---- [SECTION] the passes ----

Component* desktopChildAt(Component* c, GuiPoint p) {
    Desktop* d = desktopOf(c);
    for (size_t i = d->windows.count; i-- > 0;) {
        Window* win = desktopGet(d, i);
        windowPack(win, d);
        Component& w = win->component;
        const int32_t dx = p.x - w.x, dy = p.y - w.y;
        // The topmost window under the point has the final word, so a null from it does not let
        // the mouse through to a window below.
        if (dx >= 0 && dx < w.w && dy >= 0 && dy < w.h) return w.childAt(&w, GuiPoint{dx, dy});
    }
    return nullptr;
}

namespace {

struct WalkState {
    ptrdiff_t** iteration;
    ptrdiff_t index;
};

void walkAbandoned(void* data) {
    auto* s = static_cast<WalkState*>(data);
    // After a stop mark the desktop may be gone, and its iteration field with it.
    if (s->index != CONTAINER_STOP) *s->iteration = nullptr;
}

bool raisingPress() {
    for (int b = 0; b < 3; b++)
        if (mbState[b] & INPUT_PRESSED) return true;
    return false;
}

}  // namespace

void desktopUpdate(Component* c, GuiPoint p) {
    Desktop* d = desktopOf(c);
    WalkState s{&d->iteration, 0};
    d->iteration = &s.index;
    const bool press = raisingPress();
    TRY {
        FINALLY(EXC_ANY, walkAbandoned, &s);
        // d may be freed by a window's update: only the stop mark in s tells.
        while (s.index != CONTAINER_STOP && (size_t)s.index < d->windows.count) {
            Window* win = desktopGet(d, (size_t)s.index);
            windowPack(win, d);
            // The top window is not tested, which also ends the raising: a raised window lands in
            // the last place and is simply updated there. With A, B, C and a press on A, the walk
            // updates B, C, then A, each once.
            if (press && (size_t)s.index + 1 < d->windows.count) {
                Component* t = guiRoot.captured ? guiRoot.captured : guiRoot.hovered;
                if (t && componentIsAncestor(&win->component, t)) {
                    // The same index now holds the next window; the raised
                    // one is updated when the walk reaches the top.
                    moveToTop(d, (size_t)s.index);
                    continue;
                }
            }
            // Advanced before the update, so that a window removed during its own update makes the
            // walk step back instead of skipping the next one.
            s.index++;
            Component& w = win->component;
            w.update(&w, GuiPoint{p.x - w.x, p.y - w.y});
        }
    } END_TRY
    if (s.index == CONTAINER_STOP) return;
    d->iteration = nullptr;
    if (d->flashFrames > 0) d->flashFrames--;
}

void desktopPaint(Component* c) {
    Desktop* d = desktopOf(c);
    const bool begun = paintChildrenBegin();
    for (size_t i = 0; i < d->windows.count; i++) {
        Window* win = desktopGet(d, i);
        windowPack(win, d);
        Component& w = win->component;
        PaintState saved = paintPush(w.x, w.y, w.w, w.h);
        if (paintEndsWithLoop(&w)) paintEndsWithChildren();
        w.paint(&w);
        paintPop(saved);
    }
    // This draws the text and shapes still held from the windows, so it has to come before the
    // outline, which must lie on top.
    paintChildrenEnd(begun);
    if (d->flashFrames != 0) {
        // The colour changes every four counts: 16 is black, 15 to 12 white, 11 to 8 black, 7 to 4
        // white and 3 to 1 black.
        const float g = (float)((d->flashFrames >> 2) & 1);
        const float x = (float)d->flashX, y = (float)d->flashY, w = (float)d->flashW, h = (float)d->flashH;
        glDisable(GL_TEXTURE_2D);
        glColor3f(g, g, g);
        glBegin(GL_LINE_LOOP);
        // The half units keep the line inside the rectangle: x 10 and width 100 give a line from
        // 10.5 to 109.5.
        glVertex2f(x + 0.5f, y + 0.5f);
        glVertex2f(x + w - 0.5f, y + 0.5f);
        glVertex2f(x + w - 0.5f, y + h - 0.5f);
        glVertex2f(x + 0.5f, y + h - 0.5f);
        glEnd();
        glCheckError(LOC, "desktopPaint");
    }
}

// ---- [SECTION] placement ----

namespace {

GuiPoint placedSize(Window* window) {
    const Component& w = window->component;
    // A window that has no width yet is placed by its preferred size.
    return w.w > 0 ? GuiPoint{w.w, w.h} : componentSizeHint(const_cast<Component*>(&w));
}

}  // namespace

void desktopPlaceAtMouse(Desktop* d, Window* window) {
    const GuiPoint m = componentFromGUI(&d->component, guiGetMousePos(true));
    GuiPoint pref = componentSizeHint(&window->component);
    // Centres the window on the mouse, then keeps it on the desktop: at mouse x 700, a window 300
    // wide on a desktop 800 wide starts at 550 and is moved to 500.
    int32_t x = m.x - pref.x / 2;
    if (x < 0) x = 0;
    if (x > d->component.w - pref.x) x = d->component.w - pref.x;
    const int32_t th = componentSizeHint(&window->titleRow.component).y;
    int32_t y = m.y - th / 2;
    pref = componentSizeHint(&window->component);
    if (x < 0) x = 0;
    if (x + pref.x > d->component.w) x = d->component.w - pref.x;
    if (y < 0) y = 0;
    if (y + pref.y > d->component.h) y = d->component.h - pref.y;
    window->component.x = x;
    window->component.y = y;
    // Clears a pending centring, which would otherwise replace this position once the desktop has
    // a size.
    window->centerOnSize = 0;
}

void desktopCascade(Desktop* d, Window* window) {
    d->cascadeCount++;
    window->centerOnSize = 0;
    const GuiPoint s = placedSize(window);
    const int32_t freeW = d->component.w - s.x, freeH = d->component.h - s.y;
    // With 500 units free there are 500 / 16 = 31 steps: count 1 gives x 16, count 30 gives 480
    // and count 31 starts again at 0. The test for 16 keeps the divisor from being zero; an axis
    // with less room keeps its position.
    if (freeW >= 16) window->component.x = 16 * (d->cascadeCount % (freeW / 16));
    if (freeH >= 16) window->component.y = 16 * (d->cascadeCount % (freeH / 16));
}

void desktopCenter(Desktop* d, Window* window) {
    const GuiPoint s = placedSize(window);
    window->component.x = (d->component.w - s.x) / 2;
    window->component.y = (d->component.h - s.y) / 2;
    // Without a desktop size the position just computed is provisional, so the centring is marked
    // to be done again.
    window->centerOnSize = d->component.w <= 0 || d->component.h <= 0;
}
