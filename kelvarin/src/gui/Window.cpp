/*
 * Runs a floating panel whose whole content hangs in one vertical frame: hit tests, updates,
 * painting and searches are passed on to that frame. Packing reads the frame's preferred size,
 * places the window by its anchor or clamps it, and then hands the frame the final size. Title
 * drags and the resize grip write the window's position and size and share one drag point, set on
 * press and read while held. A listener on the anchor clears the window's pointer when the anchor
 * goes first.
 */
#include "gui/Window.h"

#include <GL/gl.h>
#include <stdlib.h>
#include <string.h>

#include <initializer_list>

#include "AssetCatalogues.h"
#include "Exception.h"
#include "gui/Desktop.h"
#include "gui/GUI.h"
#include "gui/PaintUtil.h"

// ---- [SECTION] Window ----

namespace {

// Without a current style each slot reads as an opaque mid grey, so a window can be built before a
// style is set.
uint32_t styleColour(uint32_t slot) { return guiRoot.style ? guiRoot.style->colors[slot] : 0xFF808080u; }

Window* windowOf(Component* c) { return reinterpret_cast<Window*>(c); }

}  // namespace

void windowInit(Window* win) {
    memset(win, 0, sizeof *win);
    componentInit(&win->component, windowDispose, windowChildAt, windowUpdate, windowPaint);
    win->component.flags = COMPONENT_WINDOW;
    win->component.find = windowFind;
    // The bar's own getter runs on the frame, so rows added later count toward the window's size
    // without touching this hint.
    win->component.sizeHint = Prop{0, &win->frame, barPreferredSize};
    win->titleColor = valueProp(styleColour(GUI_STYLE_WINDOW));
    TRY {
        FINALLY(EXC_ANY, disposeV, &win->component.disposable);
        barInit(&win->frame, 1);
        win->frame.alignY = 0.0f;
        win->frame.component.parent = &win->component;
        barInit(&win->titleRow, 0);
        barAdd(&win->frame, &win->titleRow.component, 0.0);

        Label* t = &win->title;
        labelInit(t);
        t->font = guiRoot.titleFont;
        t->insetLeft = 4;
        t->insetTop = 1;
        t->insetRight = 4;
        t->insetBottom = 1;
        t->textColour = valueProp(styleColour(GUI_STYLE_WINDOW_TEXT));
        t->background = Background{(uint64_t)(uintptr_t)win, windowLabelBackground};
        t->component.update = windowTitleDrag;
        t->component.userData = win;
        barAdd(&win->titleRow, &t->component, 1.0);

        Button* b = &win->closeButton;
        buttonInit(b);
        b->label.leftIcon = ptrProp(&spr.icons.x[0]);
        b->label.leftIconColour = valueProp(styleColour(GUI_STYLE_BUTTON_TEXT));
        b->action = windowCloseAction;
        b->data = (uint64_t)(uintptr_t)win;
        b->faceColour = refProp(&win->titleColor);
        barAdd(&win->titleRow, &b->label.component, 0.0);
    } END_TRY
}

void windowSetTitle(Window* win, const char* title) { win->title.text = ptrProp(title); }

namespace {

// On the anchor, dropped unfired when the window goes first.
void anchorGone(Listener* key, void*, int) { static_cast<Window*>(key->data)->anchor = nullptr; }

}  // namespace

void windowSetAnchor(Window* win, Component* anchor) {
    Disposable* self = &win->component.disposable;
    // The old tie is removed with the same key and function it was added with, so the window is
    // never left on the listener list of an anchor it no longer has.
    if (Component* old = win->anchor)
        listenerRemove(&old->disposable.listeners, self, anchorGone, win, nullptr, 0, 0);
    // Null while the new listener is being added: a non-null anchor therefore has a listener
    // behind it.
    win->anchor = nullptr;
    if (!anchor) return;
    listenerAdd(&anchor->disposable.listeners, self, anchorGone, win, nullptr, 0, 0);
    win->anchor = anchor;
}

