// PNG images decoded by lodepng in the file's own colour type and bit depth,
// their conversions, and their upload into textures. 16-bit samples are held
// in the machine's byte order (least significant byte first), as OpenGL
// takes DT_UNSIGNED_SHORT data.
#pragma once

#include <lodepng.h>
#include <stdint.h>

#include "Disposable.h"
#include "Exception.h"
#include "GL/Texture.h"

struct LodePNGImage {
    Disposable disposable;
    unsigned char* data;    // rows from the top, no padding between rows
    uint32_t width;
    uint32_t height;
    LodePNGColorMode color; // owned
    // Decoded pixels come from lodepng's malloc and go back with free; raw
    // images are the engine allocator's and go back with ofree.
    uint8_t dataFromLodepng;
};

// An empty image of that size and mode with uninitialised pixels. Throws EXC_FORMAT (0xF00)
// "Unsuitable png color type %i" for palette and unknown types.
RUXE_API void pngInitRaw(LodePNGImage* image, uint32_t width, uint32_t height, uint32_t colorType, uint32_t bitDepth);
// Decodes a PNG held in memory. On failure the image has been disposed and
// "PNG read error: %s" is thrown with the code of pngErrorFlags.
RUXE_API void pngInitMemory(LodePNGImage* image, uint32_t size, const void* data);
// Reads and decodes a file; failures are rethrown as "Failed to load %s"
// (same code, caused by the first) unless out of memory.
RUXE_API void pngInitFile(LodePNGImage* image, const char* path);
RUXE_API LodePNGImage* pngNewLRaw(Location loc, uint32_t width, uint32_t height, uint32_t colorType,
                                  uint32_t bitDepth);
RUXE_API LodePNGImage* pngNewLMemory(Location loc, uint32_t size, const void* data);
RUXE_API LodePNGImage* pngNewLFile(Location loc, const char* path);
RUXE_API void pngDispose(Disposable* d);

// Encodes the image as a PNG file's bytes in its own colour mode, never
// converted to a smaller one (16-bit samples are swapped for the encoder and
// back). The block is lodepng's: release it with free. An encoder error e throws pngErrorFlags(e) with
// "PNG write error: %s" and lodepng's text for e.
RUXE_API void pngEncodeL(LodePNGImage* image, unsigned char** out, size_t* size);

// 1 grey, 2 grey and alpha, 3 RGB, 4 RGBA; throws EXC_FORMAT (0xF00) for other colour types.
RUXE_API uint32_t pngGetComponentCount(const LodePNGImage* image);
// The sized format of the image; throws EXC_FORMAT (0xF00) for bit depths other than 8 and
// 16 ("Unsuitable png bit depth %i") and as pngGetComponentCount.
RUXE_API SizedFormat pngGetSizedFormat(const LodePNGImage* image);
// Converts the source's pixels into the destination's mode; the destination's
// block must already have that mode's size (pngInitRaw). Sizes must match.
RUXE_API void pngConvert(LodePNGImage* destination, LodePNGImage* source);
// Swaps the bytes of every 16-bit sample; nothing for other bit depths.
RUXE_API void pngByteSwap(LodePNGImage* image);
// lodepng error number to engine code: 0 none, 78/79 EXC_IO (0xF0), 83 out of memory, else EXC_FORMAT (0xF00).
RUXE_API uint32_t pngErrorFlags(uint32_t error);
RUXE_API const char* lodepng_color_type_name(uint32_t colorType);

// Level 0 from the whole image, allocated at the next powers of two (plus 2
// per side with a border); padding texels are left undefined.
RUXE_API void texImagePNG(Tex* tex, uint8_t border, const LodePNGImage* image);
// One level from a rectangle of the image, with the caller's internal format.
RUXE_API void texImagePNGExt(Tex* tex, int level, TexVec srcOffset, TexVec size, int internalFormat, uint8_t border,
                             const LodePNGImage* image);
RUXE_API void texSubImagePNG(Tex* tex, TexVec dstOffset, int level, TexVec srcOffset, TexVec size,
                             const LodePNGImage* image);
// The texture with a full mipmap chain built from the image.
RUXE_API void texMipmapPNG(Tex* tex, const LodePNGImage* image);
