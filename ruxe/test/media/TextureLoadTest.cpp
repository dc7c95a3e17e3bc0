// The texture pipeline of the resource loader: file-name tags, pixel
// processing, formats, samplers, sprite cells, and uploads into a window of
// the test's own (run under xvfb-run).
#include <GL/gl.h>
#include <gtest/gtest.h>
#include <lodepng.h>
#include <string.h>
#include <sys/stat.h>
#include <unistd.h>

#include <string>
#include <vector>

#include "Exception.h"
#include "WindowFixture.h"
#include "res/ResourceLoader.h"

#include "CaptureSupport.h"

namespace {


// The settings that a file name without tags should leave: premultiplied, linear when minified,
// repeating, and a single cell. The memset also clears padding bytes, which matters because the
// tag test compares whole structs with memcmp.
TextureLoadSettings defaults() {
    TextureLoadSettings s;
    memset(&s, 0, sizeof s);
    s.premultiply = 1;
    s.linearMin = 1;
    s.wrapS = s.wrapT = TWR_REPEAT;
    s.columns = s.rows = 1;
    return s;
}

// A raw image (engine-allocated pixels), disposed at the end of the test.
struct Image {
    LodePNGImage i;
    // Without a pixel list, the image keeps whatever pngInitRaw put there, which suits tests that
    // look only at size and format. A list must not be longer than the image's own pixel buffer.
    Image(uint32_t w, uint32_t h, uint32_t type, uint32_t depth, std::vector<uint8_t> pixels = {}) {
        pngInitRaw(&i, w, h, type, depth);
        if (!pixels.empty()) memcpy(i.data, pixels.data(), pixels.size());
    }
    ~Image() { dispose(&i.disposable); }
};

}  // namespace

// ---- [SECTION] tags ----

TEST(TextureTags, TagsOfTheFileName) {
    // The offset is where the tags start: the first dot after the last slash, or the length of the
    // path when there is none. In "dir.x/file.3.png" the dot of the directory is passed over,
    // giving 6 + 4 = 10. The function applies the expected changes to a copy of the defaults.
    struct Case {
        const char* path;
        int offset;
        void (*expect)(TextureLoadSettings&);
    };
    // The rows pin down how conflicts and near misses are read. Of hp and lp the first one counts,
    // so "a.hp.lp.png" stays at full precision. Most tags ignore case, but a capital B is no
    // border tag. A malformed tag such as 4xz or bzz changes nothing, while a zero column count is
    // stored as it is.
    const Case cases[] = {
        {"textures/tiles/grass.lp.mip.png", 20, [](TextureLoadSettings& s) { s.lowPrecision = s.mipmap = 1; }},
        {"cursor.png", 6, [](TextureLoadSettings&) {}},
        {"noDot", 5, [](TextureLoadSettings&) {}},
        {"dir.x/file.3.png", 10, [](TextureLoadSettings& s) { s.columns = 3; }},
        {"a.4x2.png", 1, [](TextureLoadSettings& s) { s.columns = 4, s.rows = 2; }},
        {"a.2X3.png", 1, [](TextureLoadSettings& s) { s.columns = 2, s.rows = 3; }},
        {"a.0x2.png", 1, [](TextureLoadSettings& s) { s.columns = 0, s.rows = 2; }},
        {"a.4xz.png", 1, [](TextureLoadSettings&) {}},
        {"a.bff000000.png", 1, [](TextureLoadSettings& s) { s.border = 1, s.borderColor = 0xFF000000u; }},
        {"a.b.png", 1, [](TextureLoadSettings& s) { s.border = 1; }},
        {"a.bzz.png", 1, [](TextureLoadSettings&) {}},
        {"a.B.png", 1, [](TextureLoadSettings&) {}},
        {"a.hp.lp.png", 1, [](TextureLoadSettings&) {}},
        {"a.lp.hp.png", 1, [](TextureLoadSettings& s) { s.lowPrecision = 1; }},
        {"a.P.U.A.png", 1, [](TextureLoadSettings& s) { s.premultiply = 0, s.linearMin = 0, s.singleChannel = 1; }},
        {"a.MAG.Mip.uv.png", 1, [](TextureLoadSettings& s) { s.linearMag = s.mipmap = s.exactUV = 1; }},
        {"a.ch.png", 1, [](TextureLoadSettings& s) { s.wrapS = TWR_CLAMP; }},
        {"a.cv.png", 1, [](TextureLoadSettings& s) { s.wrapT = TWR_CLAMP; }},
        {"tiles/street.chv.6.png", 12,
         [](TextureLoadSettings& s) { s.wrapS = s.wrapT = TWR_CLAMP, s.columns = 6; }},
        {"a.3.4.png", 1, [](TextureLoadSettings& s) { s.columns = 3; }},  // the first of two wins
        {"a..png", 1, [](TextureLoadSettings&) {}},
        {"a.x3.png", 1, [](TextureLoadSettings&) {}},
        {"a.q4x2.png", 1, [](TextureLoadSettings&) {}},
        {"a. 3.png", 1, [](TextureLoadSettings& s) { s.columns = 3; }},  // as the number parser reads it
        {"a.+2x3.png", 1, [](TextureLoadSettings& s) { s.columns = 2, s.rows = 3; }},
    };
    for (const Case& c : cases) {
        TextureLoadSettings got = defaults(), want = defaults();
        c.expect(want);
        EXPECT_EQ(textureTagsParse(&got, c.path), c.offset) << c.path;
        // Comparing every byte also catches a tag that changes a setting other than its own.
        EXPECT_EQ(memcmp(&got, &want, sizeof got), 0) << c.path;
    }
}

