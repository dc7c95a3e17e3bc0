// The one-line text field of the menus (the direct-IP address, the save
// name, the internet server): a Label over a caller-owned character buffer,
// with a cursor and a blinking block caret, typing through the window
// system's character callback, Backspace, Delete, Left and Right with key
// repeat, and Ctrl+V pasting the clipboard over the whole text. At most one
// input in the program has the keyboard focus (keyboardFocus); a click does
// not focus an input by itself, the page decides.
#pragma once

#include <stdint.h>

#include "Zef.h"
#include "gui/Label.h"

ZEF_NEWL struct TextInputLabel {
    Label label;        // text: the buffer; background black; size hint (minimum width in its value, a line + 8)
    uint64_t cursor;    // character index, 0 .. length
    uint64_t capacity;  // characters; the buffer holds capacity + 1 bytes
    char* buffer;       // the caller's, NUL-terminated; must outlive the input
    int32_t repeat;     // the editing keys' repeat counter, negative leftwards
    uint8_t fileName;   // the text names a file: no path separators, no leading "."
};

// Label settings (ubuntu12M, grey on black, left aligned, insets 4), the
// cursor at the end of the text, no focus. A disposed input gives the focus up.
void textInputLabelInit(TextInputLabel* input, uint64_t capacity, char* buffer);
RUXE_API TextInputLabel* textInputLabelNewL(Location loc, uint64_t capacity, char* buffer);

// Takes the keyboard focus (key repeat on, textInputChar as the character
// callback).
void textInputLabelFocus(TextInputLabel* input);
// Gives it up when this input holds it; otherwise nothing.
void textInputLabelUnfocus(TextInputLabel* input);
// The clipboard's text replaces the whole text (line breaks become spaces,
// refused characters are dropped) and the cursor goes to its end; on a
// clipboard failure "Paste error: %s\n" goes to standard error and the text
// stays.
void textInputLabelPaste(TextInputLabel* input);
// Replaces the text with the first capacity characters of text as it is
// (the page's default and clear buttons); the cursor goes to the end.
void textInputLabelSet(TextInputLabel* input, const char* text);

// The focused input's character callback: a press of an accepted character
// is inserted at the cursor while the text has room; Ctrl+V pastes.
void textInputChar(int character, int action);
// Slots: the editing keys while focused; the label with the caret.
void textInputLabelUpdate(Component* c, GuiPoint p);
void textInputPaint(Component* c);
uint64_t textInputText(const Prop* p, const void* context);
uint64_t textInputLabelSize(const Prop* p, const void* context);
void textInputLabelDisposed(Listener* key, void* source, int argument);
