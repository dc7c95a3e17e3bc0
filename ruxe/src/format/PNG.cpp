/*
 * Carries images from PNG bytes into an engine record, from there into OpenGL textures, and back
 * out as PNG bytes. Decoding from a file loads a block and hands it to the memory initialiser,
 * which sizes the inflate from the header before lodepng runs. Between calls 16-bit samples rest
 * in the machine's byte order, so the decode, convert and encode paths swap them around lodepng's
 * work. The upload functions first turn the image's mode into GL formats and check sizes; those
 * taking a rectangle then set the pixel-store state, which is shared by the GL context, and reset
 * it afterwards.
 */
#include "format/PNG.h"

#include <GL/gl.h>
#include <stdlib.h>
#include <string.h>
#include <zlib.h>

#include "Memory.h"
#include "math/Math.h"

// ---- [SECTION] errors and modes ----

uint32_t pngErrorFlags(uint32_t error) {
    if (error == 0) return 0;
    if (error == 78 || error == 79) return EXC_IO;
    if (error == 83) return EXC_OUT_OF_MEMORY;
    // Codes not listed above count as bad data, including the plain 1 that zlibInflate returns.
    return EXC_FORMAT;
}

const char* lodepng_color_type_name(uint32_t colorType) {
    switch (colorType) {
    case 0: return "GREY";
    case 2: return "RGB";
    case 3: return "PALETTE";
    case 4: return "GREY_ALPHA";
    case 6: return "RGBA";
    default: return "unknown";
    }
}

namespace {

// Palette (3) is refused with the unknown types: its pixels are indices, so a component count
// would not describe a colour.
uint32_t componentsOf(uint32_t colorType) {
    switch (colorType) {
    case 0: return 1;
    case 2: return 3;
    case 4: return 2;
    case 6: return 4;
    default: THROW(EXC_FORMAT, "Unsuitable png color type %i", (int)colorType);
    }
}

void freePixels(LodePNGImage* image) {
    // The flag must match the allocator that made the block, which is why each initialiser settles
    // it before the record can be disposed.
    if (image->dataFromLodepng) free(image->data);
    else ofree(LOC, image->data);
    image->data = nullptr;
}

void freeLodepng(void* p) { free(p); }

// The filtered scanlines' size the header gives (each pass's rows with their
// filter bytes when interlaced); 0 when it does not fit a size.
size_t scanlineBytes(uint64_t w, uint64_t h, uint64_t bpp, bool interlaced) {
    // Start column and row, then column and row step, of the seven Adam7 interlace passes.
    static const uint8_t IX[7] = {0, 4, 0, 2, 0, 1, 0}, IY[7] = {0, 0, 4, 0, 2, 0, 1};
    static const uint8_t DX[7] = {8, 8, 4, 4, 2, 2, 1}, DY[7] = {8, 8, 8, 4, 4, 2, 2};
    if (w > UINT32_MAX || h > UINT32_MAX || bpp > 64) return 0;
    uint64_t total = 0;
    for (int p = 0; p < (interlaced ? 7 : 1); p++) {
        // Rounds up the columns left after the pass's start. For w = 5, pass 1 starts at column 1
        // with step 2: (5 + 2 - 1 - 1) / 2 = 2, columns 1 and 3. For w = 4, pass 1 of the table's
        // second entry, start 4 and step 8, gives 7 / 8 = 0.
        uint64_t pw = interlaced ? (w + DX[p] - IX[p] - 1) / DX[p] : w;
        uint64_t ph = interlaced ? (h + DY[p] - IY[p] - 1) / DY[p] : h;
        // Each row is one filter byte plus its pixels rounded up to whole bytes: 5 pixels of 1 bit
        // take 1 + 12 / 8 = 2. A pass without columns or rows stores nothing, not even filter
        // bytes.
        if (pw && ph) total += ph * (1 + (pw * bpp + 7) / 8);
    }
    // The size later goes into zlib's 32-bit avail_out. On 0 pngInitMemory leaves lodepng's own
    // inflate in place.
    return total <= UINT32_MAX ? (size_t)total : 0;
}

// Deflate's longest match yields 258 bytes from at least 2 bits, one for the length code and one
// for the distance: 258 × 4 = 1032 per input byte.
constexpr size_t DEFLATE_MAX_RATIO = 1032;

// zlib's inflate in place of lodepng's own, which takes several times as
// long: into one buffer of the size the header gives, so that a stream that
// inflates to more is refused instead of followed.
unsigned zlibInflate(unsigned char** out, size_t* outSize, const unsigned char* in, size_t inSize,
                     const LodePNGDecompressSettings* settings) {
    const size_t limit = *static_cast<const size_t*>(settings->custom_context);
    if (inSize > UINT32_MAX || limit == 0) return 1;
    // Deflate grows a byte to at most DEFLATE_MAX_RATIO: a header that asks
    // for more than the stream can hold is refused before its buffer is made.
    if (limit / DEFLATE_MAX_RATIO > inSize + 1) return 1;
    // Plain malloc, because on success lodepng takes the block over and releases it with free.
    auto* buffer = static_cast<unsigned char*>(malloc(limit));
    if (!buffer) return 1;
    z_stream z;
    // inflateInit reads the allocator fields; null there selects zlib's default allocator.
    memset(&z, 0, sizeof z);
    if (inflateInit(&z) != Z_OK) {
        free(buffer);
        return 1;
    }
    z.next_in = const_cast<Bytef*>(in);
    z.avail_in = (uInt)inSize;
    z.next_out = buffer;
    z.avail_out = (uInt)limit;
    // Input and output are both complete, so one call has to finish the stream. A truncated
    // stream, or one that needs more than limit bytes, ends with another code than Z_STREAM_END.
    const int r = inflate(&z, Z_FINISH);
    const size_t produced = limit - z.avail_out;
    // Runs before the result is judged, so that both outcomes release zlib's state.
    inflateEnd(&z);
    if (r != Z_STREAM_END) {
        free(buffer);
        return 1;
    }
    *out = buffer;
    *outSize = produced;
    return 0;
}

}  // namespace