Component* windowChildAt(Component* c, GuiPoint p) {
    Window* win = windowOf(c);
    // The frame sits at the window's origin, so the point needs no conversion. A point nothing in
    // the frame claims belongs to the window itself.
    Component* hit = win->frame.component.childAt(&win->frame.component, p);
    return hit ? hit : c;
}

void windowUpdate(Component* c, GuiPoint p) {
    Window* win = windowOf(c);
    win->frame.component.update(&win->frame.component, p);
}

void windowPaint(Component* c) {
    Window* win = windowOf(c);
    win->frame.component.paint(&win->frame.component);
}

void windowDispose(Disposable* d) { dispose(&reinterpret_cast<Window*>(d)->frame.component.disposable); }

Component* windowFind(Component* c, ComponentPredicate predicate, const void* arg) {
    if (predicate(c, arg)) return c;
    Window* win = windowOf(c);
    return win->frame.component.find(&win->frame.component, predicate, arg);
}

void windowCloseAction(Button* button) {
    Window* win = reinterpret_cast<Window*>((uintptr_t)button->data);
    // The button lies inside the window it disposes, so neither may be touched after this call.
    dispose(&win->component.disposable);
}

Desktop* windowDesktop(Component* c) {
    for (; c; c = c->parent)
        if (c->flags & COMPONENT_DESKTOP) return reinterpret_cast<Desktop*>(c);
    return nullptr;
}

void componentClampInto(Component* c, Component* outer) {
    if (c->x < 0) c->x = 0;
    if (outer->w < c->w + c->x) c->x = outer->w - c->w;
    if (c->y < 0) c->y = 0;
    if (outer->h < c->h + c->y) c->y = outer->h - c->h;
}

// With a title 200 wide and 20 high on a desktop 800 wide, x stays within -180 and 780, leaving 20
// units of the title to grab. The top edge is settled last, so y never ends below 0.
void windowClamp(Window* win, Desktop* desktop) {
    Component& w = win->component;
    const Component& d = desktop->component;
    const int32_t tw = win->title.component.w, th = win->title.component.h;
    if (w.x + th > d.w) w.x = d.w - th;
    if (w.x + tw < th) w.x = th - tw;
    if (w.y + th > d.h) w.y = d.h - th;
    if (w.y < 0) w.y = 0;
}

namespace {

int32_t anchoredX(Window* win, Desktop* desktop, int32_t ax) {
    Component& w = win->component;
    // An anchor 100 wide at 40, a window 60 wide and a share of 0.5 give (100 - 60) x 0.5 + 40 =
    // 60.
    int32_t x = (int32_t)((float)(win->anchor->w - w.w) * win->anchorAlign + (float)ax);
    if (x < 0) x = 0;
    if (x > desktop->component.w - w.w) x = desktop->component.w - w.w;
    return x;
}

}  // namespace

