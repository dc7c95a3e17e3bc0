// Small painting helpers of the GUI, in the current 2D projection.
#pragma once

#include <stdint.h>

#include "res/ResourceLoader.h"

// Makes the ARGB colour (0xAARRGGBB) the current OpenGL colour.
void paintColor(uint32_t argb);
// The sprite's cell at (x, y) at its own size, tinted with the ARGB colour;
// nothing when the sprite has no texture.
void paintIcon(const Sprite* sprite, uint32_t color, int32_t x, int32_t y);
