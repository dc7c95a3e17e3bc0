// The shared world: a small hand-built map (flat land, a sea edge on the
// west, a fixed seed) in a started game scene, with everything placed
// through the entry points the player tools use: a kind's build (x, y), the
// constructors, track through kvrMapSetTile. It starts with a Steel Mill fed
// with Ore and Food and a fixed power supply below its full demand; each
// later subsystem adds its part here and says so when that changes the
// committed digest.
//
// Each industry of the world has a train station linked to it, added
// through worldAddStation: the Ore Mine's above its west side at (19, 11), the Steel
// Mill's below it at (10, 15), the town's below the hall at (18, 27), three
// tiles long.
//
// worldBuildRail adds the rail network: the Train Core and a loop of track
// with signals joined to it; worldBuildTrains then two trains built, ordered
// and started in the Train Core through the train commands.
//
// worldDigest folds what the simulation decides (identifiers, names,
// footprints, the docks' export totals, stocks, capacities, carries, power
// figures, counters, tile words, signal hold timers, the reservation grid,
// the trains and how they move, what the deposits gave, the mines' layers, the farms' fields,
// the camps' progress, the stations' lengths, flags and links and the
// industries' station counts) into one 64-bit value, in registry order, so
// that a run from the fixed seed can be compared with its committed value in
// every build.
#pragma once

#include <stdint.h>
#include <string.h>

#include <vector>

#include "Map.h"
#include "MapGen.h"
#include "Memory.h"
#include "Scene.h"
#include "ds/InstanceList.h"
#include "structures/Farm.h"
#include "structures/IronOreMine.h"
#include "structures/LoggingCamp.h"
#include "structures/Mine.h"
#include "structures/Structure.h"
#include "structures/Port.h"
#include "structures/Signal.h"
#include "structures/SteelMill.h"
#include "structures/TrainCore.h"
#include "structures/TrainStation.h"
#include "structures/TownHall.h"
#include "KVRNet.h"
#include "vehicles/Train.h"
#include "vehicles/TrainActions.h"

