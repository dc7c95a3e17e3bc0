// BMFont binary fonts: reader, measuring, layout and drawable texts.
#include "format/BMFont.h"

#include <limits.h>
#include <math.h>
#include <string.h>

#include "Memory.h"
#include "Struts.h"
#include "math/Vector.h"

// ---- [SECTION] kerning keys ----

RUXE_API uint64_t kerningKeyHash(const void* key) {
    // The first code point fills the high half and the second the low half, so different pairs
    // give different hashes and {65, 86} is not mixed up with {86, 65}.
    const uint32_t* k = static_cast<const uint32_t*>(key);
    return ((uint64_t)k[0] << 32) + k[1];
}

RUXE_API bool kerningKeyEquals(const void* stored, const void* probe) {
    const uint32_t* a = static_cast<const uint32_t*>(stored);
    const uint32_t* b = static_cast<const uint32_t*>(probe);
    return a[0] == b[0] && a[1] == b[1];
}

// The map hands over the address of its key word, which is redirected here to a heap copy of the
// two code points. This lets bmfInit insert with a key array on its stack; kerningKeyUnref frees
// the copy.
RUXE_API void kerningKeyRef(void* keyWord) {
    const void** word = static_cast<const void**>(keyWord);
    void* copy = omallocL(LOC, 8);
    memcpy(copy, *word, 8);
    *word = copy;
}

RUXE_API void kerningKeyUnref(const void* key) { ofree(LOC, const_cast<void*>(key)); }

namespace {

const LHMapKeyKind KERNING_KEY = {kerningKeyHash, kerningKeyEquals, kerningKeyRef, kerningKeyUnref};

enum : uint8_t { BLOCK_INFO = 1, BLOCK_COMMON = 2, BLOCK_PAGES = 3, BLOCK_CHARS = 4, BLOCK_KERNING = 5 };
// The font name starts 14 bytes into the info block and runs to its terminator.
enum : uint32_t { INFO_FIXED = 14 };

// These characters are where bmfLineEnd may wrap. A no-break space is not among them, so it holds
// its neighbours together.
bool isWhite(uint32_t c) { return c == ' ' || c == '\t' || c == '\n' || c == '\v' || c == '\f' || c == '\r'; }

char lower(char c) { return c >= 'A' && c <= 'Z' ? (char)(c - 'A' + 'a') : c; }

// A word of the name (at its start or after a space) that is "mono" in any case.
bool nameIsMono(const char* name) {
    for (const char* w = name; *w;) {
        bool match = true;
        // The comparison stops at the first mismatch, the terminator included, so a name shorter
        // than four letters is not read past its end.
        for (int i = 0; i < 4; i++)
            if (lower(w[i]) != "mono"[i]) {
                match = false;
                break;
            }
        // The word must end here as well: "Sans Mono" matches, "Monospace" does not, since its
        // fifth letter is an s.
        if (match && (w[4] == 0 || w[4] == ' ')) return true;
        const char* space = strchr(w, ' ');
        if (!space) break;
        w = space + 1;
    }
    return false;
}

// A payload is allocated only when the stream still holds it, so a forged
// size cannot ask for gigabytes.
uint8_t* readPayload(InputStream* stream, uint32_t size) {
    if (size > stream->remaining) THROW(EXC_END_OF_STREAM, "Unexpected end of stream");
    // An empty payload still gets a one-byte block. bmfInit tells a block that was read from a
    // missing one by its pointer, so an empty chars block counts as present.
    uint8_t* block = static_cast<uint8_t*>(omallocL(LOC, size ? size : 1));
    TRY {
        FINALLY(EXC_ANY, deferredDel, block);
        inputStreamReadFullyL(stream, LOC, size, block);
    } END_TRY
    return block;
}

// Assembles the value lowest byte first, whatever the byte order of the machine: 01 02 00 00 gives
// 513.
uint32_t readU32(InputStream* stream) {
    uint8_t b[4];
    inputStreamReadFullyL(stream, LOC, 4, b);
    return (uint32_t)b[0] | (uint32_t)b[1] << 8 | (uint32_t)b[2] << 16 | (uint32_t)b[3] << 24;
}

// Splits one block of consecutive zero-terminated names into pointers, without copying them. The
// number of names comes from the common block, which must therefore have been read already.
void readPages(BMFont* font, InputStream* stream, uint32_t size) {
    uint32_t count = font->common->pages;
    font->pageNames = static_cast<char**>(ocallocL(LOC, (count ? count : 1) * sizeof(char*)));
    char* block = reinterpret_cast<char*>(readPayload(stream, size));
    if (count == 0) {
        // No page would own the block: drop it instead of leaking it.
        ofree(LOC, block);
        return;
    }
    // The first pointer doubles as the owner of the whole block. It is set before the names are
    // checked, so that bmfDispose can free the block when one of the checks throws.
    font->pageNames[0] = block;
    uint32_t start = 0;
    for (uint32_t i = 0; i < count; i++) {
        // Each name must start inside the block. For "a.png" and "b.png", 12 bytes with
        // terminators, the starts are 0 and 6; a third page would start at 12 and is refused.
        if (start >= size) THROW(EXC_FORMAT, "Page %u is out of bounds: %u / %u", i, start, size);
        font->pageNames[i] = block + start;
        const void* zero = memchr(block + start, 0, size - start);
        if (!zero) THROW(EXC_FORMAT, "Missing null terminator for page %u", i);
        start = (uint32_t)(static_cast<const char*>(zero) - block) + 1;
    }
}

}  // namespace

