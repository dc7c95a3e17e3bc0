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

// ---- [SECTION] tile previews (world space) ----

struct Sprite;
struct BMFont;
struct BmfText;
struct KVRMap;
struct KVRRect;
struct Stash;

// The tiles between two opposite corner tiles (inclusive, either order), or
// one tile, overlaid with tileCursor in ARGB colour over the terrain; drawn
// without the depth test, so it shows through structures and hills.
void kvrPaintPreviewRect(int32_t x0, int32_t y0, int32_t x1, int32_t y1, uint32_t colour);
void kvrPaintPreviewSquare(int32_t x, int32_t y, uint32_t colour);

// ---- [SECTION] cost tags (view space) ----

// Where a cost tag's parts go: the tag sits left of the mouse (mx, my) with
// its top at the mouse; its content starts 7 units inside its left end and
// it ends 8 units left of the mouse. Amounts are formatted with the
// resource's decimals, at most 11 characters.
struct KVRCostTagEntry {
    uint32_t resource;
    int32_t x;         // the icon at (x, my + 2), the text at (x + 12, my + 1)
    int32_t textWidth;
    bool red;          // no train core, or its industry holds less
    char text[12];
};
struct KVRCostTagLayout {
    int32_t rect[4];       // what the tag covers: x, y, width, height
    bool unavailable;      // only the unavailable icon, at (mx - 16, my + 2)
    int32_t bgX, bgWidth;  // the price-tag background, 16 high from my
    uint32_t count;
    KVRCostTagEntry entries[16];
    int32_t extraX, extraY;  // the extra sprite's top left, when given
    bool zero;               // no entry and no extra sprite: "0" at (zeroX, my + 1)
    int32_t zeroX;
};
// The layout for mouse point (mx, my) in view units; core is the stash the
// amounts are compared with (null: no train core, every amount red).
void kvrCostTagLayout(KVRCostTagLayout* out, const BMFont* font, const int32_t cost[16], const Sprite* extra,
                      bool unavailable, int32_t mx, int32_t my, const Stash* core);
// Draws the tag at the mouse in the current view; out gets the rectangle
// it covers (view units).
void kvrPaintToolCostExt(int32_t out[4], BmfText* text, const int32_t cost[16], const Sprite* extra, bool unavailable);
void kvrPaintToolCost(int32_t out[4], BmfText* text, const int32_t cost[16], bool unavailable);

// ---- [SECTION] placement marks ----

// The view points (rounded) of the deposit icons for a placement rectangle
// in tiles: deposits within margin tiles of it, except those of the placed
// type (0xFFFFFFFF: none) inside it, which the structure will use; 30 units
// above the ground point. The main view clamps icons of deposits off
// screen to 16 units inside its edge; other views leave them out. Writes at
// most capacity points and returns how many there are.
uint32_t kvrDepositBlockagePoints(const KVRView* view, bool mainView, const KVRMap* map, const KVRRect* rect,
                                  uint32_t type, int32_t margin, V2* out, uint32_t capacity);
// Draws those icons (unavailable32) in the current view with the scene's
// industryDistance as the margin.
void kvrPaintDepositBlockages(const KVRRect* rect, uint32_t type);

// The closed boundary of a rectangle in tiles grown by margin and cut at the
// map's edges: every boundary corner once, from the top right corner along
// the top edge, down the left, along the bottom and up the right, each a
// sixty-fourth above the ground. Writes at most capacity points and returns
// how many there are.
uint32_t kvrLineBoundaryPoints(const KVRMap* map, const KVRRect* rect, int32_t margin, V3* out, uint32_t capacity);
// One line loop through them on the current map; colour, texture and depth
// state are the caller's.
void kvrPaintLineBoundary(const KVRRect* rect, int32_t margin);
