// Drawing helpers that tools, structure windows and widgets share to show
// where something goes, what it costs and what is connected. Each draws at
// once with fixed-function OpenGL into the pass that calls it and keeps no
// state.
//
// View-space helpers draw in the current component's coordinates: origin
// top left, x to the right, y downward, GUI units. Connections join two
// world points in the current view's screen coordinates (a dot at each end
// joined by a strip a sixteenth of a tile wide at any zoom).
#pragma once

#include <stdint.h>

#include "math/Vector.h"

struct KVRView;

// The geometry of a connection: two dot squares then the strip, four
// corners each (x, y in view units), and the strip's texture spot in the
// middle of the dot texture. Returns whether the strip is drawn.
struct KVRConnectionQuads {
    V2 corners[12];
    bool strip;
};
bool kvrPaintConnectionQuads4(const KVRView* view, V4 a, V4 b, KVRConnectionQuads* out);
bool kvrPaintConnectionQuads3(KVRView* view, V3 a, V3 b, KVRConnectionQuads* out);

// Draw the connection in ARGB colour with the dot64 texture.
void kvrPaintConnection4(V4 a, V4 b, uint32_t colour);
void kvrPaintConnection3(V3 a, V3 b, uint32_t colour);

// The tag behind a row of amounts: 16 units high from y, width wide, in
// white from the texture priceTag. The texture runs from both ends towards
// the middle, so both ends look alike whatever the width.
void kvrPaintPriceTagBG(int32_t x, int32_t y, int32_t width);