namespace worldfixture {

constexpr uint32_t MAP_TILES = 32;
constexpr uint64_t SEED = 0x4B56523239ull;
// Two steps above the sea: the docks shape only the land next to them.
constexpr uint8_t LAND = MAP_GEN_SEA_LEVEL + 2;
constexpr int32_t DOCK_X = 1, EXPORT_DOCK_Y = 9, IMPORT_DOCK_Y = 26;
// The fixture's generator stand-in: what the power plants will supply.
constexpr uint64_t SUPPLY_WATTS = 30000000;

// The fixture's ore deposit and the Ore Mine on it.
constexpr int32_t ORE_X = 23, ORE_Y = 13, ORE_MINE_X = 22, ORE_MINE_Y = 12;
constexpr int32_t MINE_STATION_X = 19, MINE_STATION_Y = 11, MILL_STATION_X = 10, MILL_STATION_Y = 15;
constexpr int32_t TOWN_STATION_X = 18, TOWN_STATION_Y = 27;

struct World {
    KVRStructure* steelMill;
    KVRStructure* oreMine;
    KVRTrainStation* mineStation;
    KVRTrainStation* millStation;
    KVRTrainStation* townStation;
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

// A plain horizontal station of length tiles at (x, y), linked to the
// industry of the structure `at`, as the rail tools build one next to a
// building.
inline KVRTrainStation* worldAddStation(const KVRStructure* at, int32_t x, int32_t y, uint16_t length = 3) {
    return kvrTrainStationNewL(LOC, x, y, length, 0, at->industry, nullptr);
}

// The fixed power supply, which no save keeps: a loaded world gets it again.
inline void worldAddSupply(World* w) {
    disposableInitL(LOC, &w->supply, nullptr);
    w->supply.name = "fixtureSupply";
    bindDisposal(&scene.disposable, &w->supply);
    instanceListAdd(&scene.tickList, &w->supply, supplyTick, 9.0, INSTANCE_SEQUENCE_AUTO);
}

// The world without its supply on a map of width columns (MAP_TILES or
// more; the land east of MAP_TILES is left free), into the scene made by
// sceneInit0.
inline void worldBuildWide(World* w, uint32_t width) {
    memset(w, 0, sizeof *w);
    std::vector<uint8_t> corners((size_t)(width + 1) * (MAP_TILES + 1), LAND);
    for (uint32_t y = 0; y <= MAP_TILES; y++)
        for (uint32_t x = 0; x <= 2; x++) corners[(size_t)y * (width + 1) + x] = MAP_GEN_SEA_LEVEL - 2;
    kvrMapInitHeights(&scene.map, &scene.disposable, width + 1, MAP_TILES + 1, corners.data(), SEED);
    for (uint32_t y = 0; y < MAP_TILES; y++) memset(scene.map.tiles[y], 0, sizeof(KVRTileWord) * width);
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
    const KVRDeposit ore{(int16_t)ORE_X, (int16_t)ORE_Y, 0, 0};
    pListAddV(&scene.map.depositList, 1, &ore);
    w->oreMine = buildFromCard(&ironOreMineCard, ORE_MINE_X, ORE_MINE_Y);
    w->mineStation = worldAddStation(w->oreMine, MINE_STATION_X, MINE_STATION_Y);
    w->millStation = worldAddStation(w->steelMill, MILL_STATION_X, MILL_STATION_Y);
    w->townStation = worldAddStation(scene.townHall, TOWN_STATION_X, TOWN_STATION_Y);
}

// Builds the world into the scene made by sceneInit0 (the caller starts
// and disposes the scene).
inline void worldBuild(World* w) {
    worldBuildWide(w, MAP_TILES);
    worldAddSupply(w);
}

// ---- [SECTION] the rail part ----
// The Train Core at (16, 4) and a loop of plain track round the map's middle
// (rows 2 and 21, columns 6 and 29), joined to the core's lane through row 5,
// with four one-way signals: trains run clockwise (east along row 2, west
// along row 21), two of them a block apart. Two branches leave the loop's
// east side and rejoin its west side, so that trains pass through the
// stations heading west: one along row 11 through the mine's station, down
// column 14 to row 15 and through the mill's; one from the loop's south-east
// corner down to row 27 and through the town's.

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
    // The mine and mill branch.
    worldLay(LOOP_X1, MINE_STATION_Y, 0x04);  // from the north (going south) west
    for (int32_t x = MINE_STATION_X + 3; x < LOOP_X1; x++) worldLay(x, MINE_STATION_Y, RAIL_X);
    for (int32_t x = MILL_STATION_X + 5; x < MINE_STATION_X; x++) worldLay(x, MINE_STATION_Y, RAIL_X);
    worldLay(MILL_STATION_X + 4, MINE_STATION_Y, 0x20);  // from the east south
    for (int32_t y = MINE_STATION_Y + 1; y < MILL_STATION_Y; y++) worldLay(MILL_STATION_X + 4, y, RAIL_Y);
    worldLay(MILL_STATION_X + 4, MILL_STATION_Y, 0x04);  // from the north west
    worldLay(MILL_STATION_X + 3, MILL_STATION_Y, RAIL_X);
    for (int32_t x = LOOP_X0 + 1; x < MILL_STATION_X; x++) worldLay(x, MILL_STATION_Y, RAIL_X);
    worldLay(LOOP_X0, MILL_STATION_Y, 0x08);  // from the east north
    // The town branch.
    worldLay(LOOP_X1, LOOP_Y1, RAIL_Y);
    worldLay(LOOP_X0, LOOP_Y1, RAIL_Y);
    for (int32_t y = LOOP_Y1 + 1; y < TOWN_STATION_Y; y++) {
        worldLay(LOOP_X1, y, RAIL_Y);
        worldLay(LOOP_X0, y, RAIL_Y);
    }
    worldLay(LOOP_X1, TOWN_STATION_Y, 0x04);  // from the north west
    for (int32_t x = TOWN_STATION_X + 3; x < LOOP_X1; x++) worldLay(x, TOWN_STATION_Y, RAIL_X);
    for (int32_t x = LOOP_X0 + 1; x < TOWN_STATION_X; x++) worldLay(x, TOWN_STATION_Y, RAIL_X);
    worldLay(LOOP_X0, TOWN_STATION_Y, 0x08);  // from the east north
    for (int32_t x : {12, 24}) {
        kvrSignalNewL(LOC, x, LOOP_Y0, kvrSignalBits(true, false, 0));
        kvrSignalNewL(LOC, x, LOOP_Y1, kvrSignalBits(true, false, 1));
    }
}

// ---- [SECTION] the trains ----
// Two trains of the Train Core, made, ordered and started as a player does,
// through the train commands: a Mamut with two hoppers carrying Ore from the
// Ore Mine's station to the Steel Mill's, and a Mamut with two boxcars
// carrying Goods loaded at the Train Core to the town's station. The core
// holds what building them costs, Fuel to run on and the Goods. The ore
// train stands in the core's second row, the goods train in the third; the
// build row is left empty.

struct WorldTrains {
    Train* loop;     // the ore train
    Train* shunter;  // the goods train
};

// Enough for both consists, with some to spare.
constexpr int32_t CORE_METAL = 400000, CORE_GLASS = 1000, CORE_FUEL = 2000000, CORE_GOODS = 1000000;

inline void worldOrder(Train* t, const KVRStructure* target, int8_t mode, uint32_t resource) {
    // After the last order (a new order goes after index, or first past the end).
    const uint32_t after = t->orders.count ? (uint32_t)t->orders.count - 1 : 0xFFFFFFFFu;
    kvrNetAction(&ZEF_TYPE_NetOrderCreate, NetOrderCreate{t->id, after, target->id, mode,
                                                          (int8_t)__builtin_ctz(resource), 3, 255, false, 0, false});
}

// Builds a consist into the empty build row and shifts it down to the last row.
inline Train* worldBuildConsist(std::initializer_list<RailVehicleType> types) {
    const AList* rows = &reinterpret_cast<const KVRDepot*>(scene.trainCore)->rows;
    uint32_t slot = 0xFFFFFFFFu;
    for (RailVehicleType type : types) {
        kvrNetAction(&ZEF_TYPE_NetTrainBuild, NetTrainBuild{type, slot});
        slot = 0;
    }
    Train* t = static_cast<Train*>(rows->slots[0].v);
    kvrNetAction(&ZEF_TYPE_NetTrainDepotShift, NetTrainDepotShift{scene.trainCore->id, t->id, true});
    return t;
}

inline WorldTrains worldBuildTrains(const World* w) {
    Stash* core = &scene.coreIndustry->stock;
    core->amount[rvtOrd(RES_METAL)] += CORE_METAL;
    core->amount[rvtOrd(RES_GLASS)] += CORE_GLASS;
    core->amount[rvtOrd(RES_FUEL)] += CORE_FUEL;
    core->amount[rvtOrd(RES_GOODS)] += CORE_GOODS;
    WorldTrains out{};
    Train* ore = out.loop = worldBuildConsist({RVT_MAMUT, RVT_HOPPER, RVT_HOPPER});
    worldOrder(ore, &w->mineStation->base, 1, RES_ORE);
    worldOrder(ore, &w->millStation->base, 2, RES_ORE);
    Train* goods = out.shunter = worldBuildConsist({RVT_MAMUT, RVT_BOXCAR, RVT_BOXCAR});
    worldOrder(goods, scene.trainCore, 1, RES_GOODS);
    worldOrder(goods, &w->townStation->base, 2, RES_GOODS);
    for (Train* t : {ore, goods}) kvrNetAction(&ZEF_TYPE_NetTrainGo, NetTrainGo{t->id, true});
    return out;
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
        // The kinds whose state is more than their industry's stock.
        const char* reader = s->reader ? s->reader->head.name : "";
        if (!strcmp(reader, "ironOreMineRead") || !strcmp(reader, "stripMineRead") ||
            !strcmp(reader, "oilDerricksRead")) {
            const KVRMine* m = reinterpret_cast<const KVRMine*>(s);
            d.value(m->depositIndex);
            d.value(m->layer);
            d.value(m->speed);
            d.value(m->layerTicks);
            d.value(m->remaining);
        } else if (!strcmp(reader, "farmRead")) {
            const KVRFarm* f = reinterpret_cast<const KVRFarm*>(s);
            d.add(f->fields.data, f->fields.count * sizeof(KVRFarmField));
            d.value(f->fieldCursor);
            d.value(f->fieldPhase);
            d.value(f->wasteCursor);
        } else if (!strcmp(reader, "loggingCampRead")) {
            const KVRLoggingCamp* c = reinterpret_cast<const KVRLoggingCamp*>(s);
            d.value(c->cutProgress);
            d.value(c->cutWait);
            d.value(c->preserveSize);
        } else if (s->flags == KVR_FLAGS_TRAIN_STATION) {
            const KVRTrainStation* t = reinterpret_cast<const KVRTrainStation*>(s);
            d.value(t->length);
            d.value(t->stationFlags);
        }
    }
    for (size_t i = 0; i < scene.map.depositList.count; i++) d.value(pListAt<KVRDeposit>(&scene.map.depositList, i)->mined);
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
        d.value(i->stationCount);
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
    // The trains, in the map's list order.
    auto idOf = [](const KVRStructure* x) { return x ? x->id : 0u; };
    auto order = [&](const TrainOrder& o) {
        d.value(idOf(o.target));
        d.value(o.loadingMode);
        d.value(o.resourceMask);
        d.value(o.waiting);
        d.value(o.loadAmount);
        d.value(o.selfDestruct);
        d.value(o.autoStop);
        d.value(o.waitForAnyAmount);
    };
    for (size_t i = 0; i < m->trains.count; i++) {
        const Train* t = static_cast<const Train*>(m->trains.slots[i].v);
        d.value(t->id);
        d.add(t->icons, 3);
        d.add(t->vehicles.data, t->vehicles.count * sizeof(TrainVehicle));
        for (size_t o = 0; o < t->orders.count; o++) order(*pListAt<TrainOrder>(&t->orders, o));
        order(t->routedOrder);
        d.value(t->orderIndex);
        d.value(idOf(t->depot));
        d.value(t->position);
        for (uint32_t v : {t->mode, t->state, t->status, t->temperament, t->speed, t->bodyLength, t->fullLength,
                           t->tareMass, t->fullMass, t->mass, t->topSpeed, t->safeSpeed, t->speedLimit,
                           t->combustionTraction, t->electricTraction, t->vehiclesDone})
            d.value(v);
        d.value(t->go);
        d.value(trainGearCount(t));
        d.value(t->delivered);
        d.value(t->fuelUsed);
        d.value(t->electricityUsed);
        d.value(t->shuntPartner ? t->shuntPartner->id : 0u);
        d.value(idOf(t->shuntOrder.target));
        d.value(t->shuntPlan);
        d.add(t->shuntVehicles.words, t->shuntVehicles.wordCount * 4);
        if (t->path) {
            d.add(t->path->nodes.data, t->path->nodes.count * sizeof(KVRPathNode));
            d.value(t->path->reservedFrom);
            d.value(t->path->reservedTo);
        }
    }
    // How each train moves: its braking, its search state and its hold on the track.
    for (size_t i = 0; i < m->trains.count; i++) {
        const Train* t = static_cast<const Train*>(m->trains.slots[i].v);
        for (uint32_t v : {t->brakeStep, t->stopDistance, (uint32_t)t->retryTicks, (uint32_t)t->attempts,
                           (uint32_t)t->vehicleCursor, (uint32_t)t->transferPhase})
            d.value(v);
        for (uint8_t v : {t->pathPartial, t->repathFailed, t->turnRequested}) d.value(v);
        d.value(t->pathAllowance);
    }
    if (all) {
        d.value(scene.power.lastDemand);
        d.value(scene.power.lastSupply);
        d.value(scene.power.level);
    }
    return d.h;
}

}  // namespace worldfixture
