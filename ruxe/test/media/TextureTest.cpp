// Textures over a real (Mesa) context: uploads, padding, mipmaps, sampling
// state and the bind cache.
#include <GL/gl.h>
#include <gtest/gtest.h>
#include <string.h>

#include <string>
#include <vector>

#include "GL/Texture.h"
#include "Memory.h"
#include "WindowFixture.h"
#include "format/PNG.h"

namespace {

// Asks OpenGL about the texture currently bound to GL_TEXTURE_2D, so the texture under test must
// still be bound. The -1 start value makes a query that fails and writes nothing miss the expected
// number.
GLint levelSize(GLenum pname, int level = 0) {
    GLint v = -1;
    glGetTexLevelParameteriv(GL_TEXTURE_2D, level, pname, &v);
    return v;
}

// Reads the binding from OpenGL itself, which lets the tests compare what texBind believes with
// what is really bound.
GLint bound2D() {
    GLint v = -1;
    glGetIntegerv(GL_TEXTURE_BINDING_2D, &v);
    return v;
}

using TextureTest = WindowTest;

TEST_F(TextureTest, InitNamesTheTargetAndAppliesTheSampler) {
    Tex t;
    texInit(&t, TT_TEXTURE_2D, TSA_NEAREST_REPEAT);
    EXPECT_NE(t.glName, 0u);
    EXPECT_STREQ(t.disposable.name, "TT_TEXTURE_2D");
    EXPECT_EQ(t.priority, 1.0f);
    EXPECT_EQ(t.size.x, 0);
    GLint v;
    glGetTexParameteriv(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, &v);
    EXPECT_EQ(v, GL_NEAREST);
    glGetTexParameteriv(GL_TEXTURE_2D, GL_TEXTURE_WRAP_S, &v);
    EXPECT_EQ(v, GL_REPEAT);

    // TSA_CLAMP uses different filters for shrinking and enlarging, so swapping the two parameters
    // would show here.
    texSamplerSet(&t, TSA_CLAMP);
    glGetTexParameteriv(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, &v);
    EXPECT_EQ(v, GL_LINEAR);
    glGetTexParameteriv(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, &v);
    EXPECT_EQ(v, GL_NEAREST);
    glGetTexParameteriv(GL_TEXTURE_2D, GL_TEXTURE_WRAP_T, &v);
    EXPECT_EQ(v, GL_CLAMP);

    // The border colour is checked in two places: the texture parameter held by OpenGL and the
    // copy kept in the Tex.
    const float border[4] = {0.25f, 0.5f, 0.75f, 1.0f};
    texBorderColorSet(&t, border);
    float got[4] = {};
    glGetTexParameterfv(GL_TEXTURE_2D, GL_TEXTURE_BORDER_COLOR, got);
    for (int i = 0; i < 4; i++) {
        EXPECT_FLOAT_EQ(got[i], border[i]);
        EXPECT_EQ(t.borderColor[i], border[i]);
    }
    texPrioritySet(&t, 0.5f);
    float p = 0;
    glGetTexParameterfv(GL_TEXTURE_2D, GL_TEXTURE_PRIORITY, &p);
    EXPECT_FLOAT_EQ(p, 0.5f);
    EXPECT_EQ(t.priority, 0.5f);
    EXPECT_EQ(glGetError(), (GLenum)GL_NO_ERROR);
    dispose(&t.disposable);
}

TEST_F(TextureTest, PngUploadPadsToPowersOfTwo) {
    // expectW and expectH include the border on both sides. With border 1, a 100x60 image pads to
    // 128x64 and then grows by 2 each way to 130x66; sides that are already powers of two, 1
    // included, stay as they are.
    struct Case {
        uint32_t w, h, colorType;
        uint8_t border;
        int expectW, expectH;
    };
    const Case cases[] = {
        {100, 60, 6, 0, 128, 64},
        {100, 60, 6, 1, 130, 66},
        {64, 32, 2, 0, 64, 32},
        {1, 1, 0, 0, 1, 1},
    };
    for (const Case& c : cases) {
        LodePNGImage* image = pngNewLRaw(LOC, c.w, c.h, c.colorType, 8);
        size_t bytes = (size_t)c.w * c.h * pngGetComponentCount(image);
        // The step of 7 is odd, so the byte values repeat only after 256 bytes and a shifted row
        // or swapped channel changes the comparison below.
        for (size_t i = 0; i < bytes; i++) image->data[i] = (unsigned char)(i * 7);
        Tex* t = texNewL(LOC, TT_TEXTURE_2D, TSA_NEAREST_CLAMP);
        texImagePNG(t, c.border, image);
        EXPECT_EQ(t->size.x, c.expectW);
        EXPECT_EQ(t->size.y, c.expectH);
        // OpenGL reports the size without the border (Mesa keeps none at all).
        EXPECT_EQ(levelSize(GL_TEXTURE_WIDTH), c.expectW - 2 * c.border);
        EXPECT_EQ(levelSize(GL_TEXTURE_HEIGHT), c.expectH - 2 * c.border);
        EXPECT_EQ(levelSize(GL_TEXTURE_INTERNAL_FORMAT), (GLint)pngGetSizedFormat(image));
        if (!c.border) {
            // The image sits at {0, 0} of the level, row for row.
            int comps = (int)pngGetComponentCount(image);
            // The read-back format has to match the component count, or OpenGL would convert the
            // pixels and the bytes could not be compared directly.
            GLenum fmt = comps == 4 ? GL_RGBA : comps == 3 ? GL_RGB : GL_LUMINANCE;
            std::vector<unsigned char> back((size_t)c.expectW * c.expectH * comps);
            // Rows come back without padding, which is the stride the vector size and the row
            // offsets below assume.
            glPixelStorei(GL_PACK_ALIGNMENT, 1);
            glGetTexImage(GL_TEXTURE_2D, 0, fmt, GL_UNSIGNED_BYTE, back.data());
            bool same = true;
            // The two buffers have different strides: for the 100x60 RGBA image, row 1 starts at
            // byte 512 of the level but at byte 400 of the image. The padding to the right and
            // below is not compared.
            for (uint32_t y = 0; y < c.h; y++)
                same = same && memcmp(&back[(size_t)y * c.expectW * comps], &image->data[(size_t)y * c.w * comps],
                                      (size_t)c.w * comps) == 0;
            EXPECT_TRUE(same) << c.w << "x" << c.h;
        }
        EXPECT_EQ(glGetError(), (GLenum)GL_NO_ERROR);
        dispose(&t->disposable);
        dispose(&image->disposable);
    }
}

TEST_F(TextureTest, RegionUploadsReadInsideTheImageOnly) {
    LodePNGImage* image = pngNewLRaw(LOC, 8, 8, 0, 8);
    // Each pixel holds its own index, y * 8 + x, so a value read back tells which source pixel it
    // came from.
    for (int i = 0; i < 64; i++) image->data[i] = (unsigned char)i;
    Tex* t = texNewL(LOC, TT_TEXTURE_2D, TSA_NEAREST_CLAMP);
    texImagePNGExt(t, 0, TexVec{2, 3}, TexVec{4, 4}, SF_LUMINANCE8, 0, image);
    EXPECT_EQ(levelSize(GL_TEXTURE_WIDTH), 4);
    unsigned char back[16];
    glPixelStorei(GL_PACK_ALIGNMENT, 1);
    glGetTexImage(GL_TEXTURE_2D, 0, GL_LUMINANCE, GL_UNSIGNED_BYTE, back);
    // The region starts at {2, 3}, so its first pixel is 3 * 8 + 2 = 26. Index 5 of the 4-wide
    // result is column 1 of row 1, which is source pixel {3, 4}, or 35.
    EXPECT_EQ(back[0], 3 * 8 + 2);
    EXPECT_EQ(back[5], 4 * 8 + 3);
    // The row length is context state, not texture state; a value left over from a region upload
    // would skew the rows of the next upload.
    GLint rowLength = -1;
    glGetIntegerv(GL_UNPACK_ROW_LENGTH, &rowLength);
    EXPECT_EQ(rowLength, 0) << "unpack state is reset";
    // Starting from 0 makes a call that throws nothing fail the check below. The rectangle begins
    // at x = 6 and is 4 wide, so it would end at 10 in an image 8 wide.
    uint32_t code = 0;
    TRY {
        texSubImagePNG(t, TV_0, 0, TexVec{6, 0}, TexVec{4, 4}, image);
    } CATCH(EXC_ANY) {
        code = exceptionCurrent()->code;
    } END_TRY
    EXPECT_EQ(code, (uint32_t)EXC_ARGUMENT) << "a rectangle past the image's edge is refused";
    dispose(&t->disposable);
    dispose(&image->disposable);
}

TEST_F(TextureTest, MipmapsTakeTheSizeOpenGlReports) {
    LodePNGImage* image = pngNewLRaw(LOC, 300, 200, 6, 8);
    memset(image->data, 0x80, 300 * 200 * 4);
    Tex* t = texNewL(LOC, TT_TEXTURE_2D, {TWR_CLAMP, TWR_CLAMP, MIF_LINEAR_MIPMAP_LINEAR, MAF_LINEAR});
    texMipmapPNG(t, image);
    // The size stored in the Tex must be that of level 0 after scaling, since the image's own
    // 300x200 is not what OpenGL holds.
    EXPECT_EQ(t->size.x, levelSize(GL_TEXTURE_WIDTH));
    EXPECT_EQ(t->size.y, levelSize(GL_TEXTURE_HEIGHT));
    EXPECT_FALSE(t->size.x == 300 && t->size.y == 200) << "GLU rescaled to powers of two";
    // The count includes level 0, so the smallest level has index levels - 1. Finding 1x1 there
    // shows that the chain is complete.
    uint32_t levels = texVecMaxLevels(t->size);
    EXPECT_EQ(levelSize(GL_TEXTURE_WIDTH, (int)levels - 1), 1);
    EXPECT_EQ(levelSize(GL_TEXTURE_HEIGHT, (int)levels - 1), 1);
    dispose(&t->disposable);
    dispose(&image->disposable);
}

TEST_F(TextureTest, BindCacheFollowsDirectBindsAndDeletion) {
    Tex a, b;
    texInit(&a, TT_TEXTURE_2D, TSA_LINEAR_CLAMP);
    texInit(&b, TT_TEXTURE_2D, TSA_LINEAR_CLAMP);
    texBind(&a);
    EXPECT_EQ(bound2D(), (GLint)a.glName);
    // Going from a to b and back to a makes sure that the cache remembers the last texture, not
    // just that a was bound once.
    texBind(&b);
    texBind(&a);
    EXPECT_EQ(bound2D(), (GLint)a.glName);

    // Another operation binds b directly; texBind(a) must still bind a.
    texSamplerSet(&b, TSA_NEAREST_CLAMP);
    EXPECT_EQ(bound2D(), (GLint)b.glName);
    texBind(&a);
    EXPECT_EQ(bound2D(), (GLint)a.glName);
    // A null pixel pointer allocates the level without filling it. The call matters here because
    // it binds b, after which texBind(&a) may not be skipped.
    texImage(&b, 0, SF_RGBA8, TexVec{4, 4}, 0, 1, TF_RGBA, DT_UNSIGNED_BYTE, nullptr);
    texBind(&a);
    EXPECT_EQ(bound2D(), (GLint)a.glName);

    dispose(&a.disposable);
    dispose(&b.disposable);
}

TEST_F(TextureTest, DeletionClearsTheBindCache) {
    Tex a;
    texInit(&a, TT_TEXTURE_2D, TSA_LINEAR_CLAMP);
    texBind(&a);
    // The name is copied before dispose so that the second half can bring the same number back.
    uint32_t name = a.glName;
    dispose(&a.disposable);
    EXPECT_EQ(bound2D(), 0) << "OpenGL unbinds a deleted texture";
    // A texture that gets the freed name (drivers may hand it out again, and
    // binding an unused name makes it) must be bound for real.
    Tex reused{};
    // The struct is filled by hand instead of through texInit, which would ask for a new name. If
    // the cache still held the freed name, texBind would skip the real bind and the binding would
    // stay 0.
    reused.target = TT_TEXTURE_2D;
    reused.glName = name;
    texBind(&reused);
    EXPECT_EQ(bound2D(), (GLint)name);
    glDeleteTextures(1, &name);
}

TEST_F(TextureTest, UnsupportedTargetThrowsAndLeavesTheSize) {
    Tex t;
    texInit(&t, (TexTarget)0x806F /* 3D */, TSA_LINEAR_CLAMP);
    // Reads away any error flag raised while setting up this target, so that it is not blamed on
    // texImage.
    glGetError();
    std::string message;
    uint32_t code = 0;
    TRY {
        texImage(&t, 0, SF_RGBA8, TexVec{2, 2}, 0, 1, TF_RGBA, DT_UNSIGNED_BYTE, nullptr);
    } CATCH(EXC_ANY) {
        code = exceptionCurrent()->code;
        message = exceptionCurrent()->message;
    } END_TRY
    EXPECT_EQ(code, (uint32_t)EXC_ARGUMENT);
    EXPECT_EQ(message, "Unable to allocate texture for texture target: 0x806f (Invalid TexTarget)");
    // The size may be stored only once the target has been accepted; a failed call leaves it at
    // zero.
    EXPECT_EQ(t.size.x, 0);
    dispose(&t.disposable);
    glGetError();
}

TEST_F(TextureTest, GlErrorsArePrintedNotThrown) {
    Tex t;
    texInit(&t, TT_TEXTURE_2D, TSA_LINEAR_CLAMP);
    testing::internal::CaptureStderr();
    // OpenGL accepts alignments of 1, 2, 4 and 8. The 3 is refused with GL_INVALID_VALUE, and the
    // report names the GL call, its arguments and the enclosing function.
    texImage(&t, 0, SF_RGBA8, TexVec{4, 4}, 0, 3 /* bad alignment */, TF_RGBA, DT_UNSIGNED_BYTE, nullptr);
    std::string err = testing::internal::GetCapturedStderr();
    EXPECT_NE(err.find("GL_INVALID_VALUE (0x501) after call to glPixelStorei(3317, 3) in texImage("), std::string::npos)
        << err;
    // With the flag at 0 the same bad call must print nothing. The flag is global, so it is set
    // back to 1 afterwards for the tests that follow.
    DEBUG_GL_RUNTIME_FLAG = 0;
    testing::internal::CaptureStderr();
    texImage(&t, 0, SF_RGBA8, TexVec{4, 4}, 0, 3, TF_RGBA, DT_UNSIGNED_BYTE, nullptr);
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "");
    DEBUG_GL_RUNTIME_FLAG = 1;
    // The unreported call can leave its error pending; this clears it before the texture is
    // disposed.
    glGetError();
    dispose(&t.disposable);
}

