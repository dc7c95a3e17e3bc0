// A fixture game drawn by the scene's own frame in the drawing mode
// KVR_TEST_VBO names (ctest runs both), read back before the swap, saved
// beside the test program and sampled at world points.
#pragma once

#include <lodepng.h>
#include <math.h>

#include <algorithm>

#include <string>
#include <vector>

#include "../scene/SceneFixture.h"
#include "DrawModes.h"
#include "GL/ARB_vertex_buffer_object.h"
#include "Views.h"

namespace scenetest {

struct RGB {
    double r, g, b;
    double sum() const { return r + g + b; }
    // The sum of the channel differences.
    double diff(const RGB& o) const { return fabs(r - o.r) + fabs(g - o.g) + fabs(b - o.b); }
    // How far the channels spread: 0 for a grey.
    double spread() const { return std::max({r, g, b}) - std::min({r, g, b}); }
};

inline std::vector<uint8_t> painted;
inline const uint8_t* paintedAt(int x, int y) { return &painted[((size_t)y * W + x) * 4]; }

inline void capturePainted() {
    std::vector<uint8_t> up((size_t)W * H * 4);
    glFinish();
    glPixelStorei(GL_PACK_ALIGNMENT, 1);
    glReadPixels(0, 0, W, H, GL_RGBA, GL_UNSIGNED_BYTE, up.data());
    painted.resize(up.size());
    for (int y = 0; y < H; y++) memcpy(&painted[(size_t)y * W * 4], &up[(size_t)(H - 1 - y) * W * 4], (size_t)W * 4);
}

class ShotGame : public SceneGame {
protected:
    // Buffers in the vbo1 runs: switched on once, before the first game.
    static void useDrawingMode() {
        static bool once;
        if (!once && testdir::vboMode()) glVBOExtInit();
        once = true;
        glFrontFace(GL_CW);  // as start-up leaves it
    }
    // A game on a 64 x 48 map whose corner (x, y) has height(x, y), not yet
    // started (sceneStart).
    void makeGame(const char* name, uint8_t (*height)(uint32_t, uint32_t)) {
        sceneInit0(name);
        scene.coreIndustry = kvrIndustryNewL(LOC);
        std::vector<uint8_t> grid(65 * 49);
        for (uint32_t y = 0; y <= 48; y++)
            for (uint32_t x = 0; x <= 64; x++) grid[y * 65 + x] = height(x, y);
        kvrMapInitHeights(&scene.map, &scene.disposable, 65, 49, grid.data(), 5);
    }
    // The camera over the middle of that map, the whole of it in view.
    void viewTheWholeMap() {
        scene.camera.view.target.value = V3{32, 24, 0};
        scene.camera.view.zoom.value = 28;
    }
    // One frame, its picture kept in painted.
    void present() {
        rateLimiter.next = NAN;
        sceneFramePainted = capturePainted;
        frame();
        sceneFramePainted = nullptr;
    }
    // The window point of a world point; z on the terrain unless given.
    GuiPoint at(float x, float y, float z = NAN) {
        KVRView* v = &scene.camera.view;
        if (isnan(z)) z = kvrMapHeightAt(&scene.map, V2{x, y});
        V4 s = kvrViewToScreen(v, V4{x, y, z, 1});
        GuiPoint o = componentToGUI(&v->component, GuiPoint{0, 0});
        return GuiPoint{o.x + (int32_t)s.x, o.y + (int32_t)s.y};
    }
    // The mean colour of the 5 x 5 pixels around a window point.
    RGB sampleAt(GuiPoint p) {
        RGB c{0, 0, 0};
        if (p.x < 2 || p.y < 2 || p.x >= W - 2 || p.y >= H - 2) {
            ADD_FAILURE() << "sample off the window at " << p.x << "," << p.y;
            return c;
        }
        for (int dy = -2; dy <= 2; dy++)
            for (int dx = -2; dx <= 2; dx++) {
                const uint8_t* q = &painted[((size_t)(p.y + dy) * W + p.x + dx) * 4];
                c.r += q[0] / 25.0;
                c.g += q[1] / 25.0;
                c.b += q[2] / 25.0;
            }
        return c;
    }
    RGB sample(float x, float y, float z = NAN) { return sampleAt(at(x, y, z)); }
    void save(const char* name) {
        std::string path = selfDir() + "/" + name + (glVBOEnabled ? "-vbo.png" : "-dl.png");
        EXPECT_EQ(lodepng_encode32_file(path.c_str(), painted.data(), W, H), 0u) << path;
    }
};

}  // namespace scenetest
