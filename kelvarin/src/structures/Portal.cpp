/*
 * Prices, creates, saves, converts, removes and draws bridges and tunnels, which share one record
 * and mostly differ by a bool handed to common helpers. A record read from a save is checked
 * first, then portalInit lists the portal with the map, enters it in the structure grid at its two
 * ends, writes their tile words and tells the path code. Disposal undoes this through listeners,
 * while conversion rewrites the end words in place. Removal and conversion only quote a price when
 * given a Stash and act when given none. A bridge's shape is kept in two display lists that
 * changes mark stale and the next draw compiles.
 */
#include "structures/Portal.h"

#include <GL/gl.h>
#include <string.h>

#include "Exception.h"
#include "GL/ARB_vertex_buffer_object.h"
#include "KVRIO.h"
#include "Paths.h"
#include "AssetCatalogues.h"
#include "res/Models.h"
#include "res/Textures.h"
#include "vehicles/Train.h"
#include "Map.h"
#include "Scene.h"
#include "ds/AList.h"
#include "tool/RailConstruction.h"

namespace {

// The record's only layout so far.
constexpr uint32_t PORTAL_VERSION = 0;

// Turns a resource's flag bit into its index in a Stash, so 1 << 3 gives 3. The flag must not be
// 0, for which __builtin_ctz is undefined.
constexpr uint32_t ord(uint32_t bit) { return (uint32_t)__builtin_ctz(bit); }

}  // namespace

// ---- [SECTION] geometry ----

uint32_t kvrPortalSpan(const KVRPortal* p) {
    // Odd directions run along a column, so the rows differ; even ones run along a row. Ends at
    // columns 4 and 9 give 5 or -5 depending on direction, and a span of 6 both ways.
    const int32_t d = (p->direction & 1) ? p->p1.row - p->p0.row : p->p1.col - p->p0.col;
    return (uint32_t)(d < 0 ? -d : d) + 1;
}

bool kvrPortalBetween(const KVRPortal* p, int32_t col, int32_t row) {
    // The direction tells which end has the smaller coordinate, so one ordered test per case is
    // enough. The strict comparisons leave the ends out: ends at columns 4 and 9 match 5 to 8, and
    // adjacent ends match nothing.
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
    // The answer describes the portal as seen from the height asked about: a bridge at 8 asked
    // about 4 is PORTAL_ABOVE.
    return height < p->height ? PORTAL_ABOVE : PORTAL_BELOW;
}

uint32_t kvrTunnelIntersects(const KVRPortal* p, int32_t col, int32_t row, uint8_t height) {
    // A tunnel answers for its own level alone, so a search masked with only PORTAL_ABOVE or
    // PORTAL_BELOW never finds one.
    return kvrPortalBetween(p, col, row) && height == p->height ? (uint32_t)PORTAL_SAME_LEVEL : 0u;
}

KVRPortal* kvrPortalFind(const AList* list, uint32_t col, uint32_t row, uint32_t height, int32_t mask) {
    // A row or column without a list has no portals. The result is the first match in list order,
    // not the nearest in height.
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
    // A bridge of direction 0 gets 0x09620001 at p0 and 0x09620101 at p1; a tunnel of direction 1
    // gets 0x42620102 at p0, whose row is the larger. Bits 0x40 and 0x80 stay clear for endWord to
    // fill in.
    return (tunnel ? 0x42000000u : 0x09000000u) | 0x620000u | (larger ? 0x100u : 0u) | axis;
}

// ---- [SECTION] prices ----

namespace {

// The ends share a row or column, so the smaller column and row together name one of the two end
// tiles. Its word stands for the track of the whole span; outside the map it is 0.
uint32_t originWord(const KVRPortal* p) {
    const int32_t x = p->p0.col < p->p1.col ? p->p0.col : p->p1.col;
    const int32_t y = p->p0.row < p->p1.row ? p->p0.row : p->p1.row;
    return kvrMapContains(&scene.map, x, y) ? kvrMapTile(&scene.map, x, y) : 0;
}

}  // namespace

