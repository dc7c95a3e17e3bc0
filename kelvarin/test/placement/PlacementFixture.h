// The placement tests' game: a started scene with a 24 x 16 map at sea
// level 10 whose heights and contents each case sets by hand (the meshes
// are left stale: the scan reads only the arrays), and what a case places
// on it: one-tile blocks in the structure grid, primary or not, track,
// tile objects, bridges, tunnels and stations.
#pragma once

#include <string.h>

#include <vector>

#include "../scene/SceneFixture.h"
#include "structures/Industry.h"
#include "structures/Portal.h"
#include "structures/TrainStation.h"
#include "tool/StructureBuild.h"

namespace placementtest {

constexpr uint32_t MAP_W = 24, MAP_H = 16;
constexpr uint8_t GROUND = 20;  // ten steps above the sea: height band 2
constexpr KVRTileWord TILE_OBJECT = 1u << 29;

typedef uint8_t (*Terrain)(int32_t x, int32_t y);

inline uint8_t flat(int32_t, int32_t) { return GROUND; }
// Corner rows alternately at 20 and 19 (even rows high): every tile one
// step out of level, its highest corners all at 20.
inline uint8_t ridgesY1(int32_t, int32_t y) { return y % 2 ? GROUND - 1 : GROUND; }
inline uint8_t ridgesY2(int32_t, int32_t y) { return y % 2 ? GROUND - 2 : GROUND; }
// The same across: corner columns alternately at 20 and 19.
inline uint8_t ridgesX1(int32_t x, int32_t) { return x % 2 ? GROUND - 1 : GROUND; }
// The west coast: corner columns 0 to 3 under the sea (8), the rest at 20;
// tiles 0 to 2 lie wholly under water, tile 3 runs from 8 up to 20.
inline uint8_t coast(int32_t x, int32_t) { return x <= 3 ? 8 : GROUND; }
// Low land at 15 (height band 1) and a hill at 20 from corner column 12.
inline uint8_t lowland(int32_t x, int32_t) { return x >= 12 ? GROUND : 15; }
// Flat with corner (6, 6) one or two steps up.
inline uint8_t bump1(int32_t x, int32_t y) { return x == 6 && y == 6 ? GROUND + 1 : GROUND; }
inline uint8_t bump2(int32_t x, int32_t y) { return x == 6 && y == 6 ? GROUND + 2 : GROUND; }

// A stand-in structure kind of one tile; the tests put it on the map.
inline const KVRStandInKind BLOCK_KIND = {1, 1, SBT_NORMAL, "Block", "kvrTrainCoreRead"};

class PlacementGame : public scenetest::SceneGame {
protected:
    std::vector<KVRStructure*> placed;

    void SetUp() override {
        SceneGame::SetUp();
        sceneInit0("placement");
        scene.coreIndustry = kvrIndustryNewL(LOC);
        std::vector<uint8_t> grid((MAP_W + 1) * (MAP_H + 1), GROUND);
        kvrMapInitHeights(&scene.map, &scene.disposable, MAP_W + 1, MAP_H + 1, grid.data(), 9);
        sceneStart();
        ASSERT_EQ(scene.map.seaLevel, 10u);
        ASSERT_EQ(scene.ss.industryDistance, 8u);
        reset(flat);
    }
    // Takes away what the last case placed and lays the terrain bare.
    void reset(Terrain terrain) {
        while (!placed.empty()) {
            KVRStructure* s = placed.back();
            placed.pop_back();
            if (disposableIsLive(&s->disposable)) dispose(&s->disposable);
        }
        scene.trainCore = nullptr;
        KVRMap* map = &scene.map;
        for (uint32_t y = 0; y <= MAP_H; y++)
            for (uint32_t x = 0; x <= MAP_W; x++) map->heights[y][x] = terrain((int32_t)x, (int32_t)y);
        for (uint32_t y = 0; y < MAP_H; y++) {
            memset(map->tiles[y], 0, sizeof(KVRTileWord) * MAP_W);
            for (uint32_t x = 0; x < MAP_W; x++) map->structureGrid[y][x] = nullptr;
        }
    }

    // A one-tile structure on (x, y); with primary, the primary structure of
    // an industry of its own; with owner, another structure of that one's
    // industry.
    KVRStructure* block(int32_t x, int32_t y, bool primary = false, const KVRStructure* owner = nullptr) {
        KVRStructure* s = kvrStructureNewL(LOC, &BLOCK_KIND, x, y);
        placed.push_back(s);
        scene.map.structureGrid[y][x] = s;
        scene.map.tiles[y][x] = (KVRTileWord)TILE_STRUCTURE << 16;
        if (primary) {
            s->industry = kvrIndustryNewL(LOC);
            s->industry->primary = s;  // its disposal takes the industry with it
        } else if (owner) {
            s->industry = owner->industry;
        }
        // As the kinds do: the industry takes its structures with it.
        if (s->industry) bindDisposal(&s->industry->disposable, &s->disposable);
        return s;
    }
    static void track(int32_t x, int32_t y, uint32_t pieces) {
        scene.map.tiles[y][x] = ((KVRTileWord)TILE_TRACK << 16) | pieces;
    }
    static void tileObject(int32_t x, int32_t y) { scene.map.tiles[y][x] |= TILE_OBJECT; }
    // A bridge or tunnel along a row (direction 0) or a column (3).
    KVRPortal* portal(bool tunnel, int32_t x0, int32_t y0, int32_t x1, int32_t y1, uint8_t height) {
        const KVRPortalInfo info{{(int16_t)x0, (int16_t)y0}, {(int16_t)x1, (int16_t)y1}, height,
                                 (uint8_t)(y0 == y1 ? 0 : 3), 0, 0};
        KVRPortal* p = tunnel ? kvrTunnelNewL(LOC, &info) : kvrBridgeNewL(LOC, &info);
        placed.push_back(&p->base);
        return p;
    }
    KVRTrainStation* station(int32_t x, int32_t y, uint16_t length, bool vertical) {
        KVRTrainStation* s = kvrTrainStationNewL(LOC, x, y, length, vertical ? TS_VERTICAL : 0, nullptr, nullptr);
        placed.push_back(&s->base);
        return s;
    }
    // The Train Core stand-in the scene then knows.
    void corePlaced() {
        KVRStructure* s = kvrStructureNewL(LOC, &scenetest::CORE_KIND, 10, 10);
        placed.push_back(s);
        scene.trainCore = s;
    }
};

}  // namespace placementtest
