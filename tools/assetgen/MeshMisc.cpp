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
            logoStroke(m, {x, -2.72f, 0}, {x, -2.76f, 0}, 0.24f, shift, 0.97f, 0.97f, true);
        }
    }
}

// ---- [SECTION] geep ----

// The front-end locomotive at full scale (one unit a metre): a road-switcher
// along y with its short hood and headlights at +y, standing on the hall's
// rails (gauge 1.44 around x = 0, rail tops at z 0.12). The glows of the menu
// sit on the two lamps at (0, 2.01, 1.61) and (0, 2.01, 1.83). The camera sees
// the nose and the left side (-x) from ahead; the long hood runs back into the
// fog.
void mGeep(GeoModel& m) {
    const float front = 2.0f, back = -10.2f, deck = 1.1f;
    // Running gear: two trucks of two axles, wheels on the rails.
    for (float ty : {0.0f, -8.2f}) {
        part(m, "black");
        for (float dy : {-0.62f, 0.62f})
            for (float x : {-0.78f, 0.66f}) geoCylinder(m, 0, {x, ty + dy, 0.5f}, 0.12f, 0.38f, 0.38f, 18);
        part(m, "darkMetal");
        for (float sx : {-1.0f, 1.0f}) {
            geoBox(m, sx * 0.82f - 0.05f, ty - 1.2f, 0.36f, sx * 0.82f + 0.05f, ty + 1.2f, 0.7f); // side frame
            for (float dy : {-0.62f, 0.62f}) geoCylinder(m, 0, {sx < 0 ? -0.93f : 0.87f, ty + dy, 0.5f}, 0.06f, 0.13f, 0.13f, 10);
            paint(m, 0x8A8F94);
            for (float dy : {-0.2f, 0.0f, 0.2f}) column(m, sx * 0.82f, ty + dy, 0.7f, 0.2f, 0.06f, 8); // springs
            paintOf(m, "darkMetal");
        }
        geoBox(m, -0.7f, ty - 0.4f, 0.6f, 0.7f, ty + 0.4f, 0.9f); // bolster
    }
    // Frame, walkway and the fuel tank between the trucks.
    part(m, "black");
    geoBox(m, -1.12f, back - 0.25f, 0.88f, 1.12f, front + 0.25f, deck);
    geoBox(m, -0.85f, -6.6f, 0.38f, 0.85f, -1.6f, 0.88f);
    part(m, "yellow");
    for (float sx : {-1.0f, 1.0f}) geoBox(m, sx * 1.125f - 0.005f, back - 0.25f, 0.9f, sx * 1.125f + 0.005f, front + 0.25f, 0.98f);
    // Pilots with their plows and couplers at both ends.
    for (float end : {1.0f, -1.0f}) {
        float y0 = end > 0 ? front + 0.25f : back - 0.25f;
        part(m, "black");
        geoBox(m, -1.12f, std::min(y0, y0 + end * 0.12f), 0.45f, 1.12f, std::max(y0, y0 + end * 0.12f), 0.88f);
        geoBox(m, -0.12f, std::min(y0, y0 + end * 0.5f), 0.55f, 0.12f, std::max(y0, y0 + end * 0.5f), 0.75f); // coupler
        geoBox(m, -0.18f, std::min(y0 + end * 0.42f, y0 + end * 0.55f), 0.5f, 0.18f, std::max(y0 + end * 0.42f, y0 + end * 0.55f), 0.8f);
        part(m, "yellow");
        if (end > 0) {
            GeoVec a = {-1.1f, y0 + 0.12f, 0.45f}, b = {1.1f, y0 + 0.12f, 0.45f}, c = {1.1f, y0 + 0.35f, 0.16f},
                   d = {-1.1f, y0 + 0.35f, 0.16f}; // the plow leans forward over the rails
            geoQuad(m, a, b, c, d, {0, y0, 0.2f});
            geoQuad(m, d, c, {1.1f, y0 + 0.12f, 0.16f}, {-1.1f, y0 + 0.12f, 0.16f}, {0, y0 + 0.2f, 0.3f});
        }
        for (float sx : {-1.0f, 1.0f}) // steps at the corners
            for (float z : {0.3f, 0.6f})
                geoBox(m, std::min(sx * 0.72f, sx * 1.1f), y0 - end * 0.1f - 0.06f, z, std::max(sx * 0.72f, sx * 1.1f),
                       y0 - end * 0.1f + 0.06f, z + 0.04f);
    }
    // Body: long hood, cab and short hood.
    part(m, "blue");
    geoBox(m, -0.66f, back, deck, 0.66f, -1.3f, 2.5f);   // long hood
    geoBox(m, -1.02f, -1.3f, deck, 1.02f, 0.75f, 2.95f); // cab
    geoBox(m, -0.66f, 0.75f, deck, 0.66f, front, 2.05f); // short hood
    paint(m, 0xE8E8E4); // the white band along the hoods and round the cab
    for (float sx : {-1.0f, 1.0f}) {
        geoBox(m, sx * 0.665f - 0.005f, back, 1.45f, sx * 0.665f + 0.005f, -1.3f, 1.6f);
        geoBox(m, sx * 1.025f - 0.005f, -1.3f, 1.45f, sx * 1.025f + 0.005f, 0.75f, 1.6f);
        geoBox(m, sx * 0.665f - 0.005f, 0.75f, 1.45f, sx * 0.665f + 0.005f, front, 1.6f);
    }
    geoBox(m, -0.66f, front - 0.005f, 1.45f, 0.66f, front + 0.005f, 1.5f);
    // Hood doors and louvres on both sides of the long hood.
    part(m, "dark");
    for (float sx : {-1.0f, 1.0f})
        for (int i = 0; i < 8; i++) {
            float y1 = -1.6f - i * 1.08f, y0 = y1 - 0.9f, x = sx * 0.666f;
            geoBox(m, x - 0.006f, y0, 1.7f, x + 0.006f, y0 + 0.02f, 2.35f);
            geoBox(m, x - 0.006f, y1 - 0.02f, 1.7f, x + 0.006f, y1, 2.35f);
            if (i % 3 == 1)
                for (int k = 0; k < 5; k++) geoBox(m, x - 0.008f, y0 + 0.1f, 1.85f + k * 0.09f, x + 0.008f, y1 - 0.1f, 1.88f + k * 0.09f);
        }
    // Roof: the radiator fans, the exhaust stack, the cab roof and the horn.
    part(m, "darkMetal");
    geoBox(m, -0.6f, back + 0.1f, 2.5f, 0.6f, back + 2.4f, 2.62f);
    for (float y : {back + 0.7f, back + 1.8f}) {
        geoCylinder(m, 2, {0, y, 2.62f}, 0.08f, 0.42f, 0.42f, 16);
        paint(m, 0x202020);
        geoCylinder(m, 2, {0, y, 2.7f}, 0.01f, 0.34f, 0.34f, 16);
        paintOf(m, "darkMetal");
    }
    geoBox(m, -0.5f, -5.6f, 2.5f, 0.5f, -3.6f, 2.68f); // dynamic brake blister
    chimney(m, 0, -2.4f, 2.5f, 0.22f, 0.12f, 0.12f);
    geoBox(m, -1.07f, -1.36f, 2.95f, 1.07f, 0.81f, 3.02f); // cab roof
    geoCylinder(m, 1, {0.35f, -0.6f, 3.1f}, 0.45f, 0.05f, 0.1f, 10); // horn
    column(m, 0.35f, -0.4f, 3.02f, 0.08f, 0.03f, 6);
    // Windows: two at the cab's front above the short hood, the side windows
    // and the rear pair over the long hood.
    part(m, "glass");
    paint(m, 0x3A5468);
    for (float sx : {-1.0f, 1.0f}) {
        geoBox(m, sx * 0.12f, 0.75f, 2.2f, sx * 0.88f, 0.765f, 2.78f);
        geoBox(m, sx * 0.12f, -1.315f, 2.2f, sx * 0.88f, -1.3f, 2.78f);
        geoBox(m, sx * 1.02f - 0.008f, -0.4f, 2.15f, sx * 1.02f + 0.008f, 0.55f, 2.75f);
        geoBox(m, sx * 1.02f - 0.008f, -1.15f, 2.15f, sx * 1.02f + 0.008f, -0.55f, 2.75f);
    }
    // Headlights: a housing on the nose, two lamps one above the other.
    part(m, "black");
    geoBox(m, -0.17f, front, 1.45f, 0.17f, front + 0.03f, 2.0f);
    part(m, "lamp");
    for (float z : {1.61153f, 1.82753f}) geoCylinder(m, 1, {0, front + 0.03f, z}, 0.01f, 0.085f, 0.085f, 14);
    // Number boards and class lights at the nose's corners.
    paint(m, 0xF0E8C8);
    for (float sx : {-1.0f, 1.0f}) geoBox(m, sx * 0.32f - 0.1f, front, 1.85f, sx * 0.32f + 0.1f, front + 0.02f, 1.97f);
    paint(m, 0xFF5030);
    for (float sx : {-1.0f, 1.0f}) geoCylinder(m, 1, {sx * 0.52f, front, 1.9f}, 0.03f, 0.04f, 0.04f, 8);
    // Handrails along the walkway and across the nose.
    part(m, "yellow");
    const float rail = 1.07f, top = 2.0f;
    for (float sx : {-1.0f, 1.0f}) {
        for (float y0 : {back + 0.1f, 0.8f}) {
            float y1 = y0 < 0 ? -1.3f : front + 0.15f;
            int posts = (int)((y1 - y0) / 1.5f) + 1;
            for (int i = 0; i <= posts; i++) {
                float y = y0 + (y1 - y0) * i / posts;
                geoBox(m, sx * rail - 0.025f, y - 0.025f, deck, sx * rail + 0.025f, y + 0.025f, top);
            }
            geoBox(m, sx * rail - 0.025f, y0, top - 0.05f, sx * rail + 0.025f, y1, top);
            geoBox(m, sx * rail - 0.02f, y0, 1.52f, sx * rail + 0.02f, y1, 1.56f);
        }
    }
    geoBox(m, -rail, front + 0.125f, top - 0.05f, rail, front + 0.175f, top);
    geoBox(m, -rail, front + 0.13f, 1.52f, rail, front + 0.17f, 1.56f);
}

