// A started game on a small flat map (land at LAND, a sea-level patch in the
// north-west corner) with a known demand and a known supply: two tick
// entries that add `demand` at 2.0 (with the producers) and `supply` at 9.0
// (with the fixed-output plants) to the tick's totals. Nothing else on the
// map draws or makes power, so every figure a plant leaves in the balance is
// its own.
#pragma once

#include <string.h>

#include <vector>

#include "IndustryFixture.h"
#include "Map.h"
#include "Scene.h"
#include "ds/InstanceList.h"
#include "structures/Industry.h"
#include "structures/Structure.h"

namespace thermaltest {

constexpr uint8_t LAND = 20;
constexpr int32_t SEA_PATCH = 5;  // corners 0..5 on both axes lie at sea level

struct Known {
    Disposable d;
    uint64_t demand = 0, supply = 0;
};

inline void knownDemandTick(void* o) {
    const Known* k = static_cast<const Known*>(o);
    scene.power.demand += k->demand;
}

inline void knownSupplyTick(void* o) {
    const Known* k = static_cast<const Known*>(o);
    scene.power.supply += k->supply;
    scene.power.capacity += k->supply;
}

// The event log's texts, oldest first.
inline std::vector<std::string> eventTexts() {
    std::vector<std::string> out;
    for (size_t i = 0; i < scene.eventLog.entries.count; i++)
        out.push_back(static_cast<const KVREventLogEntry*>(scene.eventLog.entries.slots[i].v)->text);
    return out;
}

inline size_t eventCount(const std::string& text) {
    size_t n = 0;
    for (const std::string& t : eventTexts()) n += t == text;
    return n;
}

class ThermalGame : public industrytest::IndustryGame {
protected:
    Known known;
    // The flat map of tiles x tiles at height land, started, with the two known entries.
    void startPlain(uint32_t tiles = 48, uint8_t land = LAND) {
        industrytest::netTables();
        sceneInit0("thermal");
        scene.coreIndustry = kvrIndustryNewL(LOC);
        std::vector<uint8_t> corners((size_t)(tiles + 1) * (tiles + 1), land);
        for (int32_t y = 0; y <= SEA_PATCH; y++)
            for (int32_t x = 0; x <= SEA_PATCH; x++) corners[(size_t)y * (tiles + 1) + x] = MAP_GEN_SEA_LEVEL;
        kvrMapInitHeights(&scene.map, &scene.disposable, tiles + 1, tiles + 1, corners.data(), 0x54484552ull);
        for (uint32_t y = 0; y < tiles; y++) memset(scene.map.tiles[y], 0, sizeof(KVRTileWord) * tiles);
        scene.map.seed = 0x54484552ull;
        addKnown();
        sceneStart();
    }
    void addKnown() {
        known = Known{};
        disposableInitL(LOC, &known.d, nullptr);
        known.d.name = "knownPower";
        bindDisposal(&scene.disposable, &known.d);
        instanceListAdd(&scene.tickList, &known.d, knownDemandTick, 2.0, INSTANCE_SEQUENCE_AUTO);
        instanceListAdd(&scene.tickList, &known.d, knownSupplyTick, 9.0, INSTANCE_SEQUENCE_AUTO);
    }
    // One whole tick of the scene, with the satisfaction the last balance left.
    void tick(uint8_t level = 255) {
        scene.power.level = level;
        sceneTick();
    }
};

}  // namespace thermaltest