// ---- [SECTION] pixels, formats, samplers ----

TEST(TextureLoad, PremultiplyAndSingleChannel) {
    TextureLoadSettings s = defaults();
    // Each colour channel becomes colour * alpha / 255: 200 * 128 / 255 = 100.4, stored as 100.
    // The alpha itself stays at 128.
    Image rgba(1, 1, LCT_RGBA, 8, {200, 100, 50, 128});
    textureLoadProcess(&rgba.i, &s);
    EXPECT_EQ(std::vector<uint8_t>(rgba.i.data, rgba.i.data + 4), (std::vector<uint8_t>{100, 50, 25, 128}));
    Image ga(1, 1, LCT_GREY_ALPHA, 8, {200, 128});
    textureLoadProcess(&ga.i, &s);
    EXPECT_EQ(ga.i.data[0], 100);
    // There is no alpha channel here, so the colours stay as they were even with premultiply set.
    Image rgb(1, 1, LCT_RGB, 8, {200, 100, 50});
    textureLoadProcess(&rgb.i, &s);
    EXPECT_EQ(rgb.i.data[0], 200);
    // 16-bit samples are scaled against 65535 and read back in the machine's own byte order: 32768
    // * 32768 / 65535 gives 16384.
    uint16_t wide[4] = {65535, 32768, 0, 32768};
    Image rgba16(1, 1, LCT_RGBA, 16);
    memcpy(rgba16.i.data, wide, sizeof wide);
    textureLoadProcess(&rgba16.i, &s);
    const uint16_t* w = reinterpret_cast<const uint16_t*>(rgba16.i.data);
    EXPECT_EQ(w[0], 32768);
    EXPECT_EQ(w[1], 16384);
    s.premultiply = 0;
    Image kept(1, 1, LCT_RGBA, 8, {200, 100, 50, 128});
    textureLoadProcess(&kept.i, &s);
    EXPECT_EQ(kept.i.data[0], 200);

    // Premultiply is still off from the step above, so the kept values are the plain first
    // channels, 10 and 50. With it on, alpha 40 would have scaled the 10 down as well.
    s.singleChannel = 1;
    Image two(2, 1, LCT_RGBA, 8, {10, 20, 30, 40, 50, 60, 70, 80});
    textureLoadProcess(&two.i, &s);
    // The image itself is rewritten: its colour type becomes grey and its pixels move together to
    // one byte each, so the second pixel's value is at index 1. The format choice later relies on
    // this new type.
    EXPECT_EQ(two.i.color.colortype, LCT_GREY);
    EXPECT_EQ(two.i.data[0], 10);
    EXPECT_EQ(two.i.data[1], 50);
}

