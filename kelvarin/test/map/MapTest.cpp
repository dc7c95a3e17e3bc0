// The map's data side without a display: tile writes and their dirty marks,
// slope shapes and height bands, portals, colours, chunk meshes, and the
// visible-chunk rebuild.
#include <gtest/gtest.h>
#include <math.h>

#include <string>
#include <vector>

#include "CaptureSupport.h"
#include "MapGen.h"
#include "MapSupport.h"
#include "KVR_ID.h"
#include "cards/Cards.h"
#include "structures/Structure.h"
#include "Scene.h"
#include "structures/Portal.h"

namespace {

// One entry per chunk in row order, chunk (a, b) at b * chunkCols + a. Each flag is reduced to 0
// or 1 so that a case can spell out the whole map.
std::vector<uint8_t> meshDirty(const KVRMap& m) {
    std::vector<uint8_t> out;
    for (uint32_t i = 0; i < m.chunkCount; i++) out.push_back(m.chunkFlags[i] & CHUNK_MESH_DIRTY ? 1 : 0);
    return out;
}
std::vector<uint8_t> layersDirty(const KVRMap& m) {
    std::vector<uint8_t> out;
    for (uint32_t i = 0; i < m.chunkCount; i++) out.push_back(m.chunkFlags[i] & CHUNK_LAYERS_DIRTY ? 1 : 0);
    return out;
}

// ---- tile writes ----

TEST(MapTiles, WritesMarkTheChunksTheyShould) {
    // The 48 x 48 map has 3 x 3 chunks of 16 tiles. A change that reaches the neighbours also
    // marks their chunks: tile (16, 16) is the first of chunk (1, 1), so chunks 0, 1, 3 and 4 are
    // marked, while the neighbours of (17, 17) lie in 16 to 18 and stay within chunk 4.
    struct Case {
        const char* name;
        int32_t x, y;
        uint32_t before, after;
        std::vector<uint8_t> mesh, layers;  // 3 x 3 chunks, rows from 0
    };
    const std::vector<uint8_t> none(9, 0);
    const Case cases[] = {
        {"shade around at (0,0)", 0, 0, 0, 0x04000000, {1, 0, 0, 0, 0, 0, 0, 0, 0}, {1, 0, 0, 0, 0, 0, 0, 0, 0}},
        {"shade around at (16,16)", 16, 16, 0, 0x04000000, {1, 1, 0, 1, 1, 0, 0, 0, 0}, {1, 1, 0, 1, 1, 0, 0, 0, 0}},
        {"shade around at (17,17)", 17, 17, 0, 0x04000000, {0, 0, 0, 0, 1, 0, 0, 0, 0}, {0, 0, 0, 0, 1, 0, 0, 0, 0}},
        {"dirt at (31,16)", 31, 16, 0, 0x10000000, {0, 1, 1, 0, 1, 1, 0, 0, 0}, {0, 1, 1, 0, 1, 1, 0, 0, 0}},
        {"shade only at (16,16)", 16, 16, 0, 0x08000000, {0, 0, 0, 0, 1, 0, 0, 0, 0}, {1, 1, 0, 1, 1, 0, 0, 0, 0}},
        {"no terrain at (47,47)", 47, 47, 0, 0x40000000, {0, 0, 0, 0, 0, 0, 0, 0, 1}, {0, 0, 0, 0, 0, 0, 0, 0, 1}},
        {"tree stage 12 to 13", 16, 16, 0x8880000C, 0x8880000D, none, none},
        // The tree's shade flag goes too: the own chunk's mesh.
        {"tree replaced by rail", 16, 16, 0x8880000C, 0x00200001, {0, 0, 0, 0, 1, 0, 0, 0, 0},
         {1, 1, 0, 1, 1, 0, 0, 0, 0}},
        {"unchanged word", 16, 16, 0x00200001, 0x00200001, none, none},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        TestMap t(48, 48, 20);
        // The old word is written past kvrMapSetTile, so it leaves no marks, and clearFlags then
        // removes the marks a new map starts with. Only the call under test can set flags after
        // that.
        t.map.tiles[c.y][c.x] = c.before;
        t.clearFlags();
        uint64_t changes = t.map.paths.trackChanges;
        EXPECT_EQ(kvrMapSetTile(&t.map, c.x, c.y, c.after, true), 1);
        EXPECT_EQ(t.map.tiles[c.y][c.x], c.after);
        EXPECT_EQ(meshDirty(t.map), c.mesh);
        EXPECT_EQ(layersDirty(t.map), c.layers);
        // The counter rises for any change of the word, even the tree stage step that marks no
        // chunk; writing the same word leaves it alone, though the call still returns 1.
        EXPECT_EQ(t.map.paths.trackChanges, changes + (c.before != c.after));
    }
}

TEST(MapTiles, WritesOutsideTheMapChangeNothing) {
    TestMap t(20, 20, 20);
    t.clearFlags();
    // Besides one step past each edge, the extreme values catch a bounds check that overflows when
    // it adds to or subtracts from a coordinate.
    for (auto [x, y] : {std::pair{-1, 0}, {0, -1}, {20, 0}, {0, 20}, {INT32_MIN, INT32_MAX}})
        EXPECT_EQ(kvrMapSetTile(&t.map, x, y, 0x00200001, true), 0);
    EXPECT_EQ(meshDirty(t.map), std::vector<uint8_t>(4, 0));
    EXPECT_EQ(layersDirty(t.map), std::vector<uint8_t>(4, 0));
    EXPECT_EQ(t.map.paths.trackChanges, 0u);
}

TEST(MapTiles, SetAreaClipsAndNotifiesEveryInsideTile) {
    TestMap t(40, 40, 20);
    KVRStructure* s = (KVRStructure*)&t;  // only compared
    t.map.tiles[1][1] = 0x45D00000;       // already the word: no marks, still notified
    t.clearFlags();
    // The rectangle spans x -2 to 2 and y -3 to 1, so 3 x 2 = 6 tiles are inside the map.
    kvrMapSetArea(&t.map, KVRRect{-2, -3, 5, 5}, 0x45D00000, s);
    for (int32_t y = 0; y < 4; y++)
        for (int32_t x = 0; x < 4; x++) {
            bool inside = x < 3 && y < 2;
            // The first forest is not cleared, so the zeros expected outside the rectangle also
            // need seed 77 to leave these ten tiles without a tree.
            EXPECT_EQ(t.map.tiles[y][x], inside ? 0x45D00000u : 0u) << x << "," << y;
            EXPECT_EQ(t.map.structureGrid[y][x], inside ? s : nullptr) << x << "," << y;
        }
    // Six, with (1, 1) counted although its word did not change: an area write counts each inside
    // tile, unlike kvrMapSetTile with an equal word. The next call keeps 2 x 2 tiles at the far
    // corner, which makes ten.
    EXPECT_EQ(t.map.paths.trackChanges, 6u);
    EXPECT_EQ(meshDirty(t.map), (std::vector<uint8_t>{1, 0, 0, 0, 0, 0, 0, 0, 0}));
    kvrMapSetArea(&t.map, KVRRect{38, 38, 10, 10}, 0x45D00000, s);
    EXPECT_EQ(t.map.paths.trackChanges, 10u);
    kvrMapSetArea(&t.map, KVRRect{40, 0, 3, 3}, 0x45D00000, s);  // wholly outside
    kvrMapSetArea(&t.map, KVRRect{5, 5, 0, 3}, 0x45D00000, s);   // empty
    EXPECT_EQ(t.map.paths.trackChanges, 10u);
}

// ---- shapes and bands ----

TEST(MapShapes, SlopeShapes) {
    // The corners come in the order (x, y), (x + 1, y), (x, y + 1), (x + 1, y + 1). While none is
    // more than one above the lowest, bit k says that corner k is raised. Otherwise the shape is
    // 16 plus the index of the highest corner, the first one on a tie: 7, 7, 5, 5 gives 16.
    struct Case {
        uint8_t h[4];
        uint8_t shape;
    } cases[] = {
        {{5, 5, 5, 5}, 0},   {{6, 5, 5, 5}, 1},  {{5, 6, 5, 5}, 2},  {{5, 5, 6, 5}, 4},   {{5, 5, 5, 6}, 8},
        {{6, 6, 5, 5}, 3},   {{6, 6, 6, 5}, 7},  {{5, 6, 6, 6}, 14}, {{7, 5, 5, 5}, 16},  {{5, 7, 6, 5}, 17},
        {{5, 5, 7, 6}, 18},  {{5, 6, 6, 7}, 19}, {{7, 7, 5, 5}, 16}, {{0, 255, 0, 0}, 17}, {{9, 9, 8, 8}, 3},
    };
    for (const Case& c : cases)
        EXPECT_EQ(kvrSlopeShape(c.h[0], c.h[1], c.h[2], c.h[3]), c.shape)
            << (int)c.h[0] << " " << (int)c.h[1] << " " << (int)c.h[2] << " " << (int)c.h[3];
}

TEST(MapShapes, HeightBandsAlsoFarBelowTheSea) {
    TestMap t(4, 4, 20);
    // Bands are ten heights deep from the sea level up: at sea 10, heights 10 to 19 are band 1, 20
    // to 29 band 2, and from 30 on band 3. Below the sea the difference is negative and must come
    // out as 0; as an unsigned number it would wrap to a huge value and read as band 3.
    struct Case {
        uint8_t sea;
        uint32_t h, band;
    } cases[] = {
        {10, 0, 0},  {10, 9, 0},  {10, 10, 1}, {10, 29, 2}, {10, 30, 3}, {10, 255, 3},
        // Deep water under a high sea level is sand, not snow.
        {20, 0, 0},  {20, 9, 0},  {20, 19, 0}, {20, 20, 1}, {20, 30, 2}, {20, 40, 3},
        {200, 0, 0}, {200, 189, 0}, {200, 199, 0}, {200, 200, 1}, {0, 0, 1}, {0, 20, 3},
    };
    for (const Case& c : cases) {
        t.map.seaLevel = c.sea;
        EXPECT_EQ(kvrMapHeightBand(&t.map, c.h), c.band) << "sea " << (int)c.sea << " height " << c.h;
    }
}

TEST(MapShapes, HeightQueriesClampAndInterpolate) {
    // The heights are linear in x and y, so interpolation between corners must give the formula
    // itself. A height step is a quarter of a unit: at (2.5, 3.25) the height is 13.25 steps, or
    // 3.3125.
    TestMap t(8, 6, [](uint32_t x, uint32_t y) { return (uint8_t)(x * 4 + y); });
    EXPECT_EQ(kvrMapGetHeight(&t.map, -5, -5), 0);
    EXPECT_EQ(kvrMapGetHeight(&t.map, 100, 100), 8 * 4 + 6);
    EXPECT_FLOAT_EQ(kvrMapHeightAt(&t.map, V2{2.5f, 3.25f}), (2.5f * 4 + 3.25f) * 0.25f);
    EXPECT_FLOAT_EQ(kvrMapHeightAt(&t.map, V2{-3, 1}), 1 * 0.25f);
    KVRTileInfo info{};
    // The caller sets x and y, and the call fills in the rest. Tile (7, 5) has the corners 33, 37,
    // 34 and 38.
    info.x = 7;
    info.y = 5;
    kvrMapGetTileInfo(&t.map, &info);
    EXPECT_EQ(info.h00, 33);
    EXPECT_EQ(info.h11, 38);
    EXPECT_EQ(info.shape, kvrSlopeShape(33, 37, 34, 38));
}

// ---- portals ----

uint32_t darkenAll(const KVRPortal*, int32_t, int32_t, uint8_t) { return PORTAL_ABOVE; }

// There is no destructor, so each test must dispose the portal itself while the map still lives.
// The map's lists are keyed to this record's address, so it must stay where it is.
struct TestPortal {
    KVRPortal p{};
    TestPortal(int32_t x0, int32_t y0, int32_t x1, int32_t y1, uint8_t dir, uint8_t flags) {
        disposableInitL(LOC, &p.base.disposable, nullptr);
        p.p0 = KVRPortalEnd{(int16_t)x0, (int16_t)y0};
        p.p1 = KVRPortalEnd{(int16_t)x1, (int16_t)y1};
        p.direction = dir;
        p.base.flags = flags;
        p.intersects = darkenAll;
    }
};

TEST(MapPortals, ListedByRowOrColumnAndDroppedOnDispose) {
    TestMap t(48, 48, 20);
    t.clearFlags();
    // Direction 2 puts the first portal in the list of row 5, direction 1 the second in the list
    // of column 7. The row portal runs from x 3 to 20 and so touches chunks 0 and 1; the column
    // portal stays within chunk 0.
    TestPortal row(3, 5, 20, 5, 2, 0x08), column(7, 2, 7, 9, 1, 0x04);
    kvrMapAddStructure(&t.map, &row.p);
    kvrMapAddStructure(&t.map, &column.p);
    EXPECT_EQ(t.map.portalRows[5].count, 1u);
    EXPECT_EQ(t.map.portalColumns[7].count, 1u);
    // Only the terrain-affecting portal dirties meshes when added.
    EXPECT_EQ(meshDirty(t.map), (std::vector<uint8_t>{1, 1, 0, 0, 0, 0, 0, 0, 0}));
    t.clearFlags();
    dispose(&row.p.base.disposable);
    EXPECT_EQ(t.map.portalRows[5].count, 0u);
    EXPECT_EQ(meshDirty(t.map), (std::vector<uint8_t>{1, 1, 0, 0, 0, 0, 0, 0, 0}));
    t.clearFlags();
    // Disposing marks the chunk even for the 0x04 portal, which left no mark when it was added.
    dispose(&column.p.base.disposable);
    EXPECT_EQ(t.map.portalColumns[7].count, 0u);
    EXPECT_EQ(meshDirty(t.map), (std::vector<uint8_t>{1, 0, 0, 0, 0, 0, 0, 0, 0}));
}

TEST(MapPortals, AMissingPortalIsReported) {
    TestMap t(48, 48, 20);
    // This portal was never added to the map. The message names its first end, (4, 9), and its
    // direction.
    TestPortal p(4, 9, 4, 20, 2, 0);
    Thrown e = captureThrow([&] { kvrMapRemovePortal(&t.map, &p.p); });
    EXPECT_TRUE(e.thrown);
    EXPECT_EQ(e.code, 0x20000u);
    EXPECT_EQ(e.message, "Disposed portal at 4 9 missing from portal list (dir=2)");
    dispose(&p.p.base.disposable);
}

TEST(MapPortals, ATerrainPortalDarkensTheVerticesOverIt) {
    TestMap t(20, 20, 15);
    // A new map's colours are white until they are chosen, so without this call the grass colour
    // would not be tested.
    kvrMapSetColors(&t.map, 1);
    TestPortal p(2, 6, 12, 6, 0, 0x08);
    kvrMapAddStructure(&t.map, &p.p);
    uint8_t c[3];
    kvrMapVertexColour(&t.map, 5, 6, 0, 0, c);
    // darkenAll answers for any tile, so the lists alone decide which vertices ask this portal:
    // those of row 6, whose colour drops to three quarters.
    uint32_t grass = t.map.colours[1];
    EXPECT_EQ(c[0], ((grass >> 16) & 0xFF) * 3 / 4);
    kvrMapVertexColour(&t.map, 5, 7, 0, 0, c);  // another row, another column list
    EXPECT_EQ(c[0], (grass >> 16) & 0xFF);
    dispose(&p.p.base.disposable);
}

// ---- colours ----

TEST(MapColours, GreysWeighRedAndGreen) {
    TestMap t(4, 4, 20);
    // A new map's meshes are already dirty. With the flags cleared, the mark checked below can
    // come only from the colour change, which has to rebuild the meshes because the vertices carry
    // their colours.
    t.clearFlags();
    kvrMapSetColors(&t.map, 0);
    for (int i = 0; i < 5; i++) {
        uint32_t b = t.map.baseColours[i];
        uint32_t grey = (uint32_t)floor(0.35 * ((b >> 16) & 0xFF) + 0.48 * ((b >> 8) & 0xFF) + 0.5);
        // Multiplying by 0x010101 copies the grey into all three channels. The weights add up to
        // 0.83, so the grey is at most 212 and no channel carries into the next.
        EXPECT_EQ(t.map.colours[i], 0xFF000000u | grey * 0x010101u) << i;
    }
    EXPECT_EQ(kvrMapGrey(0xFF3F5F3E), 0xFF444444u);  // 22.05 + 45.6
    // Alpha comes out as FF although the input had 0.
    EXPECT_EQ(kvrMapGrey(0x000000FF), 0xFF000000u);  // blue weighs nothing
    EXPECT_EQ(kvrMapGrey(0xFFFFFFFF), 0xFFD4D4D4u);  // 211.65
    EXPECT_EQ(meshDirty(t.map), std::vector<uint8_t>(1, 1));
    kvrMapSetColors(&t.map, 1);
    EXPECT_EQ(0, memcmp(t.map.colours, t.map.baseColours, sizeof t.map.colours));
}

TEST(MapColours, NewMapDefaults) {
    KVRMap m;
    // The sizes here count tiles, not corners as in kvrMapInitHeights, so heights[2][3] is the
    // last corner of the 4 x 3 grid.
    kvrMapInit0(&m, nullptr, 3, 2);
    for (int i = 0; i < 4; i++) EXPECT_EQ(m.colours[i], 0xFFFFFFFFu);
    EXPECT_EQ(m.colours[4], 0xFF482C11u);
    EXPECT_EQ(m.treeDensity[2], 255);
    EXPECT_EQ(m.heights[2][3], 0);
    EXPECT_EQ(m.chunkCount, 1u);
    dispose(&m.disposable);
    TestMap t(4, 4, 20);
    EXPECT_EQ(t.map.seaLevel, 10);
    EXPECT_EQ(t.map.colours[1], 0xFFFFFFFFu);  // white until the colours are chosen
    EXPECT_EQ(t.map.baseColours[1], 0xFF3F5F3Eu);
    EXPECT_EQ(t.map.treeDensity[1], 128);
    EXPECT_EQ(t.map.seed, 77u);
}

// ---- meshes ----

// A new map builds its layers but no terrain: the first draw that shows a
// chunk builds it, so chunks never seen take no vertex storage.
TEST(MapMesh, ANewMapLeavesItsTerrainToTheFirstDraw) {
    TestMap t(40, 20, 20);
    for (uint32_t i = 0; i < t.map.chunkCount; i++) {
        EXPECT_EQ(t.map.chunkMeshes[i].vertices.data, nullptr) << i;
        EXPECT_EQ(t.map.chunkFlags[i] & (CHUNK_MESH_DIRTY | CHUNK_LAYERS_DIRTY), CHUNK_MESH_DIRTY) << i;
    }
    // Layers are built only for tiles with content, so this count comes from the trees of the
    // first forest.
    EXPECT_GT(t.map.layers.tilesBuilt, 0u);
}

TEST(MapMesh, PartialChunksHoldOnlyTheirTiles) {
    TestMap t(20, 37, 20);
    EXPECT_EQ(t.map.chunkCols, 2u);
    EXPECT_EQ(t.map.chunkRows, 3u);
    kvrMapRebuild(&t.map);
    // Six vertices a tile. The 20 x 37 map splits into columns of 16 and 4 tiles and rows of 16,
    // 16 and 5, so the last chunk holds 4 * 5 * 6 = 120.
    size_t expect[3][2] = {{16 * 16 * 6, 4 * 16 * 6}, {16 * 16 * 6, 4 * 16 * 6}, {16 * 5 * 6, 4 * 5 * 6}};
    for (uint32_t b = 0; b < 3; b++)
        for (uint32_t a = 0; a < 2; a++) EXPECT_EQ(t.map.chunkMeshes[b * 2 + a].vertices.count, expect[b][a]);
    EXPECT_EQ(t.map.skirtRows[2].vertices.count, 2u * 6);  // corners y 32..37
    EXPECT_EQ(t.map.skirtCols[1].vertices.count, 2u * 5);  // corners x 16..20
    for (uint32_t i = 0; i < t.map.chunkCount; i++) EXPECT_EQ(t.map.chunkFlags[i] & 3, 0);
    // No terrain tiles are left out.
    kvrMapSetTile(&t.map, 17, 33, 0x40000000, false);
    kvrMapBuildMesh(&t.map, 1, 2);
    EXPECT_EQ(t.map.chunkMeshes[5].vertices.count, 4u * 5 * 6 - 6);
}

TEST(MapMesh, DiagonalsAndNormalsOfEveryShape) {
    const uint8_t diagonal[20] = {0, 1, 0, 1, 0, 1, 0, 1, 1, 1, 1, 0, 1, 0, 1, 1, 1, 0, 0, 1};
    for (uint8_t s = 0; s < 20; s++) EXPECT_EQ(kvrSlopeDiagonal(s), diagonal[s]) << (int)s;
    // Gentle shapes: each triangle's normal is the plane of its corners,
    // one height step counting as one tile width. Build every shape as a
    // tile and read the emitted vertices back.
    for (uint8_t s = 0; s < 16; s++) {
        // With all four corners raised by one the tile is flat again and its shape is 0, so 15
        // never arises from heights.
        if (s == 15) continue;
        uint8_t h[4] = {(uint8_t)(20 + (s & 1)), (uint8_t)(20 + (s >> 1 & 1)), (uint8_t)(20 + (s >> 2 & 1)),
                        (uint8_t)(20 + (s >> 3 & 1))};
        // Bit k of the shape raises corner k, and y * 2 + x numbers the corners in the same order.
        // The lambda may hold h by reference because the heights are read only in the constructor.
        TestMap t(1, 1, [&](uint32_t x, uint32_t y) { return h[y * 2 + x]; });
        kvrMapBuildMesh(&t.map, 0, 0);
        const KVRTerrainVertex* v = (const KVRTerrainVertex*)t.map.chunkMeshes[0].vertices.data;
        ASSERT_EQ(t.map.chunkMeshes[0].vertices.count, 6u);
        for (int tri = 0; tri < 2; tri++) {
            const KVRTerrainVertex* a = &v[tri * 3];
            int e1[3] = {a[1].x - a[0].x, a[1].y - a[0].y, a[1].z - a[0].z};
            int e2[3] = {a[2].x - a[0].x, a[2].y - a[0].y, a[2].z - a[0].z};
            // The cross product of two edges. Seen from above each triangle is half a unit square,
            // so n[2] is 1, or -1 if the winding is reversed. Scaled by 127 the normal is not of
            // unit length, but each part fits a signed byte.
            int n[3] = {e1[1] * e2[2] - e1[2] * e2[1], e1[2] * e2[0] - e1[0] * e2[2], e1[0] * e2[1] - e1[1] * e2[0]};
            SCOPED_TRACE(testing::Message() << "shape " << (int)s << " triangle " << tri);
            EXPECT_EQ(n[2], 1);  // counter-clockwise seen from above
            for (int k = 0; k < 3; k++) {
                EXPECT_EQ(a[k].nx, 127 * n[0]);
                EXPECT_EQ(a[k].ny, 127 * n[1]);
                EXPECT_EQ(a[k].nz, 127);
            }
        }
    }
    // Steep tiles don't follow their real planes: both triangles share one fixed normal, which
    // leans away from the highest corner. Shape 16 has it at (0, 0), so its normal points to +x
    // and +y.
    const int8_t steep[4][3] = {{127, 127, 127}, {-127, 127, 127}, {127, -127, 127}, {-127, -127, 127}};
    for (uint8_t s = 16; s < 20; s++)
        for (uint32_t tri = 0; tri < 2; tri++)
            EXPECT_EQ(0, memcmp(kvrSlopeNormal(s, tri), steep[s - 16], 3)) << (int)s;
}

TEST(MapMesh, VertexColoursOnAFlatMap) {
    TestMap t(24, 24, 15);  // band 1
    // The first forest has to go before the marked tiles are written, since shade from trees would
    // change the colours compared below.
    t.clearTiles();
    kvrMapSetColors(&t.map, 1);
    kvrMapSetTile(&t.map, 3, 3, 0x08000000, false);   // shade
    kvrMapSetTile(&t.map, 10, 3, 0x04000000, false);  // shade around
    kvrMapSetTile(&t.map, 3, 12, 0x10000000, false);  // dirt
    auto rgb = [](uint32_t c) { return std::vector<int>{(int)(c >> 16 & 0xFF), (int)(c >> 8 & 0xFF), (int)(c & 0xFF)}; };
    auto colour = [&](int32_t x, int32_t y, int32_t dx, int32_t dy) {
        uint8_t c[3];
        kvrMapVertexColour(&t.map, x, y, dx, dy, c);
        return std::vector<int>{c[0], c[1], c[2]};
    };
    auto scaled = [&](uint32_t c, int num, int den) {
        std::vector<int> v = rgb(c);
        // Multiplied before the division, which truncates; the other order would turn 3 / 4 into
        // 0.
        for (int& x : v) x = x * num / den;
        return v;
    };
    uint32_t grass = t.map.colours[1];
    EXPECT_EQ(colour(6, 6, 0, 0), rgb(grass));
    // Plain shade darkens only the vertices of its own tile. Corner (4, 3) touches tile (3, 3)
    // too, but asked for from tile (4, 3) it keeps the full grass colour.
    EXPECT_EQ(colour(3, 3, 1, 1), scaled(grass, 3, 4));
    EXPECT_EQ(colour(4, 3, 0, 0), rgb(grass));  // the same corner from the next tile
    // Shade around reaches each vertex whose corner touches the tile, whichever tile asks, and
    // takes off an eighth. Corner (9, 2) on the next line touches only tiles up to (9, 2), so it
    // stays plain.
    EXPECT_EQ(colour(11, 4, 0, 0), scaled(grass, 7, 8));  // corner (11, 4) touches tile (10, 3)
    EXPECT_EQ(colour(9, 2, 0, 0), rgb(grass));
    EXPECT_EQ(colour(2, 11, 1, 1), rgb(t.map.colours[4]));  // corner (3, 12) touches the dirt tile
    // The vertices of a built chunk carry the same colours and flat normals.
    kvrMapRebuild(&t.map);
    const KVRTerrainVertex* v = (const KVRTerrainVertex*)t.map.chunkMeshes[0].vertices.data;
    for (size_t i = 0; i < t.map.chunkMeshes[0].vertices.count; i++) {
        EXPECT_EQ(v[i].nx, 0);
        EXPECT_EQ(v[i].ny, 0);
        EXPECT_EQ(v[i].nz, 127);
        EXPECT_EQ(v[i].a, 255);
    }
    EXPECT_EQ((std::vector<int>{v[0].r, v[0].g, v[0].b}), rgb(grass));
}

TEST(MapMesh, CurvatureAtTheBordersAndWithDirt) {
    // Flat at 15 with corners raised to 16 at the left border and inside.
    TestMap t(16, 16, [](uint32_t x, uint32_t y) { return (uint8_t)((x == 0 && y == 5) || (x == 8 && y == 8) ? 16 : 15); });
    kvrMapSetColors(&t.map, 1);
    auto channel0 = [&](int32_t x, int32_t y, int32_t dx, int32_t dy) {
        uint8_t c[3];
        kvrMapVertexColour(&t.map, x, y, dx, dy, c);
        return (int)c[0];
    };
    int grassR = (int)(t.map.colours[1] >> 16 & 0xFF);
    // At x = 0 the left neighbour is the corner itself: L = 64 - 16 - 45 = 3, weight 1 + 3.
    EXPECT_EQ(channel0(0, 5, 0, 0), grassR + 4 * 3);
    // Inside: L = 64 - 60 = 4; its neighbours see L = 60 - 61 = -1.
    EXPECT_EQ(channel0(8, 8, 0, 0), grassR + 4 * 4);
    EXPECT_EQ(channel0(7, 8, 0, 0), grassR - 4);
    kvrMapSetTile(&t.map, 8, 8, 0x10000000, false);
    int dirtR = (int)(t.map.colours[4] >> 16 & 0xFF);
    // L is four times a corner's height less its four neighbours, so a bump brightens and the
    // corners beside it darken. Next to dirt it weighs 7 instead of the 4 used on grass, and it is
    // added to the dirt colour.
    EXPECT_EQ(channel0(8, 8, 0, 0), dirtR + 7 * 4);
    // Corner (9, 9) meets the raised corner only diagonally, and diagonals don't count, so L is 0.
    EXPECT_EQ(channel0(8, 8, 1, 1), dirtR);      // corner (9, 9): flat around
    EXPECT_EQ(channel0(8, 8, 0, 1), dirtR - 7);  // corner (8, 9) beside the raised one
    EXPECT_EQ(channel0(6, 6, 0, 0), grassR);     // far from the dirt
}

TEST(MapMesh, AChunkDirtiedOutOfViewIsRebuiltWhenItComesIntoView) {
    TestMap t(64, 64, 20);
    t.clearTiles();
    TestCamera c(8, 8);
    uint32_t range[4];
    kvrMapUpdateVisible(&t.map, c.view(), range);
    EXPECT_TRUE(*kvrMapChunkFlags(&t.map, 0, 0) & CHUNK_DRAWN);
    EXPECT_FALSE(*kvrMapChunkFlags(&t.map, 3, 3) & CHUNK_DRAWN);
    EXPECT_EQ(range[0], 0u);
    EXPECT_EQ(range[1], 0u);
    // Tile (56, 56) lies in chunk (3, 3), out of view. The next update must keep both dirty marks,
    // or the chunk would later be drawn with its old mesh.
    kvrMapSetTile(&t.map, 56, 56, 0x08000000, false);
    kvrMapUpdateVisible(&t.map, c.view(), range);
    EXPECT_EQ(*kvrMapChunkFlags(&t.map, 3, 3) & (CHUNK_MESH_DIRTY | CHUNK_LAYERS_DIRTY | CHUNK_DRAWN),
              CHUNK_MESH_DIRTY | CHUNK_LAYERS_DIRTY);
    uint64_t built = t.map.layers.tilesBuilt;
    c.cam.view.target.value = V3{56, 56, 5};
    // The new target has no effect until the matrices are worked out again, so this call must come
    // before the visibility update. The target's z of 5 is the ground: height 20 at a quarter of a
    // unit a step.
    kvrViewUpdateMatrices(c.view());
    kvrMapUpdateVisible(&t.map, c.view(), range);
    EXPECT_EQ(*kvrMapChunkFlags(&t.map, 3, 3) & (CHUNK_MESH_DIRTY | CHUNK_LAYERS_DIRTY | CHUNK_DRAWN), CHUNK_DRAWN);
    EXPECT_EQ(t.map.layers.tilesBuilt, built);  // the shaded tile has no content
    EXPECT_FALSE(*kvrMapChunkFlags(&t.map, 0, 0) & CHUNK_DRAWN);
    // The last two entries are the ends of the range, one past the last visible chunk: chunk 3 is
    // in view, so they are 4.
    EXPECT_EQ(range[2], 4u);
    EXPECT_EQ(range[3], 4u);
}

// ---- deposits ----

TEST(MapDeposits, TypeTable) {
    struct Row {
        uint32_t value;
        const char* id;
        uint32_t colour;
        const char* name;
        int32_t w;
    } rows[] = {
        {0, "DEPOSIT_TYPE_ORE", 0xFFC1AAAA, "Ore", 4},
        {1, "DEPOSIT_TYPE_MINERAL", 0xFFADB7C7, "Minerals", 6},
        {2, "DEPOSIT_TYPE_OIL", 0xFF969696, "Crude Oil", 2},
        {3, "DEPOSIT_TYPE_GEOTHERMAL", 0xFFD18231, "Geothermal Energy", 4},
    };
    for (const Row& r : rows) {
        const KVRDepositTypeInfo* info = zefAttr_DepositType((int32_t)r.value);
        // ASSERT is used where the pointer is followed on the next lines; a failed EXPECT would
        // carry on and read through null.
        ASSERT_NE(info, nullptr);
        EXPECT_STREQ(info->name, r.id);
        EXPECT_EQ(info->colour, r.colour);
        EXPECT_STREQ(info->displayName, r.name);
        const Card* card = kvrDepositCard(r.value);
        ASSERT_NE(card, nullptr);
        ASSERT_NE(cardStructureKind(card), nullptr);
        EXPECT_EQ(cardStructureKind(card)->width, (uint32_t)r.w);
        EXPECT_EQ(cardStructureKind(card)->height, (uint32_t)r.w);
        EXPECT_EQ(zefIndex_DepositType((int32_t)r.value), (int32_t)r.value);
        EXPECT_EQ(zefOrd_DepositType(r.id), (int32_t)r.value);
    }
    // One past the last type and a negative value both get null from the attribute lookup and -1
    // from the index lookup, while the text lookup returns a fixed message instead of null.
    EXPECT_EQ(zefAttr_DepositType(4), nullptr);
    EXPECT_EQ(zefAttr_DepositType(-1), nullptr);
    EXPECT_EQ(zefIndex_DepositType(4), -1);
    EXPECT_STREQ(zefStr_DepositType(9), "Invalid DepositType");
}

TEST(MapDeposits, MarkersRedWhereNoPlacementFitsBeforeTheCore) {
    // Flat land at 20 with a pit of 3 x 3 tiles in the east half.
    // The placement scan reads the scene's map.
    SceneTestMap t(32, 16, [](uint32_t x, uint32_t y) { return (uint8_t)(x >= 22 && x <= 25 && y >= 6 && y <= 9 ? 14 : 20); });
    KVRDeposit flat{4, 8, DEPOSIT_TYPE_ORE, 0}, pit{24, 8, DEPOSIT_TYPE_ORE, 0}, oil{24, 8, DEPOSIT_TYPE_OIL, 0};
    bool landscaping;
    kvrViewWorld.hasTrainCore = 0;
    EXPECT_EQ(kvrMapMarkerColour(&t.map, &flat, &landscaping), 0xFFC1AAAAu);
    EXPECT_FALSE(landscaping);
    EXPECT_EQ(kvrMapMarkerColour(&t.map, &pit, &landscaping), 0xFFFF0000u);
    EXPECT_TRUE(landscaping);
    EXPECT_EQ(kvrMapMarkerColour(&t.map, &oil, &landscaping), 0xFF969696u);  // 2 x 2 fits on the pit's floor
    kvrViewWorld.hasTrainCore = 1;
    // Once there is a train core, the same pit gets its plain colour and no longer asks for
    // landscaping.
    EXPECT_EQ(kvrMapMarkerColour(&t.map, &pit, &landscaping), 0xFFC1AAAAu);
    EXPECT_FALSE(landscaping);
    // The flag is shared with the other tests, so it is put back. The checks above are EXPECTs,
    // which don't leave the test early, so this line is reached even when they fail.
    kvrViewWorld.hasTrainCore = 0;
}

TEST(MapDeposits, MarkerWindow) {
    TestCamera c(8, 8, 200, 100);
    struct Case {
        float sx, sy;
        bool shown;
    } cases[] = {{100, 0, false},   {100, 1, true},     {100, 147, true}, {100, 148, false},
                 {-15, 50, true},   {-16, 50, false},   {215, 50, true},  {216, 50, false}};
    for (const Case& k : cases) EXPECT_EQ(kvrMapMarkerShown(c.view(), k.sx, k.sy), k.shown) << k.sx << "," << k.sy;
}

}  // namespace

