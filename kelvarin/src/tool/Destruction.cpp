#include "tool/Destruction.h"

#include <string.h>

#include "AssetCatalogues.h"
#include "ErrorMessage.h"
#include "Exception.h"
#include "KVRNet.h"
#include "KVRPaint.h"
#include "Map.h"
#include "Particles.h"
#include "Paths.h"
#include "Scene.h"
#include "math/Math.h"
#include "res/Sounds.h"
#include "structures/Industry.h"
#include "structures/Portal.h"
#include "structures/Structure.h"
#include "structures/TrainCore.h"
#include "tk/Input.h"
#include "tool/RailConstruction.h"
#include "tool/Tools.h"

// ---- [SECTION] the scan ----

namespace {

constexpr uint32_t TRACK_PIECES = RAIL_X | RAIL_Y;
constexpr uint32_t CORNER_PIECES = RAIL_CORNER_00 | RAIL_CORNER_10 | RAIL_CORNER_01 | RAIL_CORNER_11;

// The industry whose stash takes the yield: the Train Core's.
KVRIndustry* payer() {
    if (!scene.trainCore) return nullptr;
    return scene.trainCore->industry ? scene.trainCore->industry : scene.coreIndustry;
}

bool offMap(const KVRCursor& c) { return c.x == KVR_CURSOR_NONE || c.y == KVR_CURSOR_NONE; }

// Pays (or, negative, credits) the cost within 0..capacity, then clears it.
void pay(Stash* cost) {
    if (KVRIndustry* ind = payer()) kvrStashSubClamp(&ind->stock, &ind->capacity, cost);
    memset(cost, 0, sizeof *cost);
}

void puff(int32_t x, int32_t y) {
    const KVRMap* map = &scene.map;
    const float h = (float)(map->heights[y][x] + map->heights[y][x + 1] + map->heights[y + 1][x] +
                            map->heights[y + 1][x + 1]) * 0.25f * 0.25f;
    // Cosmetic: the process-wide source, never the game's generator.
    KVRParticle* p = kvrParticleNewL(LOC, V3{x + 0.5f, y + 0.5f, h + 0.33f}, &spr.particles.smoke[ruxeRand() % 4]);
    p->colour = 0x00404040;
    p->angle = (float)(ruxeRand() % 360);
    p->spin = ruxeRand() % 2 == 0 ? 0.5f : -0.5f;
    p->fadeInTicks = 4;
    p->alphaStep = -1.0f / 45.0f;
    p->velocity = V4{0, 0, 0.008f, 0};
    p->scale = 0.8f;
    p->scaleMul = 1.0f;
    p->scaleAdd = 0.01f;
    p->resort = 1;
}

// Whether the walk met the structure at (c, r) before: a cell of it inside
// the rectangle, earlier in visiting order, not skipped for a train.
bool metAt(const KVRStructure* s, int32_t c, int32_t r, int32_t x0, int32_t y0, int32_t x1, int32_t x, int32_t y) {
    KVRMap* map = &scene.map;
    if (c < x0 || c > x1 || r < y0 || r > y || (r == y && c >= x)) return false;
    return map->structureGrid[r][c] == s && (kvrTileContent(kvrMapTile(map, c, r)) & TILE_STRUCTURE) &&
           !kvrPathsTrainAt(&map->paths, c, r);
}

// Whether the structure was met at an earlier tile of this walk. A bridge or
// tunnel holds the grid at its two ends; every other kind within its footprint.
bool seenStructure(const KVRStructure* s, int32_t x0, int32_t y0, int32_t x1, int32_t x, int32_t y) {
    if (s->flags & (KVR_STRUCT_PORTAL_A | KVR_STRUCT_PORTAL_B)) {
        const KVRPortal* p = reinterpret_cast<const KVRPortal*>(s);
        return metAt(s, p->p0.col, p->p0.row, x0, y0, x1, x, y) || metAt(s, p->p1.col, p->p1.row, x0, y0, x1, x, y);
    }
    for (int32_t r = s->rect.y; r < s->rect.y + s->rect.h && r <= y; r++)
        for (int32_t c = s->rect.x; c < s->rect.x + s->rect.w; c++)
            if (metAt(s, c, r, x0, y0, x1, x, y)) return true;
    return false;
}

void stashAdd(Stash* a, const Stash* b) {
    for (uint32_t i = 0; i < KVR_RESOURCE_COUNT; i++) a->amount[i] += b->amount[i];
}

}  // namespace

