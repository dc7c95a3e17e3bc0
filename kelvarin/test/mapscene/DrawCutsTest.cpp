// What the world's drawing leaves out (sea patches under the land) must
// not change a pixel: each scene is drawn
// with the cuts and without them, in the drawing mode KVR_TEST_VBO names,
// and the two pictures compared whole.
#include <algorithm>
#include <vector>

#include "../world/WorldConfs.h"
#include "SceneShot.h"
#include "Sea.h"
#include "tool/SystemTools.h"

using namespace scenetest;

namespace {

// A plateau at 15 over most of the map, a basin below the sea in the
// middle and a peak in the south-east.
uint8_t hills(uint32_t x, uint32_t y) {
    int h = 15;
    int bx = std::max({0, 33 - (int)x, (int)x - 37}), by = std::max({0, 13 - (int)y, (int)y - 17});
    if (x >= 23 && x <= 47 && y >= 3 && y <= 27) h = std::min(15, 5 + std::max(bx, by));
    int d = std::max(abs((int)x - 52), abs((int)y - 34));
    return (uint8_t)std::max(h, 42 - 3 * d);
}

class DrawCuts : public ShotGame {
protected:
    static void SetUpTestSuite() { useDrawingMode(); }
    void TearDown() override {
        kvrViewDrawCuts = true;
        ShotGame::TearDown();
    }
    void startHills() {
        makeGame("hills", hills);
        sceneStart();
        viewTheWholeMap();
    }
    void startGenerated() {
        KVRGameConf conf = worldStartGameConf(2024);
        testing::internal::CaptureStdout();
        sceneInit(&conf);
        testing::internal::GetCapturedStdout();
        ASSERT_TRUE(disposableIsLive(&scene.disposable));
        closeAllWindowsAction(nullptr);  // the contracts window would hide part of the map
    }
    std::vector<uint8_t> picture(bool cuts) {
        kvrViewDrawCuts = cuts;
        present();
        return painted;
    }
    // The count of pixels that differ between the picture with the cuts and
    // the one without; the scene drawn twice without them first must agree
    // with itself, or the comparison proves nothing.
    size_t differingPixels(const char* name) {
        present();  // builds the chunks in view
        const std::vector<uint8_t> off = picture(false), again = picture(false), on = picture(true);
        EXPECT_EQ(off, again) << name << ": two frames of a still scene differ";
        size_t n = 0;
        for (size_t i = 0; i + 3 < on.size(); i += 4) n += memcmp(&on[i], &off[i], 3) != 0;
        save(name);
        return n;
    }
};

TEST(SeaWaves, StayWithinASixteenthOfTheRestHeight) {
    // The patch test takes a corner one step above the rest height as above
    // every wave.
    double highest = 0;
    for (int32_t f = 0; f < (int32_t)SEA_FRAMES; f++)
        for (int32_t y = 0; y <= 32; y++)
            for (int32_t x = 0; x <= 32; x++) highest = std::max(highest, fabs(seaWave(x, y, f).height));
    EXPECT_LT(highest, 1.0 / 16);
    EXPECT_GT(highest, 0.0);
}

TEST_F(DrawCuts, ASeaPatchIsLeftOutOnlyWhereNothingCanShowThrough) {
    startHills();
    present();  // marks the chunks in view drawn
    const float level = scene.sea.level;
    ASSERT_LT(level + 1, 15.0f);
    struct Case {
        const char* what;
        uint32_t x0, y0, x1, y1;
        bool hidden;
    };
    const Case cases[] = {
        {"plateau", 0, 32, 16, 48, true},
        {"the basin's patch", 32, 0, 48, 16, false},
        {"corners below the sea", 16, 0, 32, 16, false},
        {"an empty range", 16, 16, 16, 32, false},
        {"clipped at the map's edge", 48, 32, 70, 60, true},
    };
    for (const Case& c : cases)
        EXPECT_EQ(kvrSeaPatchUnderLand(&scene.map, level, c.x0, c.y0, c.x1, c.y1), c.hidden) << c.what;
    // A chunk out of view draws no terrain over the patch.
    uint8_t* flags = kvrMapChunkFlags(&scene.map, 0, 2);
    const uint8_t old = *flags;
    *flags &= (uint8_t)~CHUNK_DRAWN;
    EXPECT_FALSE(kvrSeaPatchUnderLand(&scene.map, level, 0, 32, 16, 48)) << "chunk not drawn";
    *flags = old;
    // A tile without terrain up to four tiles away: the water could show
    // through it slantwise. Five away it cannot.
    KVRTileWord& w = scene.map.tiles[40][19];
    const KVRTileWord keep = w;
    w |= (KVRTileWord)TILE_NO_TERRAIN << 24;
    EXPECT_FALSE(kvrSeaPatchUnderLand(&scene.map, level, 0, 32, 16, 48)) << "hole 4 tiles east";
    w = keep;
    scene.map.tiles[40][20] |= (KVRTileWord)TILE_NO_TERRAIN << 24;
    EXPECT_TRUE(kvrSeaPatchUnderLand(&scene.map, level, 0, 32, 16, 48)) << "hole 5 tiles east";
}

TEST_F(DrawCuts, TheHillsLookTheSameWithAndWithoutThem) {
    startHills();
    EXPECT_EQ(differingPixels("draw-cuts-hills"), 0u);
    EXPECT_GT(kvrSeaPatchesHidden, 0u) << "no sea patch was left out: the scene proves nothing";
    // Turned and closer, the basin's walls in view.
    scene.camera.view.angle.value = 0.6;
    scene.camera.view.zoom.value = 12;
    EXPECT_EQ(differingPixels("draw-cuts-hills-turned"), 0u);
}

TEST_F(DrawCuts, AGeneratedGameLooksTheSameWithAndWithoutThem) {
    startGenerated();
    for (double zoom : {8.0, 20.0, 32.0}) {
        scene.camera.view.zoom.value = zoom;
        EXPECT_EQ(differingPixels("draw-cuts-generated"), 0u) << "zoom " << zoom;
    }
}

}  // namespace