uint32_t pngGetComponentCount(const LodePNGImage* image) { return componentsOf(image->color.colortype); }

SizedFormat pngGetSizedFormat(const LodePNGImage* image) {
    unsigned depth = image->color.bitdepth;
    // Depth is tested before colour type: a 4-bit palette image reports its depth, an 8-bit one
    // its colour type. Such images still decode; they fail only when a GL format is needed.
    if (depth != 8 && depth != 16) THROW(EXC_FORMAT, "Unsuitable png bit depth %i", (int)depth);
    bool wide = depth == 16;
    switch (image->color.colortype) {
    case 0: return wide ? SF_LUMINANCE16 : SF_LUMINANCE8;
    case 2: return wide ? SF_RGB16 : SF_RGB8;
    case 4: return wide ? SF_LUMINANCE16_ALPHA16 : SF_LUMINANCE8_ALPHA8;
    case 6: return wide ? SF_RGBA16 : SF_RGBA8;
    default: THROW(EXC_FORMAT, "Unsuitable png color type %i", (int)image->color.colortype);
    }
}

void pngByteSwap(LodePNGImage* image) {
    // Leaving early also keeps palette images from the component count, which would throw: PNG
    // palettes have at most 8 bits per index.
    if (image->color.bitdepth != 16 || !image->data) return;
    // The cast makes the whole product size_t arithmetic. A 3x2 RGBA image has 3 * 2 * 4 * 2 = 48
    // bytes, so 24 swaps. Swapping twice restores the data, which pngConvert and pngEncodeL rely
    // on.
    size_t bytes = (size_t)image->width * image->height * pngGetComponentCount(image) * 2;
    unsigned char* p = image->data;
    for (size_t i = 0; i + 1 < bytes; i += 2) {
        unsigned char t = p[i];
        p[i] = p[i + 1];
        p[i + 1] = t;
    }
}

// ---- [SECTION] initialisers ----

void pngDispose(Disposable* d) {
    // The cast holds only while disposable is the first member of LodePNGImage.
    auto* image = reinterpret_cast<LodePNGImage*>(d);
    lodepng_color_mode_cleanup(&image->color);
    freePixels(image);
}

