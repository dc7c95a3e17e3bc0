// The shared world: a small hand-built map (flat land, a sea edge on the
// west, a fixed seed) in a started game scene, with everything placed
// through the entry points the player tools use: a kind's build (x, y), the
// constructors, track through kvrMapSetTile. It starts with a Steel Mill fed
// with Ore and Food and a fixed power supply below its full demand; each
// later subsystem adds its part here and says so when that changes the
// committed digest.
//
// worldDigest folds what the simulation decides (identifiers, names,
// footprints, stocks, capacities, carries, power figures, counters) into one
// 64-bit value, in registry order, so that a run from the fixed seed can be
// compared with its committed value in every build.
#pragma once

#include <stdint.h>
#include <string.h>

#include <vector>

#include "Map.h"
#include "MapGen.h"
#include "Memory.h"
#include "Scene.h"
#include "ds/InstanceList.h"
#include "structures/Structure.h"
#include "structures/SteelMill.h"
#include "structures/TownHall.h"

namespace worldfixture {

constexpr uint32_t MAP_TILES = 32;
constexpr uint64_t SEED = 0x4B56523239ull;
constexpr uint8_t LAND = 20;
// The fixture's generator stand-in: what the power plants will supply.
constexpr uint64_t SUPPLY_WATTS = 30000000;

struct World {
    KVRStructure* steelMill;
    Disposable supply;  // the fixed power supply's tick entry
};

inline void supplyTick(void*) {
    scene.power.supply += SUPPLY_WATTS;
    scene.power.capacity += SUPPLY_WATTS;
}

// A build(x, y) of a structure card's kind.
inline KVRStructure* buildFromCard(const Card* card, int32_t x, int32_t y) {
    return cardStructureKind(card)->build(x, y);
}

// Builds the world into the scene made by sceneInit0 (the caller starts
// and disposes the scene).
inline void worldBuild(World* w) {
    memset(w, 0, sizeof *w);
    std::vector<uint8_t> corners((size_t)(MAP_TILES + 1) * (MAP_TILES + 1), LAND);
    for (uint32_t y = 0; y <= MAP_TILES; y++)
        for (uint32_t x = 0; x <= 2; x++) corners[(size_t)y * (MAP_TILES + 1) + x] = MAP_GEN_SEA_LEVEL - 2;
    kvrMapInitHeights(&scene.map, &scene.disposable, MAP_TILES + 1, MAP_TILES + 1, corners.data(), SEED);
    for (uint32_t y = 0; y < MAP_TILES; y++) memset(scene.map.tiles[y], 0, sizeof(KVRTileWord) * MAP_TILES);
    scene.map.seed = SEED;
    scene.exportDock = portSpawnFixed(&kvrKindExportDock, 0, 2, 3);
    scene.importDock = portSpawnFixed(&kvrKindImportDock, 0, 8, 3);
    scene.townHall = townHallSpawnFixed(20, 24, SEED + 7);
    w->steelMill = buildFromCard(&steelMillCard, 10, 10);
    KVRIndustry* mill = w->steelMill->industry;
    mill->stock.amount[0] = 1000000;  // Ore
    mill->stock.amount[7] = 16000;    // Food
    disposableInitL(LOC, &w->supply, nullptr);
    w->supply.name = "fixtureSupply";
    bindDisposal(&scene.disposable, &w->supply);
    instanceListAdd(&scene.tickList, &w->supply, supplyTick, 9.0, INSTANCE_SEQUENCE_AUTO);
}

// FNV-1a over the world's simulated state.
struct Digest {
    uint64_t h = 0xcbf29ce484222325ull;
    void add(const void* p, size_t n) {
        const uint8_t* b = static_cast<const uint8_t*>(p);
        for (size_t i = 0; i < n; i++) h = (h ^ b[i]) * 0x100000001b3ull;
    }
    template <class T>
    void value(const T& v) {
        add(&v, sizeof v);
    }
    void text(const char* s) { add(s, strlen(s) + 1); }
};

// all false: only what the map file keeps (the power balance goes with the
// scene save, and each tick sets an industry's request anew).
inline uint64_t worldDigest(bool all = true) {
    Digest d;
    for (const LHMapEntry* e = scene.structureIDs.objects.oldest; e; e = e->newer) {
        const KVRStructure* s = static_cast<const KVRStructure*>(e->value.v);
        d.value(s->id);
        d.text(s->disposable.name);
        d.value(s->rect);
        d.value(s->z);
        d.value(s->flags);
        d.value(s->industry ? s->industry->id : 0u);
    }
    if (const KVRTownHall* hall = kvrTownHall()) {
        d.value(hall->rng.state);
        d.value(hall->houseTimer);
        d.value(hall->ringRadius);
        d.value(hall->anger);
    }
    for (const LHMapEntry* e = scene.industryIDs.objects.oldest; e; e = e->newer) {
        const KVRIndustry* i = static_cast<const KVRIndustry*>(e->value.v);
        d.value(i->id);
        d.value(i->stock);
        d.value(i->capacity);
        d.value(i->accept);
        d.value(i->provide);
        d.value(i->carry);
        if (all) d.value(i->drawn);
        d.value(i->foodTimer);
        d.value(i->powerLimit);
        for (const LHMapEntry* c = i->savedCounters.oldest; c; c = c->newer) {
            d.text(static_cast<const char*>(c->key));
            d.value(c->value.i);
        }
        for (const LHMapEntry* c = i->counters.oldest; c; c = c->newer) {
            d.text(static_cast<const char*>(c->key));
            d.value(c->value.i);
        }
    }
    if (all) {
        d.value(scene.power.lastDemand);
        d.value(scene.power.lastSupply);
        d.value(scene.power.level);
    }
    return d.h;
}

}  // namespace worldfixture
