// Texture colourising over a real (Mesa) context: the uploaded level is read
// back and compared with the mix the weights ask for.
#include <GL/gl.h>
#include <gtest/gtest.h>

#include <string.h>

#include <algorithm>
#include <string>
#include <vector>

#include "CaptureSupport.h"
#include "Colorize.h"
#include "WindowFixture.h"

namespace {

using Colorize = WindowTest;

// An image of w x h pixels with the given bytes, named after a house texture.
struct Image {
    LodePNGImage png;
    // bytes may be left out or be shorter than the image: the rest stays zero. The refusal test
    // relies on this, since it needs only an image of the right type and depth.
    Image(uint32_t w, uint32_t h, uint32_t type, uint32_t depth, const std::vector<uint8_t>& bytes = {}) {
        pngInitRaw(&png, w, h, type, depth);
        // The name has to be set because the refusal messages end with it in brackets.
        png.disposable.name = "house.cbl.png";
        // Bits per pixel cover all channels, so 3 x 2 RGBA at 8 bits gives 6 * 32 / 8 = 24 bytes,
        // and 2 x 2 RGB at 16 bits gives 4 * 48 / 8 = 24.
        size_t size = (size_t)w * h * lodepng_get_bpp(&png.color) / 8;
        memset(png.data, 0, size);
        if (!bytes.empty()) memcpy(png.data, bytes.data(), std::min(size, bytes.size()));
    }
    ~Image() { dispose(&png.disposable); }
};

// Reads level 0 of whichever texture is bound to GL_TEXTURE_2D, so it must follow a
// texImageColorize call that leaves its texture bound. bytes must cover the whole level in the
// given format, because GL writes by the level's size and knows nothing of the vector's.
std::vector<uint8_t> readBack(GLenum format, size_t bytes) {
    std::vector<uint8_t> out(bytes);
    // With GL's default alignment of 4, rows of three RGB pixels would start 12 bytes apart
    // instead of 9, and the result would not compare with tightly packed bytes.
    glPixelStorei(GL_PACK_ALIGNMENT, 1);
    glGetTexImage(GL_TEXTURE_2D, 0, format, GL_UNSIGNED_BYTE, out.data());
    return out;
}

const std::vector<uint8_t> RGBA_PIXELS = {
    255, 0,   0,   255,  // red
    0,   255, 0,   128,  // green, half transparent
    0,   0,   255, 0,    // blue, clear
    17,  99,  201, 77,   // a mix
    255, 255, 255, 255,  // white
    0,   0,   0,   255,  // black
};

TEST_F(Colorize, IdentityReproducesTheImage) {
    // The weights come in threes, one triple for each source channel, giving its share in the red,
    // green and blue of the result; 255 stands for a factor of one.
    const uint8_t identity[9] = {255, 0, 0, 0, 255, 0, 0, 0, 255};
    Image rgba(3, 2, LCT_RGBA, 8, RGBA_PIXELS);
    Tex t;
    texInit(&t, TT_TEXTURE_2D, TSA_NEAREST_CLAMP);
    texImageColorize(&t, &rgba.png, identity);
    EXPECT_EQ(readBack(GL_RGBA, RGBA_PIXELS.size()), RGBA_PIXELS);
    EXPECT_EQ(t.size.x, 3);
    EXPECT_EQ(t.size.y, 2);
    GLint internal = 0;
    glGetTexLevelParameteriv(GL_TEXTURE_2D, 0, GL_TEXTURE_INTERNAL_FORMAT, &internal);
    EXPECT_EQ(internal, GL_RGBA8);
    // The image itself is left as it was.
    EXPECT_EQ(std::vector<uint8_t>(rgba.png.data, rgba.png.data + RGBA_PIXELS.size()), RGBA_PIXELS);

    // RGB images, of an odd row length: alignment 1 on upload.
    std::vector<uint8_t> rgb = {1, 2, 3, 250, 128, 7, 9, 8, 7};
    Image img(3, 1, LCT_RGB, 8, rgb);
    // The same texture takes an image of another size and format, so the second upload has to
    // replace both.
    texImageColorize(&t, &img.png, identity);
    EXPECT_EQ(readBack(GL_RGB, rgb.size()), rgb);
    glGetTexLevelParameteriv(GL_TEXTURE_2D, 0, GL_TEXTURE_INTERNAL_FORMAT, &internal);
    EXPECT_EQ(internal, GL_RGB8);
    // GL keeps an error flag until it is read, so this one check covers the calls before it in the
    // test.
    EXPECT_EQ(glGetError(), (GLenum)GL_NO_ERROR);
    dispose(&t.disposable);
}

// Alpha has no weight: each expected pixel keeps the alpha of its source. With all weights at 255,
// the mixed pixel sums to 17 + 99 + 201 = 317 and is held at 255, while black stays 0.
TEST_F(Colorize, WeightsMixAndSaturate) {
    struct Case {
        const char* what;
        uint8_t weights[9];
        std::vector<uint8_t> want;  // RGBA of the six pixels
    };
    const Case cases[] = {
        {"grey of the red",
         {255, 255, 255, 0, 0, 0, 0, 0, 0},
         {255, 255, 255, 255, 0, 0, 0, 128, 0, 0, 0, 0, 17, 17, 17, 77, 255, 255, 255, 255, 0, 0, 0, 255}},
        {"all weights 255 saturate",
         {255, 255, 255, 255, 255, 255, 255, 255, 255},
         {255, 255, 255, 255, 255, 255, 255, 128, 255, 255, 255, 0, 255, 255, 255, 77, 255, 255, 255, 255, 0, 0, 0,
          255}},
        // 201 * 128 / 255 = 100.9 -> 100; 99 * 64 / 255 = 24.8 -> 24; sums floor once.
        {"swap and halve",
         {0, 0, 128, 0, 64, 0, 128, 0, 0},
         {0, 0, 128, 255, 0, 64, 0, 128, 128, 0, 0, 0, 100, 24, 8, 77, 128, 64, 128, 255, 0, 0, 0, 255}},
    };
    Image rgba(3, 2, LCT_RGBA, 8, RGBA_PIXELS);
    Tex t;
    texInit(&t, TT_TEXTURE_2D, TSA_NEAREST_CLAMP);
    for (const Case& c : cases) {
        texImageColorize(&t, &rgba.png, c.weights);
        EXPECT_EQ(readBack(GL_RGBA, c.want.size()), c.want) << c.what;
    }
    dispose(&t.disposable);
}

TEST_F(Colorize, OtherFormatsAreRefusedAndTheTextureKept) {
    const uint8_t identity[9] = {255, 0, 0, 0, 255, 0, 0, 0, 255};
    Tex t;
    texInit(&t, TT_TEXTURE_2D, TSA_NEAREST_CLAMP);
    std::vector<uint8_t> before = {10, 20, 30, 40};
    Image keep(1, 1, LCT_RGBA, 8, before);
    // Gives the texture a known 1 x 1 content, which the refused uploads below must leave in
    // place.
    texImageColorize(&t, &keep.png, identity);

    struct Case {
        uint32_t type, depth;
        const char* message;
    };
    const Case cases[] = {
        {LCT_GREY, 8, "Unsupported image format for colorization: 8 bit GREY (house.cbl.png)"},
        {LCT_RGB, 16, "Unsupported image format for colorization: 16 bit RGB (house.cbl.png)"},
        {LCT_GREY_ALPHA, 8, "Unsupported image format for colorization: 8 bit GREY_ALPHA (house.cbl.png)"},
        {LCT_RGBA, 16, "Unsupported image format for colorization: 16 bit RGBA (house.cbl.png)"},
    };
    for (const Case& c : cases) {
        // The image is 2 x 2 so that a size written before the format check would show against the
        // kept 1 x 1.
        Image img(2, 2, c.type, c.depth);
        Thrown th = captureThrow([&] { texImageColorize(&t, &img.png, identity); });
        EXPECT_TRUE(th.thrown);
        EXPECT_EQ(th.code, EXC_FORMAT) << c.message;
        EXPECT_EQ(th.message, c.message);
        EXPECT_EQ(t.size.x, 1);
        EXPECT_EQ(readBack(GL_RGBA, 4), before) << c.message;
    }
    dispose(&t.disposable);
}

}  // namespace
