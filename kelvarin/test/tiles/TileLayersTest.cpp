// Tile layers and their content builders, read back from the builders'
// memory (count, z and texture cell per tile) over a real context, in the
// drawing mode KVR_TEST_VBO names (1 buffers, 0 display lists).
#include <GL/gl.h>
#include <gtest/gtest.h>
#include <limits.h>
#include <math.h>
#include <stdlib.h>
#include <string.h>
#include <unistd.h>

#include <algorithm>
#include <string>
#include <vector>

#include "../map/MapSupport.h"
#include "Exception.h"
#include "GL/ARB_vertex_buffer_object.h"
#include "Sea.h"
#include "glfw2.h"
#include "math/Math.h"
#include "res/ModelLoad.h"
#include "res/Textures.h"

#include "DrawModes.h"
#include "SelfDir.h"
#include "WindowShot.h"

namespace {

using testdir::vboMode;

// Shared base of the tile layer and sea tests. The window, its drawing context, the textures and
// the models are made once for the whole suite, while each test makes its own small map or sea.
// State in globals, such as the view's wind or current view, therefore outlives a test unless the
// test puts it back.
class TileLayers : public ::testing::Test {
protected:
    // The folder the run started in, kept from set-up to tear-down. It is static because both
    // suite functions are static and have no fixture object to hold it.
    static inline char cwd[PATH_MAX];
    static void SetUpTestSuite() {
        ASSERT_NE(getenv("DISPLAY"), nullptr) << "run under xvfb-run -a";
        ASSERT_EQ(glfwInit(), 1);
        ASSERT_EQ(glfwOpenWindow(64, 64, 8, 8, 8, 8, 24, 0, GLFW_WINDOW), 1);
        // The buffer extension is initialised only in buffer mode, so in display list mode
        // glVBOEnabled has to read 0. Several tests branch on that flag, and the assertion stops
        // the suite before they would follow the wrong branch.
        if (vboMode()) glVBOExtInit();
        ASSERT_EQ(glVBOEnabled, vboMode() ? 1 : 0);
        // The folder must be read before chdir changes it, since TearDownTestSuite has no other
        // way back.
        ASSERT_NE(getcwd(cwd, sizeof cwd), nullptr);
        ASSERT_EQ(chdir(testdir::appFolder().c_str()), 0);
        // Both loaders run after the window is open and the folder is changed: creating textures
        // needs a current context.
        textureLoad();
        modelLoad();  // the trees' models, built for the mode in force
    }
    static void TearDownTestSuite() {
        // Models and textures go in the reverse order of loading, and before glfwTerminate, which
        // destroys the context their GL objects belong to.
        dispose(&modelOwner);
        dispose(&textureOwner);
        glfwTerminate();
        if (chdir(cwd) != 0) ADD_FAILURE() << cwd;
    }
};

// Copies what the builder of one layer and chunk holds, so later builds can't change the result. A
// layer with no builder and a builder with no vertices both give an empty vector. The chunk
// defaults to (0, 0), so a test that builds elsewhere must name the chunk.
std::vector<KVRLayerVertex> verts(const KVRTileLayers* l, uint32_t g, const Tex* t, uint32_t cx = 0,
                                  uint32_t cy = 0) {
    VBOModelBuilder* b = kvrTileLayersFind(l, g, t, cx, cy);
    std::vector<KVRLayerVertex> out;
    if (!b) return out;
    out.resize(b->builder.vertices.count);
    if (!out.empty()) memcpy(out.data(), b->builder.vertices.data, out.size() * sizeof(KVRLayerVertex));
    return out;
}

// Adds up the vertices of a group over its textures by walking the group's map from its oldest
// entry. It calls verts without a chunk, so only chunk (0, 0) is counted.
size_t groupVerts(const KVRTileLayers* l, uint32_t g) {
    size_t n = 0;
    for (LHMapEntry* e = l->groups[g].oldest; e; e = e->newer) n += verts(l, g, (const Tex*)e->key).size();
    return n;
}

KVRTileInfo tileAt(const KVRMap& m, int32_t x, int32_t y) {
    // Chunks are 16 tiles wide and high: tile (19, 16) lies in chunk (1, 1). The position and
    // chunk are filled in first because kvrMapGetTileInfo receives them in the same structure. The
    // coordinates must not be negative, or the unsigned division gives a huge chunk number.
    KVRTileInfo i{};
    i.chunkX = (uint32_t)x / 16;
    i.chunkY = (uint32_t)y / 16;
    i.x = x;
    i.y = y;
    kvrMapGetTileInfo(&m, &i);
    return i;
}

// Builds the tile (x, y) of the map with word w placed in the map.
void build(TestMap& t, int32_t x, int32_t y, uint32_t w) {
    // Tiles are indexed row first, so tiles[y][x] is tile (x, y). The word goes into the map
    // before the tile's information is read. The chunk is then cleared, so the builders hold this
    // one tile's output and nothing from an earlier build. Neighbours' words stay in the map and
    // influence the result, but their own geometry is not built.
    t.map.tiles[y][x] = w;
    KVRTileInfo i = tileAt(t.map, x, y);
    kvrTileLayersClear(&t.map.layers, i.chunkX, i.chunkY);
    kvrTileLayersBuildTile(&t.map.layers, &i, w);
}

// The content code of plain track, moved above the low 16 bits of the tile word. The rail piece
// bits are combined with it by OR.
const uint32_t TRACK = 0x20u << 16;

// Gives the first sprite of one of five track sets, in the plain or the high speed version; the
// caller adds the index within the set. n must be 0 to 4, as nothing checks it.
const Sprite* family(uint32_t n, bool hs) {
    const Sprite* t[5] = {spr.tiles.tracks0, spr.tiles.tracks1, spr.tiles.tracks2, spr.tiles.tracks3,
                          spr.tiles.tracks4};
    const Sprite* h[5] = {spr.tiles.hsr0, spr.tiles.hsr1, spr.tiles.hsr2, spr.tiles.hsr3, spr.tiles.hsr4};
    return hs ? h[n] : t[n];
}
const Sprite* cables(uint32_t n) {
    const Sprite* c[5] = {spr.tiles.cable0, spr.tiles.cable1, spr.tiles.cable2, spr.tiles.cable3,
                          spr.tiles.cable4};
    return c[n];
}

// The (u, v) of corner (x, y) for a sprite cell at rotation r.
std::pair<float, float> uv0(const Sprite* s, uint32_t r) {
    // Each row is the cell corner that lands on the tile's corner (x, y), as fractions of the
    // cell's width and height. Rotation 1 is {1, 0}, giving u = s->u + s->du and v = s->v. Rows 0
    // to 3 go round the cell one way and rows 7 to 10 the other way.
    static const float UV[14][2] = {{0, 0}, {1, 0}, {1, 1}, {0, 1}, {0, 0}, {1, 0}, {1, 1},
                                    {1, 0}, {0, 0}, {0, 1}, {1, 1}, {1, 0}, {0, 0}, {0, 1}};
    return {s->u + UV[r][0] * s->du, s->v + UV[r][1] * s->dv};
}

// ---- rails ----

struct RailCase {
    // One expected choice: the rail piece bits of a tile, the sprite set they take (the n of
    // family and cables), the sprite within that set and the rotation row used by uv0.
    uint32_t bits, family, index, rotation;
};
// The table has the values 1 to 63 except 24 and 36. Value 24 is two separate diagonal pieces and
// is built in TwoParallelPiecesAreLevelledEachOnItsOwn.
const RailCase RAILS[] = {
    {3, 1, 0, 0},   {5, 1, 3, 0},   {6, 1, 3, 8},   {7, 3, 2, 0},   {9, 1, 3, 7},   {10, 1, 3, 3},
    {11, 3, 2, 3},  {12, 1, 1, 0},  {13, 4, 0, 0},  {14, 2, 2, 3},  {15, 3, 3, 0},  {17, 1, 3, 9},
    {18, 1, 3, 1},  {19, 3, 2, 1},  {20, 1, 1, 1},  {21, 2, 2, 0},  {22, 4, 0, 1},  {23, 3, 3, 1},
    {25, 4, 1, 7},  {26, 4, 1, 1},  {27, 4, 3, 1},  {28, 2, 1, 0},  {29, 3, 1, 7},  {30, 3, 1, 1},
    {31, 3, 0, 1},  {33, 1, 3, 2},  {34, 1, 3, 10}, {35, 3, 2, 2},  {37, 4, 1, 0},  {38, 4, 1, 8},
    {39, 4, 3, 8},  {40, 1, 1, 3},  {41, 2, 2, 2},  {42, 4, 0, 3},  {43, 3, 3, 3},  {44, 2, 1, 3},
    {45, 3, 1, 0},  {46, 3, 1, 10}, {47, 3, 0, 0},  {48, 1, 1, 2},  {49, 4, 0, 2},  {50, 2, 2, 1},
    {51, 3, 3, 2},  {52, 2, 1, 1},  {53, 3, 1, 2},  {54, 3, 1, 8},  {55, 3, 0, 2},  {56, 2, 1, 2},
    {57, 3, 1, 9},  {58, 3, 1, 3},  {59, 3, 0, 9},  {60, 2, 0, 0},  {61, 2, 3, 0},  {62, 2, 3, 1},
    {63, 4, 2, 0},
    // Straight and diagonal pieces take family 0.
    {1, 0, 0, 0},   {2, 0, 0, 1},   {4, 0, 1, 0},   {8, 0, 1, 3},   {16, 0, 1, 1},  {32, 0, 1, 2},
};

// Runs each row of RAILS in four versions, plain or high speed, with or without wires, on flat
// land at height 10. For bits 7 it expects sprite 2 of set 3 at rotation 0. The flat land keeps
// foundations out, so the ground group has to stay empty.
TEST_F(TileLayers, EveryRailValuePicksItsSpriteRotationAndGroup) {
    TestMap t(4, 4, 10);
    for (bool hs : {false, true})
        for (bool el : {false, true})
            for (const RailCase& c : RAILS) {
                SCOPED_TRACE(::testing::Message() << "bits " << c.bits << " hs " << hs << " el " << el);
                // Content 0x21 keeps the catenary off, so group 0 stays empty.
                uint32_t w = (0x21u << 16) | c.bits | (hs ? (uint32_t)RAIL_HIGH_SPEED : 0u) | (el ? (uint32_t)RAIL_ELECTRIFIED : 0u);
                build(t, 1, 1, w);
                const Sprite* s = &family(c.family, hs)[c.index];
                auto v = verts(&t.map.layers, TLG_RAISED, s->tex);
                // A whole tile quad is two triangles, six vertices. A single diagonal piece (4, 8,
                // 16 or 32) covers half the tile with one triangle of three. The straight pieces 1
                // and 2 are also in set 0 but still take a whole quad, hence the test on bits
                // below 4.
                size_t n = c.family || c.bits < 4 ? 6 : 3;
                ASSERT_EQ(v.size(), n);
                // The group's total equal to the one texture's count shows that no other texture
                // received vertices in this group.
                EXPECT_EQ(groupVerts(&t.map.layers, TLG_RAISED), n);
                EXPECT_EQ(groupVerts(&t.map.layers, TLG_GROUND), 0u);
                // The corner (x, y) carries the cell's corner of the rotation.
                auto want = uv0(s, c.rotation);
                bool found = false;
                for (const KVRLayerVertex& x : v)
                    if (x.x == 1 && x.y == 1) {
                        EXPECT_FLOAT_EQ(x.u, want.first);
                        EXPECT_FLOAT_EQ(x.v, want.second);
                        found = true;
                    }
                // The triangles of pieces 8 and 32 don't touch the tile's corner (x, y), so there
                // is no vertex there whose texture position could be compared. For the other
                // values its absence is an error.
                if (c.bits != 8 && c.bits != 32) {
                    EXPECT_TRUE(found);
                }
                // Vertex heights are whole numbers with 128 units to a height step, so height 10
                // is 1280.
                for (const KVRLayerVertex& x : v) EXPECT_EQ(x.z, 10 * 128);
                const Sprite* k = &cables(c.family)[c.index];
                // The wires use the same set and index as the track below them, in their own
                // sprites, with the same number of vertices. Without the electrified bit the front
                // group has none of them.
                EXPECT_EQ(verts(&t.map.layers, TLG_FRONT, k->tex).size(), el ? n : 0u);
                EXPECT_TRUE(verts(&t.map.layers, TLG_RAISED, k->tex).empty()) << "cables by their tag";
            }
}

TEST_F(TileLayers, CrossingOnASlopeIsRaisedWithWallsUnderTheXAndY1Edges) {
    // Corners: (1,1) 4, (2,1) 6, (1,2) 5, (2,2) 4.
    TestMap t(4, 4, [](uint32_t x, uint32_t y) -> uint8_t {
        if (x == 2 && y == 1) return 6;
        if (x == 1 && y == 2) return 5;
        return 4;
    });
    build(t, 1, 1, TRACK | 3);
    auto rail = verts(&t.map.layers, TLG_RAISED, spr.tiles.tracks1[0].tex);
    ASSERT_EQ(rail.size(), 6u);
    // The crossing is levelled at the tile's highest corner, 6, so its vertices are all at 6 * 128
    // = 768 although three corners of the land are lower.
    for (auto& v : rail) EXPECT_EQ(v.z, 6 * 128);
    auto top = verts(&t.map.layers, TLG_GROUND, spr.tiles.retainingWall[0].tex);
    // Top (6) plus walls: x edge (A 4<6, B 5<6: two triangles), y+1 edge (5<6, 4<6: two).
    ASSERT_EQ(top.size(), 6u + 6 + 6);
    // Vertices are kept in the order they were put: 0 to 5 are the top, 6 to 11 the wall on the x
    // edge facing -x, and 12 to 17 the wall on the y+1 edge facing +y. The index ranges rely on
    // that order.
    for (size_t i = 6; i < 12; i++) EXPECT_EQ(top[i].nx, -1) << i;
    for (size_t i = 12; i < 18; i++) EXPECT_EQ(top[i].ny, 1) << i;
}

TEST_F(TileLayers, StraightAlongASlopeStaysOnItAndACrossFallIsLevelledBySide) {
    TestMap t(4, 4, [](uint32_t x, uint32_t) -> uint8_t { return (uint8_t)(4 + x); });
    build(t, 1, 1, TRACK | RAIL_X);
    auto rail = verts(&t.map.layers, TLG_RAISED, spr.tiles.tracks0[0].tex);
    ASSERT_EQ(rail.size(), 6u);
    // Heights rise by one step per column, so the rail's ends lie at 5 * 128 = 640 on x = 1 and 6
    // * 128 = 768 on x = 2. The slope runs along the track, so no foundation is needed.
    for (auto& v : rail) EXPECT_EQ(v.z, (4 + v.x) * 128);
    EXPECT_EQ(groupVerts(&t.map.layers, TLG_GROUND), 0u);
    // Falling across as well: each side at its own highest corner.
    TestMap s(4, 4, [](uint32_t x, uint32_t y) -> uint8_t { return (uint8_t)(4 + x + (y == 2 ? 1 : 0)); });
    build(s, 1, 1, TRACK | RAIL_X);
    rail = verts(&s.map.layers, TLG_RAISED, spr.tiles.tracks0[0].tex);
    ASSERT_EQ(rail.size(), 6u);
    // On x = 1 the corners are 5 and 6, on x = 2 they are 6 and 7. Each end takes the higher one,
    // 6 and 7, so the track is level across but still climbs along its length. The gap down to the
    // lower corners is what the ground group fills.
    for (auto& v : rail) EXPECT_EQ(v.z, (v.x == 1 ? 6 : 7) * 128);
    EXPECT_GT(groupVerts(&s.map.layers, TLG_GROUND), 0u);
}

TEST_F(TileLayers, TwoParallelPiecesAreLevelledEachOnItsOwn) {
    // (1,1) 3, (2,1) 5, (1,2) 4, (2,2) 8: piece 8 levels at 5, piece 16 at 8.
    TestMap t(4, 4, [](uint32_t x, uint32_t y) -> uint8_t {
        if (x == 1 && y == 1) return 3;
        if (x == 2 && y == 1) return 5;
        if (x == 1 && y == 2) return 4;
        if (x == 2 && y == 2) return 8;
        return 3;
    });
    build(t, 1, 1, TRACK | 24);
    auto rail = verts(&t.map.layers, TLG_RAISED, spr.tiles.tracks0[1].tex);
    ASSERT_EQ(rail.size(), 6u);
    for (size_t i = 0; i < 3; i++) EXPECT_EQ(rail[i].z, 8 * 128);
    for (size_t i = 3; i < 6; i++) EXPECT_EQ(rail[i].z, 8 * 128);
    auto g = verts(&t.map.layers, TLG_GROUND, spr.tiles.retainingWall[0].tex);
    std::vector<int16_t> caps;
    // Walls are laid with nz 0, so the condition on nz leaves them out and only the foundation's
    // upper faces are collected.
    for (auto& v : g)
        if (v.nz == 3) caps.push_back(v.z);
    ASSERT_EQ(caps.size(), 6u);
    EXPECT_EQ(caps[0], 8 * 128);
    EXPECT_EQ(caps[3], 8 * 128);
}

TEST_F(TileLayers, RampContentDrawsOnlyItsFoundation) {
    TestMap t(4, 4, [](uint32_t x, uint32_t) -> uint8_t { return (uint8_t)(4 + x); });
    // The word has a straight rail and the electrified bit, yet with content 0x62 neither rail nor
    // wires may appear in the raised and front groups. Only the ground group receives geometry.
    build(t, 1, 1, (0x62u << 16) | RAIL_X | RAIL_ELECTRIFIED);
    EXPECT_EQ(groupVerts(&t.map.layers, TLG_RAISED), 0u);
    EXPECT_EQ(groupVerts(&t.map.layers, TLG_FRONT), 0u);
    // The ramp: the top rising from side A (5) to side B (6), no walls.
    auto ramp = verts(&t.map.layers, TLG_GROUND, spr.tiles.retainingWall[0].tex);
    ASSERT_EQ(ramp.size(), 6u);
    for (auto& v : ramp) EXPECT_EQ(v.z, (v.x == 1 ? 5 : 6) * 128);
    // Catenary on the x edge (bit 8 clear), nothing on x+1.
    auto c = verts(&t.map.layers, TLG_GROUND, spr.tiles.catenary[0].tex);
    ASSERT_EQ(c.size(), 6u);
    for (auto& v : c) EXPECT_EQ(v.x, 1);
}

// ---- catenary ----

TEST_F(TileLayers, CatenaryStripsFollowTheirNeighbours) {
    // The steps of this test share one map: a neighbour's word placed in one step remains for the
    // next until it is overwritten. build itself writes only the tile (2, 2).
    TestMap t(6, 6, 10);
    uint32_t e = TRACK | RAIL_ELECTRIFIED;
    // Lone straight along x: strips on x and x+1.
    build(t, 2, 2, e | RAIL_X);
    auto c = verts(&t.map.layers, TLG_GROUND, spr.tiles.catenary[0].tex);
    // A strip is one quad of six vertices, so 12 means two strips. The first lies on x = 2 and the
    // second on x = 3, in the order they are put.
    ASSERT_EQ(c.size(), 12u);
    EXPECT_EQ(c[0].x, 2);
    EXPECT_EQ(c[6].x, 3);
    // Strips stand on the land at 10 * 128 = 1280 and reach 180 units higher.
    for (auto& v : c) EXPECT_TRUE(v.z == 1280 || v.z == 1280 + 180) << v.z;
    // Along y with a continuing lower neighbour: only the y edge.
    t.map.tiles[3][2] = e | RAIL_Y;
    build(t, 2, 2, e | RAIL_Y);
    c = verts(&t.map.layers, TLG_GROUND, spr.tiles.catenary[0].tex);
    // The strip on the y+1 edge is left out when the tile below carries on the electrified line,
    // which leaves one strip of six vertices on the y edge.
    ASSERT_EQ(c.size(), 6u);
    for (auto& v : c) EXPECT_EQ(v.y, 2);
    // Without it: y and y+1.
    t.map.tiles[3][2] = 0;
    build(t, 2, 2, e | RAIL_Y);
    EXPECT_EQ(verts(&t.map.layers, TLG_GROUND, spr.tiles.catenary[0].tex).size(), 12u);
    // Straights along x both draw their shared edge.
    t.map.tiles[2][1] = e | RAIL_X;
    build(t, 2, 2, e | RAIL_X);
    EXPECT_EQ(verts(&t.map.layers, TLG_GROUND, spr.tiles.catenary[0].tex).size(), 12u);
}

// Heights are stored in 16 signed bits. Land at 255 lies at 255 * 128 = 32640, and the usual 180
// units on top would make 32820, above the largest value 32767. The builders have to stop at
// 32767.
TEST_F(TileLayers, CatenaryAndGantryOnHeight255StayAtTheTopOfTheRange) {
    TestMap t(6, 6, 255);
    uint32_t e = TRACK | RAIL_ELECTRIFIED;
    t.map.tiles[2][3] = e | RAIL_X;  // right neighbour reaches the x edge
    t.map.tiles[1][2] = e | RAIL_Y;  // upper neighbour reaches the y+1 edge
    build(t, 2, 2, e | 8 | RAIL_X | RAIL_Y);
    auto c = verts(&t.map.layers, TLG_GROUND, spr.tiles.catenary[0].tex);
    ASSERT_FALSE(c.empty());
    int16_t top = 0;
    for (auto& v : c) {
        // A height that ran over the 16-bit range would come back negative, so the lower limit
        // catches wrapping, while the check of the highest vertex shows that the strips still
        // reach the top of the range.
        EXPECT_GE(v.z, 255 * 128);
        top = std::max(top, v.z);
    }
    EXPECT_EQ(top, 32767);
    // With this layout a flat piece with the catenaryTop texture appears once in the raised group,
    // held at the same limit, and once in the ground group.
    auto g = verts(&t.map.layers, TLG_RAISED, &tex.tiles.catenaryTop);
    ASSERT_EQ(g.size(), 6u);
    for (auto& v : g) EXPECT_EQ(v.z, 32767);
    EXPECT_EQ(verts(&t.map.layers, TLG_GROUND, &tex.tiles.catenaryTop).size(), 6u);
}

// ---- other contents ----

TEST_F(TileLayers, FieldsGrowFenceAndTurnByParity) {
    // The low byte of a field's word is its growth and the next byte its crop. The cases sit on
    // both sides of the thresholds: growth 84 shows bare soil, 85 to 169 a low crop lifted by 8,
    // and 170 or more a higher one lifted by 16. Crop 5 has no sprite even at growth 200.
    TestMap t(4, 4, 5);
    struct {
        uint32_t growth, crop;
        const Sprite* sprite;
        int32_t lift;
    } cases[] = {{84, 0, nullptr, 0},
                 {85, 0, &spr.tiles.crops[0], 8},
                 {169, 1, &spr.tiles.crops[0], 8},
                 {170, 0, &spr.tiles.crops[1], 16},
                 {255, 2, &spr.tiles.crops[3], 16},
                 {200, 5, nullptr, 0}};
    for (auto& c : cases) {
        // Packs both inputs into one number for the failure message: growth 169 with crop 1 shows
        // as 169001.
        SCOPED_TRACE(c.growth * 1000 + c.crop);
        build(t, 0, 1, (TILE_FIELD << 16) | (c.crop << 8) | c.growth);
        EXPECT_EQ(verts(&t.map.layers, TLG_GROUND, spr.tiles.tilledSoil[0].tex).size(), 6u);
        EXPECT_EQ(groupVerts(&t.map.layers, TLG_RAISED), c.sprite ? 6u : 0u);
        if (c.sprite) {
            auto v = verts(&t.map.layers, TLG_RAISED, c.sprite->tex);
            ASSERT_EQ(v.size(), 6u);
            // The lift is in vertex units, not height steps: 5 * 128 + 8 = 648 for the low crop
            // and 656 for the high one.
            for (auto& x : v) EXPECT_EQ(x.z, 5 * 128 + c.lift);
            // Tile (0, 1): rotation 2.
            for (auto& x : v)
                if (x.x == 0 && x.y == 1) {
                    EXPECT_FLOAT_EQ(x.u, uv0(c.sprite, 2).first);
                }
        }
        // Alone: four fences, the one along the map border included.
        EXPECT_EQ(verts(&t.map.layers, TLG_GROUND, &tex.tiles.fence).size(), 24u);
    }
    t.map.tiles[1][1] = TILE_FIELD << 16;
    build(t, 0, 1, TILE_FIELD << 16);
    auto f = verts(&t.map.layers, TLG_GROUND, &tex.tiles.fence);
    // Fields that touch are not fenced from each other. With a field at (1, 1) the tile (0, 1)
    // loses its fence on that side, so three fences of six vertices remain.
    ASSERT_EQ(f.size(), 18u);
    for (auto& v : f) EXPECT_FALSE(v.x == 1 && v.nx == -1 && v.y == 1 && v.z == 640) << "no fence on x+1";
}

TEST_F(TileLayers, StreetMasksPickPieceAndRotation) {
    // Indexed by the mask of neighbouring streets, each row gives the sprite and its rotation.
    // Mask 5 (x-1 and x+1) is sprite 0 unturned, and mask 10 (y-1 and y+1) is the same sprite
    // turned once. A street with no neighbours takes sprite 5, and one with all four takes sprite
    // 4.
    const uint8_t T[16][2] = {{5, 0}, {2, 0}, {2, 3}, {1, 0}, {2, 2}, {0, 0}, {1, 3}, {3, 3},
                              {2, 1}, {1, 1}, {0, 1}, {3, 0}, {1, 2}, {3, 1}, {3, 2}, {4, 0}};
    for (uint32_t m = 0; m < 16; m++) {
        // A new map for each mask, so that no neighbour placed for an earlier mask is still there.
        TestMap t(3, 3, 2);
        uint32_t s = TILE_STREET << 16;
        // Bit 1 stands for the neighbour at x-1, 2 for y-1, 4 for x+1 and 8 for y+1.
        if (m & 1) t.map.tiles[1][0] = s;
        if (m & 2) t.map.tiles[0][1] = s;
        if (m & 4) t.map.tiles[1][2] = s;
        if (m & 8) t.map.tiles[2][1] = s;
        build(t, 1, 1, s);
        const Sprite* sp = &spr.tiles.street[T[m][0]];
        auto v = verts(&t.map.layers, TLG_RAISED, sp->tex);
        ASSERT_EQ(v.size(), 6u) << m;
        for (auto& x : v)
            if (x.x == 1 && x.y == 1) {
                EXPECT_FLOAT_EQ(x.u, uv0(sp, T[m][1]).first) << m;
                EXPECT_FLOAT_EQ(x.v, uv0(sp, T[m][1]).second) << m;
            }
    }
}

TEST_F(TileLayers, MiscVariantsAndNames) {
    TestMap t(8, 8, 3);
    for (uint32_t v = 0; v <= 8; v++) {
        build(t, 5, 6, (TILE_MISC << 16) | v);
        size_t lane = verts(&t.map.layers, TLG_RAISED, spr.tiles.reservedPath[0].tex).size();
        // The picture depends on the tile's place and repeats after four tiles each way, which
        // gives 16 cells. Tile (5, 6) takes cell 4 * 2 + 1 = 9. The variant, 4 to 7, only sets the
        // rotation, 0 to 3.
        const Sprite* r = &spr.tiles.radioactive[4 * (6 & 3) + (5 & 3)];
        auto rad = verts(&t.map.layers, TLG_GROUND, r->tex);
        EXPECT_EQ(lane, v < 4 ? 6u : 0u) << v;
        EXPECT_EQ(rad.size(), v >= 4 && v < 8 ? 6u : 0u) << v;
        if (v >= 4 && v < 8)
            for (auto& x : rad)
                if (x.x == 5 && x.y == 6) {
                    EXPECT_FLOAT_EQ(x.u, uv0(r, v - 4).first);
                }
    }
    EXPECT_STREQ(kvrTileMiscName(0, 0), "East Shipping Lane");
    EXPECT_STREQ(kvrTileMiscName(1, 0), "North Shipping Lane");
    EXPECT_STREQ(kvrTileMiscName(2, 0), "West Shipping Lane");
    EXPECT_STREQ(kvrTileMiscName(3, 0), "South Shipping Lane");
    for (uint8_t v = 4; v < 8; v++) EXPECT_STREQ(kvrTileMiscName(v, 0), "Radioactive Debris");
    EXPECT_STREQ(kvrTileMiscName(8, 0), "Miscellaneous");
    // A second argument other than 0 gives the general name even for variant 0, which is otherwise
    // a shipping lane.
    EXPECT_STREQ(kvrTileMiscName(0, 1), "Miscellaneous");
}

TEST_F(TileLayers, FenceStripsRunAlongTheirEdges) {
    TestMap t(4, 4, 2);
    // For each edge number, where the strip's first vertex and the opposite one (vertex 2) lie and
    // which way it faces, for the tile (1, 1). Numbers 1, 3, 5 and 7 run along the tile's
    // diagonals and carry no sideways normal. Number 9 expects the same strip as 0.
    struct {
        uint32_t edge;
        int16_t x1, y1, x2, y2;
        int8_t nx, ny;
    } E[] = {{0, 2, 2, 2, 1, -1, 0}, {1, 2, 2, 1, 1, 0, 0}, {2, 2, 1, 1, 1, 0, 1}, {3, 2, 1, 1, 2, 0, 0},
             {4, 1, 2, 1, 1, -1, 0}, {5, 2, 2, 1, 1, 0, 0}, {6, 2, 2, 1, 2, 0, 1}, {7, 2, 1, 1, 2, 0, 0},
             {9, 2, 2, 2, 1, -1, 0}};
    for (auto& e : E) {
        KVRTileInfo i = tileAt(t.map, 1, 1);
        // Without clearing, the strips would pile up in one builder and v[0] would still belong to
        // the first edge tested.
        kvrTileLayersClear(&t.map.layers, 0, 0);
        kvrTileLayersPutEdge(&t.map.layers, &i, e.edge);
        auto v = verts(&t.map.layers, TLG_GROUND, &tex.tiles.fence);
        ASSERT_EQ(v.size(), 6u);
        EXPECT_EQ(v[0].x, e.x1) << e.edge;
        EXPECT_EQ(v[0].y, e.y1) << e.edge;
        // The strip's first vertex is 32 units above the land, which is at 2 * 128 = 256.
        EXPECT_EQ(v[0].z, 256 + 32);
        EXPECT_EQ(v[2].x, e.x2) << e.edge;
        EXPECT_EQ(v[2].y, e.y2) << e.edge;
        EXPECT_EQ(v[1].nx, e.nx) << e.edge;
        EXPECT_EQ(v[1].ny, e.ny) << e.edge;
        EXPECT_FLOAT_EQ(v[5].u, 4);
    }
}

TEST_F(TileLayers, FoundationsAndTheFiveWalls) {
    TestMap t(4, 4, [](uint32_t x, uint32_t y) -> uint8_t { return (uint8_t)(x + 2 * y); });
    KVRTileInfo I = tileAt(t.map, 1, 1), L = I;
    // The tile's corners are 3, 4, 5 and 6. Raising them to 6 builds a foundation and returns 1.
    // On the y+1 edge the corner (2, 2) is already at 6, so that wall narrows to a single
    // triangle.
    ASSERT_EQ(kvrTileLayersLevelTile(&t.map.layers, &I, &L, 6), 1u);
    auto v = verts(&t.map.layers, TLG_GROUND, spr.tiles.retainingWall[0].tex);
    // Top plus the x wall (3<6, 5<6) and the y+1 wall (5<6, 6: one triangle).
    EXPECT_EQ(v.size(), 6u + 6 + 3);
    kvrTileLayersClear(&t.map.layers, 0, 0);
    KVRTileInfo flat = I;
    flat.h00 = flat.h10 = flat.h01 = flat.h11 = 9;
    KVRTileInfo L2 = flat;
    // A tile that is already flat at the asked level needs no foundation: the result is 0 and
    // nothing is added.
    EXPECT_EQ(kvrTileLayersLevelTile(&t.map.layers, &flat, &L2, 9), 0u);
    EXPECT_EQ(groupVerts(&t.map.layers, TLG_GROUND), 0u);
    using Wall = void (*)(KVRTileLayers*, const KVRTileInfo*, const KVRTileInfo*);
    struct {
        Wall fn;
        int8_t nx, ny;
    } W[] = {{kvrTileLayersPutWallX, -1, 0},
             {kvrTileLayersPutWallY1, 0, 1},
             {kvrTileLayersPutWallDiagA, -1, 1},
             {kvrTileLayersPutWallDiagB, 1, 1},
             {kvrTileLayersPutWallDiagC, -1, -1}};
    KVRTileInfo up = I;
    // The upper outline is put at 20, above each of the land's corners (3 to 6), so no wall
    // narrows to one triangle and each of the five has six vertices.
    up.h00 = up.h10 = up.h01 = up.h11 = 20;
    for (auto& w : W) {
        kvrTileLayersClear(&t.map.layers, 0, 0);
        w.fn(&t.map.layers, &I, &up);
        auto x = verts(&t.map.layers, TLG_GROUND, spr.tiles.retainingWall[1].tex);
        ASSERT_EQ(x.size(), 6u);
        for (auto& p : x) {
            EXPECT_EQ(p.nx, w.nx);
            EXPECT_EQ(p.ny, w.ny);
            EXPECT_EQ(p.nz, 0);
        }
    }
}

// ---- layers ----

TEST_F(TileLayers, LayersKeepFirstUseOrderAndPartialChunksHaveEveryBuilder) {
    TestMap t(20, 17, 4);  // 2 x 2 chunks, the last ones partial
    KVRTileLayers* l = &t.map.layers;
    // Street is asked for first, then track, then street again for another chunk. The third call
    // finds the existing layer and must not move it behind the track.
    kvrTileLayersBuilder(l, TLG_RAISED, spr.tiles.street[0].tex, 1, 1);
    kvrTileLayersBuilder(l, TLG_RAISED, spr.tiles.tracks0[0].tex, 0, 0);
    kvrTileLayersBuilder(l, TLG_RAISED, spr.tiles.street[0].tex, 0, 1);
    LHMapEntry* e = l->groups[TLG_RAISED].oldest;
    ASSERT_NE(e, nullptr);
    EXPECT_EQ(e->key, spr.tiles.street[0].tex);
    ASSERT_NE(e->newer, nullptr);
    EXPECT_EQ(e->newer->key, spr.tiles.tracks0[0].tex);
    // A layer gets builders for the whole grid of chunks when it is made: street was asked for in
    // chunks (1, 1) and (0, 1) only, yet all four chunks have one.
    for (uint32_t cy = 0; cy < 2; cy++)
        for (uint32_t cx = 0; cx < 2; cx++) EXPECT_NE(kvrTileLayersFind(l, TLG_RAISED, (const Tex*)e->key, cx, cy), nullptr);
    // The last tile of the map lies in chunk (1, 1), which is only 4 tiles wide and 1 high. With
    // no street beside it, it takes sprite 5.
    build(t, 19, 16, TILE_STREET << 16);
    EXPECT_EQ(verts(l, TLG_RAISED, spr.tiles.street[5].tex, 1, 1).size(), 6u);
}

TEST_F(TileLayers, ChunksOutsideTheGridAreRefused) {
    TestMap t(20, 17, 4);
    // Stays null unless the handler runs, so a call that throws nothing fails at the assertion
    // rather than at a comparison of empty text.
    const char* got = nullptr;
    char msg[128] = {};
    uint32_t code = 0;
    TRY
        kvrTileLayersBuilder(&t.map.layers, 0, &tex.tiles.fence, 2, 0);
    CATCH(0xFFFFFFFF)
        got = msg;
        code = exceptionCurrent()->code;
        // The text is copied while the exception is still being handled. The array starts zeroed
        // and its last byte is left alone, so the copy is terminated even if the message is cut.
        strncpy(msg, exceptionCurrent()->message, sizeof msg - 1);
    END_TRY
    ASSERT_NE(got, nullptr);
    EXPECT_EQ(code, 0x1u);
    EXPECT_STREQ(msg, "Out of range: (2, 0)/(2, 2)");
}

TEST_F(TileLayers, HookTileWithoutStructureDrawsNothingAndTreesTakeTheirStageModel) {
    TestMap t(4, 4, 4);
    // The hook flag alone does not stop drawing. A structure's hook tile with no structure to ask
    // gives nothing in the three groups, while track with the same flag still gets its rail.
    build(t, 1, 1, ((TILE_STRUCTURE | TILE_HOOK) << 16) | 7);
    for (uint32_t g = 0; g < 3; g++) EXPECT_EQ(groupVerts(&t.map.layers, g), 0u);
    build(t, 1, 1, ((TILE_TRACK | TILE_HOOK) << 16) | RAIL_X);
    EXPECT_EQ(groupVerts(&t.map.layers, TLG_RAISED), 6u);
    // The low byte of a tree's word is its stage. Stage 0 gives kind 2, 1 to 31 give kind 0, and
    // 32 and above give kind 1. Both sides of each change are tested.
    struct {
        uint32_t stage, kind;
    } T[] = {{0, 2}, {1, 0}, {31, 0}, {32, 1}, {255, 1}};
    for (auto& c : T) {
        build(t, 2, 3, (TILE_TREE << 16) | c.stage);
        PList* l = &t.map.layers.treeLists[0].trees;
        ASSERT_EQ(l->count, 1u);
        const KVRTileTree* tr = (const KVRTileTree*)l->data;
        EXPECT_EQ(tr->x, 2);
        EXPECT_EQ(tr->y, 3);
        EXPECT_EQ(tr->kind, c.kind) << c.stage;
    }
}

TEST_F(TileLayers, TreesStandStraightInLightWindAndLeanInAGale) {
    TestMap t(4, 4, 8);
    KVRTileLayers* l = &t.map.layers;
    // The sway state is a pair of angles in degrees for each of 16 entries. Animating changes it
    // only when the wind is strong enough: at 333 it must stay the same to the byte and the table
    // made from it must be all zero.
    float before[16][2], table[16][2];
    memcpy(before, l->sway, sizeof before);
    kvrViewWorld.wind = 333;
    kvrViewWorld.frames = 77;
    kvrTileLayersAnimate(l);
    EXPECT_EQ(memcmp(before, l->sway, sizeof before), 0);
    kvrTileLayersSwayTable(l, 333, table);
    for (auto& e : table) EXPECT_TRUE(e[0] == 0 && e[1] == 0);
    kvrTileLayersSwayTable(l, 1000, table);
    for (int k = 0; k < 16; k++) {
        double a = l->sway[k][0] * M_PI / 180;
        // The first lean of an entry swings with the sine of its angle about 0.185, by a quarter
        // either way: from 0.13875 to 0.23125. It therefore keeps its sign, and the tree leans to
        // one side without swinging back past upright.
        EXPECT_NEAR(table[k][0], (0.25 * sin(a) + 1) * 0.185, 1e-6) << k;
    }
    kvrViewWorld.wind = 1000;
    kvrTileLayersAnimate(l);
    EXPECT_NE(memcmp(before, l->sway, sizeof before), 0);
    for (auto& e : l->sway)
        for (float f : e) EXPECT_TRUE(f >= 0 && f < 360) << f;
    // The wind is a global that other tests see, so it is put back to calm.
    kvrViewWorld.wind = 0;
    // Size follows the stage the map holds at draw time; the kind stays.
    float m0[16], m1[16];
    // A sway table of zeros leaves only size and position in the matrix, so its entries can be
    // compared with plain numbers.
    float still[16][2] = {};
    t.map.tiles[2][1] = (TILE_TREE << 16) | 0;
    kvrTileLayersTreeMatrix(&t.map, still, KVRTileTree{1, 2, 2}, m0);
    t.map.tiles[2][1] = (TILE_TREE << 16) | 255;
    kvrTileLayersTreeMatrix(&t.map, still, KVRTileTree{1, 2, 2}, m1);
    EXPECT_FLOAT_EQ(m0[10], 1);
    // Entry 10 is the vertical scale, 1 + stage / 1024: exactly 1 at stage 0 and about 1.249 at
    // stage 255. Entries 12 and 13 put the tree at the middle of tile (1, 2).
    EXPECT_FLOAT_EQ(m1[10], 1 + 255.0f / 1024);
    EXPECT_FLOAT_EQ(m1[12], 1.5f);
    EXPECT_FLOAT_EQ(m1[13], 2.5f);
    EXPECT_FLOAT_EQ(m1[14], 2);  // mean corner height 8 in world units
}


// A texture of one colour and a sprite over the whole of it.
struct SolidTex {
    // Owned by this object and released in its destructor. The sprite only points to it, so a
    // SolidTex has to outlive the layers drawn with it; the drawing test declares its two before
    // the map.
    Tex* t;
    Sprite s{};
    explicit SolidTex(uint32_t rgb) {
        t = texNewL(LOC, TT_TEXTURE_2D, TSA_NEAREST_REPEAT);
        uint8_t px[4 * 4 * 4];
        for (int i = 0; i < 16; i++) {
            px[4 * i] = (uint8_t)(rgb >> 16), px[4 * i + 1] = (uint8_t)(rgb >> 8), px[4 * i + 2] = (uint8_t)rgb;
            px[4 * i + 3] = 255;
        }
        texImage(t, 0, SF_RGBA8, TexVec{4, 4}, 0, 1, TF_RGBA, DT_UNSIGNED_BYTE, px);
        s.tex = t;
        s.width = s.height = 4;
        s.du = s.dv = 1;
    }
    ~SolidTex() { dispose(&t->disposable); }
};

// Looks straight down on tile (x, y) over the whole 64 x 64 window and
// returns the colour drawn at its middle after draw().
template <typename F>
windowtest::Pixel drawnOnTile(int32_t x, int32_t y, F draw) {
    // The projection maps exactly one tile onto the window, with y growing downwards, so the pixel
    // at (32, 32) lies inside the tile. Depth test, culling and lighting are off, so drawing order
    // alone decides the colour. The blend mode lets an opaque texel cover what is below it.
    glViewport(0, 0, 64, 64);
    glMatrixMode(GL_PROJECTION);
    glLoadIdentity();
    glOrtho(x, x + 1, y + 1, y, -100, 100);
    glMatrixMode(GL_MODELVIEW);
    glLoadIdentity();
    glDisable(GL_DEPTH_TEST);
    glDisable(GL_CULL_FACE);
    glDisable(GL_LIGHTING);
    glEnable(GL_TEXTURE_2D);
    glEnable(GL_BLEND);
    glBlendFunc(GL_ONE, GL_ONE_MINUS_SRC_ALPHA);
    glClearColor(0, 0, 0, 1);
    glClear(GL_COLOR_BUFFER_BIT);
    {
        // The block limits this object to the drawing call, so it is gone before the window is
        // read back.
        testdir::DriverBlocks blocks;
        draw();
    }
    return windowtest::readWindow(64, 64).at(32, 32);
}

TEST_F(TileLayers, GroupsDrawTheirLayersInFirstUseOrder) {
    SolidTex red(0xFF0000), blue(0x0000FF);
    // What is drawn last shows (no depth test): the later layer of a group,
    // and group 1 over group 0 whatever was used first.
    struct {
        uint32_t g1;
        const Sprite* s1;
        uint32_t g2;
        const Sprite* s2;
        uint32_t shows;
    } T[] = {
        {TLG_RAISED, &red.s, TLG_RAISED, &blue.s, 0x00007F},
        {TLG_RAISED, &blue.s, TLG_RAISED, &red.s, 0x7F0000},
        {TLG_GROUND, &blue.s, TLG_GROUND, &red.s, 0x7F0000},
        {TLG_RAISED, &red.s, TLG_GROUND, &blue.s, 0x7F0000},
    };
    for (auto& c : T) {
        TestMap t(4, 4, 4);
        // The map is emptied so that the two quads put by hand are the only thing on the tile.
        t.clearTiles();
        KVRTileLayers* l = &t.map.layers;
        KVRTileInfo i = tileAt(t.map, 1, 1);
        kvrTileLayersClear(l, 0, 0);
        kvrTileLayersPutQuad(l, c.g1, &i, c.s1, 0);
        kvrTileLayersPutQuad(l, c.g2, &i, c.s2, 0);
        // One flag per chunk of the range being drawn, here the single chunk (0, 0).
        const uint8_t drawn[1] = {CHUNK_DRAWN};
        auto back = [&] { kvrTileLayersRenderBack(l, 0, 0, 1, 1, drawn); };
        EXPECT_TRUE(windowtest::near(drawnOnTile(1, 1, back), c.shows, 3)) << std::hex << c.shows;
        // Rebuilt in the other order, the layers keep the order of first use.
        kvrTileLayersClear(l, 0, 0);
        // Clearing a chunk empties its builders but keeps the layers themselves, and with them
        // their order. Putting g2 first this time must therefore not change the colour seen.
        kvrTileLayersPutQuad(l, c.g2, &i, c.s2, 0);
        kvrTileLayersPutQuad(l, c.g1, &i, c.s1, 0);
        EXPECT_TRUE(windowtest::near(drawnOnTile(1, 1, back), c.shows, 3)) << std::hex << c.shows;
        // A chunk not drawn in this frame shows nothing.
        const uint8_t hidden[1] = {0};
        auto none = [&] { kvrTileLayersRenderBack(l, 0, 0, 1, 1, hidden); };
        EXPECT_TRUE(windowtest::near(drawnOnTile(1, 1, none), 0, 0));
    }
    EXPECT_EQ(glGetError(), (GLenum)GL_NO_ERROR);
}

// The texels of a texture's image part in the format given.
std::vector<uint8_t> texels(Tex* t, uint32_t w, uint32_t h, GLenum format, uint32_t bytes) {
    // The texture may be larger than its picture, so the whole image is read and the part of w by
    // h texels at its start is cut out row by row, stepping by the texture's own width.
    std::vector<uint8_t> all((size_t)t->size.x * t->size.y * bytes), out;
    texBind(t);
    // By default GL pads each row it returns to a multiple of four bytes. With one or two bytes
    // per texel that could shift the rows and write past the end of the vector.
    glPixelStorei(GL_PACK_ALIGNMENT, 1);
    glGetTexImage(GL_TEXTURE_2D, 0, format, GL_UNSIGNED_BYTE, all.data());
    for (uint32_t y = 0; y < h; y++)
        out.insert(out.end(), all.begin() + (ptrdiff_t)y * t->size.x * bytes,
                   all.begin() + (ptrdiff_t)(y * t->size.x + w) * bytes);
    return out;
}

TEST_F(TileLayers, TreesAreGreyUntilTheTrainCoreIsPlaced) {
    TestMap t(4, 4, 4);
    KVRTileLayers* l = &t.map.layers;
    EXPECT_EQ(l->greyTree, nullptr);  // made when first asked for, not with the map
    EXPECT_EQ(kvrTileLayersTreeTexture(l, true), &tex.trees.pine);
    Tex* grey = kvrTileLayersTreeTexture(l, false);
    ASSERT_NE(grey, nullptr);
    ASSERT_NE(grey, &tex.trees.pine);
    // The grey copy is made once and kept: asking again gives the same texture.
    EXPECT_EQ(kvrTileLayersTreeTexture(l, false), grey);
    EXPECT_EQ(memcmp(&grey->sampler, &tex.trees.pine.sampler, sizeof grey->sampler), 0);
    const LodePNGImage& img = images.trees.pine;
    ASSERT_NE(img.data, nullptr);
    // One channel that draws as a grey, holding the picture of the colour texture.
    texBind(grey);
    GLint format = 0;
    glGetTexLevelParameteriv(GL_TEXTURE_2D, 0, GL_TEXTURE_INTERNAL_FORMAT, &format);
    // A driver may report the plain format, its sized form or the old value 1 for one channel, and
    // each of these is accepted.
    EXPECT_TRUE(format == GL_LUMINANCE || format == GL_LUMINANCE8 || format == 1) << std::hex << format;
    EXPECT_EQ(grey->size.x, tex.trees.pine.size.x);
    EXPECT_EQ(grey->size.y, tex.trees.pine.size.y);
    std::vector<uint8_t> g = texels(grey, img.width, img.height, GL_LUMINANCE, 1);
    std::vector<int> seen(256);
    for (uint8_t v : g) seen[v] = 1;
    // More than 8 different grey levels, with some brighter than 16, show that a picture was
    // copied and not a blank or nearly black image.
    EXPECT_GT(std::count(seen.begin(), seen.end(), 1), 8);
    EXPECT_GT(*std::max_element(g.begin(), g.end()), 16);
}

TEST_F(TileLayers, TreePositionsAreReposedInOneFrameOf8Or16FarAway) {
    // Close up every frame, after a change in any frame.
    for (uint64_t f = 0; f < 32; f++) {
        EXPECT_TRUE(kvrTileLayersTreeRepose(f, 12, 3, 5, false));
        EXPECT_TRUE(kvrTileLayersTreeRepose(f, 30, 3, 5, true));
    }
    struct {
        double zoom;
        uint32_t period;
    } T[] = {{12.5, 8}, {24, 8}, {24.5, 16}, {32, 16}};
    for (auto& c : T)
        for (uint32_t cy = 0; cy < 8; cy++)
            for (uint32_t cx = 0; cx < 8; cx++) {
                uint32_t n = 0;
                uint64_t first = 99;
                // Two whole periods are searched, so a chunk must be found exactly twice. Start
                // frame 1000 is not a multiple of 16, so the first hit is noted as a position
                // within the period. 99 marks that nothing was found yet, since a position is
                // below 16.
                for (uint64_t f = 1000; f < 1000 + 2 * c.period; f++)
                    if (kvrTileLayersTreeRepose(f, c.zoom, cx, cy, false)) n++, first = first == 99 ? f % c.period : first;
                EXPECT_EQ(n, 2u) << c.zoom << " " << cx << "," << cy;
                // Neighbouring chunks get different frames, which spreads the work. Chunk (3, 5)
                // takes frame 1 | 2 = 3 of the 8, or frame 3 | 4 = 7 of the 16.
                uint64_t want = c.period == 8 ? (cx & 1) | ((2 * cy) & 2) : (cx & 3) | ((4 * cy) & 12);
                EXPECT_EQ(first, want) << c.zoom << " " << cx << "," << cy;
            }
}

TEST_F(TileLayers, TreeGeometryComesFromTheModelOfItsStageWhenBuilt) {
    // In the order of the kinds a tree is given when built: 0 sapling, 1 pine, 2 dead pine. The
    // table below uses the kind as index into it.
    const Model* M[3] = {&models.trees.pineSapling, &models.trees.pine, &models.trees.pineDead};
    for (const Model* m : M) {
        ASSERT_NE(m->mesh, nullptr);
        EXPECT_GT(m->mesh->vertexCount, 0u);
        // A chunk holds at most 16 * 16 = 256 trees. With up to 255 vertices each that makes
        // 65280, which an index of 16 bits can still reach.
        EXPECT_LT(m->mesh->vertexCount, 256u);  // 16-bit indices for a whole chunk of trees
    }
    auto indexCount = [](const Model* m) {
        uint32_t n = 0;
        for (uint32_t p = 0; p < m->mesh->primitiveListCount; p++) n += m->mesh->primitiveLists[p].indexCount;
        return n;
    };
    TestMap t(4, 4, 4);
    t.clearTiles();
    KVRTreeList* list = &t.map.layers.treeLists[0];
    struct {
        uint32_t stage, kind;
    } T[] = {{0, 2}, {1, 0}, {31, 0}, {32, 1}, {255, 1}};
    for (auto& c : T) {
        build(t, 1, 2, (TILE_TREE << 16) | c.stage);
        ASSERT_EQ(list->trees.count, 1u);
        EXPECT_EQ(((const KVRTileTree*)list->trees.data)->kind, c.kind);
        // Building a tree marks the list as changed, so its geometry is due to be sent again.
        EXPECT_EQ(list->upload, 1);
        kvrTileLayersLayTrees(&t.map.layers, list);
        if (!glVBOEnabled) {
            // Display lists draw the model itself: nothing is laid down.
            EXPECT_EQ(list->normals.count, 0u);
            EXPECT_EQ(list->indices.count, 0u);
            continue;
        }
        const OVO* mesh = M[c.kind]->mesh;
        ASSERT_EQ(list->normals.count, mesh->vertexCount) << c.stage;
        EXPECT_EQ(list->indices.count, indexCount(M[c.kind])) << c.stage;
        // Normals turned by the tree's fixed angle; texture coordinates as they are.
        float th = (float)((1 - iNoiseI(1 | 2 << 16) / 1073741824.0) * M_PI);
        const KVRTreeNormal* n = (const KVRTreeNormal*)list->normals.data;
        for (uint32_t k = 0; k < mesh->vertexCount; k++) {
            // A model vertex is a run of vertexSize floats: position in 0 to 2, normal in 3 to 5,
            // texture coordinates in 6 and 7.
            const float* v = &mesh->vertices[(size_t)k * mesh->vertexSize];
            // The normal is turned about the vertical axis only, so nz has no angle in it. Stored
            // normals are whole numbers up to 127, and the tolerance of just over 1 allows for the
            // loss in that conversion.
            EXPECT_NEAR(n[k].nx, (v[3] * cosf(th) + v[4] * sinf(th)) * 127, 1.01);
            EXPECT_NEAR(n[k].ny, (v[4] * cosf(th) - v[3] * sinf(th)) * 127, 1.01);
            EXPECT_NEAR(n[k].nz, v[5] * 127, 1.01);
            EXPECT_EQ(n[k].u, v[6]);
            EXPECT_EQ(n[k].v, v[7]);
        }
    }
    if (!glVBOEnabled) return;
    // A second tree's indices start after the first tree's vertices.
    t.map.tiles[3][3] = (TILE_TREE << 16) | 2;
    KVRTileInfo i = tileAt(t.map, 3, 3);
    // The tile is built directly, because build would clear the chunk and drop the first tree.
    // That one is the pine left by the last case of the table, stage 255; stage 2 makes this one a
    // sapling.
    kvrTileLayersBuildTile(&t.map.layers, &i, t.map.tiles[3][3]);
    kvrTileLayersLayTrees(&t.map.layers, list);
    uint32_t first = M[1]->mesh->vertexCount, idx = indexCount(M[1]);
    ASSERT_EQ(list->normals.count, first + M[0]->mesh->vertexCount);
    const uint16_t* ix = (const uint16_t*)list->indices.data;
    uint16_t lo = 0xFFFF, hi = 0;
    // The indices from idx on belong to the second tree. Their smallest and largest values must be
    // exactly its own first and last vertex; without the offset they would point into the pine.
    for (size_t k = idx; k < list->indices.count; k++) lo = std::min(lo, ix[k]), hi = std::max(hi, ix[k]);
    EXPECT_EQ(lo, first);
    EXPECT_EQ(hi, first + M[0]->mesh->vertexCount - 1);
}

TEST_F(TileLayers, TreesArePosedByTheStageAtDrawTimeAndCulledByTheView) {
    TestMap t(16, 16, 4);
    t.clearTiles();
    t.map.tiles[8][8] = (TILE_TREE << 16) | 32;
    t.map.tiles[2][14] = (TILE_TREE << 16) | 32;
    kvrTileLayersClear(&t.map.layers, 0, 0);
    kvrMapBuildLayers(&t.map, 0, 0);
    TestCamera cam(8.5f, 8.5f, 64, 64);
    cam.cam.view.zoom.value = 1;  // two tiles from top to bottom: (8, 8) alone in the box
    kvrViewUpdateMatrices(cam.view());
    // The global view points at a local camera, so it must be set back to null before this test
    // returns.
    kvrViewWorld.currentView = cam.view();
    kvrViewWorld.wind = 0;
    kvrViewWorld.frames = 0;
    ASSERT_TRUE(kvrViewChunkVisible(cam.view(), 0, 0));
    KVRTileLayers* l = &t.map.layers;
    KVRTreeList* list = &l->treeLists[0];
    // The highest point of the posed trees. Positions are stored as four floats per vertex, with
    // the height in the third.
    auto topZ = [&] {
        float z = -1e9f;
        const float* p = (const float*)list->positions.data;
        for (size_t k = 0; k < list->positions.count; k++) z = std::max(z, p[4 * k + 2]);
        return z;
    };
    {
        testdir::DriverBlocks blocks;
        kvrTileLayersRenderMeshLists(l);
    }
    float mz = 0;
    const OVO* pine = models.trees.pine.mesh;
    for (uint32_t k = 0; k < pine->vertexCount; k++) mz = std::max(mz, pine->vertices[(size_t)k * pine->vertexSize + 2]);
    if (glVBOEnabled) {
        // The whole chunk goes to the buffers, which keep its normals and
        // indices: the lists are freed once sent.
        EXPECT_EQ(l->treesDrawn, 2u);
        EXPECT_EQ(list->upload, 0);
        EXPECT_EQ(list->normals.data, nullptr);
        EXPECT_EQ(list->indices.data, nullptr);
        uint32_t pineIndices = 0;
        for (uint32_t p = 0; p < pine->primitiveListCount; p++) pineIndices += pine->primitiveLists[p].indexCount;
        EXPECT_EQ(list->sentIndices, 2 * pineIndices);
        EXPECT_EQ(list->positions.count, 2u * pine->vertexCount);
        // The land at height 4 is 1 in world units, and the pine's highest vertex is scaled by 1 +
        // 32 / 1024 = 1.03125. This shows that the stage was read from the map at draw time.
        EXPECT_NEAR(topZ(), 1 + mz * (1 + 32 / 1024.0f), 1e-4);
        // Out of view the positions go too; back in view the trees are
        // posed and drawn from what the buffers kept.
        cam.cam.view.target.value = V3{200, 200, 1};
        kvrViewUpdateMatrices(cam.view());
        ASSERT_FALSE(kvrViewChunkVisible(cam.view(), 0, 0));
        {
            testdir::DriverBlocks blocks;
            kvrTileLayersRenderMeshLists(l);
        }
        EXPECT_EQ(list->positions.data, nullptr);
        EXPECT_EQ(l->treesDrawn, 0u);
        cam.cam.view.target.value = V3{8.5f, 8.5f, 0};
        kvrViewUpdateMatrices(cam.view());
        {
            testdir::DriverBlocks blocks;
            kvrTileLayersRenderMeshLists(l);
        }
        EXPECT_EQ(l->treesDrawn, 2u);
        EXPECT_EQ(list->positions.count, 2u * pine->vertexCount);
        EXPECT_NEAR(topZ(), 1 + mz * (1 + 32 / 1024.0f), 1e-4);
        // A stage change reaches the size at the next draw without a rebuild.
        t.map.tiles[8][8] = (TILE_TREE << 16) | 255;
        t.map.tiles[2][14] = (TILE_TREE << 16) | 255;
        {
            testdir::DriverBlocks blocks;
            kvrTileLayersRenderMeshLists(l);
        }
        EXPECT_NEAR(topZ(), 1 + mz * (1 + 255 / 1024.0f), 1e-4);
        // The tiles were changed directly in the map without building the chunk again, so the list
        // still has the same trees of the same kind, and only their size is new.
        EXPECT_EQ(((const KVRTileTree*)list->trees.data)->kind, 1);
    } else {
        // Display lists draw tree by tree, within the box around the view.
        EXPECT_EQ(l->treesDrawn, 1u);
        EXPECT_EQ(list->positions.count, 0u);
    }
    kvrViewWorld.currentView = nullptr;
    EXPECT_EQ(glGetError(), (GLenum)GL_NO_ERROR);
}

TEST_F(TileLayers, TheTreeBoxReachesFurtherBelowTheView) {
    TestCamera cam(8, 8, 200, 100);
    cam.cam.view.zoom.value = 10;  // o = 100 / 10 = 10 pixels
    // Screen points on both sides of each limit of a view of 200 by 100 pixels. The margin is
    // about 3.5 pixels at the left and right, between 1.7 and 1.8 above the view and about 6 below
    // it.
    struct {
        float x, y;
        bool shown;
    } T[] = {{-3.45f, 50, true},  {-3.55f, 50, false}, {203.45f, 50, true}, {203.55f, 50, false},
             {100, -1.7f, true}, {100, -1.8f, false}, {100, 105.9f, true}, {100, 106.1f, false}};
    for (auto& c : T) EXPECT_EQ(kvrTileLayersTreeShown(cam.view(), c.x, c.y), c.shown) << c.x << "," << c.y;
}

// ---- sea ----

TEST_F(TileLayers, SeaWavesMeetAtPatchEdgesInEveryFrame) {
    for (int32_t f = 0; f < 120; f++)
        for (int32_t j = 0; j <= 32; j++) {
            // A patch has 32 cells a side and is repeated over the map, so its corner 0 must match
            // its corner 32 in normal and height. The comparison is exact, as the smallest
            // difference would open a crack between two patches.
            KVRSeaWave a = seaWave(0, j, f), b = seaWave(32, j, f);
            ASSERT_TRUE(a.nx == b.nx && a.ny == b.ny && a.height == b.height) << f << " " << j;
            a = seaWave(j, 0, f), b = seaWave(j, 32, f);
            ASSERT_TRUE(a.nx == b.nx && a.ny == b.ny && a.height == b.height) << f << " " << j;
            ASSERT_LE(fabs(a.height), sqrt(2.0) / 32 + 1e-9);
        }
}

// A frame's surface strip runs row pair by row pair from the far end of each
// row: every vertex carries the wave of its own corner and frame, at the
// level, wherever the waves come from.
TEST_F(TileLayers, SeaFramesCarryTheWavesOfTheirCornersAndFrame) {
    std::vector<KVRSeaVertex> out(SEA_VERTICES);
    for (uint32_t f : {0u, 1u, 59u, 119u, 120u}) {
        kvrSeaFillFrame(9.5f, f, out.data());
        // A row pair takes 66 vertices, two rows of 33 corners. The samples cover the start and
        // the end of the first pair, the second pair, one in the sixth and the last vertex of the
        // surface.
        for (uint32_t k : {0u, 1u, 64u, 67u, 66u * 5 + 3, SEA_SURFACE_VERTICES - 1}) {
            const KVRSeaVertex& v = out[k];
            const KVRSeaWave w = seaWave((int32_t)v.x, (int32_t)v.y, (int32_t)f);
            // The sea level is given in height steps, a quarter of a world unit each: 9.5 becomes
            // 2.375, and the wave is added to it. Normals are cut to whole numbers of 16 bits at
            // full scale.
            EXPECT_EQ(v.z, (float)(w.height + 9.5f * 0.25f)) << f << " " << k;
            EXPECT_EQ(v.nx, (int16_t)(w.nx * 32767)) << f << " " << k;
            EXPECT_EQ(v.ny, (int16_t)(w.ny * 32767)) << f << " " << k;
        }
        // the west wall's top edge, corner by corner
        const KVRSeaWave w = seaWave(0, 17, (int32_t)f);
        EXPECT_EQ(out[SEA_SURFACE_VERTICES + 1 + 17].z, (float)(w.height + 9.5f * 0.25f)) << f;
    }
}

TEST_F(TileLayers, SeaPatchesTileTheMap) {
    // Patches are about 16 tiles wide: the counts fit the width divided by 16, rounded, but at
    // least 1, so 23 gives 1 and 24 gives 2. The scale then stretches the 32 cells of each patch
    // to fit exactly: 100 tiles in 6 patches make 100 / 192 of a tile per cell.
    struct {
        uint32_t w, n;
        float s;
    } T[] = {{7, 1, 7 / 32.0f}, {8, 1, 8 / 32.0f}, {23, 1, 23 / 32.0f}, {24, 2, 24 / 64.0f},
             {100, 6, 100 / 192.0f}, {256, 16, 0.5f}};
    for (auto& c : T) {
        uint32_t nx, ny;
        float sx, sy;
        kvrSeaTiling(c.w, c.w, &nx, &ny, &sx, &sy);
        EXPECT_EQ(nx, c.n) << c.w;
        EXPECT_EQ(ny, c.n) << c.w;
        EXPECT_FLOAT_EQ(sx, c.s) << c.w;
        EXPECT_FLOAT_EQ(sy, c.s) << c.w;
    }
}

TEST_F(TileLayers, SeaTimeStandsStillWithoutATrainCoreAndLoopsIn360Ticks) {
    KVRSea sea;
    kvrSeaInit(&sea, nullptr, 9.5f);
    // With the flag off, time must not move at all, however many ticks pass.
    for (int i = 0; i < 50; i++) seaTick(&sea, false);
    EXPECT_EQ(sea.time, 0);
    float last = 0;
    for (int i = 0; i < 359; i++) {
        seaTick(&sea, true);
        EXPECT_GT(sea.time, last);
        last = sea.time;
    }
    seaTick(&sea, true);
    // 360 ticks cover 120 frames, a third of a frame each. The added fractions are not exact, so
    // after the last tick time may have wrapped to just above 0 or still be just below 120.
    EXPECT_TRUE(sea.time < 1e-3f || sea.time > 119.99f) << sea.time;
    dispose(&sea.disposable);
}

TEST_F(TileLayers, SeaMirrorsAGreySkyUntilTheTrainCoreIsPlaced) {
    KVRSea sea;
    kvrSeaInit(&sea, nullptr, 9.5f);
    // The first render makes the grey copy.
    EXPECT_EQ(kvrSeaTexture(&sea, false), &tex.envi);
    kvrSeaMake(&sea);
    // With the Train Core the coloured sky is used even though the grey copy now exists. Without
    // it the copy, which the sea owns in greyTexture, takes its place.
    EXPECT_EQ(kvrSeaTexture(&sea, true), &tex.envi);
    Tex* grey = kvrSeaTexture(&sea, false);
    ASSERT_NE(grey, &tex.envi);
    ASSERT_EQ(grey, sea.greyTexture);
    EXPECT_EQ(memcmp(&grey->sampler, &tex.envi.sampler, sizeof grey->sampler), 0);
    texBind(grey);
    GLint format = 0;
    glGetTexLevelParameteriv(GL_TEXTURE_2D, 0, GL_TEXTURE_INTERNAL_FORMAT, &format);
    EXPECT_TRUE(format == GL_LUMINANCE_ALPHA || format == GL_LUMINANCE8_ALPHA8 || format == 2) << std::hex << format;
    // The sky's gradient survives in the grey.
    std::vector<uint8_t> g = texels(grey, images.envi.width, images.envi.height, GL_LUMINANCE_ALPHA, 2);
    uint8_t lo = 255, hi = 0;
    size_t clear = 0;
    // Each texel is two bytes, grey and then alpha, hence the step of 2. The alpha bytes below 255
    // are counted to see that the copy did not become opaque.
    for (size_t i = 0; i < g.size(); i += 2) {
        lo = std::min(lo, g[i]);
        hi = std::max(hi, g[i]);
        clear += g[i + 1] < 255;
    }
    EXPECT_GT(hi - lo, 20);
    EXPECT_GT(clear, 0u);  // the water's clearness goes with it
    // The copy goes with the sea.
    dispose(&sea.disposable);
    EXPECT_EQ(sea.greyTexture, nullptr);
    EXPECT_EQ(glGetError(), (GLenum)GL_NO_ERROR);
}

TEST_F(TileLayers, SeaDrawsTheSkirtsOfTheEdgesInView) {
    TestMap t(64, 48, 4);
    // Looking at the south-west corner, 8 tiles to either side of the view's
    // middle: the last chunk row of the west edge and the first column of
    // the south edge; further along either edge the skirts are out of view.
    TestCamera cam(6, 42, 320, 240);
    cam.cam.view.zoom.value = 6;
    kvrViewUpdateMatrices(cam.view());
    // One flag for each chunk row of the west edge and each chunk column of the south edge: 3 and
    // 4 for a map of 64 by 48 tiles.
    std::vector<uint8_t> rows(t.map.chunkRows), cols(t.map.chunkCols);
    kvrSeaSkirtsShown(&t.map, cam.view(), rows.data(), cols.data());
    // The view reaches 6 tiles up and down from (6, 42) and 6 * 320 / 240 = 8 to the sides. That
    // is rows 36 to 48, inside the third chunk row, and columns up to 14, inside the first chunk
    // column.
    EXPECT_EQ(rows, (std::vector<uint8_t>{0, 0, 1}));
    EXPECT_EQ(cols, (std::vector<uint8_t>{1, 0, 0, 0}));
    // The whole map in view: every skirt.
    TestCamera all(32, 24, 1024, 680);
    all.cam.view.zoom.value = 32;
    kvrViewUpdateMatrices(all.view());
    kvrSeaSkirtsShown(&t.map, all.view(), rows.data(), cols.data());
    EXPECT_EQ(rows, (std::vector<uint8_t>{1, 1, 1}));
    EXPECT_EQ(cols, (std::vector<uint8_t>{1, 1, 1, 1}));
}

TEST_F(TileLayers, SeaFillsThroughACopyWhenTheMappingFails) {
    if (!glVBOEnabled) GTEST_SKIP() << "buffers only";
    // The mapping call is a replaceable function pointer. It is swapped for one that fails only
    // while kvrSeaMake fills the buffers, then put back so that later tests map normally.
    auto saved = kvrSeaMapBuffer;
    kvrSeaMapBuffer = [](uint32_t, uint32_t) -> void* { return nullptr; };
    KVRSea sea;
    kvrSeaInit(&sea, nullptr, 9.5f);
    kvrSeaMake(&sea);
    kvrSeaMapBuffer = saved;
    std::vector<KVRSeaVertex> want(SEA_VERTICES), got(SEA_VERTICES);
    kvrSeaFillFrame(9.5f, 7, want.data());
    // Each frame of the animation has its own buffer. Frame 7 is read back from the driver and
    // compared byte for byte with a frame filled in ordinary memory.
    glVBOExt.glBindBufferARB(GL_ARRAY_BUFFER_ARB, sea.buffers[7]);
    glVBOExt.glGetBufferSubDataARB(GL_ARRAY_BUFFER_ARB, 0, sizeof(KVRSeaVertex) * SEA_VERTICES, got.data());
    // Unbinding matters: while a buffer is bound, GL takes vertex pointers as offsets into it.
    glVBOExt.glBindBufferARB(GL_ARRAY_BUFFER_ARB, 0);
    EXPECT_EQ(memcmp(want.data(), got.data(), sizeof(KVRSeaVertex) * SEA_VERTICES), 0);
    EXPECT_FLOAT_EQ(got[0].x, 32);  // the strip starts at the far end of row 0
    // The height differs from the level 2.375 by the wave alone, which is at most about 0.044, so
    // a tolerance of 0.05 is enough.
    EXPECT_NEAR(got[0].z, 9.5f * 0.25f, 0.05f);
    dispose(&sea.disposable);
    EXPECT_EQ(glGetError(), (GLenum)GL_NO_ERROR);
}

}  // namespace
