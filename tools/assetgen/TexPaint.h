// The painting kit every texture family draws with: colours, noise, coverage
// masks, a pen in unit coordinates of a frame, text, and the small pictograms
// that several families share.
#pragma once

#include "Textures.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <functional>
#include <initializer_list>
#include <string_view>
#include <vector>

// ---- [SECTION] colours and noise ----

struct Rgba {
    uint8_t r, g, b, a;
};

constexpr Rgba argb(uint32_t v) {
    return Rgba{uint8_t(v >> 16), uint8_t(v >> 8), uint8_t(v), uint8_t(v >> 24)};
}

uint32_t fnv(std::string_view s);
uint32_t hash3(int x, int y, uint32_t seed);
// 0 .. 1 from a lattice point and a seed.
float rnd(int x, int y, uint32_t seed);
// Fractal noise over an image of size w (tileable when w is the period's multiple), 0..1.
float fbm(float x, float y, int w, int base, uint32_t seed);
Rgba hsv(float h, float s, float v, uint8_t a = 255);
Rgba shade(Rgba c, float k);
Rgba nameColour(std::string_view name, float s = 0.55f, float v = 0.8f);
uint8_t u8(float v);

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

void blendPx(Image& img, int x, int y, Rgba c, float cov);
void paint(Image& img, const Mask& m, Rgba c);
// The mask grown by r pixels (square neighbourhood), for outlines.
Mask dilate(const Mask& m, int r);


// Adds the shape inside(px, py) (pixel coordinates) over the given pixel box, 4 x 4 samples a pixel.
template <class F> void shape(Mask& m, float x0, float y0, float x1, float y1, F inside) {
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

constexpr float PI = 3.14159265358979f;

// ---- [SECTION] text ----

// Adds the text centred on the pixel point (cx, cy), at a pixel height of px
// (DejaVu Sans Bold). Every glyph painted is counted in texTextGlyphs.
void text(Mask& m, std::string_view s, float cx, float cy, int px);
extern long texTextGlyphs;
// Opens the face on first use; false with error when the font is missing.
bool texTextOpen(std::string& error);
void texTextClose();

// ---- [SECTION] filled images ----

void fillNoise(Image& img, int x0, int y0, int w, int h, Rgba base, float amount, uint32_t seed, int scale);
Image gradient(int w, int h, std::function<Rgba(float, float)> f);
Image greyNoise(int size, uint32_t seed, int scale);

// ---- [SECTION] shared pictograms ----

void gCheck(const Pen& p);
void gCross(const Pen& p, float k = 0.22f);
void gArrow(const Pen& p, float angle, float len = 0.7f);
void gTriangle(const Pen& p);
void gStar(const Pen& p, float r = 0.45f, float cx = 0.5f, float cy = 0.53f);
void gCog(const Pen& p);
void gHouse(const Pen& p);
void gLoco(const Pen& p);
void gWagon(const Pen& p);
void gRails(const Pen& p);
void gBolt(const Pen& p);
void gDrop(const Pen& p);
void gTree(const Pen& p);
void gCrate(const Pen& p);
void gPaper(const Pen& p);
void gLines(const Pen& p);
void gCards(const Pen& p);

// ---- [SECTION] family tables ----

// A row of a family's table: the member names it draws (separated by single
// spaces) and the function that draws them.
template <class Fn> struct TexRow {
    const char* names;
    Fn draw;
};

bool texNameIn(const char* names, std::string_view name);

// The row naming name, or NULL.
template <class Fn, size_t N> const TexRow<Fn>* texRowFind(const TexRow<Fn> (&rows)[N], std::string_view name) {
    for (const TexRow<Fn>& r : rows)
        if (texNameIn(r.names, name)) return &r;
    return nullptr;
}
