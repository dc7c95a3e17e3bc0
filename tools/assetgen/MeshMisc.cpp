// The hangar rooms and the models of the interface: stars, the stigma mark,
// card slots, deposit markers, paper and the title.
#include "MeshKit.h"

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

// Freighter along x, bow at +x, waterline at z = 0.5 (drawn 0.5 lower).
const char* const logoGlyphs[][5] = {
    {"K...K", "K..K.", "KKK..", "K..K.", "K...K"}, {"EEEEE", "E....", "EEEE.", "E....", "EEEEE"},
    {"L....", "L....", "L....", "L....", "LLLLL"}, {"V...V", "V...V", "V...V", ".V.V.", "..V.."},
    {".AAA.", "A...A", "AAAAA", "A...A", "A...A"}, {"RRRR.", "R...R", "RRRR.", "R..R.", "R...R"},
    {"IIIII", "..I..", "..I..", "..I..", "IIIII"}, {"N...N", "NN..N", "N.N.N", "N..NN", "N...N"},
};

// The title: flat extruded letters in the xy plane spanning x 0 .. 26 and
// y -4 .. -1, facing +z; u runs across the whole word for the shine. No vertex
// colours: the title is drawn in its own colour, once solid and once as a faint
// wireframe.
void mLogo(GeoModel& m) {
    m.colours = false;
    part(m, "white");
    const float cell = 26.0f / 47.0f;
    size_t first = m.vertices.size();
    for (int letter = 0; letter < 8; letter++) {
        for (int row = 0; row < 5; row++) {
            for (int col = 0; col < 5; col++) {
                if (logoGlyphs[letter][row][col] == '.') continue;
                float x = (letter * 6 + col) * cell, y = -1.0f - (row + 1) * cell;
                geoBox(m, x, y, -0.2f, x + cell, y + cell, 0);
            }
        }
    }
    for (size_t i = first; i < m.vertices.size(); i++) {
        m.vertices[i].t[0] = m.vertices[i].p[0] / 26.0f;
        m.vertices[i].t[1] = -m.vertices[i].p[1] / 4.0f;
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