int kvrDestructionScan(KVRDemolitionArea* area, int apply) {
    area->count = 0;
    const KVRCursor start = *area->start, cur = *area->cur;
    area->refusal[0] = start.x;
    area->refusal[1] = start.y;
    if (!apply) *area->valid = 0;
    KVRMap* map = &scene.map;
    if (offMap(start) || offMap(cur) || !map->heights) return KVR_DEMOLISH_OUTSIDE;
    const int64_t lx = start.x < cur.x ? start.x : cur.x, hx = start.x < cur.x ? cur.x : start.x;
    const int64_t ly = start.y < cur.y ? start.y : cur.y, hy = start.y < cur.y ? cur.y : start.y;
    const int32_t x0 = (int32_t)(lx > 0 ? lx : 0), y0 = (int32_t)(ly > 0 ? ly : 0);
    const int32_t x1 = (int32_t)(hx < (int64_t)map->width - 1 ? hx : (int64_t)map->width - 1);
    const int32_t y1 = (int32_t)(hy < (int64_t)map->height - 1 ? hy : (int64_t)map->height - 1);
    if (x0 > x1 || y0 > y1) return KVR_DEMOLISH_OUTSIDE;
    Stash* cost = area->cost;
    int result = KVR_DEMOLISH_NOTHING;
    auto refuse = [&](int code, int32_t x, int32_t y) {
        if (result != KVR_DEMOLISH_NOTHING) return;
        area->refusal[0] = x;
        area->refusal[1] = y;
        result = code;
    };
    for (int32_t y = y0; y <= y1; y++) {
        for (int32_t x = x0; x <= x1; x++) {
            if (kvrPathsTrainAt(&map->paths, x, y)) {
                refuse(KVR_DEMOLISH_TRAIN, x, y);
                continue;
            }
            const KVRTileWord w = kvrMapTile(map, x, y);
            const uint32_t content = kvrTileContent(w);
            if (content == 0) continue;
            KVRStructure* s = (content & TILE_STRUCTURE) ? map->structureGrid[y][x] : nullptr;
            bool structureTrack = false;  // the structure's own price covers its track
            if (s) {
                // In the preview a structure over several tiles stands until
                // the end: take it once, at its first tile.
                if (!apply && seenStructure(s, x0, y0, x1, x, y)) continue;
                if (s->flags & KVR_STRUCT_HOUSE) area->count++;
                if (!s->demolish) {
                    refuse(KVR_DEMOLISH_BUILDING, x, y);
                    continue;
                }
                // Priced on its own, so that a refusal takes back only its share.
                Stash own{};
                const uint32_t answer = s->demolish(s, &own);
                if (answer != 0) {
                    refuse((int)answer, x, y);
                    continue;
                }
                // A signal's price is its track; other structures price their rails themselves.
                structureTrack = !(s->flags == KVR_FLAGS_SIGNAL);
                if (apply) {
                    if (s->demolish(s, nullptr) != 0) {
                        refuse(KVR_DEMOLISH_BUILDING, x, y);
                        continue;
                    }
                    pay(&own);
                } else {
                    stashAdd(cost, &own);
                }
            }
            if (kvrTileFlags(w) & TILE_RESERVED) {
                refuse(KVR_DEMOLISH_TILE, x, y);
                continue;
            }
            if ((content & TILE_TRACK) && !structureTrack) {
                const uint32_t straight = __builtin_popcount(w & TRACK_PIECES);
                const uint32_t corners = __builtin_popcount(w & CORNER_PIECES);
                const int32_t n = (int32_t)(1000 * straight + 750 * corners);
                if (n) {
                    if (apply) {
                        Stash own{};
                        kvrRailCostRemove(&own, w, n);
                        pay(&own);
                    } else {
                        kvrRailCostRemove(cost, w, n);
                    }
                }
            }
            if (apply) {
                // The structure's disposal may have cleared the word already.
                kvrMapSetTile(map, x, y, 0, true);
                puff(x, y);
            }
            result = KVR_DEMOLISH_OK;
        }
    }
    *area->valid = apply ? 0 : result < 2;
    return result;
}

