// Landscaping: every refusal code with the tile it names, the smoothing
// around a flattened rectangle, the three modes, and the texts.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "MapSupport.h"
#include "Scene.h"
#include "structures/Portal.h"
#include "structures/Structure.h"
#include "tiles/Forest.h"

namespace {

std::vector<uint8_t> corners(const KVRMap& m) {
    std::vector<uint8_t> out;
    for (uint32_t y = 0; y <= m.height; y++) out.insert(out.end(), m.heights[y], m.heights[y] + m.width + 1);
    return out;
}

uint32_t portalInTheWay(const KVRPortal*, int32_t, int32_t, uint8_t) { return 1; }

struct Landscape {
    int code;
    int32_t x, y, explosives;
};

Landscape landscape(KVRMap* m, int32_t x0, int32_t y0, int32_t x1, int32_t y1, int32_t h, int mode) {
    Landscape r{0, -99, -99, -99};
    r.code = kvrMapLandscapeCheck(m, &r.x, &r.y, &r.explosives, x0, y0, x1, y1, h, mode);
    return r;
}

const uint32_t TRACK = (uint32_t)TILE_TRACK << 16;

}  // namespace

TEST(Landscape, RefusalsNameTheTileAndRestoreTheHeights) {
    struct Case {
        const char* what;
        KVRTileWord word;  // at tile (4, 4); 0 for none
        uint8_t portalFlags;  // 0xFF: no portal
        int32_t x0, y0, x1, y1, height;
        int code;
        int32_t outX, outY;
    } cases[] = {
        {"already at the height", 0, 0xFF, 2, 2, 3, 3, 20, 1, -99, -99},
        {"before the map", 0, 0xFF, -5, -6, -1, -2, 25, 2, -1, -2},
        {"past the map", 0, 0xFF, 50, 40, 60, 45, 25, 2, 50, 40},
        {"below zero", 0, 0xFF, 2, 2, 3, 3, -1, 3, 2, 2},
        {"above 255", 0, 0xFF, 3, 3, 2, 2, 256, 4, 2, 2},
        {"rail corner lowered far", TRACK | RAIL_CORNER_00, 0xFF, 5, 4, 5, 4, 10, 5, 4, 4},
        {"levelled building raised", (uint32_t)TILE_FOUNDATION << 24, 0xFF, 4, 4, 4, 4, 22, 6, 4, 4},
        {"locked land", (uint32_t)TILE_LOCKED << 24, 0xFF, 5, 5, 5, 5, 21, 7, 4, 4},
        {"bridge", 0, 0x00, 5, 5, 5, 5, 21, 8, 5, 5},
        {"tunnel", 0, 0x04, 5, 5, 5, 5, 21, 9, 5, 5},
    };
    for (const Case& c : cases) {
        TestMap t(16, 16, 20);
        if (c.word) t.map.tiles[4][4] = c.word;
        KVRPortal portal{};
        disposableInitL(LOC, &portal.base.disposable, nullptr);
        portal.base.flags = c.portalFlags;
        portal.intersects = portalInTheWay;
        if (c.portalFlags != 0xFF) aListAdd(&t.map.portalRows[5], ASlot{.v = &portal});
        std::vector<uint8_t> before = corners(t.map);
        for (int mode : {0, 1}) {
            Landscape r = landscape(&t.map, c.x0, c.y0, c.x1, c.y1, c.height, mode);
            EXPECT_EQ(r.code, c.code) << c.what;
            EXPECT_EQ(r.x, c.outX) << c.what;
            EXPECT_EQ(r.y, c.outY) << c.what;
            EXPECT_GE(r.explosives, 0) << c.what;
            EXPECT_EQ(corners(t.map), before) << c.what;
            EXPECT_EQ(t.map.landscapeJournal.count, 0u) << c.what;
        }
        aListClear(&t.map.portalRows[5]);
        dispose(&portal.base.disposable);
    }
}

