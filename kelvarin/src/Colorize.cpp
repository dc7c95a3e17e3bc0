/*
 * Mixes the colour bytes of each pixel into a scratch buffer with integer arithmetic, then passes
 * that buffer to texImage as level 0. The format check runs before anything is allocated, and a
 * Block owns the buffer until the function returns. The division by 255 is a multiply and shift
 * checked at compile time.
 */
#include "Colorize.h"

#include <GL/gl.h>

#include "Memory.h"

namespace {

// Every weighted sum lies in 0 .. 3 * 255 * 255.
constexpr uint32_t SUM_MAX = 3u * 255u * 255u;

// floor(x / 255) for any 32-bit x, by multiplication and shift.
constexpr uint32_t div255(uint32_t x) { return (uint32_t)(((uint64_t)x * 0x80808081u) >> 39); }

constexpr bool div255Exact() {
    for (uint32_t x = 0; x <= SUM_MAX; x++)
        if (div255(x) != x / 255) return false;
    return true;
}
static_assert(div255Exact(), "the shift form equals the quotient for every sum");

struct Block {
    uint8_t* data;
    ~Block() {
        if (data) ofree(LOC, data);
    }
};

}  // namespace

void texImageColorize(Tex* tex, const LodePNGImage* image, const uint8_t weights[9]) {
    uint32_t type = image->color.colortype, depth = image->color.bitdepth;
    if ((type != LCT_RGB && type != LCT_RGBA) || depth != 8)
        THROW(EXC_FORMAT, "Unsupported image format for colorization: %u bit %s (%s)", depth,
              lodepng_color_type_name(type), image->disposable.name);
    uint32_t channels = type == LCT_RGBA ? 4 : 3;
    size_t count = (size_t)image->width * image->height;
    Block out{(uint8_t*)omallocL(LOC, count * channels)};
    const uint8_t* src = image->data;
    for (size_t p = 0; p < count; p++) {
        const uint8_t* s = src + p * channels;
        uint8_t* d = out.data + p * channels;
        for (uint32_t c = 0; c < 3; c++) {
            uint32_t q = div255(s[0] * weights[c] + s[1] * weights[3 + c] + s[2] * weights[6 + c]);
            // A weight column adding up to more than 255 can give q above 255, which the cast
            // alone would wrap. With r = 200, g = 100, b = 0 and a column of 255, 128, 0 the sum
            // is 63800 and q is 250.
            d[c] = (uint8_t)(q < 255 ? q : 255);
        }
        if (channels == 4) d[3] = s[3];
    }
    TexVec size{(uint16_t)image->width, (uint16_t)image->height};
    if (channels == 4) texImage(tex, 0, GL_RGBA8, size, 0, 1, GL_RGBA, GL_UNSIGNED_BYTE, out.data);
    else texImage(tex, 0, GL_RGB8, size, 0, 1, GL_RGB, GL_UNSIGNED_BYTE, out.data);
}