// One track along y at x: rails of gauge 1.44 (tops at z 0.12) on sleepers.
void roomTrack(GeoModel& m, float x, float y0, float y1) {
    part(m, "wood");
    for (float y = y0 + 0.25f; y < y1; y += 0.6f) geoBox(m, x - 1.2f, y - 0.11f, 0, x + 1.2f, y + 0.11f, 0.06f);
    part(m, "metal");
    for (float dx : {-0.72f, 0.72f}) {
        geoBox(m, x + dx - 0.08f, y0, 0.06f, x + dx + 0.08f, y1, 0.08f);
        geoBox(m, x + dx - 0.035f, y0, 0.08f, x + dx + 0.035f, y1, 0.12f);
    }
}

// A wall seen from inside: a concrete dado, brick above, steel columns and
// tall windows. The wall lies at x = wx and faces the hall's centre.
void roomSideWall(GeoModel& m, float wx, float y0, float y1, float h) {
    float in = wx < 0 ? 1.0f : -1.0f;
    GeoVec out = {wx - in * 10, (y0 + y1) / 2, 3};
    part(m, "concrete");
    geoQuad(m, {wx, y0, 0}, {wx, y1, 0}, {wx, y1, 1.0f}, {wx, y0, 1.0f}, out);
    part(m, "brick");
    geoQuad(m, {wx, y0, 1.0f}, {wx, y1, 1.0f}, {wx, y1, h}, {wx, y0, h}, out);
    for (float y = y0 + 1.5f; y + 1.5f < y1; y += 3.0f) {
        part(m, "dark"); // window frame, then panes between the mullions
        geoBox(m, std::min(wx, wx + in * 0.06f), y - 0.95f, 1.55f, std::max(wx, wx + in * 0.06f), y + 0.95f, 4.65f);
        part(m, "glass");
        paint(m, 0x9CB8C8);
        for (int c = 0; c < 3; c++)
            for (int r = 0; r < 4; r++) {
                float ya = y - 0.87f + c * 0.6f, za = 1.63f + r * 0.76f;
                geoBox(m, std::min(wx, wx + in * 0.07f), ya, za, std::max(wx, wx + in * 0.07f), ya + 0.54f, za + 0.7f);
            }
        part(m, "darkMetal"); // the column between two windows
        float yc = y + 1.5f;
        if (yc < y1 - 0.5f) {
            geoBox(m, std::min(wx, wx + in * 0.35f), yc - 0.18f, 0, std::max(wx, wx + in * 0.35f), yc + 0.18f, h);
            geoBox(m, std::min(wx, wx + in * 0.6f), yc - 0.2f, 5.2f, std::max(wx, wx + in * 0.6f), yc + 0.2f, 5.4f);
        }
    }
    part(m, "darkMetal"); // the crane runway on the column brackets
    geoBox(m, std::min(wx + in * 0.35f, wx + in * 0.65f), y0, 5.4f, std::max(wx + in * 0.35f, wx + in * 0.65f), y1, 5.7f);
}

