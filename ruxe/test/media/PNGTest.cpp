// PNG decoding in the file's own mode, 16-bit byte order, conversions, errors
// and the 16-bit upload, with fixtures encoded by lodepng in memory.
#include <GL/gl.h>
#include <gtest/gtest.h>
#include <lodepng.h>
#include <stdlib.h>
#include <string.h>
#include <unistd.h>

#include <string>
#include <vector>

#include "Memory.h"
#include "WindowFixture.h"
#include "format/PNG.h"

#include "CaptureSupport.h"

namespace {

// A PNG file in memory, made from raw samples (16-bit ones most significant byte first).
std::vector<unsigned char> encode(const std::vector<unsigned char>& raw, unsigned w, unsigned h, LodePNGColorType type,
                                  unsigned depth) {
    unsigned char* out = nullptr;
    size_t size = 0;
    unsigned error = lodepng_encode_memory(&out, &size, raw.data(), w, h, type, depth);
    // This must be an EXPECT: a fatal assertion returns without a value, which doesn't compile in
    // a function that returns one.
    EXPECT_EQ(error, 0u) << lodepng_error_text(error);
    // lodepng allocates the output with malloc, so it is copied into the vector and freed here,
    // and callers have nothing to release.
    std::vector<unsigned char> file(out, out + size);
    free(out);
    return file;
}

// Every mode and size, interlaced or not, decodes to the samples it was
// made from: the inflate's buffer is as large as each header's scanlines.
TEST(PNG, InterlacedAndPlainFilesOfEverySizeDecodeToTheirSamples) {
    const struct {
        LodePNGColorType type;
        unsigned depth, components;
    } modes[] = {{LCT_GREY, 8, 1}, {LCT_GREY, 16, 1}, {LCT_RGB, 8, 3}, {LCT_RGBA, 8, 4}, {LCT_RGBA, 16, 4},
                 {LCT_GREY_ALPHA, 8, 2}};
    // Interlacing splits an image into seven passes over 8x8 blocks. Images narrower or shorter
    // than a block leave some passes empty, and 9, 17 and 33 run one pixel past a block's edge.
    const unsigned sizes[][2] = {{1, 1}, {2, 1}, {1, 9}, {7, 5}, {9, 9}, {33, 17}, {64, 3}};
    for (const auto& m : modes) {
        for (const auto& size : sizes) {
            for (unsigned interlace : {0u, 1u}) {
                const unsigned w = size[0], h = size[1];
                std::vector<unsigned char> raw((size_t)w * h * m.components * (m.depth / 8));
                // The bytes wrap at 256 and the i / 7 term breaks the even step, so a row or pass
                // put in the wrong place is unlikely to match. Byte 7 is 259 + 1 = 260, stored as
                // 4.
                for (size_t i = 0; i < raw.size(); i++) raw[i] = (unsigned char)(i * 37 + i / 7);
                LodePNGState state;
                lodepng_state_init(&state);
                // The raw and file modes are set alike and auto_convert is turned off, so the
                // encoder neither converts the samples nor picks a smaller mode.
                state.info_raw = lodepng_color_mode_make(m.type, m.depth);
                state.info_png.color = lodepng_color_mode_make(m.type, m.depth);
                state.encoder.auto_convert = 0;
                state.info_png.interlace_method = interlace;
                unsigned char* out = nullptr;
                size_t bytes = 0;
                ASSERT_EQ(lodepng_encode(&out, &bytes, raw.data(), w, h, &state), 0u);
                lodepng_state_cleanup(&state);
                std::vector<unsigned char> file(out, out + bytes);
                free(out);
                LodePNGImage* image = pngNewLMemory(LOC, (uint32_t)file.size(), file.data());
                std::vector<unsigned char> expect = raw;
                // The encoder takes 16-bit samples high byte first, while the decoded image holds
                // them low byte first, so each pair is swapped before comparing: 0x12 0x34 is
                // expected as 0x34 0x12.
                if (m.depth == 16)
                    for (size_t i = 0; i + 1 < expect.size(); i += 2) std::swap(expect[i], expect[i + 1]);
                EXPECT_EQ(std::vector<unsigned char>(image->data, image->data + raw.size()), expect)
                    << m.type << "/" << m.depth << " " << w << "x" << h << " interlace " << interlace;
                dispose(&image->disposable);
            }
        }
    }
}

TEST(PNG, DecodesEachModeAsStored) {
    struct Case {
        LodePNGColorType type;
        unsigned depth;
        uint32_t components;
        SizedFormat format;
    };
    const Case cases[] = {
        {LCT_GREY, 8, 1, SF_LUMINANCE8},   {LCT_GREY, 16, 1, SF_LUMINANCE16},
        {LCT_RGB, 8, 3, SF_RGB8},          {LCT_RGB, 16, 3, SF_RGB16},
        {LCT_RGBA, 8, 4, SF_RGBA8},        {LCT_RGBA, 16, 4, SF_RGBA16},
        {LCT_GREY_ALPHA, 8, 2, SF_LUMINANCE8_ALPHA8}, {LCT_GREY_ALPHA, 16, 2, SF_LUMINANCE16_ALPHA16},
    };
    for (const Case& c : cases) {
        const unsigned w = 3, h = 2;
        // RGBA at 16 bits is the largest case: 3 * 2 * 4 * 2 = 48 bytes.
        size_t bytes = w * h * c.components * (c.depth / 8);
        std::vector<unsigned char> raw(bytes);
        // With at most 48 bytes the last value is 17 + 47 * 5 = 252, so no value wraps or repeats
        // and a misplaced byte shows.
        for (size_t i = 0; i < bytes; i++) raw[i] = (unsigned char)(17 + i * 5);
        std::vector<unsigned char> file = encode(raw, w, h, c.type, c.depth);
        LodePNGImage* image = pngNewLMemory(LOC, (uint32_t)file.size(), file.data());
        EXPECT_EQ(image->width, w);
        EXPECT_EQ(image->height, h);
        EXPECT_EQ((int)image->color.colortype, (int)c.type);
        EXPECT_EQ(image->color.bitdepth, c.depth);
        // The component count and sized format are worked out from the image's colour mode, so
        // they are right only if the decoder kept the file's own mode.
        EXPECT_EQ(pngGetComponentCount(image), c.components);
        EXPECT_EQ(pngGetSizedFormat(image), c.format);
        // 16-bit samples are held least significant byte first.
        std::vector<unsigned char> expect = raw;
        if (c.depth == 16)
            for (size_t i = 0; i < bytes; i += 2) std::swap(expect[i], expect[i + 1]);
        EXPECT_EQ(memcmp(image->data, expect.data(), bytes), 0) << lodepng_color_type_name(c.type) << c.depth;
        dispose(&image->disposable);
    }
}

TEST(PNG, PaletteDecodesButIsNotUploadable) {
    LodePNGState state;
    lodepng_state_init(&state);
    lodepng_palette_add(&state.info_png.color, 255, 0, 0, 255);
    lodepng_palette_add(&state.info_png.color, 0, 255, 0, 255);
    // The raw side gets the same palette as the file side; the indices in raw then mean the same
    // in both, and the encoder can store them as they are.
    lodepng_palette_add(&state.info_raw, 255, 0, 0, 255);
    lodepng_palette_add(&state.info_raw, 0, 255, 0, 255);
    state.info_png.color.colortype = LCT_PALETTE;
    state.info_png.color.bitdepth = 8;
    state.info_raw.colortype = LCT_PALETTE;
    state.info_raw.bitdepth = 8;
    state.encoder.auto_convert = 0;
    // One palette index per pixel: red, green on the first row and green, red on the second.
    const unsigned char raw[4] = {0, 1, 1, 0};
    unsigned char* out = nullptr;
    size_t size = 0;
    ASSERT_EQ(lodepng_encode(&out, &size, raw, 2, 2, &state), 0u);
    lodepng_state_cleanup(&state);
    LodePNGImage image;
    pngInitMemory(&image, (uint32_t)size, out);
    // The encoded bytes can go at once, because the image holds decoded pixels of its own.
    free(out);
    EXPECT_EQ((int)image.color.colortype, 3);
    Thrown c = captureThrow([&] { pngGetSizedFormat(&image); });
    EXPECT_EQ(c.code, (uint32_t)EXC_FORMAT);
    EXPECT_EQ(c.message, "Unsuitable png color type 3");

    // Converted into an RGBA image it can be used.
    LodePNGImage rgba;
    // Colour type 6 with depth 8 is 8-bit RGBA. The size must equal the source's, since pngConvert
    // refuses images of different sizes.
    pngInitRaw(&rgba, 2, 2, 6, 8);
    // The destination comes first, and its own mode decides what the source is converted to.
    pngConvert(&rgba, &image);
    const unsigned char expect[16] = {255, 0, 0, 255, 0, 255, 0, 255, 0, 255, 0, 255, 255, 0, 0, 255};
    EXPECT_EQ(memcmp(rgba.data, expect, 16), 0);
    dispose(&rgba.disposable);
    dispose(&image.disposable);
}

TEST(PNG, ErrorsAndTheirCodes) {
    // The three inits that use this variable all fail, so it can be used again and is not
    // disposed.
    LodePNGImage image;
    // A file failure is wrapped: the outer exception names the path and has the I/O code, and the
    // decoder's text moves to the cause. Decoding from memory has no such wrapper, so there the
    // text is the message itself.
    Thrown missing = captureThrow([&] { pngInitFile(&image, "no/such/file.png"); });
    EXPECT_EQ(missing.code, (uint32_t)EXC_IO);
    EXPECT_EQ(missing.message, "Failed to load no/such/file.png");
    // rfind with position 0 can match only at the start, so this tests the prefix and leaves the
    // library's own wording free.
    EXPECT_EQ(missing.cause.rfind("PNG read error: ", 0), 0u) << missing.cause;

    // The first four bytes are those of a PNG signature and the rest are not, so the data is
    // refused for its content, not for being empty.
    const unsigned char junk[16] = {0x89, 'P', 'N', 'G', 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12};
    Thrown bad = captureThrow([&] { pngInitMemory(&image, sizeof junk, junk); });
    EXPECT_EQ(bad.code, (uint32_t)EXC_FORMAT);
    EXPECT_EQ(bad.message.rfind("PNG read error: ", 0), 0u) << bad.message;

    // A truncated file is refused, not read past its end.
    std::vector<unsigned char> file = encode(std::vector<unsigned char>(64 * 64 * 4, 9), 64, 64, LCT_RGBA, 8);
    // The buffer is whole but only half its length is given, so the decoder must go by the length
    // it is told.
    Thrown cut = captureThrow([&] { pngInitMemory(&image, (uint32_t)file.size() / 2, file.data()); });
    EXPECT_EQ(cut.code, (uint32_t)EXC_FORMAT);

    // Grey at 4 bits is a valid PNG mode and can be created; only the lookup of an upload format
    // fails for it.
    LodePNGImage* grey4 = pngNewLRaw(LOC, 2, 2, 0, 4);
    Thrown depth = captureThrow([&] { pngGetSizedFormat(grey4); });
    EXPECT_EQ(depth.message, "Unsuitable png bit depth 4");
    dispose(&grey4->disposable);

    // A raw image is made without a palette, so the palette type is refused on creation. The call
    // throws before it returns an image, which leaves nothing to dispose.
    Thrown raw = captureThrow([&] { pngNewLRaw(LOC, 2, 2, 3, 8); });
    EXPECT_EQ(raw.message, "Unsuitable png color type 3");

    LodePNGImage* a = pngNewLRaw(LOC, 10, 10, 6, 8);
    LodePNGImage* b = pngNewLRaw(LOC, 10, 11, 6, 8);
    // The message gives the source's size first and then the destination's, the reverse of the
    // argument order.
    Thrown sizes = captureThrow([&] { pngConvert(b, a); });
    EXPECT_EQ(sizes.message, "PNG conversion error: Sizes do not match (10x10, 10x11)");
    dispose(&a->disposable);
    dispose(&b->disposable);

    // Numbers and expected flags are paired by position: 77 and 80 share one value, 78 and 79
    // another, and 0, which is no error, gives no flags.
    const uint32_t numbers[] = {0, 77, 78, 79, 80, 83};
    const uint32_t codes[] = {0, 0xF00, 0xF0, 0xF0, 0xF00, 0x80000000u};
    for (int i = 0; i < 6; i++) EXPECT_EQ(pngErrorFlags(numbers[i]), codes[i]) << numbers[i];
    EXPECT_STREQ(lodepng_color_type_name(5), "unknown");
    EXPECT_STREQ(lodepng_color_type_name(4), "GREY_ALPHA");
}

TEST(PNG, SixteenBitConversionKeepsTheMachineOrder) {
    LodePNGImage* grey = pngNewLRaw(LOC, 2, 1, 0, 16);
    // These are written as machine integers, not as the file's high-byte-first pairs, because that
    // is how an image holds 16-bit samples.
    const uint16_t samples[2] = {0x1234, 0xABCD};
    memcpy(grey->data, samples, 4);
    LodePNGImage* rgb = pngNewLRaw(LOC, 2, 1, 2, 16);
    pngConvert(rgb, grey);
    uint16_t out[6];
    memcpy(out, rgb->data, sizeof out);
    // Each grey sample is repeated over red, green and blue, so out[0] to out[2] come from the
    // first pixel and out[3] to out[5] from the second. Reading the bytes in the wrong order would
    // give 0x3412.
    EXPECT_EQ(out[0], 0x1234);
    EXPECT_EQ(out[2], 0x1234);
    EXPECT_EQ(out[5], 0xABCD);
    // The conversion reorders the source's bytes for the library and then restores them, so the
    // source is read again to show that it can still be used.
    uint16_t back[2];
    memcpy(back, grey->data, 4);
    EXPECT_EQ(back[0], 0x1234) << "the source is swapped back";
    dispose(&grey->disposable);
    dispose(&rgb->disposable);
}

TEST(PNG, EncodingKeepsTheImagesOwnModeAndSamples) {
    struct Case {
        uint32_t type, depth;
    } cases[] = {{LCT_RGB, 8}, {LCT_RGB, 16}, {LCT_GREY, 8}, {LCT_RGBA, 8}, {LCT_GREY_ALPHA, 16}};
    for (const Case& c : cases) {
        // Two colours only: an encoder left to choose would write a palette.
        LodePNGImage* image = pngNewLRaw(LOC, 4, 3, c.type, c.depth);
        // Twelve pixels: RGB at 16 bits takes 12 * 3 * 2 = 72 bytes.
        const size_t bytes = (size_t)4 * 3 * pngGetComponentCount(image) * (c.depth / 8);
        // In the second half even bytes are 0xF0 and odd ones 0xF1, so a 16-bit sample left with
        // its bytes swapped shows up; equal bytes would hide it.
        for (size_t i = 0; i < bytes; i++) image->data[i] = (unsigned char)(i < bytes / 2 ? 0x12 : 0xF0 + (i & 1));
        // The copy is taken before encoding and serves twice: to show that the image was left
        // alone, and to compare with what the file decodes to.
        const std::vector<unsigned char> before(image->data, image->data + bytes);
        unsigned char* file = nullptr;
        size_t size = 0;
        pngEncodeL(image, &file, &size);
        ASSERT_TRUE(file);
        EXPECT_EQ(memcmp(image->data, before.data(), bytes), 0) << "the image is as it was";
        LodePNGImage* back = pngNewLMemory(LOC, (uint32_t)size, file);
        // The caller owns the encoded buffer and releases it with free, which can be done as soon
        // as it is decoded.
        free(file);
        EXPECT_EQ(back->color.colortype, (LodePNGColorType)c.type) << c.type << "/" << c.depth;
        EXPECT_EQ(back->color.bitdepth, c.depth);
        EXPECT_EQ(memcmp(back->data, before.data(), bytes), 0) << c.type << "/" << c.depth;
        dispose(&back->disposable);
        dispose(&image->disposable);
    }
    // A mode the encoder refuses: a format error with its text.
    LodePNGImage* image = pngNewLRaw(LOC, 2, 2, LCT_RGB, 8);
    // PNG has no 3-bit depth, so the encoder must refuse. The field is changed directly and put
    // back before the dispose, so the image is released in the mode it was created with.
    image->color.bitdepth = 3;
    unsigned char* file = nullptr;
    size_t size = 0;
    Thrown e = captureThrow([&] { pngEncodeL(image, &file, &size); });
    EXPECT_EQ(e.code, EXC_FORMAT);
    EXPECT_EQ(e.message.rfind("PNG write error: ", 0), 0u) << e.message;
    // A failed encode leaves the caller's pointer null, so there is nothing to free.
    EXPECT_EQ(file, nullptr);
    image->color.bitdepth = 8;
    dispose(&image->disposable);
}

TEST(PNG, FileRoundTripThroughDisk) {
    // mkstemp writes the chosen name over the six X's, so this has to be a writable array and not
    // a pointer to a literal.
    char path[] = "/tmp/kvr_png_XXXXXX";
    int fd = mkstemp(path);
    ASSERT_GE(fd, 0);
    std::vector<unsigned char> file = encode({1, 2, 3, 4, 5, 6}, 2, 1, LCT_RGB, 8);
    ASSERT_EQ(write(fd, file.data(), file.size()), (ssize_t)file.size());
    close(fd);
    LodePNGImage* image = pngNewLFile(LOC, path);
    // The image is fully in memory once loaded, so the file is removed before the checks and a
    // failing check doesn't leave it behind.
    unlink(path);
    EXPECT_EQ(image->width, 2u);
    // The sixth byte is the blue of the second pixel, the last one of the image.
    EXPECT_EQ(image->data[5], 6);
    dispose(&image->disposable);
}

using PNGUploadTest = WindowTest;

TEST_F(PNGUploadTest, SixteenBitGreyUploadsAsUnsignedShort) {
    // The first sample is 0x1234: bytes 0x12 0x34 in the file.
    std::vector<unsigned char> file = encode({0x12, 0x34, 0x00, 0x01, 0xFF, 0xFE, 0x80, 0x00}, 2, 2, LCT_GREY, 16);
    LodePNGImage* image = pngNewLMemory(LOC, (uint32_t)file.size(), file.data());
    // The decoder has already put the low byte first, the order in which a little-endian machine
    // reads an unsigned short, so the upload needs no further swap.
    EXPECT_EQ(image->data[0], 0x34);
    EXPECT_EQ(image->data[1], 0x12);
    EXPECT_EQ(pngGetSizedFormat(image), SF_LUMINANCE16);
    // The pixel type goes with the sized format; if it were bytes, GL would take each half of a
    // sample for a value of its own.
    EXPECT_EQ(zefAttr_SizedFormat(SF_LUMINANCE16)->pixelType, DT_UNSIGNED_SHORT);
    Tex* t = texNewL(LOC, TT_TEXTURE_2D, TSA_NEAREST_CLAMP);
    texImagePNG(t, 0, image);
    uint16_t back[4] = {};
    // With alignment 1 the rows follow each other without padding: two rows of two shorts fill
    // exactly the 8 bytes of back.
    glPixelStorei(GL_PACK_ALIGNMENT, 1);
    // The call names no texture and reads the one bound to GL_TEXTURE_2D, so it relies on t still
    // being bound after the upload.
    glGetTexImage(GL_TEXTURE_2D, 0, GL_LUMINANCE, GL_UNSIGNED_SHORT, back);
    EXPECT_EQ(back[0], 0x1234);
    // Element 2 starts the second row, so this also checks that the rows came through in order.
    EXPECT_EQ(back[2], 0xFFFE);
    EXPECT_EQ(glGetError(), (GLenum)GL_NO_ERROR);
    dispose(&t->disposable);
    dispose(&image->disposable);
}

}  // namespace