// ---- [SECTION] reading ----

RUXE_API void bmfInit(BMFont* font, InputStream* stream) {
    // The magic is checked before the font is touched, so a stream of another format leaves the
    // record as it was.
    uint32_t magic = readU32(stream);
    if (magic != BMF_MAGIC) THROW(EXC_FORMAT, "Expected BMF3, got: %#x", magic);
    // The record is zeroed before its finalizer is registered. bmfDispose can then run after a
    // failure at any block and tell by null pointers what was never set up.
    TRY {
        memset(font, 0, sizeof *font);
        disposableInitL(LOC, &font->disposable, bmfDispose);
        font->disposable.name = "BMFont";
        // Any failure, out of memory included, releases what was read.
        FINALLY(EXC_ANY, disposeV, font);
        lhMapInit(&font->charMap, 127, &LH_MAP_KEY_REF, &LH_MAP_VAL_REF);
        lhMapInit(&font->kerningMap, 127, &KERNING_KEY, &LH_MAP_VAL_REF);
        bool pagesRead = false;
        for (;;) {
            uint8_t type;
            // Reading nothing ends the file normally only here, between two blocks, where a type
            // byte would stand.
            if (stream->read(stream, 1, &type) == 0) break;
            uint32_t size = readU32(stream);
            switch (type) {
            case BLOCK_INFO: {
                if (font->info) THROW(EXC_FORMAT, "Duplicate info block");
                // At least 15 bytes are needed: the 14 fixed ones and the terminator of a possibly
                // empty name.
                if (size <= INFO_FIXED)
                    THROW(EXC_FORMAT, "Bad info block size %u, must be at greater than %zu", size, (size_t)INFO_FIXED);
                font->info = readPayload(stream, size);
                // With the last byte known to be 0, nameIsMono and bmfName can treat the name as a
                // C string that ends inside the payload.
                if (font->info[size - 1] != 0) THROW(EXC_FORMAT, "Missing null terminator for font name");
                font->mono = nameIsMono(reinterpret_cast<const char*>(font->info + INFO_FIXED));
                break;
            }
            case BLOCK_COMMON: {
                if (font->common) THROW(EXC_FORMAT, "Duplicate common block");
                // The payload is used in place as a BmfCommon, so its size must match the struct
                // exactly.
                if (size != sizeof(BmfCommon))
                    THROW(EXC_FORMAT, "Bad common block size %u, expected %zu", size, sizeof(BmfCommon));
                font->common = reinterpret_cast<BmfCommon*>(readPayload(stream, size));
                uint32_t pages = font->common->pages;
                // One texture slot per page, all null at first; bmfTextRender skips the bind for
                // slots that are still null.
                font->pageTextures = static_cast<Tex**>(ocallocL(LOC, (pages ? pages : 1) * sizeof(Tex*)));
                break;
            }
            case BLOCK_PAGES:
                // readPages takes the number of names from common->pages, so this order of blocks
                // is required.
                if (!font->common) THROW(EXC_FORMAT, "Missing common block before pages block");
                if (pagesRead) THROW(EXC_FORMAT, "Duplicate pages block");
                pagesRead = true;
                readPages(font, stream, size);
                break;
            case BLOCK_CHARS: {
                if (font->chars) THROW(EXC_FORMAT, "Duplicate chars block");
                if (size % sizeof(BmfGlyph))
                    THROW(EXC_FORMAT, "Chars block size %u is not a multiple of the char struct size %zu", size,
                          sizeof(BmfGlyph));
                font->chars = reinterpret_cast<BmfGlyph*>(readPayload(stream, size));
                font->charCount = size / (uint32_t)sizeof(BmfGlyph);
                for (uint32_t i = 0; i < font->charCount; i++) {
                    ASlot v;
                    // The map values point into the chars array, which must therefore stay in
                    // place as long as the map is used.
                    v.v = &font->chars[i];
                    lhMapPut(&font->charMap, (const void*)(uintptr_t)font->chars[i].id, v);
                }
                break;
            }
            case BLOCK_KERNING: {
                if (font->kernings) THROW(EXC_FORMAT, "Duplicate kerning pairs block");
                if (size % sizeof(BmfKerning))
                    THROW(EXC_FORMAT,
                          "Kerning pairs block size %u is not a multiple of the kerning pair struct size %zu", size,
                          sizeof(BmfKerning));
                font->kernings = reinterpret_cast<BmfKerning*>(readPayload(stream, size));
                font->kerningCount = size / (uint32_t)sizeof(BmfKerning);
                for (uint32_t i = 0; i < font->kerningCount; i++) {
                    const BmfKerning& k = font->kernings[i];
                    // This key lives on the stack for one iteration; the map keeps the copy made
                    // by kerningKeyRef.
                    uint32_t key[2] = {k.first, k.second};
                    ASlot v;
                    // The amount itself goes into the slot, so unlike charMap this map holds no
                    // pointers into the array it was filled from.
                    v.i = (int64_t)k.amount;
                    lhMapPut(&font->kerningMap, key, v);
                }
                break;
            }
            default: THROW(EXC_FORMAT, "Unknown block type %#x", (unsigned)type);
            }
        }
        if (!font->chars) THROW(EXC_FORMAT, "Missing chars block");
        if (!pagesRead) THROW(EXC_FORMAT, "Missing pages block");
        if (!font->common) THROW(EXC_FORMAT, "Missing common block");
        if (!font->info) THROW(EXC_FORMAT, "Missing info block");
        // Layout indexes the page builders and textures by the glyph's page.
        for (uint32_t i = 0; i < font->charCount; i++)
            if (font->chars[i].page >= font->common->pages)
                THROW(EXC_FORMAT, "Glyph %u is on page %u of %u", font->chars[i].id, (unsigned)font->chars[i].page,
                      (unsigned)font->common->pages);
    } END_TRY
}

