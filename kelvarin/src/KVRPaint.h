// Drawing helpers that tools, structure windows and widgets share to show
// where something goes and what it costs. Each draws at once with
// fixed-function OpenGL into the pass that calls it and keeps no state.
//
// View-space helpers draw in the current component's coordinates: origin
// top left, x to the right, y downward, GUI units.
#pragma once

#include <stdint.h>

// The tag behind a row of amounts: 16 units high from y, width wide, in
// white from the texture priceTag. The texture runs from both ends towards
// the middle, so both ends look alike whatever the width.
void kvrPaintPriceTagBG(int32_t x, int32_t y, int32_t width);
