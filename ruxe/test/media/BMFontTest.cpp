// BMFont reading (every format error as a table of damaged files), the mono
// flag, measuring and wrapping, and the quads of the layout.
#include <gtest/gtest.h>
#include <stdio.h>
#include <string.h>
#include <unistd.h>

#include <functional>
#include <string>
#include <vector>

#include "Exception.h"
#include "Stream.h"
#include "format/BMFont.h"

#include "CaptureSupport.h"

namespace {


// One block before it is written out. The size field is not kept here: file() derives it from the
// payload, so a test that grows or cuts the payload still gets a matching size, and the reader
// fails on the content rather than on the stream.
struct Block {
    uint8_t type;
    std::vector<uint8_t> payload;
};

// Copies the raw bytes of the value in the byte order and layout of the host. The glyph, kerning
// and common structs therefore have to be packed as the format has them: 20, 10 and 15 bytes, the
// sizes that the error messages below name.
template <class T>
void append(std::vector<uint8_t>& out, const T& value) {
    const uint8_t* p = reinterpret_cast<const uint8_t*>(&value);
    out.insert(out.end(), p, p + sizeof value);
}

BmfGlyph glyph(uint32_t id, uint16_t x, uint16_t width, int16_t xadvance, uint8_t page = 0) {
    BmfGlyph g;
    // Clears the fields that are not set below, so the bytes written to the file are the same on
    // each run.
    memset(&g, 0, sizeof g);
    g.id = id;
    g.x = x;
    g.y = 2;
    g.width = width;
    g.height = 8;
    g.xoffset = 0;
    // With the height of 8 this puts a glyph of the first line between 1 and 9 vertically, the top
    // and bottom seen in the layout tests.
    g.yoffset = 1;
    g.xadvance = xadvance;
    g.page = page;
    return g;
}

// Letters a-z: 5 wide, advance 6; space: 0 wide, advance 3; A and V: 7 wide,
// advance 8, kerned by -2 as the pair AV; M 101 wide and # 100 wide.
struct Spec {
    std::string name = "Test Sans";
    // The texture size divides the glyph rectangles into texture coordinates: x 8 of 128 becomes
    // 0.0625.
    uint16_t lineHeight = 10, scaleW = 128, scaleH = 16, pages = 1;
    std::vector<std::string> pageNames{"test_1.png"};
    std::vector<BmfGlyph> glyphs;
    std::vector<BmfKerning> kernings{{'A', 'V', -2}};
    Spec() {
        // The x position steps by 4 per letter, so 'c' is at 8 and 'q' at 64. The rectangles
        // overlap, as they are 5 wide, which does not matter because only coordinates are computed
        // from them.
        for (uint32_t c = 'a'; c <= 'z'; c++) glyphs.push_back(glyph(c, (uint16_t)((c - 'a') * 4), 5, 6));
        glyphs.push_back(glyph(' ', 0, 0, 3));
        glyphs.push_back(glyph('A', 10, 7, 8));
        glyphs.push_back(glyph('V', 20, 7, 8));
        glyphs.push_back(glyph('M', 0, 101, 102));
        glyphs.push_back(glyph('#', 0, 100, 101));
    }
};

// The order info, common, pages, chars, kerning is relied on by the tests that damage bs[0] to
// bs[4] by position. Common has to precede pages, since the reader refuses a pages block before
// it.
std::vector<Block> blocks(const Spec& s) {
    std::vector<Block> b;
    // The 14 zero bytes stand before the name, which runs to its null. "Test Sans" gives 14 + 9 +
    // 1 = 24 bytes.
    Block info{1, std::vector<uint8_t>(14, 0)};
    info.payload.insert(info.payload.end(), s.name.begin(), s.name.end());
    info.payload.push_back(0);
    Block common{2, {}};
    BmfCommon c;
    memset(&c, 0, sizeof c);
    c.lineHeight = s.lineHeight;
    c.base = 8;
    c.scaleW = s.scaleW;
    c.scaleH = s.scaleH;
    c.pages = s.pages;
    append(common.payload, c);
    Block pages{3, {}};
    for (const std::string& n : s.pageNames) {
        pages.payload.insert(pages.payload.end(), n.begin(), n.end());
        pages.payload.push_back(0);
    }
    Block chars{4, {}};
    for (const BmfGlyph& g : s.glyphs) append(chars.payload, g);
    b = {info, common, pages, chars};
    // Without kernings no block is written at all, rather than an empty one, so clearing the list
    // tests a font that lacks the block.
    if (!s.kernings.empty()) {
        Block k{5, {}};
        for (const BmfKerning& p : s.kernings) append(k.payload, p);
        b.push_back(k);
    }
    return b;
}

// Writes the four magic bytes, then for each block a type byte, a 32-bit payload size and the
// payload. Nothing is checked, so a wrong magic, an unknown type or a repeated block reaches the
// reader as given.
std::vector<uint8_t> file(const std::vector<Block>& bs, uint32_t magic = BMF_MAGIC) {
    std::vector<uint8_t> out;
    append(out, magic);
    for (const Block& b : bs) {
        out.push_back(b.type);
        append(out, (uint32_t)b.payload.size());
        out.insert(out.end(), b.payload.begin(), b.payload.end());
    }
    return out;
}

// A font read from memory, disposed at the end of the test.
struct Font {
    BMFont f;
    // The stream ends with this constructor, and when built from a Spec the bytes are a temporary
    // too. Tests use the font afterwards, so it must not depend on either of them staying alive.
    explicit Font(const std::vector<uint8_t>& bytes) {
        InputStream in = memoryInputStream(bytes.size(), bytes.data());
        bmfInit(&f, &in);
    }
    explicit Font(const Spec& s = Spec()) : Font(file(blocks(s))) {}
    ~Font() { dispose(&f.disposable); }
};

// Reads the bytes and returns what was thrown. The dispose is reached only when the read succeeds,
// so a damaged file that is accepted by mistake is released and then shows up as a wrong code and
// message.
Thrown readError(const std::vector<uint8_t>& bytes) {
    return captureThrow([&] {
        BMFont f;
        InputStream in = memoryInputStream(bytes.size(), bytes.data());
        bmfInit(&f, &in);
        dispose(&f.disposable);
    });
}

// Finds the first block of the type, or -1. The callers below use the result as a position without
// checking it, so they must name a type that is present.
int index(const std::vector<Block>& bs, uint8_t type) {
    for (size_t i = 0; i < bs.size(); i++)
        if (bs[i].type == type) return (int)i;
    return -1;
}

}  // namespace

