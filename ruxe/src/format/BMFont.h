// Bitmap fonts in the BMFont binary format, version 3 ("BMF3"), the measuring
// functions that wrap UTF-8 text into lines, the layout routine that emits one
// textured quad per glyph, and BmfText, a drawable text of one model builder
// per font page. The page textures are loaded and filled in by the application.
#pragma once

#include <stddef.h>
#include <stdint.h>

#include "Disposable.h"
#include "Exception.h"
#include "GL/ModelBuilder.h"
#include "GL/Texture.h"
#include "Stream.h"
#include "ds/LHMap.h"

// ---- [SECTION] file records (little-endian, as stored) ----

enum : uint32_t { BMF_MAGIC = 0x03464D42 };  // "BMF" and version 3

#pragma pack(push, 1)
struct BmfCommon {
    uint16_t lineHeight;
    uint16_t base;
    uint16_t scaleW;   // page width in texels: divisor of s
    uint16_t scaleH;   // page height in texels: divisor of t
    uint16_t pages;
    uint8_t flags[5];
};

struct BmfGlyph {
    uint32_t id;
    uint16_t x;
    uint16_t y;
    uint16_t width;
    uint16_t height;
    int16_t xoffset;
    int16_t yoffset;
    int16_t xadvance;
    uint8_t page;
    uint8_t channel;
};

struct BmfKerning {
    uint32_t first;
    uint32_t second;
    int16_t amount;
};
#pragma pack(pop)
static_assert(sizeof(BmfCommon) == 15 && sizeof(BmfGlyph) == 20 && sizeof(BmfKerning) == 10,
              "BMFont records have their file sizes");

// ---- [SECTION] fonts ----

struct BMFont {
    Disposable disposable;
    uint8_t* info;           // info payload: 14 attribute bytes, then the font name
    BmfCommon* common;
    char** pageNames;        // common->pages names; the first is the start of the owned pages block
    uint32_t charCount;
    BmfGlyph* chars;
    uint32_t kerningCount;
    BmfKerning* kernings;    // NULL without a kerning block
    LHMap charMap;           // code point -> BmfGlyph*
    LHMap kerningMap;        // {first, second} -> amount (ASlot.i)
    uint8_t mono;            // the font name has the word "mono": glyphs are as wide as their advance
    Tex** pageTextures;      // common->pages entries, filled by the application; not owned
};

// The kind of the kerning map's keys: two u32 words {first, second}.
RUXE_API uint64_t kerningKeyHash(const void* key);
RUXE_API bool kerningKeyEquals(const void* stored, const void* probe);
RUXE_API void kerningKeyRef(void* keyWord);
RUXE_API void kerningKeyUnref(const void* key);

// Reads to the end of the stream (which stays open). Format errors throw EXC_FORMAT (0xF00);
// the half-built font is disposed before any failure passes on.
RUXE_API void bmfInit(BMFont* font, InputStream* stream);
// Rethrows a failure as "Failed to read %s" (same code, caused by it).
RUXE_API void bmfInitFile(BMFont* font, const char* path);
RUXE_API BMFont* bmfNewL(Location loc, InputStream* stream);
RUXE_API BMFont* bmfNewLFile(Location loc, const char* path);
RUXE_API void bmfDispose(Disposable* d);

// The font name of the info block ("" when there is none).
RUXE_API const char* bmfName(const BMFont* font);
// The glyph of a code point, or NULL.
RUXE_API const BmfGlyph* bmfGlyph(const BMFont* font, uint32_t codePoint);
// Pixels added between the two glyphs; 0 for a pair without an entry.
RUXE_API int32_t bmfKerning(const BMFont* font, uint32_t first, uint32_t second);

// ---- [SECTION] measuring ----
// maxWidth of 0 or less is unlimited; lineHeight of 0 or less is the font's.

RUXE_API const char* bmfLineStart(const BMFont* font, const char* p);
RUXE_API const char* bmfLineEnd(const BMFont* font, const char* p, int maxWidth);
RUXE_API int bmfLineWidth(const BMFont* font, const char* start, const char* end);
RUXE_API int bmfWidth(const BMFont* font, const char* text, int maxWidth);
RUXE_API int bmfHeight(const BMFont* font, const char* text, int lineHeight, int maxWidth);

// ---- [SECTION] layout ----

typedef void (*BmfQuadFn)(void* data, const BmfGlyph* glyph, int left, int top, float s0, float t0, int right,
                          int bottom, float s1, float t1);

// alignX 0 starts every line at x 0, 0.5 centres it on 0, 1 ends it at 0;
// alignY places the whole block likewise (y grows downward).
RUXE_API void bmfBuild(const BMFont* font, const char* text, int lineHeight, int maxWidth, float alignX, float alignY,
                       void* data, BmfQuadFn quad);

// ---- [SECTION] drawable text ----

struct BmfText {
    Disposable disposable;
    BMFont* font;             // not owned
    ModelBuilder* builders;   // one per font page, bound to the text
};

RUXE_API void bmfTextInit(BmfText* text, BMFont* font);
RUXE_API BmfText* bmfTextNewL(Location loc, BMFont* font);
RUXE_API void bmfTextDispose(Disposable* d);
// Appends the layout of string; call bmfTextClear first to replace it.
RUXE_API void bmfTextBuild(BmfText* text, const char* string, int lineHeight, int maxWidth, float alignX, float alignY);
RUXE_API void bmfTextClear(BmfText* text);
// Binds each page texture and draws its builder; sets no other state.
RUXE_API void bmfTextRender(BmfText* text);
