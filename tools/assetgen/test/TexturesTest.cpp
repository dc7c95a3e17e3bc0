// The generated textures and fonts in the application folder, as the engine's
// loaders will see them.
#include "Catalogue.h"
#include "Fonts.h"
#include "TexPaint.h"
#include "Textures.h"

#include <gtest/gtest.h>
#include <lodepng.h>

#include <cmath>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <map>
#include <set>
#include <strings.h>
#include <unistd.h>
#include "TestPaths.h"

namespace fs = std::filesystem;

static const CatalogueSet& entries() {
    static CatalogueSet set;
    static bool read = false;
    if (!read) {
        std::string error;
        if (!catRead(KVR_CATALOGUE, set, error)) ADD_FAILURE() << error;
        read = true;
    }
    return set;
}

// The grid of a file name as the texture loader reads it: tags from the last
// to the first, "NxM" sets both, "N" the columns; anything else is no grid.
static void gridOfName(std::string name, unsigned& columns, unsigned& rows) {
    columns = rows = 1;
    auto number = [](const std::string& s, unsigned& v) {
        if (s.empty() || s.size() > 6) return false;
        v = 0;
        for (char c : s) {
            if (c < '0' || c > '9') return false;
            v = v * 10 + unsigned(c - '0');
        }
        return true;
    };
    for (size_t dot; (dot = name.rfind('.')) != std::string::npos; name.resize(dot)) {
        std::string tag = name.substr(dot + 1);
        size_t x = tag.find_first_of("xX");
        unsigned a, b;
        if (x != std::string::npos) {
            if (number(tag.substr(0, x), a) && number(tag.substr(x + 1), b)) columns = a, rows = b;
        } else if (number(tag, a)) {
            columns = a;
        }
    }
}

TEST(AssetTextures, GridTags) {
    struct Case {
        int cells;
        const char* tag;
    } cases[] = {{1, ""}, {2, "2"}, {4, "4"}, {6, "6"}, {9, "3x3"}, {10, "10"}, {12, "12"}, {16, "4x4"}};
    for (const Case& c : cases) {
        EXPECT_EQ(texGridTag(c.cells), c.tag);
        unsigned cols, rows;
        gridOfName(std::string("a.") + c.tag + ".png", cols, rows);
        EXPECT_EQ(int(cols * rows), c.cells) << c.tag;
    }
    // The refinery's flame walks a 4 x 3 sheet.
    const Catalogue* tex = catFind(entries(), "Textures");
    ASSERT_NE(tex, nullptr);
    bool found = false;
    for (const CatEntry& e : tex->entries)
        if (e.path == "particles/flame1") {
            found = true;
            EXPECT_EQ(texFileName(e), "particles/flame1.4x3.png");
            std::vector<unsigned char> px;
            unsigned w, h;
            ASSERT_EQ(lodepng::decode(px, w, h, std::string(KVR_APP_DIR) + "/textures/" + texFileName(e)), 0u);
            EXPECT_EQ(w * 3, h * 4);
        }
    EXPECT_TRUE(found);
}

