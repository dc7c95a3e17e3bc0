// The GUI root: the one record every screen's component tree hangs from.
// It keeps the scale between window pixels and GUI units, the fonts, the
// colour table, the mouse capture and the tooltip, and runs the three passes
// a screen's run handler makes every frame:
//
//     guiResize (root, pixel size);       the GUI size from the window
//     guiMouseUpdate (root, pixel point); hit test, then the update pass
//     ...                                 (the screen's own work)
//     guiPaint (root);                    the paint pass and the tooltip
//
// There is no event queue: during the update pass each widget asks
// guiMouseState how a button stands for it this frame. A press captures the
// mouse for that widget until the button is up again; while a capture is
// held no other widget sees hover or press.
#pragma once

#include <stdint.h>

#include "Disposable.h"
#include "format/BMFont.h"
#include "gui/Component.h"
#include "gui/TextState.h"

// Eight ARGB colours (0xAARRGGBB), by role (GUI_STYLE_...).
struct GuiStyle {
    uint32_t colors[8];
};

enum : uint32_t {
    GUI_STYLE_WINDOW = 0,       // title bar and frame
    GUI_STYLE_WINDOW_TEXT = 1,  // title text
    GUI_STYLE_BUTTON = 2,       // button face, the window resizer, progress fill
    GUI_STYLE_BUTTON_ON = 3,
    GUI_STYLE_BUTTON_OFF = 4,
    GUI_STYLE_BUTTON_TEXT = 5,  // button text and icons
    GUI_STYLE_LABEL_BG = 6,     // label background (message text, panels)
    GUI_STYLE_LABEL_TEXT = 7,
};

// The painting offset (the current component's origin) and the clip
// rectangle, both in root coordinates, GUI units.
struct PaintState {
    int32_t offsetX, offsetY;
    int32_t clipX, clipY, clipWidth, clipHeight;
};

struct GuiRoot {
    Disposable disposable;  // destroys the tooltip's layout
    Component* hovered;     // what the root's childAt found under the mouse this frame
    Component* captured;    // holder of the mouse capture, or null
    uint32_t captureMask;   // bit b: button b is captured; the capture ends at 0
    int32_t pixelWidth, pixelHeight;  // window size in pixels, as last given to guiResize
    int32_t width, height;            // GUI size in GUI units
    PaintState paint;
    TextState tooltip;
    int32_t snapDistance;  // window snapping, from the options' windowSnap
    uint8_t caretOn;       // text-caret phase, set by the screens every frame
    double doubleClickTime;
    double uiScale;  // pixels per GUI unit
    BMFont* font;       // labels and tooltips
    BMFont* titleFont;  // window titles
    GuiStyle* style;
};

extern GuiRoot guiRoot;

// Makes a style current for what is built in its scope and puts the previous
// one back when the scope ends, also on a throw.
struct GuiStyleScope {
    GuiStyle* saved;
    explicit GuiStyleScope(const GuiStyle* s) : saved(guiRoot.style) { guiRoot.style = const_cast<GuiStyle*>(s); }
    ~GuiStyleScope() { guiRoot.style = saved; }
    GuiStyleScope(const GuiStyleScope&) = delete;
    GuiStyleScope& operator=(const GuiStyleScope&) = delete;
};
extern GuiStyle guiDefaultStyle;
// The pages' tables: blue for the main menu, red for error boxes, grey for
// the game's system toolbar and its windows, orange for the options page.
extern GuiStyle guiStyleBlue;
extern GuiStyle guiStyleRed;
extern GuiStyle guiStyleGrey;
extern GuiStyle guiStyleOrange;
extern GuiStyle guiStyleYellow;  // the power monitor
extern GuiStyle guiStyleGreen;   // the custom game page
extern GuiStyle guiStyleTeal;    // the achievements page
extern GuiStyle guiStyleViolet;  // the tutorial list
extern GuiStyle guiStyleRose;    // the score screen

// The text input that holds the keyboard, or null; hotkeys other than the
// function keys, Escape, Pause and Menu stand still while it is set.
extern Component* keyboardFocus;

