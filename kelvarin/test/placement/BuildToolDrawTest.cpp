// The structure build tool's footprint preview drawn by the scene's own
// frame, in the drawing mode KVR_TEST_VBO names: the restriction window's
// test placement of a Sawmill over dry flat land (blue) and over the sea
// (red). The frames are saved beside the test program.
#include <gtest/gtest.h>

#include <algorithm>

#include "../cards/CardsFixture.h"
#include "SceneShot.h"
#include "WindowShot.h"
#include "cards/CardViews.h"
#include "gui/Button.h"
#include "structures/Farm.h"
#include "structures/LoggingCamp.h"
#include "structures/Sawmill.h"
#include "tool/StructureBuild.h"

using namespace scenetest;

namespace {

constexpr uint8_t GROUND = 20;
// Dry land east of corner column 20, the sea west of it.
uint8_t shore(uint32_t x, uint32_t) { return x >= 20 ? GROUND : 4; }

bool red(const uint8_t* p) { return p[0] > 170 && p[1] < 70 && p[2] < 70; }
bool blue(const uint8_t* p) { return p[2] > 170 && p[0] < 90 && p[1] < 120; }
// The range outlines: orange near, green far.
bool orange(const uint8_t* p) { return p[0] > 200 && p[1] > 90 && p[1] < 170 && p[2] < 60; }
bool lime(const uint8_t* p) { return p[1] > 200 && p[0] > 90 && p[0] < 170 && p[2] < 60; }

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
    // The mouse held over hover.cur from the next frame on, before the
    // kind's own drawing (99) and the tool's (100); the caller disposes it.
    static Hover& holdMouse() {
        static Hover hover;
        hover = Hover{};
        disposableInitL(LOC, &hover.d, nullptr);
        bindDisposal(&scene.disposable, &hover.d);
        instanceListAdd(&scene.renderList, &hover.d, hoverRender, 98.0, INSTANCE_SEQUENCE_AUTO);
        return hover;
    }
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
    Hover& hover = holdMouse();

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

// A camp or a farm being placed, from its card or by test placement,
// outlines the land it reaches around the footprint under the pointer, near
// (orange) and boosted (green), and the outlines go with the tool.
TEST_F(BuildToolDraw, APlacedCampOrFarmOutlinesItsRanges) {
    testdir::DriverBlocks driverBlocks;
    makeGame("buildtool-ranges", [](uint32_t, uint32_t) -> uint8_t { return GROUND; });
    for (uint32_t y = 0; y < scene.map.height; y++)
        memset(scene.map.tiles[y], 0, sizeof(KVRTileWord) * scene.map.width);
    kvrMapSetColors(&scene.map, 1);
    sceneStart();
    viewTheWholeMap();
    frame();
    Hover& hover = holdMouse();
    hover.cur = KVRCursor{32, 24, 0, 0};
    // Pixels of the colour in the 9 x 9 window around a world point.
    auto near = [&](float x, float y, bool (*test)(const uint8_t*)) {
        const GuiPoint p = at(x, y);
        int n = 0;
        for (int dy = -4; dy <= 4; dy++)
            for (int dx = -4; dx <= 4; dx++)
                if (p.x + dx >= 0 && p.x + dx < W && p.y + dy >= 0 && p.y + dy < H && test(paintedAt(p.x + dx, p.y + dy)))
                    n++;
        return n;
    };
    auto all = [&](bool (*test)(const uint8_t*)) {
        int n = 0;
        for (int y = 0; y < H; y++)
            for (int x = 0; x < W; x++) n += test(paintedAt(x, y));
        return n;
    };
    present();
    const int orangeBefore = all(orange), limeBefore = all(lime);
    // The card from the hand, or the restriction window's test placement.
    const struct {
        const Card* card;
        bool fromHand;
        const char* shot;
        int nearRange, farRange;
    } cases[] = {{&loggingCampCard, true, "buildtool-camp-ranges", 15, 25},
                 {&farmCard, false, "buildtool-farm-ranges", 5, 18}};
    cardstest::tables();
    for (const auto& c : cases) {
        SCOPED_TRACE(c.card->title);
        Component* w = structureBuildRestrictionWindowNew(c.card);
        bindDisposal(&scene.disposable, &w->disposable);
        CardInstance* card = nullptr;
        if (c.fromHand) {
            card = kvrCardAdd(c.card);
            c.card->activate(card, nullptr);
        } else {
            ToggleButton* test = reinterpret_cast<ToggleButton*>(w->find(w, componentNameIs, "TestPlacement"));
            ASSERT_NE(test, nullptr);
            test->toggle(&test->button);
        }
        ASSERT_NE(structureBuildCurrent(), nullptr);
        present();
        save(c.shot);
        const KVRRect r = structureBuildRectAt(hover.cur, 3, 3, 0);
        const float midX = r.x + 1.5f, midY = r.y + 1.5f;
        // The middle of each side of both outlines, where it lies on the map.
        for (int k = 0; k < 2; k++) {
            const int range = k ? c.farRange : c.nearRange;
            bool (*colour)(const uint8_t*) = k ? lime : orange;
            const float x0 = (float)(r.x - range), x1 = (float)(r.x + r.w + range);
            const float y0 = (float)(r.y - range), y1 = (float)(r.y + r.h + range);
            if (x0 > 0) {
                EXPECT_GT(near(x0, midY, colour), 0) << "west, range " << range;
            }
            if (x1 < scene.map.width) {
                EXPECT_GT(near(x1, midY, colour), 0) << "east, range " << range;
            }
            if (y0 > 0) {
                EXPECT_GT(near(midX, y0, colour), 0) << "north, range " << range;
            }
            if (y1 < scene.map.height) {
                EXPECT_GT(near(midX, y1, colour), 0) << "south, range " << range;
            }
            // Nothing of it inside, around the footprint.
            EXPECT_EQ(near(midX, midY, colour), 0);
        }
        EXPECT_GT(all(orange), orangeBefore + 100);
        EXPECT_GT(all(lime), limeBefore + 100);
        // The tool ends with the test placement, or with the card's window.
        if (card) kvrCardWindowClose();
        dispose(&w->disposable);
        EXPECT_EQ(structureBuildCurrent(), nullptr);
        present();
        EXPECT_LE(all(orange), orangeBefore);
        EXPECT_LE(all(lime), limeBefore);
    }
    dispose(&hover.d);
}

}  // namespace