// ---- [SECTION] reading ----

TEST(BMFont, ReadsBlocksInAnyOrder) {
    Spec s;
    s.pages = 2;
    s.pageNames = {"test_1.png", "test_22.png"};
    std::vector<Block> bs = blocks(s);
    // The order becomes chars, common, pages, info, kerning. Common stays ahead of pages, while
    // the glyphs now arrive before the page count that their page numbers are checked against.
    std::swap(bs[0], bs[3]);  // chars first, info last
    Font font(file(bs));
    EXPECT_STREQ(bmfName(&font.f), "Test Sans");
    EXPECT_EQ(font.f.common->lineHeight, 10);
    EXPECT_EQ(font.f.charCount, s.glyphs.size());
    EXPECT_EQ(font.f.kerningCount, 1u);
    EXPECT_STREQ(font.f.pageNames[0], "test_1.png");
    EXPECT_STREQ(font.f.pageNames[1], "test_22.png");
    ASSERT_NE(font.f.pageTextures, nullptr);
    // Reading makes one slot per page but loads no texture, so the slots start null.
    EXPECT_EQ(font.f.pageTextures[0], nullptr);
    EXPECT_EQ(font.f.pageTextures[1], nullptr);
    ASSERT_NE(bmfGlyph(&font.f, 'q'), nullptr);
    EXPECT_EQ(bmfGlyph(&font.f, 'q')->x, ('q' - 'a') * 4);
    EXPECT_EQ(bmfGlyph(&font.f, 0x263A), nullptr);
    EXPECT_EQ(bmfKerning(&font.f, 'A', 'V'), -2);
    // A kerning pair is ordered: AV holds -2, and VA was not given, which reads as 0.
    EXPECT_EQ(bmfKerning(&font.f, 'V', 'A'), 0);
    EXPECT_FALSE(font.f.mono);
}