// How a mouse button stands for a component this frame.
enum MouseState : uint8_t {
    MOUSE_NONE = 0,
    MOUSE_HOVER = 1,
    MOUSE_PRESS = 2,
    MOUSE_RELEASE = 3,
    MOUSE_HELD = 4,
};

// ---- [SECTION] root and mouse ----

// Zeroes the root and sets it up; the caller binds it to the application root.
void guiInit(double uiScale, BMFont* font, BMFont* titleFont);
// Stores the window's pixel size, derives the GUI size from the scale
// (rounded, halves away from zero) and gives root (when not null) the
// rectangle (0, 0, width, height).
void guiResize(Component* root, int32_t pixelWidth, int32_t pixelHeight);
// hovered = root's childAt at the scaled point, then root's update.
void guiMouseUpdate(Component* root, int32_t pixelX, int32_t pixelY);
// The capture state machine for c and button b; may take or end the
// capture, so a component asks once per button per frame.
MouseState guiMouseState(Component* c, uint32_t button);
// c has the mouse: the captured component if any, else the hovered one.
bool guiHasMouse(Component* c);
// The pointer rests on c or inside it: the hovered component is c or lies
// within it.
bool guiPointerIn(Component* c);
bool guiHasCapture(Component* c, uint32_t button);
// A GUI length in pixels, never below one.
int32_t guiScaled(double length);
// Ends c's capture of button early (drags that stop by themselves).
void guiReleaseCapture(Component* c, uint32_t button);
// Forgets the hovered and captured components (a new screen starts clean).
void guiResetMouse(void);
// The mouse in GUI units (truncated); with clamp, kept inside the GUI.
GuiPoint guiGetMousePos(bool clamp);

// ---- [SECTION] painting ----

// The paint pass: root's paint with the GUI projection and full clip, then
// the hovered component's tooltip when nothing is captured. Nothing when
// the GUI is empty (a minimised window).
void guiPaint(Component* root);
// The tooltip that shows this frame: true, with q filled by the hovered
// component's query, when nothing is captured and the query has text.
bool guiTooltipCurrent(TooltipQuery* q);
// Where a tooltip of size (tw, th) for c goes, in root coordinates: kept
// inside the GUI, moved above c when it would run off the bottom.
GuiPoint guiTooltipPlace(Component* c, const TooltipQuery* q, int32_t tw, int32_t th);
// Enters the child rectangle (x, y, w, h in the current component's
// coordinates): translation, narrowed clip and scissor. Returns the state
// that paintPop restores.
PaintState paintPush(int32_t x, int32_t y, int32_t w, int32_t h);
void paintPop(PaintState saved);
// The child rectangle (as for paintPush) shows nothing: it is empty or lies
// wholly outside the current clip, so its paint would be scissored away.
bool paintHidden(int32_t x, int32_t y, int32_t w, int32_t h);
// The pixel scissor (x, y from the bottom, w, h) of a clip rectangle in root
// coordinates, rounded outward.
void guiClipToScissor(const PaintState* clip, int32_t out[4]);
// Takes a laid-out text drawn at (x, y) of the current component in the
// colour into the paint pass's held text, leaving GL as the text's own drawing
// would; false (nothing taken) when it must be drawn now: outside a child loop
// that draws held text, not a plain translation, or not wholly inside its clip.
// Whatever follows the text in the component's paint must not draw over it.
bool paintTextHold(BmfText* layout, int32_t x, int32_t y, uint32_t argb);
// The same for text drawn inside the pixel scissor box as well: 1 held, 0
// to be drawn now, -1 when none of it lies in the box (drawing shows nothing).
int paintTextHoldIn(BmfText* layout, int32_t x, int32_t y, uint32_t argb, const int32_t scissor[4]);
// Draws the held text now, GL state kept.
void paintTextFlush(void);
// Brackets a loop painting children through paintPush and paintPop that draws
// nothing else between them: their held text is drawn when it ends.
bool paintChildrenBegin(void);
void paintChildrenEnd(bool begun);
// Inside such a loop, after the child's paintPush: the child's paint slot
// ends with a loop of its own, so that loop leaves its held text to this one.
void paintEndsWithChildren(void);
