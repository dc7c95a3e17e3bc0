// The map drawn over a real (Mesa) context, in the drawing mode that
// KVR_TEST_VBO names (1 buffers, 0 display lists; ctest runs both): chunk
// objects made on first draw and freed with the map, the tile quads, and a
// whole frame of a hand-made 64 x 48 map read back by its pixels and saved
// as a PNG beside the test program.
#include <GL/gl.h>
#include <gtest/gtest.h>
#include <lodepng.h>
#include <limits.h>
#include <math.h>
#include <stdlib.h>
#include <unistd.h>

#include <algorithm>
#include <string>
#include <vector>

#include "../map/MapSupport.h"
#include "GL/ARB_vertex_buffer_object.h"
#include "KVRPaint.h"
#include "MapGen.h"
#include "glfw2.h"
#include "gui/GUI.h"
#include "res/Fonts.h"
#include "Scene.h"
#include "res/Textures.h"

#include "DrawModes.h"
#include "SelfDir.h"

namespace {

using testdir::DriverBlocks;
using testdir::selfDir;
using testdir::vboMode;

const int32_t W = 640, H = 480;

class MapDraw : public ::testing::Test {
protected:
    static inline char cwd[PATH_MAX];
    static void SetUpTestSuite() {
        ASSERT_NE(getenv("DISPLAY"), nullptr) << "run under xvfb-run -a";
        ASSERT_EQ(glfwInit(), 1);
        ASSERT_EQ(glfwOpenWindow(W, H, 8, 8, 8, 8, 24, 0, GLFW_WINDOW), 1);
        if (vboMode()) glVBOExtInit();
        ASSERT_EQ(glVBOEnabled, vboMode() ? 1 : 0);
        ASSERT_NE(getcwd(cwd, sizeof cwd), nullptr);
        ASSERT_EQ(chdir(testdir::appFolder().c_str()), 0);
        DriverBlocks blocks;
        textureLoad();
        fontLoad();
        // As start-up leaves them: the view matrices mirror the world.
        glEnable(GL_BLEND);
        glBlendFunc(GL_ONE, GL_ONE_MINUS_SRC_ALPHA);
        glFrontFace(GL_CW);
    }
    static void TearDownTestSuite() {
        dispose(&fontOwner);
        dispose(&textureOwner);
        glfwTerminate();
        if (chdir(cwd) != 0) ADD_FAILURE() << cwd;
    }
    void SetUp() override {
        guiRoot.width = guiRoot.pixelWidth = W;
        guiRoot.height = guiRoot.pixelHeight = H;
        guiRoot.paint = PaintState{0, 0, 0, 0, W, H};
        guiRoot.hovered = guiRoot.captured = nullptr;
        kvrViewWorld.render = [](KVRView*) {
            kvrMapRenderBack(kvrViewWorld.map);
            kvrMapRender(kvrViewWorld.map);
            kvrMapRenderFront(kvrViewWorld.map);
        };
        kvrViewWorld.paint = [](KVRView*) {
            glMatrixMode(GL_PROJECTION);
            glLoadIdentity();
            glOrtho(0, W, H, 0, -1, 1);
            glMatrixMode(GL_MODELVIEW);
            glLoadIdentity();
            kvrMapPaint(kvrViewWorld.map);
        };
        kvrViewWorld.overlay = 1;
        kvrViewWorld.hasTrainCore = 0;
    }
    void TearDown() override {
        kvrViewWorld.render = nullptr;
        kvrViewWorld.paint = nullptr;
        kvrViewWorld.currentView = nullptr;
        guiRoot.hovered = nullptr;
    }
};

// ---- chunk objects ----

TEST_F(MapDraw, ChunkObjectsAreMadeOnFirstDrawAndFreedWithTheMap) {
    DriverBlocks blocks;
    std::vector<uint32_t> names;
    {
        TestMap t(40, 20, 15);
        for (uint32_t i = 0; i < t.map.chunkCount; i++) EXPECT_EQ(t.map.chunkMeshes[i].glName, 0u);
        TestCamera c(20, 10, W, H);
        c.cam.view.zoom.value = 32;
        kvrViewUpdateMatrices(c.view());
        kvrViewPaint(&c.cam.view.component);
        for (uint32_t i = 0; i < t.map.chunkCount; i++) {
            EXPECT_NE(t.map.chunkMeshes[i].glName, 0u) << i;
            names.push_back(t.map.chunkMeshes[i].glName);
        }
        EXPECT_EQ(t.map.glMode, glVBOEnabled);
    }
    for (uint32_t n : names) {
        if (glVBOEnabled)
            EXPECT_FALSE(glVBOExt.glIsBufferARB(n)) << n;
        else
            EXPECT_FALSE(glIsList(n)) << n;
    }
    EXPECT_EQ(glGetError(), (GLenum)GL_NO_ERROR);
}

// The sea draws the skirts along the near edges by its own test of what is
// in view, also while the chunk they are built with is not (or was never
// built, after a load): a dirty chunk is built before its skirt is drawn.
TEST_F(MapDraw, ASkirtIsBuiltWithItsChunkBeforeItIsDrawn) {
    DriverBlocks blocks;
    TestMap t(40, 40, 15);
    // The x = 0 skirt of chunk row 1 and the y = height skirt of column 1.
    t.map.heights[20][0] = 31;
    t.map.heights[40][20] = 27;
    kvrMapMarkAllDirty(&t.map);
    kvrMapDrawSkirtRow(&t.map, 1);
    kvrMapDrawSkirtCol(&t.map, 1);
    const KVRTerrainVertex* row = (const KVRTerrainVertex*)t.map.skirtRows[1].vertices.data;
    const KVRTerrainVertex* col = (const KVRTerrainVertex*)t.map.skirtCols[1].vertices.data;
    // Vertex pairs (ground, top) from y = 16 and x = 16: the top of corner 20 is the fifth pair's.
    EXPECT_EQ(row[2 * 4 + 1].z, 31);
    EXPECT_EQ(col[2 * 4 + 1].z, 27);
    EXPECT_FALSE(*kvrMapChunkFlags(&t.map, 0, 1) & CHUNK_MESH_DIRTY);
    EXPECT_FALSE(*kvrMapChunkFlags(&t.map, 1, 2) & CHUNK_MESH_DIRTY);
    EXPECT_EQ(glGetError(), (GLenum)GL_NO_ERROR);
}

std::vector<std::pair<int32_t, int32_t>> quads;

TEST_F(MapDraw, TileRectDrawsEveryTileBetweenItsCorners) {
    TestMap t(12, 12, 15);
    quads.clear();
    kvrMapTileQuadHook = [](int32_t x, int32_t y) { quads.push_back({x, y}); };
    {
        DriverBlocks blocks;  // the software renderer's own blocks for the first textured quads
        kvrMapDrawTileRect(&t.map, 5, 5, 3, 3);
    }
    kvrMapTileQuadHook = nullptr;
    std::vector<std::pair<int32_t, int32_t>> expect;
    for (int32_t y = 3; y <= 5; y++)
        for (int32_t x = 3; x <= 5; x++) expect.push_back({x, y});
    EXPECT_EQ(quads, expect);
    EXPECT_EQ(glGetError(), (GLenum)GL_NO_ERROR);
}

TEST_F(MapDraw, PreviewsCoverTheirTilesThroughEverything) {
    TestMap t(12, 12, 15);
    struct Case {
        int32_t x0, y0, x1, y1;
        bool square;
    } cases[] = {{6, 2, 3, 4, false}, {3, 4, 6, 2, false}, {7, 7, 7, 7, false}, {2, 9, 2, 9, true}};
    for (const Case& c : cases) {
        quads.clear();
        kvrMapTileQuadHook = [](int32_t x, int32_t y) { quads.push_back({x, y}); };
        glEnable(GL_DEPTH_TEST);
        GLint depthBefore = 0, depthAfter = 0;
        glGetIntegerv(GL_MODELVIEW_STACK_DEPTH, &depthBefore);
        {
            DriverBlocks blocks;
            if (c.square) kvrPaintPreviewSquare(c.x0, c.y0, 0xFFFF0000u);
            else kvrPaintPreviewRect(c.x0, c.y0, c.x1, c.y1, 0xFFFF0000u);
        }
        kvrMapTileQuadHook = nullptr;
        glGetIntegerv(GL_MODELVIEW_STACK_DEPTH, &depthAfter);
        std::vector<std::pair<int32_t, int32_t>> expect;
        for (int32_t y = std::min(c.y0, c.y1); y <= std::max(c.y0, c.y1); y++)
            for (int32_t x = std::min(c.x0, c.x1); x <= std::max(c.x0, c.x1); x++) expect.push_back({x, y});
        EXPECT_EQ(quads, expect) << c.x0 << "," << c.y0;
        EXPECT_EQ(depthAfter, depthBefore);
        EXPECT_TRUE(glIsEnabled(GL_DEPTH_TEST));
    }
    EXPECT_EQ(glGetError(), (GLenum)GL_NO_ERROR);
}

// ---- a whole frame ----

// The hand-made grid: a grass plateau at 15, a ridge whose east face looks
// at the light and west face away, a basin below the sea, a snowy peak.
uint8_t landscape(uint32_t x, uint32_t y) {
    int h = 15;
    if (y >= 4 && y <= 22) h = 15 + std::max(0, 4 - abs((int)x - 10));
    int bx = std::max({0, 33 - (int)x, (int)x - 37}), by = std::max({0, 13 - (int)y, (int)y - 17});
    if (x >= 23 && x <= 47 && y >= 3 && y <= 27) h = std::min(15, 5 + std::max(bx, by));
    int d = std::max(abs((int)x - 52), abs((int)y - 34));
    h = std::max(h, 42 - 3 * d);
    return (uint8_t)h;
}

struct Frame {
    std::vector<uint8_t> rgba;  // rows from the top
    const uint8_t* at(int32_t x, int32_t y) const { return &rgba[((size_t)y * W + x) * 4]; }
};

Frame grab() {
    Frame f{std::vector<uint8_t>((size_t)W * H * 4)};
    std::vector<uint8_t> up(f.rgba.size());
    glPixelStorei(GL_PACK_ALIGNMENT, 1);
    glReadPixels(0, 0, W, H, GL_RGBA, GL_UNSIGNED_BYTE, up.data());
    for (int32_t y = 0; y < H; y++) memcpy(&f.rgba[(size_t)y * W * 4], &up[(size_t)(H - 1 - y) * W * 4], (size_t)W * 4);
    return f;
}

Frame draw(KVRCamera* cam) {
    glClearColor(0, 0, 0, 1);
    glClear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT);
    kvrViewUpdateMatrices(&cam->view);
    kvrCamPaint(&cam->view.component);
    glFinish();
    return grab();
}

