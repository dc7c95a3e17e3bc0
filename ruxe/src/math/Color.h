// Packed 32-bit colours 0xAARRGGBB: constructors, channel access, mixing,
// modulation and HSL conversion. A float channel is the byte / 255; a byte
// from a float is round(f × 255), half away from zero, not clamped.
#pragma once

#include <stdint.h>

#include "Export.h"

typedef uint32_t ARGB;

RUXE_API ARGB rgb8(unsigned r, unsigned g, unsigned b);
RUXE_API ARGB rgba8(unsigned r, unsigned g, unsigned b, unsigned a);
RUXE_API ARGB rgbp8(unsigned r, unsigned g, unsigned b, unsigned a);
RUXE_API ARGB rgbf(float r, float g, float b);
RUXE_API ARGB rgbaf(float r, float g, float b, float a);
RUXE_API ARGB rgbpf(float r, float g, float b, float a);
RUXE_API ARGB rgb8pf(ARGB c, float a);
RUXE_API ARGB rgb8af(ARGB c, float a);
RUXE_API ARGB argbL(float l);
RUXE_API ARGB argbI(float i);
RUXE_API ARGB argbLA(float l, float a);
RUXE_API ARGB argbLP(float l, float a);

RUXE_API ARGB argbMix(ARGB a, ARGB b, float t);
RUXE_API ARGB argbMod(ARGB a, ARGB b);
RUXE_API ARGB argbModL(ARGB c, float f);
RUXE_API ARGB argbModA(ARGB c, float f);
RUXE_API ARGB argbModLA(ARGB c, float l, float a);
RUXE_API ARGB argbModLP(ARGB c, float l, float a);
RUXE_API ARGB argbAdd(ARGB a, ARGB b);

RUXE_API uint8_t argb2r8(ARGB c);
RUXE_API uint8_t argb2g8(ARGB c);
RUXE_API uint8_t argb2b8(ARGB c);
RUXE_API uint8_t argb2a8(ARGB c);
RUXE_API float argb2rf(ARGB c);
RUXE_API float argb2gf(ARGB c);
RUXE_API float argb2bf(ARGB c);
RUXE_API float argb2af(ARGB c);
RUXE_API void argb2rgb(float out[3], ARGB c);
RUXE_API void argb2rgba(float out[4], ARGB c);
// Perceived lightness 0.35 r + 0.48 g; blue does not count.
RUXE_API float argb2l(ARGB c);

// Hue in turns (0 to 1). hsl2rgb throws EXC_TEXT (0x200) "Bad hue %f" for a hue that is
// not finite or whose fractional part is -1/6 or below.
RUXE_API void rgb2hsl(float hsl[3], const float rgb[3]);
RUXE_API void hsl2rgb(float rgb[3], const float hsl[3]);