TEST(Landscape, TileCornerRules) {
    TestMap t(16, 16, 20);
    // A lone corner piece of rail: the far diagonal corner may drop, the others not.
    t.map.tiles[4][4] = TRACK | RAIL_CORNER_00;
    EXPECT_EQ(kvrMapCheckTileCorner(&t.map, 4, 4, 5, 5, 10), 0);
    EXPECT_EQ(kvrMapCheckTileCorner(&t.map, 4, 4, 5, 4, 10), 5);
    // Without pieces only the drop is judged: a structure off the terrain
    // grid allows it.
    t.map.tiles[4][4] = TRACK | RAIL_HIGH_SPEED;
    EXPECT_EQ(kvrMapCheckTileCorner(&t.map, 4, 4, 5, 4, 10), 5);
    KVRStructure s{};
    s.flags = 0x08;
    t.map.structureGrid[4][4] = &s;
    EXPECT_EQ(kvrMapCheckTileCorner(&t.map, 4, 4, 5, 4, 10), 0);
    t.map.structureGrid[4][4] = nullptr;
    // Straight rail along x: its level edge y may go down one step only.
    t.map.tiles[4][4] = TRACK | RAIL_X;
    EXPECT_EQ(kvrMapCheckTileCorner(&t.map, 4, 4, 4, 4, 19), 0);
    EXPECT_EQ(kvrMapCheckTileCorner(&t.map, 4, 4, 4, 4, 21), 5);

    // A levelled building: the only highest corner is fixed, a shared one may step down.
    t.map.tiles[4][4] = (uint32_t)TILE_FOUNDATION << 24;
    t.map.heights[5][5] = 21;
    EXPECT_EQ(kvrMapCheckTileCorner(&t.map, 4, 4, 5, 5, 20), 6);
    t.map.heights[5][4] = 21;
    EXPECT_EQ(kvrMapCheckTileCorner(&t.map, 4, 4, 5, 5, 20), 0);
    EXPECT_EQ(kvrMapCheckTileCorner(&t.map, 4, 4, 5, 5, 19), 6);
    EXPECT_EQ(kvrMapCheckTileCorner(&t.map, 4, 4, 5, 5, 22), 6);
    // The corner's four tiles are asked in order; the first refusal names its tile.
    t.map.tiles[4][4] = 0;
    t.map.tiles[3][3] = (uint32_t)TILE_LOCKED << 24;
    t.map.tiles[3][4] = (uint32_t)TILE_LOCKED << 24;
    int32_t x = -1, y = -1;
    EXPECT_EQ(kvrMapCheckCorner(&t.map, &x, &y, 4, 4, 30), 7);
    EXPECT_EQ(x, 4);
    EXPECT_EQ(y, 3);
    // Corners on the map's edge have tiles outside it, which are skipped.
    EXPECT_EQ(kvrMapCheckCorner(&t.map, &x, &y, 0, 16, 30), 0);
}

TEST(Landscape, FlatteningSmoothsTheSurroundings) {
    TestMap t(20, 20, 17);
    Landscape r = landscape(&t.map, 6, 6, 5, 5, 20, 1);
    ASSERT_EQ(r.code, 0);
    EXPECT_EQ(t.map.heights[5][4], 19);
    EXPECT_EQ(t.map.heights[5][3], 18);
    EXPECT_EQ(t.map.heights[5][2], 17);
    // Each corner ends 20 less its steps from the rectangle, never below 17.
    int64_t steps = 0;
    for (int32_t y = 0; y <= 20; y++)
        for (int32_t x = 0; x <= 20; x++) {
            int32_t d = (x < 5 ? 5 - x : x > 6 ? x - 6 : 0) + (y < 5 ? 5 - y : y > 6 ? y - 6 : 0);
            int32_t want = 20 - d > 17 ? 20 - d : 17;
            EXPECT_EQ(t.map.heights[y][x], want) << x << "," << y;
            steps += want - 17;
        }
    EXPECT_EQ(r.explosives, steps * 2000);
    EXPECT_EQ(t.map.landscapeJournal.count, 0u);
    // The same request again changes nothing.
    EXPECT_EQ(landscape(&t.map, 5, 5, 6, 6, 20, 1).code, 1);
}

