// The structure build tool's footprint preview drawn by the scene's own
// frame, in the drawing mode KVR_TEST_VBO names: the restriction window's
// test placement of a Sawmill over dry flat land (blue) and over the sea
// (red). The frames are saved beside the test program.
#include <gtest/gtest.h>

#include <algorithm>

#include "SceneShot.h"
#include "WindowShot.h"
#include "gui/Button.h"
#include "structures/Sawmill.h"
#include "tool/StructureBuild.h"

using namespace scenetest;

namespace {

constexpr uint8_t GROUND = 20;
// Dry land east of corner column 20, the sea west of it.
uint8_t shore(uint32_t x, uint32_t) { return x >= 20 ? GROUND : 4; }

bool red(const uint8_t* p) { return p[0] > 170 && p[1] < 70 && p[2] < 70; }
bool blue(const uint8_t* p) { return p[2] > 170 && p[0] < 90 && p[1] < 120; }

// Holds the tool's mouse as a view would report it, each frame after the
// step cleared it and before the tool's own render entry (100).
struct Hover {
    Disposable d;
    KVRCursor cur;
};
void hoverRender(void* o) {
    if (StructureBuildTool* t = structureBuildCurrent()) {
        t->active = 1;
        t->cur = static_cast<Hover*>(o)->cur;
    }
}

class BuildToolDraw : public ShotGame {
protected:
    static void SetUpTestSuite() { useDrawingMode(); }
    // Pixels inside the screen rectangle of tiles (x0..x1, y0..y1) passing the test.
    template <class F>
    int inTiles(float x0, float y0, float x1, float y1, F&& test) {
        const GuiPoint c[4] = {at(x0, y0), at(x1, y0), at(x1, y1), at(x0, y1)};
        int px0 = W, px1 = 0, py0 = H, py1 = 0;
        for (const GuiPoint& p : c) {
            px0 = std::min(px0, p.x), px1 = std::max(px1, p.x);
            py0 = std::min(py0, p.y), py1 = std::max(py1, p.y);
        }
        // The middle half of the box: inside the footprint's quad whatever the tilt.
        const int qx = (px1 - px0) / 4, qy = (py1 - py0) / 4;
        int n = 0;
        for (int y = std::max(0, py0 + qy); y <= std::min(H - 1, py1 - qy); y++)
            for (int x = std::max(0, px0 + qx); x <= std::min(W - 1, px1 - qx); x++)
                if (test(paintedAt(x, y))) n++;
        return n;
    }
};

TEST_F(BuildToolDraw, TheFootprintPreviewsBlueWhereItFitsAndRedOverWater) {
    testdir::DriverBlocks driverBlocks;
    makeGame("buildtool-draw", shore);
    for (uint32_t y = 0; y < scene.map.height; y++)
        memset(scene.map.tiles[y], 0, sizeof(KVRTileWord) * scene.map.width);
    kvrMapSetColors(&scene.map, 1);
    sceneStart();
    scene.camera.view.target.value = V3{24, 24, GROUND * 0.25f};
    scene.camera.view.zoom.value = 9;
    frame();  // lays the game screen out

    Component* w = structureBuildRestrictionWindowNew(&sawmillCard);
    bindDisposal(&scene.disposable, &w->disposable);
    ToggleButton* test = reinterpret_cast<ToggleButton*>(w->find(w, componentNameIs, "TestPlacement"));
    ASSERT_NE(test, nullptr);
    test->toggle(&test->button);
    ASSERT_NE(structureBuildCurrent(), nullptr);
    static Hover hover;
    hover = Hover{};
    disposableInitL(LOC, &hover.d, nullptr);
    bindDisposal(&scene.disposable, &hover.d);
    instanceListAdd(&scene.renderList, &hover.d, hoverRender, 99.0, INSTANCE_SEQUENCE_AUTO);

    // Dry and flat: tiles 26..29 x 22..25.
    hover.cur = KVRCursor{28, 24, 0, 0};
    present();
    save("buildtool-fits");
    EXPECT_EQ(glGetError(), (GLenum)GL_NO_ERROR);
    const int fitsBlue = inTiles(26, 22, 30, 26, blue), fitsRed = inTiles(26, 22, 30, 26, red);
    EXPECT_GT(fitsBlue, 400);
    EXPECT_LT(fitsRed * 8, fitsBlue);
    // Over the sea: tiles 14..17 x 22..25.
    hover.cur = KVRCursor{16, 24, 0, 0};
    present();
    save("buildtool-water");
    const int waterRed = inTiles(14, 22, 18, 26, red), waterBlue = inTiles(14, 22, 18, 26, blue);
    EXPECT_GT(waterRed, 400);
    EXPECT_LT(waterBlue * 8, waterRed);
    // Where the preview was a frame ago nothing is left.
    EXPECT_LT(inTiles(26, 22, 30, 26, blue), fitsBlue / 8);
    dispose(&hover.d);
    dispose(&w->disposable);
}

}  // namespace
