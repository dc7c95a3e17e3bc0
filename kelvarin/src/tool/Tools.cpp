#include "tool/Tools.h"

#include "Scene.h"
#include "structures/Structure.h"

bool kvrSystemPausingWindowOpen(void) { return false; }

void kvrSystemBuildToolbar(Component*) {}
void kvrStorageBuildToolbar(Component*) {}
void kvrCoreToolsBuildToolbar(Component*) {}
void kvrAllTrainsBuildToolbar(Component*) {}
void kvrPowerBuildToolbar(Component*) {}
void kvrPortBuildToolbar(Component*) {}
void kvrTownBuildToolbar(Component*) {}
void kvrRailConstructionBuildToolbar(Component*) {}
void kvrLandscapingBuildToolbar(Component*) {}
void kvrCardsBuildToolbar(Component*) {}
void kvrCardShopBuildToolbar(Component*) {}
void kvrContractsBuildToolbar(Component*) {}
void kvrEventLogBuildToolbar(Component*) {}
void kvrTileInfoBuildToolbar(Component*) {}

void kvrEventLogShow(KVREventLogEntry*) {}

KVRBuildGround kvrBuildGround;

namespace {

bool overlapsStructure(KVRRect r) {
    for (LHMapEntry* e = scene.structureIDs.objects.oldest; e; e = e->newer) {
        const KVRStructure* s = static_cast<const KVRStructure*>(e->value.v);
        if (s->rect.x < r.x + r.w && r.x < s->rect.x + s->rect.w && s->rect.y < r.y + r.h && r.y < s->rect.y + s->rect.h)
            return true;
    }
    return false;
}

// The irregular kinds on the game's map: 6 occupancy only, 7 every corner at
// or above the sea, 8 also the highest corner of every tile in band 2 or above.
int scanIrregular(KVRRect r, uint32_t placement) {
    const KVRMap* map = &scene.map;
    if (r.w <= 0 || r.h <= 0 || r.x < 0 || r.y < 0 || r.x > (int32_t)map->width - r.w ||
        r.y > (int32_t)map->height - r.h)
        return 1;
    if (placement >= KVR_PLACE_IRREGULAR_FARM)
        for (int32_t y = r.y; y <= r.y + r.h; y++)
            for (int32_t x = r.x; x <= r.x + r.w; x++)
                if (map->heights[y][x] < map->seaLevel) return 1;
    if (placement == KVR_PLACE_MOUNTAINTOP)
        for (int32_t y = r.y; y < r.y + r.h; y++)
            for (int32_t x = r.x; x < r.x + r.w; x++)
                if (kvrMapHeightBand(map, kvrStructureTileTop(x, y)) < 2) return 1;
    return overlapsStructure(r) ? 1 : 0;
}

}  // namespace

KVRRect structureBuildRectAt(KVRCursor cursor, int32_t width, int32_t height, uint32_t orientation) {
    if (orientation & 1) {
        const int32_t t = width;
        width = height;
        height = t;
    }
    if (cursor.x == KVR_CURSOR_NONE) return KVRRect{KVR_CURSOR_NONE, 0, width, height};
    // An even side takes the half of the tile the cursor is in.
    const int32_t x = cursor.x - width / 2 + (width % 2 == 0 && cursor.fracX >= 0x8000 ? 1 : 0);
    const int32_t y = cursor.y - height / 2 + (height % 2 == 0 && cursor.fracY >= 0x8000 ? 1 : 0);
    return KVRRect{x, y, width, height};
}

int structureBuildScan(KVRRect r, int, uint32_t placement, const void*, int) {
    if (scene.map.heights && placement >= KVR_PLACE_IRREGULAR && placement <= KVR_PLACE_MOUNTAINTOP)
        return scanIrregular(r, placement);
    // The game's map once it has one, else the stand-in ground.
    KVRBuildGround g = kvrBuildGround;
    if (scene.map.heights) {
        g.width = (int32_t)scene.map.width;
        g.height = (int32_t)scene.map.height;
        g.corners = scene.map.heights[0];
        g.seaLevel = scene.map.seaLevel;
    }
    if (!g.corners || r.w <= 0 || r.h <= 0 || r.x < 0 || r.y < 0 || r.x > g.width - r.w || r.y > g.height - r.h)
        return 1;
    int lo = 255, hi = 0;
    for (int32_t y = r.y; y <= r.y + r.h; y++)
        for (int32_t x = r.x; x <= r.x + r.w; x++) {
            const int h = g.corners[(size_t)y * (size_t)(g.width + 1) + (size_t)x];
            if (h <= g.seaLevel) return 1;
            lo = h < lo ? h : lo;
            hi = h > hi ? h : hi;
        }
    if (hi - lo > 1) return 1;
    return overlapsStructure(r) ? 1 : 0;
}