void kvrBridgeCost(const KVRPortal* b, uint8_t hs, uint8_t el, int32_t n, Stash* v) {
    // Tiles to be charged cement (c, high speed) and lumber (l, ordinary track). Both stay 0 for a
    // negative n, so a refund returns metal but neither of these.
    int32_t c = 0, l = 0;
    if (n > 0) {
        kvrRailCostAdd(v, n * 1000, hs, el);
        (hs ? c : l) = n;
    } else if (n < 0) {
        kvrRailCostRemove(v, b ? originWord(b) : 0, -n * 1000);
    }
    // Conversion is added on top of any tiles bought or refunded. Its extra materials are charged
    // only where the portal's present speed class differs from hs, so passing the portal's own
    // settings adds no cement or lumber.
    if (b) {
        const int32_t span = (int32_t)kvrPortalSpan(b);
        kvrRailCostConvert(v, originWord(b), span * 1000, hs, el);
        if (hs && !b->highSpeed) c += span;
        if (!hs && b->highSpeed) l += span;
    }
    // Six new high-speed tiles cost 360000 metal and 12000 cement here; refunding six tiles gives
    // -360000 metal.
    v->amount[ord(RES_METAL)] += 60000 * n;
    v->amount[ord(RES_CEMENT)] += 2000 * c;
    v->amount[ord(RES_LUMBER)] += 3000 * l;
    // Charged once per portal, not per tile, and only when it is not electrified already.
    if (el && (!b || !b->electrified)) v->amount[ord(RES_SEMICONDUCTORS)] += 3000;
}

void kvrTunnelCost(const KVRPortal* t, uint8_t hs, uint8_t el, int32_t n, Stash* v) {
    if (n > 0) {
        kvrRailCostAdd(v, n * 1000, hs, el);
        // Cement and explosives are spent on digging, so they are charged for new tiles only and a
        // refund leaves them out. Unlike a bridge, a tunnel adds no material of its own when its
        // speed class changes.
        v->amount[ord(RES_CEMENT)] += 1000 * n;
        v->amount[ord(RES_EXPLOSIVES)] += 1000 * n;
    } else if (n < 0) {
        kvrRailCostRemove(v, t ? originWord(t) : 0, -n * 1000);
    }
    if (t) kvrRailCostConvert(v, originWord(t), (int32_t)kvrPortalSpan(t) * 1000, hs, el);
    if (el && (!t || !t->electrified)) v->amount[ord(RES_SEMICONDUCTORS)] += 3000;
}

// ---- [SECTION] the structures ----

