// Structures: the industries and power plants, the railway buildings, the
// town's houses, storage units, oil derricks and the dam with its water.
#include "MeshKit.h"

#include "Armatures.h"

#include <cmath>
#include <cstdlib>

using namespace meshkit;

namespace {

// ---- [SECTION] houses ----

// Houses are named by their materials: C cement, M metal, W wood (G glass in
// all); the digit picks one of two looks. The house texture is bound by the
// town drawing and multiplied by these light colours.
void mHouse(GeoModel& m, const std::string& n) {
    bool c = n.find('C') != std::string::npos, mt = n.find('M', 6) != std::string::npos;
    bool w = n.find('W') != std::string::npos, alt = n.back() == '1';
    uint32_t wall = c ? 0xD8D4CC : w ? 0xE8C89A : 0xF0E8DC;
    uint32_t roof = mt ? 0xA8B0B8 : 0xC87860;
    part(m, "house");
    paint(m, wall);
    float h = alt ? 0.42f : 0.3f;
    if (alt) geoBlock(m, 0, 0, 0, 0.6f, 0.5f, h);
    else geoBlock(m, 0, 0, 0, 0.7f, 0.5f, h);
    if (w) {
        paint(m, 0xB08050);
        for (int i = 0; i < 4; i++) geoBox(m, -0.36f, -0.255f, 0.04f + i * 0.07f, 0.36f, -0.25f, 0.06f + i * 0.07f);
    }
    paint(m, 0x6A8AAA); // glass windows on the front and back
    for (float y : {-0.252f, 0.248f}) {
        for (float x : {-0.18f, 0.18f}) geoBox(m, x - 0.06f, y, h * 0.45f, x + 0.06f, y + 0.004f, h * 0.75f);
    }
    paint(m, 0x5A3A2A);
    geoBox(m, -0.05f, -0.254f, 0, 0.05f, -0.25f, 0.17f); // door
    part(m, "houseRoof");
    paint(m, roof);
    if (alt && c) {
        geoBox(m, -0.32f, -0.27f, h, 0.32f, 0.27f, h + 0.03f); // flat roof
        paint(m, 0x808080);
        geoBlock(m, 0.15f, 0.1f, h + 0.03f, 0.12f, 0.12f, 0.06f);
    } else {
        float sx = alt ? 0.6f : 0.7f;
        geoWedge(m, -sx / 2 - 0.03f, -0.28f, sx / 2 + 0.03f, 0.28f, h, h + (alt ? 0.25f : 0.2f), true);
    }
    paint(m, 0x8A4A3A);
    geoBlock(m, alt ? -0.15f : 0.2f, 0.1f, h, 0.07f, 0.07f, 0.22f); // chimney
}

// ---- [SECTION] storage ----

// A storage unit on one tile: part 0 the store itself, parts 1 .. 4 its fill
// levels (the store shows the one matching the stock).
void mStorage(GeoModel& m, const std::string& res) {
    if (res == "core") {
        part(m, "concrete");
        hall(m, 0, 0, 0.7f, 0.6f, 0.3f, 0.12f, 0x55595E);
        windows(m, -0.3f, 0.3f, -0.301f, 0.14f, 0.1f, 3);
        part(m, "yellow");
        geoBox(m, -0.36f, -0.36f, 0, 0.36f, -0.33f, 0.02f);
        return;
    }
    bool bulk = res == "ore" || res == "minerals" || res == "waste" || res == "plastics";
    bool liquid = res == "oil" || res == "fuel";
    part(m, res == "cement" || liquid ? "metal" : "concrete");
    if (liquid || res == "cement") {
        geoBox(m, -0.42f, -0.42f, 0, 0.42f, 0.42f, 0.03f);
        if (res == "cement") {
            column(m, 0, 0, 0.3f, 0.45f, 0.28f, 16);
            geoCylinder(m, 2, {0, 0, 0.1f}, 0.2f, 0.06f, 0.28f, 16, false);
            for (int i = 0; i < 4; i++) geoBlock(m, (i & 1) ? 0.2f : -0.2f, (i & 2) ? 0.2f : -0.2f, 0.03f, 0.04f, 0.04f, 0.3f);
        } else {
            tank(m, 0, 0, 0.03f, 0.5f, 0.33f);
        }
    } else if (bulk) {
        // Three walls of a bunker, open at -y.
        geoBox(m, -0.45f, -0.45f, 0, 0.45f, 0.45f, 0.02f);
        geoBox(m, -0.45f, -0.4f, 0.02f, -0.39f, 0.45f, 0.22f);
        geoBox(m, 0.39f, -0.4f, 0.02f, 0.45f, 0.45f, 0.22f);
        geoBox(m, -0.39f, 0.39f, 0.02f, 0.39f, 0.45f, 0.22f);
    } else {
        // Open-sided shed: posts and a roof over a floor.
        geoBox(m, -0.45f, -0.45f, 0, 0.45f, 0.45f, 0.02f);
        paintOf(m, "darkMetal");
        for (int i = 0; i < 4; i++) geoBlock(m, (i & 1) ? 0.4f : -0.4f, (i & 2) ? 0.4f : -0.4f, 0.02f, 0.04f, 0.04f, 0.45f);
        paintOf(m, "roofGrey");
        geoWedge(m, -0.47f, -0.47f, 0.47f, 0.47f, 0.47f, 0.55f, true);
    }
    // Fill levels.
    std::string mat = resMaterial(res.c_str());
    for (int level = 1; level <= 4; level++) {
        part(m, mat.c_str());
        float f = level / 4.0f;
        if (liquid || res == "cement") {
            // A gauge band that rises with the stock.
            float r = res == "cement" ? 0.285f : 0.335f, z0 = res == "cement" ? 0.3f : 0.03f;
            geoCylinder(m, 2, {0, 0, z0}, 0.45f * f, r, r, 16, false);
        } else if (bulk) {
            cargo(m, res, 0, 0.02f, 0.02f, 0.76f, 0.76f, 0.05f + 0.17f * f);
        } else {
            int stacks = level;
            for (int i = 0; i < stacks; i++) {
                float x = (i % 2) ? 0.17f : -0.17f, y = (i / 2) ? 0.17f : -0.17f;
                cargo(m, res, x, y, 0.02f, 0.3f, 0.3f, 0.3f);
            }
        }
    }
}

// ---- [SECTION] oil derricks ----

// The pumpjack, modelled in the armature's rest pose: the walking beam is level,
// the crank pin points along +y and the polished rod hangs at mid-stroke.
void mDerrickPart(GeoModel& m, const std::string& n) {
    const PumpjackGeometry& g = pumpjack;
    float x = g.x;
    if (n == "frame") {
        part(m, "concrete");
        geoBox(m, x - 0.2f, -0.5f, 0, x + 0.2f, 0.6f, 0.04f);
        part(m, "darkMetal");
        for (float s : {-1.0f, 1.0f}) {
            conveyor(m, {x + s * 0.12f, -0.12f, 0.04f}, {x + s * 0.03f, g.pivotY, g.pivotZ - 0.03f}, 0.025f);
            conveyor(m, {x + s * 0.12f, 0.12f, 0.04f}, {x + s * 0.03f, g.pivotY, g.pivotZ - 0.03f}, 0.025f);
        }
        geoBox(m, x - 0.05f, g.pivotY - 0.03f, g.pivotZ - 0.05f, x + 0.05f, g.pivotY + 0.03f, g.pivotZ - 0.02f);
        part(m, "red");
        geoBlock(m, x, g.pivotY + g.frontLen, 0.04f, 0.08f, 0.08f, 0.06f); // well head
    } else if (n == "body") {
        part(m, "yellow");
        geoBox(m, x - 0.08f, g.crankY - 0.1f, 0.04f, x + 0.08f, g.crankY + 0.1f, g.crankZ - 0.02f);
        part(m, "darkMetal");
        geoBox(m, x - 0.07f, g.crankY - 0.25f, 0.04f, x + 0.07f, g.crankY - 0.12f, 0.12f); // motor
    } else if (n == "arm") {
        part(m, "yellow");
        geoBox(m, x - 0.025f, g.pivotY - g.backLen - 0.03f, g.pivotZ - 0.02f, x + 0.025f, g.pivotY + g.frontLen - 0.05f,
               g.pivotZ + 0.03f);
        part(m, "darkMetal");
        // Horse head: a curved-looking block at the front.
        geoBox(m, x - 0.03f, g.pivotY + g.frontLen - 0.06f, g.pivotZ - 0.1f, x + 0.03f, g.pivotY + g.frontLen + 0.02f,
               g.pivotZ + 0.08f);
        geoRamp(m, x - 0.03f, g.pivotY + g.frontLen - 0.12f, x + 0.03f, g.pivotY + g.frontLen - 0.06f, g.pivotZ - 0.02f,
                g.pivotZ + 0.08f, 1);
    } else if (n == "hinge") {
        part(m, "darkMetal");
        for (float s : {-1.0f, 1.0f})
            geoBox(m, x + s * 0.09f - 0.012f, g.crankY - 0.012f, g.crankZ, x + s * 0.09f + 0.012f, g.crankY + 0.012f,
                   g.pivotZ);
        geoBox(m, x - 0.1f, g.crankY - 0.015f, g.pivotZ - 0.01f, x + 0.1f, g.crankY + 0.015f, g.pivotZ + 0.01f);
    } else if (n == "pump") {
        part(m, "silver");
        geoCylinder(m, 2, {x, g.pivotY + g.frontLen, 0.1f}, g.pivotZ - 0.2f, 0.008f, 0.008f, 6);
        part(m, "darkMetal");
        geoBox(m, x - 0.02f, g.pivotY + g.frontLen - 0.01f, g.pivotZ - 0.12f, x + 0.02f, g.pivotY + g.frontLen + 0.01f,
               g.pivotZ - 0.1f);
    } else { // rotator: crank arms and counterweights about the axle
        part(m, "red");
        for (float s : {-1.0f, 1.0f}) {
            geoBox(m, x + s * 0.09f - 0.01f, g.crankY - 0.03f, g.crankZ - 0.02f, x + s * 0.09f + 0.01f,
                   g.crankY + g.crankR + 0.02f, g.crankZ + 0.02f);
            geoBox(m, x + s * 0.09f - 0.012f, g.crankY - 0.11f, g.crankZ - 0.05f, x + s * 0.09f + 0.012f,
                   g.crankY - 0.03f, g.crankZ + 0.05f);
        }
        part(m, "darkMetal");
        geoCylinder(m, 0, {x - 0.1f, g.crankY, g.crankZ}, 0.2f, 0.015f, 0.015f, 8);
    }
}

// ---- [SECTION] dam ----

// The dam wall runs along y across the footprint's middle; the reservoir lies
// on the -x side, the valley on +x. Part 0 is the wall body, fitted to the
// ground at its foot.
constexpr float damTop = 1.0f;

void mDam(GeoModel& m) {
    part(m, "concrete");
    // Cross-section: a trapezoid from the ground up to the crest.
    GeoVec a = {-0.5f, -3, 0}, b = {0.9f, -3, 0}, c = {0.1f, -3, damTop}, d = {-0.3f, -3, damTop};
    GeoVec a2 = {-0.5f, 3, 0}, b2 = {0.9f, 3, 0}, c2 = {0.1f, 3, damTop}, d2 = {-0.3f, 3, damTop};
    GeoVec in = {0, 0, 0.4f};
    geoQuad(m, a, b, c, d, in);
    geoQuad(m, a2, b2, c2, d2, in);
    geoQuad(m, b, b2, c2, c, in);   // downstream face
    geoQuad(m, a, d, d2, a2, in);   // upstream face
    geoQuad(m, d, c, c2, d2, in);   // crest
    part(m, "darkConcrete");
    geoBox(m, -0.35f, -3, damTop, 0.15f, 3, damTop + 0.05f, false); // road on the crest
    for (int i = 0; i < 5; i++) { // pylons
        float y = -2.4f + i * 1.2f;
        geoBox(m, -0.33f, y - 0.06f, damTop + 0.05f, -0.27f, y + 0.06f, damTop + 0.35f);
    }
    part(m, "water");
    // Spillway flow down the downstream face.
    geoQuad(m, {0.12f, -0.3f, damTop - 0.05f}, {0.12f, 0.3f, damTop - 0.05f}, {0.92f, 0.3f, 0.02f},
            {0.92f, -0.3f, 0.02f}, {0, 0, 0});
    part(m, "darkMetal");
    geoBlock(m, 1.4f, 0, 0, 0.6f, 0.8f, 0.3f); // turbine house
}

// One frame of the reservoir surface: a rippled sheet, frame k of 90 in a loop.
void mDamWater(GeoModel& m, int frame) {
    part(m, "water");
    const int nx = 6, ny = 12;
    const float x0 = -3, x1 = -0.35f, y0 = -3, y1 = 3;
    double t = 2 * 3.14159265358979 * frame / 90.0;
    auto z = [&](int i, int j) {
        double x = x0 + (x1 - x0) * i / nx, y = y0 + (y1 - y0) * j / ny;
        return (float)(damTop - 0.04 + 0.015 * std::sin(3 * x + t) * std::cos(2 * y - t));
    };
    for (int i = 0; i < nx; i++) {
        for (int j = 0; j < ny; j++) {
            float xa = x0 + (x1 - x0) * i / nx, xb = x0 + (x1 - x0) * (i + 1) / nx;
            float ya = y0 + (y1 - y0) * j / ny, yb = y0 + (y1 - y0) * (j + 1) / ny;
            geoQuad(m, {xa, ya, z(i, j)}, {xb, ya, z(i + 1, j)}, {xb, yb, z(i + 1, j + 1)}, {xa, yb, z(i, j + 1)},
                    {(xa + xb) / 2, (ya + yb) / 2, -5});
        }
    }
}

// ---- [SECTION] structures ----

// Wind turbine blades: three in the yz plane about the hub at the origin.
void blades(GeoModel& m, float len, float width) {
    part(m, "blade");
    GeoXf keep = m.xf;
    for (int i = 0; i < 3; i++) {
        m.xf = geoMul(keep, geoRotX(i * 120.0f));
        geoBox(m, -0.02f, -width / 2, 0.04f, 0.0f, width / 2, len);
    }
    m.xf = keep;
    paintOf(m, "white");
    geoCylinder(m, 0, {-0.08f, 0, 0}, 0.1f, 0.05f, 0.02f, 10);
}

void mSawmill(GeoModel& m) {
    part(m, "wood");
    hall(m, 0.4f, 0.2f, 2.2f, 1.4f, 0.6f, 0.35f, 0x55595E);       // 0: mill hall
    windows(m, -0.5f, 1.3f, -0.501f, 0.3f, 0.15f, 5);
    part(m, "darkMetal");                                        // 1: saw line and chimney
    conveyor(m, {-1.6f, 0.2f, 0.05f}, {-0.7f, 0.2f, 0.35f}, 0.2f);
    chimney(m, 1.3f, 0.7f, 0, 1.0f, 0.08f, 0.06f);
    geoBox(m, -1.9f, -1.9f, 0, 1.9f, -1.86f, 0.12f);
    for (int i = 0; i < 4; i++) { // 2 .. 5: lumber piles
        part(m, "RES_LUMBER");
        boards(m, -1.2f + i * 0.75f, -1.2f, 0, 0.6f, 0.4f, 0.25f);
    }
    for (int i = 0; i < 4; i++) { // 6 .. 9: log piles
        part(m, "RES_LOGS");
        logPile(m, -1.2f + (i % 2) * 0.9f, 1.2f + (i / 2) * 0.45f - 0.2f, 0, 0.8f, 0.05f, 2);
    }
}

void mSteelMill(GeoModel& m) {
    part(m, "rust");                                   // 0: blast furnace
    geoCylinder(m, 2, {-0.8f, 0.5f, 0}, 1.6f, 0.45f, 0.3f, 16);
    column(m, -0.8f, 0.5f, 1.6f, 0.4f, 0.18f);
    geoCylinder(m, 2, {0.2f, 1.2f, 0}, 1.4f, 0.25f, 0.25f, 14);
    conveyor(m, {-1.8f, -1.5f, 0.05f}, {-0.9f, 0.3f, 1.5f}, 0.12f);
    part(m, "metal");                                  // 1: halls and chimneys
    sawtoothHall(m, 0.7f, -0.6f, 2.2f, 1.6f, 0.6f, 3, 0x55595E);
    chimney(m, 1.5f, 1.3f, 0, 2.2f, 0.12f, 0.09f);
    chimney(m, 1.1f, 1.3f, 0, 2.0f, 0.1f, 0.08f);
    part(m, "dark");                                   // 2: furnace mouth at rest
    geoBox(m, -1.05f, 0.0f, 0.1f, -0.55f, 0.07f, 0.5f);
    part(m, "fire");                                   // 3: the mouth glowing
    geoBox(m, -1.05f, 0.0f, 0.1f, -0.55f, 0.07f, 0.5f);
    geoCylinder(m, 2, {-0.8f, 0.5f, 2.0f}, 0.15f, 0.12f, 0.02f, 10);
}

void mLoggingCamp(GeoModel& m) {
    part(m, "wood");                                   // 0: cabin
    hall(m, -0.6f, 0.6f, 0.9f, 0.6f, 0.35f, 0.25f, 0x6A3A2E);
    windows(m, -0.95f, -0.25f, 0.299f, 0.15f, 0.12f, 2);
    part(m, "darkMetal");                              // 1: loader crane and truck
    column(m, 0.8f, 0.8f, 0, 0.9f, 0.05f);
    conveyor(m, {0.8f, 0.8f, 0.85f}, {0.1f, 0.2f, 0.7f}, 0.05f);
    paintOf(m, "orange");
    geoBlock(m, 0.7f, -0.9f, 0.05f, 0.5f, 0.25f, 0.25f);
    paintOf(m, "black");
    for (float x : {0.55f, 0.85f}) geoCylinder(m, 1, {x, -1.05f, 0.07f}, 0.3f, 0.07f, 0.07f, 10);
    for (int i = 0; i < 4; i++) {                      // 2 .. 5: log piles
        part(m, "RES_LOGS");
        logPile(m, -0.6f + (i % 2) * 0.9f, -0.3f - (i / 2) * 0.55f, 0, 0.8f, 0.06f, 2);
    }
}

void mFarm(GeoModel& m) {
    part(m, "brick");                                  // 0: farmhouse
    hall(m, -0.8f, 0.8f, 0.7f, 0.5f, 0.35f, 0.25f, 0x6A3A2E);
    windows(m, -1.1f, -0.5f, 0.549f, 0.18f, 0.1f, 2);
    part(m, "red");                                    // 1: barn
    hall(m, 0.3f, 0.8f, 1.0f, 0.7f, 0.45f, 0.35f, 0x55595E);
    part(m, "metal");                                  // 2: silo and fence
    tank(m, -1.1f, -0.1f, 0, 0.9f, 0.2f);
    paintOf(m, "wood");
    for (int i = 0; i < 12; i++) geoBlock(m, -1.45f + i * 0.26f, -1.45f, 0, 0.03f, 0.03f, 0.15f);
    geoBox(m, -1.45f, -1.46f, 0.1f, 1.45f, -1.44f, 0.12f);
    for (int i = 0; i < 4; i++) {                      // 3 .. 6: produce piles
        part(m, "RES_PRODUCE");
        cargo(m, "produce", -0.3f + (i % 2) * 0.6f, -0.5f - (i / 2) * 0.5f, 0, 0.5f, 0.35f, 0.3f);
    }
}

// The farm's windmill, at (1.2, 1.2, 1.29) of the farm: tower down to the
// ground, nacelle at the origin; its blades turn about the x axis.
void mFarmTurbine(GeoModel& m) {
    part(m, "metal");
    geoCylinder(m, 2, {0.12f, 0, -1.29f}, 1.25f, 0.06f, 0.03f, 10);
    geoBox(m, 0.0f, -0.05f, -0.05f, 0.25f, 0.05f, 0.05f);
    geoWedge(m, 0.2f, -0.01f, 0.45f, 0.01f, -0.05f, 0.05f, true); // tail vane
}

void mCementPlant(GeoModel& m) {
    part(m, "concrete");
    column(m, -1.0f, 1.0f, 0, 1.6f, 0.25f);            // preheater tower
    geoBlock(m, -1.0f, 1.0f, 0, 0.7f, 0.7f, 1.3f);
    part(m, "rust");
    GeoXf keep = m.xf;                                 // the rotary kiln, slightly inclined
    m.xf = geoMul(geoTranslate(-0.6f, 0.6f, 0.35f), geoRotY(4));
    geoCylinder(m, 0, {0, 0, 0}, 2.2f, 0.17f, 0.17f, 14);
    m.xf = keep;
    part(m, "darkConcrete");
    for (float x : {0.0f, 0.8f, 1.5f}) geoBlock(m, x - 0.2f + 0.2f, 0.6f, 0, 0.15f, 0.3f, 0.25f);
    part(m, "concrete");
    for (int i = 0; i < 3; i++) tank(m, -0.9f + i * 0.55f, -1.0f, 0, 1.0f, 0.24f); // cement silos
    sawtoothHall(m, 1.0f, -0.8f, 1.2f, 1.2f, 0.45f, 2, 0x55595E);
    chimney(m, -1.5f, 1.5f, 0, 2.0f, 0.1f, 0.08f);
}

void mElectrofuelPlant(GeoModel& m) {
    part(m, "white");
    geoBlock(m, -0.5f, 0.4f, 0, 1.6f, 1.0f, 0.45f);    // electrolyser hall
    windows(m, -1.2f, 0.2f, -0.101f, 0.2f, 0.12f, 4);
    part(m, "silver");
    for (int i = 0; i < 3; i++) tank(m, -0.9f + i * 0.6f, -0.8f, 0, 0.6f, 0.2f);
    part(m, "green");
    for (int i = 0; i < 4; i++) geoBlock(m, 0.9f, -1.0f + i * 0.55f, 0, 0.5f, 0.4f, 0.3f); // power cells
    part(m, "metal");
    geoBox(m, -1.4f, -0.35f, 0.5f, 1.2f, -0.3f, 0.55f); // pipe rack
    for (int i = 0; i < 5; i++) geoBlock(m, -1.3f + i * 0.6f, -0.33f, 0, 0.04f, 0.04f, 0.5f);
}

void mExplosivesFactory(GeoModel& m) {
    part(m, "grass");
    for (int i = 0; i < 3; i++) { // earth-covered bunkers
        geoWedge(m, -1.7f + i * 0.9f, 0.6f, -1.0f + i * 0.9f, 1.7f, 0, 0.45f, false);
        paintOf(m, "darkConcrete");
        geoBox(m, -1.55f + i * 0.9f, 0.55f, 0, -1.15f + i * 0.9f, 0.62f, 0.2f);
        paintOf(m, "grass");
    }
    part(m, "concrete");
    hall(m, 0.2f, -0.6f, 2.4f, 1.0f, 0.45f, 0.2f, 0xB8322A);
    windows(m, -0.8f, 1.2f, -1.101f, 0.2f, 0.1f, 6);
    part(m, "red");
    for (int i = 0; i < 2; i++) tank(m, 1.3f, 0.5f + i * 0.6f, 0, 0.5f, 0.2f);
    part(m, "yellow");
    geoBox(m, -1.9f, -1.9f, 0, 1.9f, -1.87f, 0.1f);
}

void mFoodFactory(GeoModel& m) {
    part(m, "white");
    sawtoothHall(m, 0.3f, -0.3f, 2.6f, 2.0f, 0.5f, 3, 0x55595E);
    windows(m, -0.9f, 1.5f, -1.301f, 0.2f, 0.12f, 6);
    part(m, "silver");
    for (int i = 0; i < 3; i++) tank(m, -1.4f, -1.0f + i * 0.6f, 0, 1.1f, 0.24f);
    part(m, "metal");
    geoBox(m, -1.4f, 1.0f, 1.0f, 0.3f, 1.06f, 1.06f); // pipe to the hall
    column(m, 0.3f, 1.03f, 0.5f, 0.5f, 0.03f);
    part(m, "orange");
    geoBlock(m, 1.3f, 1.3f, 0, 0.6f, 0.5f, 0.4f);
}

void mFuelRefinery(GeoModel& m) {
    // Exactly five parts: the refinery draws parts 0 .. 3, part 3 showing its
    // flare (its texture shifted a quarter on, to the lit cell, when the
    // refinery works), and part 4, the
    // flame, on its own with a cell of the flame sheet while it works.
    part(m, "silver");                                  // 0: storage tanks
    for (int i = 0; i < 4; i++) tank(m, -1.3f + (i % 2) * 0.8f, -1.1f + (i / 2) * 0.8f, 0, 0.45f, 0.32f);
    part(m, "metal");                                   // 1: distillation columns
    column(m, 0.6f, 0.6f, 0, 2.2f, 0.16f);
    column(m, 1.1f, 0.3f, 0, 1.8f, 0.13f);
    column(m, 0.9f, 1.1f, 0, 1.5f, 0.11f);
    geoBlock(m, 0.8f, -0.9f, 0, 1.0f, 0.8f, 0.4f);
    part(m, "darkMetal");                               // 2: pipe racks
    geoBox(m, -1.7f, -0.2f, 0.4f, 1.7f, -0.12f, 0.48f);
    geoBox(m, 0.5f, -0.2f, 0.4f, 0.58f, 1.2f, 0.48f);
    for (int i = 0; i < 6; i++) geoBlock(m, -1.6f + i * 0.6f, -0.16f, 0, 0.05f, 0.05f, 0.4f);
    part(m, "flare");                                   // 3: flare stack with its burner tip
    paint(m, 0xFFFFFF);  // the texture's cell gives the colours
    // Every vertex inside the texture's first quarter, the lit cell being
    // the next: v runs from the tip (0) down the stack (1).
    auto flareUv = [&m](size_t first, float v0, float v1, float z0, float z1) {
        for (size_t i = first; i < m.vertices.size(); i++) {
            float* t = m.vertices[i].t;
            t[0] = 0.125f;
            t[1] = v0 + (z1 - m.vertices[i].p[2]) / (z1 - z0) * (v1 - v0);
        }
    };
    size_t first = m.vertices.size();
    column(m, -1.5f, 1.4f, 0, 2.6f, 0.05f);
    flareUv(first, 0.2f, 1.0f, 0, 2.6f);
    first = m.vertices.size();
    geoCylinder(m, 2, {-1.5f, 1.4f, 2.6f}, 0.3f, 0.08f, 0.0f, 10);
    flareUv(first, 0.02f, 0.14f, 2.6f, 2.9f);
    part(m, "fire");                                    // 4: the flame, two crossed planes seen from both sides
    paintOf(m, "white");
    // Each face shows one cell of the 4 x 3 sheet, its top row at the
    // flame's tip; the drawing moves the texture matrix from cell to cell.
    const float cx = -1.5f, cy = 1.4f, z0 = 2.45f, z1 = 3.85f, r = 0.5f, zc = (z0 + z1) / 2;
    for (float side : {-1.0f, 1.0f}) {
        size_t first = m.vertices.size();
        geoQuad(m, {cx - r, cy, z0}, {cx + r, cy, z0}, {cx + r, cy, z1}, {cx - r, cy, z1}, {cx, cy + side, zc});
        geoUvRect(m, first, 0, 1.0f / 3, 0.25f, 0);
        first = m.vertices.size();
        geoQuad(m, {cx, cy - r, z0}, {cx, cy + r, z0}, {cx, cy + r, z1}, {cx, cy - r, z1}, {cx + side, cy, zc});
        geoUvRect(m, first, 0, 1.0f / 3, 0.25f, 0);
    }
}

void mGeothermal(GeoModel& m) {
    part(m, "concrete");                                // 0: turbine hall
    hall(m, -0.4f, -0.4f, 2.0f, 1.2f, 0.6f, 0.25f, 0x55595E);
    windows(m, -1.3f, 0.5f, -1.001f, 0.3f, 0.15f, 5);
    part(m, "silver");                                  // 1: well heads and pipes
    for (int i = 0; i < 3; i++) column(m, 1.2f, -1.2f + i * 0.9f, 0, 0.35f, 0.12f);
    geoBox(m, 1.15f, -1.25f, 0.3f, 1.25f, 0.6f, 0.36f);
    geoBox(m, 0.6f, 0.55f, 0.3f, 1.25f, 0.65f, 0.36f);
    column(m, -1.2f, 1.2f, 0, 0.9f, 0.3f);
    part(m, "steam");                                   // 2: the steam plume
    geoCylinder(m, 2, {-1.2f, 1.2f, 0.9f}, 0.7f, 0.25f, 0.45f, 12);
    geoCylinder(m, 2, {-1.2f, 1.2f, 1.6f}, 0.4f, 0.45f, 0.1f, 12);
}

void mGlassworks(GeoModel& m) {
    part(m, "brick");
    hall(m, 0, -0.3f, 2.6f, 1.8f, 0.6f, 0.4f, 0x55595E);
    windows(m, -1.2f, 1.2f, -1.201f, 0.25f, 0.2f, 6, 0x8FC3D9);
    for (int i = 0; i < 3; i++) {
        paintOf(m, "brick");
        geoCylinder(m, 2, {-0.9f + i * 0.9f, 1.2f, 0}, 1.0f, 0.28f, 0.1f, 12); // kiln cones
        paintOf(m, "dark");
        geoCylinder(m, 2, {-0.9f + i * 0.9f, 1.2f, 1.0f}, 0.25f, 0.1f, 0.1f, 10);
    }
    part(m, "RES_GLASS");
    cargo(m, "glass", 1.4f, -1.5f, 0, 0.6f, 0.4f, 0.3f);
}

void mGoodsFactory(GeoModel& m) {
    part(m, "brick");
    sawtoothHall(m, -0.2f, 0.2f, 3.0f, 2.6f, 0.55f, 4, 0x55595E);
    windows(m, -1.6f, 1.2f, -1.101f, 0.22f, 0.15f, 8);
    part(m, "concrete");
    geoBox(m, -1.7f, -1.8f, 0, 1.3f, -1.1f, 0.15f); // loading dock
    part(m, "RES_GOODS");
    for (int i = 0; i < 3; i++) cargo(m, "goods", -1.2f + i * 0.8f, -1.45f, 0.15f, 0.4f, 0.3f, 0.25f);
    part(m, "metal");
    chimney(m, 1.6f, 1.5f, 0, 1.6f, 0.1f, 0.08f);
}

void mIronOreMine(GeoModel& m) {
    part(m, "rust");                                    // headframe over the shaft
    tower(m, -0.8f, 0.8f, 0.8f, 0.3f, 1.6f);
    paintOf(m, "darkMetal");
    geoCylinder(m, 0, {-0.95f, 0.8f, 1.7f}, 0.3f, 0.2f, 0.2f, 16);
    part(m, "brick");                                   // winding house
    hall(m, 0.8f, 0.8f, 1.0f, 0.8f, 0.5f, 0.25f, 0x55595E);
    windows(m, 0.4f, 1.2f, 0.399f, 0.25f, 0.12f, 3);
    part(m, "darkMetal");
    conveyor(m, {-0.5f, 0.5f, 0.9f}, {0.6f, -0.6f, 0.45f}, 0.1f);
    part(m, "RES_ORE");                                 // the ore heap
    heap(m, 0.9f, -0.9f, 0, 0.7f, 0.5f);
    part(m, "rust");
    for (int i = 0; i < 3; i++) { // ore wagons
        geoBlock(m, -1.4f + i * 0.45f, -1.3f, 0.04f, 0.35f, 0.25f, 0.18f);
    }
}

// Strip mine on 6 × 6: part 0 is the pit, whose rim (z = 0 on the footprint's
// border) the mine fits to the terrain; the terraces step down inside.
void mStripMine(GeoModel& m) {
    part(m, "earth");
    const int steps = 4;
    float prevHalf = 3, prevZ = 0;
    for (int s = 1; s <= steps; s++) {
        float half = 3 - s * 0.55f, z = -s * 0.15f;
        // Slope ring from the previous terrace edge down to this level, then the terrace floor.
        float mid = (prevHalf + half) / 2 + 0.08f;
        for (int side = 0; side < 4; side++) {
            GeoXf keep = m.xf;
            m.xf = geoRotZ(side * 90.0f);
            geoQuad(m, {-prevHalf, -prevHalf, prevZ}, {prevHalf, -prevHalf, prevZ}, {mid, -mid, z}, {-mid, -mid, z},
                    {0, 0, -10});
            geoQuad(m, {-mid, -mid, z}, {mid, -mid, z}, {half, -half, z}, {-half, -half, z}, {0, 0, -10});
            m.xf = keep;
        }
        prevHalf = half, prevZ = z;
    }
    geoPlate(m, -prevHalf, -prevHalf, prevHalf, prevHalf, prevZ);
    part(m, "yellow");                                  // excavator and truck
    geoBlock(m, -0.3f, -0.2f, prevZ, 0.35f, 0.3f, 0.15f);
    conveyor(m, {-0.3f, -0.2f, prevZ + 0.15f}, {0.2f, 0.2f, prevZ + 0.4f}, 0.05f);
    geoBlock(m, 0.5f, -0.4f, prevZ, 0.3f, 0.2f, 0.15f);
    part(m, "white");                                   // site cabin on the rim
    geoBlock(m, 2.3f, 2.3f, 0, 0.6f, 0.4f, 0.25f);
    part(m, "RES_MINERALS");
    heap(m, -2.3f, 2.3f, 0, 0.45f, 0.35f);
}

void mNuclear(GeoModel& m) {
    part(m, "concrete");
    for (float x : {-1.0f, 0.2f}) { // cooling towers: waisted shells
        geoCylinder(m, 2, {x, 1.0f, 0}, 1.1f, 0.65f, 0.42f, 20, false);
        geoCylinder(m, 2, {x, 1.0f, 1.1f}, 0.5f, 0.42f, 0.5f, 20, false);
        paintOf(m, "steam");
        geoCylinder(m, 2, {x, 1.0f, 1.6f}, 0.4f, 0.48f, 0.2f, 20, false);
        paintOf(m, "concrete");
    }
    part(m, "white");                                   // reactor dome
    column(m, 1.0f, -0.8f, 0, 0.7f, 0.55f, 20);
    geoCylinder(m, 2, {1.0f, -0.8f, 0.7f}, 0.4f, 0.55f, 0.1f, 20, false);
    part(m, "concrete");
    geoBlock(m, -0.6f, -1.0f, 0, 1.8f, 1.0f, 0.55f);
    windows(m, -1.4f, 0.2f, -1.501f, 0.3f, 0.12f, 5);
    part(m, "yellow");
    geoBox(m, 0.4f, -1.55f, 0.2f, 1.6f, -1.5f, 0.3f);
}

void mPowerPlant(GeoModel& m) {
    part(m, "brick");
    hall(m, -0.5f, -0.5f, 2.2f, 1.6f, 0.9f, 0.3f, 0x55595E);
    windows(m, -1.5f, 0.5f, -1.301f, 0.45f, 0.25f, 5);
    part(m, "concrete");
    chimney(m, 1.2f, -1.2f, 0, 2.75f, 0.2f, 0.13f);
    geoCylinder(m, 2, {0.9f, 1.0f, 0}, 1.2f, 0.7f, 0.45f, 20, false); // cooling tower
    part(m, "steam");
    geoCylinder(m, 2, {0.9f, 1.0f, 1.2f}, 0.4f, 0.45f, 0.2f, 20, false);
    part(m, "black");                                   // fuel heap
    heap(m, -1.2f, 1.2f, 0, 0.55f, 0.35f);
    part(m, "darkMetal");
    conveyor(m, {-1.0f, 1.0f, 0.1f}, {-0.5f, 0.3f, 0.9f}, 0.1f);
}

void mPlasticsPlant(GeoModel& m) {
    part(m, "white");
    geoBlock(m, 0.6f, -0.6f, 0, 2.0f, 1.6f, 0.5f);
    windows(m, -0.3f, 1.5f, -1.401f, 0.22f, 0.12f, 6);
    part(m, "orange");
    for (int i = 0; i < 3; i++) column(m, -1.2f, -1.2f + i * 0.7f, 0, 1.3f, 0.2f, 14); // reactors
    part(m, "silver");
    for (int i = 0; i < 2; i++) tank(m, 0.3f + i * 0.9f, 1.2f, 0, 0.5f, 0.35f);
    part(m, "metal");
    geoBox(m, -1.25f, -1.3f, 1.2f, -1.15f, 0.2f, 1.27f);
    part(m, "RES_PLASTICS");
    heap(m, -0.2f, 1.4f, 0, 0.3f, 0.25f);
}

void mSemiconductorFactory(GeoModel& m) {
    part(m, "white");
    geoBlock(m, 0, 0, 0, 3.2f, 2.6f, 0.5f);             // the clean room block
    paintOf(m, "glass");
    geoBox(m, -1.6f, -1.31f, 0.1f, 1.6f, -1.29f, 0.4f);  // glass front
    part(m, "silver");
    for (int i = 0; i < 4; i++) geoBlock(m, -1.1f + i * 0.7f, 0.5f, 0.5f, 0.4f, 0.4f, 0.15f); // roof units
    part(m, "blue");
    geoBox(m, -1.6f, -1.3f, 0.5f, 1.6f, 1.3f, 0.53f);
    part(m, "green");
    geoBlock(m, 1.6f, 1.6f, 0, 0.5f, 0.5f, 0.2f);
}

void mSolarFarm(GeoModel& m) {
    part(m, "darkMetal");
    for (int r = 0; r < 6; r++) geoBox(m, -3.2f, -3.0f + r * 1.1f - 0.02f, 0, 3.2f, -3.0f + r * 1.1f + 0.02f, 0.18f);
    part(m, "solar");
    GeoXf keep = m.xf;
    for (int r = 0; r < 6; r++) { // panel rows tilted to the south (-y)
        m.xf = geoMul(geoTranslate(0, -3.0f + r * 1.1f, 0.22f), geoRotX(-25));
        geoBox(m, -3.2f, -0.35f, -0.01f, 3.2f, 0.35f, 0.01f);
    }
    m.xf = keep;
    part(m, "white");
    geoBlock(m, 3.0f, 3.0f, 0, 0.6f, 0.4f, 0.3f);
}

void mTownHall(GeoModel& m) {
    part(m, "brick");
    hall(m, 0, -0.1f, 1.6f, 1.0f, 0.55f, 0.3f, 0x55595E);
    windows(m, -0.7f, 0.7f, -0.601f, 0.25f, 0.18f, 5, 0xD8E0E8);
    part(m, "white");                                   // clock tower
    geoBlock(m, 0, 0.4f, 0, 0.4f, 0.4f, 1.3f);
    geoWedge(m, -0.22f, 0.18f, 0.22f, 0.62f, 1.3f, 1.6f, true);
    part(m, "gold");
    geoCylinder(m, 1, {0, 0.195f, 1.05f}, 0.01f, 0.12f, 0.12f, 16);
    part(m, "concrete");
    geoBox(m, -0.3f, -0.9f, 0, 0.3f, -0.6f, 0.06f);
}

void mTrainCore(GeoModel& m) {
    part(m, "brick");                                   // the engine shed over two tracks
    geoBlock(m, 0, 0.6f, 0, 3.4f, 1.6f, 0.8f);
    paintOf(m, "roofGrey");
    geoCylinder(m, 0, {-1.75f, 0.6f, 0.8f}, 3.5f, 0.8f, 0.8f, 24, true);
    part(m, "dark");
    for (float y : {0.3f, 0.9f}) geoBox(m, 1.69f, y - 0.22f, 0, 1.71f, y + 0.22f, 0.6f); // doors
    part(m, "concrete");                                // office and tower
    geoBlock(m, -1.0f, -1.1f, 0, 1.6f, 0.9f, 0.5f);
    windows(m, -1.7f, -0.3f, -1.551f, 0.25f, 0.15f, 5);
    geoBlock(m, 0.9f, -1.0f, 0, 0.5f, 0.5f, 1.1f);
    part(m, "glass");
    geoBlock(m, 0.9f, -1.0f, 1.1f, 0.56f, 0.56f, 0.2f);
    part(m, "metal");
    geoBox(m, -1.8f, 0.24f, 0, 1.9f, 0.36f, 0.02f);
    geoBox(m, -1.8f, 0.84f, 0, 1.9f, 0.96f, 0.02f);
}

// Platforms run along x beside the track (the track itself is a tile layer).
void mPlatform(GeoModel& m, bool wooden, bool arch) {
    part(m, wooden ? "plank" : "concrete");
    for (float y : {-0.42f, 0.42f}) geoBox(m, -0.5f, y - 0.08f, 0, 0.5f, y + 0.08f, 0.08f);
    part(m, "yellow");
    for (float y : {-0.35f, 0.35f}) geoBox(m, -0.5f, y - 0.01f, 0.08f, 0.5f, y + 0.01f, 0.082f);
    if (!arch) return;
    part(m, wooden ? "wood" : "metal");                 // the arch over the platform end
    for (float y : {-0.45f, 0.45f}) geoBlock(m, 0.4f, y, 0, 0.05f, 0.05f, 0.55f);
    geoBox(m, 0.35f, -0.5f, 0.55f, 0.45f, 0.5f, 0.62f);
    part(m, wooden ? "roof" : "glass");
    geoWedge(m, -0.5f, -0.52f, 0.45f, 0.52f, 0.6f, 0.68f, true);
}

void mTrainStation(GeoModel& m, bool wooden) {
    part(m, wooden ? "wood" : "concrete");
    hall(m, 0, 0, 1.4f, 0.6f, 0.45f, 0.25f, wooden ? 0x6A3A2E : 0x55595E);
    windows(m, -0.6f, 0.6f, -0.301f, 0.18f, 0.18f, 5);
    part(m, wooden ? "plank" : "darkConcrete");
    geoBox(m, -0.8f, -0.5f, 0, 0.8f, -0.3f, 0.05f);
    part(m, "white");
    geoBlock(m, 0, 0, 0.7f, 0.25f, 0.25f, 0.25f);
    part(m, "gold");
    geoCylinder(m, 1, {0, -0.13f, 0.82f}, 0.005f, 0.08f, 0.08f, 12);
}

// Tunnel mouth facing +x, the bore running into the hill at -x.
void mTunnel(GeoModel& m) {
    part(m, "darkConcrete");
    geoBox(m, -0.05f, -0.5f, 0, 0.05f, -0.28f, 0.55f);
    geoBox(m, -0.05f, 0.28f, 0, 0.05f, 0.5f, 0.55f);
    geoBox(m, -0.05f, -0.5f, 0.45f, 0.05f, 0.5f, 0.7f);
    part(m, "black");
    geoBox(m, -0.5f, -0.28f, 0, -0.05f, 0.28f, 0.45f);
}

void mTurntable(GeoModel& m) {
    part(m, "darkConcrete");
    geoCylinder(m, 2, {0, 0, -0.06f}, 0.06f, 0.48f, 0.48f, 24, true);
    part(m, "metal");
    geoBox(m, -0.48f, -0.09f, 0, 0.48f, 0.09f, 0.05f);
    geoBox(m, -0.48f, -0.1f, 0.05f, 0.48f, -0.08f, 0.1f);
    geoBox(m, -0.48f, 0.08f, 0.05f, 0.48f, 0.1f, 0.1f);
    part(m, "yellow");
    geoBlock(m, 0.42f, 0.15f, 0, 0.08f, 0.1f, 0.15f);
}

void mWindTurbine(GeoModel& m) {
    part(m, "white");
    geoCylinder(m, 2, {0, 0, 0}, 2.0f, 0.09f, 0.05f, 14);
    geoBox(m, -0.1525f, -0.07f, 1.99f, 0.25f, 0.07f, 2.14f); // nacelle behind the hub
}

void mPort(GeoModel& m) {
    part(m, "concrete");                                 // pier reaching out over the water at +x
    geoBox(m, -2, -2, -0.6f, 2, 2, 0.1f, false);
    part(m, "darkConcrete");
    for (int i = 0; i < 4; i++) geoBox(m, 1.9f, -1.9f + i, -0.6f, 2.0f, -1.5f + i, 0.1f);
    part(m, "yellow");
    geoBox(m, 1.8f, -2, 0.1f, 1.85f, 2, 0.12f);
    part(m, "metal");
    for (int i = 0; i < 6; i++) geoBlock(m, 1.7f, -1.7f + i * 0.7f, 0.1f, 0.06f, 0.06f, 0.1f); // bollards
}

// Export dock: a gantry crane over container stacks.
void mExport(GeoModel& m) {
    part(m, "orange");
    for (float y : {-1.4f, 1.4f}) {
        geoBlock(m, 0.6f, y, 0.1f, 0.1f, 0.1f, 1.6f);
        geoBlock(m, 1.7f, y, 0.1f, 0.1f, 0.1f, 1.6f);
        geoBox(m, 0.5f, y - 0.05f, 1.6f, 2.8f, y + 0.05f, 1.75f);
    }
    geoBox(m, 1.0f, -1.45f, 1.6f, 1.3f, 1.45f, 1.8f);
    part(m, "metal");
    const uint32_t colours[] = {0xB8322A, 0x2F5FA0, 0x3F7F3F, 0xD9B228};
    for (int i = 0; i < 8; i++) {
        paint(m, colours[i % 4]);
        float x = -1.5f + (i % 4) * 0.55f, y = (i / 4) ? 0.6f : -0.6f;
        geoBox(m, x - 0.24f, y - 0.5f, 0.1f, x + 0.24f, y + 0.5f, 0.4f + (i % 2) * 0.3f);
    }
}

// Import dock: warehouse with a small crane.
void mImport(GeoModel& m) {
    part(m, "metal");
    hall(m, -0.9f, 0, 1.8f, 3.0f, 0.7f, 0.3f, 0x2F5FA0);
    part(m, "dark");
    for (int i = 0; i < 3; i++) geoBox(m, 0.0f, -1.1f + i * 1.0f, 0.1f, 0.01f, -0.7f + i * 1.0f, 0.6f);
    part(m, "yellow");
    column(m, 1.3f, 1.2f, 0.1f, 1.0f, 0.06f);
    conveyor(m, {1.3f, 1.2f, 1.05f}, {2.3f, 1.2f, 1.2f}, 0.06f);
}

void mAnyIndustry(GeoModel& m) {
    part(m, "brick");
    sawtoothHall(m, 0, 0, 1.4f, 1.2f, 0.45f, 3, 0x55595E);
    windows(m, -0.6f, 0.6f, -0.601f, 0.18f, 0.12f, 4);
    part(m, "metal");
    chimney(m, 0.5f, 0.45f, 0, 1.1f, 0.08f, 0.06f);
}

void mAnyPower(GeoModel& m) {
    part(m, "darkMetal");                                // a power pylon
    tower(m, 0, 0, 0.5f, 0.15f, 1.4f);
    geoBox(m, -0.05f, -0.45f, 1.1f, 0.05f, 0.45f, 1.15f);
    geoBox(m, -0.05f, -0.3f, 1.3f, 0.05f, 0.3f, 1.35f);
    part(m, "yellow");                                   // and a lightning bolt
    geoQuad(m, {0.3f, -0.02f, 1.0f}, {0.45f, -0.02f, 1.0f}, {0.35f, -0.02f, 0.6f}, {0.25f, -0.02f, 0.6f}, {0.35f, 1, 0.8f});
    geoQuad(m, {0.25f, -0.02f, 0.65f}, {0.42f, -0.02f, 0.65f}, {0.3f, -0.02f, 0.2f}, {0.28f, -0.02f, 0.2f}, {0.3f, 1, 0.4f});
}

} // namespace

