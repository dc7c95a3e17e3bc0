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

    // The rail world and two staged trains; no tick runs while frames draw.
    void startPaused() {
        startRail();
        trains = stageTrains(&world);
        scene.ss.paused = 1;
    }
    // Two trains set where the pictures want them rather than run there: a
    // Mamut with a tanker of fuel and two flatcars of metal out on the loop,
    // its path along row 2 held up to the signal at column 12, and a Hermes
    // with two boxcars of goods in the core's next row.
    static worldfixture::WorldTrains stageTrains(const worldfixture::World* w) {
        auto order = [](Train* t, KVRStructure* target, uint16_t mode, int32_t mask, uint8_t waiting) {
            const TrainOrder o{target, mode, mask, waiting, 0, 0, 0, 0};
            trainOrderInsertFull(t, (uint32_t)t->orders.count, &o);
        };
        worldfixture::WorldTrains out{};
        Train* a = out.loop = trainNewL(LOC, scene.trainCore, 1);
        for (RailVehicleType v : {RVT_MAMUT, RVT_TANKER, RVT_FLATCAR, RVT_FLATCAR}) trainAddVehicle(a, v);
        *trainVehicleAt(a, 1) = TrainVehicle{RVT_TANKER, RES_FUEL, 30000, 30000};
        *trainVehicleAt(a, 2) = TrainVehicle{RVT_FLATCAR, RES_METAL, 50000, 20000};
        *trainVehicleAt(a, 3) = TrainVehicle{RVT_FLATCAR, RES_METAL, 12000, 0};
        trainUpdateStats(a);
        order(a, w->steelMill, 1, (int32_t)RES_METAL, 3);
        order(a, scene.trainCore, 2, -1, 255);
        a->go = 1;
        a->state = TRAIN_STATE_MOVING;
        a->speed = 5000;
        a->routedOrder = *pListAt<TrainOrder>(&a->orders, 0);
        trainSetDepot(a, nullptr);
        a->path = kvrPathNewL0(LOC, &scene.map.paths, a, 5);
        for (int16_t x = LOOP_X0 + 1; x <= 11; x++) {
            const KVRPathNode n{x, (int16_t)LOOP_Y0, kvrPathNodeHeight(&scene.map, x, LOOP_Y0, 2), 0, 2, 0};
            kvrPathAppend(a->path, &n);
        }
        kvrPathReserve(a->path, 0, 4);
        a->position = 0x280000;
        Train* b = out.shunter = trainNewL(LOC, scene.trainCore, 0);
        for (RailVehicleType v : {RVT_HERMES, RVT_BOXCAR, RVT_BOXCAR_SMALL}) trainAddVehicle(b, v);
        *trainVehicleAt(b, 1) = TrainVehicle{RVT_BOXCAR, RES_GOODS, 25000, 25000};
        *trainVehicleAt(b, 2) = TrainVehicle{RVT_BOXCAR_SMALL, RES_GOODS, 16000, 8000};
        trainUpdateStats(b);
        order(b, w->steelMill, 0, -1, 1);
        return out;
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
