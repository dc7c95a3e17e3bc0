/*
 * Builds images in memory from hashes, noise and simple shapes. A string hash seeds lattice noise
 * that fillNoise and greyNoise turn into tileable grain, while gradient asks a function for each
 * pixel. Shapes and letters are first gathered as coverage in a Mask, and paint then blends one
 * colour through it onto a four-channel image, so a pictogram shows only once its mask is painted.
 * Text shares one font face, opened on first use and held until texTextClose.
 */
#include "TexPaint.h"

#include <ft2build.h>
#include FT_FREETYPE_H

#include <cstring>

// ---- [SECTION] colours and noise ----


uint32_t fnv(std::string_view s) {
    uint32_t h = 2166136261u;
    // The cast to uint8_t keeps bytes above 127 from being sign-extended, so a name hashes alike
    // whether char is signed or not.
    for (char c : s) h = (h ^ uint8_t(c)) * 16777619u;
    return h;
}

uint32_t hash3(int x, int y, uint32_t seed) {
    // Negative coordinates are fine here: they convert to unsigned and the products wrap.
    uint32_t h = seed * 0x9E3779B1u ^ uint32_t(x) * 0x85EBCA77u ^ uint32_t(y) * 0xC2B2AE3Du;
    h ^= h >> 15;
    h *= 0x2C1B3C6Du;
    h ^= h >> 12;
    h *= 0x297A2D39u;
    h ^= h >> 15;
    return h;
}

// Keeps 24 bits, which a float holds exactly, so the result is at least 0 and stays below 1.
float rnd(int x, int y, uint32_t seed) { return float(hash3(x, y, seed) & 0xFFFFFF) / float(0x1000000); }

// Tileable value noise with period p (cells), sampled at (x, y) in cells.
static float vnoise(float x, float y, int p, uint32_t seed) {
    int x0 = int(std::floor(x)), y0 = int(std::floor(y));
    float fx = x - float(x0), fy = y - float(y0);
    // Wraps lattice points into 0..p-1, negative ones too: with p = 4, -1 reads point 3 and 4
    // reads point 0. This makes the noise tile.
    auto at = [&](int i, int j) { return rnd(((i % p) + p) % p, ((j % p) + p) % p, seed); };
    // The eased weights have zero slope at the lattice points, which hides the cell edges.
    float sx = fx * fx * (3 - 2 * fx), sy = fy * fy * (3 - 2 * fy);
    float a = at(x0, y0) + (at(x0 + 1, y0) - at(x0, y0)) * sx;
    float b = at(x0, y0 + 1) + (at(x0 + 1, y0 + 1) - at(x0, y0 + 1)) * sx;
    return a + (b - a) * sy;
}

float fbm(float x, float y, int w, int base, uint32_t seed) {
    float sum = 0, amp = 0.5f, norm = 0;
    int p = base;
    for (int o = 0; o < 4; o++) {
        // w is the tile size in pixels for both axes, so the pattern also repeats every w rows.
        // Doubling a whole p keeps each octave tileable: base 4 at w = 128 gives cells of 32, 16,
        // 8 and 4 pixels.
        sum += amp * vnoise(x * float(p) / float(w), y * float(p) / float(w), p, seed + uint32_t(o));
        norm += amp;
        amp *= 0.5f;
        p *= 2;
    }
    // The weights add up to 0.9375; dividing by them restores the 0 to 1 range.
    return sum / norm;
}

Rgba hsv(float h, float s, float v, uint8_t a) {
    h = h - std::floor(h);
    float r, g, b;
    int i = int(h * 6);
    float f = h * 6 - float(i), p = v * (1 - s), q = v * (1 - f * s), t = v * (1 - (1 - f) * s);
    // A tiny negative hue can round to exactly 1 after wrapping, giving i = 6; the modulo sends it
    // back to red.
    switch (i % 6) {
    case 0: r = v, g = t, b = p; break;
    case 1: r = q, g = v, b = p; break;
    case 2: r = p, g = v, b = t; break;
    case 3: r = p, g = q, b = v; break;
    case 4: r = t, g = p, b = v; break;
    default: r = v, g = p, b = q; break;
    }
    return Rgba{uint8_t(r * 255 + 0.5f), uint8_t(g * 255 + 0.5f), uint8_t(b * 255 + 0.5f), a};
}

Rgba shade(Rgba c, float k) {
    // A k above 1 brightens: 200 at 1.5 would be 300 and stops at 255. Alpha is left alone.
    auto f = [&](uint8_t v) { return uint8_t(std::clamp(float(v) * k + 0.5f, 0.0f, 255.0f)); };
    return Rgba{f(c.r), f(c.g), f(c.b), c.a};
}

