// The frame benchmark's scene (a Start Game as the menu starts it, its
// windows open, then the map alone at the camera's usual ranges) drawn by
// the scene's whole frame and compared pixel for pixel with the pictures
// the drawing made without its cuts (frames/NAME-vbo.png and NAME-dl.png
// beside this file, first drawn by the code before it was thinned out):
// what the drawing leaves out must never show, and the terrain drawn in one
// pass must look as its two passes did. On this machine they agree to the
// bit but for a few pixels a step of rounding off (the one pass rounds a
// half as the blending did not); a step of rounding on a few pixels is let
// pass, for that and for another processor's driver.
// KVR_WRITE_FRAME_PICTURES=1 writes the pictures anew, without the cuts.
#include <stdlib.h>

#include <algorithm>

#include <string>
#include <vector>

#include "../world/WorldConfs.h"
#include "SceneShot.h"
#include "Map.h"
#include "Sea.h"
#include "tool/SystemTools.h"
#include "TestPaths.h"

using namespace scenetest;

namespace {

class FramePicture : public ShotGame {
protected:
    static void SetUpTestSuite() { useDrawingMode(); }
    // The pointer stays where it hovers nothing: the window system reports a
    // move late, and a move to the bar's buttons could show its tooltip in
    // the next test's pictures.
    void TearDown() override {
        kvrViewDrawCuts = true;
        kvrMapOnePass = true;
        kvrMapPackedTerrain = true;
        glfwSetMousePos(300, 12);
        ShotGame::TearDown();
    }
    void startBenchGame(KVRGameConf conf = worldStartGameConf(0x5A7E)) {
        testing::internal::CaptureStdout();
        sceneInit(&conf);
        testing::internal::GetCapturedStdout();
        ASSERT_TRUE(disposableIsLive(&scene.disposable));
        // Over the empty middle of the top bar: no hover, no cursor tile, no
        // scrolling at the window's edge.
        glfwSetMousePos(300, 12);
        holdTheWeather();
        for (int i = 0; i < 3; i++) present();  // builds the chunks in view
    }
    // The weather steps every tick and with it the light; rain falls and
    // trees sway by the frame count: held still, dry and calm.
    void holdTheWeather() {
        for (KVRAmbientRange* r : {&scene.power.rain, &scene.power.wind, &scene.power.sun}) r->target = r->level;
        scene.power.rain.level = scene.power.rain.target = std::min(scene.power.rain.level, 500u);
        scene.power.wind.level = scene.power.wind.target = 0;
    }
    // The next frame's picture against the reference of that name, pixel for
    // pixel. The game runs a tick a frame and the cards and the camera move
    // by the frame count, so a picture is the same only for the same frame
    // of the same test: each test draws its frames in a fixed order.
    void expectSamePicture(const char* name) {
        const char* write = getenv("KVR_WRITE_FRAME_PICTURES");
        const bool writing = write && *write == '1';
        holdTheWeather();
        kvrViewDrawCuts = !writing;  // the pictures are written without the cuts
        present();
        kvrViewDrawCuts = true;
        const std::string file =
            std::string(KVR_FRAME_PICTURES) + "/" + name + (glVBOEnabled ? "-vbo.png" : "-dl.png");
        if (writing) {
            std::vector<uint8_t> rgb;
            for (size_t i = 0; i + 3 < painted.size(); i += 4) rgb.insert(rgb.end(), &painted[i], &painted[i + 3]);
            ASSERT_EQ(lodepng_encode24_file(file.c_str(), rgb.data(), W, H), 0u) << file;
            return;
        }
        unsigned char* ref = nullptr;
        unsigned w = 0, h = 0;
        ASSERT_EQ(lodepng_decode24_file(&ref, &w, &h, file.c_str()), 0u) << "no reference picture " << file;
        const std::vector<uint8_t> reference(ref, ref + (size_t)w * h * 3);
        free(ref);
        ASSERT_EQ(w, (unsigned)W);
        ASSERT_EQ(h, (unsigned)H);
        // Here the pictures are equal to the bit. Another processor's driver
        // may round a shade differently, so a few pixels a step or two off
        // are let pass; a piece left out that should show differs by far
        // more, over a whole row of patches.
        size_t differing = 0, far = 0;
        for (size_t i = 0; i < (size_t)W * H; i++) {
            int worst = 0;
            for (int k = 0; k < 3; k++) worst = std::max(worst, abs((int)painted[i * 4 + k] - (int)reference[i * 3 + k]));
            differing += worst != 0;
            far += worst > 16;
        }
        if (differing) save((std::string("frame-") + name).c_str());
        EXPECT_EQ(far, 0u) << name << ": pixels differ by more than 16 from " << file
                           << " (the frame's picture is beside the test program)";
        EXPECT_LE(differing, (size_t)W * H / 1000) << name << ": " << differing << " pixels differ from " << file;
    }
    // The map alone at the camera's usual ranges, the terrain drawn in one pass
    // or in its two, as a driver without shaders draws it: the same frames.
    void mapAloneAtEveryRange() {
        startBenchGame();
        closeAllWindowsAction(nullptr);
        const double first = scene.camera.view.zoom.value;
        struct Case {
            const char* name;
            double zoom, angle;
        } cases[] = {
            {"map-first-zoom", first, 0},
            {"map-zoom-12-turned", 12, 25},
            {"map-zoom-32", 32, 0},
        };
        int matched = 0;
        for (const Case& c : cases) {
            scene.camera.view.zoom.value = c.zoom;
            scene.camera.view.angle.value = c.angle;
            expectSamePicture(c.name);
            matched += kvrMapFiltersMatched;
        }
        EXPECT_EQ(matched, 3) << "a range drew the terrain with its magnifying filter: its picture proves nothing";
    }
};

TEST_F(FramePicture, TheStartGameFrameIsDrawnAsBefore) {
    startBenchGame();
    expectSamePicture("start-game");
    // The terrain came from the one-pass shader, not from the two passes.
    EXPECT_NE(scene.map.terrainProgram, 0u);
    EXPECT_NE(scene.map.terrainProgram, KVR_MAP_NO_PROGRAM) << "the driver made no terrain program";
    EXPECT_NE(scene.map.terrainTexture, nullptr) << "the one pass sampled two textures";
    // Zoomed out, whole chunks lie under the windows.
    scene.camera.view.zoom.value = 32;
    expectSamePicture("start-game-zoom-32");
    EXPECT_GT(kvrChunksMasked, 0u) << "no chunk was left out under the windows: the picture proves nothing";
    // Far out the terrain is minified everywhere: its textures magnified
    // with the minifying filter drew that picture.
    EXPECT_TRUE(kvrMapFiltersMatched) << "the terrain kept its magnifying filter: the picture proves nothing";
}

TEST_F(FramePicture, TheMapAloneIsDrawnAsBeforeAtEveryRange) { mapAloneAtEveryRange(); }

// One pass that samples the two textures apart, as where the packed one
// cannot be made.
TEST_F(FramePicture, TheMapAloneInOnePassOfTwoTexturesIsDrawnAsBefore) {
    kvrMapPackedTerrain = false;
    mapAloneAtEveryRange();
    EXPECT_EQ(scene.map.terrainTexture, nullptr);
}

TEST_F(FramePicture, TheMapAloneInTwoTerrainPassesIsDrawnAsBefore) {
    kvrMapOnePass = false;
    mapAloneAtEveryRange();
}

// Islands in the sea: the sea's surface shows between the land and under
// its edges.
TEST_F(FramePicture, IslandsAreDrawnAsBefore) {
    startBenchGame(worldOceanConf(2024));
    closeAllWindowsAction(nullptr);
    for (double zoom : {8.0, 32.0}) {
        scene.camera.view.zoom.value = zoom;
        expectSamePicture(zoom == 8 ? "islands-zoom-8" : "islands-zoom-32");
        if (glVBOEnabled) {
            EXPECT_GT(kvrSeaRowsHidden, 0u) << "no row of the sea was left out at zoom " << zoom;
        }
    }
}

}  // namespace
