// The menu backdrop's models as the front end shows them: the locomotive in its
// hall seen from the menu camera's viewpoints, and the title at its size. A
// small software renderer (the fixed-function lighting and fog the menu sets)
// draws them into build/app-sheets/menuBackdrop.png for review; the tests check
// where the parts stand against the camera and the glows.
#include "Catalogue.h"
#include "Meshes.h"
#include "TestCatalogue.h"
#include "TexPaint.h"
#include "Textures.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <filesystem>
#include <vector>
#include "TestPaths.h"

namespace fs = std::filesystem;

namespace {

// ---- [SECTION] a small renderer ----

struct V4 {
    float x, y, z, w;
};
using M4 = std::array<float, 16>; // column-major like the engine's

M4 mul(const M4& a, const M4& b) {
    M4 o{};
    for (int c = 0; c < 4; c++)
        for (int r = 0; r < 4; r++)
            for (int k = 0; k < 4; k++) o[c * 4 + r] += a[k * 4 + r] * b[c * 4 + k];
    return o;
}
V4 mul(const M4& m, V4 v) {
    return {m[0] * v.x + m[4] * v.y + m[8] * v.z + m[12] * v.w, m[1] * v.x + m[5] * v.y + m[9] * v.z + m[13] * v.w,
            m[2] * v.x + m[6] * v.y + m[10] * v.z + m[14] * v.w, m[3] * v.x + m[7] * v.y + m[11] * v.z + m[15] * v.w};
}
GeoVec sub(GeoVec a, GeoVec b) { return {a.x - b.x, a.y - b.y, a.z - b.z}; }
GeoVec cross(GeoVec a, GeoVec b) { return {a.y * b.z - a.z * b.y, a.z * b.x - a.x * b.z, a.x * b.y - a.y * b.x}; }
float dot(GeoVec a, GeoVec b) { return a.x * b.x + a.y * b.y + a.z * b.z; }
GeoVec norm(GeoVec a) {
    float l = std::sqrt(dot(a, a));
    return l > 0 ? GeoVec{a.x / l, a.y / l, a.z / l} : a;
}

M4 lookAt(GeoVec eye, GeoVec centre, GeoVec up) {
    GeoVec f = norm(sub(centre, eye)), s = norm(cross(f, up)), u = cross(s, f);
    return {s.x, u.x, -f.x, 0, s.y, u.y, -f.y, 0, s.z, u.z, -f.z, 0, -dot(s, eye), -dot(u, eye), dot(f, eye), 1};
}
// The menu's projection: a perspective of 25 degrees shifted left so that the
// scene sits beside the page column.
M4 menuProjection(int w, int h) {
    float f = 1.0f / std::tan(25.0f * 3.14159265f / 360.0f), n = 0.1f, far = 32;
    M4 p = {f * h / w, 0, 0, 0, 0, f, 0, 0, 0, 0, (far + n) / (n - far), -1, 0, 0, 2 * far * n / (n - far), 0};
    M4 t = {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0.75f * h / w - 1, 0, 0, 1};
    return mul(t, p);
}

struct Frame {
    int w, h;
    std::vector<float> rgb, depth;
    Frame(int w_, int h_, float grey) : w(w_), h(h_), rgb(size_t(w_) * h_ * 3, grey), depth(size_t(w_) * h_, 1e30f) {}
};

// A vertex after lighting: clip position, colour and eye distance for the fog.
struct Lit {
    V4 c;
    float r, g, b, fogZ;
};

Lit lerp(const Lit& a, const Lit& b, float t) {
    return {{a.c.x + (b.c.x - a.c.x) * t, a.c.y + (b.c.y - a.c.y) * t, a.c.z + (b.c.z - a.c.z) * t,
             a.c.w + (b.c.w - a.c.w) * t},
            a.r + (b.r - a.r) * t, a.g + (b.g - a.g) * t, a.b + (b.b - a.b) * t, a.fogZ + (b.fogZ - a.fogZ) * t};
}

// Fills one triangle already in clip space, clipped at the near plane; culls back faces.
void fill(Frame& f, std::vector<Lit> poly, bool cull, bool fog) {
    std::vector<Lit> in;
    for (size_t i = 0; i < poly.size(); i++) {
        const Lit &a = poly[i], &b = poly[(i + 1) % poly.size()];
        float da = a.c.z + a.c.w, db = b.c.z + b.c.w;
        if (da >= 0) in.push_back(a);
        if ((da >= 0) != (db >= 0)) in.push_back(lerp(a, b, da / (da - db)));
    }
    if (in.size() < 3) return;
    struct S {
        float x, y, iw;
    };
    std::vector<S> s;
    for (const Lit& l : in)
        s.push_back({(l.c.x / l.c.w * 0.5f + 0.5f) * f.w, (l.c.y / l.c.w * -0.5f + 0.5f) * f.h, 1 / l.c.w});
    for (size_t k = 1; k + 1 < in.size(); k++) {
        const S &a = s[0], &b = s[k], &c = s[k + 1];
        float area = (b.x - a.x) * (c.y - a.y) - (b.y - a.y) * (c.x - a.x);
        if (area == 0 || (cull && area > 0)) continue; // counter-clockwise on screen (y down) is negative
        int x0 = std::max(0, (int)std::floor(std::min({a.x, b.x, c.x})));
        int x1 = std::min(f.w - 1, (int)std::ceil(std::max({a.x, b.x, c.x})));
        int y0 = std::max(0, (int)std::floor(std::min({a.y, b.y, c.y})));
        int y1 = std::min(f.h - 1, (int)std::ceil(std::max({a.y, b.y, c.y})));
        for (int y = y0; y <= y1; y++)
            for (int x = x0; x <= x1; x++) {
                float px = x + 0.5f, py = y + 0.5f;
                float wa = ((b.x - px) * (c.y - py) - (b.y - py) * (c.x - px)) / area;
                float wb = ((c.x - px) * (a.y - py) - (c.y - py) * (a.x - px)) / area;
                float wc = 1 - wa - wb;
                if (wa < 0 || wb < 0 || wc < 0) continue;
                float iw = wa * a.iw + wb * b.iw + wc * c.iw;
                float ka = wa * a.iw / iw, kb = wb * b.iw / iw, kc = wc * c.iw / iw;
                const Lit &la = in[0], &lb = in[k], &lc = in[k + 1];
                float z = ka * la.fogZ + kb * lb.fogZ + kc * lc.fogZ;
                size_t at = size_t(y) * f.w + x;
                if (z > f.depth[at]) continue;
                f.depth[at] = z;
                float t = fog ? std::clamp((22 - z) / (22 - 4), 0.0f, 1.0f) : 1;
                float rgb[3] = {ka * la.r + kb * lb.r + kc * lc.r, ka * la.g + kb * lb.g + kc * lc.g,
                                ka * la.b + kb * lb.b + kc * lc.b};
                for (int i = 0; i < 3; i++) f.rgb[at * 3 + i] = std::min(1.0f, rgb[i]) * t + 0.25f * (1 - t);
            }
    }
}

// Lights as the menu sets them up: global ambient 0.25, a white directional
// light from behind the viewer and a weaker point light with linear falloff.
Lit light(const GeoVertex& v, const M4& view, const M4& proj) {
    V4 eye = mul(view, V4{v.p[0], v.p[1], v.p[2], 1});
    GeoVec n = norm({v.n[0], v.n[1], v.n[2]});
    GeoVec d0 = norm({0.42632809f, 0.81299770f, 0.39658424f});
    GeoVec d1 = sub({-4, -1, 1}, {v.p[0], v.p[1], v.p[2]});
    float dist = std::sqrt(dot(d1, d1));
    float k = 0.25f + std::max(0.0f, dot(n, d0)) + 0.5f * std::max(0.0f, dot(n, norm(d1))) / (1 + dist);
    return {mul(proj, eye), v.c[0] * k, v.c[1] * k, v.c[2] * k, -eye.z};
}

void drawModel(Frame& f, const GeoModel& m, const M4& view, const M4& proj) {
    std::vector<Lit> lit;
    for (const GeoVertex& v : m.vertices) lit.push_back(light(v, view, proj));
    for (const GeoList& l : m.lists)
        for (size_t i = 0; i + 2 < l.indices.size(); i += 3)
            fill(f, {lit[l.indices[i]], lit[l.indices[i + 1]], lit[l.indices[i + 2]]}, true, true);
}

// The two soft glows over the headlights, added on top without depth.
const GeoVec glowPoints[2] = {{0, 2.01f, 1.61153f}, {0, 2.01f, 1.82753f}};

void drawGlows(Frame& f, const M4& view, const M4& proj) {
    for (int i = 0; i < 2; i++) {
        V4 c = mul(proj, mul(view, V4{glowPoints[i].x, glowPoints[i].y, glowPoints[i].z, 1}));
        float sx = (c.x / c.w * 0.5f + 0.5f) * f.w, sy = (c.y / c.w * -0.5f + 0.5f) * f.h;
        float r = f.h * (0.25f + 0.25f * i), b = 0.2f + 0.1f * i;
        for (int y = 0; y < f.h; y++)
            for (int x = 0; x < f.w; x++) {
                float d = std::hypot(x + 0.5f - sx, y + 0.5f - sy) / r;
                if (d >= 1) continue;
                float k = b * (1 - d);
                float* p = &f.rgb[(size_t(y) * f.w + x) * 3];
                p[0] = std::min(1.0f, p[0] + k), p[1] = std::min(1.0f, p[1] + 0.9f * k), p[2] = std::min(1.0f, p[2] + 0.8f * k);
            }
    }
}

GeoModel model(const char* path) {
    GeoModel m;
    EXPECT_TRUE(meshBuild(path, m)) << path;
    return m;
}

// The backdrop from one camera position, as the menu paints it.
Frame backdrop(int w, int h, GeoVec eye) {
    Frame f(w, h, 0x40 / 255.0f);
    M4 view = lookAt(eye, {0, 0, 1.25f}, {0, 0, 1}), proj = menuProjection(w, h);
    drawModel(f, model("geep/geep"), view, proj);
    drawModel(f, model("geep/room"), view, proj);
    drawGlows(f, view, proj);
    return f;
}

// The title at its preferred size 624 x 72: scaled by 24, y turned down, in
// the title colour with the shine texture; no depth and no lighting.
Frame title(float shine) {
    Frame f(624, 72, 0x40 / 255.0f);
    GeoModel m = model("logo");
    const Catalogue* tex = catFind(catalogue(), "Textures");
    Image img;
    for (const CatEntry& e : tex->entries)
        if (e.path == "logoShine") img = texMake(e, nullptr);
    EXPECT_EQ(img.channels, 4);
    auto texel = [&](float u, float v, int c) {
        int x = (int)std::floor((u - std::floor(u)) * img.width) % img.width;
        int y = (int)std::floor((v - std::floor(v)) * img.height) % img.height;
        return img.px[(size_t(y) * img.width + x) * 4 + c] / 255.0f;
    };
    const float colour[3] = {0x3C / 255.0f, 0x64 / 255.0f, 0xAC / 255.0f};
    for (const GeoList& l : m.lists)
        for (size_t i = 0; i + 2 < l.indices.size(); i += 3) {
            const GeoVertex* v[3] = {&m.vertices[l.indices[i]], &m.vertices[l.indices[i + 1]], &m.vertices[l.indices[i + 2]]};
            float sx[3], sy[3];
            for (int k = 0; k < 3; k++) sx[k] = v[k]->p[0] * 24, sy[k] = -v[k]->p[1] * 24;
            float area = (sx[1] - sx[0]) * (sy[2] - sy[0]) - (sy[1] - sy[0]) * (sx[2] - sx[0]);
            if (std::fabs(area) < 1e-6f) continue;
            int x0 = std::max(0, (int)std::min({sx[0], sx[1], sx[2]})), x1 = std::min(623, (int)std::max({sx[0], sx[1], sx[2]}));
            int y0 = std::max(0, (int)std::min({sy[0], sy[1], sy[2]})), y1 = std::min(71, (int)std::max({sy[0], sy[1], sy[2]}));
            for (int y = y0; y <= y1; y++)
                for (int x = x0; x <= x1; x++) {
                    float px = x + 0.5f, py = y + 0.5f;
                    float wa = ((sx[1] - px) * (sy[2] - py) - (sy[1] - py) * (sx[2] - px)) / area;
                    float wb = ((sx[2] - px) * (sy[0] - py) - (sy[2] - py) * (sx[0] - px)) / area;
                    float wc = 1 - wa - wb;
                    if (wa < 0 || wb < 0 || wc < 0) continue;
                    float u = wa * v[0]->t[0] + wb * v[1]->t[0] + wc * v[2]->t[0] + shine;
                    float t = wa * v[0]->t[1] + wb * v[1]->t[1] + wc * v[2]->t[1];
                    // Premultiplied texels (the loader's default) and premultiplied blending.
                    float a = texel(u, t, 3);
                    float* p = &f.rgb[(size_t(y) * 624 + x) * 3];
                    for (int c = 0; c < 3; c++) p[c] = colour[c] * texel(u, t, c) * a + p[c] * (1 - a);
                }
        }
    return f;
}

// ---- [SECTION] the review sheet ----

void put(Image& sheet, const Frame& f, int ox, int oy) {
    for (int y = 0; y < f.h; y++)
        for (int x = 0; x < f.w; x++)
            for (int c = 0; c < 3; c++)
                sheet.px[(size_t(oy + y) * sheet.width + ox + x) * 4 + c] = u8(f.rgb[(size_t(y) * f.w + x) * 3 + c]);
}

// Camera positions at the corners of the range the menu draws from.
const GeoVec eyes[] = {{-2.25f, 7.5f, 2.0f}, {-3.25f, 7.5f, 0.35f}, {-1.25f, 7.5f, 1.0f}, {-3.25f, 7.5f, 1.0f}};

TEST(Backdrop, ReviewSheet) {
    const int w = 640, h = 360;
    Image sheet = imgNew(w * 2, h * 2 + 72 * 2 + 8, 4);
    for (size_t i = 0; i < sheet.px.size(); i++) sheet.px[i] = i % 4 == 3 ? 255 : 0;
    for (int i = 0; i < 4; i++) put(sheet, backdrop(w, h, eyes[i]), (i % 2) * w, (i / 2) * h);
    put(sheet, title(0.0f), 0, h * 2 + 4);
    put(sheet, title(0.5f), 0, h * 2 + 4 + 72 + 2);
    std::string dir = KVR_SHEETS_DIR, error;
    std::error_code ec;
    fs::create_directories(dir, ec);
    EXPECT_TRUE(texWritePng(dir + "/menuBackdrop.png", sheet, error)) << error;
}

// ---- [SECTION] where the parts stand ----

struct Box {
    float lo[3] = {1e30f, 1e30f, 1e30f}, hi[3] = {-1e30f, -1e30f, -1e30f};
};
Box bounds(const GeoModel& m, const char* group = nullptr) {
    Box b;
    for (const GeoList& l : m.lists) {
        if (group && m.groups[l.group] != group) continue;
        for (uint32_t i : l.indices)
            for (int k = 0; k < 3; k++)
                b.lo[k] = std::min(b.lo[k], m.vertices[i].p[k]), b.hi[k] = std::max(b.hi[k], m.vertices[i].p[k]);
    }
    return b;
}

TEST(Backdrop, TheHeadlightsSitUnderTheGlowsAndTheCameraSeesThem) {
    // The glows are painted over the lamps: each glow point lies on the face of
    // a lamp, and from every corner of the camera's range the nearest surface
    // at the glow's pixel is that lamp.
    GeoModel loco = model("geep/geep");
    Box lamps = bounds(loco, "lamp");
    ASSERT_LT(lamps.lo[0], lamps.hi[0]) << "the locomotive has lamps";
    for (const GeoVec& g : glowPoints) {
        bool under = false;
        for (const GeoList& l : loco.lists)
            for (uint32_t i : l.indices) {
                const GeoVertex& v = loco.vertices[i];
                if (loco.groups[l.group] == "lamp" && std::fabs(v.p[0] - g.x) < 0.12f && std::fabs(v.p[2] - g.z) < 0.12f &&
                    std::fabs(v.p[1] - g.y) < 0.03f && v.n[1] > 0.99f)
                    under = true;
            }
        EXPECT_TRUE(under) << "a forward-facing face at the glow " << g.z;
    }
    for (const GeoVec& eye : eyes) {
        Frame f = backdrop(320, 180, eye);
        M4 view = lookAt(eye, {0, 0, 1.25f}, {0, 0, 1}), proj = menuProjection(320, 180);
        for (const GeoVec& g : glowPoints) {
            V4 e = mul(view, V4{g.x, g.y, g.z, 1}), c = mul(proj, e);
            int x = (int)((c.x / c.w * 0.5f + 0.5f) * f.w), y = (int)((c.y / c.w * -0.5f + 0.5f) * f.h);
            ASSERT_TRUE(x >= 0 && y >= 0 && x < f.w && y < f.h) << "glow " << g.z << " in the picture";
            EXPECT_NEAR(f.depth[size_t(y) * f.w + x], -e.z, 0.05f) << "lamp " << g.z << " seen from " << eye.x << ", " << eye.z;
        }
    }
}

TEST(Backdrop, TheLocomotiveStandsOnTheRailsInsideTheHall) {
    GeoModel loco = model("geep/geep"), room = model("geep/room");
    Box l = bounds(loco), r = bounds(room), rails = bounds(room, "metal");
    // The wheels rest on the rail tops; the nose is at the glows, the long
    // hood runs back well into the hall.
    EXPECT_NEAR(l.lo[2], rails.hi[2], 0.01f);
    EXPECT_NEAR(bounds(loco, "blue").hi[1], 2.0f, 0.01f);
    EXPECT_LT(l.hi[1], 3.0f);
    EXPECT_LT(l.lo[1], -8.0f);
    EXPECT_LT(std::fabs(l.lo[0] + l.hi[0]), 0.05f) << "centred on its track";
    // The floor is at z = 0 and the hall holds the locomotive and every camera
    // position, with its far walls inside the fog's end.
    EXPECT_NEAR(r.lo[2], 0.0f, 1e-4f);
    for (int k = 0; k < 3; k++) {
        EXPECT_LT(r.lo[k], l.lo[k] + 1e-3f);
        EXPECT_GT(r.hi[k], l.hi[k]);
    }
    for (const GeoVec& eye : eyes) {
        EXPECT_GT(eye.x, r.lo[0]);
        EXPECT_LT(eye.y, r.hi[1]);
        EXPECT_LT(eye.z, r.hi[2]);
        EXPECT_LT(eye.y - r.lo[1], 22.0f) << "the far wall shows through the fog";
        EXPECT_LT(eye.x - r.lo[0], 22.0f);
    }
}

TEST(Backdrop, TheTitleFillsItsComponentAndTheShineRepeats) {
    // Scaled by 24 with y turned down, the title fills 624 x 72 units from the
    // component's left edge: x 0 .. 26, y -3 .. 0, flat faces towards +z.
    GeoModel logo = model("logo");
    EXPECT_FALSE(logo.colours);
    Box b = bounds(logo);
    EXPECT_GE(b.lo[0], 0.0f);
    EXPECT_LE(b.hi[0], 26.0f);
    EXPECT_GE(b.lo[1], -3.0f);
    EXPECT_LE(b.hi[1], 0.0f);
    EXPECT_GT(b.hi[0] - b.lo[0], 24.0f);
    EXPECT_GT(b.hi[1] - b.lo[1], 2.5f);
    for (const GeoVertex& v : logo.vertices) {
        ASSERT_GT(v.n[2], 0.99f);
        ASSERT_NEAR(v.t[0], v.p[0] / 26.0f, 1e-5f) << "u runs across the whole title";
    }
    // The shine is opaque (the letters read wherever the band is), has one
    // bright band per repeat and joins up across its edge.
    const Catalogue* tex = catFind(catalogue(), "Textures");
    ASSERT_NE(tex, nullptr);
    Image img;
    for (const CatEntry& e : tex->entries)
        if (e.path == "logoShine") img = texMake(e, nullptr);
    ASSERT_EQ(img.channels, 4);
    for (size_t i = 3; i < img.px.size(); i += 4) ASSERT_EQ(img.px[i], 255);
    int row = img.height / 2, top = 0;
    auto g = [&](int x) { return (int)img.px[(size_t(row) * img.width + ((x % img.width) + img.width) % img.width) * 4]; };
    for (int x = 0; x < img.width; x++)
        if (g(x) > g(top)) top = x;
    // One band: from its brightest column the row only darkens, both ways round.
    for (int d = 1; d <= img.width / 2; d++) {
        EXPECT_LE(g(top + d), g(top + d - 1)) << d;
        EXPECT_LE(g(top - d), g(top - d + 1)) << d;
    }
    EXPECT_LE(std::abs(g(0) - g(img.width - 1)), 4);
    int lo = 255, hi = 0;
    for (int x = 0; x < img.width; x++) lo = std::min(lo, (int)g(x)), hi = std::max(hi, (int)g(x));
    EXPECT_GT(hi - lo, 40) << "the band stands out";
}

} // namespace
