/*
 * Scrolls a component that is larger than the space it is shown in. The single shared state is the
 * content's x and y inside its ScrollView, zero or negative once fitted: the wheel, the arrow
 * buttons and the dragged thumb write it, and a ScrollBar's Props compute position, range and page
 * from it at each read. ScrollPane sets a view, two bars and a corner side by side. Layout and
 * fitting are redone at the start of each update, hit test and paint, so offsets may go out of
 * range in between. Bars and panes keep pointers to themselves, so they must stay at one address
 * after init.
 */
#include "gui/Scroll.h"

#include <GL/gl.h>
#include <string.h>

#include "AssetCatalogues.h"
#include "Exception.h"
#include "GL/Texture.h"
#include "gui/GUI.h"
#include "gui/PaintHold.h"
#include "gui/PaintUtil.h"
#include "tk/Input.h"

namespace {

// Opaque grey stands in while no style is set. Callers store the result, so a later change of
// style does not reach scrollers already initialised.
uint32_t styleColour(uint32_t slot) { return guiRoot.style ? guiRoot.style->colors[slot] : 0xFF808080u; }

// a / b rounded to the nearest integer, halves away from zero (b > 0).
int64_t roundedQuotient(int64_t a, int64_t b) {
    // Division truncates towards zero and the remainder takes the sign of a: for -7 / 2, q is -3
    // and r is -1, and 2 * 1 >= 2 moves the result to -4.
    const int64_t q = a / b, r = a % b;
    if (2 * (r < 0 ? -r : r) >= b) return a < 0 ? q - 1 : q + 1;
    return q;
}

struct ScrollerValues {
    int64_t position, min, range, page, len;
};

// Takes one snapshot of the Props, which may be computed by getters. The fields are 64 bits wide
// so that max - min and the later products do not overflow; len is the length along the scrolling
// axis.
ScrollerValues scrollerRead(Scroller* s) {
    ScrollerValues v;
    v.position = propReadInt32(&s->position, s);
    v.min = propReadInt32(&s->min, s);
    v.range = (int64_t)propReadInt32(&s->max, s) - v.min;
    v.page = propReadInt32(&s->page, s);
    v.len = s->vertical ? s->component.h : s->component.w;
    return v;
}

// The right and bottom edges are outside: a component at x 5 with width 10 holds 5 to 14, so
// neighbours never share a point.
bool contains(const Component& k, GuiPoint q) {
    const int32_t dx = q.x - k.x, dy = q.y - k.y;
    return dx >= 0 && dx < k.w && dy >= 0 && dy < k.h;
}

GuiPoint into(const Component& k, GuiPoint q) { return GuiPoint{q.x - k.x, q.y - k.y}; }

}  // namespace

// ---- [SECTION] Scroller ----

void scrollerInit(Scroller* s, uint8_t vertical) {
    memset(s, 0, sizeof *s);
    componentInit(&s->component, nullptr, componentSelfAt, scrollerUpdate, scrollerPaint);
    // Only the thickness is asked for; the length along the axis has to come from the layout.
    s->component.sizeHint = valueProp(vertical ? propPackSize(12, 0) : propPackSize(0, 12));
    s->vertical = vertical;
    s->trackColour = valueProp(styleColour(GUI_STYLE_LABEL_BG));
    s->thumbColour = valueProp(styleColour(GUI_STYLE_BUTTON));
    s->position = intProp(0);
    s->setPosition = scrollerStorePosition;
    s->min = intProp(0);
    s->max = intProp(100);
    s->page = intProp(20);
}

void scrollerInitH(Scroller* s) { scrollerInit(s, 0); }
void scrollerInitV(Scroller* s) { scrollerInit(s, 1); }

// Replaces the whole Prop, getter included. A scroller whose position is computed needs its own
// setPosition, as ScrollBar has.
void scrollerStorePosition(Scroller* s, int32_t value) { s->position = intProp(value); }

// The track stands for range + page, the thumb for the page within it. With len 200, min 0, max
// 100, page 20 and position 50, a is 200 * 50 / 120 = 83 and b is 200 * 70 / 120 = 117. At
// position 100, b is exactly 200, so the thumb reaches the end. With nothing to scroll both are 0.
void scrollerThumb(Scroller* s, int32_t* a, int32_t* b) {
    const ScrollerValues v = scrollerRead(s);
    const int64_t total = v.range + v.page, off = v.position - v.min;
    if (v.range <= 0 || total <= 0) {
        *a = *b = 0;
        return;
    }
    // 64-bit products: a slider over a wide range (watts) overflows 32 bits.
    *a = (int32_t)roundedQuotient(v.len * off, total);
    *b = (int32_t)roundedQuotient(v.len * (off + v.page), total);
}

