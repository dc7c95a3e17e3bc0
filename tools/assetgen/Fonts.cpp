/*
 * Turns the choices in fonts.txt into BMFont files and PNG pages of glyphs. genFonts reads the
 * choices, checks the page textures in the catalogue and then calls makeFont for each Fonts entry,
 * sharing one FreeType library. The Textures catalogue decides how many pages a font has, while
 * makeFont finds the page size. In makeFont the order matters: glyphs are rendered, spread over
 * the pages and packed before anything is written, because the PNGs and the .fnt both use the
 * packed positions. A failure puts its text in error and returns false, and files already written
 * are not removed here.
 */
#include "Fonts.h"
#include "Textures.h"

#include <ft2build.h>
#include FT_FREETYPE_H

#include <algorithm>
#include <cstring>
#include <set>

// ---- [SECTION] font choices ----

static bool parseCode(const std::string& s, uint32_t& v) {
    // Takes 0x and one to six hex digits; the length limit keeps v within 24 bits, so the sum
    // below cannot overflow.
    if (s.size() < 3 || s[0] != '0' || (s[1] != 'x' && s[1] != 'X') || s.size() > 8) return false;
    v = 0;
    for (size_t i = 2; i < s.size(); i++) {
        char c = s[i];
        int d = c >= '0' && c <= '9' ? c - '0' : c >= 'a' && c <= 'f' ? c - 'a' + 10 : c >= 'A' && c <= 'F' ? c - 'A' + 10 : -1;
        if (d < 0) return false;
        // For "0x41" v goes 0, 4, then 4 * 16 + 1 = 65.
        v = v * 16 + uint32_t(d);
    }
    // Six digits can reach 0xFFFFFF, past the last Unicode code point. v has been overwritten even
    // when this returns false.
    return v <= 0x10FFFF;
}

bool fontReadChoices(const std::string& path, FontChoices& out, std::string& error) {
    std::string text;
    if (!genReadFile(path, text, error)) return false;
    // Cleared only once the file is read, so an unreadable file leaves out as it was; a bad line
    // leaves the fonts read so far and no chars.
    out = FontChoices{};
    // The set sorts the code points and merges overlapping ranges, which gives out.chars its
    // sorted, distinct order.
    std::set<uint32_t> chars;
    int lineNo = 0;
    size_t pos = 0;
    while (pos < text.size()) {
        size_t end = text.find('\n', pos);
        if (end == std::string::npos) end = text.size();
        std::string line = text.substr(pos, end - pos);
        pos = end + 1;
        lineNo++;
        if (!line.empty() && line.back() == '\r') line.pop_back();
        if (line.empty() || line[0] == '#') continue;
        std::vector<std::string> f;
        for (size_t a = 0; a <= line.size();) {
            size_t b = line.find(' ', a);
            if (b == std::string::npos) b = line.size();
            // Runs of spaces produce no empty fields. Tabs do not separate.
            if (b > a) f.push_back(line.substr(a, b - a));
            a = b + 1;
        }
        // Returns false so that callers can return its result directly. lineNo also counts blank
        // and comment lines, so it matches an editor.
        auto fail = [&](const std::string& what) {
            error = path + ":" + std::to_string(lineNo) + ": " + what;
            return false;
        };
        if (f[0] == "font") {
            if (f.size() != 4) return fail("expected: font NAME FILE PIXELS");
            FontChoice c{f[1], f[2], std::atoi(f[3].c_str())};
            // atoi gives 0 for text that does not start with a number, and the lower bound turns
            // that down.
            if (c.pixels < 4 || c.pixels > 200) return fail("bad pixel size " + f[3]);
            // makeFont appends this name to the folder path, so a slash would lead to another
            // directory.
            if (c.file.find('/') != std::string::npos) return fail("the font file is a name in the DejaVu folder");
            out.fonts.push_back(c);
        } else if (f[0] == "chars") {
            for (size_t i = 1; i < f.size(); i++) {
                size_t dash = f[i].find('-');
                uint32_t a, b;
                if (dash == std::string::npos) {
                    if (!parseCode(f[i], a)) return fail("bad code point " + f[i]);
                    b = a;
                } else if (!parseCode(f[i].substr(0, dash), a) || !parseCode(f[i].substr(dash + 1), b) || b < a) {
                    return fail("bad range " + f[i]);
                }
                // 0x20-0x7E adds 95 characters. parseCode caps b at 0x10FFFF, so c cannot wrap
                // round and loop for ever.
                for (uint32_t c = a; c <= b; c++) chars.insert(c);
            }
        } else {
            return fail("unknown line " + f[0]);
        }
    }
    out.chars.assign(chars.begin(), chars.end());
    return true;
}