// Oil drum standing at (x, y).
void roomDrum(GeoModel& m, float x, float y, uint32_t rgb) {
    paint(m, rgb);
    column(m, x, y, 0, 0.88f, 0.29f, 14);
    paint(m, 0x303030);
    for (float z : {0.3f, 0.6f}) column(m, x, y, z, 0.03f, 0.295f, 14);
}

// The engine hall around it: concrete floor, the locomotive's track and a
// second one, brick walls with tall windows and steel columns, a roof of
// trusses, and the workshop along the left wall (bench, cabinet, drums,
// crates and a spare wheelset), all inside the menu's fog.
void mRoom(GeoModel& m) {
    const float x0 = -8, x1 = 8, y0 = -14, y1 = 12, h = 7;
    part(m, "darkConcrete");
    geoPlate(m, x0, y0, x1, y1, 0);
    part(m, "yellow"); // walkway lines beside the tracks
    for (float x : {-1.7f, 1.7f, -5.1f - 1.7f}) geoBox(m, x - 0.06f, y0, 0, x + 0.06f, y1, 0.005f);
    roomTrack(m, 0, y0, y1);
    roomTrack(m, -4.6f, y0, y1);
    roomSideWall(m, x0, y0, y1, h);
    roomSideWall(m, x1, y0, y1, h);
    // End walls: the door the tracks leave by and the wall behind the viewer.
    part(m, "brick");
    geoQuad(m, {x0, y0, 0}, {x1, y0, 0}, {x1, y0, h}, {x0, y0, h}, {0, y0 - 20, 3});
    geoQuad(m, {x0, y1, 0}, {x1, y1, 0}, {x1, y1, h}, {x0, y1, h}, {0, y1 + 20, 3});
    part(m, "darkMetal");
    for (float x : {0.0f, -4.6f}) geoBox(m, x - 1.7f, y0, 0, x + 1.7f, y0 + 0.05f, 4.6f);
    part(m, "roofGrey");
    geoQuad(m, {x0, y0, h}, {x1, y0, h}, {x1, y1, h}, {x0, y1, h}, {0, 0, h + 20});
    part(m, "darkMetal"); // roof trusses and hanging lamps
    for (float y = y0 + 1.5f; y < y1; y += 3.0f) {
        geoBox(m, x0, y - 0.1f, 6.3f, x1, y + 0.1f, 6.5f);
        for (float x : {-2.3f, 2.3f}) {
            column(m, x, y, 5.0f, 1.3f, 0.015f, 4);
            geoCylinder(m, 2, {x, y, 4.75f}, 0.25f, 0.35f, 0.08f, 12, false);
        }
    }
    part(m, "lamp");
    for (float y = y0 + 1.5f; y < y1; y += 3.0f)
        for (float x : {-2.3f, 2.3f}) geoCylinder(m, 2, {x, y, 4.74f}, 0.02f, 0.3f, 0.3f, 12);
    // The workshop along the left wall: a bench with a vice, a tool cabinet,
    // drums, crates and a spare wheelset on a stub of rail.
    part(m, "wood");
    geoBox(m, -7.65f, 1.0f, 0.86f, -6.85f, 3.6f, 0.94f);
    paintOf(m, "darkMetal");
    for (float y : {1.1f, 3.5f})
        for (float x : {-7.55f, -6.95f}) geoBox(m, x - 0.04f, y - 0.04f, 0, x + 0.04f, y + 0.04f, 0.86f);
    geoBox(m, -7.1f, 2.9f, 0.94f, -6.95f, 3.1f, 1.08f);
    part(m, "red");
    geoBox(m, -7.65f, -0.4f, 0, -7.05f, 0.6f, 1.8f);
    paint(m, 0x202020);
    geoBox(m, -7.06f, 0.08f, 0.1f, -7.04f, 0.12f, 1.7f);
    part(m, "rust");
    roomDrum(m, -7.3f, -1.2f, 0x2F5FA0);
    roomDrum(m, -7.3f, -1.85f, 0xB8322A);
    roomDrum(m, -6.7f, -1.5f, 0xD87A22);
    part(m, "plank");
    geoBox(m, -7.7f, -4.2f, 0, -6.7f, -3.2f, 0.8f);
    geoBox(m, -7.6f, -4.1f, 0.8f, -6.9f, -3.4f, 1.4f);
    geoBox(m, -7.7f, -3.0f, 0, -7.0f, -2.3f, 0.7f);
    part(m, "black");
    for (float y : {5.0f, -6.5f}) {
        geoCylinder(m, 0, {-5.32f, y, 0.5f}, 0.12f, 0.38f, 0.38f, 18);
        geoCylinder(m, 0, {-3.98f, y, 0.5f}, 0.12f, 0.38f, 0.38f, 18);
        part(m, "darkMetal");
        geoCylinder(m, 0, {-5.4f, y, 0.5f}, 1.6f, 0.08f, 0.08f, 10);
        part(m, "black");
    }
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