TEST(Texture, TagsAndLevels) {
    struct TagCase {
        const char* tags;
        const char* tag;
        bool has;
    };
    // A tag must not run on into a longer word: .at is found in .lp.at.x but not in .atlas. A null
    // tag string holds no tags.
    const TagCase tags[] = {
        {".lp.at.x", ".at", true}, {".atlas", ".at", false}, {".cbl", ".cbl", true},
        {".atlas.at", ".at", false}, {nullptr, ".at", false},
    };
    for (const TagCase& c : tags) {
        Tex t{};
        t.tags = const_cast<char*>(c.tags);
        EXPECT_EQ(texHasTag(&t, c.tag), c.has) << (c.tags ? c.tags : "(none)") << " " << c.tag;
    }
    struct LevelCase {
        uint16_t x, y;
        uint32_t levels;
    };
    // The longer side decides: halving it down to 1 and counting the start gives the levels, so
    // 4x7 goes 7, 3, 1 and has 3. A size of 0x0 has none.
    const LevelCase levels[] = {{0, 0, 0}, {1, 1, 1}, {2, 1, 2}, {3, 3, 2}, {4, 7, 3}, {256, 64, 9},
                                {64, 256, 9}, {1024, 1, 11}, {65535, 0, 16}};
    for (const LevelCase& c : levels) EXPECT_EQ(texVecMaxLevels(TexVec{c.x, c.y}), c.levels) << c.x << "x" << c.y;
    EXPECT_STREQ(zefStr_TexTarget(0), "Invalid TexTarget");
    // Names are matched with their case, and an unknown name gives 0.
    EXPECT_EQ(zefOrd_MinFilter("MIF_LINEAR"), 0x2601);
    EXPECT_EQ(zefOrd_MinFilter("mif_linear"), 0);
}

}  // namespace
