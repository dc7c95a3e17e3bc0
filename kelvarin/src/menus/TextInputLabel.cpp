/*
 * A one-line text field that edits a caller's character buffer in place and draws it through a
 * Label. Characters arrive through the window system's callback, while deleting and cursor
 * movement are polled in the per-frame update; both act only on the field holding the keyboard
 * focus. The buffer is the single copy of the text, and its length is measured afresh by strlen,
 * so it must stay terminated and have room for capacity + 1 bytes.
 */
#include "menus/TextInputLabel.h"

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

TextInputLabel* focused(void) {
    // Only text inputs install textInputChar, so the holder is one.
    return reinterpret_cast<TextInputLabel*>(keyboardFocus);
}

uint64_t textLength(const TextInputLabel* input) { return strlen(input->buffer); }

// Keeps what the rule accepts, in place; returns the new length.
uint64_t filterInPlace(char* text, bool fileName) {
    // n counts kept characters and never passes p, so writing over the source is safe. As the rule
    // sees n as the position, a file name drops every leading dot: "../a.txt" becomes "a.txt".
    // Line breaks turn into spaces first, or the rule would drop them and join the words.
    uint64_t n = 0;
    for (const char* p = text; *p; p++) {
        int32_t c = (unsigned char)*p;
        if (c == '\n' || c == '\r') c = ' ';
        if (textInputAccepts(c, n, fileName)) text[n++] = (char)c;
    }
    text[n] = 0;
    return n;
}

}  // namespace

// The buffer is borrowed, must outlive the field and must already hold a terminated string, since
// the cursor starts at its end.
void textInputLabelInit(TextInputLabel* input, uint64_t capacity, char* buffer) {
    memset(input, 0, sizeof *input);
    Label* l = &input->label;
    labelInit(l);
    l->font = &fonts.ubuntu12M;
    l->textColour = valueProp(0xFFC0C0C0);
    l->alignX = 0;
    l->insetLeft = l->insetTop = l->insetRight = l->insetBottom = 4;
    l->background = solidBackground(0xFF000000);
    l->text = Prop{0, input, textInputText};
    l->component.sizeHint = Prop{0, input, textInputLabelSize};
    l->component.update = textInputLabelUpdate;
    l->component.paint = textInputPaint;
    l->component.disposable.name = "TextInputLabel";
    input->capacity = capacity;
    input->buffer = buffer;
    input->cursor = strlen(buffer);
    // Disposal gives up the focus, so keyboardFocus is not left pointing at a dead component.
    listenerAdd(&l->component.disposable.listeners, nullptr, textInputLabelDisposed, input, nullptr, 0, 0);
}

uint64_t textInputText(const Prop* p, const void*) {
    return (uint64_t)(uintptr_t) static_cast<TextInputLabel*>(p->data)->buffer;
}

uint64_t textInputLabelSize(const Prop* p, const void*) {
    const TextInputLabel* input = static_cast<TextInputLabel*>(p->data);
    const BMFont* font = input->label.font;
    const int32_t line = font && font->common ? font->common->lineHeight : 0;
    // The width passes through from the prop's value; the height is one text line plus the top and
    // bottom insets of 4, so a line height of 15 gives 23. Without a loaded font it is 8.
    return propPackSize(propSizeW(p->value), line + 8);
}

void textInputLabelFocus(TextInputLabel* input) { textInputFocusTake(&input->label.component, textInputChar); }

void textInputLabelUnfocus(TextInputLabel* input) { textInputFocusRelease(&input->label.component); }

void textInputLabelDisposed(Listener* key, void*, int) {
    textInputLabelUnfocus(static_cast<TextInputLabel*>(key->data));
}

void textInputChar(int character, int action) {
    TextInputLabel* input = focused();
    if (!input || action != GLFW_PRESS) return;
    // Control+V replaces the text; a plain v falls through and is typed.
    if ((character == 'v' || character == 'V') && textInputControlHeld()) {
        textInputLabelPaste(input);
        return;
    }
    const uint64_t length = textLength(input);
    // The buffer's owner may have shortened the text since the last edit, so the cursor is pulled
    // back before it is used as an offset.
    if (input->cursor > length) input->cursor = length;
    if (length >= input->capacity || !textInputAccepts(character, input->cursor, input->fileName)) return;
    char* at = input->buffer + input->cursor;
    // The + 1 moves the terminator along with the tail: "abc" with the cursor at 1 shifts "bc" and
    // the zero, 3 bytes.
    memmove(at + 1, at, length - input->cursor + 1);
    *at = (char)character;
    input->cursor++;
}