TEST(Landscape, ModeZeroOnlyCounts) {
    TestMap t(20, 20, 17);
    t.map.tiles[5][5] = KVR_TREE_WORD | 40;
    std::vector<uint8_t> before = corners(t.map);
    Landscape r = landscape(&t.map, 5, 5, 6, 6, 20, 0);
    EXPECT_EQ(r.code, 0);
    EXPECT_GT(r.explosives, 12 * 2000);
    EXPECT_EQ(corners(t.map), before);
    EXPECT_EQ(t.map.landscapeJournal.count, 0u);
    EXPECT_EQ(t.map.tiles[5][5], KVR_TREE_WORD | 40);
    // Applied, the trees on the changed tiles go; the others stay.
    t.map.tiles[15][15] = KVR_TREE_WORD | 40;
    t.clearFlags();
    EXPECT_EQ(landscape(&t.map, 5, 5, 6, 6, 20, 1).code, 0);
    EXPECT_EQ(t.map.tiles[5][5], 0u);
    EXPECT_EQ(t.map.tiles[15][15], KVR_TREE_WORD | 40);
    EXPECT_EQ(t.map.chunkFlags[0] & (CHUNK_MESH_DIRTY | CHUNK_LAYERS_DIRTY), CHUNK_MESH_DIRTY | CHUNK_LAYERS_DIRTY);
}

TEST(Landscape, ModeTwoPaysFromTheCoreIndustry) {
    TestMap t(16, 16, 20);
    KVRIndustry core{};
    KVRIndustry* saved = scene.coreIndustry;
    uint32_t count = scene.ss.landscapingCount;
    // No train core yet: nothing to pay with.
    scene.coreIndustry = nullptr;
    Landscape r = landscape(&t.map, 5, 5, 5, 5, 22, 2);
    EXPECT_EQ(r.code, 10);
    EXPECT_EQ(r.x, 5);
    EXPECT_EQ(r.y, 5);
    scene.coreIndustry = &core;
    // Raising one corner by two steps drags its four neighbours one: 6 steps.
    core.stock.amount[12] = 11999;
    std::vector<uint8_t> before = corners(t.map);
    r = landscape(&t.map, 5, 5, 5, 5, 22, 2);
    EXPECT_EQ(r.code, 10);
    EXPECT_EQ(r.explosives, 12000);
    EXPECT_EQ(corners(t.map), before);
    core.stock.amount[12] = 15000;
    r = landscape(&t.map, 5, 5, 5, 5, 22, 2);
    EXPECT_EQ(r.code, 0);
    EXPECT_EQ(core.stock.amount[12], 3000);
    EXPECT_EQ(scene.ss.landscapingCount, count + 6);
    EXPECT_EQ(t.map.heights[5][5], 22);
    EXPECT_EQ(t.map.heights[5][6], 21);
    scene.coreIndustry = saved;
    scene.ss.landscapingCount = count;
}

TEST(Landscape, ErrorTexts) {
    struct Case {
        int direction, code;
        const char* text;
    } cases[] = {
        {0, 7, "Cannot flatten the terrain here because the land under the building cannot be changed"},
        {1, 1, "Cannot raise the terrain here"},
        {-3, 2, "Cannot lower the terrain here because it is outside the map"},
        {1, 3, "Cannot raise the terrain here because the land is already at minimum height"},
        {-1, 4, "Cannot lower the terrain here because the land is already at maximum height"},
        {0, 5, "Cannot flatten the terrain here because it would damage the railroad"},
        {1, 6, "Cannot raise the terrain here because it would damage the building"},
        {-1, 8, "Cannot lower the terrain here because it would damage the bridge"},
        {0, 9, "Cannot flatten the terrain here because it would damage the tunnel"},
        {5, 10, "Cannot raise the terrain because you do not have enough explosives"},
        {0, 10, "Cannot flatten the terrain because you do not have enough explosives"},
        {-1, 0, "Cannot lower the terrain here"},
        {0, 11, "Cannot flatten the terrain here"},
        {1, -4, "Cannot raise the terrain here"},
    };
    for (const Case& c : cases) EXPECT_EQ(std::string(kvrLandscapeErrorText(c.direction, c.code)), c.text);
}