Rgba nameColour(std::string_view name, float s, float v) {
    return hsv(float(fnv(name) % 360) / 360.0f, s, v);
}

uint8_t u8(float v) { return uint8_t(std::clamp(v, 0.0f, 1.0f) * 255 + 0.5f); }

// ---- [SECTION] masks ----

void blendPx(Image& img, int x, int y, Rgba c, float cov) {
    if (x < 0 || y < 0 || x >= img.width || y >= img.height || cov <= 0) return;
    uint8_t* p = &img.px[(size_t(y) * img.width + x) * 4];
    float sa = float(c.a) / 255.0f * std::min(cov, 1.0f);
    float da = float(p[3]) / 255.0f;
    float oa = sa + da * (1 - sa);
    if (oa <= 0) return;
    const uint8_t src[3] = {c.r, c.g, c.b};
    // Pixels hold colour not multiplied by alpha, hence the division by oa. White at coverage 0.5
    // over opaque black gives 128 with alpha 255; over a clear pixel it stays 255 with alpha 128.
    for (int k = 0; k < 3; k++) p[k] = uint8_t((float(src[k]) * sa + float(p[k]) * da * (1 - sa)) / oa + 0.5f);
    p[3] = uint8_t(oa * 255 + 0.5f);
}

// The mask is laid on the image's top left corner and is not cleared, so clear it before gathering
// shapes for another colour.
void paint(Image& img, const Mask& m, Rgba c) {
    for (int y = 0; y < m.h; y++)
        for (int x = 0; x < m.w; x++) blendPx(img, x, y, c, m.v[size_t(y) * m.w + x]);
}

Mask dilate(const Mask& m, int r) {
    // Writes to a second mask; growing in place would let widened pixels spread again. With r = 1
    // each pixel takes the maximum of a 3 by 3 square.
    Mask o(m.w, m.h);
    for (int y = 0; y < m.h; y++)
        for (int x = 0; x < m.w; x++) {
            float best = 0;
            for (int j = -r; j <= r; j++)
                for (int i = -r; i <= r; i++) best = std::max(best, m.at(x + i, y + j));
            o.v[size_t(y) * m.w + x] = best;
        }
    return o;
}

// ---- [SECTION] text ----

// Letters on placeholder art come from DejaVu Sans Bold through FreeType.
struct TextFace {
    FT_Library lib = nullptr;
    FT_Face face = nullptr;
    bool open(std::string& error) {
        std::string path = std::string(KVR_DEJAVU_DIR) + "/DejaVuSans-Bold.ttf";
        // FreeType returns nonzero on failure. If the face fails, the library is already open and
        // the destructor releases it.
        if (FT_Init_FreeType(&lib) || FT_New_Face(lib, path.c_str(), 0, &face)) {
            error = "cannot open font " + path;
            return false;
        }
        return true;
    }
    ~TextFace() {
        // The face must go first, since closing the library also destroys its faces.
        if (face) FT_Done_Face(face);
        if (lib) FT_Done_FreeType(lib);
    }
};


static TextFace* textFace = nullptr;
long texTextGlyphs = 0;

// Can be called repeatedly. A failure leaves textFace null, so a later call tries again.
bool texTextOpen(std::string& error) {
    if (textFace) return true;
    TextFace* f = new TextFace;
    if (!f->open(error)) {
        delete f;
        return false;
    }
    textFace = f;
    return true;
}

void texTextClose() {
    delete textFace;
    textFace = nullptr;
}

static std::vector<uint32_t> utf8Codes(std::string_view s) {
    std::vector<uint32_t> out;
    for (size_t i = 0; i < s.size();) {
        uint8_t c = uint8_t(s[i]);
        // The lead byte gives the sequence length, for input taken to be valid UTF-8: C3 A9
        // becomes 3 << 6 | 0x29 = 0xE9.
        int n = c < 0x80 ? 1 : c < 0xE0 ? 2 : c < 0xF0 ? 3 : 4;
        uint32_t cp = n == 1 ? c : n == 2 ? (c & 0x1F) : n == 3 ? (c & 0x0F) : (c & 0x07);
        for (int k = 1; k < n && i + k < s.size(); k++) cp = (cp << 6) | (uint8_t(s[i + k]) & 0x3F);
        out.push_back(cp);
        i += size_t(n);
    }
    return out;
}

