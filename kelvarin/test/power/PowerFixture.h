// A started game for the power plants: a small map with flat land at height
// 20, a plateau at height 44, and a mountainside falling into the sea on the
// east where a dam fits (orientation 0), with the docks and the town hall on
// the west and south edges; the weather held still at levels
// the test sets, and a known demand and an extra supply that the test sets
// too, added at 2.0 (with the producers) and at 9.0 (before every plant).
#pragma once

#include <stdint.h>
#include <string.h>

#include <vector>

#include "IndustryFixture.h"
#include "SceneSave.h"
#include "SmallGame.h"
#include "ds/InstanceList.h"
#include "structures/Industry.h"
#include "structures/Port.h"

namespace powertest {

constexpr uint32_t MAP_W = 48, MAP_H = 32;
constexpr uint8_t LAND = 20, PLATEAU = 44;
constexpr int32_t PLATEAU_X = 4, PLATEAU_Y = 20;  // 7 x 7 corners at PLATEAU from here
constexpr int32_t DAM_X = 36, DAM_Y = 4;          // a dam site of orientation 0

inline uint8_t cornerHeight(uint32_t x, uint32_t y) {
    if (x >= 42) return MAP_GEN_SEA_LEVEL - 1;
    if (x > 36) return (uint8_t)(15 - (x - 36));  // down to the sea
    if (x >= 29) return 15;                       // the mountain's shoulder: sea level + 5
    if (x >= 24) return (uint8_t)(LAND - (x - 24));
    if (x >= (uint32_t)PLATEAU_X && x < (uint32_t)PLATEAU_X + 7 && y >= (uint32_t)PLATEAU_Y &&
        y < (uint32_t)PLATEAU_Y + 7)
        return PLATEAU;
    return LAND;
}

// The known load and the extra supply of one tick.
struct Load {
    Disposable disposable;
    uint64_t demand, supply;
};

inline void loadDemand(void* o) { scene.power.demand += static_cast<Load*>(o)->demand; }
inline void loadSupply(void* o) {
    const Load* l = static_cast<Load*>(o);
    scene.power.supply += l->supply;
    scene.power.capacity += l->supply;
}

class PowerGame : public industrytest::IndustryGame {
protected:
    Load load;
    // The scene with the map, the load and still weather, started.
    void startPower(const char* name = "power") {
        industrytest::netTables();
        sceneInit0(name);
        scene.coreIndustry = kvrIndustryNewL(LOC);
        std::vector<uint8_t> corners((size_t)(MAP_W + 1) * (MAP_H + 1));
        for (uint32_t y = 0; y <= MAP_H; y++)
            for (uint32_t x = 0; x <= MAP_W; x++) corners[(size_t)y * (MAP_W + 1) + x] = cornerHeight(x, y);
        kvrMapInitHeights(&scene.map, &scene.disposable, MAP_W + 1, MAP_H + 1, corners.data(), 0x504F5752ull);
        for (uint32_t y = 0; y < MAP_H; y++) memset(scene.map.tiles[y], 0, sizeof(KVRTileWord) * MAP_W);
        scene.map.seed = 0x504F5752ull;
        // What every map file holds, away from the plants' places; placed
        // as they stand, without shaping the land the plants use.
        portNewL(LOC, 0, 16, 2, false, kvrIndustryNewL(LOC));
        portNewL(LOC, 0, 26, 2, true, kvrIndustryNewL(LOC));
        scene.townHall = townHallSpawnFixed(20, 28, 0x504F5752ull + 7);
        memset(&load, 0, sizeof load);
        disposableInitL(LOC, &load.disposable, nullptr);
        load.disposable.name = "fixtureLoad";
        bindDisposal(&scene.disposable, &load.disposable);
        instanceListAdd(&scene.tickList, &load.disposable, loadDemand, 2.0, INSTANCE_SEQUENCE_AUTO);
        instanceListAdd(&scene.tickList, &load.disposable, loadSupply, 9.0, INSTANCE_SEQUENCE_AUTO);
        sceneStart();
        weather(0, 0, 0);
    }
    // Levels held still: each range is 0..1000 with its target at the level.
    static void weather(uint32_t rain, uint32_t wind, uint32_t sun) {
        scene.power.rain = KVRAmbientRange{0, 1000, rain, rain};
        scene.power.wind = KVRAmbientRange{0, 1000, wind, wind};
        scene.power.sun = KVRAmbientRange{0, 1000, sun, sun};
    }
    // One tick of the scene; the totals it ended with.
    static void tick() { sceneTick(); }
    static const KVRPower& power() { return scene.power; }
};

// The priority of the structure's tick entry, or -1 without one.
inline double tickPriority(const KVRStructure* s) {
    for (uint32_t i = 0; i < scene.tickList.entries.count; i++) {
        const InstanceEntry* e = pListAt<InstanceEntry>(&scene.tickList.entries, i);
        if (e->object == &s->disposable) return e->time;
    }
    return -1;
}

}  // namespace powertest
