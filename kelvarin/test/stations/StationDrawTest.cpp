// Stations drawn by the game's own frame, in the drawing mode KVR_TEST_VBO
// names (ctest runs both): each compiles its display list once and again
// after a lengthening or a conversion, with no GL error; the Reconnect
// tool's preview square and connection strip over the hovered building.
#include "SceneDraw.h"
#include "StationFixture.h"
#include "glfw2.h"

using namespace stationtest;
using namespace scenedraw;

namespace {

class StationDraw : public StationGame {
protected:
    static void SetUpTestSuite() { loadModels(); }
    static void TearDownTestSuite() { unloadModels(); }
    void look() {
        scene.camera.view.target.value = V3{14, 16, 5};
        scene.camera.view.zoom.value = 9;
        frame();
        while (glGetError() != GL_NO_ERROR) {
        }
    }
};

// The ground is grey until a Train Core is placed; the station models are not.
const auto coloured = [](int r, int g, int b) {
    const int hi = r > g ? (r > b ? r : b) : (g > b ? g : b), lo = r < g ? (r < b ? r : b) : (g < b ? g : b);
    return hi - lo > 30;
};

}  // namespace

TEST_F(StationDraw, EachStationCompilesOnceAndAgainAfterAChange) {
    testdir::DriverBlocks blocks;
    start();
    look();
    const float ground = GROUND * 0.25f;
    // Bare ground where the stations will stand.
    present();
    const int bareLong = count(12.0f, 17.5f, ground + 0.3f, 14, coloured);
    KVRTrainStation* longOne = station(10, 17, 4, 0, mill);
    KVRTrainStation* fast = station(18, 13, 3, TS_VERTICAL | TS_HIGH_SPEED);
    KVRTrainStation* single = station(6, 14, 1);
    const uint32_t compiles = tsCompileCount;
    present();
    EXPECT_EQ(glGetError(), (GLenum)GL_NO_ERROR);
    save("stations");
    EXPECT_EQ(tsCompileCount - compiles, 3u);
    for (const KVRTrainStation* t : {longOne, fast, single}) {
        EXPECT_NE(t->displayList, 0u);
        EXPECT_EQ(t->displayListDirty, 0);
    }
    EXPECT_GT(count(12.0f, 17.5f, ground + 0.3f, 14, coloured), bareLong + 100);
    EXPECT_GT(count(18.5f, 14.5f, ground + 0.3f, 10, coloured), 80);
    EXPECT_GT(count(6.5f, 14.5f, ground + 0.3f, 6, coloured), 30);
    // Later frames call the lists.
    present();
    present();
    EXPECT_EQ(tsCompileCount - compiles, 3u);
    // A lengthening and a conversion each compile their station once more.
    kvrTrainStationExtend(single, 7, 14, 2);
    tsConvert(&longOne->base, 10, 17, 1, 0, nullptr);
    tsConvert(&fast->base, 18, 13, 1, 1, nullptr);  // electrifying keeps the model
    present();
    present();
    EXPECT_EQ(tsCompileCount - compiles, 5u);
    EXPECT_EQ(glGetError(), (GLenum)GL_NO_ERROR);
    save("stations-changed");
    EXPECT_GT(count(8.0f, 14.5f, ground + 0.3f, 10, coloured), 60);
    // A station out of sight compiles nothing.
    scene.camera.view.target.value = V3{28, 2, 5};
    scene.camera.view.zoom.value = 2;
    kvrTrainStationExtend(single, 9, 14, 1);
    present();
    EXPECT_EQ(tsCompileCount - compiles, 5u);
    EXPECT_EQ(single->displayListDirty, 1);
}