// Every file of the textures folder maps onto exactly one member, and every
// member has its file: decodable, 8-bit RGBA or grey, cut into exactly its cells.
TEST(AssetTextures, FolderMatchesTheCatalogue) {
    const Catalogue* tex = catFind(entries(), "Textures");
    ASSERT_NE(tex, nullptr);
    std::map<std::string, const CatEntry*> members;
    for (const CatEntry& e : tex->entries) members[e.path] = &e;

    std::string root = std::string(KVR_APP_DIR) + "/textures";
    std::map<std::string, std::string> files; // member path -> file
    int cells = 0;
    for (const auto& de : fs::recursive_directory_iterator(root)) {
        if (!de.is_regular_file()) continue;
        std::string rel = fs::relative(de.path(), root).generic_string();
        std::string dir = rel.find('/') == std::string::npos ? "" : rel.substr(0, rel.rfind('/') + 1);
        std::string name = rel.substr(dir.size());
        std::string member = dir + name.substr(0, name.find('.'));
        ASSERT_TRUE(members.count(member)) << "unmapped file " << rel;
        ASSERT_FALSE(files.count(member)) << rel << " and " << files[member] << " both map to " << member;
        files[member] = rel;

        const CatEntry& e = *members[member];
        std::vector<unsigned char> png, px;
        ASSERT_EQ(lodepng::load_file(png, de.path().string()), 0u) << rel;
        lodepng::State state;
        state.decoder.color_convert = 0;
        unsigned w, h;
        ASSERT_EQ(lodepng::decode(px, w, h, state, png), 0u) << rel;
        LodePNGColorType type = state.info_png.color.colortype;
        EXPECT_TRUE(type == LCT_RGBA || type == LCT_GREY) << rel << " has colour type " << type;
        EXPECT_EQ(state.info_png.color.bitdepth, 8u) << rel;
        unsigned cols, rows;
        gridOfName(name, cols, rows);
        EXPECT_EQ(int(cols * rows), e.cells) << rel;
        EXPECT_EQ(w % cols, 0u) << rel;
        EXPECT_EQ(h % rows, 0u) << rel;
        EXPECT_GE(w / cols, 8u) << rel;
        EXPECT_GE(h / rows, 8u) << rel;
        if (e.names[0] == "icons") {
            const std::string& n = e.name();
            // The resource icons and the unavailable mark fill 12-unit slots.
            const bool slot12 = n.ends_with("12") || n == "resources" || n == "unavailable";
            unsigned want = slot12 ? 12 : n.ends_with("32") ? 32 : 16;
            EXPECT_EQ(w / cols, want) << rel;
            EXPECT_EQ(h / rows, want) << rel;
        }
        cells += int(cols * rows);
    }
    EXPECT_EQ(files.size(), tex->entries.size());
    for (const CatEntry& e : tex->entries) EXPECT_TRUE(files.count(e.path)) << "Missing Tex: " << e.name();
    EXPECT_EQ(cells, 715);
}

// Each cell of an icon draws something, and the cells of one icon differ.
TEST(AssetTextures, IconCellsAreDrawnAndDistinct) {
    const Catalogue* tex = catFind(entries(), "Textures");
    ASSERT_NE(tex, nullptr);
    for (const CatEntry& e : tex->entries) {
        if (e.names[0] != "icons") continue;
        std::vector<unsigned char> px;
        unsigned w, h;
        std::string path = std::string(KVR_APP_DIR) + "/textures/" + texFileName(e);
        ASSERT_EQ(lodepng::decode(px, w, h, path), 0u) << path;
        int cols, rows;
        texGrid(e, cols, rows);
        unsigned cw = w / unsigned(cols), ch = h / unsigned(rows);
        std::set<std::vector<unsigned char>> seen;
        for (int k = 0; k < e.cells; k++) {
            std::vector<unsigned char> cell;
            int opaque = 0;
            for (unsigned y = 0; y < ch; y++)
                for (unsigned x = 0; x < cw; x++) {
                    const unsigned char* p = &px[((unsigned(k / cols) * ch + y) * w + unsigned(k % cols) * cw + x) * 4];
                    cell.insert(cell.end(), p, p + 4);
                    opaque += p[3] > 128;
                }
            EXPECT_GE(opaque, int(cw * ch / 10)) << e.path << " cell " << k;
            seen.insert(cell);
        }
        EXPECT_EQ(int(seen.size()), e.cells) << e.path << ": cells repeat";
    }
}

// ---- what the art shows ----

struct Cells {
    std::vector<unsigned char> px;
    unsigned w = 0, h = 0, cw = 0, ch = 0;
    int cols = 1;
    const unsigned char* at(int k, unsigned x, unsigned y) const {
        return &px[((unsigned(k / cols) * ch + y) * w + unsigned(k % cols) * cw + x) * 4];
    }
};

static Cells readCells(const CatEntry& e) {
    Cells c;
    std::string path = std::string(KVR_APP_DIR) + "/textures/" + texFileName(e);
    EXPECT_EQ(lodepng::decode(c.px, c.w, c.h, path), 0u) << path;
    int rows;
    texGrid(e, c.cols, rows);
    c.cw = c.w / unsigned(c.cols), c.ch = c.h / unsigned(rows);
    return c;
}