void textInputLabelUpdate(Component* c, GuiPoint) {
    TextInputLabel* input = reinterpret_cast<TextInputLabel*>(c);
    if (!textInputHasFocus(c)) return;
    int32_t direction = 0;
    bool deleting = false;
    VK key = VK_LEFT;
    // Left and right held together cancel out, which also resets the repeat count. Backspace and
    // Delete take precedence over both.
    const bool left = textInputKeyDown(VK_LEFT), right = textInputKeyDown(VK_RIGHT);
    if (textInputKeyDown(VK_BACKSPACE)) direction = -1, deleting = true, key = VK_BACKSPACE;
    else if (textInputKeyDown(VK_DEL)) direction = 1, deleting = true, key = VK_DEL;
    else if (left && !right) direction = -1;
    else if (right && !left) direction = 1, key = VK_RIGHT;
    // Quick taps can come two between frames, or one in each of two frames
    // one after another: each acts, none is taken for the held key's repeat.
    const uint32_t acts = textInputRepeat(&input->repeat, direction, textInputKeyTaps(key));
    for (uint32_t i = 0; i < acts; i++) {
        const uint64_t length = textLength(input);
        if (input->cursor > length) input->cursor = length;
        if (direction < 0) {
            // Backspace at the start has nothing before the cursor to take.
            if (input->cursor == 0) return;
            // Backspace is a step left followed by the same removal that Delete does at the
            // cursor.
            input->cursor--;
        }
        if (deleting) {
            if (input->cursor < length) {
                char* at = input->buffer + input->cursor;
                // Length minus cursor counts the terminator but not the removed character: in
                // "abc" at 1, the 2 bytes "c" and zero move down.
                memmove(at, at + 1, length - input->cursor);
            }
        } else if (direction > 0 && input->cursor < length) {
            input->cursor++;
        }
    }
}

void textInputPaint(Component* c) {
    labelPaint(c);
    TextInputLabel* input = reinterpret_cast<TextInputLabel*>(c);
    if (!textInputHasFocus(c) || guiRoot.caretOn) return;
    const uint64_t length = textLength(input);
    if (input->cursor > length) input->cursor = length;
    int32_t width = 0;
    if (input->label.font && input->cursor > 0) {
        // Ends the string at the cursor for a moment so that bmfWidth measures only the text
        // before it, then puts the character back. The buffer must therefore be writable even for
        // painting.
        char* cut = input->buffer + input->cursor;
        const char kept = *cut;
        *cut = 0;
        width = bmfWidth(input->label.font, input->buffer, 0);
        *cut = kept;
    }
    const int32_t x = input->label.insetLeft + width;
    glDisable(GL_TEXTURE_2D);
    paintColor(0x00808080);
    glBegin(GL_QUADS);
    glVertex2i(x, 0);
    glVertex2i(x, c->h);
    glVertex2i(x + 7, c->h);
    glVertex2i(x + 7, 0);
    glEnd();
}

// Replaces the whole text rather than inserting at the cursor. The clipboard copy is filtered
// before it reaches the buffer, and a clipboard error leaves the current text untouched.
void textInputLabelPaste(TextInputLabel* input) {
    char* text = nullptr;
    const int result = textInputClipboardGet(&text, (unsigned)input->capacity);
    if (result != CLIPBOARD_OK) {
        fprintf(stderr, "Paste error: %s\n", ruxeClipboardErrorString(result));
        fflush(stderr);
        return;
    }
    const uint64_t n = filterInPlace(text, input->fileName);
    // The clipboard keeps to the limit it was given; a stand-in may not.
    const uint64_t kept = n < input->capacity ? n : input->capacity;
    memcpy(input->buffer, text, kept);
    input->buffer[kept] = 0;
    input->cursor = kept;
    ofree(LOC, text);
}

// Cuts the text at capacity and puts the cursor at its end. The character rule is not applied
// here, and memmove allows text to point into the buffer itself.
void textInputLabelSet(TextInputLabel* input, const char* text) {
    const size_t n = strlen(text);
    const uint64_t kept = n < input->capacity ? n : input->capacity;
    memmove(input->buffer, text, kept);
    input->buffer[kept] = 0;
    input->cursor = kept;
}
