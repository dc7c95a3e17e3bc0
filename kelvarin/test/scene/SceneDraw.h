// What the drawing tests of a running game share: the models loaded once
// per suite in the run's drawing mode, a frame drawn by the scene and read
// back before the swap, world points on the screen, pixel counts around a
// point and the picture saved beside the test program.
#pragma once

#include <lodepng.h>
#include <math.h>

#include <string>
#include <vector>

#include "DrawModes.h"
#include "GL/ARB_vertex_buffer_object.h"
#include "SceneFixture.h"
#include "Views.h"
#include "cards/Cards.h"
#include "gui/Component.h"
#include "res/ModelLoad.h"

namespace scenedraw {

using scenetest::H;
using scenetest::W;

// The last frame present() read back, top row first.
inline std::vector<uint8_t> painted;
inline void capture() { scenetest::readBackFrame(painted); }

// SetUpTestSuite: the models, made in the drawing mode of this run, and the
// armatures that pose some of them.
inline void loadModels() {
    static bool once;
    if (!once && testdir::vboMode()) glVBOExtInit();
    once = true;
    testdir::DriverBlocks blocks;
    kvrUseApplicationDir();
    armatureLoad();
    modelLoad();
    kvrUseUserDir();
    glFrontFace(GL_CW);  // as start-up leaves it
}
inline void unloadModels() {
    dispose(&modelOwner);
    dispose(&armatureOwner);
}

// One frame of the scene, drawn now and read back.
inline void present() {
    rateLimiter.next = NAN;
    sceneFramePainted = capture;
    sceneRun(&scene);
    sceneFramePainted = nullptr;
}

// Where a world point lies on the screen, through the main camera.
inline GuiPoint at(float x, float y, float z) {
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

// A card's picture alone in a 128 x 96 frame at the window's top left, on
// black; the GL error the painting left.
inline GLenum paintCardPicture(const Card* card) {
    Component picture{};
    picture.w = 128;
    picture.h = 96;
    glViewport(0, 0, W, H);
    glMatrixMode(GL_PROJECTION);
    glLoadIdentity();
    glOrtho(0, W, H, 0, -1000, 1000);
    glMatrixMode(GL_MODELVIEW);
    glLoadIdentity();
    glClearColor(0, 0, 0, 1);
    glClear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT);
    while (glGetError() != GL_NO_ERROR) {
    }
    const float tilt[2] = {0, 0};
    card->paint(card, &picture, tilt);
    return glGetError();
}

// The last frame as name-vbo.png or name-dl.png beside the test program.
inline void save(const char* name) {
    std::string path = testdir::selfDir() + "/" + name + (glVBOEnabled ? "-vbo.png" : "-dl.png");
    EXPECT_EQ(lodepng_encode32_file(path.c_str(), painted.data(), W, H), 0u) << path;
}

}  // namespace scenedraw