// ---- [SECTION] table ----

static const MeshRow structuresRows[] = {
    {"structures/anyIndustry", mAnyIndustry},
    {"structures/anyPower", mAnyPower},
    {"structures/cementPlant", mCementPlant},
    {"structures/dam/dam", mDam},
    {"structures/electrofuelPlant", mElectrofuelPlant},
    {"structures/explosivesFactory", mExplosivesFactory},
    {"structures/export", mExport},
    {"structures/farm", mFarm},
    {"structures/farmBlades", [](GeoModel& m) { blades(m, 0.55f, 0.08f); }},
    {"structures/farmTurbine", mFarmTurbine},
    {"structures/foodFactory", mFoodFactory},
    {"structures/fuelRefinery", mFuelRefinery},
    {"structures/geothermalPowerPlant", mGeothermal},
    {"structures/glassworks", mGlassworks},
    {"structures/goodsFactory", mGoodsFactory},
    {"structures/import", mImport},
    {"structures/ironOreMine", mIronOreMine},
    {"structures/loggingCamp", mLoggingCamp},
    {"structures/nuclear", mNuclear},
    {"structures/plasticsPlant", mPlasticsPlant},
    {"structures/port", mPort},
    {"structures/powerPlant", mPowerPlant},
    {"structures/sawmill", mSawmill},
    {"structures/semiconductorFactory", mSemiconductorFactory},
    {"structures/solarFarm", mSolarFarm},
    {"structures/steelMill", mSteelMill},
    {"structures/stripMine", mStripMine},
    {"structures/townHall", mTownHall},
    {"structures/trainCore", mTrainCore},
    {"structures/trainPlatform", [](GeoModel& m) { mPlatform(m, false, false); }},
    {"structures/trainPlatformArch", [](GeoModel& m) { mPlatform(m, false, true); }},
    {"structures/trainPlatformArchWooden", [](GeoModel& m) { mPlatform(m, true, true); }},
    {"structures/trainPlatformWooden", [](GeoModel& m) { mPlatform(m, true, false); }},
    {"structures/trainStation", [](GeoModel& m) { mTrainStation(m, false); }},
    {"structures/trainStationWooden", [](GeoModel& m) { mTrainStation(m, true); }},
    {"structures/tunnel", mTunnel},
    {"structures/turntable", mTurntable},
    {"structures/windTurbine", mWindTurbine},
    {"structures/windTurbineBlades", [](GeoModel& m) { blades(m, 1.0f, 0.12f); }},
};
static const MeshFolderRow structuresFolders[] = {
    {"structures/storage/", mStorage},
    {"structures/house/", mHouse},
    {"structures/oilDerrick/", mDerrickPart},
    {"structures/dam/water_", [](GeoModel& m, const std::string& name) { mDamWater(m, std::atoi(name.c_str() + 6)); }},
};
const MeshFamily meshStructures{structuresRows, structuresFolders};