TEST(BMFont, LaterDuplicatesWinAndKerningIsOptional) {
    Spec s;
    s.kernings.clear();
    // A second record for 'a', whose x of 99 must replace the 0 of the first.
    s.glyphs.push_back(glyph('a', 99, 1, 2));
    Font font(s);
    EXPECT_EQ(font.f.kernings, nullptr);
    EXPECT_EQ(bmfKerning(&font.f, 'A', 'V'), 0);
    EXPECT_EQ(bmfGlyph(&font.f, 'a')->x, 99);
    Spec k;
    k.kernings = {{'A', 'V', -2}, {'A', 'V', 3}};
    Font kerned(k);
    EXPECT_EQ(bmfKerning(&kerned.f, 'A', 'V'), 3);
}

TEST(BMFont, FormatErrors) {
    struct Case {
        const char* what;
        std::function<std::vector<uint8_t>()> bytes;
        uint32_t code;
        const char* message;
    };
    // Returns a function that builds a fresh undamaged font, damages it and writes it out, so no
    // damage carries over between cases. The edit is captured by value because the parameter is
    // gone by the time the function runs.
    auto edit = [](std::function<void(std::vector<Block>&)> fn) {
        return [fn] {
            std::vector<Block> bs = blocks(Spec());
            fn(bs);
            return file(bs);
        };
    };
    auto twice = [&](uint8_t type) {
        // Appending an element of the same vector is allowed even when it has to grow. The copy
        // goes last, so the duplicate is met after the other blocks were read.
        return edit([type](std::vector<Block>& bs) { bs.push_back(bs[index(bs, type)]); });
    };
    auto drop = [&](std::vector<uint8_t> types) {
        return edit([types](std::vector<Block>& bs) {
            // The position is looked up again for each type, because every erase shifts the blocks
            // behind it.
            for (uint8_t t : types) bs.erase(bs.begin() + index(bs, t));
        });
    };
    // Messages are compared whole. Their numbers follow from the default Spec: 31 glyphs of 20
    // bytes are 620, so one more byte makes 621, and its single kerning pair of 10 bytes becomes
    // 11. With both common and pages dropped, the missing pages are what is reported.
    const Case cases[] = {
        {"version 2", [] { return file(blocks(Spec()), 0x02464D42); }, EXC_FORMAT, "Expected BMF3, got: 0x2464d42"},
        {"block type 7", edit([](auto& bs) { bs.push_back({7, {1}}); }), EXC_FORMAT, "Unknown block type 0x7"},
        {"block type 0", edit([](auto& bs) { bs.push_back({0, {}}); }), EXC_FORMAT, "Unknown block type 0"},
        {"second info", twice(1), EXC_FORMAT, "Duplicate info block"},
        {"second common", twice(2), EXC_FORMAT, "Duplicate common block"},
        {"second pages", twice(3), EXC_FORMAT, "Duplicate pages block"},
        {"second chars", twice(4), EXC_FORMAT, "Duplicate chars block"},
        {"second kerning", twice(5), EXC_FORMAT, "Duplicate kerning pairs block"},
        {"info of 14 bytes", edit([](auto& bs) { bs[0].payload.resize(14); }), EXC_FORMAT,
         "Bad info block size 14, must be at greater than 14"},
        {"unterminated name", edit([](auto& bs) { bs[0].payload.back() = 'x'; }), EXC_FORMAT,
         "Missing null terminator for font name"},
        {"common of 14 bytes", edit([](auto& bs) { bs[1].payload.pop_back(); }), EXC_FORMAT,
         "Bad common block size 14, expected 15"},
        {"pages before common", edit([](auto& bs) { std::swap(bs[1], bs[2]); }), EXC_FORMAT,
         "Missing common block before pages block"},
        {"second page name missing",
         [] {
             // Two pages are announced but one name is written. "test_1.png" takes 10 bytes and
             // its null, so page 1 would start at offset 11 of an 11-byte block.
             Spec s;
             s.pages = 2;
             return file(blocks(s));
         },
         EXC_FORMAT, "Page 1 is out of bounds: 11 / 11"},
        {"unterminated page", edit([](auto& bs) { bs[2].payload.back() = 'x'; }), EXC_FORMAT,
         "Missing null terminator for page 0"},
        {"chars of 21 bytes", edit([](auto& bs) { bs[3].payload.push_back(0); }), EXC_FORMAT,
         "Chars block size 621 is not a multiple of the char struct size 20"},
        {"kerning of 11 bytes", edit([](auto& bs) { bs[4].payload.push_back(0); }), EXC_FORMAT,
         "Kerning pairs block size 11 is not a multiple of the kerning pair struct size 10"},
        {"no chars", drop({4}), EXC_FORMAT, "Missing chars block"},
        {"no pages", drop({3}), EXC_FORMAT, "Missing pages block"},
        {"no common, no pages", drop({3, 2}), EXC_FORMAT, "Missing pages block"},
        {"no info", drop({1}), EXC_FORMAT, "Missing info block"},
        {"glyph on page 1 of 1",
         [] {
             // Pages count from 0, so with a single page only page 0 is valid. 120 is the code of
             // 'x'.
             Spec s;
             s.glyphs.push_back(glyph('x', 0, 5, 6, 1));
             return file(blocks(s));
         },
         EXC_FORMAT, "Glyph 120 is on page 1 of 1"},
        {"size beyond the end",
         [] {
             // The real chars block goes first, otherwise the one appended here could fail as a
             // duplicate. The new one claims almost 4 GB and holds one byte, and must end as a
             // short stream.
             std::vector<Block> bs = blocks(Spec());
             bs.erase(bs.begin() + index(bs, 4));
             std::vector<uint8_t> b = file(bs);
             b.push_back(4);
             append(b, (uint32_t)0xFFFFFFF0u);
             b.push_back(0);
             return b;
         },
         EXC_END_OF_STREAM, "Unexpected end of stream"},
        {"cut size field",
         [] {
             // A type byte and only one of the four size bytes. The file already has a kerning
             // block, yet the short stream is what gets reported, so the size is read before the
             // duplicate check.
             std::vector<uint8_t> b = file(blocks(Spec()));
             b.push_back(5);
             b.push_back(10);
             return b;
         },
         EXC_END_OF_STREAM, "Unexpected end of stream"},
        {"cut header", [] { return std::vector<uint8_t>{'B', 'M'}; }, EXC_END_OF_STREAM, "Unexpected end of stream"},
    };
    for (const Case& c : cases) {
        Thrown e = readError(c.bytes());
        EXPECT_EQ(e.code, c.code) << c.what;
        EXPECT_EQ(e.message, c.message) << c.what;
    }
}