void text(Mask& m, std::string_view s, float cx, float cy, int px) {
    std::string error;
    if (!texTextOpen(error)) return; // the generator reports a missing font before drawing
    FT_Face f = textFace->face;
    FT_Set_Pixel_Sizes(f, 0, FT_UInt(std::max(px, 4)));
    std::vector<uint32_t> codes = utf8Codes(s);
    long width = 0;
    // Advances are in 1/64 pixel. Both passes drop the fraction and skip glyphs that fail to load,
    // so the measured width matches the pen's travel.
    for (uint32_t c : codes)
        if (!FT_Load_Char(f, c, FT_LOAD_DEFAULT)) width += f->glyph->advance.x >> 6;
    long asc = f->size->metrics.ascender >> 6, desc = -(f->size->metrics.descender >> 6);
    int penX = int(std::lround(cx - float(width) / 2));
    // Centres the line's full height, not the letters' ink: ascent 30 and descent 8 put the
    // baseline 11 below cy, 19 pixels either way.
    int base = int(std::lround(cy + float(asc - desc) / 2));
    for (uint32_t c : codes) {
        if (FT_Load_Char(f, c, FT_LOAD_RENDER)) continue;
        FT_GlyphSlot g = f->glyph;
        for (unsigned y = 0; y < g->bitmap.rows; y++)
            for (unsigned x = 0; x < g->bitmap.width; x++)
                m.add(penX + g->bitmap_left + int(x), base - g->bitmap_top + int(y),
                      float(g->bitmap.buffer[y * unsigned(g->bitmap.pitch) + x]) / 255.0f);
        penX += int(g->advance.x >> 6);
        texTextGlyphs++;
    }
}

// ---- [SECTION] filled images ----

void fillNoise(Image& img, int x0, int y0, int w, int h, Rgba base, float amount, uint32_t seed, int scale) {
    for (int y = 0; y < h; y++)
        for (int x = 0; x < w; x++) {
            float n = fbm(float(x), float(y), w, scale, seed);
            // Noise of 0.5 keeps the base colour; amount 0.1 varies it between 0.9 and 1.1 times.
            // Pixels are overwritten, not blended, and the rectangle must lie inside the image.
            Rgba c = shade(base, 1 - amount + 2 * amount * n);
            uint8_t* q = &img.px[(size_t(y0 + y) * img.width + x0 + x) * 4];
            q[0] = c.r, q[1] = c.g, q[2] = c.b, q[3] = base.a;
        }
}

Image gradient(int w, int h, std::function<Rgba(float, float)> f) {
    Image img = imgNew(w, h, 4);
    for (int y = 0; y < h; y++)
        for (int x = 0; x < w; x++) {
            // Samples pixel centres, so u and v never reach 0 or 1: at width 64, u runs from
            // 0.0078 to 0.9922.
            Rgba c = f((float(x) + 0.5f) / float(w), (float(y) + 0.5f) / float(h));
            uint8_t* q = &img.px[(size_t(y) * w + x) * 4];
            q[0] = c.r, q[1] = c.g, q[2] = c.b, q[3] = c.a;
        }
    return img;
}

Image greyNoise(int size, uint32_t seed, int scale) {
    Image img = imgNew(size, size, 1);
    for (int y = 0; y < size; y++)
        for (int x = 0; x < size; x++) img.px[size_t(y) * size + x] = uint8_t(fbm(float(x), float(y), size, scale, seed) * 255);
    return img;
}

// ---- [SECTION] shared pictograms ----

