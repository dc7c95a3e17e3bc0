// Paint helpers of the game screens drawn over the world in the current
// view's screen coordinates: connections between two world points (a dot at
// each end joined by a strip a sixteenth of a tile wide at any zoom).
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
