#include "Textures.h"

#include <ft2build.h>
#include FT_FREETYPE_H
#include <lodepng.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <map>

// ---- [SECTION] images and PNG files ----

Image imgNew(int width, int height, int channels) {
    Image img;
    img.width = width;
    img.height = height;
    img.channels = channels;
    img.px.assign(size_t(width) * height * channels, 0);
    return img;
}

bool texWritePng(const std::string& path, const Image& img, std::string& error) {
    LodePNGColorType type = img.channels == 1 ? LCT_GREY : img.channels == 2 ? LCT_GREY_ALPHA : LCT_RGBA;
    if ((img.channels != 1 && img.channels != 2 && img.channels != 4) || img.width <= 0 || img.height <= 0 ||
        img.px.size() != size_t(img.width) * img.height * img.channels) {
        error = "bad image for " + path;
        return false;
    }
    LodePNGState state;
    lodepng_state_init(&state);
    // The engine refuses palettes: keep the image's own colour type.
    state.encoder.auto_convert = 0;
    state.info_raw.colortype = type;
    state.info_raw.bitdepth = 8;
    state.info_png.color.colortype = type;
    state.info_png.color.bitdepth = 8;
    unsigned char* out = nullptr;
    size_t outSize = 0;
    unsigned rc = lodepng_encode(&out, &outSize, img.px.data(), unsigned(img.width), unsigned(img.height), &state);
    lodepng_state_cleanup(&state);
    if (rc) {
        std::free(out);
        error = std::string("PNG encoding failed: ") + lodepng_error_text(rc) + ": " + path;
        return false;
    }
    bool ok = genWriteFile(path, out, outSize, error);
    std::free(out);
    return ok;
}

void texGrid(int cells, int& columns, int& rows) {
    int k = int(std::lround(std::sqrt(double(cells))));
    if (cells >= 9 && k * k == cells) {
        columns = rows = k;
    } else {
        columns = cells;
        rows = 1;
    }
}

std::string texGridTag(int cells) {
    if (cells <= 1) return "";
    int c, r;
    texGrid(cells, c, r);
    return r > 1 ? std::to_string(c) + "x" + std::to_string(r) : std::to_string(c);
}

std::string texFileName(const CatEntry& e) {
    std::string tag = texGridTag(e.cells);
    return e.path + (tag.empty() ? "" : "." + tag) + ".png";
}

// ---- [SECTION] colours and noise ----

struct Rgba {
    uint8_t r, g, b, a;
};

static constexpr Rgba argb(uint32_t v) {
    return Rgba{uint8_t(v >> 16), uint8_t(v >> 8), uint8_t(v), uint8_t(v >> 24)};
}

static uint32_t fnv(std::string_view s) {
    uint32_t h = 2166136261u;
    for (char c : s) h = (h ^ uint8_t(c)) * 16777619u;
    return h;
}

static uint32_t hash3(int x, int y, uint32_t seed) {
    uint32_t h = seed * 0x9E3779B1u ^ uint32_t(x) * 0x85EBCA77u ^ uint32_t(y) * 0xC2B2AE3Du;
    h ^= h >> 15;
    h *= 0x2C1B3C6Du;
    h ^= h >> 12;
    h *= 0x297A2D39u;
    h ^= h >> 15;
    return h;
}

static float rnd(int x, int y, uint32_t seed) { return float(hash3(x, y, seed) & 0xFFFFFF) / float(0x1000000); }

// Tileable value noise with period p (cells), sampled at (x, y) in cells.
static float vnoise(float x, float y, int p, uint32_t seed) {
    int x0 = int(std::floor(x)), y0 = int(std::floor(y));
    float fx = x - float(x0), fy = y - float(y0);
    auto at = [&](int i, int j) { return rnd(((i % p) + p) % p, ((j % p) + p) % p, seed); };
    float sx = fx * fx * (3 - 2 * fx), sy = fy * fy * (3 - 2 * fy);
    float a = at(x0, y0) + (at(x0 + 1, y0) - at(x0, y0)) * sx;
    float b = at(x0, y0 + 1) + (at(x0 + 1, y0 + 1) - at(x0, y0 + 1)) * sx;
    return a + (b - a) * sy;
}

// Fractal noise over an image of size w (tileable when w is the period's multiple), 0..1.
static float fbm(float x, float y, int w, int base, uint32_t seed) {
    float sum = 0, amp = 0.5f, norm = 0;
    int p = base;
    for (int o = 0; o < 4; o++) {
        sum += amp * vnoise(x * float(p) / float(w), y * float(p) / float(w), p, seed + uint32_t(o));
        norm += amp;
        amp *= 0.5f;
        p *= 2;
    }
    return sum / norm;
}

