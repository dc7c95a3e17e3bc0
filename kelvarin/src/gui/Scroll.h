// Scrolling: the Scroller (a track with a draggable thumb over an integer
// range; alone it is the GUI's slider), the ScrollView (shows its content at
// an offset, clipped, and scrolls it with the wheel), the ScrollBar (two
// arrow buttons around a Scroller bound to a view) and the ScrollPane (a
// view with a vertical and/or horizontal bar and a corner cell, which a
// window may fill with its resize grip).
//
// The scroll state lives in one place only: the content's position inside
// its view (x and y are minus the offsets). The bars compute their thumbs
// from it every frame and write it while dragged.
#pragma once

#include <stdint.h>

#include "Zef.h"
#include "gui/Bar.h"
#include "gui/Button.h"
#include "gui/Filler.h"

struct Scroller;
typedef void (*ScrollerSetPosition)(Scroller* s, int32_t value);

// The track stands for [min, max + page], the thumb for [position,
// position + page].
ZEF_RECORD struct Scroller {
    Component component;  // sizeHint: the minimum thickness, 12
    uint8_t vertical;
    Prop trackColour, thumbColour;  // ARGB
    Prop position;                  // int32
    ScrollerSetPosition setPosition;  // called while dragged; stores into position by default
    Prop min, max, page;              // int32: the range and the visible amount
    int64_t grab;  // where the thumb was grabbed, in track units times the range
};
ZEF_RECORD_INFO(Scroller);

ZEF_RECORD struct ScrollView {
    Component component;  // name "ScrollView"; sizeHint: the preferred visible size, set by owners
    Component* content;   // owned; x, y are minus the scroll offsets
    int32_t stepX, stepY;  // an arrow click; stepY also one wheel notch
};
ZEF_RECORD_INFO(ScrollView);

ZEF_RECORD struct ScrollBar {
    Bar bar;  // name "ScrollBar": first, scroller (weight 1), second
    Button first;   // one step toward the start
    Button second;  // one step toward the end
    Scroller scroller;
    ScrollView* view;  // borrowed
};
ZEF_RECORD_INFO(ScrollBar);

enum : uint32_t {
    SCROLL_PANE_VERTICAL = 0x1,
    SCROLL_PANE_HORIZONTAL = 0x2,
};

ZEF_RECORD struct ScrollPane {
    Component component;
    ScrollView view;
    ScrollBar verticalBar;
    ScrollBar horizontalBar;
    Filler defaultCorner;  // filled with cornerColour
    uint32_t cornerColour;
    uint8_t* disposedFlag;  // set while the pane's update runs
    Component* corner;      // defaultCorner, or one owned by the pane
    uint32_t flags;         // SCROLL_PANE_...
};
ZEF_RECORD_INFO(ScrollPane);

// ---- [SECTION] construction ----

void scrollerInit(Scroller* s, uint8_t vertical);
void scrollerInitH(Scroller* s);
void scrollerInitV(Scroller* s);
void scrollViewInit(ScrollView* v, Component* content);
void scrollBarInit(ScrollBar* b, uint8_t vertical, ScrollView* view);
void scrollBarInitH(ScrollBar* b, ScrollView* view);
void scrollBarInitV(ScrollBar* b, ScrollView* view);
void scrollPaneInit(ScrollPane* p, Component* content, uint32_t flags);

RUXE_API Scroller* scrollerNewL(Location loc, uint8_t vertical);
RUXE_API Scroller* scrollerNewLH(Location loc);
RUXE_API Scroller* scrollerNewLV(Location loc);
RUXE_API ScrollView* scrollViewNewL(Location loc, Component* content);
RUXE_API ScrollBar* scrollBarNewL(Location loc, uint8_t vertical, ScrollView* view);
RUXE_API ScrollBar* scrollBarNewLH(Location loc, ScrollView* view);
RUXE_API ScrollBar* scrollBarNewLV(Location loc, ScrollView* view);
RUXE_API ScrollPane* scrollPaneNewL(Location loc, Component* content, uint32_t flags);

// The corner cell's component, owned by the pane from now on (a window's
// resize grip).
void scrollPaneSetCorner(ScrollPane* p, Component* c);

// ---- [SECTION] Scroller ----

// The thumb's ends along the track, rounded; both 0 with nothing to scroll.
void scrollerThumb(Scroller* s, int32_t* a, int32_t* b);
void scrollerUpdate(Component* c, GuiPoint p);
void scrollerPaint(Component* c);
void scrollerStorePosition(Scroller* s, int32_t value);

// ---- [SECTION] ScrollView ----

// Stretches the content to at least the view and pulls the offsets into range.
void scrollViewFit(ScrollView* v);
void scrollViewUpdate(Component* c, GuiPoint p);
Component* scrollViewChildAt(Component* c, GuiPoint p);
void scrollViewPaint(Component* c);
Component* scrollViewFind(Component* c, ComponentPredicate predicate, const void* arg);
void scrollViewDispose(Disposable* d);

// ---- [SECTION] ScrollBar ----

uint64_t scrollBarPreferredSize(const Prop* p, const void* context);
uint64_t scrollBarPosition(const Prop* p, const void* context);
uint64_t scrollBarMax(const Prop* p, const void* context);
uint64_t scrollBarPage(const Prop* p, const void* context);
void scrollBarSetPosition(Scroller* s, int32_t value);
void scrollBarStepBack(Button* button);
void scrollBarStepForward(Button* button);

// ---- [SECTION] ScrollPane ----

void scrollPaneLayout(ScrollPane* p);
void scrollPaneUpdate(Component* c, GuiPoint p);
Component* scrollPaneChildAt(Component* c, GuiPoint p);
void scrollPanePaint(Component* c);
Component* scrollPaneFind(Component* c, ComponentPredicate predicate, const void* arg);
void scrollPaneDispose(Disposable* d);
uint64_t scrollPanePreferredSize(const Prop* p, const void* context);
void scrollPaneCornerPaint(Filler* corner, void* data);
