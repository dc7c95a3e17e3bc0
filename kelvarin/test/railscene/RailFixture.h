// The rail fixture: the shared world (its 32 x 32 map with the docks, the
// town hall and the Steel Mill) with its rail part: the Train Core at
// (16, 4) and a loop of plain track round the map's middle (rows 2 and 21,
// columns 6 and 29) joined to the core's lane through row 5 and carrying
// four one-way signals, so that two trains can run round it a block apart;
// with the fixture's two trains on demand.
#pragma once

#include "SceneFixture.h"
#include "Paths.h"
#include "SceneSave.h"
#include "SmallGame.h"
#include "WorldFixture.h"
#include "structures/Signal.h"
#include "structures/TrainCore.h"

namespace railtest {

using namespace scenetest;

constexpr uint8_t GROUND = worldfixture::LAND;

inline void lay(int32_t x, int32_t y, uint32_t pieces) {
    const uint32_t old = kvrMapTile(&scene.map, x, y);
    const uint32_t base = (old & 0x00200000u) ? old : 0x00200000u;
    kvrMapSetTile(&scene.map, x, y, base | pieces, true);
}

class RailGame : public SceneGame {
protected:
    worldfixture::World world;
    KVRTrainCore* core = nullptr;
    std::vector<KVRSignal*> signals;

    // The shared world without its rail part.
    void startEmpty() {
        sceneInit0("rail");
        scene.coreIndustry = kvrIndustryNewL(LOC);
        worldfixture::worldBuild(&world);
        sceneStart();
    }
    // The shared world with the core, the loop and its signals.
    void startRail() {
        sceneInit0("rail");
        scene.coreIndustry = kvrIndustryNewL(LOC);
        worldfixture::worldBuild(&world);
        worldfixture::worldBuildRail();
        core = reinterpret_cast<KVRTrainCore*>(scene.trainCore);
        for (size_t i = 0; i < scene.map.signalList.count; i++)
            signals.push_back(static_cast<KVRSignal*>(scene.map.signalList.slots[i].v));
        sceneStart();
    }
    // The rail world with its two trains.
    worldfixture::WorldTrains startTrains() {
        startRail();
        return worldfixture::worldBuildTrains(&world);
    }
    KVRTileWord tile(int32_t x, int32_t y) { return kvrMapTile(&scene.map, x, y); }
};

// The running game's save in memory.
inline std::vector<uint8_t> saveToMemory() { return smallgame::savedBytes(); }

}  // namespace railtest
