/*
 * Builds, splits and combines packed colours as pure functions without shared state. The packed
 * operations take channels out with ch, compute on them, and reassemble them with pack, while
 * byteOf does the rounding for float results. Float results beyond a byte therefore wrap instead
 * of saturating; argbAdd, which works on integers, clamps. The HSL pair works on float triples and
 * does not touch the packed form.
 */
#include "math/Color.h"

#include <math.h>

#include "Exception.h"

namespace {

// round(f) half away from zero, kept to its low 8 bits (results are not clamped).
uint32_t byteOf(float f) {
    // Written as a negation so that NaN fails it too and gives 0, as do values outside the 32-bit
    // range.
    if (!(fabsf(f) < 2147483648.0f)) return 0;
    // 306 is kept as 50, and -1 as 255.
    return (uint32_t)lroundf(f) & 0xFF;
}

uint32_t fromFloat(float c) { return byteOf(c * 255.0f); }

ARGB pack(uint32_t a, uint32_t r, uint32_t g, uint32_t b) {
    // The masks keep an oversized channel from spilling into its neighbour.
    return (a & 0xFF) << 24 | (r & 0xFF) << 16 | (g & 0xFF) << 8 | (b & 0xFF);
}

// The shift binds tighter than the mask. Shifts are 24 for alpha, 16 red, 8 green, 0 blue.
uint32_t ch(ARGB c, int shift) { return c >> shift & 0xFF; }

}  // namespace

// ---- [SECTION] constructors ----

ARGB rgb8(unsigned r, unsigned g, unsigned b) { return pack(0xFF, r, g, b); }
ARGB rgba8(unsigned r, unsigned g, unsigned b, unsigned a) { return pack(a, r, g, b); }

ARGB rgbp8(unsigned r, unsigned g, unsigned b, unsigned a) {
    a &= 0xFF;
    // Adding 127 rounds to nearest: 200 at alpha 200 gives 40127 / 255 = 157, where plain division
    // gives 156.
    auto pm = [a](unsigned c) { return ((c & 0xFF) * a + 127) / 255; };
    return pack(a, pm(r), pm(g), pm(b));
}

ARGB rgbf(float r, float g, float b) { return pack(0xFF, fromFloat(r), fromFloat(g), fromFloat(b)); }

ARGB rgbaf(float r, float g, float b, float a) {
    return pack(fromFloat(a), fromFloat(r), fromFloat(g), fromFloat(b));
}

ARGB rgbpf(float r, float g, float b, float a) {
    return pack(fromFloat(a), fromFloat(a * r), fromFloat(a * g), fromFloat(a * b));
}

ARGB rgb8pf(ARGB c, float a) {
    // Channels are already 0 to 255, hence byteOf without the scaling of fromFloat. The alpha in c
    // is ignored: red 200 with a = 0.5 gives red 100, alpha 128.
    return pack(fromFloat(a), byteOf(a * ch(c, 16)), byteOf(a * ch(c, 8)), byteOf(a * ch(c, 0)));
}

// Replaces alpha and leaves the colour channels unscaled.
ARGB rgb8af(ARGB c, float a) { return (c & 0xFFFFFF) | fromFloat(a) << 24; }

ARGB argbL(float l) {
    uint32_t v = fromFloat(l);
    return pack(0xFF, v, v, v);
}

ARGB argbI(float i) {
    uint32_t v = fromFloat(i);
    // Alpha gets the value too: 0.5 gives 0x80808080.
    return pack(v, v, v, v);
}

ARGB argbLA(float l, float a) {
    uint32_t v = fromFloat(l);
    return pack(fromFloat(a), v, v, v);
}

ARGB argbLP(float l, float a) {
    // Multiplied before rounding, so only one rounding occurs: 0.5 and 0.5 give 63.75, stored as
    // 64.
    uint32_t v = fromFloat(l * a);
    return pack(fromFloat(a), v, v, v);
}

// ---- [SECTION] operations ----

ARGB argbMix(ARGB a, ARGB b, float t) {
    // A t outside 0 to 1 extrapolates and may wrap: from 0 to 255 with t = 2 gives 510, kept as
    // 254.
    auto mix = [&](int s) { return byteOf((1 - t) * (float)ch(a, s) + t * (float)ch(b, s)); };
    return pack(mix(24), mix(16), mix(8), mix(0));
}

ARGB argbMod(ARGB a, ARGB b) {
    // Rounds down, unlike rgbp8: 200 times 200 gives 156. 255 leaves the other factor unchanged.
    auto mod = [&](int s) { return ch(a, s) * ch(b, s) / 255; };
    return pack(mod(24), mod(16), mod(8), mod(0));
}

ARGB argbModL(ARGB c, float f) {
    // Alpha stays. A factor above 1 can wrap: 200 * 1.5 = 300 is kept as 44.
    return pack(ch(c, 24), byteOf(ch(c, 16) * f), byteOf(ch(c, 8) * f), byteOf(ch(c, 0) * f));
}

ARGB argbModA(ARGB c, float f) { return (c & 0xFFFFFF) | byteOf(ch(c, 24) * f) << 24; }