TEST(BMFont, InfoOf15BytesIsAnEmptyNameAndZeroPagesHoldNoBlock) {
    // The info block is 14 bytes plus the null of the empty name, 15 in all, the smallest size
    // accepted.
    Spec s;
    s.name = "";
    s.pages = 0;
    // The glyphs go because a glyph's page has to be below the page count, which nothing satisfies
    // at 0. The chars block is still written with size 0, and being present it does not count as
    // missing.
    s.glyphs.clear();
    Font font(s);
    EXPECT_STREQ(bmfName(&font.f), "");
    EXPECT_EQ(font.f.charCount, 0u);
}

TEST(BMFont, InitFileNamesThePath) {
    Thrown e = captureThrow([] {
        BMFont f;
        bmfInitFile(&f, "/nonexistent/dir/font.fnt");
    });
    EXPECT_EQ(e.code, EXC_NOT_FOUND);
    EXPECT_EQ(e.message, "Failed to read /nonexistent/dir/font.fnt");

    std::vector<uint8_t> bytes = file(blocks(Spec()));
    // The process id keeps test runs that share the temporary directory from writing the same
    // file.
    std::string path = testing::TempDir() + "bmfont_test_" + std::to_string(getpid()) + ".fnt";
    FILE* f = fopen(path.c_str(), "wb");
    ASSERT_NE(f, nullptr);
    fwrite(bytes.data(), 1, bytes.size(), f);
    // Closing flushes the buffered bytes, which has to happen before the font is read back.
    fclose(f);
    BMFont* font = bmfNewLFile(LOC, path.c_str());
    EXPECT_EQ(font->charCount, Spec().glyphs.size());
    dispose(&font->disposable);
    unlink(path.c_str());
}