TEST(TextureLoad, FormatChoices) {
    // Inputs come first, then the expected choice. Low precision shrinks only the format OpenGL
    // stores; the pixel type still follows the depth of the image in memory, so 16-bit RGB goes to
    // SF_RGB5 as DT_UNSIGNED_SHORT. For a single channel, premultiply decides between intensity
    // and alpha.
    const struct {
        uint32_t type, depth;
        uint8_t single, premultiply, low;
        SizedFormat sized;
        TexelFormat pixel;
        DataType dataType;
        uint32_t components;
    } cases[] = {
        {LCT_RGBA, 8, 0, 1, 0, SF_RGBA8, TF_RGBA, DT_UNSIGNED_BYTE, 4},
        {LCT_RGBA, 8, 0, 1, 1, SF_RGB5_A1, TF_RGBA, DT_UNSIGNED_BYTE, 4},
        {LCT_RGB, 16, 0, 1, 1, SF_RGB5, TF_RGB, DT_UNSIGNED_SHORT, 3},
        {LCT_GREY, 8, 0, 1, 1, SF_LUMINANCE4, TF_LUMINANCE, DT_UNSIGNED_BYTE, 1},
        {LCT_GREY_ALPHA, 8, 0, 1, 1, SF_LUMINANCE6_ALPHA2, TF_LUMINANCE_ALPHA, DT_UNSIGNED_BYTE, 2},
        {LCT_GREY, 8, 1, 1, 0, SF_INTENSITY8, TF_LUMINANCE, DT_UNSIGNED_BYTE, 1},
        {LCT_GREY, 16, 1, 0, 0, SF_ALPHA16, TF_ALPHA, DT_UNSIGNED_SHORT, 1},
        {LCT_GREY, 8, 1, 1, 1, SF_INTENSITY4, TF_LUMINANCE, DT_UNSIGNED_BYTE, 1},
        {LCT_GREY, 8, 1, 0, 1, SF_ALPHA4, TF_ALPHA, DT_UNSIGNED_BYTE, 1},
    };
    for (const auto& c : cases) {
        Image image(1, 1, c.type, c.depth);
        TextureLoadSettings s = defaults();
        s.singleChannel = c.single;
        s.premultiply = c.premultiply;
        s.lowPrecision = c.low;
        TexFormatChoice f = textureLoadFormat(&image.i, &s);
        // The expected format's name labels each check, so that a failure tells which row it came
        // from.
        EXPECT_EQ(f.sizedFormat, c.sized) << zefStr_SizedFormat((int32_t)c.sized);
        EXPECT_EQ(f.pixelFormat, c.pixel) << zefStr_SizedFormat((int32_t)c.sized);
        EXPECT_EQ(f.pixelType, c.dataType) << zefStr_SizedFormat((int32_t)c.sized);
        EXPECT_EQ(f.componentCount, c.components) << zefStr_SizedFormat((int32_t)c.sized);
    }
}

TEST(TextureLoad, Samplers) {
    // With mipmaps, linearMin sets the filter both within a level and between levels.
    // Magnification has no levels to choose from, so linearMag alone decides it.
    const struct {
        uint8_t linearMin, linearMag, mipmap;
        MinFilter min;
        MagFilter mag;
    } cases[] = {
        {1, 0, 0, MIF_LINEAR, MAF_NEAREST},
        {0, 1, 0, MIF_NEAREST, MAF_LINEAR},
        {1, 0, 1, MIF_LINEAR_MIPMAP_LINEAR, MAF_NEAREST},
        {0, 0, 1, MIF_NEAREST_MIPMAP_NEAREST, MAF_NEAREST},
    };
    for (const auto& c : cases) {
        TextureLoadSettings s = defaults();
        s.linearMin = c.linearMin;
        s.linearMag = c.linearMag;
        s.mipmap = c.mipmap;
        // Only one axis is clamped, so a sampler that mixed up the two directions or copied one to
        // both would fail.
        s.wrapT = TWR_CLAMP;
        TexSamplerAttributes a = textureLoadSampler(&s);
        EXPECT_EQ(a.minFilter, c.min);
        EXPECT_EQ(a.magFilter, c.mag);
        EXPECT_EQ(a.wrapS, TWR_REPEAT);
        EXPECT_EQ(a.wrapT, TWR_CLAMP);
    }
}

// ---- [SECTION] sprite cells ----