namespace {

// The slope tables fill themselves in the start-up pass.
TEST(MapTables, JoinTheAutoloadPass) {
    const ZefType* found = nullptr;
    // The function is looked up by name in the table of declarations. The cast at the end relies
    // on the kind checked below, and the address shows that the record leads to the real function
    // and not just to its name.
    for (size_t i = 0; i < kvrDeclarationsSize; i++)
        if (!strcmp(kvrDeclarations[i]->name, "kvrMapTablesInit")) found = kvrDeclarations[i];
    ASSERT_NE(found, nullptr);
    EXPECT_EQ(found->kind, ZEF_KIND_FUNCTION);
    EXPECT_NE(zefGetAttribute(found, "autoload"), nullptr);
    EXPECT_EQ(reinterpret_cast<const ZefFunction*>(found)->address, reinterpret_cast<const void*>(&kvrMapTablesInit));
}

}  // namespace

namespace {

// The texels one pixel up the screen crosses on the plane z = gx x + gy y
// (model units) under the matrices: the exact length, for the bound to be
// checked against.
float texelsUpOnePixel(const float mv[16], const float p[16], float w, float h, float gx, float gy, float texels) {
    float row[2][3];
    for (int r = 0; r < 2; r++)
        for (int i = 0; i < 3; i++) {
            float sum = 0;
            // The x and y rows of p * mv, both stored by columns. Half the viewport size turns
            // them into pixels per model unit; the translation is left out because only lengths
            // matter.
            for (int j = 0; j < 3; j++) sum += p[4 * j + r] * mv[4 * i + j];
            row[r][i] = (r ? h : w) * 0.5f * sum;
        }
    // Putting z = gx x + gy y into the rows folds the z column into the other two, leaving a 2 x 2
    // matrix from ground x, y to pixels.
    const float a0 = row[0][0] + row[0][2] * gx, b0 = row[0][1] + row[0][2] * gy;
    const float a1 = row[1][0] + row[1][2] * gx, b1 = row[1][1] + row[1][2] * gy;
    const float det = a0 * b1 - b0 * a1;
    // The inverse matrix applied to (0, 1), one pixel up, gives (-b0, a0) / det, and this is its
    // length in texels. The length is measured in x and y, not along the slope, and grows without
    // limit as the plane turns edge-on.
    return texels * sqrtf(b0 * b0 + a0 * a0) / fabsf(det);
}

// A tilted camera turned about the vertical, the heights scaled as the
// terrain's are, under an orthographic view of the given half height.
void cameraMatrices(float tilt, float turn, float halfHeight, float aspect, float mv[16], float p[16]) {
    const float ct = cosf(tilt), st = sinf(tilt), cr = cosf(turn), sr = sinf(turn);
    // Rows of Rx(tilt) * Rz(turn), then z scaled by a quarter; column-major.
    const float rows[3][3] = {{cr, -sr, 0}, {ct * sr, ct * cr, -st}, {st * sr, st * cr, ct}};
    for (int i = 0; i < 16; i++) mv[i] = p[i] = 0;
    for (int r = 0; r < 3; r++)
        for (int c = 0; c < 3; c++) mv[4 * c + r] = rows[r][c] * (c == 2 ? 0.25f : 1);
    mv[15] = 1;
    p[0] = 1 / (halfHeight * aspect);
    p[5] = 1 / halfHeight;
    p[10] = -1.0f / 256;
    p[15] = 1;
}

// The bound is never above what a pixel really spans, for any slope up to
// the steepest, facing any way, under any turn of the camera; and it is
// reached where the slope faces the camera.
TEST(MapTexels, TheLeastTexelsAPixelSpansIsABound) {
    float closest = 0;
    for (float steepest : {0.0f, 1.0f, 2.0f, 4.0f})
        for (float turn = 0; turn < 6.28f; turn += 0.3f)
            for (float halfHeight : {2.0f, 12.0f, 32.0f}) {
                float mv[16], p[16];
                cameraMatrices(1.0472f, turn, halfHeight, 16.0f / 9, mv, p);
                const float bound = kvrMapLeastTexelsPerPixel(mv, p, 720, steepest, 256);
                // A bound of 0 would pass every comparison below, so it is ruled out first.
                ASSERT_GT(bound, 0);
                for (float g = 0; g <= steepest; g += 0.5f)
                    for (float facing = 0; facing < 6.28f; facing += 0.1f) {
                        const float gx = g * cosf(facing), gy = g * sinf(facing);
                        const float exact = texelsUpOnePixel(mv, p, 1280, 720, gx, gy, 256);
                        // The small factor allows for rounding. The viewport of 1280 x 720 matches
                        // the 16 : 9 aspect in the matrices; another size would make a pixel span
                        // different lengths across and up.
                        EXPECT_LE(bound, exact * 1.0001f) << steepest << " " << turn << " " << g << " " << facing;
                        // Keeps the best ratio of bound to exact length. The facing moves in steps
                        // of 0.1 and may just miss the worst direction, so the test asks for 0.99
                        // and not 1.
                        closest = fmaxf(closest, bound / exact);
                    }
            }
    EXPECT_GT(closest, 0.99f) << "the bound is far below every case: it proves little";
    // Flat ground at the first zoom: a quarter of a unit a pixel, 256 texels a unit.
    float mv[16], p[16];
    cameraMatrices(1.0472f, 0, 2, 16.0f / 9, mv, p);
    // A half height of 2 units over 360 pixels is 180 pixels a unit. The tilt of 1.0472 is 60
    // degrees, whose cosine of 0.5 shortens the ground up the screen to 90 pixels a unit, so a
    // pixel spans 256 / 90, about 2.84 texels.
    EXPECT_NEAR(kvrMapLeastTexelsPerPixel(mv, p, 720, 0, 256), 256 / (180 * 0.5f), 1e-3);
}

TEST(MapTexels, NoBoundWithoutAnOrthographicViewOrForUprightFaces) {
    float mv[16], p[16];
    cameraMatrices(1.0472f, 0, 2, 16.0f / 9, mv, p);
    // The answer 0 means that there is no bound. An infinite slope stands for upright faces, and a
    // view of height 0 has no pixels to measure.
    EXPECT_EQ(kvrMapLeastTexelsPerPixel(mv, p, 720, INFINITY, 256), 0);
    EXPECT_EQ(kvrMapLeastTexelsPerPixel(mv, p, 0, 0, 256), 0);
    // With these two entries the clip w becomes -z in place of 1, so the scale changes with depth
    // and no single figure holds for the whole view.
    p[11] = -1, p[15] = 0;  // a perspective
    EXPECT_EQ(kvrMapLeastTexelsPerPixel(mv, p, 720, 0, 256), 0);
}

}  // namespace