void scrollerPaint(Component* c) {
    Scroller* s = reinterpret_cast<Scroller*>(c);
    const ScrollerValues v = scrollerRead(s);
    const uint32_t thumb = propReadColour(&s->thumbColour, s);
    // With nothing to scroll the thumb fills the whole track; scrollerThumb would give an empty
    // one.
    if (v.range <= 0) {
        paintBorder(c->w, c->h, thumb, 1, false, true);
        return;
    }
    const uint32_t track = propReadColour(&s->trackColour, s);
    int32_t a, b;
    scrollerThumb(s, &a, &b);
    const int32_t len = (int32_t)v.len;
    // The translations add up, each piece starting where the last ended; the lengths a, b - a and
    // len - b sum to len, so rounding leaves no gap.
    glPushMatrix();
    if (s->vertical) {
        paintSolid(c->w, a, track);
        glTranslatef(0, (float)a, 0);
        paintBorder(c->w, b - a, thumb, 1, false, true);
        glTranslatef(0, (float)(b - a), 0);
        paintSolid(c->w, len - b, track);
    } else {
        paintSolid(a, c->h, track);
        glTranslatef((float)a, 0, 0);
        paintBorder(b - a, c->h, thumb, 1, false, true);
        glTranslatef((float)(b - a), 0, 0);
        paintSolid(len - b, c->h, track);
    }
    glPopMatrix();
    glCheckError(LOC, "scrollerPaint");
}

void scrollerUpdate(Component* c, GuiPoint p) {
    Scroller* s = reinterpret_cast<Scroller*>(c);
    const ScrollerValues v = scrollerRead(s);
    if (v.range <= 0) {
        guiReleaseCapture(c, 0);  // nothing to scroll: no drag
        return;
    }
    // The pointer is scaled by range + page and the thumb's edges by len, which puts both in the
    // same units without dividing, so no rounding creeps into the grab.
    const int64_t r = (int64_t)(s->vertical ? p.y : p.x) * (v.range + v.page);
    const MouseState st = guiMouseState(c, 0);
    const int64_t off = v.position - v.min;
    if (st == MOUSE_PRESS) {
        const int64_t t = off * v.len, u = (off + v.page) * v.len;
        // On the thumb, grab is the distance from its start; elsewhere it is half the thumb, which
        // then centres on the pointer at the next held or release update. With the numbers of
        // scrollerThumb, t is 10000 and u 14000: a press at 90 gives r 10800 and grab 800, and
        // dragging to 96 gives (11520 - 800) / 200, rounded to 54.
        s->grab = r < t || r >= u ? (u - t) / 2 : r - t;
    } else if (st == MOUSE_HELD || st == MOUSE_RELEASE) {
        if (v.len <= 0) return;  // shrunk to nothing during the drag: hold still
        int64_t n = roundedQuotient(r - s->grab, v.len);
        // n is an offset from min, so limiting it to 0..range keeps the position within min..max
        // however far the pointer leaves the track.
        if (n < 0) n = 0;
        if (n > v.range) n = v.range;
        s->setPosition(s, (int32_t)(v.min + n));
    }
}

// ---- [SECTION] ScrollView ----

void scrollViewInit(ScrollView* v, Component* content) {
    memset(v, 0, sizeof *v);
    componentInit(&v->component, scrollViewDispose, scrollViewChildAt, scrollViewUpdate, scrollViewPaint);
    v->component.find = scrollViewFind;
    v->component.disposable.name = "ScrollView";
    v->content = content;
    // The content must not be null, and it belongs to the view from here on: scrollViewDispose
    // disposes it.
    content->parent = &v->component;
    v->stepX = v->stepY = 20;
}