TEST(TextureLoad, SpriteCells) {
    Image image(100, 60, LCT_RGBA, 8);
    Tex tex;
    memset(&tex, 0, sizeof tex);
    // The image is 100x60 in a 128x64 texture, so coordinates are divided by the texture's size
    // and not by the image's. The mapping needs no upload, and this test therefore needs no
    // window.
    tex.size = TexVec{128, 64};
    // Unless the uv tag is set, a cell is drawn in by half a texel on each side: it starts at 0.5
    // and spans 99 of 100 texels. A border shifts the start by one more. Cells are numbered row by
    // row: index 5 of a 4x2 grid is column 1, row 1, at texel 25, 30. Three columns of 100 give 33
    // each, so cell 2 starts at 66.
    const struct {
        const char* tags;
        size_t index;
        float u, v, du, dv;
        uint16_t width, height;
    } cases[] = {
        {"a.png", 0, 0.5f / 128, 0.5f / 64, 99.0f / 128, 59.0f / 64, 100, 60},
        {"a.uv.png", 0, 0, 0, 100.0f / 128, 60.0f / 64, 100, 60},
        {"a.b.png", 0, 1.5f / 128, 1.5f / 64, 99.0f / 128, 59.0f / 64, 100, 60},
        {"a.b.uv.png", 0, 1.0f / 128, 1.0f / 64, 100.0f / 128, 60.0f / 64, 100, 60},
        {"a.4x2.png", 5, 25.5f / 128, 30.5f / 64, 24.0f / 128, 29.0f / 64, 25, 30},
        {"a.3.png", 2, 66.5f / 128, 0.5f / 64, 32.0f / 128, 59.0f / 64, 33, 60},
    };
    for (const auto& c : cases) {
        Sprite cells[8];
        memset(cells, 0, sizeof cells);
        TextureLoadSettings s = defaults();
        textureTagsParse(&s, c.tags);
        textureLoadMapSprites(cells, &image.i, &tex, &s, true);
        const Sprite& sp = cells[c.index];
        EXPECT_EQ(sp.tex, &tex) << c.tags;
        EXPECT_FLOAT_EQ(sp.u, c.u) << c.tags;
        EXPECT_FLOAT_EQ(sp.v, c.v) << c.tags;
        EXPECT_FLOAT_EQ(sp.du, c.du) << c.tags;
        EXPECT_FLOAT_EQ(sp.dv, c.dv) << c.tags;
        EXPECT_EQ(sp.width, c.width) << c.tags;
        EXPECT_EQ(sp.height, c.height) << c.tags;
        // Looks at the entry just past the grid, which has to stay untouched. The full 4x2 grid
        // has no such entry, so the remainder wraps to cell 0, which is mapped.
        EXPECT_EQ(cells[s.columns * s.rows % 8].tex, s.columns * s.rows < 8 ? nullptr : &tex) << c.tags;
    }
    Sprite cell;
    memset(&cell, 0, sizeof cell);
    cell.width = 7;
    TextureLoadSettings s = defaults();
    // With false as the last argument, the sprite keeps the width of 7 it already had, and still
    // gets its texture.
    textureLoadMapSprites(&cell, &image.i, &tex, &s, false);
    EXPECT_EQ(cell.width, 7);
    EXPECT_EQ(cell.tex, &tex);
    Sprite none;
    memset(&none, 0, sizeof none);
    // Zero columns make zero cells, so nothing is written to the sprite.
    textureTagsParse(&s, "a.0x2.png");
    textureLoadMapSprites(&none, &image.i, &tex, &s, true);
    EXPECT_EQ(none.tex, nullptr);
}

// ---- [SECTION] uploads ----

class TextureUploadTest : public WindowTest {};

TEST_F(TextureUploadTest, PowerOfTwoSizesAndMipmaps) {
    // With a border, the image's own size already includes one texel on each side. That is taken
    // off, the rest is rounded up to a power of two, and the border is added back: 20 - 2 = 18, up
    // to 32, plus 2 is 34. So 34x18 fits as it is.
    const struct {
        uint32_t w, h;
        const char* tags;
        TexVec size;
    } cases[] = {
        {100, 60, "a.png", {128, 64}},
        {64, 32, "a.png", {64, 32}},
        {34, 18, "a.b.png", {34, 18}},
        {30, 20, "a.b.png", {34, 34}},
        {100, 60, "a.mip.png", {128, 64}},  // GLU scales the image to powers of two
    };
    for (const auto& c : cases) {
        Image image(c.w, c.h, LCT_RGBA, 8);
        memset(image.i.data, 0x80, (size_t)c.w * c.h * 4);
        TextureLoadSettings s = defaults();
        textureTagsParse(&s, c.tags);
        Tex tex;
        // The texture needs its name and sampler before the upload can fill it.
        texInit(&tex, TT_TEXTURE_2D, textureLoadSampler(&s));
        textureLoadUpload(&tex, &image.i, &s, textureLoadFormat(&image.i, &s));
        EXPECT_EQ(tex.size.x, c.size.x) << c.w << "x" << c.h << " " << c.tags;
        EXPECT_EQ(tex.size.y, c.size.y) << c.w << "x" << c.h << " " << c.tags;
        EXPECT_EQ(glGetError(), (GLenum)GL_NO_ERROR) << c.tags;
        dispose(&tex.disposable);
    }
}