void gCheck(const Pen& p) { p.polyline({{0.15f, 0.55f}, {0.4f, 0.8f}, {0.85f, 0.22f}}, 0.17f); }
void gCross(const Pen& p, float k) {
    p.line(k, k, 1 - k, 1 - k, 0.17f);
    p.line(1 - k, k, k, 1 - k, 0.17f);
}
// Angle 0 points right and, as y grows downwards, positive angles turn clockwise.
void gArrow(const Pen& p, float angle, float len) {
    float c = std::cos(angle), s = std::sin(angle), h = len / 2;
    float tx = 0.5f + c * h, ty = 0.5f + s * h, bx = 0.5f - c * h, by = 0.5f - s * h;
    // The shaft stops short of the tip so that its thick end does not blunt the point.
    p.line(bx, by, tx - c * 0.12f, ty - s * 0.12f, 0.15f);
    p.poly({{tx, ty}, {tx - c * 0.32f - s * 0.25f, ty - s * 0.32f + c * 0.25f},
            {tx - c * 0.32f + s * 0.25f, ty - s * 0.32f - c * 0.25f}});
}
void gTriangle(const Pen& p) { p.poly({{0.28f, 0.15f}, {0.85f, 0.5f}, {0.28f, 0.85f}}); }
void gStar(const Pen& p, float r, float cx, float cy) {
    std::vector<Pt> pts;
    for (int i = 0; i < 10; i++) {
        // Starts at the top and steps 36 degrees, alternating outer points with inner ones at 45%
        // of the radius.
        float a = -PI / 2 + float(i) * PI / 5, rr = (i % 2) ? r * 0.45f : r;
        pts.push_back({cx + rr * std::cos(a), cy + rr * std::sin(a)});
    }
    p.poly(pts);
}
void gCog(const Pen& p) {
    p.ring(0.5f, 0.5f, 0.13f, 0.3f);
    for (int i = 0; i < 8; i++) {
        float a = float(i) * PI / 4;
        // Teeth begin at 0.25, inside the ring's outer radius of 0.3, so no gap opens between
        // them.
        p.line(0.5f + 0.25f * std::cos(a), 0.5f + 0.25f * std::sin(a), 0.5f + 0.4f * std::cos(a),
               0.5f + 0.4f * std::sin(a), 0.14f);
    }
}
void gHouse(const Pen& p) {
    p.poly({{0.1f, 0.5f}, {0.5f, 0.12f}, {0.9f, 0.5f}});
    p.rect(0.2f, 0.48f, 0.8f, 0.88f);
}
void gLoco(const Pen& p) {
    p.rect(0.1f, 0.35f, 0.65f, 0.72f);
    p.rect(0.55f, 0.18f, 0.9f, 0.72f);
    p.rect(0.2f, 0.18f, 0.3f, 0.35f);
    p.disc(0.27f, 0.78f, 0.1f);
    p.disc(0.72f, 0.78f, 0.1f);
}
void gWagon(const Pen& p) {
    p.rect(0.08f, 0.3f, 0.92f, 0.7f);
    p.disc(0.25f, 0.78f, 0.1f);
    p.disc(0.75f, 0.78f, 0.1f);
}
void gRails(const Pen& p) {
    for (int i = 0; i < 4; i++) p.rect(0.12f, 0.15f + 0.22f * float(i), 0.88f, 0.23f + 0.22f * float(i));
    p.rect(0.25f, 0.05f, 0.35f, 0.95f);
    p.rect(0.65f, 0.05f, 0.75f, 0.95f);
}
void gBolt(const Pen& p) {
    p.poly({{0.58f, 0.05f}, {0.2f, 0.55f}, {0.47f, 0.55f}, {0.38f, 0.95f}, {0.8f, 0.42f}, {0.53f, 0.42f}});
}
void gDrop(const Pen& p) {
    p.disc(0.5f, 0.62f, 0.27f);
    // The triangle's base corners fall within the disc, which gives a smooth outline.
    p.poly({{0.5f, 0.08f}, {0.25f, 0.55f}, {0.75f, 0.55f}});
}
void gTree(const Pen& p) {
    p.poly({{0.5f, 0.05f}, {0.15f, 0.7f}, {0.85f, 0.7f}});
    p.rect(0.42f, 0.68f, 0.58f, 0.95f);
}
void gCrate(const Pen& p) {
    p.rect(0.15f, 0.15f, 0.85f, 0.25f);
    p.rect(0.15f, 0.75f, 0.85f, 0.85f);
    p.rect(0.15f, 0.15f, 0.25f, 0.85f);
    p.rect(0.75f, 0.15f, 0.85f, 0.85f);
    p.line(0.2f, 0.8f, 0.8f, 0.2f, 0.1f);
}
void gPaper(const Pen& p) {
    p.poly({{0.2f, 0.08f}, {0.65f, 0.08f}, {0.82f, 0.25f}, {0.82f, 0.92f}, {0.2f, 0.92f}});
}
void gLines(const Pen& p) {
    // These bars lie inside gPaper's outline, so they need a separate paint in another colour to
    // be seen.
    for (int i = 0; i < 3; i++) p.rect(0.3f, 0.35f + 0.17f * float(i), 0.72f, 0.42f + 0.17f * float(i));
}
void gCards(const Pen& p) {
    p.rect(0.12f, 0.22f, 0.58f, 0.85f);
    p.rect(0.42f, 0.12f, 0.88f, 0.75f);
}

// ---- [SECTION] family tables ----

bool texNameIn(const char* names, std::string_view name) {
    for (const char* s = names; *s;) {
        const char* e = std::strchr(s, ' ');
        size_t n = e ? size_t(e - s) : std::strlen(s);
        if (name == std::string_view(s, n)) return true;
        // Steps over the space only if there was one; after the last name s must land on the
        // terminator to end the loop.
        s += n + (e ? 1 : 0);
    }
    return false;
}