RUXE_API void bmfInitFile(BMFont* font, const char* path) {
    // Outside the body: the finalizer runs when the frame is left, after the body's scope.
    InputStream stream;
    // The close is registered only once the stream is open, so a failed open closes nothing;
    // afterwards it runs on success and on failure alike.
    TRY {
        stream = fileInputStream(path);
        FINALLY(0, inputStreamCloseV, &stream);
        bmfInit(font, &stream);
    } CATCH(EXC_LOW) {
        // Keeps the original code, so callers can still tell a format error from an I/O error, and
        // adds the path to the message.
        THROW_CAUSED(exceptionCurrent()->code, "Failed to read %s", path);
    } END_TRY
}

RUXE_API BMFont* bmfNewL(Location loc, InputStream* stream) { return zefNewL(loc, bmfInit, stream); }

RUXE_API BMFont* bmfNewLFile(Location loc, const char* path) { return zefNewL(loc, bmfInitFile, path); }

// Also serves as cleanup for a half-read font, so each part may still be unset. The cast relies on
// disposable staying the first member of BMFont.
RUXE_API void bmfDispose(Disposable* d) {
    BMFont* font = reinterpret_cast<BMFont*>(d);
    ofree(LOC, font->kernings);
    ofree(LOC, font->chars);
    // The names share the block owned by the first pointer. It must be freed before pageNames, and
    // before common, whose page count is read here. With no pages, readPages has already dropped
    // the block.
    if (font->pageNames && font->common && font->common->pages > 0) ofree(LOC, font->pageNames[0]);
    ofree(LOC, font->pageNames);
    ofree(LOC, font->common);
    ofree(LOC, font->info);
    // Only the array of pointers is freed here, not the textures they refer to.
    ofree(LOC, font->pageTextures);
    // Null buckets mean that reading failed before this map was set up.
    if (font->charMap.buckets) lhMapUninit(&font->charMap);
    if (font->kerningMap.buckets) lhMapUninit(&font->kerningMap);
    font->kernings = nullptr;
    font->chars = nullptr;
    font->pageNames = nullptr;
    font->common = nullptr;
    font->info = nullptr;
    font->pageTextures = nullptr;
}

