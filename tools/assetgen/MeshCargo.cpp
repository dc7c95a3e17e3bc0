// Cargo: the shapes of the sixteen resources as loads and as stand-alone
// models, and the freight models of the export and import docks.
#include "MeshKit.h"

#include <cmath>

using namespace meshkit;

namespace {

} // namespace

namespace meshkit {

std::string resMaterial(const char* res) {
    std::string s = "RES_";
    for (const char* p = res; *p; p++) s += (char)std::toupper((unsigned char)*p);
    return s;
}

// A load of a resource filling the box (cx, cy, z0) of size sx × sy × h, in the current part.
void cargo(GeoModel& m, const std::string& res, float cx, float cy, float z0, float sx, float sy, float h) {
    paintOf(m, resMaterial(res.c_str()).c_str());
    float x0 = cx - sx / 2, y0 = cy - sy / 2;
    if (res == "ore" || res == "minerals" || res == "waste" || res == "plastics") {
        // Bulk: a heaped ridge.
        geoBox(m, x0, y0, z0, x0 + sx, y0 + sy, z0 + h * 0.4f, false);
        geoWedge(m, x0, y0, x0 + sx, y0 + sy, z0 + h * 0.4f, z0 + h, sx >= sy);
    } else if (res == "logs") {
        float r = std::min(sy, h) / 5;
        logPile(m, cx, cy, z0, sx, r, 2);
    } else if (res == "lumber") {
        boards(m, cx, cy, z0, sx, sy * 0.9f, h * 0.7f);
    } else if (res == "metal") {
        // Ingots and beams.
        for (int i = 0; i < 3; i++) {
            float yy = y0 + sy * (i + 0.5f) / 3;
            geoBox(m, x0, yy - sy / 8, z0, x0 + sx, yy + sy / 8, z0 + h * 0.35f);
        }
        geoBox(m, x0 + sx * 0.1f, y0 + sy * 0.2f, z0 + h * 0.35f, x0 + sx * 0.9f, y0 + sy * 0.8f, z0 + h * 0.6f);
    } else if (res == "oil" || res == "fuel" || res == "cement") {
        // Drums, or sacks for cement.
        int n = std::max(1, (int)(sx / (sy * 0.5f)));
        for (int i = 0; i < n; i++) {
            float xx = x0 + sx * (i + 0.5f) / n;
            if (res == "cement") geoBox(m, xx - sx / n * 0.4f, y0 + sy * 0.1f, z0, xx + sx / n * 0.4f, y0 + sy * 0.9f, z0 + h * 0.45f);
            else column(m, xx, cy, z0, h * 0.8f, std::min(sx / n, sy) * 0.4f, 10);
        }
    } else if (res == "produce") {
        // Crates of green stuff.
        int n = std::max(1, (int)(sx / sy));
        for (int i = 0; i < n; i++) {
            float xx = x0 + sx * (i + 0.5f) / n;
            paint(m, 0x9A7040);
            geoBox(m, xx - sx / n * 0.45f, y0 + 0.01f, z0, xx + sx / n * 0.45f, y0 + sy - 0.01f, z0 + h * 0.45f);
            paintOf(m, "RES_PRODUCE");
            geoWedge(m, xx - sx / n * 0.4f, y0 + 0.02f, xx + sx / n * 0.4f, y0 + sy - 0.02f, z0 + h * 0.45f, z0 + h * 0.7f, true);
        }
    } else if (res == "food") {
        // Cans in rows.
        int n = std::max(1, (int)(sx / (sy * 0.5f)));
        for (int i = 0; i < n; i++) {
            float xx = x0 + sx * (i + 0.5f) / n;
            column(m, xx, cy - sy / 4, z0, h * 0.5f, std::min(sx / n, sy / 2) * 0.4f, 10);
            column(m, xx, cy + sy / 4, z0, h * 0.5f, std::min(sx / n, sy / 2) * 0.4f, 10);
        }
    } else if (res == "glass") {
        // Panes on an A-rack.
        for (int i = 0; i < 4; i++) {
            float xx = x0 + sx * (i + 0.5f) / 4;
            geoBox(m, xx - 0.006f, y0, z0, xx + 0.006f, y0 + sy, z0 + h * 0.8f);
        }
    } else if (res == "explosives") {
        // Red crates with a yellow band.
        geoBox(m, x0, y0, z0, x0 + sx * 0.48f, y0 + sy, z0 + h * 0.6f);
        geoBox(m, x0 + sx * 0.52f, y0, z0, x0 + sx, y0 + sy, z0 + h * 0.6f);
        paint(m, 0xE0C020);
        geoBox(m, x0 - 0.002f, cy - sy * 0.1f, z0, x0 + sx + 0.002f, cy + sy * 0.1f, z0 + h * 0.61f);
    } else if (res == "semiconductors") {
        // Chip trays: flat green boards with black chips.
        geoBox(m, x0, y0, z0, x0 + sx, y0 + sy, z0 + h * 0.15f);
        paint(m, 0x151515);
        geoBox(m, cx - sx / 4, cy - sy / 4, z0 + h * 0.15f, cx + sx / 4, cy + sy / 4, z0 + h * 0.3f);
    } else {
        // Goods and anything else: cardboard boxes.
        geoBox(m, x0, y0, z0, x0 + sx * 0.55f, y0 + sy, z0 + h * 0.7f);
        geoBox(m, x0 + sx * 0.6f, y0 + sy * 0.1f, z0, x0 + sx, y0 + sy * 0.9f, z0 + h * 0.5f);
    }
}

} // namespace meshkit

