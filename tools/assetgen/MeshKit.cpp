#include "MeshKit.h"

#include <cmath>

namespace meshkit {

// Starts a new part (primitive list) of the given material, coloured from the palette.
void part(GeoModel& m, const char* material) {
    geoList(m, material);
    geoColourHex(m, matSpec(material).diffuse);
}
void paint(GeoModel& m, uint32_t rgb) { geoColourHex(m, rgb); }
void paintOf(GeoModel& m, const char* material) { geoColourHex(m, matSpec(material).diffuse); }

// Vertical cylinder standing at (x, y) from z0 up by h.
void column(GeoModel& m, float x, float y, float z0, float h, float r, int seg) {
    geoCylinder(m, 2, {x, y, z0}, h, r, r, seg);
}
// Vertical tank with a shallow cone roof.
void tank(GeoModel& m, float x, float y, float z0, float h, float r) {
    column(m, x, y, z0, h, r, 16);
    geoCylinder(m, 2, {x, y, z0 + h}, r * 0.35f, r, r * 0.15f, 16, false);
}
// Chimney with a dark rim.
void chimney(GeoModel& m, float x, float y, float z0, float h, float r0, float r1) {
    geoCylinder(m, 2, {x, y, z0}, h, r0, r1, 12);
    uint32_t keep = 0x202020;
    float c[3] = {m.colour[0], m.colour[1], m.colour[2]};
    paint(m, keep);
    geoCylinder(m, 2, {x, y, z0 + h}, 0.04f, r1 * 1.05f, r1 * 1.05f, 12);
    geoColour(m, c[0], c[1], c[2]);
}
// Hall with a gable roof; ridge along the longer side.
void hall(GeoModel& m, float cx, float cy, float sx, float sy, float h, float roofH, uint32_t roofColour) {
    geoBlock(m, cx, cy, 0, sx, sy, h);
    float c[3] = {m.colour[0], m.colour[1], m.colour[2]};
    paint(m, roofColour);
    geoWedge(m, cx - sx / 2 - 0.02f, cy - sy / 2 - 0.02f, cx + sx / 2 + 0.02f, cy + sy / 2 + 0.02f, h, h + roofH, sx >= sy);
    geoColour(m, c[0], c[1], c[2]);
}
// Factory hall with a sawtooth roof along x: teeth face -y.
void sawtoothHall(GeoModel& m, float cx, float cy, float sx, float sy, float h, int teeth, uint32_t roofColour) {
    geoBlock(m, cx, cy, 0, sx, sy, h);
    float c[3] = {m.colour[0], m.colour[1], m.colour[2]};
    float w = sy / teeth;
    for (int i = 0; i < teeth; i++) {
        float y0 = cy - sy / 2 + i * w;
        paint(m, roofColour);
        geoRamp(m, cx - sx / 2, y0, cx + sx / 2, y0 + w, h, h + w * 0.6f, 1);
        paint(m, 0x8FC3D9); // the glazed steep face
        geoQuad(m, {cx - sx / 2, y0 + w - 0.001f, h}, {cx + sx / 2, y0 + w - 0.001f, h},
                {cx + sx / 2, y0 + w - 0.001f, h + w * 0.6f}, {cx - sx / 2, y0 + w - 0.001f, h + w * 0.6f},
                {cx, y0, h});
    }
    geoColour(m, c[0], c[1], c[2]);
}
// Row of windows on the -y face of a block (thin dark panes).
void windows(GeoModel& m, float x0, float x1, float y, float z, float h, int count, uint32_t rgb) {
    float c[3] = {m.colour[0], m.colour[1], m.colour[2]};
    paint(m, rgb);
    float step = (x1 - x0) / count;
    for (int i = 0; i < count; i++) {
        float a = x0 + step * (i + 0.2f), b = x0 + step * (i + 0.8f);
        geoBox(m, a, y - 0.012f, z, b, y + 0.002f, z + h);
    }
    geoColour(m, c[0], c[1], c[2]);
}
// Conveyor: a sloped thin box from (x0, y0, z0) to (x1, y1, z1).
void conveyor(GeoModel& m, GeoVec a, GeoVec b, float w) {
    GeoVec d = {b.x - a.x, b.y - a.y, b.z - a.z};
    float len = std::sqrt(d.x * d.x + d.y * d.y + d.z * d.z);
    float yaw = std::atan2(d.y, d.x) * 180.0f / 3.14159265f;
    float pitch = std::asin(d.z / len) * 180.0f / 3.14159265f;
    GeoXf keep = m.xf;
    m.xf = geoMul(keep, geoMul(geoTranslate(a.x, a.y, a.z), geoMul(geoRotZ(yaw), geoRotY(-pitch))));
    geoBox(m, 0, -w / 2, -0.02f, len, w / 2, 0.02f);
    m.xf = keep;
}
// Lattice-ish tower: four slanted legs and a platform.
void tower(GeoModel& m, float cx, float cy, float base, float top, float h) {
    GeoXf keep = m.xf;
    for (int i = 0; i < 4; i++) {
        float sx = (i & 1) ? 1.0f : -1.0f, sy = (i & 2) ? 1.0f : -1.0f;
        GeoVec a = {cx + sx * base / 2, cy + sy * base / 2, 0};
        GeoVec b = {cx + sx * top / 2, cy + sy * top / 2, h};
        conveyor(m, a, b, 0.03f);
    }
    m.xf = keep;
    geoBox(m, cx - top / 2 - 0.03f, cy - top / 2 - 0.03f, h - 0.03f, cx + top / 2 + 0.03f, cy + top / 2 + 0.03f, h);
}
// Heap: a low cone.
void heap(GeoModel& m, float x, float y, float z0, float r, float h) {
    geoCylinder(m, 2, {x, y, z0}, h, r, r * 0.15f, 10);
}
// A pile of logs along x.
void logPile(GeoModel& m, float x, float y, float z0, float len, float r, int rows) {
    for (int row = 0; row < rows; row++) {
        int count = rows - row + 1;
        for (int i = 0; i < count; i++) {
            float yy = y + (i - (count - 1) / 2.0f) * r * 2.05f;
            float zz = z0 + r + row * r * 1.75f;
            geoCylinder(m, 0, {x - len / 2, yy, zz}, len, r, r, 8);
        }
    }
}
// A stack of boards.
void boards(GeoModel& m, float x, float y, float z0, float len, float w, float h) {
    for (int i = 0; i < 3; i++) {
        float zz = z0 + i * h / 3;
        geoBox(m, x - len / 2, y - w / 2, zz, x + len / 2, y + w / 2, zz + h / 3 - 0.004f);
        geoBox(m, x - len / 2 + 0.02f, y - w / 2, zz + h / 3 - 0.004f, x - len / 2 + 0.04f, y + w / 2, zz + h / 3);
    }
}

} // namespace meshkit