RUXE_API const char* bmfName(const BMFont* font) {
    return font->info ? reinterpret_cast<const char*>(font->info + INFO_FIXED) : "";
}

// The code point itself is the key word, as in bmfInit. Callers must be ready for null, which the
// measuring and layout loops treat as a character to skip.
RUXE_API const BmfGlyph* bmfGlyph(const BMFont* font, uint32_t codePoint) {
    return static_cast<const BmfGlyph*>(lhMapGet(&font->charMap, (const void*)(uintptr_t)codePoint).v);
}

// The order of the pair matters. Without any pairs the lookup is skipped, which also keeps fonts
// that have no kerning block off the map.
RUXE_API int32_t bmfKerning(const BMFont* font, uint32_t first, uint32_t second) {
    if (!font->kerningCount) return 0;
    uint32_t key[2] = {first, second};
    return (int32_t)lhMapGet(&font->kerningMap, key).i;
}

// ---- [SECTION] measuring ----

namespace {

// Right edge of a glyph for measuring. Monospaced fonts count the full advance, so all columns are
// equally wide; others count the glyph's width. At 20, with advance 9 and width 7, this gives 29
// or 27.
int glyphRight(const BMFont* font, const BmfGlyph* g, int penPlusKern) {
    return penPlusKern + (font->mono ? g->xadvance : g->width);
}

}  // namespace

// Steps over exactly one break: a CR LF or LF CR pair, a single line end, or one whitespace
// character. When a line was cut inside a word, nothing is skipped and the next line starts at p.
RUXE_API const char* bmfLineStart(const BMFont*, const char* p) {
    if (*p == '\r') return p[1] == '\n' ? p + 2 : p + 1;
    if (*p == '\n') return p[1] == '\r' ? p + 2 : p + 1;
    if (*p && isWhite((unsigned char)*p)) return p + 1;
    return p;
}

// Returns where the line starting at p ends: at a line end, at the terminator, or at the wrap
// position. The break character itself is left for bmfLineStart, and the two are called in turn to
// walk a text.
RUXE_API const char* bmfLineEnd(const BMFont* font, const char* p, int maxWidth) {
    // A maxWidth of 0 or less turns wrapping off.
    int limit = maxWidth > 0 ? maxWidth : INT_MAX;
    int pen = 0;
    uint32_t previous = 0;
    const char* breakAt = nullptr;
    while (*p) {
        if (*p == '\n' || *p == '\r') return p;
        uint32_t c;
        int n = utf8Decode(&c, p);
        const BmfGlyph* g = bmfGlyph(font, c);
        // Characters without a glyph take no room and leave previous alone, so kerning applies
        // across them.
        if (g) {
            int kern = bmfKerning(font, previous, c);
            // The test on previous lets the first glyph stay even when it is wider than the limit;
            // otherwise a narrow limit would give empty lines without end. In a monospaced font
            // with advance 10 and no kerning, "ab cdef" at limit 50 overflows at e (60) and goes
            // back to the space, leaving "ab" and "cdef".
            if (previous != 0 && glyphRight(font, g, pen + kern) > limit) return breakAt ? breakAt : p;
            previous = c;
            // Noted only after the width test, so breakAt refers to whitespace that still fitted.
            if (isWhite(c)) breakAt = p;
            pen += kern + g->xadvance;
        }
        p += n;
    }
    return p;
}