// The word is matched in any letter case but has to stand alone between spaces or the ends of the
// name, so "monospace" and "Testmono" do not count.
TEST(BMFont, MonoIsAWordOfTheName) {
    const struct {
        const char* name;
        bool mono;
    } cases[] = {
        {"Test Sans", false}, {"Test Mono", true},       {"mono", true},         {"MoNo", true},
        {"Sans Mono Bold", true}, {"Test monospace", false}, {"Testmono", false}, {"amono b", false},
        {"", false},          {"mon", false},
    };
    for (const auto& c : cases) {
        Spec s;
        s.name = c.name;
        Font font(s);
        EXPECT_EQ(font.f.mono != 0, c.mono) << c.name;
    }
}

// ---- [SECTION] measuring ----

TEST(BMFont, WidthsHeightsAndWrapping) {
    // The same glyphs in two fonts that differ only in name, so a difference in width comes from
    // the mono flag.
    Font font;
    Spec mono;
    mono.name = "Test Mono";
    Font monoFont(mono);
    // A width adds the advances and ends with the last glyph's own width: "ab cd" is 6 + 6 + 3 + 6
    // + 5 = 26, and "AV" is 8 - 2 + 7 = 13. A limit of 0 means none. For "abcdef" within 14, three
    // letters would need 17, so the lines hold two each. "\r\n" and "\n\r" are one break and
    // "\r\r" is two, and a break at the very end opens no further line.
    const struct {
        const char* text;
        int maxWidth;
        int width;
        int lines;
        bool mono;
    } cases[] = {
        {"", 0, 0, 0, false},
        {"a", 0, 5, 1, false},
        {"a\n", 0, 5, 1, false},
        {"\n", 0, 0, 1, false},
        {"\n\n", 0, 0, 2, false},
        {"a\n\nb", 0, 5, 3, false},
        {"a\r\nb", 0, 5, 2, false},
        {"a\n\rb", 0, 5, 2, false},
        {"a\r\rb", 0, 5, 3, false},
        {"ab", 0, 11, 1, false},
        {"ab cd", 0, 26, 1, false},
        {"ab cd", 15, 11, 2, false},      // wrapped at the space
        {"ab cd", 26, 26, 1, false},      // exactly fits
        {"abcdef", 14, 11, 3, false},     // a word wider than the limit is cut
        {"abcdef", 1, 5, 6, false},       // each line holds at least one glyph
        {"AV", 0, 13, 1, false},          // kerned
        {"AA", 0, 15, 1, false},
        {"A\xc3\xa9V", 0, 13, 1, false},  // no glyph: nothing added, kerning across it
        {"ab\ncd ef", 0, 26, 2, false},
        {"ab", 0, 12, 1, true},           // mono: as wide as the advance
        {"ab cd", 15, 12, 2, true},
    };
    for (const auto& c : cases) {
        const BMFont* f = c.mono ? &monoFont.f : &font.f;
        EXPECT_EQ(bmfWidth(f, c.text, c.maxWidth), c.width) << c.text << " / " << c.maxWidth;
        // A line height of 0 takes the font's own, which is 10; the next check passes 7 in its
        // place.
        EXPECT_EQ(bmfHeight(f, c.text, 0, c.maxWidth), c.lines * 10) << c.text << " / " << c.maxWidth;
        EXPECT_EQ(bmfHeight(f, c.text, 7, c.maxWidth), c.lines * 7) << c.text << " / " << c.maxWidth;
    }
}

