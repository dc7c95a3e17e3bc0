// What the menus' text and number inputs share: the one keyboard focus
// (keyboardFocus of gui/GUI.h), handed over with the window system's
// character callback and key repeat; the key-repeat counter of the editing
// keys, which counts frames rather than the window system's repeats; the
// character rule for typing and pasting; and the clipboard, behind a slot
// that tests fill.
#pragma once

#include <stdint.h>

#include "glfw2.h"
#include "gui/Component.h"
#include "tk/Input.h"

// The clipboard text read by the pastes (ruxeClipboardTextGet by default):
// 0 and a copy to ofree in *text, or a clipboard error code.
extern int (*textInputClipboardGet)(char** text, unsigned maxLength);

// Gives c the keyboard focus: key repeat on, character as the window
// system's character callback. The previous holder is not told; it simply
// stops receiving characters.
void textInputFocusTake(Component* c, GLFWcharfun character);
// When c holds the focus: no character callback, key repeat off, no focus.
// Otherwise nothing.
void textInputFocusRelease(Component* c);
bool textInputHasFocus(const Component* c);

// The key is down, or was pressed this frame.
bool textInputKeyDown(VK key);
// The new presses of the key this frame (vkTaps): quick taps can come two
// in a frame, or one in each of two frames without a frame between.
uint32_t textInputKeyTaps(VK key);
// Either Control key's state is not clear (down, pressed or released this frame).
bool textInputControlHeld(void);

// One frame of an editing key held in direction (-1, +1, or 0 for none):
// how many times the key acts this frame. A new or reversed key acts at
// once; a held one again on its 30th frame and every 5th frame after.
// taps: the key's new presses this frame, each acting once and starting the
// count again (the last frame's tap of the same key may have left no frame
// without it between).
uint32_t textInputRepeat(int32_t* repeat, int32_t direction, uint32_t taps = 0);

// Whether the character may stand at position (0: the start) of a text:
// 7-bit and not a control character; for a text that names a file, not a
// path separator and not a leading ".", so that a name never reaches
// another folder or hides itself.
bool textInputAccepts(int32_t character, uint64_t position, bool fileName);