RUXE_API int bmfLineWidth(const BMFont* font, const char* start, const char* end) {
    int pen = 0, right = 0;
    uint32_t previous = 0;
    for (const char* p = start; p < end && *p;) {
        uint32_t c;
        p += utf8Decode(&c, p);
        const BmfGlyph* g = bmfGlyph(font, c);
        if (!g) continue;
        int kern = bmfKerning(font, previous, c);
        // Overwritten for each glyph, so the result is the right edge of the last one rather than
        // the pen. Two glyphs of advance 9 and width 7 measure 16, or 18 in a monospaced font.
        right = glyphRight(font, g, pen + kern);
        pen += kern + g->xadvance;
        previous = c;
    }
    return right;
}

RUXE_API int bmfWidth(const BMFont* font, const char* text, int maxWidth) {
    int widest = 0;
    for (const char* p = text; *p;) {
        const char* end = bmfLineEnd(font, p, maxWidth);
        int w = bmfLineWidth(font, p, end);
        if (w > widest) widest = w;
        p = bmfLineStart(font, end);
    }
    return widest;
}

RUXE_API int bmfHeight(const BMFont* font, const char* text, int lineHeight, int maxWidth) {
    if (lineHeight <= 0) lineHeight = font->common->lineHeight;
    int height = 0;
    // A line is counted when text remains at its start, so "a\n" is one line high while "a\n\nb"
    // is three. bmfBuild follows the same rule, which keeps vertical alignment in step with what
    // it places.
    for (const char* p = text; *p;) {
        p = bmfLineStart(font, bmfLineEnd(font, p, maxWidth));
        height += lineHeight;
    }
    return height;
}

// ---- [SECTION] layout ----

RUXE_API void bmfBuild(const BMFont* font, const char* text, int lineHeight, int maxWidth, float alignX, float alignY,
                       void* data, BmfQuadFn quad) {
    if (lineHeight <= 0) lineHeight = font->common->lineHeight;
    const char* lineEnd = bmfLineEnd(font, text, maxWidth);
    int lineWidth = bmfLineWidth(font, text, lineEnd);
    int height = bmfHeight(font, text, lineHeight, maxWidth);
    // The alignments are fractions of the line width and of the total height: 0 starts at the
    // origin, 0.5 centres, 1 ends there. Truncation keeps the pen on whole pixels: width 101 at
    // 0.5 gives -50.
    int penX = -(int)truncf((float)lineWidth * alignX);
    int y = -(int)truncf((float)height * alignY);
    uint32_t previous = 0;
    float sw = (float)font->common->scaleW, sh = (float)font->common->scaleH;
    const char* p = text;
    for (;;) {
        // Equality is enough because p advances by the same utf8Decode steps that bmfLineEnd took.
        // The loop repeats for empty lines: in "a\n\nb" with line height 20, y goes to 20 for the
        // empty line and to 40 for b.
        while (p == lineEnd) {
            const char* q = bmfLineStart(font, p);
            if (!*q) return;
            lineEnd = bmfLineEnd(font, q, maxWidth);
            lineWidth = bmfLineWidth(font, q, lineEnd);
            y += lineHeight;
            p = q;
            // An empty line only moves y. Pen and kerning state are reset for a line that has
            // text, aligned by its own width.
            if (lineEnd != q) {
                penX = -(int)truncf((float)lineWidth * alignX);
                previous = 0;
            }
        }
        if (!*p) return;
        uint32_t c;
        p += utf8Decode(&c, p);
        const BmfGlyph* g = bmfGlyph(font, c);
        if (!g) continue;
        int kern = bmfKerning(font, previous, c);
        // The glyph's offsets shift only its quad. The pen moves by kerning and advance alone, so
        // they do not add up along the line.
        int left = penX + kern + g->xoffset;
        int top = y + g->yoffset;
        // Texture coordinates are fractions of the page size: x 64 on a page 256 wide gives 0.25.
        quad(data, g, left, top, (float)g->x / sw, (float)g->y / sh, left + g->width, top + g->height,
             (float)(g->x + g->width) / sw, (float)(g->y + g->height) / sh);
        penX += kern + g->xadvance;
        previous = c;
    }
}