int fontPageCount(const CatalogueSet& set, const std::string& font) {
    const Catalogue* tex = catFind(set, "Textures");
    if (!tex) return 0;
    std::set<std::string> pages;
    for (const CatEntry& e : tex->entries)
        if (e.names.size() == 2 && e.names[0] == "fonts") pages.insert(e.names[1]);
    // Counts up from _1 and stops at the first gap: with _1, _2 and _4 present the result is 2,
    // and genFonts then rejects _4 as unowned.
    int n = 0;
    while (pages.count(font + "_" + std::to_string(n + 1))) n++;
    return n;
}

// ---- [SECTION] rasterising ----

struct Glyph {
    uint32_t code;
    // All in whole pixels; left and top place the bitmap relative to the pen on the baseline, with
    // top counted upwards.
    int w, h, left, top, advance;
    std::vector<uint8_t> bitmap; // w * h coverage
    // page counts from 0; x and y are the top left corner in the page, set by packPage.
    int page = 0, x = 0, y = 0;
};

// Shelf packing of the glyphs of one page into a square of side s, one pixel apart.
static bool packPage(std::vector<Glyph*>& glyphs, int s) {
    int x = 1, y = 1, shelf = 0;
    for (Glyph* g : glyphs) {
        // Too big even for an empty page, borders included; a new shelf would not help.
        if (g->w + 2 > s || g->h + 2 > s) return false;
        // With s = 16 and glyphs 6 wide, the first two go to x = 1 and x = 8; the third would need
        // 15 + 6 + 1 = 22, so it starts a new shelf below the tallest glyph so far.
        if (x + g->w + 1 > s) {
            x = 1;
            y += shelf + 1;
            shelf = 0;
        }
        if (y + g->h + 1 > s) return false;
        g->x = x;
        g->y = y;
        x += g->w + 1;
        shelf = std::max(shelf, g->h);
    }
    return true;
}

// ---- [SECTION] BMFont binary writer ----

struct Bytes {
    std::vector<uint8_t> b;
    void u8(unsigned v) { b.push_back(uint8_t(v)); }
    // Low byte first whatever the host's byte order: 0x1234 is stored as 34 12.
    void u16(unsigned v) { u8(v & 0xFF), u8((v >> 8) & 0xFF); }
    void i16(int v) { u16(unsigned(uint16_t(int16_t(v)))); }
    void u32(uint32_t v) { u16(v & 0xFFFF), u16(v >> 16); }
    void str(const std::string& s) {
        b.insert(b.end(), s.begin(), s.end());
        b.push_back(0);
    }
    // The length covers the payload alone, not the five header bytes, so the payload must be
    // complete before this call.
    void block(unsigned type, const Bytes& payload) {
        u8(type);
        u32(uint32_t(payload.b.size()));
        b.insert(b.end(), payload.b.begin(), payload.b.end());
    }
};

