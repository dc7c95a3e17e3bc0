// The shared world: a small hand-built map (flat land, a sea edge on the
// west, a fixed seed) in a started game scene, with everything placed
// through the entry points the player tools use: a kind's build (x, y), the
// constructors, track through kvrMapSetTile. It starts with a Steel Mill fed
// with Ore and Food and a fixed power supply below its full demand; each
// later subsystem adds its part here and says so when that changes the
// committed digest.
//
// worldBuildRail adds the rail network: the Train Core and a loop of track
// with signals joined to it.
//
// worldDigest folds what the simulation decides (identifiers, names,
// footprints, the docks' export totals, stocks, capacities, carries, power figures, counters, tile
// words, signal hold timers, the reservation grid) into one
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
#include "structures/Port.h"
#include "structures/Signal.h"
#include "structures/SteelMill.h"
#include "structures/TrainCore.h"
#include "structures/TownHall.h"

namespace worldfixture {

constexpr uint32_t MAP_TILES = 32;
constexpr uint64_t SEED = 0x4B56523239ull;
// Two steps above the sea: the docks shape only the land next to them.
constexpr uint8_t LAND = MAP_GEN_SEA_LEVEL + 2;
constexpr int32_t DOCK_X = 1, EXPORT_DOCK_Y = 9, IMPORT_DOCK_Y = 26;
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
    // The port: both docks on the western sea, facing it, the land behind
    // them shaped as a new game shapes it.
    portSpawnFixed(DOCK_X, EXPORT_DOCK_Y, 2, false);
    portSpawnFixed(DOCK_X, IMPORT_DOCK_Y, 2, true);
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

// ---- [SECTION] the rail part ----
// The Train Core at (16, 4) and a loop of plain track round the map's middle
// (rows 2 and 21, columns 6 and 29), joined to the core's lane through row 5,
// with four one-way signals: trains run clockwise (east along row 2, west
// along row 21), two of them a block apart.

constexpr int32_t CORE_X = 16, CORE_Y = 4;
constexpr int32_t LOOP_X0 = 6, LOOP_Y0 = 2, LOOP_X1 = 29, LOOP_Y1 = 21;

// Adds rail pieces to a tile, as the rail tool does: through the map with
// the path refresh.
inline void worldLay(int32_t x, int32_t y, uint32_t pieces) {
    const uint32_t old = kvrMapTile(&scene.map, x, y);
    const uint32_t base = (old & 0x00200000u) ? old : 0x00200000u;
    kvrMapSetTile(&scene.map, x, y, base | pieces, true);
}

inline void worldBuildRail() {
    kvrTrainCoreNewL(LOC, CORE_X, CORE_Y, 0, scene.coreIndustry);
    for (int32_t x = LOOP_X0 + 1; x < LOOP_X1; x++) {
        worldLay(x, LOOP_Y0, RAIL_X);
        worldLay(x, LOOP_Y1, RAIL_X);
    }
    for (int32_t y = LOOP_Y0 + 1; y < LOOP_Y1; y++) {
        worldLay(LOOP_X0, y, RAIL_Y);
        worldLay(LOOP_X1, y, RAIL_Y);
    }
    worldLay(LOOP_X0, LOOP_Y0, 0x20);  // east and south
    worldLay(LOOP_X1, LOOP_Y0, 0x10);  // west and south
    worldLay(LOOP_X0, LOOP_Y1, 0x08);  // north and east
    worldLay(LOOP_X1, LOOP_Y1, 0x04);  // west and north
    const int32_t lane = CORE_Y + 1;
    for (int32_t x = LOOP_X0 + 1; x < CORE_X; x++) worldLay(x, lane, RAIL_X);
    for (int32_t x = CORE_X + 4; x < LOOP_X1; x++) worldLay(x, lane, RAIL_X);
    worldLay(LOOP_X0, lane, 0x20);  // from the south (going north) east into the core
    worldLay(LOOP_X1, lane, 0x10);  // from the core (going east) south onto the loop
    for (int32_t x : {12, 24}) {
        kvrSignalNewL(LOC, x, LOOP_Y0, kvrSignalBits(true, false, 0));
        kvrSignalNewL(LOC, x, LOOP_Y1, kvrSignalBits(true, false, 1));
    }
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
    for (const KVRPort* dock : {kvrExportDock(), kvrImportDock()})
        if (dock) d.value(dock->exportTotals);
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
    // The rail network: tile words, the signals' hold timers and the reservation grid.
    const KVRMap* m = &scene.map;
    for (uint32_t y = 0; y < m->height; y++) d.add(m->tiles[y], sizeof(KVRTileWord) * m->width);
    for (size_t i = 0; i < m->signalList.count; i++) {
        const KVRSignal* sig = static_cast<const KVRSignal*>(m->signalList.slots[i].v);
        d.value(sig->base.rect);
        d.value(sig->holdTimer);
    }
    for (uint32_t y = 0; y < m->paths.height; y++)
        for (uint32_t x = 0; x < m->paths.width; x++) {
            const KVRReservation& r = m->paths.reservations[y][x];
            for (int side = 0; side < 4; side++) {
                d.value(r.trains[side] ? r.trains[side]->id : 0u);
                d.value(r.booking[side]);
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
