// A new game from its setup record: heights, the scene, the map with its
// forest, the docks and the town hall, the deposits, and the camera over the
// middle of the map. Any failure disposes the half-built scene.
//
// Stand-ins until the port structures exist: the docks are plain structures
// of the kinds below, written into the structure grid and drawn from the
// render list with their catalogue models (structures/StandIns); the
// contracts, cards and start windows are not set up.
#include <stdio.h>
#include <string.h>

#include "Map.h"
#include "MapGen.h"
#include "Memory.h"
#include "Scene.h"
#include "Struts.h"
#include "structures/StandIns.h"
#include "structures/Structure.h"
#include "structures/TownHall.h"

const KVRStandInKind kvrKindExportDock = {4, 4, 0, "ExportDock", "portRead"};
const KVRStandInKind kvrKindImportDock = {4, 4, 0, "ImportDock", "portRead"};

namespace {

// The stand-ins' tiles: structure content, locked land.
constexpr KVRTileWord STRUCTURE_WORD = ((uint32_t)TILE_LOCKED << 24) | ((uint32_t)TILE_STRUCTURE << 16);

bool siteFree(const KVRMap* map, int32_t x, int32_t y, int32_t w, int32_t h, bool land) {
    if (x < 0 || y < 0 || x + w > (int32_t)map->width || y + h > (int32_t)map->height) return false;
    for (int32_t ty = y; ty < y + h; ty++)
        for (int32_t tx = x; tx < x + w; tx++)
            if (map->structureGrid[ty][tx]) return false;
    if (land)
        for (int32_t cy = y; cy <= y + h; cy++)
            for (int32_t cx = x; cx <= x + w; cx++)
                if (map->heights[cy][cx] < MAP_GEN_SEA_LEVEL) return false;
    return true;
}

bool onEdge(const KVRMap* map, int32_t x, int32_t y, int32_t w, int32_t h) {
    return x == 0 || y == 0 || x + w == (int32_t)map->width || y + h == (int32_t)map->height;
}

KVRStructure* place(const KVRStandInKind* kind, int32_t x, int32_t y) {
    KVRStructure* s = kvrStructureNewL(LOC, kind, x, y);
    kvrMapSetArea(&scene.map, KVRRect{x, y, (int32_t)kind->width, (int32_t)kind->height}, STRUCTURE_WORD, s);
    kvrStandInShow(s);
    return s;
}

// A dock's corner tile on edge dir (0 y = 0, 1 x = width, 2 y = height, 3 x = 0) at offset along it.
void edgeSite(const KVRMap* map, uint32_t dir, int32_t along, int32_t w, int32_t h, int32_t* x, int32_t* y) {
    switch (dir & 3) {
        case 0: *x = along, *y = 0; break;
        case 1: *x = (int32_t)map->width - w, *y = along; break;
        case 2: *x = along, *y = (int32_t)map->height - h; break;
        default: *x = 0, *y = along; break;
    }
}

}  // namespace

KVRStructure* portSpawnFixed(const KVRStandInKind* kind, int32_t x, int32_t y, uint32_t dir) {
    (void)dir;
    int32_t w = (int32_t)kind->width, h = (int32_t)kind->height;
    if (!siteFree(&scene.map, x, y, w, h, false) || !onEdge(&scene.map, x, y, w, h))
        THROW(1, "No room for the dock at %i, %i", x, y);
    return place(kind, x, y);
}

void portSpawn(uint64_t seed, int32_t portBonus) {
    (void)portBonus;  // the real port weighs its coast by it
    MapGenRandom rng = mapGenRandomSeeded(seed);
    const KVRStandInKind* kinds[2] = {&kvrKindExportDock, &kvrKindImportDock};
    KVRStructure** slots[2] = {&scene.exportDock, &scene.importDock};
    for (int k = 0; k < 2; k++) {
        int32_t w = (int32_t)kinds[k]->width, h = (int32_t)kinds[k]->height;
        bool placed = false;
        for (int i = 0; i < 256 && !placed; i++) {
            uint32_t dir = (uint32_t)(mapGenDraw(&rng) % 4);
            int32_t span = (dir & 1) ? (int32_t)scene.map.height - h : (int32_t)scene.map.width - w;
            if (span < 0) break;
            int32_t along = (int32_t)(mapGenDraw(&rng) % (uint64_t)(span + 1)), x, y;
            edgeSite(&scene.map, dir, along, w, h, &x, &y);
            if (!siteFree(&scene.map, x, y, w, h, false)) continue;
            *slots[k] = place(kinds[k], x, y);
            placed = true;
        }
        if (!placed) THROW(1, "No room for the docks");
    }
}