void pngInitRaw(LodePNGImage* image, uint32_t width, uint32_t height, uint32_t colorType, uint32_t bitDepth) {
    // Everything that can fail comes before the record is made live, so that
    // a failure leaves nothing behind.
    uint32_t components = componentsOf(colorType);
    // Depths below 8 still get a whole byte per sample: 1 bit gives 1, 16 bits give 2.
    size_t sample = (bitDepth + 7) / 8;
    size_t bytes;
    if (__builtin_mul_overflow((size_t)width, (size_t)height, &bytes) ||
        __builtin_mul_overflow(bytes, sample * components, &bytes))
        THROW(EXC_OUT_OF_MEMORY, "Out of memory");
    auto* data = static_cast<unsigned char*>(omallocL(LOC, bytes ? bytes : 1));
    // Zeroing also leaves dataFromLodepng at 0, which sends the block to ofree on disposal.
    memset(image, 0, sizeof *image);
    // Until the record is live nothing owns data, so a throw from disposableInitL has to release
    // it here.
    TRY {
        FINALLY(EXC_ANY, deferredDel, data);
        disposableInitL(LOC, &image->disposable, pngDispose);
    } END_TRY
    image->data = data;
    image->width = width;
    image->height = height;
    image->color = lodepng_color_mode_make((LodePNGColorType)colorType, bitDepth);
}

void pngInitMemory(LodePNGImage* image, uint32_t size, const void* data) {
    // Unlike pngInitRaw, the record goes live first, with null pixels and a zeroed colour mode, so
    // a failed decode can be undone through dispose.
    memset(image, 0, sizeof *image);
    disposableInitL(LOC, &image->disposable, pngDispose);
    image->dataFromLodepng = 1;
    LodePNGState state;
    lodepng_state_init(&state);
    // Without this lodepng would convert to the mode in info_raw, RGBA with 8 bits by default.
    // Switched off, info_raw receives the file's mode instead.
    state.decoder.color_convert = 0;
    state.decoder.read_text_chunks = 0;
    state.decoder.remember_unknown_chunks = 0;
    // A header lodepng cannot read leaves the failure to its own decode.
    size_t limit = 0;
    unsigned w = 0, h = 0;
    if (lodepng_inspect(&w, &h, &state, static_cast<const unsigned char*>(data), size) == 0)
        limit = scanlineBytes(w, h, lodepng_get_bpp(&state.info_png.color), state.info_png.interlace_method != 0);
    if (limit) {
        state.decoder.zlibsettings.custom_zlib = zlibInflate;
        // The callback reads limit through this pointer, so the variable must live until
        // lodepng_decode returns.
        state.decoder.zlibsettings.custom_context = &limit;
    }
    unsigned error = lodepng_decode(&image->data, &image->width, &image->height, &state,
                                    static_cast<const unsigned char*>(data), size);
    // A deep copy, palette included, since the cleanup below frees the state's own.
    if (!error) error = lodepng_color_mode_copy(&image->color, &state.info_raw);
    lodepng_state_cleanup(&state);
    if (error) {
        // Frees whatever pixels the decode left behind; the caller must not dispose the image
        // again.
        dispose(&image->disposable);
        THROW(pngErrorFlags(error), "PNG read error: %s", lodepng_error_text(error));
    }
    pngByteSwap(image);
}

void pngInitFile(LodePNGImage* image, const char* path) {
    // The buffer starts null and its release is registered before the error check, so a failed
    // load and a failed decode take the same way out.
    TRY {
        unsigned char* buffer = nullptr;
        size_t size = 0;
        unsigned error = lodepng_load_file(&buffer, &size, path);
        FINALLY(0, freeLodepng, buffer);
        if (error) THROW(pngErrorFlags(error), "PNG read error: %s", lodepng_error_text(error));
        if (size > UINT32_MAX) THROW(EXC_FORMAT, "PNG read error: %s", "file larger than 4 GiB");
        pngInitMemory(image, (uint32_t)size, buffer);
    } CATCH(EXC_LOW) {
        THROW_CAUSED(exceptionCurrent()->code, "Failed to load %s", path);
    } END_TRY
}

LodePNGImage* pngNewLRaw(Location loc, uint32_t width, uint32_t height, uint32_t colorType, uint32_t bitDepth) {
    return zefNewL(loc, pngInitRaw, width, height, colorType, bitDepth);
}

LodePNGImage* pngNewLMemory(Location loc, uint32_t size, const void* data) {
    return zefNewL(loc, pngInitMemory, size, data);
}

LodePNGImage* pngNewLFile(Location loc, const char* path) { return zefNewL(loc, pngInitFile, path); }

// ---- [SECTION] conversion ----

