// TextState: one string laid out in a bitmap font, laid out again only when
// the string, the font or a layout parameter changes, so widgets can hand
// over their text every frame for the price of one string comparison.
#pragma once

#include <stdint.h>

#include "format/BMFont.h"

// A zeroed TextState is valid and empty.
struct TextState {
    uint64_t capacity;   // bytes allocated for text
    char* text;          // owned copy of the text last laid out, or null
    int32_t lineHeight;  // 0 or less: the font's
    int32_t wrapWidth;   // 0 or less: no wrapping
    float alignX, alignY;
    int32_t width, height;  // size of the laid-out text
    BmfText layout;         // bound to one font (layout.font; null before the first layout)
};

// Brings ts up to date (a null text is ""); true when its size changed. The
// copy of the text only grows: a shorter text reuses it.
bool textStateValidate(TextState* ts, BMFont* font, const char* text, int32_t lineHeight, int32_t wrapWidth,
                       float alignX, float alignY);
// Disposes the layout and frees the copy; ts is zeroed again.
void textStateDestroy(TextState* ts);

// Layouts made by textStateValidate since start, for the checks that
// unchanged text costs none.
extern uint64_t textStateLayouts;