ARGB argbModLA(ARGB c, float l, float a) {
    return pack(byteOf(ch(c, 24) * a), byteOf(ch(c, 16) * l), byteOf(ch(c, 8) * l), byteOf(ch(c, 0) * l));
}

ARGB argbModLP(ARGB c, float l, float a) {
    // Colour is scaled by a as well as l, which keeps a premultiplied colour consistent with its
    // new alpha.
    float la = l * a;
    return pack(byteOf(ch(c, 24) * a), byteOf(ch(c, 16) * la), byteOf(ch(c, 8) * la), byteOf(ch(c, 0) * la));
}

ARGB argbAdd(ARGB a, ARGB b) {
    auto add = [&](int s) {
        uint32_t v = ch(a, s) + ch(b, s);
        return v > 255 ? 255u : v;
    };
    return pack(add(24), add(16), add(8), add(0));
}

// ---- [SECTION] channels ----

uint8_t argb2r8(ARGB c) { return (uint8_t)ch(c, 16); }
uint8_t argb2g8(ARGB c) { return (uint8_t)ch(c, 8); }
uint8_t argb2b8(ARGB c) { return (uint8_t)ch(c, 0); }
uint8_t argb2a8(ARGB c) { return (uint8_t)ch(c, 24); }
float argb2rf(ARGB c) { return (float)ch(c, 16) / 255.0f; }
float argb2gf(ARGB c) { return (float)ch(c, 8) / 255.0f; }
float argb2bf(ARGB c) { return (float)ch(c, 0) / 255.0f; }
float argb2af(ARGB c) { return (float)ch(c, 24) / 255.0f; }

void argb2rgb(float out[3], ARGB c) {
    out[0] = argb2rf(c);
    out[1] = argb2gf(c);
    out[2] = argb2bf(c);
}

void argb2rgba(float out[4], ARGB c) {
    argb2rgb(out, c);
    out[3] = argb2af(c);
}

// The weights add up to 0.83, so white gives 0.83 and not 1.
float argb2l(ARGB c) { return 0.35f * (float)ch(c, 16) / 255.0f + 0.48f * (float)ch(c, 8) / 255.0f; }

// ---- [SECTION] HSL ----

void rgb2hsl(float hsl[3], const float rgb[3]) {
    float r = rgb[0], g = rgb[1], b = rgb[2];
    float max = r >= g ? (r >= b ? r : b) : (g >= b ? g : b);
    float min = r <= g ? (r <= b ? r : b) : (g <= b ? g : b);
    float chroma = max - min;
    // Grey has no hue, and the divisions by chroma below need it nonzero.
    if (chroma == 0) {
        hsl[0] = 0;
        hsl[1] = 0;
        hsl[2] = max;
        return;
    }
    float h;
    // Adding 1 before fmodf keeps hues on the blue side of red positive: (1, 0, 0.5) gives -0.083
    // + 1 = 0.917.
    if (r == max) h = fmodf((g - b) / (6 * chroma) + 1, 1);
    else if (g == max) h = ((b - r) / chroma + 2) / 6;
    else h = ((r - g) / chroma + 4) / 6;
    float s = chroma / (1 - fabsf(max + min - 1));
    hsl[0] = h;
    // Inputs above 1 can push s out of range: (2, 1, 1) gives 1 / (1 - 2) = -1, stored as 0.
    hsl[1] = s < 0 ? 0 : s > 1 ? 1 : s;
    hsl[2] = (max + min) * 0.5f;
}

void hsl2rgb(float rgb[3], const float hsl[3]) {
    float h = hsl[0], s = hsl[1], l = hsl[2];
    float q = l < 0.5f ? l * (1 + s) : l + s - l * s;
    // Black returns before the hue is looked at, so a bad hue does not throw here.
    if (q <= 0) {
        rgb[0] = rgb[1] = rgb[2] = 0;
        return;
    }
    // q is the largest channel and p the smallest. Hue 0.25, s = 1, l = 0.5 give q = 1, p = 0, x =
    // 1.5: sector 1, halfway, so (0.5, 1, 0).
    float p = 2 * l - q;
    // fmodf keeps the sign: 1.25 acts as 0.25, but -0.25 gives x = -1.5, sector -1 and the throw.
    float x = 6 * fmodf(h, 1);
    // A hue that is not finite has no sector: refuse it before the conversion.
    int sector = x == x ? (int)x : -1;
    float fr = x - (float)sector, up = p + fr * (q - p), down = q - fr * (q - p);
    switch (sector) {
    case 0: rgb[0] = q; rgb[1] = up; rgb[2] = p; break;
    case 1: rgb[0] = down; rgb[1] = q; rgb[2] = p; break;
    case 2: rgb[0] = p; rgb[1] = q; rgb[2] = up; break;
    case 3: rgb[0] = p; rgb[1] = down; rgb[2] = q; break;
    case 4: rgb[0] = up; rgb[1] = p; rgb[2] = q; break;
    case 5: rgb[0] = q; rgb[1] = p; rgb[2] = down; break;
    default: THROW(EXC_TEXT, "Bad hue %f", (double)h);
    }
}