// Makes the content at least as large as the view and limits its offset so that no edge is pulled
// inside. With a view 100 wide and a preferred width of 300, x = -250 becomes -200; with a
// preferred width of 60 the content is widened to 100 and x becomes 0.
void scrollViewFit(ScrollView* v) {
    Component* k = v->content;
    const GuiPoint pref = componentSizeHint(k);
    const int32_t cw = pref.x > v->component.w ? pref.x : v->component.w;
    const int32_t ch = pref.y > v->component.h ? pref.y : v->component.h;
    int32_t ox = -k->x, oy = -k->y;
    if (ox < 0) ox = 0;
    if (ox > cw - v->component.w) ox = cw - v->component.w;
    if (oy < 0) oy = 0;
    if (oy > ch - v->component.h) oy = ch - v->component.h;
    k->x = -ox;
    k->y = -oy;
    k->w = cw;
    k->h = ch;
}

void scrollViewUpdate(Component* c, GuiPoint p) {
    ScrollView* v = reinterpret_cast<ScrollView*>(c);
    if (mouseWheel != 0 && v->content) {
        // A captured component takes precedence over the hovered one, so during a drag the wheel
        // goes to the view holding the drag.
        Component* t = guiRoot.captured ? guiRoot.captured : guiRoot.hovered;
        if (t && componentIsAncestor(c, t)) v->content->y += v->stepY * mouseWheel;
    }
    // Must follow the wheel step, which may overshoot, and precede the content's update, whose
    // pointer position depends on the offset.
    scrollViewFit(v);
    Component* k = v->content;
    k->update(k, into(*k, p));
}

Component* scrollViewChildAt(Component* c, GuiPoint p) {
    ScrollView* v = reinterpret_cast<ScrollView*>(c);
    scrollViewFit(v);
    Component* k = v->content;
    Component* hit = k->childAt(k, into(*k, p));
    // Points that the content does not claim belong to the view itself.
    return hit ? hit : c;
}

void scrollViewPaint(Component* c) {
    ScrollView* v = reinterpret_cast<ScrollView*>(c);
    scrollViewFit(v);
    Component* k = v->content;
    // A loop of one: the content's held text joins that of the loop above.
    const bool begun = paintChildrenBegin();
    PaintState saved = paintPush(k->x, k->y, k->w, k->h);
    if (paintEndsWithLoop(k)) paintEndsWithChildren();
    k->paint(k);
    paintPop(saved);
    paintChildrenEnd(begun);
}

Component* scrollViewFind(Component* c, ComponentPredicate predicate, const void* arg) {
    if (predicate(c, arg)) return c;
    Component* k = reinterpret_cast<ScrollView*>(c)->content;
    return k->find(k, predicate, arg);
}

void scrollViewDispose(Disposable* d) {
    ScrollView* v = reinterpret_cast<ScrollView*>(d);
    if (v->content) dispose(&v->content->disposable);
}

// ---- [SECTION] ScrollBar ----

namespace {

// Holds for the Props set up in scrollBarInit, which all carry the bar in data.
ScrollBar* barOfProp(const Prop* p) { return static_cast<ScrollBar*>(p->data); }

}  // namespace

void scrollBarInit(ScrollBar* b, uint8_t vertical, ScrollView* view) {
    memset(b, 0, sizeof *b);
    barInit(&b->bar, vertical);
    b->bar.component.disposable.name = "ScrollBar";
    b->view = view;
    buttonInit(&b->first);
    barAdd(&b->bar, &b->first.label.component, 0.0);
    // scrollerInit clears the scroller and stores plain defaults, so the bindings further down
    // must come after it.
    scrollerInit(&b->scroller, vertical);
    barAdd(&b->bar, &b->scroller.component, 1.0);
    buttonInit(&b->second);
    barAdd(&b->bar, &b->second.label.component, 0.0);

    const uint32_t iconColour = styleColour(GUI_STYLE_BUTTON_TEXT);
    b->first.label.leftIcon = ptrProp(&spr.icons.scrollArrows[vertical ? 2 : 0]);
    b->first.label.leftIconColour = valueProp(iconColour);
    b->first.action = scrollBarStepBack;
    b->first.data = (uint64_t)(uintptr_t)b;
    b->second.label.leftIcon = ptrProp(&spr.icons.scrollArrows[vertical ? 3 : 1]);
    b->second.label.leftIconColour = valueProp(iconColour);
    b->second.action = scrollBarStepForward;
    b->second.data = (uint64_t)(uintptr_t)b;

    // From here the scroller keeps no position of its own: reads come from the view and its
    // content, and drags are written back to the content.
    Scroller* s = &b->scroller;
    s->position = Prop{0, b, scrollBarPosition};
    s->setPosition = scrollBarSetPosition;
    s->min = intProp(0);
    s->max = Prop{0, b, scrollBarMax};
    s->page = Prop{0, b, scrollBarPage};
    b->bar.component.sizeHint = Prop{0, b, scrollBarPreferredSize};
}