// ---- [SECTION] drawable text ----

namespace {

// Receives each quad from bmfBuild and adds it to the builder of the glyph's page, since each page
// is drawn with its own texture. bmfInit has checked that the page number is within the builder
// array.
void textQuad(void* data, const BmfGlyph* g, int left, int top, float s0, float t0, int right, int bottom, float s1,
              float t1) {
    BmfText* text = static_cast<BmfText*>(data);
    ModelBuilder* b = &text->builders[g->page];
    float l = (float)left, t = (float)top, r = (float)right, bo = (float)bottom;
    // The corners go around the quad from the top left, each paired with its own texture corner;
    // another order would twist the quad or its image.
    mbVertex(b, V2{l, t}, V2{s0, t0});
    mbVertex(b, V2{r, t}, V2{s1, t0});
    mbVertex(b, V2{r, bo}, V2{s1, t1});
    mbVertex(b, V2{l, bo}, V2{s0, t1});
}

// A font not loaded (no display: the game's data built without drawing) has no pages.
uint32_t pageCount(const BmfText* text) { return text->font->common ? text->font->common->pages : 0; }

}  // namespace

// The text keeps a pointer to the font without owning it. Building, clearing and rendering all
// read the font, so it must outlive those uses.
RUXE_API void bmfTextInit(BmfText* text, BMFont* font) {
    memset(text, 0, sizeof *text);
    disposableInitL(LOC, &text->disposable, bmfTextDispose);
    text->disposable.name = "BmfText";
    TRY {
        FINALLY(EXC_ANY, disposeV, text);
        text->font = font;
        uint32_t pages = pageCount(text);
        text->builders = static_cast<ModelBuilder*>(ocallocL(LOC, (pages ? pages : 1) * sizeof(ModelBuilder)));
        for (uint32_t i = 0; i < pages; i++) {
            // Two floats of position and two of texture coordinate match the two V2 arguments that
            // textQuad passes for each vertex.
            MeshAttribute layout[2] = {{VA_POSITION, 2, DT_FLOAT, 0, nullptr},
                                       {VA_TEXTURE_COORDINATE, 2, DT_FLOAT, 0, nullptr}};
            modelBuilderInitN(&text->builders[i], PT_QUADS, 128, 2, layout);
            // Bound only after its own init succeeded, so a failure on a later page leaves no
            // unfinished builder bound to the text.
            bindDisposal(&text->disposable, &text->builders[i].disposable);
        }
    } END_TRY
}

RUXE_API BmfText* bmfTextNewL(Location loc, BMFont* font) {
    return zefNewL(loc, bmfTextInit, font);
}

// Frees just the array; the builders in it are tied to the text through bindDisposal. The cast
// needs disposable to stay the first member.
RUXE_API void bmfTextDispose(Disposable* d) {
    BmfText* text = reinterpret_cast<BmfText*>(d);
    ofree(LOC, text->builders);
    text->builders = nullptr;
}

// Does not clear the builders first. Call bmfTextClear before it when the earlier quads should not
// stay, or build several strings in a row to draw them together.
RUXE_API void bmfTextBuild(BmfText* text, const char* string, int lineHeight, int maxWidth, float alignX,
                           float alignY) {
    bmfBuild(text->font, string, lineHeight, maxWidth, alignX, alignY, text, textQuad);
}

// Empties the builder of each page but keeps the builders themselves, so the text can be built
// again. With a font that was not loaded the loop does nothing.
RUXE_API void bmfTextClear(BmfText* text) {
    for (uint32_t i = 0, n = pageCount(text); i < n; i++) mbClear(&text->builders[i]);
}

RUXE_API void bmfTextRender(BmfText* text) {
    for (uint32_t i = 0, n = pageCount(text); i < n; i++) {
        // The texture is looked up at each render, so pageTextures may be filled in after the text
        // was built.
        if (text->font->pageTextures[i]) texBind(text->font->pageTextures[i]);
        render(&text->builders[i].mesh);
    }
}