// The share of a cell's pixels that two cells paint visibly differently.
static double cellDifference(const Cells& c, int a, int b) {
    int differ = 0;
    for (unsigned y = 0; y < c.ch; y++)
        for (unsigned x = 0; x < c.cw; x++) {
            const unsigned char *p = c.at(a, x, y), *q = c.at(b, x, y);
            int da = std::abs(p[3] - q[3]);
            int dc = std::abs(p[0] - q[0]) + std::abs(p[1] - q[1]) + std::abs(p[2] - q[2]);
            if (da > 64 || (p[3] > 64 && q[3] > 64 && dc > 96)) differ++;
        }
    return double(differ) / double(c.cw * c.ch);
}

// Cells of one icon mean different things: each pair differs in at least a
// tenth of the cell, far more than a corner mark (a few pips, 2 to 5 %).
TEST(AssetTextures, CellsOfAnIconAreDifferentPictures) {
    const Catalogue* tex = catFind(entries(), "Textures");
    ASSERT_NE(tex, nullptr);
    int icons = 0;
    for (const CatEntry& e : tex->entries) {
        if (e.names[0] != "icons" || e.cells < 2) continue;
        Cells c = readCells(e);
        for (int a = 0; a < e.cells; a++)
            for (int b = a + 1; b < e.cells; b++)
                EXPECT_GE(cellDifference(c, a, b), 0.10) << e.path << " cells " << a << " and " << b << ": " << cellDifference(c, a, b);
        icons++;
    }
    EXPECT_GE(icons, 40);
}

// The sixteen resources at the 12 pixels they are drawn: every pair differs in
// outline (alpha mask) or clearly in colour.
TEST(AssetTextures, ResourceIconsDifferInShapeOrColour) {
    const Catalogue* tex = catFind(entries(), "Textures");
    ASSERT_NE(tex, nullptr);
    const CatEntry* res = nullptr;
    for (const CatEntry& e : tex->entries)
        if (e.path == "icons/resources") res = &e;
    ASSERT_NE(res, nullptr);
    ASSERT_EQ(res->cells, 16);
    Cells c = readCells(*res);
    ASSERT_EQ(c.cw, 12u);
    double mean[16][3] = {};
    for (int k = 0; k < 16; k++) {
        int n = 0;
        for (unsigned y = 0; y < c.ch; y++)
            for (unsigned x = 0; x < c.cw; x++) {
                const unsigned char* p = c.at(k, x, y);
                // The light body and its detail, not the dark outline.
                if (p[3] < 200 || p[0] + p[1] + p[2] < 90) continue;
                for (int i = 0; i < 3; i++) mean[k][i] += p[i];
                n++;
            }
        ASSERT_GT(n, 0) << "resource " << k;
        for (double& v : mean[k]) v /= n;
    }
    for (int a = 0; a < 16; a++)
        for (int b = a + 1; b < 16; b++) {
            int shape = 0;
            for (unsigned y = 0; y < c.ch; y++)
                for (unsigned x = 0; x < c.cw; x++) shape += (c.at(a, x, y)[3] > 128) != (c.at(b, x, y)[3] > 128);
            double colour = std::sqrt(std::pow(mean[a][0] - mean[b][0], 2) + std::pow(mean[a][1] - mean[b][1], 2) +
                                      std::pow(mean[a][2] - mean[b][2], 2));
            // 15 of the 144 pixels: a tenth of the cell.
            EXPECT_TRUE(shape >= 15 || colour >= 80) << "resources " << a << " and " << b << ": " << shape
                                                    << " pixels of outline apart, colour " << colour << " apart";
        }
}