void sceneInitStartingBuildings(const KVRGameConf* conf, int32_t portBonus) {
    if (!conf->fixedStart) {
        portSpawn(conf->seed + 6, portBonus);
        scene.townHall = townHallSpawn(conf->seed + 7);
        return;
    }
    TRY {
        scene.exportDock = portSpawnFixed(&kvrKindExportDock, conf->exportDockX, conf->exportDockY, conf->exportDockDir);
    } CATCH(1) {
        THROW_CAUSED(1, "Failed to spawn export dock at %i, %i, %i", conf->exportDockX, conf->exportDockY,
                     conf->exportDockDir);
    } END_TRY
    TRY {
        scene.importDock = portSpawnFixed(&kvrKindImportDock, conf->importDockX, conf->importDockY, conf->importDockDir);
    } CATCH(1) {
        THROW_CAUSED(1, "Failed to spawn import dock at %i, %i, %i", conf->importDockX, conf->importDockY,
                     conf->importDockDir);
    } END_TRY
    TRY {
        scene.townHall = townHallSpawnFixed(conf->townHallX, conf->townHallY, conf->seed + 7);
    } CATCH(1) {
        THROW_CAUSED(1, "Failed to spawn town hall at %i, %i", conf->townHallX, conf->townHallY);
    } END_TRY
}

void sceneInitExt0(const KVRGameConf* conf, const uint8_t* heights) {
    sceneInit0(nullptr);
    TRY {
        scene.coreIndustry = kvrIndustryNewL(LOC);
        scene.coreIndustry->stock = conf->startingStash;
        int32_t portBonus, depositBonus;
        sceneStartBonuses(conf, heights, &portBonus, &depositBonus);
        scene.ss.cyclesDisabled = conf->cycleTimerDisabled;
        scene.ss.pauseMode = conf->pauseMode;
        kvrMapInitHeights(&scene.map, &scene.disposable, conf->width, conf->height, heights, conf->seed + 5);
        sceneInitStartingBuildings(conf, portBonus);
        scene.ss.reputation = scene.ss.gainedReputation = conf->reputation;
        scene.ss.deathStigma = conf->gameOverOnMaxStigma == 1 ? conf->maxStigma : 0;
        scene.ss.gameMode = conf->gameMode;
        sceneDepositsPlace(&scene.map, conf, depositBonus);
        float cx = (float)scene.map.width * 0.5f, cy = (float)scene.map.height * 0.5f;
        scene.camera.view.target.value = V3{cx, cy, kvrMapHeightAt(&scene.map, V2{cx, cy})};
    } CATCH(EXC_ANY) {
        // Whatever failed, nothing of the half-built scene may outlive it.
        uint32_t code = exceptionCurrent()->code;
        dispose(&scene.disposable);
        if (code == 1) THROW_CAUSED(1, "Could not start game with these settings");
        RETHROW();
    } END_TRY
}

namespace {
void freeHeights(void* p) { ofree(LOC, p); }
}  // namespace

void sceneInit(const KVRGameConf* conf) {
    // The seed in the log lets a reported world be made again.
    lfprintln(LOC, stdout, "New game: seed %llu, %u x %u", (unsigned long long)conf->seed,
               (unsigned)conf->width, (unsigned)conf->height);
    fflush(stdout);
    TRY {
        uint8_t* heights = (uint8_t*)omallocL(LOC, (size_t)conf->width * conf->height);
        FINALLY(0, freeHeights, heights);
        mapGenBitmap(heights, conf);
        mapGenSeaShelf(heights, conf->width, conf->height);
        sceneInitExt0(conf, heights);
        sceneStart();
    } CATCH(EXC_ANY) {
        RETHROW();
    } END_TRY
}