void scrollBarInitH(ScrollBar* b, ScrollView* view) { scrollBarInit(b, 0, view); }
void scrollBarInitV(ScrollBar* b, ScrollView* view) { scrollBarInit(b, 1, view); }

// Adds the parts along the bar and takes the largest across it. A vertical bar with 16 by 16
// buttons and the 12 by 0 scroller asks for 16 by 32.
uint64_t scrollBarPreferredSize(const Prop* p, const void*) {
    ScrollBar* b = barOfProp(p);
    const GuiPoint f = componentSizeHint(&b->first.label.component);
    const GuiPoint s = componentSizeHint(&b->scroller.component);
    const GuiPoint g = componentSizeHint(&b->second.label.component);
    auto max3 = [](int32_t x, int32_t y, int32_t z) { return x > y ? (x > z ? x : z) : (y > z ? y : z); };
    if (b->bar.vertical) return propPackSize(max3(f.x, s.x, g.x), f.y + s.y + g.y);
    return propPackSize(f.x + s.x + g.x, max3(f.y, s.y, g.y));
}

// The offset negated: content at y = -30 is position 30.
uint64_t scrollBarPosition(const Prop* p, const void*) {
    ScrollBar* b = barOfProp(p);
    const Component* k = b->view->content;
    return (uint32_t)(b->bar.vertical ? -k->y : -k->x);
}

// The part of the content that does not fit. Content 300 high in a view of 100 gives max 200 and
// page 100, so the thumb covers a third of the track; content that fits gives 0, which stops
// dragging.
uint64_t scrollBarMax(const Prop* p, const void*) {
    ScrollBar* b = barOfProp(p);
    const Component* k = b->view->content;
    const Component& v = b->view->component;
    return (uint32_t)(b->bar.vertical ? k->h - v.h : k->w - v.w);
}

uint64_t scrollBarPage(const Prop* p, const void*) {
    ScrollBar* b = barOfProp(p);
    const Component& v = b->view->component;
    return (uint32_t)(b->bar.vertical ? v.h : v.w);
}

void scrollBarSetPosition(Scroller* s, int32_t value) {
    // The bar is found through the position Prop, so that Prop must stay the one bound in
    // scrollBarInit.
    ScrollBar* b = static_cast<ScrollBar*>(s->position.data);
    Component* k = b->view->content;
    if (b->bar.vertical)
        k->y = -value;
    else
        k->x = -value;
}

void scrollBarStepBack(Button* button) {
    ScrollBar* b = reinterpret_cast<ScrollBar*>((uintptr_t)button->data);
    Component* k = b->view->content;
    if (b->bar.vertical) {
        // Stops at the start: with a step of 20, y goes from -50 to -30, but from -15 to 0.
        k->y = k->y + b->view->stepY < 0 ? k->y + b->view->stepY : 0;
    } else {
        k->x = k->x + b->view->stepX < 0 ? k->x + b->view->stepX : 0;
    }
}

void scrollBarStepForward(Button* button) {
    ScrollBar* b = reinterpret_cast<ScrollBar*>((uintptr_t)button->data);
    Component* k = b->view->content;
    const Component& v = b->view->component;
    if (b->bar.vertical) {
        // end is the offset at which the content's far edge meets the view's. For a view of 100
        // and content of 300 it is -200, so a step of 20 from -190 stops there.
        const int32_t y = k->y - b->view->stepY, end = v.h - k->h;
        k->y = y > end ? y : end;
    } else {
        const int32_t x = k->x - b->view->stepX, end = v.w - k->w;
        k->x = x > end ? x : end;
    }
}

// ---- [SECTION] ScrollPane ----

