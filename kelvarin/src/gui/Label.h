// Labels: a text with optional icons on either side, aligned in the label's
// rectangle by two fractions, over an optional Background. Every visible
// value is a Prop, read again at every paint, so a label can show live data.
//
// IntLabel and IntLabel64 show an integer Prop as prefix, number and suffix,
// formatted into a buffer of their own; a ProgressLabel is an IntLabel drawn
// over a two-colour bar whose text changes colour where it crosses the
// bar's edge.
#pragma once

#include <stdint.h>

#include "Zef.h"
#include "format/BMFont.h"
#include "gui/Component.h"
#include "gui/PaintUtil.h"
#include "gui/TextState.h"

// Icon gaps: g >= 0 the icon travels with the text, g between them; g < 0 it
// is pinned to the inner area's edge with -g - 1 units of space.
ZEF_NEWL struct Label {
    Component component;  // sizeHint: labelPreferredSize over a minimum in the value
    int32_t insetLeft, insetTop, insetRight, insetBottom;
    Prop leftIcon;        // Sprite*, or null
    Prop leftIconColour;  // ARGB tint
    int32_t leftIconGap;
    Prop rightIcon;
    Prop rightIconColour;
    int32_t rightIconGap;
    BMFont* font;
    Prop text;        // char* (UTF-8, may hold line breaks), or null
    Prop textColour;  // ARGB
    int32_t wrapWidth;   // 0 or less: none
    int32_t lineHeight;  // 0 or less: the font's
    float alignX, alignY;
    Background background;
    TextState textState;
};

ZEF_NEWL struct IntLabel {
    Label label;
    const char* zeroText;  // shown instead of 0, or null
    Prop value;            // int32
    uint64_t bufferSize;
    char* buffer;  // owned
    const char* prefix;  // borrowed, like suffix and zeroText
    const char* suffix;
};

ZEF_NEWL struct IntLabel64 {
    Label label;
    const char* zeroText;
    Prop value;  // int64
    uint64_t bufferSize;
    char* buffer;
    const char* prefix;
    const char* suffix;
};

ZEF_NEWL struct ProgressLabel {
    IntLabel intLabel;  // its value is the progress
    Prop fillColour;
    Prop emptyColour;
    Prop emptyTextColour;
    Prop emptyLeftIconColour;   // follows leftIconColour until replaced
    Prop emptyRightIconColour;  // follows rightIconColour until replaced
    Prop max;                   // int32
};

// ---- [SECTION] construction ----

void labelInit(Label* label);
void intLabelInit0(IntLabel* label, uint64_t bufferSize);
void intLabelInit(IntLabel* label, const char* suffix);
void intLabelInitExt(IntLabel* label, const char* prefix, const char* suffix);
void intLabel64Init0(IntLabel64* label, uint64_t bufferSize);
void intLabel64Init(IntLabel64* label, const char* suffix);
void intLabel64InitExt(IntLabel64* label, const char* prefix, const char* suffix);
void progressLabelInit0(ProgressLabel* label, uint64_t bufferSize);
void progressLabelInit(ProgressLabel* label, const char* suffix);
void progressLabelInitExt(ProgressLabel* label, const char* prefix, const char* suffix);

RUXE_API Label* labelNewL(Location loc);
RUXE_API IntLabel* intLabelNewL0(Location loc, uint64_t bufferSize);
RUXE_API IntLabel* intLabelNewL(Location loc, const char* suffix);
RUXE_API IntLabel* intLabelNewLExt(Location loc, const char* prefix, const char* suffix);
RUXE_API IntLabel64* intLabel64NewL0(Location loc, uint64_t bufferSize);
RUXE_API IntLabel64* intLabel64NewL(Location loc, const char* suffix);
RUXE_API IntLabel64* intLabel64NewLExt(Location loc, const char* prefix, const char* suffix);
RUXE_API ProgressLabel* progressLabelNewL0(Location loc, uint64_t bufferSize);
RUXE_API ProgressLabel* progressLabelNewL(Location loc, const char* suffix);
RUXE_API ProgressLabel* progressLabelNewLExt(Location loc, const char* prefix, const char* suffix);

// ---- [SECTION] slots ----

void labelDispose(Disposable* d);
uint64_t labelPreferredSize(const Prop* p, const void* context);
void labelPaint(Component* c);
// The kind's paint slot: labelPaint, its text drawn later by the paint pass
// (paintTextHold) where it may; callers that draw after the label use labelPaint.
void labelPaintHeld(Component* c);
// Icons and text in the given colours, nothing else.
void labelRenderFront(Label* label, uint32_t leftColour, uint32_t rightColour, uint32_t textColour);

// Where labelRenderFront draws, in the label's coordinates (lays the text
// out first): the icons' corners, the translation of the text layout and
// the laid-out block's top-left corner.
struct LabelPlacement {
    const Sprite* leftIcon;
    const Sprite* rightIcon;
    GuiPoint leftIconAt, rightIconAt;
    GuiPoint textAnchor;
    GuiPoint textBlock;
    const char* text;
};
void labelPlace(Label* label, LabelPlacement* out);

uint64_t intLabelText(const Prop* p, const void* context);
uint64_t intLabelTextU(const Prop* p, const void* context);
uint64_t intLabel64Text(const Prop* p, const void* context);
uint64_t intLabel64TextU(const Prop* p, const void* context);

// The bar: fill colour up to its edge (the fill, kept within the label and
// the current clip), empty colour after it.
void progressBarBG(Component* c, uint64_t data);
void progressBarPaint(Component* c);
// The filled width: w when max <= 0, else value * w / max (not clamped).
int64_t progressLabelFill(ProgressLabel* label);
// The two scissor boxes of progressBarPaint (pixels, x, y from the bottom,
// w, h): the filled side, then the empty side; a side with nothing to show
// has a zero width. Uses the GUI root's paint state.
void progressLabelScissors(ProgressLabel* label, int32_t filled[4], int32_t empty[4]);
