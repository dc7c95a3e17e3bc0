// The GUI's drawing primitives, in the current component's coordinates
// (the modelview already translated by paintPush), from (0, 0) to the given
// size unless a position is given. Colours are ARGB (0xAARRGGBB).
#pragma once

#include <stddef.h>
#include <stdint.h>

#include "GL/Texture.h"
#include "res/ResourceLoader.h"

struct Component;

// Makes the ARGB colour (0xAARRGGBB) the current OpenGL colour.
void paintColor(uint32_t argb);
// The sprite's cell at (x, y) at its own size, tinted with the ARGB colour;
// nothing when the sprite has no texture.
void paintIcon(const Sprite* sprite, uint32_t color, int32_t x, int32_t y);
// A filled rectangle, texturing off.
void paintSolid(int32_t w, int32_t h, uint32_t color);
// The texture repeated at its natural size, tinted.
void paintTiled(int32_t w, int32_t h, Tex* texture, uint32_t color);
// Filled rectangles, corners (x0, y0) and (x1, y1), each in its colour,
// texturing off; at most eight.
void paintRects(const int32_t (*rects)[4], const uint32_t* colors, size_t n);
// A bevelled frame of width bw, lit from the top left (pressed: from the
// bottom right), its inside filled with the colour when fill is set.
void paintBorder(int32_t w, int32_t h, uint32_t color, int32_t bw, bool pressed, bool fill);
// The same border with its corner at (x, y).
void paintBorderAt(int32_t x, int32_t y, int32_t w, int32_t h, uint32_t color, int32_t bw, bool pressed, bool fill);
// Two-tone lines: the upper (left) half and the lower (right) half; sunken
// puts the darker half first.
void paintSeparatorH(int32_t w, int32_t h, uint32_t color, bool sunken);
void paintSeparatorV(int32_t w, int32_t h, uint32_t color, bool sunken);
// A textured frame of border (bw, bh) from one corner of the bound texture,
// (uOuter, vOuter)-(uInner, vInner), mirrored for the other corners; the
// centre is left undrawn. The caller binds the texture and enables texturing.
void paintSymmetricBorder(int32_t w, int32_t h, int32_t bw, int32_t bh, float uOuter, float vOuter, float uInner,
                          float vInner);

// The painter of a container's or label's own area; paint null for none.
struct Background {
    uint64_t data;  // a colour or a texture pointer
    void (*paint)(Component* c, uint64_t data);
};

Background solidBackground(uint32_t color);
Background tiledBackground(Tex* texture);
void solidBackgroundPaint(Component* c, uint64_t data);
void tiledBackgroundPaint(Component* c, uint64_t data);