// Models show what they are by their shape: no texture of a structure, a house
// or a vehicle carries a name or any other text. The digits prove the count works.
TEST(AssetTextures, ModelTexturesCarryNoText) {
    const Catalogue* tex = catFind(entries(), "Textures");
    ASSERT_NE(tex, nullptr);
    std::string error;
    ASSERT_TRUE(texTextOpen(error)) << error;
    int checked = 0;
    for (const CatEntry& e : tex->entries) {
        const std::string& top = e.names[0];
        TexStats stats;
        if (e.path == "icons/decimal") {
            texMake(e, &stats);
            EXPECT_EQ(stats.textGlyphs, 10);
        }
        if (e.names.size() < 2 || (top != "structures" && top != "trains" && top != "house" && top != "geep")) continue;
        texMake(e, &stats);
        EXPECT_EQ(stats.textGlyphs, 0) << e.path;
        checked++;
    }
    EXPECT_GE(checked, 97 + 28);
}

// The software pointer is painted with its top-left pixel at the mouse: every
// size is the same arrow with its tip there. At a UI scale of 1.5 the game picks cursor2.
TEST(AssetTextures, CursorsAreOneArrowTippedAtTheHotSpot) {
    const Catalogue* tex = catFind(entries(), "Textures");
    ASSERT_NE(tex, nullptr);
    const char* names[5] = {"cursor", "cursor1", "cursor2", "cursor3", "cursor4"};
    Cells img[5];
    for (int i = 0; i < 5; i++)
        for (const CatEntry& e : tex->entries)
            if (e.path == names[i]) img[i] = readCells(e);
    for (int i = 1; i < 5; i++) EXPECT_GT(img[i].w, img[i - 1].w) << names[i];
    auto opaque = [](const Cells& c, unsigned x, unsigned y) { return c.at(0, x, y)[3] > 128; };
    const Cells& c = img[2];
    ASSERT_GE(c.w, 20u);
    // The tip: the first opaque pixel is the top-left one.
    EXPECT_TRUE(opaque(c, 0, 0));
    // The shaft runs down the left edge; the wedge widens downwards from the tip.
    unsigned run = 0;
    while (run < c.h && opaque(c, 0, run)) run++;
    EXPECT_GE(run, c.h * 6 / 10);
    auto width = [&](unsigned y) {
        unsigned w = 0;
        while (w < c.w && opaque(c, w, y)) w++;
        return w;
    };
    EXPECT_LE(width(1), 3u);
    EXPECT_GT(width(c.h / 2), width(c.h / 4));
    EXPECT_GT(width(c.h / 4), width(1));
    // The centre of the drawn pixels lies in the top-left quarter, not at the middle.
    double sx = 0, sy = 0, n = 0;
    for (unsigned y = 0; y < c.h; y++)
        for (unsigned x = 0; x < c.w; x++)
            if (opaque(c, x, y)) sx += x, sy += y, n++;
    ASSERT_GT(n, 0);
    EXPECT_LT(sx / n, c.w * 0.4);
    EXPECT_LT(sy / n, c.h * 0.55);
    // The same shape as the smallest arrow, scaled.
    const Cells& s = img[0];
    int both = 0, either = 0;
    for (unsigned y = 0; y < c.h; y++)
        for (unsigned x = 0; x < c.w; x++) {
            bool a = opaque(c, x, y), b = opaque(s, x * s.w / c.w, y * s.h / c.h);
            both += a && b, either += a || b;
        }
    EXPECT_GE(double(both) / either, 0.75);
}

// ---- fonts ----

struct FntGlyph {
    uint32_t code;
    uint16_t x, y, w, h;
    int16_t xo, yo, adv;
    uint8_t page;
};

struct Fnt {
    std::string name;
    uint16_t lineHeight = 0, scaleW = 0, scaleH = 0, pages = 0;
    std::vector<std::string> pageNames;
    std::vector<FntGlyph> glyphs;
    size_t kernings = 0;
};

static uint32_t le(const std::string& b, size_t at, int n) {
    uint32_t v = 0;
    for (int i = n - 1; i >= 0; i--) v = v << 8 | uint8_t(b[at + size_t(i)]);
    return v;
}