namespace {

// The cast holds because base is the first member of KVRPortal; it must stay there.
KVRPortal* asPortal(KVRStructure* s) { return reinterpret_cast<KVRPortal*>(s); }

// Puts the corner at the smaller coordinates whichever way the portal points: p0 (9,3) and p1
// (4,3) give x 4, y 3, width 6, height 1.
KVRRect portalRect(const KVRPortalInfo* info) {
    const int32_t x0 = info->p0.col < info->p1.col ? info->p0.col : info->p1.col;
    const int32_t y0 = info->p0.row < info->p1.row ? info->p0.row : info->p1.row;
    const int32_t dx = info->p1.col - info->p0.col, dy = info->p1.row - info->p0.row;
    return KVRRect{x0, y0, (dx < 0 ? -dx : dx) + 1, (dy < 0 ? -dy : dy) + 1};
}

// Adds the high-speed bit 0x40 and the electrified bit 0x80, the two bits portalConvert later
// replaces in the map.
uint32_t endWord(const KVRPortal* p, bool second) {
    return kvrPortalEndWord(kvrPortalIsTunnel(p), p->direction, second) | (p->highSpeed ? 0x40u : 0) |
           (p->electrified ? 0x80u : 0);
}

void kvrPortalDisposed(Listener*, void* source, int) {
    KVRPortal* p = static_cast<KVRPortal*>(source);
    KVRMap* map = &scene.map;
    const KVRPortalEnd ends[2] = {p->p0, p->p1};
    for (int i = 0; i < 2; i++) {
        const KVRPortalEnd e = ends[i];
        // Each end must still hold this very portal. Clearing the cell without this test could
        // wipe out another structure that had taken the tile.
        if (!kvrMapContains(map, e.col, e.row) || map->structureGrid[e.row][e.col] != &p->base)
            THROW(EXC_GAME_STATE, i ? "Disposed portal at %i %i missing from structure grid (second point)"
                               : "Disposed portal at %i %i missing from structure grid (first point)",
                  e.col, e.row);
        map->structureGrid[e.row][e.col] = nullptr;
        kvrMapSetTile(map, e.col, e.row, 0, false);
    }
    // The path code is told only after both ends are cleared, so it does not meet a portal with
    // one end left.
    kvrPathsTrackChanged(&map->paths, p->p0.col, p->p0.row);
    kvrPathsTrackChanged(&map->paths, p->p1.col, p->p1.row);
}

// The first of the portal's dispose listeners to run, while the map still
// lists it: the train holding it lets go. A train on it cannot stay on
// track that is gone; the demolish slot refuses then, and the blast has
// destroyed it already.
void kvrPortalLetGo(Listener*, void* source, int) {
    KVRPortal* p = static_cast<KVRPortal*>(source);
    Train* t = p->reservingTrain;
    // A scene being disposed takes its trains too.
    if (!t || scene.disposable.state != DISPOSABLE_LIVE) return;
    // A train inside goes down with the portal, while one that has merely reserved it is told that
    // the portal is gone.
    if (trainInPortal(t, p))
        dispose(&t->disposable);
    else
        trainPortalGone(t, p);
}

void kvrBridgeDisposed(Listener* key, void* source, int argument) {
    KVRPortal* p = static_cast<KVRPortal*>(source);
    // A bridge that was never drawn has no lists and makes no GL call here.
    if (p->displayLists) glDeleteLists(p->displayLists, 2);
    p->displayLists = 0;
    kvrPortalDisposed(key, source, argument);
}

void portalInit(KVRPortal* p, const KVRPortalInfo* info, bool tunnel) {
    // Zeroing leaves the portal with no reserving train and no display lists, which the listeners
    // and the first draw test for.
    memset(p, 0, sizeof *p);
    kvrStructureInit(&p->base, portalRect(info), 0,
                     kvrStructureReaderDecl(tunnel ? "kvrTunnelRead" : "kvrBridgeRead"),
                     tunnel ? tunnelWrite : bridgeWrite);
    p->base.destroy = portalDestroy;
    // Added before the map's listener and kvrPortalLetGo, and so run after both: the grid and end
    // tiles are cleared once the train has been dealt with.
    listenerAdd(&p->base.disposable.listeners, nullptr, tunnel ? kvrPortalDisposed : kvrBridgeDisposed, nullptr,
                nullptr, 0, 0);
    p->base.disposable.name = tunnel ? "Tunnel" : "Bridge";
    p->base.flags = tunnel ? PORTAL_FLAGS_TUNNEL : PORTAL_FLAGS_BRIDGE;
    // Fills p0 through highSpeed in one copy. The portal repeats the record's fields in the same
    // order, so a field added to one must be added to the other.
    memcpy(&p->p0, info, sizeof *info);
    p->intersects = tunnel ? kvrTunnelIntersects : kvrBridgeIntersects;
    p->base.demolish = tunnel ? tunnelRemove : bridgeRemove;
    p->base.railHook = tunnel ? tunnelConvert : bridgeConvert;
    KVRMap* map = &scene.map;
    // Once listed, the portal can be found by kvrPortalFind, so its ends, height, direction and
    // intersects have to be set before this call.
    kvrMapAddStructure(map, p);
    // Listeners run newest first: this one before the map's.
    listenerAdd(&p->base.disposable.listeners, nullptr, kvrPortalLetGo, nullptr, nullptr, 0, 0);
    if (!tunnel) {
        kvrBridgeMakeModels(p);
        const int32_t dc = KVR_SIDE_DX[p->direction], dr = KVR_SIDE_DY[p->direction];
        // Clears trees under the deck, from the tile after p0 to the one before p1; ends at
        // columns 4 and 9 visit 5 to 8. The walk stops only on meeting p1, so p1 must lie on the
        // line from p0 in the given direction and must not equal p0.
        for (int32_t c = p->p0.col + dc, r = p->p0.row + dr; c != p->p1.col || r != p->p1.row; c += dc, r += dr)
            if (kvrMapContains(map, c, r) && kvrTileContent(kvrMapTile(map, c, r)) == TILE_TREE)
                kvrMapSetTile(map, c, r, 0, true);
    }
    map->structureGrid[p->p0.row][p->p0.col] = &p->base;
    map->structureGrid[p->p1.row][p->p1.col] = &p->base;
    kvrMapSetTile(map, p->p0.col, p->p0.row, endWord(p, false), false);
    kvrMapSetTile(map, p->p1.col, p->p1.row, endWord(p, true), false);
    // Comes after both grid cells and both words are written, so that the path code finds a
    // finished portal at either end.
    kvrPathsTrackChanged(&map->paths, p->p0.col, p->p0.row);
    kvrPathsTrackChanged(&map->paths, p->p1.col, p->p1.row);
    if (tunnel) {
        instanceListAdd(&scene.renderList, &p->base.disposable, kvrTunnelRender, -50.0, INSTANCE_SEQUENCE_AUTO);
    } else {
        // Two entries because the cable pass is sequenced apart from the body. It relies on the
        // lists that the body pass compiles.
        instanceListAdd(&scene.renderList, &p->base.disposable, kvrBridgeRender, -51.0, INSTANCE_SEQUENCE_AUTO);
        instanceListAdd(&scene.renderList, &p->base.disposable, kvrBridgeRenderFront, 1000.0, INSTANCE_SEQUENCE_AUTO);
    }
}

// The checks every read record passes before a portal is made of it.
void checkInfo(const KVRPortalInfo* info) {
    const KVRMap* map = &scene.map;
    const int32_t w = (int32_t)map->width, h = (int32_t)map->height;
    auto inside = [&](KVRPortalEnd e) { return e.col >= 0 && e.row >= 0 && e.col < w && e.row < h; };
    // Bounds are tested before the grid is indexed with the same end, here and for p1 below.
    // portalInit indexes the grid without a test of its own.
    if (!inside(info->p0)) THROW(EXC_FORMAT, "Invalid portal p0 %i %i / %i %i", info->p0.col, info->p0.row, w, h);
    if (KVRStructure* s = map->structureGrid[info->p0.row][info->p0.col])
        THROW(EXC_FORMAT, "Portal p0 %i %i already occupied: %s", info->p0.col, info->p0.row, s->disposable.name);
    if (!inside(info->p1)) THROW(EXC_FORMAT, "Invalid portal p1 %i %i / %i %i", info->p1.col, info->p1.row, w, h);
    if (KVRStructure* s = map->structureGrid[info->p1.row][info->p1.col])
        THROW(EXC_FORMAT, "Portal p1 %i %i already occupied: %s", info->p1.col, info->p1.row, s->disposable.name);
    const KVRPortalEnd a = info->p0, b = info->p1;
    bool ok;
    // p1 must lie from p0 in the stated direction on a shared row or column. kvrPortalBetween and
    // the walks along the inner tiles depend on it: direction 1 with p0 at row 9 and p1 at row 4
    // passes, the reverse is refused. Equal ends pass here and are caught below.
    switch (info->direction) {
        case 0: ok = b.col >= a.col && a.row == b.row; break;
        case 1: ok = a.row >= b.row && a.col == b.col; break;
        case 2: ok = a.col >= b.col && a.row == b.row; break;
        case 3: ok = b.row >= a.row && a.col == b.col; break;
        default: THROW(EXC_FORMAT, "Invalid cardinal %i", info->direction);
    }
    if (!ok)
        THROW(EXC_FORMAT, "Bad portal p0/p1 %i %i / %i %i  for dir %i", a.col, a.row, b.col, b.row, info->direction);
    // Both ends on one tile would put the portal twice into the grid.
    if (a.col == b.col && a.row == b.row)
        THROW(EXC_FORMAT, "Bad portal p0/p1 %i %i / %i %i  for dir %i", a.col, a.row, b.col, b.row, info->direction);
}

KVRStructure* portalRead(InputStream* in, bool tunnel) {
    const uint32_t version = kvrIOReadU(in);
    if (version != PORTAL_VERSION) THROW(EXC_FORMAT, "Unsupported version %u", version);
    KVRPortalInfo info;
    // The bytes go straight into the struct, so the order and width of its fields are the save
    // format; changing them calls for a new version number.
    inputStreamReadFullyL(in, LOC, sizeof info, &info);
    checkInfo(&info);
    return &(tunnel ? kvrTunnelNewL(LOC, &info) : kvrBridgeNewL(LOC, &info))->base;
}

void portalWrite(KVRStructure* s, OutputStream* out) {
    const KVRPortal* p = asPortal(s);
    kvrIOWriteU(out, PORTAL_VERSION);
    // Writes the record out of the portal itself, starting at p0. The reservation, the display
    // lists and the stale mark lie beyond those bytes and are not saved.
    out->write(out, sizeof(KVRPortalInfo), &p->p0);
}

uint32_t portalRemove(KVRStructure* s, Stash* cost, bool tunnel) {
    KVRPortal* p = asPortal(s);
    KVRPaths* paths = &scene.map.paths;
    // The refusal tests come before the price, so asking for a refund is refused in the same cases
    // as the removal itself.
    if (kvrPathsTrainAt(paths, p->p0.col, p->p0.row) || kvrPathsTrainAt(paths, p->p1.col, p->p1.row)) return 2;
    // Trains reserve a portal as a whole, so only the reserving train needs testing for the inner
    // tiles. The height matters because another part of the same train may be running over or
    // under the portal.
    if (Train* t = p->reservingTrain) {
        const int32_t dc = KVR_SIDE_DX[p->direction], dr = KVR_SIDE_DY[p->direction];
        for (int32_t c = p->p0.col + dc, r = p->p0.row + dr; c != p->p1.col || r != p->p1.row; c += dc, r += dr)
            if (trainCoversTileAt(t, c, r, p->height)) return 2;
    }
    if (cost) {
        // A negative count asks the cost functions for a refund. Passing the portal's own speed
        // and electrification keeps a conversion charge for bridge decks or semiconductors out of
        // it.
        const int32_t tiles = -(int32_t)kvrPortalSpan(p);
        if (tunnel)
            kvrTunnelCost(p, p->highSpeed, p->electrified, tiles, cost);
        else
            kvrBridgeCost(p, p->highSpeed, p->electrified, tiles, cost);
    } else {
        dispose(&s->disposable);
    }
    return 0;
}

void portalConvert(KVRStructure* s, uint8_t hs, uint8_t el, Stash* cost, bool tunnel) {
    KVRPortal* p = asPortal(s);
    const int32_t span = (int32_t)kvrPortalSpan(p);
    KVRMap* map = &scene.map;
    // With a Stash this is a quote and nothing changes. The rect's corner is one of the ends, so
    // its word describes the present track.
    if (cost) {
        const int32_t x = s->rect.x, y = s->rect.y;
        kvrRailCostConvert(cost, kvrMapContains(map, x, y) ? kvrMapTile(map, x, y) : 0, span * 1000, hs, el);
        // The same deck rates as in kvrBridgeCost: making a bridge of 6 tiles high-speed adds
        // 12000 cement, turning it back adds 18000 lumber.
        if (!tunnel && hs && !p->highSpeed) cost->amount[ord(RES_CEMENT)] += 2000 * span;
        if (!tunnel && !hs && p->highSpeed) cost->amount[ord(RES_LUMBER)] += 3000 * span;
        if (el && !p->electrified) cost->amount[ord(RES_SEMICONDUCTORS)] += 3000;
        return;
    }
    // Converting to the present state ends here, which spares the path code and the bridge lists
    // needless work.
    if ((hs != 0) == (p->highSpeed != 0) && (el != 0) == (p->electrified != 0)) return;
    p->highSpeed = hs ? 1 : 0;
    p->electrified = el ? 1 : 0;
    const KVRPortalEnd ends[2] = {p->p0, p->p1};
    for (const KVRPortalEnd& e : ends) {
        const uint32_t w = kvrMapTile(map, e.col, e.row);
        // Clears both bits, then sets those asked for, keeping the rest of the word: 0x09620041
        // converted to electrified ordinary track becomes 0x09620081.
        kvrMapSetTile(map, e.col, e.row, (w & ~0xC0u) | (hs ? 0x40u : 0) | (el ? 0x80u : 0), false);
    }
    kvrPathsTrackChanged(&map->paths, p->p0.col, p->p0.row);
    kvrPathsTrackChanged(&map->paths, p->p1.col, p->p1.row);
    // Walls and gantries depend on electrification, so the compiled shape no longer fits.
    if (!tunnel) kvrBridgeMakeModels(p);
}

}  // namespace

