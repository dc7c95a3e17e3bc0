// The hangar rooms and the models of the interface: stars, the stigma mark,
// card slots, deposit markers, paper and the title.
#include "MeshKit.h"

#include <algorithm>
#include <cmath>

using namespace meshkit;

namespace {

// ---- [SECTION] interface models ----

void mStar(GeoModel& m, float cx, float cz, float r, float depth) {
    // Standing five-pointed star in the xz plane, facing -y.
    GeoVec c = {cx, 0, cz};
    for (int i = 0; i < 10; i++) {
        double a0 = 3.14159265358979 / 2 + i * 3.14159265358979 / 5;
        double a1 = a0 + 3.14159265358979 / 5;
        float r0 = (i % 2) ? r * 0.45f : r, r1 = (i % 2) ? r : r * 0.45f;
        GeoVec p0 = {cx + r0 * (float)std::cos(a0), 0, cz + r0 * (float)std::sin(a0)};
        GeoVec p1 = {cx + r1 * (float)std::cos(a1), 0, cz + r1 * (float)std::sin(a1)};
        GeoVec f0 = {p0.x, -depth, p0.z}, f1 = {p1.x, -depth, p1.z}, b0 = {p0.x, depth, p0.z}, b1 = {p1.x, depth, p1.z};
        GeoVec cf = {cx, -depth * 2, cz}, cb = {cx, depth * 2, cz};
        geoTri(m, cf, f0, f1, c);
        geoTri(m, cb, b0, b1, c);
        geoQuad(m, f0, f1, b1, b0, c);
    }
}

void mStarModel(GeoModel& m) {
    part(m, "gold");
    mStar(m, 0, 0.5f, 0.45f, 0.05f);
}

void mStars(GeoModel& m) {
    part(m, "gold");
    mStar(m, -0.6f, 0.35f, 0.3f, 0.04f);
    mStar(m, 0, 0.55f, 0.38f, 0.05f);
    mStar(m, 0.6f, 0.35f, 0.3f, 0.04f);
}

void mStigma(GeoModel& m) {
    // A red cross on a dark disc: a mark against the player.
    part(m, "dark");
    geoCylinder(m, 1, {0, -0.03f, 0.5f}, 0.06f, 0.45f, 0.45f, 24);
    part(m, "red");
    GeoXf keep = m.xf;
    for (float a : {45.0f, -45.0f}) {
        m.xf = geoMul(geoTranslate(0, 0, 0.5f), geoRotY(a));
        geoBox(m, -0.38f, -0.07f, -0.07f, 0.38f, -0.02f, 0.07f);
    }
    m.xf = keep;
}

void mCardSlot(GeoModel& m) {
    // An empty card holder: a frame leaning back with a slot for one card.
    part(m, "wood");
    GeoXf keep = m.xf;
    m.xf = geoRotX(-12);
    geoBox(m, -0.45f, -0.05f, 0, 0.45f, 0.02f, 0.06f);
    geoBox(m, -0.45f, -0.05f, 0.06f, -0.39f, 0.02f, 0.95f);
    geoBox(m, 0.39f, -0.05f, 0.06f, 0.45f, 0.02f, 0.95f);
    geoBox(m, -0.45f, -0.05f, 0.89f, 0.45f, 0.02f, 0.95f);
    part(m, "paper");
    geoBox(m, -0.39f, -0.01f, 0.06f, 0.39f, 0.01f, 0.89f);
    m.xf = keep;
}

void mDepositMarker(GeoModel& m) {
    // A survey pin: post, flag and a ring on the ground.
    part(m, "white");
    column(m, 0, 0, 0, 0.9f, 0.03f, 8);
    part(m, "red");
    geoBox(m, 0.03f, -0.01f, 0.6f, 0.4f, 0.01f, 0.88f);
    part(m, "yellow");
    geoCylinder(m, 2, {0, 0, 0}, 0.03f, 0.3f, 0.3f, 20);
}

void mPaper(GeoModel& m) {
    part(m, "paper");
    geoBox(m, -0.35f, -0.45f, 0, 0.35f, 0.45f, 0.01f);
    part(m, "dark");
    for (int i = 0; i < 6; i++) geoBox(m, -0.28f, 0.3f - i * 0.12f, 0.01f, 0.2f - (i % 3) * 0.05f, 0.33f - i * 0.12f, 0.012f);
}

// The title's letters as strokes in a unit box (x right, y up): pairs of end
// points of the stroke's centre line, the stems inset by half a stroke.
struct Stroke {
    float x0, y0, x1, y1;
};
constexpr float kL = 0.1f, kR = 0.9f, kB = 0.11f, kT = 0.89f; // centre lines of the outer strokes
const struct {
    char letter;
    Stroke strokes[5];
    int count;
} logoLetters[] = {
    {'K', {{kL, kB, kL, kT}, {kL, 0.42f, kR, kT}, {0.4f, 0.6f, kR, kB}}, 3},
    {'E', {{kL, kB, kL, kT}, {kL, kT, kR, kT}, {kL, 0.5f, 0.78f, 0.5f}, {kL, kB, kR, kB}}, 4},
    {'L', {{kL, kB, kL, kT}, {kL, kB, kR, kB}}, 2},
    {'V', {{kL, kT, 0.5f, kB}, {kR, kT, 0.5f, kB}}, 2},
    {'A', {{kL, kB, 0.5f, kT}, {kR, kB, 0.5f, kT}, {0.28f, 0.36f, 0.72f, 0.36f}}, 3},
    {'R', {{kL, kB, kL, kT}, {kL, kT, kR, kT}, {kR, kT, kR, 0.52f}, {kL, 0.52f, kR, 0.52f}, {0.45f, 0.52f, kR, kB}}, 5},
    {'I', {{0.5f, kB, 0.5f, kT}, {0.22f, kT, 0.78f, kT}, {0.22f, kB, 0.78f, kB}}, 3},
    {'N', {{kL, kB, kL, kT}, {kR, kB, kR, kT}, {kL, kT, kR, kB}}, 3},
};

// One flat quad of the title facing +z; texture coordinates u across the
// title (the shine's axis) and v from the given row band of the shine texture.
void logoQuad(GeoModel& m, const GeoVec (&q)[4], float v0, float v1, bool keepV) {
    size_t first = m.vertices.size();
    geoQuad(m, q[0], q[1], q[2], q[3], {q[0].x, q[0].y, -1});
    for (size_t i = first; i < m.vertices.size(); i++) {
        GeoVertex& v = m.vertices[i];
        v.t[0] = v.p[0] / 26.0f;
        v.t[1] = keepV ? v0 : v0 + (v1 - v0) * std::clamp((-v.p[1] - 0.15f) / 2.2f, 0.0f, 1.0f);
    }
}

// A stroke of the given width between two points; strokes along an axis get
// square caps so that they close the corners they meet.
void logoStroke(GeoModel& m, GeoVec a, GeoVec b, float width, GeoVec shift, float v0, float v1, bool keepV) {
    float dx = b.x - a.x, dy = b.y - a.y, len = std::sqrt(dx * dx + dy * dy);
    float ux = dx / len, uy = dy / len, h = width / 2;
    bool axial = std::fabs(ux) < 1e-3f || std::fabs(uy) < 1e-3f;
    float cap = axial ? h : 0;
    GeoVec p0 = {a.x - ux * cap + shift.x, a.y - uy * cap + shift.y, 0}, p1 = {b.x + ux * cap + shift.x, b.y + uy * cap + shift.y, 0};
    GeoVec q[4] = {{p0.x + uy * h, p0.y - ux * h, 0}, {p1.x + uy * h, p1.y - ux * h, 0},
                   {p1.x - uy * h, p1.y + ux * h, 0}, {p0.x - uy * h, p0.y + ux * h, 0}};
    logoQuad(m, q, v0, v1, keepV);
}

// The title: "KELVARIN" in slanted block letters standing on a rail, flat in
// the xy plane over x 0 .. 26 and y -3 .. 0 and facing +z (the title draws it
// scaled by 24 with y turned down, so it fills its 624 x 72 units). A drop
// shadow comes first, in the dark rows of the shine texture; u runs across the
// whole word for the shine. No vertex colours: the title is drawn in its own
// colour, once solid and once as a faint wireframe.
void mLogo(GeoModel& m) {
    m.colours = false;
    part(m, "white");
    const float advance = 3.2f, width = 2.5f, height = 2.2f, top = -0.15f, stroke = 0.5f, slant = 0.2f;
    auto at = [&](int letter, float x, float y) {
        float wy = top - height + y * height;
        return GeoVec{0.3f + letter * advance + x * width + (wy - top + height) * slant, wy, 0};
    };
    const GeoVec shadow = {0.1f, -0.1f, 0}, none = {0, 0, 0};
    for (int pass = 0; pass < 2; pass++) {
        GeoVec shift = pass == 0 ? shadow : none;
        float v0 = pass == 0 ? 0.97f : 0.0f, v1 = pass == 0 ? 0.97f : 0.86f;
        for (int i = 0; i < 8; i++)
            for (int s = 0; s < logoLetters[i].count; s++) {
                const Stroke& k = logoLetters[i].strokes[s];
                logoStroke(m, at(i, k.x0, k.y0), at(i, k.x1, k.y1), stroke, shift, v0, v1, pass == 0);
            }
        // The rail the letters stand on, and its sleepers.
        float rv = pass == 0 ? 0.97f : 0.8f;
        logoStroke(m, {0.3f, -2.62f, 0}, {25.7f, -2.62f, 0}, 0.16f, shift, rv, rv, true);
        for (int i = 0; i < 32; i++) {
            float x = 0.55f + i * 0.8f;
            logoStroke(m, {x, -2.76f, 0}, {x, -2.86f, 0}, 0.24f, shift, 0.97f, 0.97f, true);
        }
    }
}

// ---- [SECTION] geep ----

// The front-end locomotive at full scale (one unit a metre): a road-switcher
// along y with its short hood and headlights at +y, the glows of the menu sit
// on the two lamps at (0, 2.01, 1.61) and (0, 2.01, 1.83).
void mGeep(GeoModel& m) {
    part(m, "darkMetal");
    geoBox(m, -1.0f, -2.2f, 0.7f, 1.0f, 2.0f, 0.95f); // frame and walkway
    for (float y : {-1.4f, 1.2f}) { // trucks
        geoBox(m, -0.75f, y - 0.6f, 0.25f, 0.75f, y + 0.6f, 0.7f);
        for (float dy : {-0.4f, 0.4f}) geoCylinder(m, 0, {-0.8f, y + dy, 0.45f}, 1.6f, 0.42f, 0.42f, 16);
    }
    part(m, "blue");
    geoBox(m, -0.6f, -2.1f, 0.95f, 0.6f, 0.3f, 2.3f);  // long hood
    geoBox(m, -0.85f, 0.3f, 0.95f, 0.85f, 1.3f, 3.0f); // cab
    geoBox(m, -0.6f, 1.3f, 0.95f, 0.6f, 1.95f, 1.9f);  // short hood
    part(m, "yellow");
    geoBox(m, -1.0f, 1.95f, 0.7f, 1.0f, 2.0f, 0.95f);  // pilot stripe
    part(m, "glass");
    geoBox(m, -0.7f, 1.29f, 2.2f, 0.7f, 1.31f, 2.8f);
    part(m, "lamp");
    geoCylinder(m, 1, {0, 1.95f, 1.61153f}, 0.06f, 0.09f, 0.09f, 12);
    geoCylinder(m, 1, {0, 1.95f, 1.82753f}, 0.06f, 0.09f, 0.09f, 12);
    part(m, "darkMetal");
    geoBlock(m, 0, -1.4f, 2.3f, 0.5f, 0.8f, 0.2f); // radiator fan housing
    chimney(m, 0, -0.5f, 2.3f, 0.25f, 0.12f, 0.12f);
}

// The engine hall around it: floor, rails, walls and roof seen from inside.
void mRoom(GeoModel& m) {
    part(m, "darkConcrete");
    geoPlate(m, -8, -12, 8, 12, 0);
    part(m, "metal");
    for (float x : {-0.72f, 0.72f}) geoBox(m, x - 0.04f, -12, 0, x + 0.04f, 12, 0.12f);
    part(m, "wood");
    for (int i = -24; i < 24; i++) geoBox(m, -1.1f, i * 0.5f - 0.1f, 0, 1.1f, i * 0.5f + 0.1f, 0.05f);
    part(m, "brick");
    // Walls face inwards: the inside point lies outside each wall.
    geoQuad(m, {-8, -12, 0}, {-8, 12, 0}, {-8, 12, 7}, {-8, -12, 7}, {-20, 0, 3});
    geoQuad(m, {8, -12, 0}, {8, 12, 0}, {8, 12, 7}, {8, -12, 7}, {20, 0, 3});
    geoQuad(m, {-8, 12, 0}, {8, 12, 0}, {8, 12, 7}, {-8, 12, 7}, {0, 30, 3});
    geoQuad(m, {-8, -12, 0}, {8, -12, 0}, {8, -12, 7}, {-8, -12, 7}, {0, -30, 3});
    part(m, "roofGrey");
    geoQuad(m, {-8, -12, 7}, {8, -12, 7}, {8, 12, 7}, {-8, 12, 7}, {0, 0, 20});
    part(m, "darkMetal");
    for (int i = -5; i <= 5; i++) geoBox(m, -8, i * 2.0f - 0.1f, 6.5f, 8, i * 2.0f + 0.1f, 6.8f);
    part(m, "glass");
    for (int i = -2; i <= 2; i++) geoQuad(m, {-7.99f, i * 4.0f - 1.2f, 3}, {-7.99f, i * 4.0f + 1.2f, 3},
                                          {-7.99f, i * 4.0f + 1.2f, 5.5f}, {-7.99f, i * 4.0f - 1.2f, 5.5f}, {-20, 0, 4});
}

} // namespace

// ---- [SECTION] table ----

static const MeshRow miscRows[] = {
    {"cardSlot", mCardSlot},
    {"depositMarker", mDepositMarker},
    {"geep/geep", mGeep},
    {"geep/room", mRoom},
    {"logo", mLogo},
    {"paper", mPaper},
    {"star", mStarModel},
    {"stars", mStars},
    {"stigma", mStigma},
};
const MeshFamily meshMisc{miscRows, {}};
