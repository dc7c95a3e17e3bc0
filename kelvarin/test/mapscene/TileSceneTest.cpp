// What lies on the terrain, drawn by the scene's frame: a hand-made 64 x 48
// map with sea along the west and south edges, a coast, a ridge, a rail loop
// with two crossings and an electrified and a high-speed stretch, a farm
// field, a street cross, a grove and two shipping lanes. Saved beside the
// test program in both drawing modes and checked by its pixels.
#include <math.h>

#include <algorithm>

#include "Directories.h"
#include "SceneShot.h"
#include "res/ModelLoad.h"

using namespace scenetest;

namespace {

// Sea below height 10 west of x = 10 and south of y = 38, a coast rising in
// steps of 3 to the plateau at 14, and a ridge across x = 48.
uint8_t coast(uint32_t x, uint32_t y) {
    int d = std::min((int)x - 10, 38 - (int)y);
    int h = d <= 0 ? 4 : std::min(14, 4 + 3 * d);
    if (x >= 44 && x <= 52 && y >= 4 && y <= 16) h = std::max(h, 14 + 4 - abs((int)x - 48));
    return (uint8_t)h;
}

constexpr uint32_t TRACK = 0x20u << 16;

class TileScene : public ShotGame {
protected:
    static void SetUpTestSuite() {
        useDrawingMode();
        // The trees' models, built for the drawing mode in force.
        kvrUseApplicationDir();
        modelLoad();
        kvrUseUserDir();
    }
    static void TearDownTestSuite() { dispose(&modelOwner); }