namespace {

// Level 0 as OpenGL holds it: its size and its pixels, read back as RGBA.
struct Level0 {
    // Starts at -1 so that a query which wrote nothing differs from 0, the width OpenGL reports
    // for a level without pixels.
    GLint width = -1, height = -1;
    std::vector<uint8_t> rgba;
};

// Binds through OpenGL directly. texBind would count as a use and run a pending upload, so the
// check for missing pixels could not be made with it.
Level0 level0(GLuint name) {
    Level0 l;
    glBindTexture(GL_TEXTURE_2D, name);
    glGetTexLevelParameteriv(GL_TEXTURE_2D, 0, GL_TEXTURE_WIDTH, &l.width);
    glGetTexLevelParameteriv(GL_TEXTURE_2D, 0, GL_TEXTURE_HEIGHT, &l.height);
    if (l.width > 0 && l.height > 0) {
        l.rgba.resize((size_t)l.width * l.height * 4);
        // Asks for rows without padding, to match a buffer of exactly width * height * 4 bytes.
        glPixelStorei(GL_PACK_ALIGNMENT, 1);
        glGetTexImage(GL_TEXTURE_2D, 0, GL_RGBA, GL_UNSIGNED_BYTE, l.rgba.data());
    }
    glBindTexture(GL_TEXTURE_2D, 0);
    return l;
}

}  // namespace

// An upload put off until first use ends with the texture an upload at once
// makes, whichever use runs it; until then the texture has its name and
// size but no pixels.
TEST_F(TextureUploadTest, AnUploadPutOffUntilFirstUseMakesTheSameTexture) {
    // The ways a pending upload can be run: binding the texture, asking for its ready name, or
    // flushing all that are pending.
    enum Use { BIND, READY, ALL };
    const struct {
        uint32_t w, h;
        const char* tags;
        Use use;
    } cases[] = {
        {100, 60, "a.png", BIND},   // padded to powers of two
        {64, 32, "a.png", READY},
        {30, 20, "a.b.png", ALL},   // within a border
        {16, 16, "a.a.png", BIND},  // one channel
    };
    for (const auto& c : cases) {
        std::vector<uint8_t> pixels((size_t)c.w * c.h * 4);
        // A varied pattern (0, 7, 14, 21, 28, 36, ...) makes shifted rows or swapped channels show
        // up, which a single fill value would hide.
        for (size_t i = 0; i < pixels.size(); i++) pixels[i] = (uint8_t)(i * 7 + i / 5);
        Image image(c.w, c.h, LCT_RGBA, 8, pixels);
        TextureLoadSettings s = defaults();
        textureTagsParse(&s, c.tags);
        // Done once for both textures, since it changes the pixels in place and a second pass
        // would premultiply them again. The format is chosen afterwards because the a tag turns
        // the image into one channel.
        textureLoadProcess(&image.i, &s);
        const TexFormatChoice format = textureLoadFormat(&image.i, &s);
        Tex now, later;
        texInit(&now, TT_TEXTURE_2D, textureLoadSampler(&s));
        texInit(&later, TT_TEXTURE_2D, textureLoadSampler(&s));
        textureLoadUpload(&now, &image.i, &s, format);
        textureLoadUploadWhenUsed(&later, &image.i, &s, format);
        // The count covers all textures, so every case has to end with none pending for this to be
        // 1.
        EXPECT_EQ(textureCountPending(), 1u) << c.tags;
        EXPECT_EQ(later.size.x, now.size.x) << c.tags;
        EXPECT_EQ(later.size.y, now.size.y) << c.tags;
        // The size above is already final although OpenGL holds no pixels yet, which lets sprite
        // cells be mapped before the upload has run.
        EXPECT_EQ(level0(later.glName).width, 0) << c.tags << ": no pixels before the first use";
        if (c.use == BIND) texBind(&later);
        // The name is returned only after the upload has run, as the count and the pixels below
        // confirm.
        if (c.use == READY) EXPECT_EQ(texReady(&later), later.glName) << c.tags;
        if (c.use == ALL) textureUploadPending();
        EXPECT_EQ(textureCountPending(), 0u) << c.tags;
        const Level0 a = level0(now.glName), b = level0(later.glName);
        EXPECT_EQ(b.width, a.width) << c.tags;
        EXPECT_EQ(b.height, a.height) << c.tags;
        EXPECT_TRUE(a.rgba == b.rgba) << c.tags;
        EXPECT_EQ(glGetError(), (GLenum)GL_NO_ERROR) << c.tags;
        dispose(&now.disposable);
        dispose(&later.disposable);
    }
}