// The armed tool with the mouse over the Steel Mill: a white square on the
// hovered tile (the mill is in range) and the strip from the station to the
// mill; over a building out of range, a red square.
TEST_F(StationDraw, TheReconnectPreviewSquareAndStripDraw) {
    testdir::DriverBlocks blocks;
    start();
    look();
    KVRTrainStation* t = station(10, 15, 3);
    stationSelect(t);
    tsReconn(nullptr, t);
    ASSERT_EQ(t->reconnecting, 1);
    const float ground = GROUND * 0.25f;
    auto hover = [&](float x, float y) {
        const GuiPoint p = at(x, y, ground);
        glfwSetMousePos(p.x, p.y);
        frame();
        frame();
    };
    // Move the station's window out of the way of the mill.
    Window* w = reinterpret_cast<Window*>(t->window);
    w->component.x = 0;
    w->component.y = H - w->component.h;
    hover(11.5f, 11.5f);
    const KVRStationTool* tool = reinterpret_cast<const KVRStationTool*>(scene.tool);
    ASSERT_NE(tool, nullptr);
    present();
    ASSERT_EQ(tool->cursorValid, 1) << "the view did not hear the mouse";
    EXPECT_EQ(tool->cursorTile[0], 11);
    EXPECT_EQ(tool->cursorTile[1], 11);
    EXPECT_EQ(glGetError(), (GLenum)GL_NO_ERROR);
    save("reconnect-preview");
    auto white = [](int r, int g, int b) { return r > 230 && g > 230 && b > 230; };
    auto strip = [](int r, int g, int b) { return abs(r - 0xCC) < 24 && abs(g - 0xAA) < 24 && abs(b - 0x88) < 24; };
    auto red = [](int r, int g, int b) { return r > 180 && g < 60 && b < 60; };
    EXPECT_GT(count(11.5f, 11.5f, ground, 16, white), 20);
    EXPECT_GT(count(11.5f, 13.5f, ground, 24, strip), 10);
    // Out of range: a red square.
    KVRStructure* hall = scene.townHall;
    scene.camera.view.target.value = V3{20, 24, 5};
    frame();
    hover(hall->rect.x + 0.5f, hall->rect.y + 0.5f);
    present();
    ASSERT_EQ(tool->cursorValid, 1);
    save("reconnect-preview-refused");
    EXPECT_GT(count(hall->rect.x + 0.5f, hall->rect.y + 0.5f, ground, 16, red), 20);
    EXPECT_EQ(glGetError(), (GLenum)GL_NO_ERROR);
}

// The error popup's tile marker: a pulsing red outline on the tile where a
// refusal points on the map, and nothing, not even the corner heights beside
// it, for a point off the map, such as the one a made-up NetTSReconnect
// names (its largest point once overflowed the tile's corner arithmetic).
TEST_F(StationDraw, TheErrorMarkerDrawsOnTheMapAndNothingOffIt) {
    testdir::DriverBlocks blocks;
    start();
    scene.camera.view.target.value = V3{6, 8, 5};
    scene.camera.view.zoom.value = 9;
    frame();
    const float ground = GROUND * 0.25f;
    const auto reddish = [](int r, int g, int b) { return r > g + 50 && r > b + 50; };
    present();
    const int bare = count(6.5f, 12.5f, ground, 10, reddish);
    errorMessageShowAt(6, 12, "Marked");
    // The popup stands in the middle of the view: away from the tile.
    scene.errors.popup.component.y = 0;
    present();
    save("error-marker");
    EXPECT_GT(count(6.5f, 12.5f, ground, 10, reddish), bare + 15);
    EXPECT_EQ(glGetError(), (GLenum)GL_NO_ERROR);
    const int32_t off[][2] = {{INT32_MAX, INT32_MAX}, {-1, 12}, {6, -1}, {32, 12}, {INT32_MIN, 0}};
    for (const auto& p : off) {
        SCOPED_TRACE(std::to_string(p[0]) + " " + std::to_string(p[1]));
        errorMessageShowAt(p[0], p[1], "Off the map");
        scene.errors.popup.component.y = 0;
        int32_t tile[2];
        EXPECT_FALSE(errorMarkerTile(&scene.errors, &scene.map, tile));
        present();
        EXPECT_EQ(count(6.5f, 12.5f, ground, 10, reddish), bare);
        EXPECT_EQ(count(-0.5f, 12.5f, ground, 10, reddish), 0);
        EXPECT_EQ(glGetError(), (GLenum)GL_NO_ERROR);
    }
}
