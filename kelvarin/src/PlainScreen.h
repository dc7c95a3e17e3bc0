// The screen shown until the front-end menus exist: the window cleared to the
// game's background colour at the paced frame rate.
#pragma once

#include <stdint.h>

#include "Disposable.h"

struct KVRPlainScreen {
    Disposable disposable;
    uint32_t frames;  // frames drawn
};

// The background colour, 0xAARRGGBB.
constexpr uint32_t KVR_PLAIN_SCREEN_COLOR = 0xFF1F3B57;

// Makes the screen and installs it as the current run handler.
KVRPlainScreen* kvrPlainScreenNewL(Location loc);