namespace {

// Gives pngByteSwap the void* signature that FINALLY calls.
void byteSwapV(void* image) { pngByteSwap(static_cast<LodePNGImage*>(image)); }

}  // namespace

void pngConvert(LodePNGImage* destination, LodePNGImage* source) {
    // The source's pixels are changed in place for the duration of the call, so no other thread
    // may read them meanwhile.
    if (destination->width != source->width || destination->height != source->height)
        THROW(EXC_FORMAT, "PNG conversion error: Sizes do not match (%ux%u, %ux%u)", source->width, source->height,
              destination->width, destination->height);
    // lodepng reads and writes 16-bit samples most significant byte first. The
    // source goes back to the machine's order also when the conversion fails.
    pngByteSwap(source);
    // The destination is swapped only after a successful conversion. Going from 16 to 8 bits, that
    // swap does nothing and only the source's matters.
    TRY {
        FINALLY(0, byteSwapV, source);
        unsigned error = lodepng_convert(destination->data, source->data, &destination->color, &source->color,
                                         source->width, source->height);
        if (error) THROW(pngErrorFlags(error), "PNG conversion error: %s", lodepng_error_text(error));
        pngByteSwap(destination);
    } END_TRY
}

// ---- [SECTION] texture uploads ----

namespace {

struct UploadFormat {
    SizedFormat sized;
    int format;
    int type;
};

// Throws for unsuitable modes, so the upload functions call it before they touch any GL state.
UploadFormat uploadFormat(const LodePNGImage* image) {
    SizedFormat sf = pngGetSizedFormat(image);
    const ZefEnumValue_SizedFormat* a = zefAttr_SizedFormat((int32_t)sf);
    return {sf, (int)a->pixelFormat, (int)a->pixelType};
}

// Narrows to 16 bits, so callers check the range first: 65537 would become 1.
TexVec vec(uint32_t x, uint32_t y) { return {(uint16_t)x, (uint16_t)y}; }

// The level's allocation: next powers of two, plus 2 per side with a border.
TexVec paddedSize(uint32_t w, uint32_t h, uint8_t border) {
    // 300x200 becomes 512x256, or 514x258 with a border.
    uint32_t pw = uNextPowerOf2(w) + (border ? 2 : 0);
    uint32_t ph = uNextPowerOf2(h) + (border ? 2 : 0);
    // A width of 40000 fits 16 bits but rounds up to 65536 and is refused. The raw sizes are
    // tested too because uNextPowerOf2 returns 0 above 2^31.
    if (w > 0xFFFF || h > 0xFFFF || pw > 0xFFFF || ph > 0xFFFF)
        THROW(EXC_FORMAT, "Image too large for a texture (%ux%u)", w, h);
    return vec(pw, ph);
}

// A rectangle must lie inside the image, or OpenGL would read past its pixels.
void checkRegion(const LodePNGImage* image, TexVec offset, TexVec size) {
    // Sums are 32-bit, so 60000 + 10000 compares as 70000. A rectangle may touch the image's edge.
    if ((uint32_t)offset.x + size.x > image->width || (uint32_t)offset.y + size.y > image->height)
        THROW(EXC_ARGUMENT, "Region %ux%u at (%u, %u) outside the %ux%u image", size.x, size.y, offset.x, offset.y,
              image->width, image->height);
}

// Lets GL pick a rectangle out of the full pixel block: with rows of 256 pixels and skips of 16
// and 8, reading starts at pixel 8 * 256 + 16 = 2064.
void unpackRegion(Location loc, int rowLength, int skipPixels, int skipRows) {
    glPixelStorei(GL_UNPACK_ROW_LENGTH, rowLength);
    glCheckError(loc, "glPixelStorei(%d, %d)", GL_UNPACK_ROW_LENGTH, rowLength);
    glPixelStorei(GL_UNPACK_SKIP_PIXELS, skipPixels);
    glCheckError(loc, "glPixelStorei(%d, %d)", GL_UNPACK_SKIP_PIXELS, skipPixels);
    glPixelStorei(GL_UNPACK_SKIP_ROWS, skipRows);
    glCheckError(loc, "glPixelStorei(%d, %d)", GL_UNPACK_SKIP_ROWS, skipRows);
}

// Zeros are GL's defaults. Left set, the values would shift the source of later uploads.
void unpackReset(void*) { unpackRegion(LOC, 0, 0, 0); }

// Defines the level at its padded size: in one call when no padding is
// needed, else storage first and the pixels at {0, 0}.
void imageLevel(Tex* tex, int level, int internalFormat, TexVec size, uint8_t border, UploadFormat f,
                const void* pixels) {
    TexVec padded = paddedSize(size.x, size.y, border);
    // With a border the padded size always exceeds the image's, so that case takes the two-step
    // way below.
    if (padded.x == size.x && padded.y == size.y) {
        texImage(tex, level, internalFormat, padded, border, 1, f.format, f.type, pixels);
        return;
    }
    // Passing the pixels with the padded size would make GL read past the image's rows.
    texImage(tex, level, internalFormat, padded, border, 1, f.format, f.type, nullptr);
    texSubImage(tex, TV_0, level, size, 1, f.format, f.type, pixels);
}

}  // namespace

