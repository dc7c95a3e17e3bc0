// The GUI root: the one record every screen's GUI hangs from, with the scale
// between window pixels and GUI units, the two GUI fonts and the colour
// table. Only what start-up, the screens and the hotkeys need of it is here
// so far; components, the mouse capture and the paint pass join it with the
// GUI toolkit.
#pragma once

#include <stdint.h>

#include "Disposable.h"
#include "format/BMFont.h"

// Eight ARGB colours (0xAARRGGBB), by role.
struct GuiStyle {
    uint32_t colors[8];
};

// The painting offset and clip rectangle, in GUI units.
struct PaintState {
    int32_t offsetX, offsetY;
    int32_t clipX, clipY, clipWidth, clipHeight;
};

struct Component;

struct GuiRoot {
    Disposable disposable;
    Component* hovered;
    Component* captured;
    uint32_t captureMask;
    int32_t pixelWidth, pixelHeight;  // window size in pixels, as last given to guiResize
    int32_t width, height;            // GUI size in GUI units
    PaintState paint;
    int32_t snapDistance;  // window snapping, from the options' windowSnap
    uint8_t caretOn;
    double doubleClickTime;
    double uiScale;  // pixels per GUI unit
    BMFont* font;       // labels and tooltips
    BMFont* titleFont;  // window titles
    GuiStyle* style;
};

extern GuiRoot guiRoot;
extern GuiStyle guiDefaultStyle;

// Zeroes the root and sets it up; the caller binds it to the application root.
void guiInit(double uiScale, BMFont* font, BMFont* titleFont);
// Stores the window's pixel size and derives the GUI size from the scale
// (rounded, halves away from zero).
void guiResize(int32_t pixelWidth, int32_t pixelHeight);
// Forgets the hovered and captured components (a new screen starts clean).
void guiResetMouse(void);
