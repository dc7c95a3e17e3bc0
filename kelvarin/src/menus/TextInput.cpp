/*
 * Hands a single keyboard focus between text fields and turns polled key state into editing steps.
 * Taking the focus sets the character callback, key repeat and keyboardFocus together, and
 * releasing it undoes all three. The repeat count lives with the caller, who passes it in each
 * frame.
 */
#include "menus/TextInput.h"

#include "gui/GUI.h"
#include "tk/Clipboard.h"

int (*textInputClipboardGet)(char** text, unsigned maxLength) = ruxeClipboardTextGet;

void textInputFocusTake(Component* c, GLFWcharfun character) {
    glfwEnable(GLFW_KEY_REPEAT);
    glfwSetCharCallback(character);
    keyboardFocus = c;
}

void textInputFocusRelease(Component* c) {
    // A component that has already lost the focus must not switch off the new holder's callback.
    if (keyboardFocus != c) return;
    glfwSetCharCallback(nullptr);
    glfwDisable(GLFW_KEY_REPEAT);
    keyboardFocus = nullptr;
}

bool textInputHasFocus(const Component* c) { return c && keyboardFocus == c; }

bool textInputKeyDown(VK key) { return (vkState[key] & (INPUT_HELD | INPUT_PRESSED)) != 0; }

uint32_t textInputKeyTaps(VK key) { return vkTaps[key]; }

bool textInputControlHeld(void) { return vkState[VK_LCTRL] != 0 || vkState[VK_RCTRL] != 0; }

uint32_t textInputRepeat(int32_t* repeat, int32_t direction, uint32_t taps) {
    if (direction != 0 && taps > 0) {
        *repeat = direction;
        return taps;
    }
    // The product is zero or negative for a fresh press, a reversal and a release; a release
    // clears the count and returns 0.
    if ((int64_t)direction * *repeat <= 0) {
        *repeat = direction;
        return direction != 0;
    }
    *repeat += direction;
    const int32_t n = *repeat < 0 ? -*repeat : *repeat;
    return n >= 30 && n % 5 == 0;
}

bool textInputAccepts(int32_t character, uint64_t position, bool fileName) {
    if (character < 32 || character > 127) return false;
    if (fileName && (character == '/' || character == '\\' || (character == '.' && position == 0))) return false;
    return true;
}