void savePNG(const Frame& f, const char* name) {
    std::string path = selfDir() + "/" + name + (glVBOEnabled ? "-vbo.png" : "-dl.png");
    EXPECT_EQ(lodepng_encode32_file(path.c_str(), f.rgba.data(), W, H), 0u) << path;
}

// The average colour of a 5 x 5 block around the screen point of a world point.
struct RGB {
    double r, g, b;
    double sum() const { return r + g + b; }
};
RGB sample(const Frame& f, KVRView* view, const KVRMap* map, float x, float y) {
    V4 s = kvrViewToScreen(view, V4{x, y, kvrMapHeightAt(map, V2{x, y}), 1});
    RGB c{0, 0, 0};
    for (int dy = -2; dy <= 2; dy++)
        for (int dx = -2; dx <= 2; dx++) {
            const uint8_t* p = f.at((int32_t)s.x + dx, (int32_t)s.y + dy);
            c.r += p[0] / 25.0;
            c.g += p[1] / 25.0;
            c.b += p[2] / 25.0;
        }
    return c;
}

// A sent chunk keeps no vertices (the driver holds them): a change builds
// it again from the map, so the next frame is the frame of a map made with
// the change; so is a frame after the chunk objects were deleted.
TEST_F(MapDraw, ASentChunkKeepsNoVerticesAndIsBuiltAgainWhenItChanges) {
    DriverBlocks blocks;
    auto bare = [](TestMap& m) {
        m.clearTiles();
        kvrMapMarkAllDirty(&m.map);  // no trees in the layers either
        kvrMapSetColors(&m.map, 1);
    };
    // A raised block across a chunk corner, the chunks around it unchanged.
    auto raise = [](KVRMap* map) {
        int32_t ox, oy, explosives;
        ASSERT_EQ(kvrMapLandscapeCheck(map, &ox, &oy, &explosives, 14, 14, 18, 19, 27, 1), LANDSCAPE_OK)
            << ox << " " << oy;
    };
    Frame want;
    {
        TestMap w(64, 48, landscape);
        bare(w);
        raise(&w.map);
        TestCamera c(32, 24, W, H);
        c.cam.view.zoom.value = 28;
        want = draw(&c.cam);
    }
    TestMap t(64, 48, landscape);
    bare(t);
    TestCamera c(32, 24, W, H);
    c.cam.view.zoom.value = 28;
    const Frame before = draw(&c.cam);
    uint32_t sent = 0;
    for (uint32_t i = 0; i < t.map.chunkCount; i++) {
        const KVRMapMesh& m = t.map.chunkMeshes[i];
        if (!(t.map.chunkFlags[i] & CHUNK_DRAWN)) continue;
        sent++;
        EXPECT_EQ(m.vertices.data, nullptr) << i;
        EXPECT_EQ(m.vertices.count, 0u) << i;
        EXPECT_EQ(m.glCount, 6u * 16 * 16) << i;
    }
    EXPECT_GT(sent, 4u);
    raise(&t.map);
    const Frame after = draw(&c.cam);
    savePNG(after, "map-rebuilt");
    EXPECT_TRUE(before.rgba != want.rgba) << "the change shows";
    EXPECT_TRUE(after.rgba == want.rgba);
    kvrMapFreeGL(&t.map);
    EXPECT_TRUE(draw(&c.cam).rgba == want.rgba);
    EXPECT_EQ(glGetError(), (GLenum)GL_NO_ERROR);
}