void scrollPaneInit(ScrollPane* p, Component* content, uint32_t flags) {
    memset(p, 0, sizeof *p);
    componentInit(&p->component, scrollPaneDispose, scrollPaneChildAt, scrollPaneUpdate, scrollPanePaint);
    p->component.find = scrollPaneFind;
    // Each part's init clears the part, so its parent and disposal binding are set afterwards.
    // Both bars are built whatever the flags say; the flags decide only whether they are laid out,
    // updated, painted and searched.
    scrollViewInit(&p->view, content);
    bindDisposal(&p->component.disposable, &p->view.component.disposable);
    p->view.component.parent = &p->component;
    scrollBarInit(&p->horizontalBar, 0, &p->view);
    bindDisposal(&p->component.disposable, &p->horizontalBar.bar.component.disposable);
    p->horizontalBar.bar.component.parent = &p->component;
    scrollBarInit(&p->verticalBar, 1, &p->view);
    bindDisposal(&p->component.disposable, &p->verticalBar.bar.component.disposable);
    p->verticalBar.bar.component.parent = &p->component;
    fillerInit(&p->defaultCorner);
    p->defaultCorner.paintCallback = scrollPaneCornerPaint;
    p->defaultCorner.data = p;
    bindDisposal(&p->component.disposable, &p->defaultCorner.component.disposable);
    p->defaultCorner.component.parent = &p->component;
    p->component.sizeHint = Prop{0, p, scrollPanePreferredSize};
    p->corner = &p->defaultCorner.component;
    p->flags = flags;
    p->cornerColour = styleColour(GUI_STYLE_LABEL_BG);
}

// The pane takes over the corner: scrollPaneDispose disposes it.
void scrollPaneSetCorner(ScrollPane* p, Component* c) {
    p->corner = c;
    c->parent = &p->component;
}

// The bars and the corner share one column of width W and one row of height H. In a pane of 200 by
// 150 with both bars 16 thick and a corner no larger, the view gets 184 by 134 and the corner sits
// at (184, 134). Without a bar the view keeps the full extent on that side.
void scrollPaneLayout(ScrollPane* p) {
    const int32_t hb = p->flags & SCROLL_PANE_HORIZONTAL ? componentSizeHint(&p->horizontalBar.bar.component).y : 0;
    const int32_t vb = p->flags & SCROLL_PANE_VERTICAL ? componentSizeHint(&p->verticalBar.bar.component).x : 0;
    const GuiPoint k = componentSizeHint(p->corner);
    const int32_t W = vb > k.x ? vb : k.x, H = hb > k.y ? hb : k.y;
    const int32_t w = p->component.w, h = p->component.h;
    auto place = [](Component& c, int32_t x, int32_t y, int32_t cw, int32_t ch) {
        c.x = x;
        c.y = y;
        c.w = cw;
        c.h = ch;
    };
    place(p->horizontalBar.bar.component, 0, h - H, w - W, H);
    place(p->verticalBar.bar.component, w - W, 0, W, h - H);
    place(*p->corner, w - W, h - H, W, H);
    place(p->view.component, 0, 0, p->flags & SCROLL_PANE_VERTICAL ? w - W : w,
          p->flags & SCROLL_PANE_HORIZONTAL ? h - H : h);
}

namespace {

// Lives on the stack of scrollPaneUpdate; the pane's disposedFlag points at its flag for the
// length of that call.
struct PaneUpdate {
    ScrollPane* pane;
    uint8_t disposed;
};

// Leaves a disposed pane untouched. It is registered with FINALLY and also called after the block;
// a second run just clears the pointer again.
void paneUpdateDone(void* data) {
    auto* u = static_cast<PaneUpdate*>(data);
    if (!u->disposed) u->pane->disposedFlag = nullptr;
}

void updatePart(Component* c, GuiPoint q) { c->update(c, into(*c, q)); }

}  // namespace

void scrollPaneUpdate(Component* c, GuiPoint q) {
    ScrollPane* p = reinterpret_cast<ScrollPane*>(c);
    scrollPaneLayout(p);
    // In the conditions below !u.disposed has to stay in front, since p->flags may be read only
    // while the pane exists.
    PaneUpdate u{p, 0};
    TRY {
        FINALLY(EXC_ANY, paneUpdateDone, &u);
        p->disposedFlag = &u.disposed;
        // A child's action may dispose the pane (closing its window): after
        // each part only the local flag is read.
        updatePart(&p->view.component, q);
        if (!u.disposed && (p->flags & SCROLL_PANE_HORIZONTAL)) updatePart(&p->horizontalBar.bar.component, q);
        if (!u.disposed && (p->flags & SCROLL_PANE_VERTICAL)) updatePart(&p->verticalBar.bar.component, q);
        if (!u.disposed && p->flags != 0) updatePart(p->corner, q);
    } END_TRY
    paneUpdateDone(&u);
}