void kvrTunnelInit(KVRPortal* portal, const KVRPortalInfo* info) { portalInit(portal, info, true); }
void kvrBridgeInit(KVRPortal* portal, const KVRPortalInfo* info) { portalInit(portal, info, false); }

KVRPortal* kvrTunnelNewL(Location loc, const KVRPortalInfo* info) {
    return kvrStructureNewL<KVRPortal>(loc, [&](KVRPortal* p) { kvrTunnelInit(p, info); });
}
KVRPortal* kvrBridgeNewL(Location loc, const KVRPortalInfo* info) {
    return kvrStructureNewL<KVRPortal>(loc, [&](KVRPortal* p) { kvrBridgeInit(p, info); });
}

// portalInit names this reader and the next one by string, so a rename has to be made there as
// well.
KVRStructure* kvrTunnelRead(InputStream* in, KVRIndustry*) { return portalRead(in, true); }
KVRStructure* kvrBridgeRead(InputStream* in, KVRIndustry*) { return portalRead(in, false); }
void tunnelWrite(KVRStructure* s, OutputStream* out) { portalWrite(s, out); }
void bridgeWrite(KVRStructure* s, OutputStream* out) { portalWrite(s, out); }
uint32_t tunnelRemove(KVRStructure* s, Stash* cost) { return portalRemove(s, cost, true); }
uint32_t bridgeRemove(KVRStructure* s, Stash* cost) { return portalRemove(s, cost, false); }
// The tile position is ignored here and in bridgeConvert, since a portal converts as a whole from
// whichever end is hit.
void tunnelConvert(KVRStructure* s, int32_t, int32_t, uint8_t hs, uint8_t el, Stash* cost) {
    portalConvert(s, hs, el, cost, true);
}
void bridgeConvert(KVRStructure* s, int32_t, int32_t, uint8_t hs, uint8_t el, Stash* cost) {
    portalConvert(s, hs, el, cost, false);
}