// A reader of its own, following the file layout strictly (sizes, order, terminators).
static bool readFnt(const std::string& bytes, Fnt& f, std::string& error) {
    if (bytes.size() < 4 || le(bytes, 0, 4) != 0x03464D42) return error = "no BMF3", false;
    std::set<int> seen;
    size_t p = 4;
    while (p < bytes.size()) {
        if (p + 5 > bytes.size()) return error = "cut block header", false;
        int type = uint8_t(bytes[p]);
        uint32_t size = le(bytes, p + 1, 4);
        p += 5;
        if (p + size > bytes.size()) return error = "cut block", false;
        if (!seen.insert(type).second) return error = "duplicate block", false;
        std::string b = bytes.substr(p, size);
        p += size;
        switch (type) {
        case 1:
            if (size <= 14 || b.back() != 0) return error = "bad info", false;
            f.name = b.c_str() + 14;
            break;
        case 2:
            if (size != 15) return error = "bad common", false;
            f.lineHeight = uint16_t(le(b, 0, 2)), f.scaleW = uint16_t(le(b, 4, 2));
            f.scaleH = uint16_t(le(b, 6, 2)), f.pages = uint16_t(le(b, 8, 2));
            break;
        case 3:
            if (!seen.count(2)) return error = "pages before common", false;
            for (size_t s = 0; s < b.size();) {
                size_t z = b.find('\0', s);
                if (z == std::string::npos) return error = "unterminated page", false;
                f.pageNames.push_back(b.substr(s, z - s));
                s = z + 1;
            }
            break;
        case 4:
            if (size % 20) return error = "bad chars", false;
            for (size_t i = 0; i < size; i += 20)
                f.glyphs.push_back({le(b, i, 4), uint16_t(le(b, i + 4, 2)), uint16_t(le(b, i + 6, 2)),
                                    uint16_t(le(b, i + 8, 2)), uint16_t(le(b, i + 10, 2)), int16_t(le(b, i + 12, 2)),
                                    int16_t(le(b, i + 14, 2)), int16_t(le(b, i + 16, 2)), uint8_t(b[i + 18])});
            break;
        case 5:
            if (size % 10) return error = "bad kerning", false;
            f.kernings = size / 10;
            break;
        default: return error = "unknown block", false;
        }
    }
    for (int t = 1; t <= 4; t++)
        if (!seen.count(t)) return error = "missing block", false;
    return true;
}

// The engine's mono test: a word "mono" (any case) in the font name.
static bool monoName(const std::string& n) {
    for (size_t i = 0; i < n.size(); i++) {
        if (i && n[i - 1] != ' ') continue;
        if (n.size() - i >= 4 && strncasecmp(n.c_str() + i, "mono", 4) == 0 && (i + 4 == n.size() || n[i + 4] == ' '))
            return true;
    }
    return false;
}

