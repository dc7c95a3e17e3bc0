// Window: a floating panel on a Desktop. A vertical frame Bar whose first
// row is the title bar (title label and close button); the owner adds the
// content as further rows with barAdd (&win->frame, ...). Dragging the title
// moves the window, snapping to the desktop's edges and to the other
// windows; a WindowResizer placed in the content resizes it. A window may
// hang from an anchor component (a popup under a toolbar button). Before
// each Desktop pass windowPack grows the window to its content and places
// or clamps it.
#pragma once

#include <stdint.h>

#include "Zef.h"
#include "gui/Bar.h"
#include "gui/Button.h"
#include "gui/Label.h"

struct Desktop;

ZEF_NEWL struct Window {
    Component component;  // sizeHint: the frame's preferred size
    Bar frame;            // covers the window; row 0 is titleRow
    Bar titleRow;
    Label title;          // drags the window; userData = the window
    Button closeButton;   // face follows titleColor
    Prop titleColor;      // ARGB
    GuiPoint dragPoint;   // title drag: press point in the label; resize: size minus press point
    Component* anchor;    // hung from, or null; set with windowSetAnchor
    float anchorAlign;    // share of (anchor width - window width) right of the anchor's left edge
    uint8_t placeAbove;   // an anchored window goes above the anchor's window
    uint8_t exactSize;    // the size is the preferred size (else it only grows to it)
    uint8_t centerOnSize;  // desktopCenter waits for the desktop's size (see there)
};

// A grip that resizes its window toward the bottom right.
ZEF_NEWL struct WindowResizer {
    Label label;  // name "WindowResizer"
    Prop colour;  // ARGB face
};

void windowInit(Window* win);
RUXE_API Window* windowNewL(Location loc);
void windowResizerInit(WindowResizer* r);
RUXE_API WindowResizer* windowResizerNewL(Location loc);

// The title text (borrowed).
void windowSetTitle(Window* win, const char* title);
// Hangs the window from anchor (null: from nothing). The window follows the
// anchor while both live: when the anchor is disposed first the window
// stays where it is, unanchored; a later anchor replaces the tie.
void windowSetAnchor(Window* win, Component* anchor);

Component* windowChildAt(Component* c, GuiPoint p);
void windowUpdate(Component* c, GuiPoint p);
void windowPaint(Component* c);
void windowDispose(Disposable* d);
Component* windowFind(Component* c, ComponentPredicate predicate, const void* arg);
// Button action: disposes the window in the button's data.
void windowCloseAction(Button* button);
// Grows (or with exactSize sets) the window to its content, follows its
// anchor or keeps it on the desktop (centring it first when desktopCenter
// waits for the desktop's size), and lays out the frame.
void windowPack(Window* win, Desktop* desktop);
// Keeps at least the title's height of the title on the desktop
// horizontally and the title bar between its top and bottom.
void windowClamp(Window* win, Desktop* desktop);
// The nearest ancestor of c that is a Desktop, or null.
Desktop* windowDesktop(Component* c);
// Moves c inside outer (left and top win when c is larger).
void componentClampInto(Component* c, Component* outer);

void windowTitleDrag(Component* c, GuiPoint p);
void windowLabelBackground(Component* c, uint64_t data);
// Code 1 "Window resizer is not in a window" outside a window.
void windowResizerUpdate(Component* c, GuiPoint p);
void windowResizerBackground(Component* c, uint64_t data);