// Needs pages from 1 to 255, as the page number is stored in one byte. The order of chars becomes
// the order of glyphs in the file.
static bool makeFont(const GenContext& ctx, FT_Library lib, const FontChoice& fc, const std::vector<uint32_t>& chars,
                     int pages, std::string& error) {
    std::string path = std::string(KVR_DEJAVU_DIR) + "/" + fc.file;
    FT_Face face;
    // FreeType calls return 0 on success. The guard below is made only after the face is open, and
    // closes it on each later return, before genFonts shuts the library down.
    if (FT_New_Face(lib, path.c_str(), 0, &face)) {
        error = "cannot open font " + path;
        return false;
    }
    struct FaceGuard {
        FT_Face f;
        ~FaceGuard() { FT_Done_Face(f); }
    } guard{face};
    if (FT_Set_Pixel_Sizes(face, 0, FT_UInt(fc.pixels))) {
        error = "cannot size " + path;
        return false;
    }
    const FT_Size_Metrics& sm = face->size->metrics;
    // FreeType metrics are in 1/64 pixel. The shift alone rounds down and adding 32 rounds to
    // nearest: a height of 928 (14.5 pixels) becomes 960 >> 6 = 15.
    int ascender = int(sm.ascender >> 6), lineHeight = int((sm.height + 32) >> 6);
    std::string fontName = std::string(face->family_name ? face->family_name : fc.name);
    // strcmp is non-zero when the names differ, so any style but Book and Regular is appended, as
    // in "DejaVu Sans Bold".
    if (face->style_name && std::strcmp(face->style_name, "Book") && std::strcmp(face->style_name, "Regular"))
        fontName += std::string(" ") + face->style_name;

    std::vector<Glyph> glyphs;
    for (uint32_t c : chars) {
        FT_UInt index = FT_Get_Char_Index(face, c);
        // Index 0 means that the face lacks the character. Printable ASCII is required; other
        // characters are left out of the font.
        if (!index) {
            if (c >= 0x20 && c <= 0x7E) {
                error = fc.file + " has no glyph for " + std::to_string(c);
                return false;
            }
            continue;
        }
        if (FT_Load_Glyph(face, index, FT_LOAD_DEFAULT) || FT_Render_Glyph(face->glyph, FT_RENDER_MODE_NORMAL)) {
            error = fc.file + ": cannot render " + std::to_string(c);
            return false;
        }
        FT_GlyphSlot s = face->glyph;
        Glyph g{c, int(s->bitmap.width), int(s->bitmap.rows), s->bitmap_left, s->bitmap_top,
                int((s->advance.x + 32) >> 6), {}};
        // The glyph slot is overwritten by the next load, so the coverage is copied. Source rows
        // are pitch bytes apart, which may exceed the width; the copy has no padding.
        g.bitmap.resize(size_t(g.w) * g.h);
        for (int y = 0; y < g.h; y++)
            for (int x = 0; x < g.w; x++)
                g.bitmap[size_t(y) * g.w + x] = s->bitmap.buffer[y * s->bitmap.pitch + x];
        glyphs.push_back(std::move(g));
    }
    // Glyphs go to the pages in code point order, evenly, so every page the catalogue names is used.
    std::vector<std::vector<Glyph*>> byPage(static_cast<size_t>(pages));
    for (size_t i = 0; i < glyphs.size(); i++) {
        // Ten glyphs on three pages are split 4, 3, 3: i = 3 gives 9 / 10 = 0 and i = 4 gives 12 /
        // 10 = 1.
        glyphs[i].page = int(i * size_t(pages) / glyphs.size());
        // These pointers stay valid because glyphs no longer grows from here on.
        byPage[size_t(glyphs[i].page)].push_back(&glyphs[i]);
    }
    // All pages share one side, since the common block holds a single page size. Each failed try
    // doubles it and packs again from the first page, overwriting earlier positions.
    int side = 16;
    for (;;) {
        bool fits = true;
        for (auto& pg : byPage) fits = fits && packPage(pg, side);
        if (fits) break;
        side *= 2;
        if (side > 4096) {
            error = fc.name + ": glyphs do not fit";
            return false;
        }
    }
    // Pages: white glyphs whose coverage is the alpha.
    for (int p = 0; p < pages; p++) {
        Image img = imgNew(side, side, 4);
        // Uncovered texels are white too, so filtering at glyph edges blends in no dark colour.
        for (size_t i = 0; i < img.px.size(); i += 4) img.px[i] = img.px[i + 1] = img.px[i + 2] = 255;
        for (Glyph* g : byPage[size_t(p)])
            for (int y = 0; y < g->h; y++)
                for (int x = 0; x < g->w; x++)
                    img.px[(size_t(g->y + y) * side + g->x + x) * 4 + 3] = g->bitmap[size_t(y) * g->w + x];
        std::string file = "textures/fonts/" + fc.name + "_" + std::to_string(p + 1) + ".png";
        if (!texWritePng(genOutPath(ctx, file), img, error)) return false;
    }

    Bytes info, common, pageNames, charsBlock, kerning;
    info.i16(fc.pixels);
    info.u8(0x03); // smooth, unicode
    info.u8(0);    // character set
    info.u16(100); // no stretch
    info.u8(1);    // antialiased
    for (int i = 0; i < 4; i++) info.u8(0); // padding
    info.u8(1), info.u8(1);                 // spacing
    info.u8(0);                             // outline
    info.str(fontName);
    common.u16(unsigned(lineHeight));
    common.u16(unsigned(ascender));
    common.u16(unsigned(side));
    common.u16(unsigned(side));
    common.u16(unsigned(pages));
    common.u8(0);                         // not packed
    common.u8(0), common.u8(4), common.u8(4), common.u8(4); // glyph in alpha, colour channels one
    for (int p = 0; p < pages; p++) pageNames.str(fc.name + "_" + std::to_string(p + 1) + ".png");
    for (const Glyph& g : glyphs) {
        charsBlock.u32(g.code);
        charsBlock.u16(unsigned(g.x)), charsBlock.u16(unsigned(g.y));
        charsBlock.u16(unsigned(g.w)), charsBlock.u16(unsigned(g.h));
        charsBlock.i16(g.left);
        // The file measures down from the top of the line, FreeType up from the baseline: ascender
        // 15 and top 12 give an offset of 3.
        charsBlock.i16(ascender - g.top);
        charsBlock.i16(g.advance);
        charsBlock.u8(unsigned(g.page));
        charsBlock.u8(15);
    }
    int pairs = 0;
    if (FT_HAS_KERNING(face)) {
        // Tries each ordered pair, so the cost grows with the square of the glyph count. Pairs
        // that fail or round to zero are left out.
        for (const Glyph& a : glyphs)
            for (const Glyph& b : glyphs) {
                FT_Vector k;
                if (FT_Get_Kerning(face, FT_Get_Char_Index(face, a.code), FT_Get_Char_Index(face, b.code),
                                   FT_KERNING_DEFAULT, &k))
                    continue;
                int amount = int(k.x >> 6);
                if (!amount) continue;
                kerning.u32(a.code), kerning.u32(b.code), kerning.i16(amount);
                pairs++;
            }
    }
    Bytes file;
    file.b = {'B', 'M', 'F', 3};
    file.block(1, info);
    file.block(2, common);
    file.block(3, pageNames);
    file.block(4, charsBlock);
    if (pairs) file.block(5, kerning);
    return genWriteFile(genOutPath(ctx, "fonts/" + fc.name + ".fnt"), file.b.data(), file.b.size(), error);
}

