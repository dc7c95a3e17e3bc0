/*
 * Keeps one string's bitmap-font layout and redoes the work only when an input differs from the
 * stored copy. Validation settles the font binding first, then measures and builds, and records
 * the inputs last, so the next call compares against what was laid out. Destroying leaves a zeroed
 * record that can be validated again.
 */
#include "gui/TextState.h"

#include <string.h>

#include "Memory.h"

uint64_t textStateLayouts;

bool textStateValidate(TextState* ts, BMFont* font, const char* text, int32_t lineHeight, int32_t wrapWidth,
                       float alignX, float alignY) {
    const char* s = text ? text : "";
    if (font && ts->layout.font == font) {
        if (ts->text && strcmp(ts->text, s) == 0 && ts->lineHeight == lineHeight && ts->wrapWidth == wrapWidth &&
            ts->alignX == alignX && ts->alignY == alignY)
            return false;
    } else {
        if (ts->layout.font) dispose(&ts->layout.disposable);
        memset(&ts->layout, 0, sizeof ts->layout);
        if (font) bmfTextInit(&ts->layout, font);
    }
    // Taken before measuring: a changed text of equal size is laid out again, yet the call returns
    // false.
    const int32_t oldWidth = ts->width, oldHeight = ts->height;
    if (font) {
        bmfTextClear(&ts->layout);
        ts->width = bmfWidth(font, s, wrapWidth);
        ts->height = bmfHeight(font, s, lineHeight, wrapWidth);
        bmfTextBuild(&ts->layout, s, lineHeight, wrapWidth, alignX, alignY);
        textStateLayouts++;
    } else {
        // Without a font there is nothing to measure: an empty layout.
        ts->width = ts->height = 0;
    }
    const size_t length = strlen(s);
    // The terminator counts, so five characters need a capacity of 6.
    if (ts->capacity < length + 1) {
        char* copy = static_cast<char*>(omallocL(LOC, length + 1));
        if (ts->text) ofree(LOC, ts->text);
        ts->text = copy;
        ts->capacity = length + 1;
    }
    memcpy(ts->text, s, length + 1);
    ts->lineHeight = lineHeight;
    ts->wrapWidth = wrapWidth;
    ts->alignX = alignX;
    ts->alignY = alignY;
    return oldWidth != ts->width || oldHeight != ts->height;
}

void textStateDestroy(TextState* ts) {
    if (ts->layout.font) dispose(&ts->layout.disposable);
    if (ts->text) ofree(LOC, ts->text);
    memset(ts, 0, sizeof *ts);
}