void windowPack(Window* win, Desktop* desktop) {
    Component& w = win->component;
    const Component& d = desktop->component;
    const GuiPoint pref = componentSizeHint(&win->frame.component);
    if (win->exactSize) {
        w.w = pref.x;
        w.h = pref.y;
    } else {
        if (w.w < pref.x) w.w = pref.x;
        if (w.h < pref.y) w.h = pref.y;
    }
    if (win->anchor) {
        Component* s = componentWindow(win->anchor);
        if (s) {
            // The anchor's offset inside its window plus that window's own position gives desktop
            // units.
            const int32_t ax = componentFromDescendant(s, win->anchor, GuiPoint{0, 0}).x + s->x;
            w.x = anchoredX(win, desktop, ax);
            if (win->placeAbove && s->y - w.h >= 0) {
                w.y = s->y - w.h;
            } else if (win->placeAbove && s->y + s->h + w.h <= d.h) {
                // No room above: pushed down it would cover the anchor's window.
                w.y = s->y + s->h;
            } else {
                // Both are overhangs past the desktop's edge, and the smaller one wins. On a
                // desktop 600 high, with the anchor's window at y 300 and 200 high, a popup 250
                // high overhangs by 150 below and by -50 above, so it goes above, at y 50.
                const int32_t below = s->y + s->h + w.h - d.h, above = w.h - s->y;
                if (below <= 0 || below <= above)
                    w.y = s->y + s->h;
                else
                    w.y = s->y - w.h > 0 ? s->y - w.h : 0;
            }
        } else {
            // An anchor outside the desktop's windows is mapped through GUI units. One lying below
            // the desktop's top edge sends the window to the bottom edge, one level with or above
            // it to the top.
            const GuiPoint a =
                componentFromGUI(&desktop->component, componentToGUI(win->anchor, GuiPoint{0, 0}));
            w.x = anchoredX(win, desktop, a.x);
            w.y = a.y > 0 ? (d.h - w.h > 0 ? d.h - w.h : 0) : 0;
        }
    } else if (d.w > 0 && d.h > 0) {
        if (win->centerOnSize) {
            desktopCenter(desktop, win);
            // The flash rectangle is stored apart from the window, so it has to follow the move.
            if (desktop->flashWindow == win) {
                desktop->flashX = w.x;
                desktop->flashY = w.y;
                desktop->flashW = w.w;
                desktop->flashH = w.h;
            }
        }
        windowClamp(win, desktop);
    }
    win->frame.component.w = w.w;
    win->frame.component.h = w.h;
}

// ---- [SECTION] dragging the title ----

namespace {

bool near(int32_t a, int32_t b, int32_t snap) { return abs(a - b) <= snap; }

// On one axis, the window at p of length size against the other at sp of
// length ssize: the first place within snap where the two touch (before,
// after) or line up (starts, ends), or p.
int32_t snapAxis(int32_t p, int32_t size, int32_t sp, int32_t ssize, int32_t snap) {
    // With snap 8, a window 100 long at 205 beside one at 0 that is 200 long tries -100, 200, 0
    // and 100, and lands on 200.
    for (int32_t to : {sp - size, sp + ssize, sp, sp + ssize - size})
        if (near(p, to, snap)) return to;
    return p;
}

// Edge to edge against one other window s, first match on each axis.
void snapTo(Component& w, const Component& s, int32_t snap) {
    // Windows farther apart than snap on either axis leave each other alone; otherwise one would
    // line up with a window across the desktop.
    if (w.x < s.x - w.w - snap || w.x > s.x + s.w + snap || w.y < s.y - w.h - snap || w.y > s.y + s.h + snap)
        return;
    w.x = snapAxis(w.x, w.w, s.x, s.w, snap);
    w.y = snapAxis(w.y, w.h, s.y, s.h, snap);
}

}  // namespace

void windowTitleDrag(Component* c, GuiPoint p) {
    Window* win = static_cast<Window*>(c->userData);
    const MouseState state = guiMouseState(c, 0);
    if (state == MOUSE_PRESS) {
        win->dragPoint = p;
        return;
    }
    if (state != MOUSE_HELD) return;
    const int32_t snap = guiRoot.snapDistance;
    if (win->anchor) {
        // The larger axis distance decides: with snap 8 a move of (5, 9) frees the window, one of
        // (8, 8) does not.
        const int32_t dx = abs(p.x - win->dragPoint.x), dy = abs(p.y - win->dragPoint.y);
        if ((dx > dy ? dx : dy) <= snap) return;
        windowSetAnchor(win, nullptr);  // torn off
    }
    Desktop* desktop = windowDesktop(&win->component);
    if (!desktop) return;
    Component& w = win->component;
    const Component& d = desktop->component;
    // The point is in the title's units and the title moves with the window, so the difference is
    // just the movement still missing in this frame.
    w.x += p.x - win->dragPoint.x;
    w.y += p.y - win->dragPoint.y;
    if (snap != 0) {
        if (near(w.x, 0, snap))
            w.x = 0;
        else if (near(w.x, d.w - w.w, snap))
            w.x = d.w - w.w;
        if (near(w.y, 0, snap))
            w.y = 0;
        else if (near(w.y, d.h - w.h, snap))
            w.y = d.h - w.h;
        for (size_t i = 0; i < desktopCount(desktop); i++) {
            Window* s = desktopGet(desktop, i);
            // A window hung from inside this one follows it, so snapping to it would hold this
            // window to its own popup.
            if (s == win || (s->anchor && componentIsAncestor(&win->component, s->anchor))) continue;
            snapTo(w, s->component, snap);
        }
    }
    // Last, since snapping to another window may have moved this one past the clamp's limits.
    windowClamp(win, desktop);
}

