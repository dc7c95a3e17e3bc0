// The rail network drawn by the game's own frame, in the drawing mode
// KVR_TEST_VBO names (ctest runs both): signals held and not, the signal
// arrows, a bridge, a tunnel, the Train Core and a turntable, with no GL
// error, read back before the swap and checked by its pixels.
#include <lodepng.h>

#include "DrawModes.h"
#include "GL/ARB_vertex_buffer_object.h"
#include "RailFixture.h"
#include "res/ModelLoad.h"
#include "structures/Portal.h"
#include "structures/Turntable.h"

using namespace railtest;

namespace {

std::vector<uint8_t> painted;
void capture() { readBackFrame(painted); }

class RailDraw : public RailGame {
protected:
    static void SetUpTestSuite() {
        if (testdir::vboMode()) glVBOExtInit();
        testdir::DriverBlocks blocks;
        kvrUseApplicationDir();
        modelLoad();
        kvrUseUserDir();
        glFrontFace(GL_CW);
    }
    static void TearDownTestSuite() { dispose(&modelOwner); }
    void present() {
        rateLimiter.next = NAN;
        sceneFramePainted = capture;
        frame();
        sceneFramePainted = nullptr;
    }
    GuiPoint at(float x, float y, float z) {
        KVRView* v = &scene.camera.view;
        V4 s = kvrViewToScreen(v, V4{x, y, z, 1});
        GuiPoint o = componentToGUI(&v->component, GuiPoint{0, 0});
        return GuiPoint{o.x + (int32_t)s.x, o.y + (int32_t)s.y};
    }
    // Pixels around a world point whose colour passes the test.
    template <class F>
    int count(float x, float y, float z, int radius, F f) {
        GuiPoint p = at(x, y, z);
        int n = 0;
        for (int dy = -radius; dy <= radius; dy++)
            for (int dx = -radius; dx <= radius; dx++) {
                const int px = p.x + dx, py = p.y + dy;
                if (px < 0 || py < 0 || px >= W || py >= H) continue;
                const uint8_t* q = &painted[((size_t)py * W + px) * 4];
                n += f(q[0], q[1], q[2]);
            }
        return n;
    }
    void save(const char* name) {
        std::string path = selfDir() + "/" + name + (glVBOEnabled ? "-vbo.png" : "-dl.png");
        EXPECT_EQ(lodepng_encode32_file(path.c_str(), painted.data(), W, H), 0u) << path;
    }
};

}  // namespace

TEST_F(RailDraw, TheRailNetworkDraws) {
    testdir::DriverBlocks blocks;
    startRail();
    KVRPortalInfo bridge{{18, 12}, {24, 12}, 26, 0, 1, 0}, tunnel{{27, 9}, {27, 15}, 20, 3, 0, 0};
    kvrBridgeNewL(LOC, &bridge);
    kvrTunnelNewL(LOC, &tunnel);
    lay(6, 23, RAIL_X);
    kvrTurntableNewL(LOC, 5, 23, 2);
    signals[0]->holdTimer = 60;  // held: green arrow
    scene.playerOverlay |= 2;   // the signal arrows shown
    scene.overlay |= 2;
    scene.camera.view.target.value = V3{18, 10, 5};
    scene.camera.view.zoom.value = 16;
    frame();
    while (glGetError() != GL_NO_ERROR) {
    }
    present();
    EXPECT_EQ(glGetError(), (GLenum)GL_NO_ERROR);
    save("rail-network");
    const float ground = GROUND * 0.25f;
    auto green = [](int r, int g, int b) { return g > r + 40 && g > b + 40; };
    auto red = [](int r, int g, int b) { return r > g + 40 && r > b + 40; };
    // The held signal's arrow is green, the others red.
    EXPECT_GT(count(12.5f, 2.5f, ground, 10, green), 10);
    EXPECT_GT(count(24.5f, 2.5f, ground, 10, red), 10);
    EXPECT_EQ(count(24.5f, 2.5f, ground, 10, green), 0);
    // The core's model stands over its tiles: not the terrain's colour.
    auto notGrass = [](int r, int g, int b) { return !(g > r + 10 && g > b + 5); };
    EXPECT_GT(count(18.0f, 6.0f, ground + 0.5f, 12, notGrass), 200);
    // The bridge deck lies above the terrain between its ends.
    EXPECT_GT(count(21.0f, 12.5f, 26 * 0.25f, 6, notGrass), 60);
    // Without the arrows the signal tiles show no arrow colours.
    scene.overlay &= ~2u;
    scene.playerOverlay &= ~2u;
    present();
    save("rail-network-no-arrows");
    EXPECT_EQ(count(24.5f, 2.5f, ground, 10, red), 0);
    EXPECT_EQ(glGetError(), (GLenum)GL_NO_ERROR);
}