    void put(uint32_t x, uint32_t y, uint32_t word) { scene.map.tiles[y][x] = word; }
    void start() {
        sceneInit0("tiles");
        scene.coreIndustry = kvrIndustryNewL(LOC);
        std::vector<uint8_t> grid(65 * 49);
        for (uint32_t y = 0; y <= 48; y++)
            for (uint32_t x = 0; x <= 64; x++) grid[y * 65 + x] = coast(x, y);
        kvrMapInitHeights(&scene.map, &scene.disposable, 65, 49, grid.data(), 5);
        for (uint32_t y = 0; y < 48; y++) memset(scene.map.tiles[y], 0, 64 * sizeof(KVRTileWord));
        // The rail loop x 18..38, y 6..20 with a line across it at y = 13.
        for (uint32_t x = 19; x < 38; x++) {
            uint32_t top = RAIL_X | (x >= 20 && x <= 30 ? RAIL_ELECTRIFIED : 0);
            uint32_t bottom = RAIL_X | (x >= 20 && x <= 30 ? RAIL_HIGH_SPEED : 0);
            put(x, 6, TRACK | top);
            put(x, 20, TRACK | bottom);
            put(x, 13, TRACK | RAIL_X);
        }
        for (uint32_t y = 7; y < 20; y++) {
            put(18, y, TRACK | RAIL_Y);
            put(38, y, TRACK | RAIL_Y);
        }
        put(18, 13, TRACK | RAIL_X | RAIL_Y);
        put(38, 13, TRACK | RAIL_X | RAIL_Y);
        put(18, 6, TRACK | RAIL_CORNER_11);
        put(38, 6, TRACK | RAIL_CORNER_01);
        put(18, 20, TRACK | RAIL_CORNER_10);
        put(38, 20, TRACK | RAIL_CORNER_00);
        // A ripe field of crop 1.
        for (uint32_t y = 25; y <= 30; y++)
            for (uint32_t x = 24; x <= 31; x++) put(x, y, (TILE_FIELD << 16) | (1 << 8) | 200);
        // A street cross.
        for (uint32_t x = 42; x <= 54; x++) put(x, 28, TILE_STREET << 16);
        for (uint32_t y = 22; y <= 34; y++) put(48, y, TILE_STREET << 16);
        // A grove of grown pines, a row of saplings and one of dead trees.
        for (uint32_t y = 20; y <= 29; y++)
            for (uint32_t x = 56; x <= 61; x++) put(x, y, (TILE_TREE << 16) | (y < 28 ? 200 : y == 28 ? 12 : 0));
        // Shipping lanes east along y = 44 and north along x = 5.
        for (uint32_t x = 2; x <= 44; x++) put(x, 44, TILE_MISC << 16);
        for (uint32_t y = 2; y < 44; y++) put(5, y, (TILE_MISC << 16) | 1);
        kvrMapRebuild(&scene.map);
        sceneStart();
        scene.camera.view.target.value = V3{32, 24, 0};
        scene.camera.view.zoom.value = 28;
        kvrViewWorld.wind = 0;
    }
    float sea() const { return scene.sea.level * 0.25f; }
};

TEST_F(TileScene, TheFrameDrawsTheTileLayersTheSeaAndItsWalls) {
    start();
    // The placement phase: grey terrain, grey water, grey walls, grey trees.
    frame();
    present();
    save("tile-scene-grey");
    ASSERT_EQ(scene.trainCore, nullptr);
    struct Place {
        const char* what;
        float x, y, z;
    };
    const Place greys[] = {{"grass", 36, 28, NAN},       {"sea", 8, 25, sea()},       {"sea", 30, 42, sea()},
                           {"west wall", 0, 24, 1.9f},  {"south wall", 30, 48, 1.9f}, {"field", 27.5f, 27.5f, NAN},
                           {"trees", 58.5f, 23.5f, 4.0f}};
    for (const Place& p : greys) {
        RGB c = sample(p.x, p.y, p.z);
        EXPECT_LT(c.spread(), 14) << p.what << " " << c.r << "," << c.g << "," << c.b;
        EXPECT_GT(c.sum(), 45) << p.what;
    }
    RGB greySea = sample(8, 25, sea()), greyGrass = sample(36, 28);
    EXPECT_GT(greySea.diff(greyGrass), 20);

    // The train core brings the colours.
    scene.trainCore = kvrStructureNewL(LOC, &CORE_KIND, 60, 40);
    kvrMapSetColors(&scene.map, 1);
    frame();
    present();
    save("tile-scene");
    RGB grass = sample(36, 28), grass2 = sample(14.5f, 30);
    for (RGB g : {grass, grass2}) {
        EXPECT_GT(g.g, g.r + 4) << g.r << "," << g.g << "," << g.b;
        EXPECT_GT(g.g, g.b + 4) << g.r << "," << g.g << "," << g.b;
    }
    // Water mirrors a blue sky, on the open sea and beside the coast.
    for (auto [x, y] : {std::pair{8.0f, 25.0f}, {30.0f, 42.0f}, {9.0f, 40.0f}}) {
        RGB w = sample(x, y, sea());
        EXPECT_GT(w.b, w.r + 30) << x << "," << y;
        EXPECT_GT(w.b, w.g + 5) << x << "," << y;
        EXPECT_GT(w.diff(grass), 60) << x << "," << y;
    }
    // The ridge: its east face catches the light, its west face is darker.
    RGB east = sample(50, 10), eastFlat = sample(55, 10), west = sample(46, 10), westFlat = sample(42, 10);
    EXPECT_GT(east.sum(), eastFlat.sum() + 6);
    EXPECT_LT(west.sum(), westFlat.sum() - 6);
    // Rails differ from the ground beside them: plain, electrified,
    // high-speed and the crossings.
    struct Track {
        float x, y, bx, by;
    };
    const Track tracks[] = {{22.5f, 6.5f, 22.5f, 9.5f},   {34.5f, 6.5f, 34.5f, 9.5f},  {22.5f, 20.5f, 22.5f, 17.5f},
                            {34.5f, 20.5f, 34.5f, 17.5f}, {28.5f, 13.5f, 28.5f, 10.5f}, {18.5f, 10.5f, 21.5f, 10.5f},
                            {38.5f, 16.5f, 35.5f, 16.5f}, {18.5f, 13.5f, 21.5f, 16.5f}, {38.5f, 13.5f, 35.5f, 10.5f}};
    for (const Track& t : tracks) EXPECT_GT(sample(t.x, t.y).diff(sample(t.bx, t.by)), 24) << t.x << "," << t.y;
    // The field's soil and crops and the street's paving on their tiles.
    for (auto [x, y] : {std::pair{25.5f, 26.5f}, {29.5f, 29.5f}}) {
        RGB f = sample(x, y);
        EXPECT_GT(f.diff(grass), 30) << x << "," << y;
        EXPECT_GT(f.r, f.b + 10) << x << "," << y;  // soil and ripe crops are warm
    }
    for (auto [x, y] : {std::pair{44.5f, 28.5f}, {48.5f, 24.5f}, {48.5f, 28.5f}}) {
        RGB s = sample(x, y);
        EXPECT_GT(s.diff(grass), 30) << x << "," << y;
        EXPECT_LT(s.spread(), 30) << x << "," << y;  // grey paving
    }
    // The grove stands out of the grass, its pines darker than the ground.
    RGB grove = sample(58.5f, 23.5f, 4.0f), lawn = sample(52.5f, 23.5f, 4.0f);
    EXPECT_GT(grove.diff(lawn), 20);
    // The walls close the sea at the west and the south edge, in blue over
    // the terrain's dark skirts.
    for (float y : {12.0f, 24.0f, 36.0f}) {
        RGB w = sample(0, y, 1.9f);
        EXPECT_GT(w.b, w.r + 20) << "west " << y;
        RGB skirt = sample(0, y, 0.3f);
        EXPECT_LT(skirt.sum(), w.sum()) << "west " << y;
    }
    for (float x : {12.0f, 30.0f, 50.0f}) {
        RGB w = sample(x, 48, 1.9f);
        EXPECT_GT(w.b, w.r + 20) << "south " << x;
    }
    // The grey sky is gone with the placement phase.
    EXPECT_GT(sample(8, 25, sea()).diff(greySea), 30);
    EXPECT_EQ(glGetError(), (GLenum)GL_NO_ERROR);
}

}  // namespace