TEST(AssetFonts, FilesParseWithTheirPagesAndGlyphs) {
    const Catalogue* fonts = catFind(entries(), "Fonts");
    ASSERT_NE(fonts, nullptr);
    FontChoices choices;
    std::string error;
    ASSERT_TRUE(fontReadChoices(std::string(KVR_ASSETS_DIR) + "/fonts.txt", choices, error)) << error;
    std::map<std::string, int> expectPages = {{"ubuntu12", 2}, {"ubuntu12M", 2}, {"ubuntu12S", 3}, {"ubuntu16", 4}};
    ASSERT_EQ(fonts->entries.size(), expectPages.size());
    for (const CatEntry& e : fonts->entries) {
        SCOPED_TRACE(e.path);
        std::string bytes;
        ASSERT_TRUE(genReadFile(std::string(KVR_APP_DIR) + "/fonts/" + e.path + ".fnt", bytes, error)) << error;
        Fnt f;
        ASSERT_TRUE(readFnt(bytes, f, error)) << error;
        EXPECT_EQ(monoName(f.name), e.path == "ubuntu12M") << f.name;
        EXPECT_EQ(f.pages, expectPages[e.path]);
        EXPECT_EQ(fontPageCount(entries(), e.path), expectPages[e.path]);
        ASSERT_EQ(f.pageNames.size(), f.pages);
        int size = e.path == "ubuntu16" ? 16 : 12;
        EXPECT_GE(f.lineHeight, size);
        EXPECT_LE(f.lineHeight, size * 3 / 2);

        // Pages: named like the textures of fonts/, the size the common block gives.
        std::vector<std::vector<unsigned char>> pagePx(f.pages);
        for (size_t i = 0; i < f.pages; i++) {
            EXPECT_EQ(f.pageNames[i], e.path + "_" + std::to_string(i + 1) + ".png");
            unsigned w, h;
            std::string path = std::string(KVR_APP_DIR) + "/textures/fonts/" + f.pageNames[i];
            ASSERT_EQ(lodepng::decode(pagePx[i], w, h, path), 0u) << path;
            EXPECT_EQ(w, f.scaleW);
            EXPECT_EQ(h, f.scaleH);
        }

        // Glyphs: printable ASCII and the game's other characters, each on a page that exists,
        // inside it, visible where it has a size; every page used.
        std::set<uint32_t> codes;
        std::vector<int> perPage(f.pages, 0);
        for (const FntGlyph& g : f.glyphs) {
            EXPECT_TRUE(codes.insert(g.code).second) << "duplicate " << g.code;
            ASSERT_LT(g.page, f.pages) << g.code;
            perPage[g.page]++;
            EXPECT_LE(g.x + g.w, f.scaleW);
            EXPECT_LE(g.y + g.h, f.scaleH);
            EXPECT_GT(g.adv, 0) << g.code;
            int maxAlpha = 0;
            for (unsigned y = g.y; y < unsigned(g.y + g.h); y++)
                for (unsigned x = g.x; x < unsigned(g.x + g.w); x++)
                    maxAlpha = std::max(maxAlpha, int(pagePx[g.page][(y * f.scaleW + x) * 4 + 3]));
            if (g.w && g.h) {
                EXPECT_GT(maxAlpha, 100) << g.code;
            }
        }
        for (int n : perPage) EXPECT_GT(n, 0);
        for (uint32_t c = 0x20; c < 0x7F; c++) EXPECT_TRUE(codes.count(c)) << c;
        for (uint32_t c : {0xB2u, 0xB0u, 0xD7u, 0xE9u, 0x2026u, 0x2192u}) EXPECT_TRUE(codes.count(c)) << c;
        for (uint32_t c : codes) EXPECT_TRUE(std::binary_search(choices.chars.begin(), choices.chars.end(), c)) << c;

        // Mono: every glyph advances the same; proportional: 'i' is narrower than 'W'.
        std::map<uint32_t, int16_t> adv;
        for (const FntGlyph& g : f.glyphs) adv[g.code] = g.adv;
        if (e.path == "ubuntu12M") EXPECT_EQ(adv['i'], adv['W']);
        else EXPECT_LT(adv['i'], adv['W']);
        if (e.path != "ubuntu12M") {
            EXPECT_GT(f.kernings, 0u);
        }
    }
}

// ---- determinism ----

// A second run into a scratch folder writes the same bytes as the build did.
TEST(AssetGenerator, IsDeterministic) {
    fs::path scratch = fs::temp_directory_path() / ("kvr_assetgen_" + std::to_string(::getpid()));
    fs::remove_all(scratch);
    std::string cmd = std::string("\"") + KVR_ASSETGEN + "\" --catalogue \"" + KVR_CATALOGUE + "\" --assets \"" +
                      KVR_ASSETS_DIR + "\" --out \"" + scratch.string() + "\"";
    ASSERT_EQ(std::system(cmd.c_str()), 0) << cmd;
    int files = 0;
    for (const auto& de : fs::recursive_directory_iterator(scratch)) {
        if (!de.is_regular_file()) continue;
        std::string rel = fs::relative(de.path(), scratch).generic_string();
        std::string a, b, error;
        ASSERT_TRUE(genReadFile(de.path().string(), a, error)) << error;
        ASSERT_TRUE(genReadFile(std::string(KVR_APP_DIR) + "/" + rel, b, error)) << error;
        EXPECT_TRUE(a == b) << rel << " differs between two runs";
        files++;
    }
    EXPECT_GE(files, 406 + 4);
    fs::remove_all(scratch);
}