TEST(BMFont, LineStartAndEnd) {
    Font font;
    const char* t = "ab cd";
    // Within 15 the letters and the space fit but 'c' does not, so the line ends at the space. The
    // next line then starts one further on, which keeps the space out of both lines.
    EXPECT_EQ(bmfLineEnd(&font.f, t, 15), t + 2);
    EXPECT_EQ(bmfLineStart(&font.f, t + 2), t + 3);
    EXPECT_EQ(bmfLineEnd(&font.f, t, 0), t + 5);
    const char* crlf = "\r\nx";
    // Both characters of the break are skipped, while text that starts with a letter, as below, is
    // not moved.
    EXPECT_EQ(bmfLineStart(&font.f, crlf), crlf + 2);
    const char* word = "abc";
    EXPECT_EQ(bmfLineStart(&font.f, word), word);
    // A start behind the end measures 0 instead of running on through the text.
    EXPECT_EQ(bmfLineWidth(&font.f, word + 2, word + 1), 0);
}

// ---- [SECTION] layout ----

namespace {

// The texture coordinates default to 0 so that the table below can list positions alone.
struct Quad {
    uint32_t id;
    int left, top, right, bottom;
    float s0 = 0, t0 = 0, s1 = 0, t1 = 0;
};

// Collects the quads through the callback of bmfBuild. The lambda captures nothing and gets the
// vector as its data pointer. The callback passes each corner with its texture coordinates, which
// are regrouped here into the field order of Quad.
std::vector<Quad> layout(const BMFont* f, const char* text, int maxWidth, float ax, float ay) {
    std::vector<Quad> q;
    bmfBuild(f, text, 0, maxWidth, ax, ay, &q,
             [](void* data, const BmfGlyph* g, int l, int t, float s0, float t0, int r, int b, float s1, float t1) {
                 static_cast<std::vector<Quad>*>(data)->push_back({g->id, l, t, r, b, s0, t0, s1, t1});
             });
    return q;
}

}  // namespace

