#include "structures/Portal.h"

#include "Exception.h"
#include "Map.h"
#include "Scene.h"
#include "ds/AList.h"
#include "tool/RailConstruction.h"

namespace {

constexpr uint32_t ord(uint32_t bit) { return (uint32_t)__builtin_ctz(bit); }

}  // namespace

// ---- [SECTION] geometry ----

uint32_t kvrPortalSpan(const KVRPortal* p) {
    const int32_t d = (p->direction & 1) ? p->p1.row - p->p0.row : p->p1.col - p->p0.col;
    return (uint32_t)(d < 0 ? -d : d) + 1;
}

bool kvrPortalBetween(const KVRPortal* p, int32_t col, int32_t row) {
    switch (p->direction) {
        case 0: return row == p->p0.row && p->p0.col < col && col < p->p1.col;
        case 1: return col == p->p0.col && p->p1.row < row && row < p->p0.row;
        case 2: return row == p->p0.row && p->p1.col < col && col < p->p0.col;
        case 3: return col == p->p0.col && p->p0.row < row && row < p->p1.row;
        default: THROW(EXC_UNREACHABLE, "Unreachable");
    }
}

uint32_t kvrBridgeIntersects(const KVRPortal* p, int32_t col, int32_t row, uint8_t height) {
    if (!kvrPortalBetween(p, col, row)) return 0;
    if (height == p->height) return PORTAL_SAME_LEVEL;
    return height < p->height ? PORTAL_ABOVE : PORTAL_BELOW;
}

uint32_t kvrTunnelIntersects(const KVRPortal* p, int32_t col, int32_t row, uint8_t height) {
    return kvrPortalBetween(p, col, row) && height == p->height ? (uint32_t)PORTAL_SAME_LEVEL : 0u;
}

KVRPortal* kvrPortalFind(const AList* list, uint32_t col, uint32_t row, uint32_t height, int32_t mask) {
    if (!list) return nullptr;
    for (size_t i = 0; i < list->count; i++) {
        KVRPortal* p = static_cast<KVRPortal*>(list->slots[i].v);
        if (p->intersects && (p->intersects(p, (int32_t)col, (int32_t)row, (uint8_t)height) & (uint32_t)mask))
            return p;
    }
    return nullptr;
}

uint32_t kvrPortalEndWord(bool tunnel, uint32_t direction, bool second) {
    const uint32_t axis = (direction & 1) ? 2 : 1;
    // Byte 1 marks the end with the larger coordinate along the axis.
    const bool p0Larger = direction == 1 || direction == 2;
    const bool larger = second ? !p0Larger : p0Larger;
    return (tunnel ? 0x42000000u : 0x09000000u) | 0x620000u | (larger ? 0x100u : 0u) | axis;
}

// ---- [SECTION] prices ----

namespace {

uint32_t originWord(const KVRPortal* p) {
    const int32_t x = p->p0.col < p->p1.col ? p->p0.col : p->p1.col;
    const int32_t y = p->p0.row < p->p1.row ? p->p0.row : p->p1.row;
    return kvrMapContains(&scene.map, x, y) ? kvrMapTile(&scene.map, x, y) : 0;
}

}  // namespace

void kvrBridgeCost(const KVRPortal* b, uint8_t hs, uint8_t el, int32_t n, Stash* v) {
    int32_t c = 0, l = 0;
    if (n > 0) {
        kvrRailCostAdd(v, n * 1000, hs, el);
        (hs ? c : l) = n;
    } else if (n < 0) {
        kvrRailCostRemove(v, b ? originWord(b) : 0, -n * 1000);
    }
    if (b) {
        const int32_t span = (int32_t)kvrPortalSpan(b);
        kvrRailCostConvert(v, originWord(b), span * 1000, hs, el);
        if (hs && !b->highSpeed) c += span;
        if (!hs && b->highSpeed) l += span;
    }
    v->amount[ord(RES_METAL)] += 60000 * n;
    v->amount[ord(RES_CEMENT)] += 2000 * c;
    v->amount[ord(RES_LUMBER)] += 3000 * l;
    if (el && (!b || !b->electrified)) v->amount[ord(RES_SEMICONDUCTORS)] += 3000;
}

void kvrTunnelCost(const KVRPortal* t, uint8_t hs, uint8_t el, int32_t n, Stash* v) {
    if (n > 0) {
        kvrRailCostAdd(v, n * 1000, hs, el);
        v->amount[ord(RES_CEMENT)] += 1000 * n;
        v->amount[ord(RES_EXPLOSIVES)] += 1000 * n;
    } else if (n < 0) {
        kvrRailCostRemove(v, t ? originWord(t) : 0, -n * 1000);
    }
    if (t) kvrRailCostConvert(v, originWord(t), (int32_t)kvrPortalSpan(t) * 1000, hs, el);
    if (el && (!t || !t->electrified)) v->amount[ord(RES_SEMICONDUCTORS)] += 3000;
}
