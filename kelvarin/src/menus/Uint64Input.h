// An unsigned 64-bit value edited as a fixed number of hexadecimal digits
// (the join passcode, the custom game's seed, the network window's
// passcode): a display with a digit cursor, typing, Backspace, Delete, Left
// and Right with key repeat, Ctrl+V, and a keypad of the sixteen digits. It
// shares the keyboard focus with the text inputs; its editing keys act
// whenever it is on screen, typed characters only while it has the focus.
#pragma once

#include <stdint.h>

#include "Zef.h"
#include "gui/Bar.h"
#include "gui/Button.h"
#include "gui/Label.h"
#include "gui/LinearGrid.h"

ZEF_NEWL struct Uint64Input {
    Bar bar;             // vertical: the display, then the keypad
    LinearGrid keypad;   // 4 columns, 0 .. F
    Label display;       // the value, zero-padded upper case
    char text[19];       // the display's text, written at every paint
    uint64_t* value;     // the caller's
    uint8_t digits;      // shown and edited, 1 .. 16
    uint32_t cursor;     // 0 = the most significant digit shown
    int32_t repeat;      // the editing keys' repeat counter
};

// Digits above 16 are taken as 16, 0 as 1.
void uint64InputInit(Uint64Input* input, uint8_t digits, uint64_t* value);
RUXE_API Uint64Input* uint64InputNewL(Location loc, uint8_t digits, uint64_t* value);

void uint64InputFocus(Uint64Input* input);
void uint64InputUnfocus(Uint64Input* input);
// One digit right (> 0) or left (< 0), wrapping; 0 does nothing.
void uint64InputMoveCursor(Uint64Input* input, int32_t direction);
// The digit at the cursor becomes d and the cursor advances, wrapping; true
// when it wrapped to the first digit.
bool uint64InputPut(Uint64Input* input, uint32_t d);
// The clipboard read as hexadecimal (blanks around it and a "0x" skipped,
// the last digits characters): the value becomes it. A clipboard failure or
// a character that is no digit prints "Paste error: ..." on standard error
// and leaves the value.
void uint64InputPaste(Uint64Input* input);
// What a paste of text does to value: false (value untouched) with the
// refused character in *bad, else true.
bool uint64InputParse(const char* text, uint8_t digits, uint64_t* value, char* bad);

// The keypad button's digit at the cursor (its data word); 1 when the
// cursor wrapped to 0.
int keypadPress(Button* button);
void uint64InputChar(int character, int action);
void uint64InputUpdate(Component* c, GuiPoint p);
void uint64InputLabelPaint(Component* c);
uint64_t uint64InputText(const Prop* p, const void* context);
uint64_t uint64InputHasFocus(const Prop* p, const void* context);
void uint64InputDisposed(Listener* key, void* source, int argument);