TEST_F(MapDraw, AFrameOfTheHandMadeMap) {
    DriverBlocks blocks;
    SceneTestMap t(64, 48, landscape);  // the deposit hint's placement scan reads the scene's map
    t.clearTiles();  // bare ground: the checks below read the terrain's own shading
    kvrMapSetColors(&t.map, 1);
    KVRDeposit ore{20, 36, DEPOSIT_TYPE_ORE, 0};
    pListAddV(&t.map.depositList, 1, &ore);
    TestCamera c(32, 24, W, H);
    c.cam.view.zoom.value = 28;
    KVRView* v = c.view();

    kvrViewWorld.overlay = 0;
    Frame plain = draw(&c.cam);
    kvrViewWorld.overlay = 1;
    // The mouse over tile (44, 8) of the plateau.
    kvrViewUpdateMatrices(v);
    V4 hover = kvrViewToScreen(v, V4{44.5f, 8.5f, kvrMapHeightAt(&t.map, V2{44.5f, 8.5f}), 1});
    guiRoot.hovered = &v->component;
    kvrViewUpdate(&v->component, GuiPoint{(int32_t)hover.x, (int32_t)hover.y});
    ASSERT_EQ(v->cursor.x, 44);
    ASSERT_EQ(v->cursor.y, 8);
    Frame full = draw(&c.cam);
    savePNG(full, "map-frame");

    // Slopes are compared with the plateau right beside them: the light is
    // a point light and the viewer local, so brightness drifts across the map.
    RGB plateau = sample(full, v, &t.map, 24, 40), east = sample(full, v, &t.map, 12, 13),
        eastFlat = sample(full, v, &t.map, 16.5f, 13), west = sample(full, v, &t.map, 8, 13),
        westFlat = sample(full, v, &t.map, 3.5f, 13), sand = sample(full, v, &t.map, 35, 15),
        snow = sample(full, v, &t.map, 52, 34);
    SCOPED_TRACE(testing::Message() << "plateau " << plateau.r << "," << plateau.g << "," << plateau.b << " east "
                                    << east.sum() << "/" << eastFlat.sum() << " west " << west.sum() << "/" << westFlat.sum() << " sand " << sand.r << "," << sand.g
                                    << "," << sand.b << " snow " << snow.r << "," << snow.g << "," << snow.b);
    EXPECT_GT(plateau.g, plateau.r + 4);  // grass green
    EXPECT_GT(plateau.g, plateau.b + 4);
    EXPECT_GT(east.sum(), eastFlat.sum() + 6);  // facing the light
    EXPECT_LT(west.sum(), westFlat.sum() - 6);  // facing away
    EXPECT_GT(sand.r, sand.b + 20);            // sand in the basin
    EXPECT_GT(sand.g, sand.b + 5);
    EXPECT_GT(snow.sum(), 3 * 150.0);          // snow on the peak
    EXPECT_GT(std::min({snow.r, snow.g, snow.b}), 170);
    EXPECT_GT(snow.sum(), plateau.sum() + 150);

    // The stippled cursor and the marker are what tells the two frames apart.
    V4 tl = kvrViewToScreen(v, V4{44, 8, 15 * 0.25f, 1}), br = kvrViewToScreen(v, V4{45, 9, 15 * 0.25f, 1});
    V3 mp{20.5f, 36.5f, kvrMapHeightAt(&t.map, V2{20.5f, 36.5f})};
    kvrViewProjectPoint(v, &mp);
    int cursorDiff = 0, markerDiff = 0, elsewhere = 0;
    float cx0 = std::min(tl.x, br.x) - 30, cx1 = std::max(tl.x, br.x) + 30;
    float cy0 = std::min(tl.y, br.y) - 30, cy1 = std::max(tl.y, br.y) + 30;
    for (int32_t y = 0; y < H; y++)
        for (int32_t x = 0; x < W; x++) {
            if (!memcmp(plain.at(x, y), full.at(x, y), 3)) continue;
            if (x >= cx0 && x <= cx1 && y >= cy0 && y <= cy1)
                cursorDiff++;
            else if (x >= roundf(mp.x) - 16 && x < roundf(mp.x) + 16 && y >= roundf(mp.y) - 48 && y < roundf(mp.y))
                markerDiff++;
            else
                elsewhere++;
        }
    EXPECT_GT(cursorDiff, 20);
    EXPECT_GT(markerDiff, 200);
    EXPECT_EQ(elsewhere, 0);

    // Hovering the deposit before the train core shows where to build; once
    // the core exists the hint is gone.
    V4 dp = kvrViewToScreen(v, V4{20.5f, 36.5f, kvrMapHeightAt(&t.map, V2{20.5f, 36.5f}), 1});
    kvrViewUpdate(&v->component, GuiPoint{(int32_t)dp.x, (int32_t)dp.y});
    ASSERT_EQ(v->cursor.x, 20);
    ASSERT_EQ(v->cursor.y, 36);
    auto below = [&](const Frame& f) {
        int n = 0;
        for (int32_t y = (int32_t)roundf(mp.y) + 8; y < (int32_t)roundf(mp.y) + 40 && y < H; y++)
            for (int32_t x = (int32_t)roundf(mp.x) - 60; x < (int32_t)roundf(mp.x) + 60; x++)
                n += memcmp(plain.at(x, y), f.at(x, y), 3) != 0;
        return n;
    };
    Frame hint = draw(&c.cam);
    savePNG(hint, "map-frame-hint");
    kvrViewWorld.hasTrainCore = 1;
    Frame placed = draw(&c.cam);
    kvrViewWorld.hasTrainCore = 0;
    EXPECT_GT(below(hint), 50);
    EXPECT_LT(below(placed), 10);  // only the stippled cursor of the deposit's tile

    // Before the train core: the same map in greys.
    kvrMapSetColors(&t.map, 0);
    guiRoot.hovered = nullptr;
    Frame grey = draw(&c.cam);
    savePNG(grey, "map-frame-grey");
    for (auto [x, y] : {std::pair{24.0f, 40.0f}, {35.0f, 15.0f}, {12.0f, 13.0f}}) {
        RGB g = sample(grey, v, &t.map, x, y);
        EXPECT_NEAR(g.r, g.g, 12) << x << "," << y;
        EXPECT_NEAR(g.g, g.b, 12) << x << "," << y;
    }
    EXPECT_EQ(glGetError(), (GLenum)GL_NO_ERROR);
}

}  // namespace