void windowLabelBackground(Component* c, uint64_t data) {
    Window* win = reinterpret_cast<Window*>((uintptr_t)data);
    const uint32_t colour = propReadColour(&win->titleColor, win);
    paintBorder(c->w, c->h, colour, 1, false, false);
    paintBorderAt(1, 1, c->w - 2, c->h - 2, colour, 1, true, true);
}

// ---- [SECTION] WindowResizer ----

void windowResizerInit(WindowResizer* r) {
    labelInit(&r->label);
    r->colour = valueProp(styleColour(GUI_STYLE_BUTTON));
    Label* l = &r->label;
    l->component.disposable.name = "WindowResizer";
    l->leftIcon = ptrProp(&spr.icons.se[0]);
    l->leftIconColour = valueProp(styleColour(GUI_STYLE_BUTTON_TEXT));
    l->insetLeft = l->insetTop = l->insetRight = l->insetBottom = 4;
    l->background = Background{0, windowResizerBackground};
    l->component.update = windowResizerUpdate;
}

void windowResizerUpdate(Component* c, GuiPoint p) {
    Window* win = reinterpret_cast<Window*>(componentWindow(c));
    if (!win) THROW(EXC_ARGUMENT, "Window resizer is not in a window");
    WindowResizer* r = reinterpret_cast<WindowResizer*>(c);
    (void)r;
    const MouseState state = guiMouseState(c, 0);
    // GUI units, because the grip itself moves while the window grows. A window 300 wide pressed
    // at 690 stores -390; held at 710 it becomes 320 wide.
    const GuiPoint g = componentToGUI(c, p);
    Component& w = win->component;
    if (state == MOUSE_PRESS) {
        win->dragPoint = GuiPoint{w.w - g.x, w.h - g.y};
        return;
    }
    if (state != MOUSE_HELD) return;
    const int32_t keep = w.w - win->title.component.w, th = win->title.component.h;
    const GuiPoint pref = componentSizeHint(&win->frame.component);
    int32_t nw = win->dragPoint.x + g.x, nh = win->dragPoint.y + g.y;
    if (nw < pref.x) nw = pref.x;
    if (nh < pref.y) nh = pref.y;
    // keep is the width beside the title label. For a window at x -280 with keep 20 and a title 20
    // high, the width stays at least 320, so the title can still be reached.
    if (w.x + nw - keep < th) nw = keep + th - w.x;
    // Applied after the preferred size, so the desktop's edge wins over it.
    if (Desktop* d = windowDesktop(&w)) {
        if (w.x + nw > d->component.w) nw = d->component.w - w.x;
        if (w.y + nh > d->component.h) nh = d->component.h - w.y;
    }
    w.w = nw;
    w.h = nh;
}

void windowResizerBackground(Component* c, uint64_t) {
    if (!componentWindow(c)) THROW(EXC_ARGUMENT, "Window resizer is not in a window");
    WindowResizer* r = reinterpret_cast<WindowResizer*>(c);
    // The grip looks pressed while it holds the mouse; the colour's getter receives the same flag
    // as its context.
    const bool pressed = guiRoot.captured == c;
    paintBorder(c->w, c->h, propReadColour(&r->colour, reinterpret_cast<const void*>((uintptr_t)pressed)), 1,
                pressed, true);
}
