// A small whole game for save tests, seeds and benchmarks, and the bytes of
// a save in memory: a 32 x 24 map of
// gentle slopes with one deposit, the docks, the town hall, optionally a
// train core owned by the player's industry, an event and an unlocked type.
// The docks stand on the map as built, without shaping the land. Built into a scene
// freshly made by sceneInit0; sceneStart is the caller's.
#pragma once

#include <stdint.h>

#include <vector>

#include "Map.h"
#include "Memory.h"
#include "Scene.h"
#include "SceneSave.h"
#include "Stream.h"
#include "structures/Port.h"
#include "structures/Structure.h"
#include "structures/TownHall.h"
#include "structures/TrainCore.h"
#include "vehicles/Train.h"

namespace smallgame {

constexpr uint32_t WIDTH = 32, HEIGHT = 24;

inline void build(bool withCore = true) {
    scene.coreIndustry = kvrIndustryNewL(LOC);
    scene.coreIndustry->stock.amount[0] = 5000;
    std::vector<uint8_t> grid((WIDTH + 1) * (HEIGHT + 1));
    for (uint32_t y = 0; y <= HEIGHT; y++)
        for (uint32_t x = 0; x <= WIDTH; x++) grid[y * (WIDTH + 1) + x] = (uint8_t)(12 + (x * 7 + y * 3) % 9);
    kvrMapInitHeights(&scene.map, &scene.disposable, WIDTH + 1, HEIGHT + 1, grid.data(), 5);
    KVRDeposit ore{20, 12, 1, 250};
    pListAddV(&scene.map.depositList, 1, &ore);
    portNewL(LOC, 1, 1, 1, false, kvrIndustryNewL(LOC));
    portNewL(LOC, 6, 1, 1, true, kvrIndustryNewL(LOC));
    const KVRTownRng rng = {1, KVR_TOWN_MULTIPLIER, KVR_TOWN_ADDEND};
    townHallNewL(LOC, 12, 4, &rng, kvrIndustryNewL(LOC));
    if (withCore) kvrTrainCoreNewL(LOC, 10, 10, 0, scene.coreIndustry);
    kvrEventLogF(&scene.eventLog, 1, "Saved entry %d", 7);
    const uint64_t t = 27;
    lhMapPut(&scene.map.unlockedTypes, (const void*)(uintptr_t)t, ASlot{nullptr});
}

// A train of the core out on the map (build with the core first): an engine
// and a tanker of fuel, an order to the town hall, a shunt send set and a
// path of four nodes along row 16, three of them held.
inline Train* addTrain() {
    Train* t = trainNewL(LOC, scene.trainCore, 1);
    trainAddVehicle(t, RVT_MAMUT);
    trainAddVehicle(t, RVT_TANKER);
    *trainVehicleAt(t, 1) = TrainVehicle{RVT_TANKER, RES_FUEL, 9000, 4000};
    trainUpdateStats(t);
    const TrainOrder o{scene.townHall, 2, (int32_t)RES_FUEL, 3, 0, 0, 1, 0};
    pListAddV(&t->orders, 1, &o);
    bitSetSet(&t->shuntVehicles, 1, true);
    t->shuntOrder.target = scene.trainCore;
    t->shuntPlan = SHUNT_PLAN_END_OF_ORDERS;
    trainSetDepot(t, nullptr);
    t->path = kvrPathNewL0(LOC, &scene.map.paths, t, 4);
    for (int16_t x = 2; x <= 5; x++) {
        const KVRPathNode n{x, 16, kvrPathNodeHeight(&scene.map, x, 16, 2), 0, 2, 0};
        kvrPathAppend(t->path, &n);
    }
    kvrPathReserve(t->path, 0, 3);
    t->position = 0x200000;
    return t;
}

// What the writer writes, as bytes.
template <class Write>
std::vector<uint8_t> writtenBytes(Write write) {
    MemoryBuffer buffer = {0, nullptr};
    OutputStream out = memoryOutputStream(&buffer);
    write(&out);
    std::vector<uint8_t> bytes((uint8_t*)buffer.data, (uint8_t*)buffer.data + out.written);
    ofree(LOC, buffer.data);
    return bytes;
}

// The running game's save.
inline std::vector<uint8_t> savedBytes() {
    return writtenBytes([](OutputStream* out) { sceneSave(out); });
}

}  // namespace smallgame
