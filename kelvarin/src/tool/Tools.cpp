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

int structureBuildScan(KVRRect r, int, uint32_t, const void*, int) {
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
    for (LHMapEntry* e = scene.structureIDs.objects.oldest; e; e = e->newer) {
        const KVRStructure* s = static_cast<const KVRStructure*>(e->value.v);
        if (s->rect.x < r.x + r.w && r.x < s->rect.x + s->rect.w && s->rect.y < r.y + r.h && r.y < s->rect.y + s->rect.h)
            return 1;
    }
    return 0;
}