void texImagePNG(Tex* tex, uint8_t border, const LodePNGImage* image) {
    UploadFormat f = uploadFormat(image);
    // Must precede vec, which would cut the size to 16 bits.
    if (image->width > 0xFFFF || image->height > 0xFFFF)
        THROW(EXC_FORMAT, "Image too large for a texture (%ux%u)", image->width, image->height);
    imageLevel(tex, 0, (int)f.sized, vec(image->width, image->height), border, f, image->data);
}

void texImagePNGExt(Tex* tex, int level, TexVec srcOffset, TexVec size, int internalFormat, uint8_t border,
                    const LodePNGImage* image) {
    UploadFormat f = uploadFormat(image);
    // Still outside the TRY: a refused rectangle leaves the pixel-store state untouched.
    checkRegion(image, srcOffset, size);
    TRY {
        unpackRegion(LOC, (int)image->width, srcOffset.x, srcOffset.y);
        FINALLY(0, unpackReset, nullptr);
        imageLevel(tex, level, internalFormat, size, border, f, image->data);
    } END_TRY
}

void texSubImagePNG(Tex* tex, TexVec dstOffset, int level, TexVec srcOffset, TexVec size, const LodePNGImage* image) {
    // Writes into a level that already has storage: nothing is allocated or padded, and
    // checkRegion covers the source rectangle only.
    UploadFormat f = uploadFormat(image);
    checkRegion(image, srcOffset, size);
    TRY {
        unpackRegion(LOC, (int)image->width, srcOffset.x, srcOffset.y);
        FINALLY(0, unpackReset, nullptr);
        texSubImage(tex, dstOffset, level, size, 1, f.format, f.type, image->data);
    } END_TRY
}

void texMipmapPNG(Tex* tex, const LodePNGImage* image) {
    UploadFormat f = uploadFormat(image);
    if (image->width > 0xFFFF || image->height > 0xFFFF)
        THROW(EXC_FORMAT, "Image too large for a texture (%ux%u)", image->width, image->height);
    // Passes a component count from 1 to 4 where texImagePNG passes a sized format, and the
    // image's own size without padding.
    texMipmap(tex, (int)pngGetComponentCount(image), vec(image->width, image->height), 1, f.format, f.type,
              image->data);
}

void pngEncodeL(LodePNGImage* image, unsigned char** out, size_t* size) {
    *out = nullptr;
    *size = 0;
    // lodepng takes 16-bit samples most significant byte first.
    const bool wide = image->color.bitdepth == 16;
    // Changes the caller's pixels until the matching swap after the encode.
    if (wide) pngByteSwap(image);
    // The file keeps the image's own mode: no palette or grey chosen for it.
    LodePNGState state;
    lodepng_state_init(&state);
    state.encoder.auto_convert = 0;
    unsigned error = lodepng_color_mode_copy(&state.info_raw, &image->color);
    // info_raw describes the pixels handed in, info_png the file to write; equal modes mean that
    // no conversion takes place.
    if (!error) error = lodepng_color_mode_copy(&state.info_png.color, &image->color);
    if (!error) error = lodepng_encode(out, size, image->data, image->width, image->height, &state);
    lodepng_state_cleanup(&state);
    // Comes before the error check, so the image is restored on failure as well.
    if (wide) pngByteSwap(image);
    if (error) {
        // Still null when a mode copy failed, which free accepts.
        free(*out);
        *out = nullptr;
        *size = 0;
        THROW(pngErrorFlags(error), "PNG write error: %s", lodepng_error_text(error));
    }
}