// A put-off upload goes with its texture, gives way to a later upload, and
// is refused when it is put off, as an upload at once is; mipmaps upload at once.
TEST_F(TextureUploadTest, APutOffUploadIsDroppedReplacedOrRefusedAtOnce) {
    Image image(8, 8, LCT_RGBA, 8, std::vector<uint8_t>(8 * 8 * 4, 0x40));
    // Differs from the first image in both size and fill, so the level read back tells which
    // upload it came from. Both are 8-bit RGBA, so one format choice serves for either.
    Image other(4, 4, LCT_RGBA, 8, std::vector<uint8_t>(4 * 4 * 4, 0xC0));
    TextureLoadSettings s = defaults();
    const TexFormatChoice format = textureLoadFormat(&image.i, &s);
    Tex tex;
    texInit(&tex, TT_TEXTURE_2D, textureLoadSampler(&s));
    textureLoadUploadWhenUsed(&tex, &image.i, &s, format);
    // Disposing has to take the pending upload along, or it would later run for a texture that no
    // longer exists.
    dispose(&tex.disposable);
    EXPECT_EQ(textureCountPending(), 0u) << "disposed unrun";

    texInit(&tex, TT_TEXTURE_2D, textureLoadSampler(&s));
    textureLoadUploadWhenUsed(&tex, &image.i, &s, format);
    textureLoadUpload(&tex, &other.i, &s, format);  // as the high resolution patch does
    EXPECT_EQ(textureCountPending(), 0u);
    // Binding is a use, so an 8x8 upload still left in the queue would run here and overwrite the
    // 4x4 one.
    texBind(&tex);
    const Level0 l = level0(tex.glName);
    EXPECT_EQ(l.width, 4) << "the later upload stays";
    EXPECT_EQ(l.rgba, std::vector<uint8_t>(4 * 4 * 4, 0xC0));
    dispose(&tex.disposable);

    TextureLoadSettings mip = defaults();
    textureTagsParse(&mip, "a.mip.png");
    texInit(&tex, TT_TEXTURE_2D, textureLoadSampler(&mip));
    // The mip tag makes this call upload immediately: nothing is pending and level 0 is 8 wide
    // without any use.
    textureLoadUploadWhenUsed(&tex, &image.i, &mip, format);
    EXPECT_EQ(textureCountPending(), 0u);
    EXPECT_EQ(level0(tex.glName).width, 8);
    dispose(&tex.disposable);

    // One texel of width cannot hold a border texel on both sides.
    Image thin(1, 8, LCT_RGBA, 8);
    TextureLoadSettings border = defaults();
    textureTagsParse(&border, "a.b.png");
    texInit(&tex, TT_TEXTURE_2D, textureLoadSampler(&border));
    // The error has to come from this call and not from a later bind, where the caller could no
    // longer tie it to the file being loaded. Nothing may stay queued after it.
    Thrown e = captureThrow([&] { textureLoadUploadWhenUsed(&tex, &thin.i, &border, format); });
    EXPECT_EQ(e.code, EXC_FORMAT);
    EXPECT_EQ(e.message, "Texture too small for a border: 1x8");
    EXPECT_EQ(textureCountPending(), 0u);
    dispose(&tex.disposable);
}

