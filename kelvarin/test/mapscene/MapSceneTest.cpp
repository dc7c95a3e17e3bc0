// A fixture game on a hand-made 64 x 48 map, drawn by the scene's own frame
// in the drawing mode KVR_TEST_VBO names (ctest runs both), read back before
// the swap, saved beside the test program and checked by its pixels.
#include <math.h>

#include <algorithm>

#include "MapGen.h"
#include "tool/SystemTools.h"
#include "SceneShot.h"
#include "../world/WorldConfs.h"
#include "res/ModelLoad.h"
#include "TestTrain.h"
#include "vehicles/Train.h"

using namespace scenetest;

namespace {

// A plateau at 15, a ridge (east face to the light, west face away), a
// basin below the sea and a snowy peak.
uint8_t landscape(uint32_t x, uint32_t y) {
    int h = 15;
    if (y >= 4 && y <= 22) h = 15 + std::max(0, 4 - abs((int)x - 10));
    int bx = std::max({0, 33 - (int)x, (int)x - 37}), by = std::max({0, 13 - (int)y, (int)y - 17});
    if (x >= 23 && x <= 47 && y >= 3 && y <= 27) h = std::min(15, 5 + std::max(bx, by));
    int d = std::max(abs((int)x - 52), abs((int)y - 34));
    return (uint8_t)std::max(h, 42 - 3 * d);
}

class MapScene : public ShotGame {
protected:
    static void SetUpTestSuite() { useDrawingMode(); }
    void start() {
        makeGame("fixture", landscape);
        KVRDeposit ore{20, 36, DEPOSIT_TYPE_ORE, 0};
        pListAddV(&scene.map.depositList, 1, &ore);
        sceneStart();
        viewTheWholeMap();
    }
};

TEST_F(MapScene, TheGameDrawsItsMapInGreysThenInColour) {
    start();
    ASSERT_EQ(scene.view, &scene.camera.view.component);
    EXPECT_EQ(scene.map.colours[1], kvrMapGrey(scene.map.baseColours[1]));
    // The mouse over tile (44, 8): the camera picks it in the frame.
    frame();
    GuiPoint hover = at(44.5f, 8.5f);
    glfwSetMousePos(hover.x, hover.y);
    frame();
    present();
    save("map-scene-grey");
    EXPECT_EQ(scene.camera.view.cursor.x, 44);
    EXPECT_EQ(scene.camera.view.cursor.y, 8);
    for (auto [x, y] : {std::pair{24.0f, 40.0f}, {35.0f, 15.0f}, {12.0f, 13.0f}}) {
        RGB g = sample(x, y);
        EXPECT_NEAR(g.r, g.g, 12) << x << "," << y;
        EXPECT_NEAR(g.g, g.b, 12) << x << "," << y;
        EXPECT_GT(g.sum(), 60) << x << "," << y;
    }
    // The marker over the deposit is in the ore's colour: redder than any grey.
    V3 m{20.5f, 36.5f, kvrMapHeightAt(&scene.map, V2{20.5f, 36.5f})};
    kvrViewProjectPoint(&scene.camera.view, &m);
    GuiPoint o = componentToGUI(&scene.camera.view.component, GuiPoint{0, 0});
    int reddish = 0;
    for (int y = o.y + (int)m.y - 48; y < o.y + (int)m.y; y++)
        for (int x = o.x + (int)m.x - 16; x < o.x + (int)m.x + 16; x++) {
            const uint8_t* q = &painted[((size_t)y * W + x) * 4];
            reddish += q[0] > q[2] + 10;
        }
    EXPECT_GT(reddish, 100);
    // The stippled cursor: the frame with the mouse away differs only there.
    std::vector<uint8_t> withCursor = painted;
    glfwSetMousePos(W - 40, 100);  // off the map, inside the view
    frame();
    present();
    // Within the view (the bars around it show the running game).
    int near = 0, far = 0, fx0 = W, fx1 = 0, fy0 = H, fy1 = 0;
    GuiPoint a = at(44, 8), b = at(45, 9);
    const Component& view = scene.camera.view.component;
    for (int y = o.y; y < o.y + view.h; y++)
        for (int x = o.x; x < o.x + view.w; x++) {
            if (!memcmp(&painted[((size_t)y * W + x) * 4], &withCursor[((size_t)y * W + x) * 4], 3)) continue;
            bool inside = x >= std::min(a.x, b.x) - 40 && x <= std::max(a.x, b.x) + 40 &&
                          y >= std::min(a.y, b.y) - 40 && y <= std::max(a.y, b.y) + 40;
            (inside ? near : far)++;
            if (!inside) {
                fx0 = std::min(fx0, x), fx1 = std::max(fx1, x), fy0 = std::min(fy0, y), fy1 = std::max(fy1, y);
            }
        }
    EXPECT_GT(near, 20);
    // Off the map the pick lands on the continued border, and that cursor's
    // corners clamp onto the map's edge: a few pixels there.
    EXPECT_LT(far, 30) << fx0 << ".." << fx1 << " x " << fy0 << ".." << fy1 << " view at " << o.x << "," << o.y;

    // Placing the train core brings the colours.
    scene.trainCore = kvrStructureNewL(LOC, &CORE_KIND, 10, 40);
    kvrMapSetColors(&scene.map, 1);
    frame();
    present();
    save("map-scene");
    RGB plateau = sample(24, 40), east = sample(12, 13), eastFlat = sample(16.5f, 13), west = sample(8, 13),
        westFlat = sample(3.5f, 13), basin = sample(35, 15, scene.sea.level * 0.25f), snow = sample(52, 34);
    EXPECT_GT(plateau.g, plateau.r + 4);
    EXPECT_GT(plateau.g, plateau.b + 4);
    EXPECT_GT(east.sum(), eastFlat.sum() + 6);
    EXPECT_LT(west.sum(), westFlat.sum() - 6);
    EXPECT_GT(basin.b, basin.r + 20);  // the basin below the sea level holds water
    EXPECT_GT(std::min({snow.r, snow.g, snow.b}), 170);
    EXPECT_EQ(glGetError(), (GLenum)GL_NO_ERROR);
}

// The event log takes the camera to a building and to a rectangle.
TEST_F(MapScene, EventLogMovesTheCamera) {
    start();
    KVRStructure* s = kvrStructureNewL(LOC, &CORE_KIND, 10, 20);
    s->z = 16;
    KVREventSubject subject{};
    subject.object = &s->disposable;
    KVREventLogEntry* e = kvrEventLogF(&scene.eventLog, 0, "Built");
    e->subjectKind = KVR_EVENT_SUBJECT_BUILDING;
    e->subject = subject;
    kvrEventLogGoTo(e);
    EXPECT_EQ(scene.camera.view.target.value.x, 11.5f);
    EXPECT_EQ(scene.camera.view.target.value.y, 21.5f);
    EXPECT_EQ(scene.camera.view.target.value.z, 4.0f);
    e->subjectKind = KVR_EVENT_SUBJECT_RECT;
    e->subject.rect = {50, 30, 4, 8};
    kvrEventLogGoTo(e);
    EXPECT_EQ(scene.camera.view.target.value.x, 52.0f);
    EXPECT_EQ(scene.camera.view.target.value.y, 34.0f);
    EXPECT_FLOAT_EQ(scene.camera.view.target.value.z, 42 * 0.25f);
}

// The event log's go-to (its hotkey here) takes the camera to where the
// train that logged the entry stands now: along its path, or in its depot.
TEST_F(MapScene, EventLogMovesTheCameraToATrain) {
    start();
    KVRStructure* depot = kvrStructureNewL(LOC, &CORE_KIND, 30, 40);
    depot->z = 30;
    kvrKeys.Camera_Go_To_Last_Event[0] = VK_F9;
    const struct {
        const char* where;
        std::vector<KVRPathNode> nodes;
        uint64_t position;
        bool inDepot;
        V3 target;
    } cases[] = {
        // Half way from the west side of (4, 5) to the west side of (5, 5).
        {"half a step along the path", {{4, 5, 20, 0, 2, 0}, {5, 5, 24, 0, 2, 0}}, 0x80000, false, {4.5f, 5.5f, 5.75f}},
        {"at the path's second node", {{4, 5, 20, 0, 2, 0}, {5, 5, 24, 0, 2, 0}}, 0x100000, false, {5.0f, 5.5f, 6.25f}},
        {"in its depot", {}, 0, true, {31.5f, 41.5f, 7.75f}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.where);
        Train* t = testtrain::testTrainNewL(&scene.map.paths, c.nodes, c.position, 0);
        if (c.inDepot) t->depot = depot;
        scene.camera.view.target.value = V3{32, 24, 0};
        trainEventF(t, KVREVQ_STUCK, "Train %s is stuck", "T01");
        scene.eventLog.readPos = (uint32_t)scene.eventLog.entries.count;  // nothing on show: the last entry
        press(VK_F9);
        frame();
        releaseAll();
        const V3 at = scene.camera.view.target.value;
        EXPECT_FLOAT_EQ(at.x, c.target.x);
        EXPECT_FLOAT_EQ(at.y, c.target.y);
        EXPECT_FLOAT_EQ(at.z, c.target.z);
        t->depot = nullptr;
        dispose(&t->disposable);
    }
}

// A click with the mouse on a tile of a structure, picked through the
// camera, hands the structure that tile.
struct HeardClick {
    KVRStructure* s;
    uintptr_t x, y;
    int calls;
};
HeardClick heard;

TEST_F(MapScene, AClickOnAStructureHandsItTheClickedTile) {
    start();
    KVRStructure* s = kvrStructureNewL(LOC, &CORE_KIND, 20, 30);  // tiles 20..22 x 30..32
    kvrMapSetArea(&scene.map, s->rect, 0x45D00000, s);
    s->select = [](KVRStructure* st, uintptr_t x, uintptr_t y) { heard = {st, x, y, heard.calls + 1}; };
    heard = {};
    frame();  // the view's matrices, for the points below
    const struct {
        int32_t x, y;
    } tiles[] = {{20, 30}, {22, 31}, {21, 32}};
    // The pointer is put back before each frame: the window system may still
    // deliver the motion of an earlier move while a frame is drawn.
    auto frameAt = [&](GuiPoint p, uint8_t left) {
        glfwSetMousePos(p.x, p.y);
        mbState[MB_LEFT] = left;
        frame();
        mbState[MB_LEFT] = 0;
    };
    int calls = 0;
    for (const auto& k : tiles) {
        const GuiPoint p = at(k.x + 0.5f, k.y + 0.5f);
        frameAt(p, 0);
        ASSERT_EQ(scene.camera.view.cursor.x, k.x);
        ASSERT_EQ(scene.camera.view.cursor.y, k.y);
        frameAt(p, INPUT_PRESSED | INPUT_HELD);
        EXPECT_EQ(heard.calls, calls) << "a press is no click";
        frameAt(p, INPUT_RELEASED);
        EXPECT_EQ(heard.calls, ++calls) << k.x << ", " << k.y;
        EXPECT_EQ(heard.s, s);
        EXPECT_EQ(heard.x, (uintptr_t)k.x);
        EXPECT_EQ(heard.y, (uintptr_t)k.y);
    }
    glfwSetMousePos(0, 0);  // over the top bar, out of the next test's view
}

// The new game's docks and town hall stand on the map as their catalogue
// models: the frame with a model and the frame without it differ around it.
TEST_F(MapScene, TheNewGamesDocksAndTownHallDrawTheirModels) {
    testdir::DriverBlocks driverBlocks;
    kvrUseApplicationDir();
    modelLoad();
    kvrUseUserDir();
    KVRGameConf conf = worldStartGameConf(1);
    testing::internal::CaptureStdout();
    sceneInit(&conf);
    testing::internal::GetCapturedStdout();
    ASSERT_TRUE(disposableIsLive(&scene.disposable));
    // The contracts window a new game opens would hide part of the map.
    closeAllWindowsAction(nullptr);
    struct Case {
        const char* name;
        KVRStructure* s;
        Model* model;
    } cases[] = {
        {"export dock", scene.exportDock, &models.structures.export},
        {"import dock", scene.importDock, &models.structures.import},
        {"town hall", scene.townHall, &models.structures.townHall},
    };
    for (const Case& c : cases) {
        ASSERT_NE(c.model->mesh, nullptr) << c.name;
        float cx = c.s->rect.x + c.s->rect.w * 0.5f, cy = c.s->rect.y + c.s->rect.h * 0.5f;
        scene.camera.view.target.value = V3{cx, cy, kvrMapHeightAt(&scene.map, V2{cx, cy})};
        scene.camera.view.zoom.value = 4;
        frame();
        present();
        save((std::string("new-game-") + (c.s == scene.townHall ? "town-hall" : "dock")).c_str());
        std::vector<uint8_t> with = painted;
        OVO* mesh = c.model->mesh;
        c.model->mesh = nullptr;  // the stand-in draws nothing without its mesh
        present();
        c.model->mesh = mesh;
        GuiPoint o = at(cx, cy);
        int changed = 0;
        for (int y = std::max(0, o.y - 120); y < std::min(H, o.y + 60); y++)
            for (int x = std::max(0, o.x - 120); x < std::min(W, o.x + 120); x++)
                changed += memcmp(&painted[((size_t)y * W + x) * 4], &with[((size_t)y * W + x) * 4], 3) != 0;
        EXPECT_GT(changed, 400) << c.name << " at " << c.s->rect.x << ", " << c.s->rect.y;
    }
    dispose(&scene.disposable);
    dispose(&modelOwner);
    EXPECT_EQ(glGetError(), (GLenum)GL_NO_ERROR);
}

}  // namespace