TEST(BMFont, QuadsOfTheLayout) {
    Font font;
    // The anchor moves each line left by its own width times ax, and the whole text up by its
    // height times ay. For "a\nab" at 1 and 0.5 the lines move by 5 and 11, and up by half of 20,
    // so the first top is 1 - 10 = -9. "M" moves by 50.5, which must round to a left edge of -50.
    const struct {
        const char* text;
        int maxWidth;
        float ax, ay;
        std::vector<Quad> quads;  // texture coordinates checked separately
    } cases[] = {
        {"", 0, 0, 0, {}},
        {"ab", 0, 0, 0, {{'a', 0, 1, 5, 9}, {'b', 6, 1, 11, 9}}},
        {"ab cd", 15, 0, 0, {{'a', 0, 1, 5, 9}, {'b', 6, 1, 11, 9}, {'c', 0, 11, 5, 19}, {'d', 6, 11, 11, 19}}},
        {"AV", 0, 0, 0, {{'A', 0, 1, 7, 9}, {'V', 6, 1, 13, 9}}},
        {"A\xc3\xa9V", 0, 0, 0, {{'A', 0, 1, 7, 9}, {'V', 6, 1, 13, 9}}},
        {"M", 0, 0.5f, 0, {{'M', -50, 1, 51, 9}}},
        {"#", 0, 1, 0, {{'#', -100, 1, 0, 9}}},
        {"a\nab", 0, 1, 0.5f, {{'a', -5, -9, 0, -1}, {'a', -11, 1, -6, 9}, {'b', -5, 1, 0, 9}}},
        {"\na", 0, 0, 0, {{'a', 0, 11, 5, 19}}},
        {"a\n\na", 0, 0, 1, {{'a', 0, -29, 5, -21}, {'a', 0, -9, 5, -1}}},
    };
    for (const auto& c : cases) {
        std::vector<Quad> got = layout(&font.f, c.text, c.maxWidth, c.ax, c.ay);
        // Stops here on a wrong count, since the loop below indexes the expected quads by the size
        // of the result.
        ASSERT_EQ(got.size(), c.quads.size()) << c.text;
        for (size_t i = 0; i < got.size(); i++) {
            EXPECT_EQ(got[i].id, c.quads[i].id) << c.text << " #" << i;
            EXPECT_EQ(got[i].left, c.quads[i].left) << c.text << " #" << i;
            EXPECT_EQ(got[i].top, c.quads[i].top) << c.text << " #" << i;
            EXPECT_EQ(got[i].right, c.quads[i].right) << c.text << " #" << i;
            EXPECT_EQ(got[i].bottom, c.quads[i].bottom) << c.text << " #" << i;
        }
    }
    std::vector<Quad> q = layout(&font.f, "c", 0, 0, 0);
    ASSERT_EQ(q.size(), 1u);
    // 'c' sits at x 8, y 2 and is 5 by 8, so its far corner is at 13 of 128 and 10 of 16.
    EXPECT_FLOAT_EQ(q[0].s0, 8.0f / 128);
    EXPECT_FLOAT_EQ(q[0].t0, 2.0f / 16);
    EXPECT_FLOAT_EQ(q[0].s1, 13.0f / 128);
    EXPECT_FLOAT_EQ(q[0].t1, 10.0f / 16);
}

TEST(BMFont, TextBuildAppendsUntilCleared) {
    Spec s;
    s.pages = 2;
    s.pageNames = {"p_1.png", "p_2.png"};
    // The only glyph on page 1, so one text fills the builders of both pages.
    s.glyphs.push_back(glyph('!', 0, 2, 3, 1));
    Font font(s);
    BmfText* text = bmfTextNewL(LOC, &font.f);
    bmfTextBuild(text, "ab!", 0, 0, 0, 0);
    // There is one builder per page and four vertices per quad: a and b make 8 on page 0, the
    // exclamation mark 4 on page 1.
    EXPECT_EQ(text->builders[0].mesh.count, 8u);
    EXPECT_EQ(text->builders[1].mesh.count, 4u);
    bmfTextBuild(text, "ab!", 0, 0, 0, 0);
    EXPECT_EQ(text->builders[0].mesh.count, 16u);
    // Four floats per vertex, x, y, s, t, so v[4] is the x of the second vertex and v[9] the y of
    // the third. The quad starts at 12, after the advances of a and b, though these went to the
    // other builder.
    const float* v = pListAt<float>(&text->builders[1].vertices, 0);
    // (left, top)(s0, t0) first, then right-top, right-bottom, left-bottom.
    EXPECT_FLOAT_EQ(v[0], 12.0f);
    EXPECT_FLOAT_EQ(v[1], 1.0f);
    EXPECT_FLOAT_EQ(v[4], 14.0f);
    EXPECT_FLOAT_EQ(v[9], 9.0f);
    bmfTextClear(text);
    EXPECT_EQ(text->builders[0].mesh.count, 0u);
    EXPECT_EQ(text->builders[1].mesh.count, 0u);
    dispose(&text->disposable);
}