void portalDestroy(KVRStructure* s) {
    KVRPortal* p = asPortal(s);
    // A train on it is destroyed as on any blasted track, and the log says so.
    if (p->reservingTrain && trainInPortal(p->reservingTrain, p)) trainBlastDestroy(p->reservingTrain);
    // Both ends are exploded before dispose, after which the portal must not be read again.
    kvrMapExplodeTile(&scene.map, p->p0.col, p->p0.row);
    kvrMapExplodeTile(&scene.map, p->p1.col, p->p1.row);
    dispose(&s->disposable);
}

// ---- [SECTION] drawing ----
// The bridge's lists are compiled on the first draw after a change, so the
// simulation never needs a context.

namespace {

float groundAt(const KVRPortal* p, bool far) {
    // The larger corner of the end tile's outer edge (facing away from the other end).
    const KVRPortalEnd e = far ? p->p1 : p->p0;
    // At p1 the outer edge faces along the direction, at p0 the opposite way: direction 3 gives (3
    // + 2) & 3 = 1.
    const uint32_t outward = far ? p->direction : (p->direction + 2u) & 3;
    return (float)kvrPathNodeHeight(&scene.map, e.col, e.row, outward);
}

// Emits one upright face at a fixed y, between glBegin(GL_QUADS) and glEnd. z00 and z10 are the
// bottom heights at x0 and x1, z01 and z11 the top ones; v1 belongs to the bottom edge and v0 to
// the top.
void quad(float x0, float x1, float y, float z00, float z10, float z01, float z11, float u0, float u1, float v0,
          float v1) {
    glTexCoord2f(u0, v1);
    glVertex3f(x0, y, z00);
    glTexCoord2f(u1, v1);
    glVertex3f(x1, y, z10);
    glTexCoord2f(u1, v0);
    glVertex3f(x1, y, z11);
    glTexCoord2f(u0, v0);
    glVertex3f(x0, y, z01);
}

}  // namespace