// ---- [SECTION] generator ----

bool genFonts(const GenContext& ctx, std::string& error) {
    const Catalogue* cat = catFind(*ctx.set, "Fonts");
    if (!cat) {
        error = "no Fonts catalogue in " + ctx.set->source;
        return false;
    }
    FontChoices choices;
    if (!fontReadChoices(ctx.assetsDir + "/fonts.txt", choices, error)) return false;
    // Every page texture the catalogue names must belong to a font.
    if (const Catalogue* tex = catFind(*ctx.set, "Textures")) {
        for (const CatEntry& t : tex->entries) {
            if (t.names.size() < 2 || t.names[0] != "fonts") continue;
            // A texture such as fonts/a/b has three names, matches no page and is refused as well.
            bool owned = false;
            for (const CatEntry& e : cat->entries)
                for (int k = 1; k <= fontPageCount(*ctx.set, e.path); k++)
                    owned = owned || (t.names.size() == 2 && t.name() == e.path + "_" + std::to_string(k));
            if (!owned) {
                error = "texture " + t.path + " is no page of a font";
                return false;
            }
        }
    }
    FT_Library lib;
    if (FT_Init_FreeType(&lib)) {
        error = "cannot start FreeType";
        return false;
    }
    // From here failures break instead of returning, so that the library is released below.
    bool ok = true;
    for (const CatEntry& e : cat->entries) {
        // If fonts.txt has two lines for one name, the first counts.
        auto it = std::find_if(choices.fonts.begin(), choices.fonts.end(),
                               [&](const FontChoice& c) { return c.name == e.path; });
        if (it == choices.fonts.end()) {
            error = "no font line for " + e.path + " in fonts.txt";
            ok = false;
            break;
        }
        int pages = fontPageCount(*ctx.set, e.path);
        if (pages < 1 || pages > 255) {
            error = "no page textures fonts/" + e.path + "_1... in the Textures catalogue";
            ok = false;
            break;
        }
        if (!makeFont(ctx, lib, *it, choices.chars, pages, error)) {
            ok = false;
            break;
        }
    }
    FT_Done_FreeType(lib);
    return ok;
}
