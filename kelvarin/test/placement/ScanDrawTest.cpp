// The verdict drawn over the terrain by the scene's own frame, in the
// drawing mode KVR_TEST_VBO names: a render entry at 100 scans a 4 x 4
// Normal site with drawing, as a placement preview does; the refused tiles
// come out red and the others blue, the buffer zone's edge glows around
// it, and the scan answers 0 all the same. The frames are saved beside the
// test program.
#include <gtest/gtest.h>

#include <math.h>

#include <algorithm>
#include <vector>

#include "SceneShot.h"
#include "WindowShot.h"
#include "structures/Structure.h"
#include "tool/StructureBuild.h"

using namespace scenetest;

namespace {

constexpr int32_t SITE_X = 30, SITE_Y = 22;
constexpr uint8_t GROUND = 20;

uint8_t flatGround(uint32_t, uint32_t) { return GROUND; }

inline const KVRStandInKind BLOCK = {1, 1, SBT_NORMAL, "Block", "kvrTrainCoreRead"};

struct Preview {
    Disposable d;
    KVRRect rect;
    StructureBuildType type;
    int answer = -1;
};

void previewRender(void* o) {
    Preview* p = static_cast<Preview*>(o);
    p->answer = structureBuildScan(&p->rect, 0, p->type, nullptr, true);
}

bool red(const uint8_t* p) { return p[0] > 170 && p[1] < 70 && p[2] < 70; }
bool blue(const uint8_t* p) { return p[2] > 170 && p[0] < 90 && p[1] < 120; }

class ScanDraw : public ShotGame {
protected:
    static void SetUpTestSuite() { useDrawingMode(); }
    // The pixels of the painted frame inside tile (x, y)'s quad on the ground that pass the test.
    template <class F>
    int inTile(int32_t x, int32_t y, F&& test) {
        const GuiPoint c[4] = {at((float)x, (float)y), at(x + 1.0f, (float)y), at(x + 1.0f, y + 1.0f),
                               at((float)x, y + 1.0f)};
        int x0 = W, x1 = 0, y0 = H, y1 = 0;
        for (const GuiPoint& p : c) {
            x0 = std::min(x0, p.x), x1 = std::max(x1, p.x);
            y0 = std::min(y0, p.y), y1 = std::max(y1, p.y);
        }
        auto side = [](GuiPoint a, GuiPoint b, int px, int py) {
            return (int64_t)(b.x - a.x) * (py - a.y) - (int64_t)(b.y - a.y) * (px - a.x);
        };
        int n = 0;
        for (int py = std::max(0, y0); py <= std::min(H - 1, y1); py++)
            for (int px = std::max(0, x0); px <= std::min(W - 1, x1); px++) {
                bool pos = true, neg = true;
                for (int k = 0; k < 4; k++) {
                    const int64_t s = side(c[k], c[(k + 1) & 3], px, py);
                    pos = pos && s >= 0;
                    neg = neg && s <= 0;
                }
                if ((pos || neg) && test(paintedAt(px, py))) n++;
            }
        return n;
    }
};

TEST_F(ScanDraw, RefusedTilesAreRedTheOthersBlueAndTheZoneGlows) {
    testdir::DriverBlocks driverBlocks;
    makeGame("placement-draw", flatGround);
    for (uint32_t y = 0; y < scene.map.height; y++)
        memset(scene.map.tiles[y], 0, sizeof(KVRTileWord) * scene.map.width);
    kvrMapSetColors(&scene.map, 1);
    sceneStart();
    // A building, a piece of track and a tile object in the site.
    KVRStructure* b = kvrStructureNewL(LOC, &BLOCK, SITE_X + 1, SITE_Y);
    scene.map.structureGrid[SITE_Y][SITE_X + 1] = b;
    kvrMapSetTile(&scene.map, SITE_X + 1, SITE_Y, (KVRTileWord)TILE_STRUCTURE << 16, false);
    kvrMapSetTile(&scene.map, SITE_X + 3, SITE_Y + 2, ((KVRTileWord)TILE_TRACK << 16) | RAIL_X, false);
    kvrMapSetTile(&scene.map, SITE_X, SITE_Y + 3, 1u << 29, false);
    const bool refused[4][4] = {{0, 1, 0, 0}, {0, 0, 0, 0}, {0, 0, 0, 1}, {1, 0, 0, 0}};  // [row][column]
    // Close enough for each tile's frame to be seen, then far enough for the zone.
    scene.camera.view.target.value = V3{SITE_X + 2.0f, SITE_Y + 2.0f, GROUND * 0.25f};
    scene.camera.view.zoom.value = 5;
    frame();  // lays the game screen out
    present();
    const std::vector<uint8_t> plain = painted;

    // Bound to the scene, which may outlive this body when an assertion ends it.
    static Preview store;
    store = Preview{};
    Preview* preview = &store;
    disposableInitL(LOC, &preview->d, nullptr);
    preview->rect = KVRRect{SITE_X, SITE_Y, 4, 4};
    preview->type = SBT_NORMAL;
    bindDisposal(&scene.disposable, &preview->d);
    instanceListAdd(&scene.renderList, &preview->d, previewRender, 100.0, INSTANCE_SEQUENCE_AUTO);
    ASSERT_EQ(structureBuildScan(&preview->rect, 0, SBT_NORMAL, nullptr, false), SBR_BUILDING);
    present();
    EXPECT_EQ(preview->answer, SBR_OK);
    EXPECT_EQ(glGetError(), (GLenum)GL_NO_ERROR);
    save("placement-verdict");
    for (int32_t row = 0; row < 4; row++)
        for (int32_t col = 0; col < 4; col++) {
            const int reds = inTile(SITE_X + col, SITE_Y + row, red), blues = inTile(SITE_X + col, SITE_Y + row, blue);
            if (refused[row][col]) {
                EXPECT_GT(reds, 150) << "tile " << col << "," << row;
                EXPECT_LT(blues * 4, reds) << "tile " << col << "," << row;
            } else {
                EXPECT_GT(blues, 150) << "tile " << col << "," << row;
                EXPECT_LT(reds * 4, blues) << "tile " << col << "," << row;
            }
        }
    // Nothing of that without the preview.
    painted = plain;
    EXPECT_EQ(inTile(SITE_X + 1, SITE_Y, red), 0);
    EXPECT_EQ(inTile(SITE_X, SITE_Y, blue), 0);

    // The zone's edge, eight tiles out, glows around the Normal site and not
    // around a station, which has no zone.
    const int32_t d = scene.ss.industryDistance;
    ASSERT_EQ(d, 8);
    scene.camera.view.zoom.value = 12;
    preview->type = SBT_TRAIN_STATION;
    present();
    const std::vector<uint8_t> station = painted;
    save("placement-verdict-station");
    EXPECT_EQ(preview->answer, SBR_OK);
    preview->type = SBT_NORMAL;
    present();
    save("placement-verdict-zone");
    const std::vector<uint8_t> zone = painted;
    // Pixels of the tile that differ between the two frames.
    auto changed = [&](int32_t x, int32_t y) {
        return inTile(x, y, [&](const uint8_t* p) {
            const size_t i = (size_t)(p - painted.data());
            return abs(p[0] - station[i]) + abs(p[1] - station[i + 1]) + abs(p[2] - station[i + 2]) > 24;
        });
    };
    const int32_t zx0 = SITE_X - d, zx1 = SITE_X + 3 + d, zy0 = SITE_Y - d, zy1 = SITE_Y + 3 + d;
    for (const auto& [x, y] : {std::pair{zx0, zy0}, {zx1, zy0}, {zx0, zy1}, {zx1, zy1}, {SITE_X + 1, zy0},
                               {SITE_X + 2, zy1}, {zx0, SITE_Y + 1}, {zx1, SITE_Y + 2}})
        EXPECT_GT(changed(x, y), 8) << "zone edge tile " << x << "," << y;
    for (const auto& [x, y] : {std::pair{zx0 + 1, zy0 + 1}, {SITE_X + 1, zy1 - 1}, {SITE_X - 3, SITE_Y + 1},
                               {zx1 + 1, SITE_Y + 2}})
        EXPECT_EQ(changed(x, y), 0) << "tile off the zone's edge " << x << "," << y;
    dispose(&preview->d);
}

}  // namespace
