// What lies on the terrain, drawn by the scene's frame: a hand-made 64 x 48
// map with sea along the west and south edges, a coast, a ridge, a rail loop
// with two crossings and an electrified and a high-speed stretch, a farm
// field, a street cross, a grove and two shipping lanes. Saved beside the
// test program in both drawing modes and checked by its pixels.
#include <math.h>

#include <algorithm>

#include "Directories.h"
#include "SceneShot.h"
#include "gui/Window.h"
#include "menus/LoadMenu.h"
#include "menus/MainMenu.h"
#include "res/ModelLoad.h"
#include "tool/SystemTools.h"

using namespace scenetest;

namespace {

// Sea below height 10 west of x = 6 and south of y = 40, a coast rising in
// steps of 3 to the plateau at 14, and a ridge across x = 16.
uint8_t coast(uint32_t x, uint32_t y) {
    int d = std::min((int)x - 6, 40 - (int)y);
    int h = d <= 0 ? 4 : std::min(14, 4 + 3 * d);
    if (x >= 12 && x <= 20 && y >= 4 && y <= 14) h = std::max(h, 14 + 4 - abs((int)x - 16));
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
        makeGame("tiles", coast);
        for (uint32_t y = 0; y < 48; y++) memset(scene.map.tiles[y], 0, 64 * sizeof(KVRTileWord));
        // The rail loop x 24..44, y 6..20 with a line across it at y = 13.
        for (uint32_t x = 25; x < 44; x++) {
            uint32_t stretch = x >= 26 && x <= 36;
            put(x, 6, TRACK | RAIL_X | (stretch ? (uint32_t)RAIL_ELECTRIFIED : 0u));
            put(x, 20, TRACK | RAIL_X | (stretch ? (uint32_t)RAIL_HIGH_SPEED : 0u));
            put(x, 13, TRACK | RAIL_X);
        }
        for (uint32_t y = 7; y < 20; y++) {
            put(24, y, TRACK | RAIL_Y);
            put(44, y, TRACK | RAIL_Y);
        }
        put(24, 13, TRACK | RAIL_X | RAIL_Y);
        put(44, 13, TRACK | RAIL_X | RAIL_Y);
        put(24, 6, TRACK | RAIL_CORNER_11);
        put(44, 6, TRACK | RAIL_CORNER_01);
        put(24, 20, TRACK | RAIL_CORNER_10);
        put(44, 20, TRACK | RAIL_CORNER_00);
        // A field: ripe crop 2 in the west half, young crops in the east.
        for (uint32_t y = 26; y <= 31; y++)
            for (uint32_t x = 26; x <= 33; x++) put(x, y, (TILE_FIELD << 16) | (2 << 8) | (x < 30 ? 200 : 120));
        // A street cross.
        for (uint32_t x = 46; x <= 58; x++) put(x, 30, TILE_STREET << 16);
        for (uint32_t y = 24; y <= 36; y++) put(52, y, TILE_STREET << 16);
        // A grove of grown pines, a row of saplings and one of dead trees.
        for (uint32_t y = 4; y <= 13; y++)
            for (uint32_t x = 52; x <= 58; x++) put(x, y, (TILE_TREE << 16) | (y < 12 ? 200 : y == 12 ? 12 : 0));
        // Shipping lanes east along y = 45 and north along x = 3.
        for (uint32_t x = 2; x <= 50; x++) put(x, 45, TILE_MISC << 16);
        for (uint32_t y = 2; y < 45; y++) put(3, y, (TILE_MISC << 16) | 1);
        kvrMapRebuild(&scene.map);
        sceneStart();
        viewTheWholeMap();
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
    const Place greys[] = {{"grass", 40, 30, NAN},      {"sea", 5, 25, sea()},        {"sea", 30, 43, sea()},
                           {"west wall", 0, 24, 1.9f}, {"south wall", 30, 48, 1.9f}, {"trees", 55.5f, 7.5f, 4.0f}};
    for (const Place& p : greys) {
        RGB c = sample(p.x, p.y, p.z);
        EXPECT_LT(c.spread(), 14) << p.what << " " << c.r << "," << c.g << "," << c.b;
        EXPECT_GT(c.sum(), 45) << p.what;
    }
    RGB greySea = sample(5, 25, sea()), greyGrass = sample(40, 30);
    EXPECT_GT(greySea.diff(greyGrass), 20);

    // The train core brings the colours.
    scene.trainCore = kvrStructureNewL(LOC, &CORE_KIND, 60, 40);
    kvrMapSetColors(&scene.map, 1);
    frame();
    present();
    save("tile-scene");
    RGB grass = sample(40, 30), grass2 = sample(14.5f, 30);
    for (RGB g : {grass, grass2}) {
        EXPECT_GT(g.g, g.r + 4) << g.r << "," << g.g << "," << g.b;
        EXPECT_GT(g.g, g.b + 4) << g.r << "," << g.g << "," << g.b;
    }
    // Water mirrors a blue sky, on the open sea and beside the coast.
    for (auto [x, y] : {std::pair{5.0f, 25.0f}, {30.0f, 43.0f}, {6.0f, 41.0f}}) {
        RGB w = sample(x, y, sea());
        EXPECT_GT(w.b, w.r + 30) << x << "," << y;
        EXPECT_GT(w.b, w.g + 5) << x << "," << y;
        EXPECT_GT(w.diff(grass), 60) << x << "," << y;
    }
    // The ridge: its west face turned from the light is darker than the
    // flat ground and than its east face.
    RGB east = sample(18, 9), west = sample(14, 9), westFlat = sample(10.5f, 9);
    EXPECT_GT(east.sum(), west.sum() + 12);
    EXPECT_LT(west.sum(), westFlat.sum() - 6);
    // Rails differ from the ground beside them: plain, electrified,
    // high-speed, the curves and the crossings.
    struct Track {
        float x, y, bx, by;
    };
    const Track tracks[] = {{28.5f, 6.5f, 28.5f, 9.5f},   {40.5f, 6.5f, 40.5f, 9.5f},  {28.5f, 20.5f, 28.5f, 17.5f},
                            {40.5f, 20.5f, 40.5f, 17.5f}, {34.5f, 13.5f, 34.5f, 10.5f}, {24.5f, 10.5f, 27.5f, 10.5f},
                            {44.5f, 16.5f, 41.5f, 16.5f}, {24.5f, 13.5f, 27.5f, 16.5f}, {44.5f, 13.5f, 41.5f, 10.5f},
                            {24.6f, 6.6f, 26.5f, 8.5f},   {44.4f, 20.4f, 42.5f, 18.5f}};
    for (const Track& t : tracks) EXPECT_GT(sample(t.x, t.y).diff(sample(t.bx, t.by)), 20) << t.x << "," << t.y;
    // The field's ripe and young crops and the street's paving on their tiles.
    for (auto [x, y] : {std::pair{27.5f, 27.5f}, {28.5f, 30.5f}}) {
        RGB f = sample(x, y);
        EXPECT_GT(f.diff(grass), 30) << x << "," << y;
        EXPECT_GT(f.r, f.b + 20) << x << "," << y;  // ripe grain is warm
    }
    for (auto [x, y] : {std::pair{31.5f, 27.5f}, {32.5f, 30.5f}}) {
        RGB f = sample(x, y);
        EXPECT_GT(f.diff(grass), 30) << x << "," << y;
        // Brown tilled soil between the young crops.
        EXPECT_GT(f.r, f.b + 10) << x << "," << y;
        EXPECT_LT(f.g, grass.g - 15) << x << "," << y;
    }
    for (auto [x, y] : {std::pair{48.5f, 30.5f}, {52.5f, 26.5f}, {52.5f, 30.5f}}) {
        RGB s = sample(x, y);
        EXPECT_GT(s.diff(grass), 30) << x << "," << y;
        EXPECT_LT(s.spread(), 30) << x << "," << y;  // grey paving
    }
    // The grove stands out of the grass.
    RGB grove = sample(55.5f, 7.5f, 4.0f), lawn = sample(48.5f, 7.5f, 4.0f);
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
    EXPECT_GT(sample(5, 25, sea()).diff(greySea), 30);
    // Close up (zoom 8): the catenary's masts and wire stand over the
    // electrified stretch only.
    scene.camera.view.target.value = V3{31, 16, 3.5f};
    scene.camera.view.zoom.value = 8;
    frame();
    present();
    save("tile-scene-close");
    // Yellow wire pixels in the screen box over a stretch of the y = 6 line.
    auto wire = [&](float x0, float x1) {
        GuiPoint a = at(x0, 6, 3.5f), b = at(x1, 7, 4.2f);
        int n = 0;
        for (int y = std::max(0, std::min(a.y, b.y)); y <= std::min(H - 1, std::max(a.y, b.y)); y++)
            for (int x = std::max(0, std::min(a.x, b.x)); x <= std::min(W - 1, std::max(a.x, b.x)); x++) {
                const uint8_t* q = &painted[((size_t)y * W + x) * 4];
                n += q[0] > 150 && q[1] > 110 && q[2] < 90;
            }
        return n;
    };
    EXPECT_GT(wire(27, 35), 40);
    EXPECT_EQ(wire(38.5f, 43), 0);
    EXPECT_EQ(glGetError(), (GLenum)GL_NO_ERROR);
}

// A save loaded from the main menu's Load Game, and over a running game
// from the Save/Load window: its very first frame shows the grove the saved
// game showed. A load builds no chunk; the frame that first draws a chunk
// builds it, its trees with it.
TEST_F(TileScene, TheFirstFrameOfALoadedGameDrawsItsTrees) {
    ASSERT_EQ(system("rm -rf saves"), 0);
    sceneInit0("grove");
    smallgame::build(true);
    // A grove of grown pines west of x = 24 on the tiles no structure holds.
    for (uint32_t y = 13; y < smallgame::HEIGHT; y++)
        for (uint32_t x = 14; x < 30; x++)
            if (!scene.map.structureGrid[y][x]) scene.map.tiles[y][x] = x < 24 ? (TILE_TREE << 16) | 200 : 0;
    kvrMapMarkAllDirty(&scene.map);
    sceneStart();
    // Paused and calm: nothing moves from one frame to the next. The pane
    // shows as a loaded paused game shows it.
    scene.ss.paused = 1;
    sceneShowPausePane(true);
    scene.power.wind.level = 0;
    scene.camera.view.target.value = V3{20, 17, 4};
    scene.camera.view.zoom.value = 16;
    for (int i = 0; i < 3; i++) frame();
    present();
    save("tile-scene-before-save");
    const std::vector<uint8_t> saved = painted;
    ASSERT_GT(scene.map.layers.treesDrawn, 40u);
    sceneSaveFileL("grove");
    // The grove's box on the window: its corners on the ground and 1.5 above.
    int x0 = W, y0 = H, x1 = 0, y1 = 0;
    for (float x : {14.0f, 24.0f})
        for (float y : {13.0f, 24.0f})
            for (float dz : {0.0f, 1.5f}) {
                const GuiPoint p = at(x, y, kvrMapHeightAt(&scene.map, V2{x, y}) + dz);
                x0 = std::min(x0, p.x), y0 = std::min(y0, p.y), x1 = std::max(x1, p.x), y1 = std::max(y1, p.y);
            }
    x0 = std::max(x0, 0), y0 = std::max(y0, 0), x1 = std::min(x1, W - 1), y1 = std::min(y1, H - 1);
    ASSERT_GT((x1 - x0) * (y1 - y0), 20000) << "the grove is out of view";
    const auto differing = [&] {
        int n = 0;
        for (int y = y0; y <= y1; y++)
            for (int x = x0; x <= x1; x++) {
                const uint8_t *a = &saved[((size_t)y * W + x) * 4], *b = paintedAt(x, y);
                n += abs(a[0] - b[0]) + abs(a[1] - b[1]) + abs(a[2] - b[2]) > 24;
            }
        return n;
    };
    // Through the page's own Load button, as a click gives it.
    const auto clickLoad = [](Component* page) {
        ASSERT_NE(page, nullptr);
        auto* load = reinterpret_cast<Button*>(page->find(page, componentNameIs, "lmLoad"));
        ASSERT_NE(load, nullptr);
        textInputLabelSet(reinterpret_cast<LoadMenu*>(load->data)->nameInput, "grove");
        load->action(load);
    };
    const char* const ways[] = {"from the main menu", "over the running game"};
    for (const char* way : ways) {
        SCOPED_TRACE(way);
        if (way == ways[0]) {
            dispose(&scene.disposable);
            runHandler = KVRRunHandler{};
            TrainMenu* front = trainMenuInit(0);
            mainMenuInit(front);
            Component* root = &front->stack.component;
            auto* mmLoad = reinterpret_cast<Button*>(root->find(root, componentNameIs, "mmLoad"));
            ASSERT_NE(mmLoad, nullptr);
            mmLoad->action(mmLoad);
            // The menu screen draws its backdrop for a few frames first.
            for (int i = 0; i < 3; i++) {
                rateLimiter.next = NAN;
                trainMenuRun(front);
            }
            clickLoad(front->page);
        } else {
            saveLoadAction();
            Window* w = kvrSystemSaveLoadWindow();
            ASSERT_NE(w, nullptr);
            clickLoad(w->component.find(&w->component, componentNameIs, "loadMenu"));
            EXPECT_EQ(kvrSystemSaveLoadWindow(), nullptr);
        }
        ASSERT_EQ(runHandler.run, sceneRun);
        ASSERT_STREQ(scene.saveName, "grove");
        present();
        save(way == ways[0] ? "tile-scene-menu-load" : "tile-scene-game-load");
        EXPECT_GT(scene.map.layers.treesDrawn, 40u);
        // The saved game's picture there (a grove missing differs in hundreds).
        EXPECT_LT(differing(), 40) << "box " << x0 << "," << y0 << " " << x1 << "," << y1;
    }
    EXPECT_EQ(glGetError(), (GLenum)GL_NO_ERROR);
    ASSERT_EQ(system("rm -rf saves"), 0);
}

}  // namespace
