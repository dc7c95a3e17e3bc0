/*
 * Edits a 64-bit number as a row of fixed hex digits, by keyboard, by a 16-button keypad or by
 * pasting. The number lives in the caller's variable, and the display formats it afresh through a
 * prop, so an edit needs no refresh call. Typed characters and keypad clicks both end in
 * uint64InputPut, which overwrites the digit at the cursor and steps on, while uint64InputUpdate
 * handles the editing keys. Cursor 0 is the leftmost, most significant digit.
 */
#include "menus/Uint64Input.h"

#include <GL/gl.h>
#include <stdio.h>
#include <string.h>

#include "AssetCatalogues.h"
#include "Memory.h"
#include "gui/GUI.h"
#include "gui/PaintUtil.h"
#include "menus/TextInput.h"
#include "tk/Clipboard.h"

namespace {

// Right only within uint64InputChar, the callback installed together with this kind of focus. The
// cast relies on the bar's component being at the start of the record.
Uint64Input* focused(void) { return reinterpret_cast<Uint64Input*>(keyboardFocus); }

// Bit position of a digit counted from the left: with 4 digits, digit 0 is at bit 12 and digit 3
// at bit 0. digit must be below digits, or the unsigned subtraction wraps.
uint32_t shiftOf(const Uint64Input* input, uint32_t digit) { return 4 * (input->digits - 1 - digit); }

// Replaces four bits and leaves the others alone, also those above the shown digits. With 4
// digits, putting A at digit 1 of 0x1234 clears bits 8 to 11 and gives 0x1A34.
void setDigit(Uint64Input* input, uint32_t digit, uint64_t d) {
    const uint32_t s = shiftOf(input, digit);
    *input->value = (*input->value & ~((uint64_t)0xF << s)) | ((d & 0xF) << s);
}

int32_t hexValue(int c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

// As in the text input, a line break (a paste's last one, say) counts as a blank.
bool blank(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r'; }

void keypadAction(Button* button) { keypadPress(button); }

}  // namespace

// value is borrowed and must outlive the input. The listener, the props and the buttons' user data
// keep the record's address, so it must not be moved after this call.
void uint64InputInit(Uint64Input* input, uint8_t digits, uint64_t* value) {
    memset(input, 0, sizeof *input);
    barInit(&input->bar, 1);
    Component* c = &input->bar.component;
    c->disposable.name = "Uint64Input";
    input->value = value;
    // At least 1, since the cursor arithmetic divides by it, and at most 16, the hex digits of 64
    // bits.
    input->digits = digits < 1 ? 1 : digits > 16 ? 16 : digits;
    // Gives up the focus on disposal, so keyboardFocus does not keep pointing at a dead input.
    listenerAdd(&c->disposable.listeners, nullptr, uint64InputDisposed, input, nullptr, 0, 0);
    c->update = uint64InputUpdate;
    Label* d = &input->display;
    labelInit(d);
    d->component.disposable.name = "Uint64InputDisplay";
    d->font = &fonts.ubuntu12M;
    d->alignX = 0;
    d->insetLeft = d->insetTop = d->insetRight = d->insetBottom = 4;
    d->background = solidBackground(guiRoot.style ? guiRoot.style->colors[GUI_STYLE_LABEL_BG] : 0xFFFFFFFF);
    d->text = Prop{0, input, uint64InputText};
    d->component.paint = uint64InputLabelPaint;
    d->component.userData = input;
    barAdd(&input->bar, &d->component, 0.0);
    linearGridInit(&input->keypad, 4, 0);
    input->keypad.component.disposable.name = "Uint64InputKeypad";
    barAdd(&input->bar, &input->keypad.component, 0.0);
    static const char* const names[16] = {"0", "1", "2", "3", "4", "5", "6", "7",
                                          "8", "9", "A", "B", "C", "D", "E", "F"};
    for (uint32_t i = 0; i < 16; i++) {
        ActionButton* b = actionButtonNewL(LOC, nullptr);
        linearGridAdd(&input->keypad, &b->button.label.component);
        Label* l = &b->button.label;
        l->text = ptrProp(names[i]);
        l->font = &fonts.ubuntu16;
        l->insetLeft = l->insetRight = 12;
        l->insetTop = l->insetBottom = 9;
        // keypadPress reads the digit from here and the input from the label's user data.
        b->button.data = i;
        l->component.userData = input;
        // Dimmed without the focus, yet a click still types the digit.
        b->enabled = Prop{0, input, uint64InputHasFocus};
        b->button.action = keypadAction;
    }
}

void uint64InputFocus(Uint64Input* input) { textInputFocusTake(&input->bar.component, uint64InputChar); }

void uint64InputUnfocus(Uint64Input* input) { textInputFocusRelease(&input->bar.component); }

void uint64InputDisposed(Listener* key, void*, int) { uint64InputUnfocus(static_cast<Uint64Input*>(key->data)); }

uint64_t uint64InputHasFocus(const Prop* p, const void*) {
    return textInputHasFocus(&static_cast<Uint64Input*>(p->data)->bar.component);
}

uint64_t uint64InputText(const Prop* p, const void*) {
    Uint64Input* input = static_cast<Uint64Input*>(p->data);
    // 16 digits are a case of their own because shifting a 64-bit value by 64 is undefined. With 4
    // digits the mask is 0xFFFF: 0x12ABCD shows as ABCD and 0x1F as 001F. The returned string is
    // the record's own buffer, overwritten by the next call.
    const uint64_t mask = input->digits >= 16 ? ~(uint64_t)0 : (((uint64_t)1 << (4 * input->digits)) - 1);
    snprintf(input->text, sizeof input->text, "%.*llX", (int)input->digits,
             (unsigned long long)(*input->value & mask));
    return (uint64_t)(uintptr_t)input->text;
}

// Wraps at both ends: with 4 digits, right from 3 goes to 0 and left from 0 to (0 + 4 - 1) % 4 =
// 3. Adding digits first keeps the sum from going below zero.
void uint64InputMoveCursor(Uint64Input* input, int32_t direction) {
    if (direction > 0) input->cursor = (input->cursor + 1) % input->digits;
    else if (direction < 0) input->cursor = (input->cursor + input->digits - 1) % input->digits;
}

// True when the cursor has come round to 0, that is, when the last digit was just filled.
bool uint64InputPut(Uint64Input* input, uint32_t d) {
    if (input->cursor >= input->digits) input->cursor = 0;
    setDigit(input, input->cursor, d);
    uint64InputMoveCursor(input, 1);
    return input->cursor == 0;
}

int keypadPress(Button* button) {
    Uint64Input* input = static_cast<Uint64Input*>(button->label.component.userData);
    return uint64InputPut(input, (uint32_t)button->data) ? 1 : 0;
}

// V is no hex digit, so without Ctrl it is simply swallowed. Other characters that are not hex
// digits change nothing.
void uint64InputChar(int character, int action) {
    Uint64Input* input = focused();
    if (!input || action != GLFW_PRESS) return;
    if (character == 'v' || character == 'V') {
        if (textInputControlHeld()) uint64InputPaste(input);
        return;
    }
    const int32_t d = hexValue(character);
    if (d >= 0) uint64InputPut(input, (uint32_t)d);
}

// Backspace wins over Delete, and Delete over the arrows; Left and Right together cancel out.
// Backspace steps left and then clears where it lands: with 0x1234 and the cursor at 2, digit 1 is
// cleared, giving 0x1034, and from 0 it wraps to the last digit.
void uint64InputUpdate(Component* c, GuiPoint p) {
    Uint64Input* input = reinterpret_cast<Uint64Input*>(c);
    if (input->cursor >= input->digits) input->cursor = 0;
    int32_t direction = 0;
    bool clearing = false;
    uint32_t taps = 0;
    const bool left = textInputKeyDown(VK_LEFT), right = textInputKeyDown(VK_RIGHT);
    if (textInputKeyDown(VK_BACKSPACE)) {
        direction = -1;
        clearing = true;
        taps = textInputKeyTaps(VK_BACKSPACE);
    } else if (textInputKeyDown(VK_DEL)) {
        // Clearing the same digit again changes nothing and the cursor stays, so a held Delete
        // needs no repeat counter.
        input->repeat = 0;
        setDigit(input, input->cursor, 0);
    } else if (left != right) {
        direction = left ? -1 : 1;
        taps = textInputKeyTaps(left ? VK_LEFT : VK_RIGHT);
    } else {
        input->repeat = 0;
    }
    // Each quick tap acts (see the text input).
    const uint32_t acts = direction != 0 ? textInputRepeat(&input->repeat, direction, taps) : 0;
    for (uint32_t i = 0; i < acts; i++) {
        uint64InputMoveCursor(input, direction);
        if (clearing) setDigit(input, input->cursor, 0);
    }
    // This function replaces the bar's own update, so the call is needed for the keypad buttons to
    // get theirs.
    barUpdate(c, p);
}

void uint64InputLabelPaint(Component* c) {
    labelPaint(c);
    Uint64Input* input = static_cast<Uint64Input*>(c->userData);
    if (!textInputHasFocus(&input->bar.component)) return;
    const char* text = propReadPtr<const char>(&input->display.text, &input->display);
    int32_t width = 0;
    if (input->display.font && text) {
        char upTo[19];
        // At most 15, so the copy and its terminator fit. The caret's x is the width of the text
        // before the cursor plus the inset.
        const uint32_t n = input->cursor < input->digits ? input->cursor : 0;
        memcpy(upTo, text, n);
        upTo[n] = 0;
        width = n ? bmfWidth(input->display.font, upTo, 0) : 0;
    }
    const int32_t x = input->display.insetLeft + width;
    glDisable(GL_TEXTURE_2D);
    paintColor(0x40001040);
    glBegin(GL_QUADS);
    glVertex2i(x, 0);
    glVertex2i(x, c->h);
    glVertex2i(x + 7, c->h);
    glVertex2i(x + 7, 0);
    glEnd();
}

// Reads from the right, so a longer text keeps its last digits: 0x12345 with 4 digits gives
// 0x2345. Blank text counts as 0 and succeeds. On a refused character bad is set and value is left
// untouched.
bool uint64InputParse(const char* text, uint8_t digits, uint64_t* value, char* bad) {
    const char* begin = text;
    while (blank(*begin)) begin++;
    if (begin[0] == '0' && (begin[1] == 'x' || begin[1] == 'X')) begin += 2;
    const char* end = begin + strlen(begin);
    while (end > begin && blank(end[-1])) end--;
    uint64_t v = 0;
    uint32_t shift = 0;
    for (uint32_t n = 0; end > begin && n < digits; n++) {
        const int32_t d = hexValue(*--end);
        if (d < 0) {
            *bad = *end;
            return false;
        }
        v |= (uint64_t)d << shift;
        shift += 4;
    }
    *value = v;
    return true;
}

void uint64InputPaste(Uint64Input* input) {
    char* text = nullptr;
    const int result = textInputClipboardGet(&text, (unsigned)input->digits + 10);
    if (result != CLIPBOARD_OK) {
        fprintf(stderr, "Paste error: %s\n", ruxeClipboardErrorString(result));
        fflush(stderr);
        return;
    }
    char bad = 0;
    uint64_t v = 0;
    // Unlike typing, this stores the whole variable, so bits above the shown digits become 0. The
    // cursor stays where it was.
    if (uint64InputParse(text, input->digits, &v, &bad)) *input->value = v;
    else fprintf(stderr, "Paste error: Invalid hex digit %c", bad);
    fflush(stderr);
    ofree(LOC, text);
}