void makeBridgeTrack(uint32_t count, float start, float deck, float end, float uStep, float v0, float v1) {
    // Here count is the span less one, the index of the last tile, with the centre of p0's tile at
    // x 0. For count 5 the points are -0.5, 0.5, 4.5 and 5.5: a ramp over each end tile and a flat
    // deck between.
    const float xs[4] = {-0.5f, 0.5f, count - 0.5f, count + 0.5f};
    const float zs[4] = {start, deck, deck, end};
    glBegin(GL_TRIANGLE_STRIP);
    for (int i = 0; i < 4; i++) {
        // With two tiles the ramps meet at 0.5, so the third point would repeat the second.
        if (i == 2 && count <= 1) continue;
        // Only a real ramp gets a tilted normal. A deck level with the ground still lies 1/128
        // above it, about 0.008, and stays below the threshold.
        const float drop = i == 0 ? deck - start : (i == 3 ? deck - end : 0);
        if (drop > 0.1f)
            glNormal3f(i == 0 ? -0.5f : 0.5f, 0, 1);
        else
            glNormal3f(0, 0, 1);
        glTexCoord2f((xs[i] + 0.5f) * uStep, v0);
        glVertex3f(xs[i], -0.333f, zs[i]);
        glTexCoord2f((xs[i] + 0.5f) * uStep, v1);
        glVertex3f(xs[i], 0.333f, zs[i]);
    }
    glEnd();
}

