/*
 * Gathers the key, button and wheel events of one poll into shared arrays, which stay readable
 * until the next inputSwap. After inputRegister, inputSwap clears the old frame and polls, and the
 * callbacks fill the arrays during that poll.
 */
#include "tk/Input.h"

#include <string.h>

#include "glfw2.h"

uint8_t vkState[INPUT_KEY_COUNT];
uint8_t mbState[INPUT_BUTTON_COUNT];
int32_t mouseWheel;
uint8_t vkTaps[INPUT_KEY_COUNT];

namespace {

void apply(uint8_t* state, int action) {
    // A tap within one poll ends as 6: pressed and released, no longer held.
    if (action == GLFW_PRESS) *state |= INPUT_HELD | INPUT_PRESSED;
    else if (action == GLFW_RELEASE) *state = (uint8_t)((*state & ~(INPUT_HELD | INPUT_RELEASED)) | INPUT_RELEASED);
}

}  // namespace

void inputVKCallback(int key, int action) {
    if (key < 0 || key >= INPUT_KEY_COUNT) return;
    // Has to precede apply, which sets the held bit tested here.
    if (action == GLFW_PRESS && !(vkState[key] & INPUT_HELD) && vkTaps[key] < 255) vkTaps[key]++;
    apply(&vkState[key], action);
}

void inputMBCallback(int button, int action) {
    if (button < 0 || button >= INPUT_BUTTON_COUNT) return;
    apply(&mbState[button], action);
}

void inputMWCallback(int position) { mouseWheel = position; }

void inputRegister(void) {
    glfwSetKeyCallback(inputVKCallback);
    glfwSetMouseButtonCallback(inputMBCallback);
    glfwSetMouseWheelCallback(inputMWCallback);
    glfwDisable(GLFW_AUTO_POLL_EVENTS);
}

void inputSwap(void) {
    for (uint8_t& b : vkState) b &= INPUT_HELD;
    for (uint8_t& b : mbState) b &= INPUT_HELD;
    memset(vkTaps, 0, sizeof vkTaps);
    mouseWheel = 0;
    // The callback receives a position, not a step, so GLFW's own count restarts before polling.
    glfwSetMouseWheel(0);
    glfwPollEvents();
}