Component* scrollPaneChildAt(Component* c, GuiPoint q) {
    ScrollPane* p = reinterpret_cast<ScrollPane*>(c);
    scrollPaneLayout(p);
    // The view comes first because the flags are not checked here: where a bar is switched off,
    // the view covers that bar's place and takes the hit.
    Component* parts[] = {&p->view.component, &p->horizontalBar.bar.component, &p->verticalBar.bar.component};
    for (Component* k : parts)
        if (contains(*k, q)) return k->childAt(k, into(*k, q));
    return p->corner->childAt(p->corner, into(*p->corner, q));
}

void scrollPanePaint(Component* c) {
    ScrollPane* p = reinterpret_cast<ScrollPane*>(c);
    scrollPaneLayout(p);
    auto paintPart = [](Component* k) {
        PaintState saved = paintPush(k->x, k->y, k->w, k->h);
        if (paintEndsWithLoop(k)) paintEndsWithChildren();
        k->paint(k);
        paintPop(saved);
    };
    const bool begun = paintChildrenBegin();
    paintPart(&p->view.component);
    if (p->flags & SCROLL_PANE_HORIZONTAL) paintPart(&p->horizontalBar.bar.component);
    if (p->flags & SCROLL_PANE_VERTICAL) paintPart(&p->verticalBar.bar.component);
    // With no flags set the view fills the pane, corner included, so the corner is skipped here as
    // in scrollPaneUpdate and scrollPaneFind.
    if (p->flags != 0) paintPart(p->corner);
    paintChildrenEnd(begun);
}

Component* scrollPaneFind(Component* c, ComponentPredicate predicate, const void* arg) {
    // The pane itself is tried first, then its parts in the order they are updated; the first
    // match ends the search.
    if (predicate(c, arg)) return c;
    ScrollPane* p = reinterpret_cast<ScrollPane*>(c);
    auto findIn = [&](Component* k) { return k->find(k, predicate, arg); };
    if (Component* f = findIn(&p->view.component)) return f;
    if (p->flags & SCROLL_PANE_HORIZONTAL)
        if (Component* f = findIn(&p->horizontalBar.bar.component)) return f;
    if (p->flags & SCROLL_PANE_VERTICAL)
        if (Component* f = findIn(&p->verticalBar.bar.component)) return f;
    return p->flags != 0 ? findIn(p->corner) : nullptr;
}

void scrollPaneDispose(Disposable* d) {
    ScrollPane* p = reinterpret_cast<ScrollPane*>(d);
    // The default corner is already bound to the pane's disposal, so only a replacement is
    // disposed here.
    if (p->corner != &p->defaultCorner.component) dispose(&p->corner->disposable);
    // Tells a scrollPaneUpdate still running further up the stack to stop; the pointer is null
    // when there is none.
    if (p->disposedFlag) *p->disposedFlag = 1;
}

uint64_t scrollPanePreferredSize(const Prop* prop, const void*) {
    ScrollPane* p = static_cast<ScrollPane*>(prop->data);
    const GuiPoint v = componentSizeHint(&p->view.component);
    const GuiPoint vb =
        p->flags & SCROLL_PANE_VERTICAL ? componentSizeHint(&p->verticalBar.bar.component) : GuiPoint{0, 0};
    const GuiPoint hb =
        p->flags & SCROLL_PANE_HORIZONTAL ? componentSizeHint(&p->horizontalBar.bar.component) : GuiPoint{0, 0};
    const GuiPoint k = componentSizeHint(p->corner);
    auto mx = [](int32_t a, int32_t b) { return a > b ? a : b; };
    const int32_t w = mx(vb.x, k.x) + mx(hb.x, v.x), h = mx(hb.y, k.y) + mx(v.y, vb.y);
    // The Prop's stored value serves as a minimum size, 0 by 0 after init. If the parts add up to
    // 316 by 216, a value of propPackSize(400, 0) gives 400 by 216.
    return propPackSize(mx(w, propSizeW(prop->value)), mx(h, propSizeH(prop->value)));
}

void scrollPaneCornerPaint(Filler* corner, void* data) {
    ScrollPane* p = static_cast<ScrollPane*>(data);
    // The colour is read at each paint, so a change to cornerColour shows at the next one.
    paintSolid(corner->component.w, corner->component.h, p->cornerColour);
}
