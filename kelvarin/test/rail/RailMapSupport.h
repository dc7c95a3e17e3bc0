// Small hand-built rail maps for the routing tests: a flat 16 x 16 map of
// plain ground, track laid tile by tile, and portal records listed in the
// map as a bridge or tunnel would list itself.
#pragma once

#include <vector>

#include "Map.h"
#include "Paths.h"
#include "Scene.h"
#include "structures/Portal.h"

#include "../map/MapSupport.h"

namespace railmap {

inline constexpr uint8_t GROUND = 20;

inline KVRPathNode node(int32_t col, int32_t row, uint8_t fromEdge, uint8_t height = GROUND, uint8_t kind = 0) {
    return KVRPathNode{(int16_t)col, (int16_t)row, height, 0, fromEdge, kind};
}

// Nodes along row `row` from col a to col b inclusive, moving +x (entering each tile through side 2).
inline std::vector<KVRPathNode> eastward(int32_t row, int32_t a, int32_t b) {
    std::vector<KVRPathNode> out;
    for (int32_t c = a; c <= b; c++) out.push_back(node(c, row, 2));
    return out;
}

struct RailMap : TestMap {
    RailMap() : TestMap(16, 16, GROUND) {
        clearTiles();
    }
    void track(int32_t col, int32_t row, uint32_t pieces) { map.tiles[row][col] = 0x00200000u | pieces; }
    void trackRow(int32_t row, int32_t a, int32_t b) {
        for (int32_t c = a; c <= b; c++) track(c, row, RAIL_X);
    }
    KVRPaths* paths() { return &map.paths; }
};

// A portal record in the map's list, as a bridge or tunnel would put itself there.
struct ListedPortal {
    KVRPortal p{};
    KVRMap* map;
    ListedPortal(KVRMap* m, bool tunnel, KVRPortalEnd a, KVRPortalEnd b, uint8_t dir, uint8_t level) : map(m) {
        disposableInitL(LOC, &p.base.disposable, nullptr);
        p.base.flags = tunnel ? PORTAL_FLAGS_TUNNEL : PORTAL_FLAGS_BRIDGE;
        p.p0 = a;
        p.p1 = b;
        p.direction = dir;
        p.height = level;
        p.intersects = tunnel ? kvrTunnelIntersects : kvrBridgeIntersects;
        kvrMapAddStructure(m, &p);
        m->structureGrid[a.row][a.col] = &p.base;
        m->structureGrid[b.row][b.col] = &p.base;
    }
    ~ListedPortal() {
        map->structureGrid[p.p0.row][p.p0.col] = nullptr;
        map->structureGrid[p.p1.row][p.p1.col] = nullptr;
        dispose(&p.base.disposable);
    }
};

}  // namespace railmap