static Rgba hsv(float h, float s, float v, uint8_t a = 255) {
    h = h - std::floor(h);
    float r, g, b;
    int i = int(h * 6);
    float f = h * 6 - float(i), p = v * (1 - s), q = v * (1 - f * s), t = v * (1 - (1 - f) * s);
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

static Rgba shade(Rgba c, float k) {
    auto f = [&](uint8_t v) { return uint8_t(std::clamp(float(v) * k + 0.5f, 0.0f, 255.0f)); };
    return Rgba{f(c.r), f(c.g), f(c.b), c.a};
}

static Rgba nameColour(std::string_view name, float s = 0.55f, float v = 0.8f) {
    return hsv(float(fnv(name) % 360) / 360.0f, s, v);
}

// ---- [SECTION] masks and shapes ----

// A coverage layer the size of an image; shapes are added to it and it is then
// painted in one colour.
struct Mask {
    int w = 0, h = 0;
    std::vector<float> v;
    Mask(int w_, int h_) : w(w_), h(h_), v(size_t(w_) * h_, 0.0f) {}
    void add(int x, int y, float c) {
        if (x < 0 || y < 0 || x >= w || y >= h || c <= 0) return;
        float& d = v[size_t(y) * w + x];
        d = d + c * (1 - d);
    }
    float at(int x, int y) const { return (x < 0 || y < 0 || x >= w || y >= h) ? 0.0f : v[size_t(y) * w + x]; }
    void clear() { std::fill(v.begin(), v.end(), 0.0f); }
};

static void blendPx(Image& img, int x, int y, Rgba c, float cov) {
    if (x < 0 || y < 0 || x >= img.width || y >= img.height || cov <= 0) return;
    uint8_t* p = &img.px[(size_t(y) * img.width + x) * 4];
    float sa = float(c.a) / 255.0f * std::min(cov, 1.0f);
    float da = float(p[3]) / 255.0f;
    float oa = sa + da * (1 - sa);
    if (oa <= 0) return;
    const uint8_t src[3] = {c.r, c.g, c.b};
    for (int k = 0; k < 3; k++) p[k] = uint8_t((float(src[k]) * sa + float(p[k]) * da * (1 - sa)) / oa + 0.5f);
    p[3] = uint8_t(oa * 255 + 0.5f);
}

static void paint(Image& img, const Mask& m, Rgba c) {
    for (int y = 0; y < m.h; y++)
        for (int x = 0; x < m.w; x++) blendPx(img, x, y, c, m.v[size_t(y) * m.w + x]);
}

// The mask grown by r pixels (square neighbourhood), for outlines.
static Mask dilate(const Mask& m, int r) {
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

// Adds the shape inside(px, py) (pixel coordinates) over the given pixel box, 4 x 4 samples a pixel.
template <class F> static void shape(Mask& m, float x0, float y0, float x1, float y1, F inside) {
    int ix0 = std::max(0, int(std::floor(x0)) - 1), iy0 = std::max(0, int(std::floor(y0)) - 1);
    int ix1 = std::min(m.w, int(std::ceil(x1)) + 1), iy1 = std::min(m.h, int(std::ceil(y1)) + 1);
    for (int y = iy0; y < iy1; y++)
        for (int x = ix0; x < ix1; x++) {
            int n = 0;
            for (int j = 0; j < 4; j++)
                for (int i = 0; i < 4; i++)
                    if (inside(float(x) + (float(i) + 0.5f) / 4, float(y) + (float(j) + 0.5f) / 4)) n++;
            if (n) m.add(x, y, float(n) / 16.0f);
        }
}

struct Pt {
    float x, y;
};

// Draws in unit coordinates of a frame (a cell, or the whole image): (0, 0) top left, (1, 1) bottom right.
struct Pen {
    Mask* m;
    float ox, oy, sx, sy;
    float X(float u) const { return ox + u * sx; }
    float Y(float v) const { return oy + v * sy; }
    void rect(float u0, float v0, float u1, float v1) const {
        float x0 = X(u0), y0 = Y(v0), x1 = X(u1), y1 = Y(v1);
        shape(*m, x0, y0, x1, y1, [&](float x, float y) { return x >= x0 && x < x1 && y >= y0 && y < y1; });
    }
    void disc(float cu, float cv, float r) const { ring(cu, cv, -1, r); }
    void ring(float cu, float cv, float r0, float r1) const {
        float cx = X(cu), cy = Y(cv), a = r0 * sx, b = r1 * sx;
        shape(*m, cx - b, cy - b, cx + b, cy + b, [&](float x, float y) {
            float d = (x - cx) * (x - cx) + (y - cy) * (y - cy);
            return d <= b * b && (a < 0 || d >= a * a);
        });
    }
    // A thick segment with round ends.
    void line(float u0, float v0, float u1, float v1, float w) const {
        float ax = X(u0), ay = Y(v0), bx = X(u1), by = Y(v1), r = w * sx / 2;
        float dx = bx - ax, dy = by - ay, ll = dx * dx + dy * dy;
        shape(*m, std::min(ax, bx) - r, std::min(ay, by) - r, std::max(ax, bx) + r, std::max(ay, by) + r,
              [&](float x, float y) {
                  float t = ll > 0 ? ((x - ax) * dx + (y - ay) * dy) / ll : 0;
                  t = std::clamp(t, 0.0f, 1.0f);
                  float ex = ax + t * dx - x, ey = ay + t * dy - y;
                  return ex * ex + ey * ey <= r * r;
              });
    }
    void polyline(std::initializer_list<Pt> pts, float w) const {
        const Pt* p = pts.begin();
        for (size_t i = 1; i < pts.size(); i++) line(p[i - 1].x, p[i - 1].y, p[i].x, p[i].y, w);
    }
    // A filled polygon (even-odd rule).
    void poly(const std::vector<Pt>& pts) const {
        std::vector<Pt> q;
        float x0 = 1e9f, y0 = 1e9f, x1 = -1e9f, y1 = -1e9f;
        for (Pt p : pts) {
            q.push_back({X(p.x), Y(p.y)});
            x0 = std::min(x0, q.back().x), y0 = std::min(y0, q.back().y);
            x1 = std::max(x1, q.back().x), y1 = std::max(y1, q.back().y);
        }
        shape(*m, x0, y0, x1, y1, [&](float x, float y) {
            bool in = false;
            for (size_t i = 0, j = q.size() - 1; i < q.size(); j = i++)
                if ((q[i].y > y) != (q[j].y > y) &&
                    x < (q[j].x - q[i].x) * (y - q[i].y) / (q[j].y - q[i].y) + q[i].x)
                    in = !in;
            return in;
        });
    }
    void arc(float cu, float cv, float r, float a0, float a1, float w) const {
        const int n = 24;
        for (int i = 0; i < n; i++) {
            float t0 = a0 + (a1 - a0) * float(i) / n, t1 = a0 + (a1 - a0) * float(i + 1) / n;
            line(cu + r * std::cos(t0), cv + r * std::sin(t0), cu + r * std::cos(t1), cv + r * std::sin(t1), w);
        }
    }
};

static constexpr float PI = 3.14159265358979f;

// ---- [SECTION] text ----

// Letters on placeholder art come from DejaVu Sans Bold through FreeType.
struct TextFace {
    FT_Library lib = nullptr;
    FT_Face face = nullptr;
    bool open(std::string& error) {
        std::string path = std::string(KVR_DEJAVU_DIR) + "/DejaVuSans-Bold.ttf";
        if (FT_Init_FreeType(&lib) || FT_New_Face(lib, path.c_str(), 0, &face)) {
            error = "cannot open font " + path;
            return false;
        }
        return true;
    }
    ~TextFace() {
        if (face) FT_Done_Face(face);
        if (lib) FT_Done_FreeType(lib);
    }
};

static TextFace* textFace = nullptr;

static std::vector<uint32_t> utf8Codes(std::string_view s) {
    std::vector<uint32_t> out;
    for (size_t i = 0; i < s.size();) {
        uint8_t c = uint8_t(s[i]);
        int n = c < 0x80 ? 1 : c < 0xE0 ? 2 : c < 0xF0 ? 3 : 4;
        uint32_t cp = n == 1 ? c : n == 2 ? (c & 0x1F) : n == 3 ? (c & 0x0F) : (c & 0x07);
        for (int k = 1; k < n && i + k < s.size(); k++) cp = (cp << 6) | (uint8_t(s[i + k]) & 0x3F);
        out.push_back(cp);
        i += size_t(n);
    }
    return out;
}

// Adds the text centred on the pixel point (cx, cy), at a pixel height of px.
static void text(Mask& m, std::string_view s, float cx, float cy, int px) {
    FT_Face f = textFace->face;
    FT_Set_Pixel_Sizes(f, 0, FT_UInt(std::max(px, 4)));
    std::vector<uint32_t> codes = utf8Codes(s);
    long width = 0;
    for (uint32_t c : codes)
        if (!FT_Load_Char(f, c, FT_LOAD_DEFAULT)) width += f->glyph->advance.x >> 6;
    long asc = f->size->metrics.ascender >> 6, desc = -(f->size->metrics.descender >> 6);
    int penX = int(std::lround(cx - float(width) / 2));
    int base = int(std::lround(cy + float(asc - desc) / 2));
    for (uint32_t c : codes) {
        if (FT_Load_Char(f, c, FT_LOAD_RENDER)) continue;
        FT_GlyphSlot g = f->glyph;
        for (unsigned y = 0; y < g->bitmap.rows; y++)
            for (unsigned x = 0; x < g->bitmap.width; x++)
                m.add(penX + g->bitmap_left + int(x), base - g->bitmap_top + int(y),
                      float(g->bitmap.buffer[y * unsigned(g->bitmap.pitch) + x]) / 255.0f);
        penX += int(g->advance.x >> 6);
    }
}

// ---- [SECTION] icons ----

// An icon cell: a light glyph with a dark outline so that it reads on any
// background and takes a tint; the accent layer carries a second colour.
struct IconCtx {
    Pen main, accent;
    int cell, cells;
    std::string name;
};

using IconFn = void (*)(IconCtx&);

static void gCheck(const Pen& p) { p.polyline({{0.15f, 0.55f}, {0.4f, 0.8f}, {0.85f, 0.22f}}, 0.17f); }
static void gCross(const Pen& p, float k = 0.22f) {
    p.line(k, k, 1 - k, 1 - k, 0.17f);
    p.line(1 - k, k, k, 1 - k, 0.17f);
}
static void gArrow(const Pen& p, float angle, float len = 0.7f) {
    float c = std::cos(angle), s = std::sin(angle), h = len / 2;
    float tx = 0.5f + c * h, ty = 0.5f + s * h, bx = 0.5f - c * h, by = 0.5f - s * h;
    p.line(bx, by, tx - c * 0.12f, ty - s * 0.12f, 0.15f);
    p.poly({{tx, ty}, {tx - c * 0.32f - s * 0.25f, ty - s * 0.32f + c * 0.25f},
            {tx - c * 0.32f + s * 0.25f, ty - s * 0.32f - c * 0.25f}});
}
static void gTriangle(const Pen& p) { p.poly({{0.28f, 0.15f}, {0.85f, 0.5f}, {0.28f, 0.85f}}); }
static void gStar(const Pen& p, float r = 0.45f, float cx = 0.5f, float cy = 0.53f) {
    std::vector<Pt> pts;
    for (int i = 0; i < 10; i++) {
        float a = -PI / 2 + float(i) * PI / 5, rr = (i % 2) ? r * 0.45f : r;
        pts.push_back({cx + rr * std::cos(a), cy + rr * std::sin(a)});
    }
    p.poly(pts);
}
static void gCog(const Pen& p) {
    p.ring(0.5f, 0.5f, 0.13f, 0.3f);
    for (int i = 0; i < 8; i++) {
        float a = float(i) * PI / 4;
        p.line(0.5f + 0.25f * std::cos(a), 0.5f + 0.25f * std::sin(a), 0.5f + 0.4f * std::cos(a),
               0.5f + 0.4f * std::sin(a), 0.14f);
    }
}
static void gHouse(const Pen& p) {
    p.poly({{0.1f, 0.5f}, {0.5f, 0.12f}, {0.9f, 0.5f}});
    p.rect(0.2f, 0.48f, 0.8f, 0.88f);
}
static void gLoco(const Pen& p) {
    p.rect(0.1f, 0.35f, 0.65f, 0.72f);
    p.rect(0.55f, 0.18f, 0.9f, 0.72f);
    p.rect(0.2f, 0.18f, 0.3f, 0.35f);
    p.disc(0.27f, 0.78f, 0.1f);
    p.disc(0.72f, 0.78f, 0.1f);
}
static void gWagon(const Pen& p) {
    p.rect(0.08f, 0.3f, 0.92f, 0.7f);
    p.disc(0.25f, 0.78f, 0.1f);
    p.disc(0.75f, 0.78f, 0.1f);
}
static void gRails(const Pen& p) {
    for (int i = 0; i < 4; i++) p.rect(0.12f, 0.15f + 0.22f * float(i), 0.88f, 0.23f + 0.22f * float(i));
    p.rect(0.25f, 0.05f, 0.35f, 0.95f);
    p.rect(0.65f, 0.05f, 0.75f, 0.95f);
}
static void gBolt(const Pen& p) {
    p.poly({{0.58f, 0.05f}, {0.2f, 0.55f}, {0.47f, 0.55f}, {0.38f, 0.95f}, {0.8f, 0.42f}, {0.53f, 0.42f}});
}
static void gDrop(const Pen& p) {
    p.disc(0.5f, 0.62f, 0.27f);
    p.poly({{0.5f, 0.08f}, {0.25f, 0.55f}, {0.75f, 0.55f}});
}
static void gTree(const Pen& p) {
    p.poly({{0.5f, 0.05f}, {0.15f, 0.7f}, {0.85f, 0.7f}});
    p.rect(0.42f, 0.68f, 0.58f, 0.95f);
}
static void gCrate(const Pen& p) {
    p.rect(0.15f, 0.15f, 0.85f, 0.25f);
    p.rect(0.15f, 0.75f, 0.85f, 0.85f);
    p.rect(0.15f, 0.15f, 0.25f, 0.85f);
    p.rect(0.75f, 0.15f, 0.85f, 0.85f);
    p.line(0.2f, 0.8f, 0.8f, 0.2f, 0.1f);
}
static void gPaper(const Pen& p) {
    p.poly({{0.2f, 0.08f}, {0.65f, 0.08f}, {0.82f, 0.25f}, {0.82f, 0.92f}, {0.2f, 0.92f}});
}
static void gLines(const Pen& p) {
    for (int i = 0; i < 3; i++) p.rect(0.3f, 0.35f + 0.17f * float(i), 0.72f, 0.42f + 0.17f * float(i));
}
static void gCards(const Pen& p) {
    p.rect(0.12f, 0.22f, 0.58f, 0.85f);
    p.rect(0.42f, 0.12f, 0.88f, 0.75f);
}
static void gLetters(IconCtx& c, std::string_view s, float size = 0.8f) {
    text(*c.main.m, s, c.main.X(0.5f), c.main.Y(0.5f), int(std::lround(c.main.sy * size)));
}
static void gPips(IconCtx& c) {
    // Cells of an icon that has several: the cell number plus one in binary,
    // as dots along the bottom edge, so every cell differs.
    if (c.cells <= 1) return;
    int n = c.cell + 1;
    for (int i = 0; i < 5; i++)
        if (n >> i & 1) c.accent.disc(0.1f + 0.2f * float(i), 0.92f, 0.08f);
}

static const std::map<std::string, std::string> iconLetters = {
    {"achievementGet", "★"}, {"advisor", "?"},       {"anyCargo", "*"},     {"biofuel", "B"},
    {"cargoInfo", "C"},      {"clone2", "2"},        {"cloneTrain", "2"},   {"decorate", "D"},
    {"displayDeposits", "D"}, {"displaySignalArrows", "→"}, {"electrofuel", "E"}, {"exports", "E"},
    {"harvest", "H"},        {"hsr", "H"},           {"imports", "I"},      {"industry", "F"},
    {"inf", "∞"},            {"mapGenConf", "M"},    {"menuA", "A"},        {"menuB", "B"},
    {"menuC", "C"},          {"minedOut", "∅"},      {"orderCopy", "C"},    {"orders", "O"},
    {"pNote", "P"},          {"petroleumLimit", "P"}, {"railModifiers", "R"}, {"sandbox12", "S"},
    {"scenario2", "S"},      {"scrap2", "S"},        {"se", "S"},           {"shunt", "S"},
    {"storage", "S"},        {"timeUnit", "T"},      {"upgrade", "↑"},      {"victoryConditions", "V"},
    {"victoryConditions12", "V"}, {"wildcard", "?"}, {"bonus", "+"},        {"housing", "⌂"},
    {"port", "⚓"},          {"port12", "⚓"},       {"trainCoreL", "L"},   {"trainStationX", "X"},
    {"trainStationY", "Y"},  {"targetDepot", "D"},   {"targetTrain", "T"},  {"vicBorder", "V"},
    {"landscaping", "▲"},    {"landscaping12", "▲"}, {"options2", "≡"},
};

static const char* const resourceGlyphs[16] = {"Or", "Me", "Mi", "Gl", "Lo", "Lu", "Pr", "Fo",
                                               "Oi", "Fu", "Se", "Ce", "Ex", "Go", "Wa", "Pl"};
static const uint32_t resourceColours[16] = {0xFFB0603A, 0xFFB8C0C8, 0xFFD8C890, 0xFF90E0F0, 0xFF8A5A2A, 0xFFE0B070,
                                             0xFF70D040, 0xFFF0A050, 0xFF404040, 0xFFF0D020, 0xFF60A0F0, 0xFFC0C0B0,
                                             0xFFF04030, 0xFFC070F0, 0xFF709050, 0xFFF070B0};

static void drawIcon(IconCtx& c) {
    const std::string& n = c.name;
    const Pen& p = c.main;
    const Pen& a = c.accent;
    int k = c.cell;
    auto is = [&](std::initializer_list<const char*> names) {
        for (const char* s : names)
            if (n == s) return true;
        return false;
    };
    if (is({"check", "bigCheck"})) {
        gCheck(k == 1 ? a : p);
    } else if (is({"cross", "x", "qcros"})) {
        gCross(p);
    } else if (n == "dash") {
        p.rect(0.15f, 0.42f, 0.85f, 0.58f);
    } else if (n == "o" || n == "halo") {
        p.ring(0.5f, 0.5f, 0.25f, 0.4f);
    } else if (is({"backArrow", "backArrow2"})) {
        gArrow(p, PI);
        if (n == "backArrow2") p.rect(0.85f, 0.2f, 0.95f, 0.8f);
    } else if (n == "backspace") {
        p.poly({{0.05f, 0.5f}, {0.3f, 0.2f}, {0.95f, 0.2f}, {0.95f, 0.8f}, {0.3f, 0.8f}});
        a.line(0.45f, 0.35f, 0.75f, 0.65f, 0.1f);
        a.line(0.75f, 0.35f, 0.45f, 0.65f, 0.1f);
    } else if (is({"pause", "pause12"})) {
        p.rect(0.22f, 0.15f, 0.42f, 0.85f);
        p.rect(0.58f, 0.15f, 0.78f, 0.85f);
    } else if (is({"go", "goAlt", "goTo"})) {
        gTriangle(k % 2 ? a : p);
        if (n == "goAlt") p.rect(0.12f, 0.15f, 0.22f, 0.85f);
        if (n == "goTo") p.ring(0.5f, 0.5f, 0.42f, 0.5f);
    } else if (is({"star", "fave"})) {
        if (k == 1) gStar(a);
        else gStar(p);
    } else if (is({"cog", "mapGenConf"})) {
        gCog(p);
    } else if (n == "hourglass" || n == "timeUnit") {
        p.poly({{0.2f, 0.1f}, {0.8f, 0.1f}, {0.5f, 0.5f}});
        p.poly({{0.2f, 0.9f}, {0.8f, 0.9f}, {0.5f, 0.5f}});
    } else if (is({"info", "info12"})) {
        if (k == 2) {
            p.poly({{0.5f, 0.08f}, {0.95f, 0.9f}, {0.05f, 0.9f}});
            text(*a.m, "!", a.X(0.5f), a.Y(0.6f), int(a.sy * 0.6f));
        } else {
            p.disc(0.5f, 0.5f, 0.45f);
            text(*a.m, k == 1 ? "?" : "i", a.X(0.5f), a.Y(0.5f), int(a.sy * 0.75f));
        }
    } else if (n == "calendar") {
        p.rect(0.12f, 0.15f, 0.88f, 0.9f);
        a.rect(0.12f, 0.15f, 0.88f, 0.32f);
        for (int i = 0; i < 3; i++)
            for (int j = 0; j < 2; j++) a.rect(0.22f + 0.22f * float(i), 0.45f + 0.22f * float(j),
                                               0.34f + 0.22f * float(i), 0.57f + 0.22f * float(j));
    } else if (is({"save", "save2", "saveLoad2"})) {
        p.rect(0.12f, 0.12f, 0.88f, 0.88f);
        a.rect(0.28f, 0.12f, 0.72f, 0.38f);
        a.rect(0.25f, 0.55f, 0.75f, 0.88f);
    } else if (is({"load", "load2"})) {
        p.poly({{0.08f, 0.25f}, {0.4f, 0.25f}, {0.48f, 0.35f}, {0.92f, 0.35f}, {0.92f, 0.85f}, {0.08f, 0.85f}});
        a.rect(0.08f, 0.45f, 0.92f, 0.52f);
    } else if (is({"electric", "electricity", "thermal", "thermal12"})) {
        if (n.rfind("thermal", 0) == 0) {
            p.line(0.5f, 0.15f, 0.5f, 0.6f, 0.2f);
            p.disc(0.5f, 0.75f, 0.18f);
            a.disc(0.5f, 0.75f, 0.1f);
        } else {
            gBolt(k == 1 ? a : p);
        }
    } else if (is({"water", "sweatdrop"})) {
        gDrop(p);
    } else if (n == "snowflake") {
        for (int i = 0; i < 3; i++) {
            float t = float(i) * PI / 3;
            p.line(0.5f - 0.4f * std::cos(t), 0.5f - 0.4f * std::sin(t), 0.5f + 0.4f * std::cos(t),
                   0.5f + 0.4f * std::sin(t), 0.11f);
        }
    } else if (n == "weather") {
        if (k == 0) p.disc(0.5f, 0.5f, 0.25f), a.ring(0.5f, 0.5f, 0.33f, 0.42f);
        else p.disc(0.35f, 0.45f, 0.2f), p.disc(0.6f, 0.4f, 0.25f), p.rect(0.15f, 0.45f, 0.85f, 0.65f);
        if (k == 2) a.line(0.3f, 0.75f, 0.25f, 0.92f, 0.08f), a.line(0.6f, 0.75f, 0.55f, 0.92f, 0.08f);
    } else if (is({"tree", "harvest"})) {
        gTree(p);
    } else if (is({"town", "housing"})) {
        gHouse(p);
    } else if (is({"trains", "train2", "miniloco", "miniMamut", "miniDodo", "miniHermes", "miniSpingaru",
                   "trainCore", "trainCore12", "trainCore2", "trainCoreL"})) {
        gLoco(p);
        if (n.rfind("trainCore", 0) == 0) a.rect(0.05f, 0.86f, 0.95f, 0.95f);
    } else if (is({"minicar", "multiCrate"})) {
        if (n == "minicar") gWagon(p);
        else gCrate(p), gCrate(Pen{a.m, a.ox + a.sx * 0.3f, a.oy, a.sx * 0.7f, a.sy * 0.7f});
    } else if (is({"rails", "convertRail", "railModifiers"})) {
        gRails(p);
        if (n == "convertRail") gArrow(a, 0);
    } else if (is({"signals", "miniSignal", "signalPathfinding"})) {
        p.rect(0.3f, 0.05f, 0.7f, 0.65f);
        p.rect(0.45f, 0.6f, 0.55f, 0.95f);
        a.disc(0.5f, k == 0 ? 0.2f : k == 1 ? 0.35f : 0.5f, 0.12f);
    } else if (n == "bridge") {
        p.rect(0.05f, 0.3f, 0.95f, 0.42f);
        p.arc(0.5f, 0.95f, 0.4f, PI, 2 * PI, 0.13f);
    } else if (n == "tunnel") {
        p.rect(0.1f, 0.5f, 0.9f, 0.9f);
        p.disc(0.5f, 0.5f, 0.4f);
        a.disc(0.5f, 0.6f, 0.22f);
        a.rect(0.28f, 0.6f, 0.72f, 0.9f);
    } else if (is({"turntable", "turntable2", "miniturntable", "turn"})) {
        p.ring(0.5f, 0.5f, 0.3f, 0.44f);
        float t = float(k) * PI / 4;
        a.line(0.5f - 0.38f * std::cos(t), 0.5f - 0.38f * std::sin(t), 0.5f + 0.38f * std::cos(t),
               0.5f + 0.38f * std::sin(t), 0.14f);
    } else if (is({"crate", "storage"})) {
        gCrate(p);
    } else if (is({"cards", "cards12", "discard", "cardSlot"})) {
        gCards(p);
        if (n == "discard") gCross(a, 0.3f);
    } else if (is({"contracts", "paper", "pNote", "eventLog", "orders", "orderCopy"})) {
        gPaper(p);
        gLines(a);
    } else if (n == "demolition") {
        p.line(0.15f, 0.1f, 0.6f, 0.55f, 0.08f);
        p.disc(0.65f, 0.62f, 0.25f);
    } else if (n == "death") {
        p.rect(0.42f, 0.1f, 0.58f, 0.9f);
        p.rect(0.2f, 0.3f, 0.8f, 0.45f);
    } else if (is({"die", "noDice"})) {
        p.rect(0.12f, 0.12f, 0.88f, 0.88f);
        a.disc(0.32f, 0.32f, 0.08f);
        a.disc(0.5f, 0.5f, 0.08f);
        a.disc(0.68f, 0.68f, 0.08f);
        if (n == "noDice") a.line(0.05f, 0.95f, 0.95f, 0.05f, 0.1f);
    } else if (n == "location") {
        p.disc(0.5f, 0.38f, 0.3f);
        p.poly({{0.22f, 0.45f}, {0.78f, 0.45f}, {0.5f, 0.95f}});
        a.disc(0.5f, 0.38f, 0.12f);
    } else if (is({"network", "network2", "disconnect"})) {
        p.line(0.2f, 0.75f, 0.5f, 0.25f, 0.1f);
        p.line(0.5f, 0.25f, 0.8f, 0.75f, 0.1f);
        p.line(0.2f, 0.75f, 0.8f, 0.75f, 0.1f);
        p.disc(0.5f, 0.25f, 0.14f);
        p.disc(0.2f, 0.75f, 0.14f);
        p.disc(0.8f, 0.75f, 0.14f);
        if (n == "disconnect" || k == 1) a.line(0.1f, 0.1f, 0.9f, 0.9f, 0.12f);
    } else if (n == "nuclear") {
        p.disc(0.5f, 0.5f, 0.1f);
        for (int i = 0; i < 3; i++) {
            float t = -PI / 2 + float(i) * 2 * PI / 3;
            std::vector<Pt> sect{{0.5f + 0.16f * std::cos(t - 0.5f), 0.5f + 0.16f * std::sin(t - 0.5f)}};
            for (int j = 0; j <= 6; j++) {
                float u = t - 0.5f + float(j) / 6;
                sect.push_back({0.5f + 0.45f * std::cos(u), 0.5f + 0.45f * std::sin(u)});
            }
            sect.push_back({0.5f + 0.16f * std::cos(t + 0.5f), 0.5f + 0.16f * std::sin(t + 0.5f)});
            p.poly(sect);
        }
    } else if (is({"reputation", "reputation16", "reputation2", "reputationMultiplier", "achievementGet"})) {
        p.poly({{0.3f, 0.05f}, {0.45f, 0.45f}, {0.2f, 0.45f}});
        p.poly({{0.7f, 0.05f}, {0.55f, 0.45f}, {0.8f, 0.45f}});
        p.disc(0.5f, 0.62f, 0.3f);
        if (n == "reputationMultiplier") text(*a.m, "×", a.X(0.5f), a.Y(0.62f), int(a.sy * 0.5f));
        else gStar(a, 0.2f, 0.5f, 0.63f);
    } else if (n == "scales") {
        p.rect(0.46f, 0.15f, 0.54f, 0.85f);
        p.rect(0.1f, 0.2f, 0.9f, 0.28f);
        p.rect(0.25f, 0.82f, 0.75f, 0.92f);
        a.arc(0.2f, 0.45f, 0.15f, 0, PI, 0.1f);
        a.arc(0.8f, 0.45f, 0.15f, 0, PI, 0.1f);
    } else if (n == "anger") {
        for (int i = 0; i < 4; i++) {
            Pen q = p;
            float sxn = (i % 2) ? 1.0f : -1.0f, syn = (i / 2) ? 1.0f : -1.0f;
            q.line(0.5f + sxn * 0.1f, 0.5f + syn * 0.38f, 0.5f + sxn * 0.1f, 0.5f + syn * 0.12f, 0.12f);
        }
    } else if (n == "alarmBell") {
        p.poly({{0.5f, 0.1f}, {0.78f, 0.35f}, {0.85f, 0.8f}, {0.15f, 0.8f}, {0.22f, 0.35f}});
        a.disc(0.5f, 0.88f, 0.1f);
    } else if (n == "airDrop") {
        p.arc(0.5f, 0.45f, 0.38f, PI, 2 * PI, 0.14f);
        p.line(0.12f, 0.45f, 0.45f, 0.75f, 0.06f);
        p.line(0.88f, 0.45f, 0.55f, 0.75f, 0.06f);
        a.rect(0.38f, 0.72f, 0.62f, 0.92f);
    } else if (n == "decimal") {
        gLetters(c, std::to_string(k), 0.95f);
    } else if (n == "resources") {
        p.disc(0.5f, 0.5f, 0.45f);
        text(*a.m, resourceGlyphs[k & 15], a.X(0.5f), a.Y(0.5f), int(a.sy * 0.55f));
    } else if (n == "status") {
        p.disc(0.5f, 0.5f, 0.42f);
        text(*a.m, std::string(1, char('1' + k)), a.X(0.5f), a.Y(0.5f), int(a.sy * 0.6f));
    } else if (is({"scrollArrows", "shuntDirections", "pathArrows"})) {
        static const float dirs[4] = {PI, 0, -PI / 2, PI / 2};
        gArrow(p, dirs[k & 3]);
    } else if (n == "radioButton") {
        p.ring(0.5f, 0.5f, 0.3f, 0.45f);
        if (k == 1) a.disc(0.5f, 0.5f, 0.22f);
    } else if (n == "autoStop") {
        std::vector<Pt> oct;
        for (int i = 0; i < 8; i++) {
            float t = PI / 8 + float(i) * PI / 4;
            oct.push_back({0.5f + 0.45f * std::cos(t), 0.5f + 0.45f * std::sin(t)});
        }
        p.poly(oct);
        a.rect(0.25f, 0.44f, 0.75f, 0.56f);
    } else if (n == "loadUnload" || n == "waitForAmount") {
        gCrate(p);
        gArrow(a, k % 2 ? -PI / 2 : PI / 2, 0.5f);
    } else if (n == "trainListToTop" || n == "upgrade") {
        gArrow(p, -PI / 2);
        p.rect(0.15f, 0.05f, 0.85f, 0.14f);
    } else if (n == "trainStation" || n == "trainStationX" || n == "trainStationY") {
        p.rect(0.05f, 0.65f, 0.95f, 0.8f);
        p.poly({{0.1f, 0.35f}, {0.5f, 0.1f}, {0.9f, 0.35f}});
        p.rect(0.15f, 0.33f, 0.25f, 0.65f);
        p.rect(0.75f, 0.33f, 0.85f, 0.65f);
        if (n != "trainStation") text(*a.m, n.substr(n.size() - 1), a.X(0.5f), a.Y(0.5f), int(a.sy * 0.4f));
    } else if (n == "copypaste") {
        p.rect(0.1f, 0.1f, 0.6f, 0.7f);
        (k ? a : p).rect(0.4f, 0.3f, 0.9f, 0.9f);
    } else if (n == "flip") {
        p.poly({{0.45f, 0.1f}, {0.45f, 0.9f}, {0.08f, 0.9f}});
        a.poly({{0.55f, 0.1f}, {0.55f, 0.9f}, {0.92f, 0.9f}});
    } else if (n == "repeat" || n == "miniRepeat") {
        p.arc(0.5f, 0.5f, 0.32f, 0.3f, 2 * PI - 0.3f, 0.14f);
        p.poly({{0.82f, 0.35f}, {0.95f, 0.62f}, {0.66f, 0.58f}});
    } else if (n == "unavailable" || n == "unavailable32" || n == "tileBan") {
        p.ring(0.5f, 0.5f, 0.3f, 0.44f);
        p.line(0.22f, 0.22f, 0.78f, 0.78f, 0.13f);
    } else if (n == "miniStructure" || n == "industry") {
        p.rect(0.1f, 0.45f, 0.9f, 0.9f);
        p.poly({{0.1f, 0.45f}, {0.35f, 0.3f}, {0.35f, 0.45f}, {0.6f, 0.3f}, {0.6f, 0.45f}});
        p.rect(0.7f, 0.1f, 0.82f, 0.45f);
    } else if (n == "deposits" || n == "displayDeposits") {
        p.poly({{0.1f, 0.85f}, {0.35f, 0.35f}, {0.6f, 0.85f}});
        p.poly({{0.4f, 0.85f}, {0.65f, 0.2f}, {0.9f, 0.85f}});
        gPips(c);
    } else if (n == "shippingContainer") {
        gWagon(p);
    } else if (n == "se") {
        gArrow(p, PI / 4);
    } else if (n == "sweat") {
        gDrop(p);
    } else {
        auto it = iconLetters.find(n);
        std::string s;
        if (it != iconLetters.end()) {
            s = it->second;
        } else {
            s = std::string(1, char(std::toupper(uint8_t(n[0]))));
        }
        p.disc(0.5f, 0.5f, 0.46f);
        text(*a.m, s, a.X(0.5f), a.Y(0.5f), int(std::lround(a.sy * 0.62f)));
    }
    if (c.cells > 1 && !is({"decimal", "resources", "status", "scrollArrows", "shuntDirections", "pathArrows",
                            "radioButton", "info12", "signals", "turntable2", "weather", "deposits"}))
        gPips(c);
}

static int iconSize(std::string_view name) {
    auto ends = [&](std::string_view s) {
        return name.size() > s.size() && name.compare(name.size() - s.size(), s.size(), s) == 0;
    };
    // The resource icons and the unavailable mark stand in rows of 12-unit slots.
    if (ends("12") || name == "resources" || name == "unavailable") return 12;
    if (ends("32")) return 32;
    return 16;
}

static Image makeIcon(const CatEntry& e) {
    int cw = iconSize(e.name()), cols, rows;
    texGrid(e.cells, cols, rows);
    Image img = imgNew(cw * cols, cw * rows, 4);
    Rgba fill = hsv(float(fnv(e.name()) % 360) / 360.0f, 0.25f, 1.0f);
    Rgba accent = hsv(float(fnv(e.name() + "#") % 360) / 360.0f, 0.8f, 0.75f);
    if (e.name() == "resources") fill = argb(0xFFFFFFFF);
    for (int k = 0; k < e.cells; k++) {
        Mask mm(img.width, img.height), am(img.width, img.height);
        float ox = float((k % cols) * cw), oy = float((k / cols) * cw);
        // One pixel of margin keeps the outline inside the cell.
        float s = float(cw) - 2;
        IconCtx c{Pen{&mm, ox + 1, oy + 1, s, s}, Pen{&am, ox + 1, oy + 1, s, s}, k, e.cells, e.name()};
        drawIcon(c);
        Mask both = mm;
        for (size_t i = 0; i < both.v.size(); i++) both.v[i] = both.v[i] + am.v[i] * (1 - both.v[i]);
        Rgba a = e.name() == "resources" ? argb(resourceColours[k & 15]) : accent;
        if (e.name() == "resources") std::swap(fill, a), a = shade(argb(resourceColours[k & 15]), 0.35f);
        paint(img, dilate(both, 1), Rgba{20, 20, 24, 230});
        paint(img, mm, fill);
        paint(img, am, a);
        if (e.name() == "resources") fill = argb(0xFFFFFFFF);
    }
    return img;
}

// ---- [SECTION] tiles ----

// Centre lines of the track pieces, in unit coordinates of a cell, before rotation.
static std::vector<std::vector<Pt>> trackPiece(int kind) {
    std::vector<std::vector<Pt>> paths;
    auto straight = [] { return std::vector<Pt>{{0.5f, 0.0f}, {0.5f, 1.0f}}; };
    // (0.5, 1) to (1, 0.5): a quarter circle about the corner (1, 1).
    auto curve = [] {
        std::vector<Pt> c;
        for (int i = 0; i <= 16; i++) {
            float t = float(i) / 16 * PI / 2;
            c.push_back({1.0f - 0.5f * std::cos(t), 1.0f - 0.5f * std::sin(t)});
        }
        return c;
    };
    switch (kind) {
    case 0: paths.push_back(straight()); break;                     // straight
    case 1: paths.push_back({{0.0f, 0.0f}, {1.0f, 1.0f}}); break;   // diagonal
    case 2: paths.push_back(curve()); break;                        // curve
    case 3: paths.push_back(straight()), paths.push_back(curve()); break; // switch
    default: paths.push_back({{0.5f, 0.0f}, {0.5f, 0.62f}}); break; // end with a buffer stop
    }
    return paths;
}

static Pt rot(Pt p, int quarter) {
    for (int i = 0; i < (quarter & 3); i++) p = Pt{1.0f - p.y, p.x};
    return p;
}

// Walks a polyline, calling f(point, unit direction) every step of the given length.
template <class F> static void along(const std::vector<Pt>& path, float step, F f) {
    float carry = step / 2;
    for (size_t i = 1; i < path.size(); i++) {
        float dx = path[i].x - path[i - 1].x, dy = path[i].y - path[i - 1].y, l = std::sqrt(dx * dx + dy * dy);
        if (l <= 0) continue;
        float t = carry;
        for (; t <= l; t += step) f(Pt{path[i - 1].x + dx * t / l, path[i - 1].y + dy * t / l}, Pt{dx / l, dy / l});
        carry = t - l;
    }
}

static void offsetStroke(const Pen& p, const std::vector<Pt>& path, float off, float w) {
    for (size_t i = 1; i < path.size(); i++) {
        float dx = path[i].x - path[i - 1].x, dy = path[i].y - path[i - 1].y, l = std::sqrt(dx * dx + dy * dy);
        if (l <= 0) continue;
        float nx = -dy / l * off, ny = dx / l * off;
        p.line(path[i - 1].x + nx, path[i - 1].y + ny, path[i].x + nx, path[i].y + ny, w);
    }
}

enum class Line { Track, Hsr, Cable, Street, Catenary };

static void drawLinePiece(Image& img, Line kind, int piece, int cell, float ox, float oy, float s) {
    Mask m(img.width, img.height);
    Pen p{&m, ox, oy, s, s};
    std::vector<std::vector<Pt>> paths = trackPiece(piece);
    for (auto& path : paths)
        for (Pt& q : path) q = rot(q, cell);
    auto flush = [&](Rgba c) {
        paint(img, m, c);
        m.clear();
    };
    switch (kind) {
    case Line::Track:
    case Line::Hsr: {
        bool hsr = kind == Line::Hsr;
        for (auto& path : paths)
            along(path, hsr ? 0.12f : 0.16f, [&](Pt q, Pt d) {
                float hw = hsr ? 0.3f : 0.26f;
                p.line(q.x - d.y * hw, q.y + d.x * hw, q.x + d.y * hw, q.y - d.x * hw, hsr ? 0.06f : 0.08f);
            });
        flush(hsr ? argb(0xFFB8B8B0) : argb(0xFF6B4A2B));
        for (auto& path : paths) {
            offsetStroke(p, path, 0.16f, 0.05f);
            offsetStroke(p, path, -0.16f, 0.05f);
        }
        flush(hsr ? argb(0xFF5080C0) : argb(0xFF9A9A9A));
        break;
    }
    case Line::Cable:
        for (auto& path : paths) offsetStroke(p, path, 0, 0.11f);
        flush(argb(0xFF202020));
        for (auto& path : paths) offsetStroke(p, path, 0, 0.05f);
        flush(argb(0xFFF0C020));
        for (auto& path : paths) along(path, 0.5f, [&](Pt q, Pt) { p.disc(q.x, q.y, 0.07f); });
        flush(argb(0xFF806040));
        break;
    case Line::Street:
        for (auto& path : paths) offsetStroke(p, path, 0, 0.62f);
        flush(argb(0xFF505055));
        for (auto& path : paths) {
            offsetStroke(p, path, 0.29f, 0.03f);
            offsetStroke(p, path, -0.29f, 0.03f);
        }
        flush(argb(0xFF9A9A9A));
        for (auto& path : paths)
            along(path, 0.2f, [&](Pt q, Pt d) { p.line(q.x - d.x * 0.05f, q.y - d.y * 0.05f, q.x + d.x * 0.05f,
                                                       q.y + d.y * 0.05f, 0.04f); });
        flush(argb(0xFFF0F0F0));
        break;
    case Line::Catenary:
        for (auto& path : paths) offsetStroke(p, path, 0, 0.025f);
        flush(argb(0xFF303030));
        break;
    }
    if (piece >= 4 && kind != Line::Street && kind != Line::Catenary) {
        Pt a = rot({0.3f, 0.62f}, cell), b = rot({0.7f, 0.62f}, cell);
        p.line(a.x, a.y, b.x, b.y, 0.1f);
        flush(argb(0xFFD03020));
    }
}

static void fillNoise(Image& img, int x0, int y0, int w, int h, Rgba base, float amount, uint32_t seed, int scale) {
    for (int y = 0; y < h; y++)
        for (int x = 0; x < w; x++) {
            float n = fbm(float(x), float(y), w, scale, seed);
            Rgba c = shade(base, 1 - amount + 2 * amount * n);
            uint8_t* q = &img.px[(size_t(y0 + y) * img.width + x0 + x) * 4];
            q[0] = c.r, q[1] = c.g, q[2] = c.b, q[3] = base.a;
        }
}

static Image makeTile(const CatEntry& e) {
    const std::string& n = e.name();
    int cs = 64, cols, rows;
    texGrid(e.cells, cols, rows);
    Image img = imgNew(cs * cols, cs * rows, 4);
    uint32_t seed = fnv(e.path);
    for (int k = 0; k < e.cells; k++) {
        int x0 = (k % cols) * cs, y0 = (k / cols) * cs;
        float ox = float(x0), oy = float(y0), s = float(cs);
        Mask m(img.width, img.height);
        Pen p{&m, ox, oy, s, s};
        auto flush = [&](Rgba c) {
            paint(img, m, c);
            m.clear();
        };
        auto lineKind = [&](const char* prefix, Line kind) {
            size_t l = std::strlen(prefix);
            if (n.size() == l + 1 && n.compare(0, l, prefix) == 0 && n[l] >= '0' && n[l] <= '9') {
                drawLinePiece(img, kind, n[l] - '0', k, ox, oy, s);
                return true;
            }
            return false;
        };
        if (lineKind("tracks", Line::Track) || lineKind("hsr", Line::Hsr) || lineKind("cable", Line::Cable)) {
            continue;
        } else if (n == "street") {
            static const int pieces[6] = {0, 0, 2, 2, 3, 4};
            drawLinePiece(img, Line::Street, pieces[k], k, ox, oy, s);
        } else if (n == "catenary" || n == "catenaryTop") {
            drawLinePiece(img, Line::Catenary, 0, 0, ox, oy, s);
            if (n == "catenaryTop") p.rect(0.1f, 0.45f, 0.9f, 0.55f), flush(argb(0xFF404040));
            else p.rect(0.45f, 0.45f, 0.55f, 0.55f), flush(argb(0xFF606060));
        } else if (n == "concrete" || n == "townHall") {
            fillNoise(img, x0, y0, cs, cs, n == "concrete" ? argb(0xFFA8A8A0) : argb(0xFFB09878), 0.12f,
                      seed + uint32_t(k), 4);
            for (int i = 0; i <= 4; i += (n == "concrete" ? 4 : 1)) {
                p.rect(0, float(i) / 4 - 0.01f, 1, float(i) / 4 + 0.01f);
                p.rect(float(i) / 4 - 0.01f, 0, float(i) / 4 + 0.01f, 1);
            }
            flush(argb(0xFF706860));
        } else if (n == "crops" || n == "wheat") {
            for (int r = 0; r < 6; r++)
                for (int i = 0; i < 8; i++) {
                    float h = 0.05f + 0.035f * float(k + 1);
                    float x = (float(i) + 0.5f) / 8, y = (float(r) + 0.6f) / 6;
                    p.line(x, y, x, y - h, 0.04f);
                }
            flush(k < 3 ? argb(0xFF40A030) : argb(0xFFD8B040));
        } else if (n == "farmGround" || n == "tilledSoil") {
            fillNoise(img, x0, y0, cs, cs, argb(0xFF7A5432), 0.15f, seed + uint32_t(k), 4);
            for (int r = 0; r < 8; r++) {
                if (k % 3 == 1) p.rect(float(r) / 8 + 0.02f, 0, float(r) / 8 + 0.06f, 1);
                else p.rect(0, float(r) / 8 + 0.02f, 1, float(r) / 8 + 0.06f);
            }
            flush(argb(0xFF4E321C));
        } else if (n == "fence") {
            p.rect(0, 0.4f, 1, 0.46f);
            p.rect(0, 0.6f, 1, 0.66f);
            for (int i = 0; i < 4; i++) p.rect(0.1f + 0.25f * float(i), 0.3f, 0.16f + 0.25f * float(i), 0.8f);
            flush(argb(0xFF9A6A3A));
        } else if (n == "ironOreMine" || n == "radioactive") {
            bool rad = n == "radioactive";
            fillNoise(img, x0, y0, cs, cs, rad ? argb(0xFF80A020) : argb(0xFF8A4A30), 0.25f, seed + uint32_t(k), 4);
            for (int i = 0; i < 5; i++) p.disc(rnd(k, i, seed), rnd(i, k, seed + 1), 0.05f + 0.05f * rnd(i, i, seed));
            flush(rad ? argb(0xFFE0F040) : argb(0xFF502818));
        } else if (n == "reservedPath") {
            for (int i = -4; i < 4; i++) p.line(float(i) / 4, 1, float(i) / 4 + 1, 0, 0.06f);
            flush(argb(0x8040C0F0));
        } else if (n == "retainingWall") {
            fillNoise(img, x0, y0, cs, cs, argb(0xFF8C8070), 0.15f, seed + uint32_t(k), 8);
            for (int r = 0; r < 4; r++) {
                p.rect(0, float(r) / 4, 1, float(r) / 4 + 0.02f);
                for (int i = 0; i < 3; i++) {
                    float x = (float(i) + (r % 2 ? 0.5f : 0.0f)) / 3;
                    p.rect(x, float(r) / 4, x + 0.02f, float(r + 1) / 4);
                }
            }
            flush(argb(0xFF4C4438));
        } else if (n == "signalArrows") {
            gArrow(p, 0);
            flush(argb(0xFFFFFFFF));
        } else if (n == "windGenShadows") {
            for (int b = 0; b < 3; b++) {
                float t = float(b) * 2 * PI / 3 + float(k) * PI / 9;
                p.line(0.5f, 0.5f, 0.5f + 0.48f * std::cos(t), 0.5f + 0.48f * std::sin(t), 0.08f);
            }
            flush(argb(0x60000000));
        } else {
            fillNoise(img, x0, y0, cs, cs, nameColour(n), 0.2f, seed + uint32_t(k), 4);
        }
    }
    return img;
}

// ---- [SECTION] material textures (structures, trains, geep, houses) ----

static void labelImage(Image& img, std::string_view label, float cy, int px, Rgba c) {
    Mask m(img.width, img.height);
    text(m, label, float(img.width) / 2, cy, px);
    paint(img, dilate(m, 1), Rgba{0, 0, 0, 160});
    paint(img, m, c);
}

// Surfaces of a model: a base colour from the name, panels, windows or ribs, and the name.
static Image makeSurface(const CatEntry& e, int size, bool label) {
    const std::string& n = e.name();
    Image img = imgNew(size, size, 4);
    Rgba base = nameColour(e.path, 0.45f, 0.75f);
    fillNoise(img, 0, 0, size, size, base, 0.1f, fnv(e.path), 4);
    Mask m(size, size);
    Pen p{&m, 0, 0, float(size), float(size)};
    uint32_t h = fnv(n);
    int style = int(h % 4);
    if (n.find("Wooden") != std::string::npos || n == "loggingCamp" || n == "sawmill") style = 4;
    if (n.find("tanker") != std::string::npos || n.find("Silo") != std::string::npos) style = 5;
    switch (style) {
    case 0: // windows
        for (int r = 0; r < 4; r++)
            for (int i = 0; i < 4; i++)
                p.rect(0.08f + 0.23f * float(i), 0.1f + 0.23f * float(r), 0.22f + 0.23f * float(i),
                       0.24f + 0.23f * float(r));
        paint(img, m, argb(0xFF304058));
        break;
    case 1: // vertical ribs
        for (int i = 0; i < 12; i++) p.rect(float(i) / 12, 0, float(i) / 12 + 0.025f, 1);
        paint(img, m, shade(base, 0.65f));
        break;
    case 2: // panels
        for (int i = 0; i <= 4; i++) {
            p.rect(0, float(i) / 4 - 0.008f, 1, float(i) / 4 + 0.008f);
            p.rect(float(i) / 4 - 0.008f, 0, float(i) / 4 + 0.008f, 1);
        }
        paint(img, m, shade(base, 0.55f));
        break;
    case 3: // stripes
        p.rect(0, 0.4f, 1, 0.48f);
        p.rect(0, 0.55f, 1, 0.6f);
        paint(img, m, argb(0xFFF0E0C0));
        break;
    case 4: // planks
        for (int i = 0; i < 10; i++) p.rect(0, float(i) / 10, 1, float(i) / 10 + 0.012f);
        paint(img, m, argb(0xFF4A3018));
        break;
    default: // tank bands
        for (int i = 0; i < 4; i++) p.rect(0.1f + 0.27f * float(i), 0, 0.14f + 0.27f * float(i), 1);
        paint(img, m, shade(base, 0.6f));
        break;
    }
    if (label) labelImage(img, n, float(size) * 0.82f, std::max(9, size / 9), argb(0xFFFFFFFF));
    return img;
}

// Facades of the town's houses: wall, roof edge, a door on cell 0 and windows elsewhere.
static Image makeFacade(const CatEntry& e) {
    int cs = 64, cols, rows;
    texGrid(e.cells, cols, rows);
    Image img = imgNew(cs * cols, cs * rows, 4);
    Rgba wall = nameColour(e.name(), 0.3f, 0.85f);
    for (int k = 0; k < e.cells; k++) {
        int x0 = (k % cols) * cs, y0 = (k / cols) * cs;
        fillNoise(img, x0, y0, cs, cs, wall, 0.08f, fnv(e.path) + uint32_t(k), 4);
        Mask m(img.width, img.height);
        Pen p{&m, float(x0), float(y0), float(cs), float(cs)};
        p.rect(0, 0, 1, 0.12f);
        paint(img, m, argb(0xFF8A3A2A));
        m.clear();
        if (k == 0) p.rect(0.38f, 0.5f, 0.62f, 1);
        else p.rect(0.15f, 0.3f, 0.4f, 0.6f), p.rect(0.6f, 0.3f, 0.85f, 0.6f);
        if (k >= 2) p.rect(0.15f, 0.7f, 0.85f, 0.78f);
        paint(img, m, argb(0xFF34485E));
    }
    return img;
}

// Rolling stock: engines get a cab with windows and a stripe, wagons the look of their kind.
static Image makeTrain(const CatEntry& e) {
    const std::string& n = e.name();
    const int size = 128;
    Image img = imgNew(size, size, 4);
    Mask m(size, size);
    Pen p{&m, 0, 0, float(size), float(size)};
    auto has = [&](const char* s) { return n.find(s) != std::string::npos; };
    auto flush = [&](Rgba c) {
        paint(img, m, c);
        m.clear();
    };
    if (n == "tankerStickers") {
        for (int i = 0; i < 2; i++)
            for (int j = 0; j < 2; j++) {
                float cx = 0.25f + 0.5f * float(i), cy = 0.25f + 0.5f * float(j);
                p.poly({{cx, cy - 0.2f}, {cx + 0.2f, cy}, {cx, cy + 0.2f}, {cx - 0.2f, cy}});
                flush(i == j ? argb(0xFFF08020) : argb(0xFFF0E020));
                text(m, i ? "3" : "2", float(size) * cx, float(size) * cy, 20);
                flush(argb(0xFF101010));
            }
        return img;
    }
    bool wooden = has("Wooden"), composite = has("Composite");
    bool wagon = has("boxcar") || has("flatcar") || has("hopper") || has("tanker") || has("reefer") ||
                 has("refrigerated");
    Rgba base = wooden ? argb(0xFF8A5A30) : composite ? argb(0xFFD8D8D0) : nameColour(n, 0.5f, 0.7f);
    fillNoise(img, 0, 0, size, size, base, 0.08f, fnv(e.path), 4);
    if (wooden) {
        for (int i = 0; i < 12; i++) p.rect(0, float(i) / 12, 1, float(i) / 12 + 0.012f);
        flush(argb(0xFF4A3018));
    } else if (has("tanker")) {
        for (int i = 0; i < 3; i++) p.rect(0, 0.2f + 0.3f * float(i), 1, 0.24f + 0.3f * float(i));
        flush(shade(base, 0.6f));
    } else if (has("hopper")) {
        for (int i = -4; i < 8; i++) p.line(float(i) / 4, 1, float(i) / 4 + 0.5f, 0, 0.03f);
        flush(shade(base, 0.65f));
    } else if (has("flatcar")) {
        for (int i = 0; i < 8; i++) p.rect(float(i) / 8, 0, float(i) / 8 + 0.015f, 1);
        flush(shade(base, 0.6f));
    } else if (wagon) {
        for (int i = 0; i < 16; i++) p.rect(float(i) / 16, 0, float(i) / 16 + 0.02f, 1);
        flush(shade(base, 0.7f));
        if (has("reefer") || has("refrigerated")) p.rect(0, 0.45f, 1, 0.55f), flush(argb(0xFF3060C0));
    } else {
        // An engine: cab windows, a stripe and a dark underframe.
        for (int i = 0; i < 3; i++) p.rect(0.08f + 0.3f * float(i), 0.1f, 0.3f + 0.3f * float(i), 0.32f);
        flush(argb(0xFF203040));
        p.rect(0, 0.5f, 1, 0.58f);
        flush(argb(0xFFF0D040));
    }
    if (composite) p.rect(0, 0, 1, 0.04f), p.rect(0, 0.96f, 1, 1), flush(argb(0xFF606060));
    p.rect(0, 0.88f, 1, 1);
    flush(argb(0xFF202020));
    labelImage(img, n, float(size) * 0.74f, 13, argb(0xFFFFFFFF));
    return img;
}

static Image makePine(int size) {
    Image img = imgNew(size, size, 4);
    fillNoise(img, 0, 0, size, size, argb(0xFF1E4A22), 0.2f, 77, 8);
    Mask m(size, size);
    Pen p{&m, 0, 0, float(size), float(size)};
    for (int i = 0; i < 60; i++) {
        float x = rnd(i, 0, 5), y = rnd(i, 1, 5);
        p.line(x, y, x + 0.06f, y + 0.04f, 0.012f);
        p.line(x, y, x - 0.06f, y + 0.04f, 0.012f);
    }
    paint(img, m, argb(0xFF4C8A3C));
    return img;
}

// ---- [SECTION] particles ----

static Image makeParticles(const CatEntry& e) {
    const std::string& n = e.name();
    int cs = 32, cols, rows;
    texGrid(e.cells, cols, rows);
    Image img = imgNew(cs * cols, cs * rows, 4);
    for (int k = 0; k < e.cells; k++) {
        float t = e.cells > 1 ? float(k) / float(e.cells - 1) : 0;
        int x0 = (k % cols) * cs, y0 = (k / cols) * cs;
        for (int y = 0; y < cs; y++)
            for (int x = 0; x < cs; x++) {
                float dx = (float(x) + 0.5f) / cs - 0.5f, dy = (float(y) + 0.5f) / cs - 0.5f;
                float r = std::sqrt(dx * dx + dy * dy) * 2;
                float wob = 0.15f * (rnd(x / 4, y / 4, fnv(n) + uint32_t(k)) - 0.5f);
                Rgba c{0, 0, 0, 0};
                if (n == "smoke") {
                    float a = std::clamp(1 - (r + wob) / 0.9f, 0.0f, 1.0f);
                    c = Rgba{150, 150, 150, uint8_t(a * 200)};
                } else if (n == "flame1") {
                    // A flame licking upward, flickering from cell to cell.
                    float fy = dy + 0.15f, fx = dx * (1.4f + 0.5f * std::sin(float(k)));
                    float d = std::sqrt(fx * fx * 4 + (fy > 0 ? fy * fy * 4 : fy * fy)) + wob;
                    float a = std::clamp(1 - d / 0.8f, 0.0f, 1.0f);
                    c = Rgba{255, uint8_t(120 + 120 * a), uint8_t(40 * a), uint8_t(a * 255)};
                } else {
                    float rr = 0.3f + 0.7f * t, a = std::clamp(1 - (r + wob) / rr, 0.0f, 1.0f) * (1 - 0.7f * t);
                    c = Rgba{255, uint8_t(200 * (1 - t) + 40), uint8_t(60 * (1 - t)), uint8_t(a * 255)};
                }
                uint8_t* q = &img.px[(size_t(y0 + y) * img.width + x0 + x) * 4];
                q[0] = c.r, q[1] = c.g, q[2] = c.b, q[3] = c.a;
            }
    }
    return img;
}

// ---- [SECTION] the remaining top-level textures ----

static Image gradient(int w, int h, std::function<Rgba(float, float)> f) {
    Image img = imgNew(w, h, 4);
    for (int y = 0; y < h; y++)
        for (int x = 0; x < w; x++) {
            Rgba c = f((float(x) + 0.5f) / float(w), (float(y) + 0.5f) / float(h));
            uint8_t* q = &img.px[(size_t(y) * w + x) * 4];
            q[0] = c.r, q[1] = c.g, q[2] = c.b, q[3] = c.a;
        }
    return img;
}

static Image greyNoise(int size, uint32_t seed, int scale) {
    Image img = imgNew(size, size, 1);
    for (int y = 0; y < size; y++)
        for (int x = 0; x < size; x++) img.px[size_t(y) * size + x] = uint8_t(fbm(float(x), float(y), size, scale, seed) * 255);
    return img;
}

static uint8_t u8(float v) { return uint8_t(std::clamp(v, 0.0f, 1.0f) * 255 + 0.5f); }

static Image makeCursor(const CatEntry& e) {
    Image img = imgNew(32, 32, 4);
    Mask m(32, 32);
    Pen p{&m, 0, 0, 32, 32};
    const std::string& n = e.name();
    if (n == "cursor" || n == "cursor1") {
        p.poly({{0.05f, 0.03f}, {0.05f, 0.75f}, {0.22f, 0.58f}, {0.35f, 0.88f}, {0.45f, 0.83f}, {0.33f, 0.55f},
                {0.55f, 0.55f}});
    } else if (n == "cursor2") {
        p.line(0.5f, 0.1f, 0.5f, 0.9f, 0.08f);
        p.line(0.1f, 0.5f, 0.9f, 0.5f, 0.08f);
    } else if (n == "cursor3" || n == "moveCursor") {
        for (int i = 0; i < 4; i++) gArrow(Pen{&m, 0, 0, 32, 32}, float(i) * PI / 2, 0.9f);
    } else if (n == "cursor4") {
        p.ring(0.5f, 0.5f, 0.3f, 0.42f);
        p.line(0.22f, 0.22f, 0.78f, 0.78f, 0.1f);
    } else if (n == "multiTrackCursor" || n == "trackCursor") {
        gRails(p);
        if (n == "multiTrackCursor") gRails(Pen{&m, 8, 8, 24, 24});
    } else {
        p.ring(0.5f, 0.5f, 0.35f, 0.45f);
    }
    paint(img, dilate(m, 1), argb(0xFF101010));
    paint(img, m, argb(0xFFFFFFFF));
    return img;
}

static Image makeMisc(const CatEntry& e) {
    const std::string& n = e.name();
    uint32_t seed = fnv(e.path);
    if (n.rfind("cursor", 0) == 0 || n == "moveCursor" || n == "multiTrackCursor" || n == "trackCursor")
        return makeCursor(e);
    if (n == "ground") {
        Image img = imgNew(256, 256, 4);
        fillNoise(img, 0, 0, 256, 256, argb(0xFF4E8A34), 0.18f, seed, 8);
        return img;
    }
    if (n == "groundBump" || n == "noiseB") return greyNoise(n == "noiseB" ? 128 : 256, seed, 8);
    if (n == "alphaGradient")
        return gradient(64, 64, [](float, float v) { return Rgba{255, 255, 255, u8(v)}; });
    if (n == "cirgr" || n == "dot64" || n == "achievementShine" || n == "logoShine" || n == "darkCenter")
        return gradient(64, 64, [&](float u, float v) {
            float r = std::sqrt((u - 0.5f) * (u - 0.5f) + (v - 0.5f) * (v - 0.5f)) * 2;
            if (n == "dot64") return Rgba{255, 255, 255, u8((1 - r) * 8)};
            if (n == "darkCenter") return Rgba{0, 0, 0, u8(1 - r)};
            if (n == "logoShine") return Rgba{255, 255, 255, u8(1 - std::fabs(u - v) * 4)};
            return Rgba{255, 255, 255, u8(1 - r)};
        });
    if (n == "diugr" || n == "listnt" || n == "outlineG")
        return gradient(64, 64, [&](float u, float v) {
            if (n == "diugr") return Rgba{255, 255, 255, u8((u + v) / 2)};
            if (n == "listnt") return Rgba{255, 255, 255, u8(0.35f - 0.25f * v)};
            float d = std::min(std::min(u, 1 - u), std::min(v, 1 - v));
            return Rgba{255, 255, 255, u8(1 - d * 8)};
        });
    if (n == "rainbow")
        return gradient(256, 8, [](float u, float) { return hsv(u, 0.9f, 1.0f); });
    if (n == "envi")
        return gradient(128, 64, [](float, float v) {
            return Rgba{u8(0.5f + 0.4f * v), u8(0.65f + 0.3f * v), u8(0.95f - 0.1f * v), 255};
        });
    if (n == "transparencyGrid")
        return gradient(16, 16, [](float u, float v) {
            bool d = (u < 0.5f) != (v < 0.5f);
            uint8_t g = d ? 200 : 255;
            return Rgba{g, g, g, 255};
        });
    if (n == "paper" || n == "shopBG" || n == "npBack" || n == "netFiller") {
        int s = n == "npBack" ? 32 : 128;
        Image img = imgNew(s, s, 4);
        Rgba base = n == "paper" ? argb(0xFFEEE2C4) : n == "shopBG" ? argb(0xFF2E3A4A) : argb(0xE0303438);
        fillNoise(img, 0, 0, s, s, base, 0.06f, seed, 4);
        Mask m(s, s);
        Pen p{&m, 0, 0, float(s), float(s)};
        if (n == "netFiller")
            for (int i = 0; i < 8; i++) p.rect(float(i) / 8, 0, float(i) / 8 + 0.01f, 1), p.rect(0, float(i) / 8, 1, float(i) / 8 + 0.01f);
        if (n == "npBack") p.rect(0, 0, 1, 0.04f), p.rect(0, 0.96f, 1, 1), p.rect(0, 0, 0.04f, 1), p.rect(0.96f, 0, 1, 1);
        paint(img, m, argb(0xFF808890));
        return img;
    }
    if (n == "rain")
        return gradient(64, 64, [&](float u, float v) {
            int col = int(u * 16);
            float ph = rnd(col, 0, seed);
            float f = std::fmod(v + ph, 1.0f);
            return Rgba{200, 210, 255, uint8_t((f < 0.2f && rnd(col, 1, seed) > 0.4f) ? 120 : 0)};
        });
    if (n == "stippleCur" || n == "tileDots")
        return gradient(16, 16, [&](float u, float v) {
            int x = int(u * 16), y = int(v * 16);
            bool on = n == "tileDots" ? (x % 4 == 1 && y % 4 == 1) : ((x + y) % 2 == 0);
            return Rgba{255, 255, 255, uint8_t(on ? 255 : 0)};
        });
    // Frames, tiles, markers and the rest: drawn shapes on a transparent cell.
    int cw = 64, ch = 64, cols, rows;
    if (n == "cardFrame" || n == "contractFrame" || n == "cardSlot2" || n == "cardTile") cw = 128, ch = 176;
    if (n == "contractBanner" || n == "contractBannerSoft" || n == "priceTag") cw = 128, ch = 32;
    if (n == "hangarCeiling" || n == "hangarCeilingBeam" || n == "freighter" || n == "shippingContainer" ||
        n == "warningPost" || n == "wheat")
        cw = ch = 128;
    texGrid(e.cells, cols, rows);
    Image img = imgNew(cw * cols, ch * rows, 4);
    for (int k = 0; k < e.cells; k++) {
        int x0 = (k % cols) * cw, y0 = (k / cols) * ch;
        Mask m(img.width, img.height);
        Pen p{&m, float(x0), float(y0), float(cw), float(ch)};
        auto flush = [&](Rgba c) {
            paint(img, m, c);
            m.clear();
        };
        if (n == "cardFrame" || n == "contractFrame" || n == "cardSlot2" || n == "cardTile") {
            if (n == "cardTile") fillNoise(img, x0, y0, cw, ch, argb(0xFF3A4A5A), 0.08f, seed, 4);
            p.rect(0, 0, 1, 0.04f), p.rect(0, 0.96f, 1, 1), p.rect(0, 0, 0.04f, 1), p.rect(0.96f, 0, 1, 1);
            flush(k == 0 ? argb(0xFFD0B060) : argb(0xFF90A0B0));
            if (n == "cardSlot2") {
                for (int i = 0; i < 8; i++) p.rect(0.1f + 0.1f * float(i), 0.48f, 0.15f + 0.1f * float(i), 0.52f);
                flush(argb(0x80FFFFFF));
            }
        } else if (n == "priceTag") {
            // Repeated along the tag from both ends: the same in every column,
            // a body with a darker rim along the top and the bottom.
            p.rect(0, 0, 1, 1), flush(argb(0xFFE0C060));
            p.rect(0, 0, 1, 0.07f), p.rect(0, 0.93f, 1, 1), flush(argb(0xFFA08030));
        } else if (n == "contractBanner" || n == "contractBannerSoft") {
            p.poly({{0, 0}, {0.92f, 0}, {1, 0.5f}, {0.92f, 1}, {0, 1}});
            flush(n == "contractBanner" ? argb(0xFFB03030) : argb(0x80B03030));
        } else if (n == "achievementBorder" || n == "depositMarker" || n == "guiHighlight") {
            p.ring(0.5f, 0.5f, 0.38f, 0.48f);
            flush(n == "achievementBorder" ? argb(0xFFE0B030) : argb(0xFFFFFFFF));
        } else if (n == "tileCursor" || n == "tileHighlight" || n == "tileSuggestion" || n == "signalDirPreview" ||
                   n == "trackPreview" || n == "pathBlockage" || n == "tileBan" || n == "landscaping") {
            static const uint32_t hl[4] = {0xFFFFFFFF, 0xFF40F040, 0xFFF04040, 0xFFF0F040};
            Rgba c = argb(hl[k & 3]);
            if (n == "trackPreview") {
                drawLinePiece(img, Line::Track, 0, k, p.ox, p.oy, p.sx);
                continue;
            }
            if (n == "signalDirPreview") {
                gArrow(p, k ? PI : 0);
            } else if (n == "pathBlockage" || n == "tileBan") {
                gCross(p);
                c = argb(0xFFF03030);
            } else if (n == "landscaping") {
                p.poly({{0.1f, 0.9f}, {0.5f, 0.9f - 0.25f * float(k + 1)}, {0.9f, 0.9f}});
                c = argb(0xC0C09050);
            } else {
                float t = n == "tileSuggestion" ? 0.03f : 0.06f;
                p.rect(0, 0, 1, t), p.rect(0, 1 - t, 1, 1), p.rect(0, 0, t, 1), p.rect(1 - t, 0, 1, 1);
                if (n == "tileHighlight") {
                    flush(c);
                    p.rect(0, 0, 1, 1);
                    c.a = 60;
                }
            }
            flush(c);
        } else if (n == "hangarCeiling" || n == "hangarCeilingBeam" || n == "freighter" ||
                   n == "shippingContainer" || n == "warningPost" || n == "wheat") {
            Image s = makeSurface(e, 128, false);
            if (n == "warningPost")
                for (int i = -4; i < 4; i++) p.poly({{float(i) / 4, 1}, {float(i) / 4 + 0.125f, 1}, {float(i) / 4 + 1.125f, 0}, {float(i) / 4 + 1, 0}});
            img = s;
            if (n == "warningPost") paint(img, m, argb(0xFF101010));
            if (n == "wheat") {
                fillNoise(img, 0, 0, 128, 128, argb(0xFFD8B848), 0.2f, seed, 8);
                for (int i = 0; i < 16; i++) p.line(float(i) / 16 + 0.03f, 1, float(i) / 16, 0.3f, 0.015f);
                paint(img, m, argb(0xFFA08020));
            }
        } else {
            p.disc(0.5f, 0.5f, 0.4f);
            flush(nameColour(n));
        }
    }
    return img;
}

// ---- [SECTION] generator ----

static Image makeTexture(const CatEntry& e) {
    const std::string top = e.names.size() > 1 ? e.names[0] : "";
    if (top == "icons") return makeIcon(e);
    if (top == "tiles") return makeTile(e);
    if (top == "particles") return makeParticles(e);
    if (top == "house") return makeFacade(e);
    if (top == "structures" && e.name() == "signals") {
        CatEntry icon = e;
        icon.names = {"icons", "signals"};
        return makeIcon(icon);
    }
    if (top == "structures" && e.name() == "palette")
        return gradient(16, 16, [](float u, float v) { return hsv(u, 0.6f, 0.4f + 0.6f * v); });
    if (top == "trains") return makeTrain(e);
    if (top == "trees") return makePine(128);
    if (top == "structures" || top == "geep") return makeSurface(e, 128, top != "geep");
    return makeMisc(e);
}

bool genTextures(const GenContext& ctx, std::string& error) {
    const Catalogue* cat = catFind(*ctx.set, "Textures");
    if (!cat) {
        error = "no Textures catalogue in " + ctx.set->source;
        return false;
    }
    TextFace face;
    if (!face.open(error)) return false;
    textFace = &face;
    bool ok = true;
    for (const CatEntry& e : cat->entries) {
        if (e.names.size() > 1 && e.names[0] == "fonts") continue;
        Image img = makeTexture(e);
        if (!texWritePng(genOutPath(ctx, cat->folder + "/" + texFileName(e)), img, error)) {
            ok = false;
            break;
        }
    }
    textFace = nullptr;
    return ok;
}
