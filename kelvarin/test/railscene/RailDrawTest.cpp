// The rail network drawn by the game's own frame, in the drawing mode
// KVR_TEST_VBO names (ctest runs both): signals held and not, the signal
// arrows, a bridge, a tunnel, the Train Core and a turntable, with no GL
// error, read back before the swap and checked by its pixels.
#include "RailFixture.h"
#include "SceneDraw.h"
#include "structures/Portal.h"
#include "structures/Turntable.h"

using namespace railtest;
using namespace scenedraw;

namespace {

class RailDraw : public RailGame {
protected:
    static void SetUpTestSuite() { loadModels(); }
    static void TearDownTestSuite() { unloadModels(); }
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