// Several changes between two draws cost a single compile, and the list names are kept and
// refilled.
void kvrBridgeMakeModels(KVRPortal* b) { b->modelsStale = 1; }

namespace {

void compileBridge(KVRPortal* b) {
    // glGenLists returns consecutive names, so the track list is always displayLists + 1.
    if (!b->displayLists) b->displayLists = glGenLists(2);
    if (!b->displayLists) return;
    const uint32_t count = kvrPortalSpan(b) - 1;
    const float start = groundAt(b, false), end = groundAt(b, true), deck = b->height + 1.0f / 128;
    glNewList(b->displayLists, GL_COMPILE);
    makeBridgeTrack(count, start, deck, end, 0.5f, 0.0234375f, 0.2578125f);
    glBegin(GL_QUADS);
    for (uint32_t i = 0; i <= count; i++) {
        const float x0 = i - 0.5f, x1 = i + 0.5f;
        float d0 = deck, d1 = deck;
        // The outer edges of the end tiles come down to the ground height, so the side faces
        // follow the ramps of the track strip.
        if (i == 0) d0 = start;
        if (i == count) d1 = end;
        if (count == 0) d0 = start, d1 = end;
        for (float y : {-0.333f, 0.333f}) {
            glNormal3f(0, y < 0 ? -1.0f : 1.0f, 0);
            quad(x0, x1, y, 0, 0, d0, d1, 0.5f, 1.0f, 0.3f, 0.7f);
            // Electrified bridges have a wall of 2 on every tile. Others have walls on inner tiles
            // only, rising with length: 0.5 for count 2 or 3, 1 for 4, then 3. Tall walls are
            // textured in pairs of tiles, so an even count leaves its last inner tile over: with
            // count 6, tiles 1 to 4 get 3 and tile 5 gets 0.5.
            float wall = 0;
            if (b->electrified)
                wall = 2;
            else if (i >= 1 && i + 1 <= count)
                wall = count == 2 || count == 3 ? 0.5f : count == 4 ? 1.0f : ((count % 2 == 0 && i == count - 1) ? 0.5f : 3.0f);
            if (wall > 0) {
                // Each wall uses a strip 0.125 high in the texture; tall walls alternate between
                // two strips on odd and even tiles.
                const float v = wall >= 3 ? (i & 1 ? 0.75f : 0.875f) : 0.625f;
                quad(x0, x1, y, deck, deck, deck + wall, deck + wall, 0, 0.5f, v, v + 0.125f);
            }
        }
        if (b->electrified && i < count) {
            // A gantry across the track at the tile boundary.
            glNormal3f(1, 0, 0);
            const float x = x1;
            glTexCoord2f(0, 1);
            glVertex3f(x, -0.333f, deck + 1.8f);
            glTexCoord2f(1, 1);
            glVertex3f(x, 0.333f, deck + 1.8f);
            glTexCoord2f(1, 0.9f);
            glVertex3f(x, 0.333f, deck + 2);
            glTexCoord2f(0, 0.9f);
            glVertex3f(x, -0.333f, deck + 2);
        }
    }
    glEnd();
    glEndList();
    // The bare strip again with other texture rows. kvrBridgeRender draws it as rails and
    // kvrBridgeRenderFront as cable, each binding its own texture first.
    glNewList(b->displayLists + 1, GL_COMPILE);
    makeBridgeTrack(count, start, deck, end, 0.5f, 0.0887f, 0.4113f);
    glEndList();
    b->modelsStale = 0;
}

void bridgePlace(const KVRPortal* b) {
    glTranslatef(b->p0.col + 0.5f, b->p0.row + 0.5f, 0);
    // Turning about -z makes local +x point from p0 to p1: direction 1 maps it to -y. Lists can
    // thus be compiled without regard to direction.
    glRotatef(b->direction * 90.0f, 0, 0, -1);
    // Heights in the lists are in quarter units, so only z is scaled.
    glScalef(1, 1, 0.25f);
}

}  // namespace

