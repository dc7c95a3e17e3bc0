// The pixels of the test's game window read from the X server, kept apart
// from the game's headers (X11's Window is a type name of its own).
#pragma once

#include <stdint.h>

#include <vector>

namespace scenetest {
// 0xRRGGBB per pixel, top row first; empty when no viewable window of that
// size is on the display.
std::vector<uint32_t> grabWindowRGB(int width, int height);
}  // namespace scenetest