// ---- [SECTION] texts and drawing ----

const char* kvrDestructionRefusalText(int result) {
    switch (result) {
    case 1: return "There is nothing to demolish here";
    case 2: return "There is a train in the way";
    case 3: return "This building could not be demolished";
    case 4: return "This tile cannot be demolished";
    case 5: return "This area is outside the map";
    case 6: return "This building must be empty before it can be demolished";
    default: return "Cannot demolish this area";
    }
}

void kvrDestructionRefusalShow(const KVRDemolitionArea* area, int result) {
    errorMessageShowAt(area->refusal[0], area->refusal[1], "%s", kvrDestructionRefusalText(result));
}

void kvrDestructionDrag(KVRDemolitionArea* area, bool release) {
    const int code = kvrDestructionScan(area, 0);
    if (!release) return;
    if (code)
        kvrDestructionRefusalShow(area, code);
    else if (!kvrShiftHeld())
        kvrNetAction(&ZEF_TYPE_NetDestroy, NetDestroy{*area->start, *area->cur});
}

void kvrDestructionRender(const KVRDemolitionArea* area) {
    const KVRMap* map = &scene.map;
    const KVRCursor a = *area->start, b = *area->cur;
    if (offMap(a) || offMap(b) || !map->heights) return;
    // Drawn over the part inside the map only, as the scan clamps it.
    auto clamp = [](int32_t v, uint32_t n) { return v < 0 ? 0 : v >= (int32_t)n ? (int32_t)n - 1 : v; };
    kvrPaintPreviewRect(clamp(a.x, map->width), clamp(a.y, map->height), clamp(b.x, map->width),
                        clamp(b.y, map->height), 0xFFFF0000u);
}

void kvrDestructionPaint(KVRDemolitionArea* area) {
    int32_t out[4];
    kvrPaintToolCostExt(out, area->costText, area->cost->amount, area->count ? &spr.icons.anger[0] : nullptr,
                        *area->valid == 0);
}

int kvrDestructionApplyAt(int32_t x, int32_t y) {
    KVRCursor c{x, y, 0, 0};
    int32_t refusal[2];
    Stash cost{};
    uint8_t valid = 0;
    KVRDemolitionArea area{&c, &c, refusal, nullptr, &cost, &valid, 0};
    return kvrDestructionScan(&area, 1);
}

// ---- [SECTION] command ----

void netDestroy(void* payload) {
    NetDestroy r = *static_cast<const NetDestroy*>(payload);
    kvrCheckCorePlaced();
    int32_t refusal[2];
    Stash cost{};
    uint8_t valid = 0;
    KVRDemolitionArea area{&r.start, &r.end, refusal, nullptr, &cost, &valid, 0};
    // A peer's record may hold any cursor: the scan clamps the rectangle to
    // the map and refuses one off it before it changes anything.
    const int result = kvrDestructionScan(&area, 1);
    if (!kvrNetLocalIssuer) return;
    if (result)
        kvrDestructionRefusalShow(&area, result);
    else if (sounds.destroy.data)
        errorMessagePlay(&sounds.destroy);
}