void kvrBridgeRender(void* v) {
    KVRPortal* b = static_cast<KVRPortal*>(v);
    if (!kvrRectIsVisible(b->base.rect, 0, 0.25f * b->height + 2)) return;
    if (!b->displayLists || b->modelsStale) compileBridge(b);
    glColor4f(1, 1, 1, 1);
    glEnable(GL_ALPHA_TEST);
    glEnable(GL_TEXTURE_2D);
    glDisable(GL_CULL_FACE);
    texBind(b->electrified ? &tex.structures.bridge2 : &tex.structures.bridge1);
    glPushMatrix();
    bridgePlace(b);
    glCallList(b->displayLists);
    // Lifts the rails slightly off the body's surface, which has the same heights and would
    // otherwise fight with them for depth.
    glTranslatef(0, 0, 1.0f / 128);
    texBind(b->highSpeed ? &tex.tiles.hsr0 : &tex.tiles.tracks0);
    glColor4f(0.5f, 0.5f, 0.5f, 1);
    glCallList(b->displayLists + 1);
    glPopMatrix();
    glAlphaFunc(GL_GREATER, 0.5f);
    glEnable(GL_CULL_FACE);
    glDisable(GL_TEXTURE_2D);
    glDisable(GL_ALPHA_TEST);
}

void kvrBridgeRenderFront(void* v) {
    KVRPortal* b = static_cast<KVRPortal*>(v);
    // Needs lists that the body pass has made, and does not compile any itself.
    if (!b->electrified || !b->displayLists) return;
    if (!kvrRectIsVisible(b->base.rect, 0, 0.25f * b->height + 2)) return;
    glColor4f(0.66f, 0.66f, 0.66f, 0.66f);
    glEnable(GL_TEXTURE_2D);
    glDisable(GL_LIGHTING);
    glEnable(GL_ALPHA_TEST);
    // The colour's alpha of 0.66 would push many cable pixels under a 0.5 threshold, so it is
    // lowered for this pass and put back afterwards.
    glAlphaFunc(GL_GREATER, 0);
    glPushMatrix();
    bridgePlace(b);
    // Dividing by 0.25 cancels the z scale of bridgePlace, so the cable hangs 0.9975 world units
    // above the track.
    glTranslatef(0, 0, 0.9975f / 0.25f);
    texBind(&tex.tiles.cable0);
    glCallList(b->displayLists + 1);
    glPopMatrix();
    glAlphaFunc(GL_GREATER, 0.5f);
    glDisable(GL_ALPHA_TEST);
    glEnable(GL_LIGHTING);
}

void kvrTunnelRender(void* v) {
    KVRPortal* t = static_cast<KVRPortal*>(v);
    if (!kvrRectIsVisible(t->base.rect, t->height, 0.5f)) return;
    glColor4f(1, 1, 1, 1);
    const KVRPortalEnd ends[2] = {t->p0, t->p1};
    // The model is turned half round at p0, so the two mouths face opposite ways.
    const float angles[2] = {t->direction * 90.0f + 180.0f, t->direction * 90.0f};
    for (int i = 0; i < 2; i++) {
        glPushMatrix();
        // No z scale is in force here, so the level is converted to world units by hand.
        glTranslatef(ends[i].col + 0.5f, ends[i].row + 0.5f, t->height * 0.25f);
        glRotatef(angles[i], 0, 0, -1);
        if (models.structures.tunnel.mesh) modelVBODrawAll(&models.structures.tunnel);
        glPopMatrix();
    }
}
