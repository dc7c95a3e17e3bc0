// The rail world with its two trains, paused so that frames draw without a
// tick: the tests set the trains' paths, positions and states themselves,
// pick the scene's tick counter for each frame and compare frames by their
// pixels around world points.
#pragma once

#include <stdlib.h>

#include <vector>

#include "RailFixture.h"
#include "SceneDraw.h"
#include "vehicles/Train.h"

namespace traingl {

using namespace railtest;
using namespace scenedraw;
using worldfixture::LOOP_X0;
using worldfixture::LOOP_Y0;

constexpr float GROUND_Z = GROUND * 0.25f;

class TrainGame : public RailGame {
protected:
    static void SetUpTestSuite() { loadModels(); }
    static void TearDownTestSuite() { unloadModels(); }
    worldfixture::WorldTrains trains{};

    // The rail world and its trains; no tick runs while frames draw.
    void startPaused() {
        trains = startTrains();
        scene.ss.paused = 1;
    }
    static void look(float x, float y, double zoom) {
        scene.camera.view.target.value = V3{x, y, GROUND_Z};
        scene.camera.view.zoom.value = zoom;
        scene.camera.view.angle.value = 0;
    }
    // One frame drawn at the tick, with no GL error left. The first frame
    // after a change may still show the labels of the one before (the GUI
    // takes its texts before it paints), so the second one is kept.
    static std::vector<uint8_t> shot(uint64_t tick) {
        scene.cycle.ticks = tick;
        while (glGetError() != GL_NO_ERROR) {
        }
        present();
        present();
        EXPECT_EQ(glGetError(), (GLenum)GL_NO_ERROR);
        return painted;
    }
};

// Where the centre of vehicle i lies along the path: its distance behind
// the head, at the train's squeeze.
inline uint64_t centreBehind(const Train* t, uint32_t i) {
    uint64_t a = 0;
    for (uint32_t k = 0; k < i; k++) a += 2 * zefAttr_RailVehicleType((int32_t)trainVehicleAt(t, k)->type)->length + 0x10000;
    a += zefAttr_RailVehicleType((int32_t)trainVehicleAt(t, i)->type)->length;
    return (uint64_t)((double)a * t->bodyLength / t->fullLength);
}

// Pixels within radius of a world point whose colours differ by more than
// tolerance in some channel between two frames.
inline int differing(const std::vector<uint8_t>& a, const std::vector<uint8_t>& b, const float at[3], int radius,
                     int tolerance = 24) {
    const GuiPoint p = scenedraw::at(at[0], at[1], at[2]);
    int n = 0;
    for (int dy = -radius; dy <= radius; dy++)
        for (int dx = -radius; dx <= radius; dx++) {
            const int px = p.x + dx, py = p.y + dy;
            if (px < 0 || py < 0 || px >= W || py >= H) continue;
            const size_t o = ((size_t)py * W + px) * 4;
            for (int c = 0; c < 3; c++)
                if (abs((int)a[o + c] - (int)b[o + c]) > tolerance) {
                    n++;
                    break;
                }
        }
    return n;
}

}  // namespace traingl
