// The fixture of the structure drawing tests: the scene's own frame in the
// drawing mode KVR_TEST_VBO names (ctest runs both), read back before the
// swap (SceneDraw.h), sampled by world position and saved beside the test
// program.
#pragma once

#include <lodepng.h>

#include <math.h>

#include <string>
#include <vector>

#include "DrawModes.h"
#include "GL/ARB_vertex_buffer_object.h"
#include "SceneDraw.h"
#include "SceneFixture.h"
#include "Views.h"
#include "WindowShot.h"
#include "WorldFixture.h"
#include "res/ModelLoad.h"
#include "gui/Component.h"

namespace industrydraw {

using namespace scenetest;
using scenedraw::capture;
using scenedraw::painted;

struct RGB {
    double r, g, b;
};

inline void drawModelsLoad() { scenedraw::loadModels(); }
inline void drawModelsUnload() { scenedraw::unloadModels(); }
inline GuiPoint screenAt(float x, float y, float z) { return scenedraw::at(x, y, z); }

class FactoryDraw : public SceneGame {
protected:
    worldfixture::World world;
    static void SetUpTestSuite() { drawModelsLoad(); }
    static void TearDownTestSuite() { drawModelsUnload(); }
    void present() { scenedraw::present(); }
    GuiPoint at(float x, float y, float z) { return scenedraw::at(x, y, z); }
    // The mean colour of the 7 x 7 pixels round p, which must lie in the frame.
    RGB sample(GuiPoint p) {
        RGB c{0, 0, 0};
        if (p.x < 3 || p.y < 3 || p.x + 3 >= (int32_t)W || p.y + 3 >= (int32_t)H || painted.size() < (size_t)W * H * 4) {
            ADD_FAILURE() << "sample at " << p.x << ", " << p.y << " is off the frame";
            return c;
        }
        for (int dy = -3; dy <= 3; dy++)
            for (int dx = -3; dx <= 3; dx++) {
                const uint8_t* q = &painted[((size_t)(p.y + dy) * W + p.x + dx) * 4];
                c.r += q[0] / 49.0;
                c.g += q[1] / 49.0;
                c.b += q[2] / 49.0;
            }
        return c;
    }
    void save(const char* name) { scenedraw::save(name); }
};

inline double distance(RGB a, RGB b) { return fabs(a.r - b.r) + fabs(a.g - b.g) + fabs(a.b - b.b); }

}  // namespace industrydraw
