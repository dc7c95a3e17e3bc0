// What the drawing tests of fixture games share: the drawing mode set once
// per run (KVR_TEST_VBO), a frame of the scene read back before the swap,
// top row first, and saved beside the test program for a look.
#pragma once

#include <lodepng.h>
#include <math.h>

#include <string>
#include <vector>

#include "../scene/SceneFixture.h"
#include "DrawModes.h"
#include "GL/ARB_vertex_buffer_object.h"

namespace scenetest {

// The last presented frame: W x H RGBA pixels, top row first.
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

class SceneDrawing : public SceneGame {
protected:
    static void SetUpTestSuite() {
        static bool once;
        if (!once && testdir::vboMode()) glVBOExtInit();
        once = true;
        glFrontFace(GL_CW);  // as start-up leaves it
    }
    // One frame of the game, read back into painted.
    void present() {
        rateLimiter.next = NAN;
        sceneFramePainted = capturePainted;
        frame();
        sceneFramePainted = nullptr;
    }
    // painted as NAME-vbo.png or NAME-dl.png beside the test program.
    void save(const char* name) {
        std::string path = selfDir() + "/" + name + (glVBOEnabled ? "-vbo.png" : "-dl.png");
        EXPECT_EQ(lodepng_encode32_file(path.c_str(), painted.data(), W, H), 0u) << path;
    }
};

}  // namespace scenetest