TEST_F(TextureUploadTest, PipelineOfOneFileAndItsCellCount) {
    // The process id keeps test runs at the same time out of each other's directory.
    std::string dir = testing::TempDir() + "texload_" + std::to_string(getpid());
    ASSERT_EQ(mkdir(dir.c_str(), 0700), 0);
    std::string path = dir + "/sprite.4x2.lp.png";
    std::vector<uint8_t> rgba(40 * 20 * 4, 0xFF);
    {
        // 8-bit RGBA as written, not the smallest mode the encoder would choose.
        lodepng::State state;
        state.encoder.auto_convert = 0;
        std::vector<unsigned char> png;
        ASSERT_EQ(lodepng::encode(png, rgba, 40, 20, state), 0u);
        ASSERT_EQ(lodepng::save_file(png, path), 0u);
    }

    Sprite cells[8];
    memset(cells, 0, sizeof cells);
    LodePNGImage image;
    Tex tex;
    TextureLoadSettings s = defaults();
    // The whole path in one call: tags are read from the name, the file is decoded, processed and
    // uploaded, and the cells are mapped. The 8 is the room in the cell array, which the 4x2 grid
    // fills exactly. A 40x20 image gives cells 10 wide in a texture 64 wide.
    textureLoadPNGCells(&s, &image, &tex, cells, 8, "sprite.4x2.lp.png", path.c_str());
    EXPECT_NE(tex.glName, 0u);
    EXPECT_STREQ(tex.tags, ".4x2.lp.png");
    EXPECT_STREQ(tex.disposable.name, "sprite.4x2.lp.png");
    EXPECT_STREQ(image.disposable.name, "sprite.4x2.lp.png");
    EXPECT_EQ(tex.size.x, 64);
    EXPECT_EQ(cells[7].tex, &tex);
    EXPECT_EQ(cells[7].width, 10);
    EXPECT_TRUE(textureIsLoaded(nullptr, &tex));
    EXPECT_EQ(textureCountPending(), 0u);
    dispose(&tex.disposable);
    dispose(&image.disposable);

    // Put off, the load maps the same cells onto the size the upload will make.
    memset(cells, 0, sizeof cells);
    // Set afresh because the load before wrote the file's tags into the settings.
    s = defaults();
    s.uploadWhenUsed = 1;
    textureLoadPNGCells(&s, &image, &tex, cells, 8, "sprite.4x2.lp.png", path.c_str());
    EXPECT_EQ(textureCountPending(), 1u);
    EXPECT_EQ(tex.size.x, 64);
    EXPECT_EQ(cells[7].width, 10);
    // Cell 7 is column 3, row 1, so it starts at texel 3 * 10 = 30, plus the half-texel inset,
    // over the final width of 64.
    EXPECT_FLOAT_EQ(cells[7].u, (30 + 0.5f) / 64);
    textureUploadPending();
    EXPECT_EQ(level0(tex.glName).width, 64);
    dispose(&tex.disposable);
    dispose(&image.disposable);

    // More cells than the entry holds would be written past it: refused first.
    Sprite few[4];
    memset(few, 0, sizeof few);
    // Cleared so that a glName of 0 afterwards shows the refusal came before any texture was made.
    memset(&tex, 0, sizeof tex);
    s = defaults();
    Thrown e = captureThrow([&] { textureLoadPNGCells(&s, &image, &tex, few, 4, "sprite.4x2.lp.png", path.c_str()); });
    EXPECT_EQ(e.code, EXC_FORMAT);
    EXPECT_EQ(e.message, "Sprite grid 4x2 of sprite.4x2.lp.png has 8 cells, its entry holds 4");
    EXPECT_EQ(tex.glName, 0u);
    EXPECT_EQ(few[0].tex, nullptr);

    // A file that is no PNG leaves nothing behind.
    std::string bad = dir + "/bad.png";
    FILE* f = fopen(bad.c_str(), "wb");
    fputs("not a png", f);
    fclose(f);
    s = defaults();
    e = captureThrow([&] { textureLoadPNG(&s, &image, &tex, few, "bad.png", bad.c_str()); });
    // Checks only that some error was raised, without fixing its code.
    EXPECT_NE(e.code, 0u);
    EXPECT_EQ(tex.glName, 0u);
    // Both files have to go first, as rmdir removes only an empty directory.
    unlink(bad.c_str());
    unlink(path.c_str());
    rmdir(dir.c_str());
}