namespace {

void mResource(GeoModel& m, const std::string& res) {
    if (res == "any") {
        part(m, "plank");
        geoBox(m, -0.3f, -0.3f, 0, 0.3f, 0.3f, 0.6f);
        part(m, "dark");
        // A question mark of blocks on the front.
        geoBox(m, -0.1f, -0.31f, 0.42f, 0.1f, -0.3f, 0.48f);
        geoBox(m, 0.06f, -0.31f, 0.3f, 0.12f, -0.3f, 0.48f);
        geoBox(m, -0.03f, -0.31f, 0.24f, 0.1f, -0.3f, 0.3f);
        geoBox(m, -0.03f, -0.31f, 0.08f, 0.03f, -0.3f, 0.15f);
        return;
    }
    part(m, resMaterial(res.c_str()).c_str());
    cargo(m, res, 0, 0, 0, 0.7f, 0.5f, 0.5f);
}

// ---- [SECTION] freight ----

void mAnyExport(GeoModel& m) {
    // A crate on a pallet with an arrow pointing away.
    part(m, "wood");
    geoBox(m, -0.35f, -0.3f, 0, 0.35f, 0.3f, 0.06f);
    part(m, "plank");
    geoBox(m, -0.3f, -0.25f, 0.06f, 0.3f, 0.25f, 0.5f);
    part(m, "green");
    geoBox(m, -0.15f, -0.27f, 0.22f, 0.1f, -0.25f, 0.32f);
    geoTri(m, {0.1f, -0.27f, 0.12f}, {0.1f, -0.27f, 0.42f}, {0.25f, -0.27f, 0.27f}, {0.1f, 0, 0.27f});
}

void mFreighter(GeoModel& m) {
    part(m, "red");
    geoBox(m, -1.3f, -0.32f, 0.3f, 1.1f, 0.32f, 0.5f, true);
    part(m, "dark");
    geoBox(m, -1.3f, -0.32f, 0.5f, 1.1f, 0.32f, 0.75f, false);
    geoWedge(m, 1.1f, -0.32f, 1.6f, 0.32f, 0.3f, 0.75f, true);
    part(m, "white");
    geoBlock(m, -1.0f, 0, 0.75f, 0.45f, 0.5f, 0.45f);
    windows(m, -1.2f, -0.8f, -0.251f, 1.05f, 0.08f, 4);
    part(m, "black");
    chimney(m, -1.1f, 0, 1.2f, 0.25f, 0.08f, 0.07f);
}

// Containers on the freighter's deck.
void mFreight(GeoModel& m) {
    const uint32_t colours[] = {0xB8322A, 0x2F5FA0, 0x3F7F3F, 0xD87A22, 0xD9B228, 0x6A6A6A};
    part(m, "metal");
    for (int i = 0; i < 6; i++) {
        for (int j = 0; j < 2; j++) {
            paint(m, colours[(i + j * 3) % 6]);
            float x = -0.6f + i * 0.28f, y = j ? 0.14f : -0.14f;
            geoBox(m, x - 0.13f, y - 0.13f, 0.75f, x + 0.13f, y + 0.13f, 0.93f);
        }
    }
}

// Block letters for the title, five rows of five cells, row 0 at the top.

} // namespace

// ---- [SECTION] table ----

static const MeshRow cargoRows[] = {
    {"anyExport", mAnyExport},
    {"freight", mFreight},
    {"freighter", mFreighter},
};
static const MeshFolderRow cargoFolders[] = {
    {"resources/", mResource},
};
const MeshFamily meshCargo{cargoRows, cargoFolders};
