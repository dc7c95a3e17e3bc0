// Bridges and tunnels: a straight track at a fixed level between two end
// tiles of one row or column. Only the ends sit in the structure grid and
// carry tile words; the tiles between stay free for what lies above or
// below, and the map lists every portal under the row or column it runs
// along so that a question about a tile in between finds it. Trains reserve
// a portal as a whole.
#pragma once

#include <stddef.h>
#include <stdint.h>

#include "Resources.h"
#include "Stream.h"
#include "Zef.h"
#include "structures/Structure.h"

struct AList;
struct Train;

struct KVRPortal;

// 1 the tile lies between the ends at the portal's level, 2 the portal
// passes above that height, 4 below it; 0 off the portal's inner tiles.
typedef uint32_t (*KVRPortalIntersects)(const KVRPortal* portal, int32_t col, int32_t row, uint8_t height);

enum : uint32_t {
    PORTAL_SAME_LEVEL = 1,
    PORTAL_ABOVE = 2,
    PORTAL_BELOW = 4,
};

enum : uint32_t {
    PORTAL_FLAGS_TUNNEL = 0x884,
    PORTAL_FLAGS_BRIDGE = 0x888,
};

struct KVRPortalEnd {
    int16_t col, row;
};

// The twelve bytes the tools build and the save stores.
struct KVRPortalInfo {
    KVRPortalEnd p0, p1;
    uint8_t height;     // level in quarter units
    uint8_t direction;  // p0 towards p1: 0 +x, 1 -y, 2 -x, 3 +y
    uint8_t electrified;
    uint8_t highSpeed;
};
static_assert(sizeof(KVRPortalInfo) == 12, "saved as twelve bytes");

struct KVRPortal {
    KVRStructure base;
    KVRPortalEnd p0, p1;
    uint8_t height;
    uint8_t direction;
    uint8_t electrified;
    uint8_t highSpeed;
    KVRPortalIntersects intersects;
    Train* reservingTrain;
    uint32_t reservationCount;
    uint32_t displayLists;  // bridge: body, then track; made by the first draw
    uint8_t modelsStale;    // the lists need compiling again
};

static_assert(offsetof(KVRPortal, highSpeed) == offsetof(KVRPortal, p0) + 11, "the info record lies in the portal");

inline bool kvrPortalIsTunnel(const KVRPortal* p) { return (p->base.flags & 0x0C) == 0x04; }
// The tiles from p0 to p1 inclusive.
uint32_t kvrPortalSpan(const KVRPortal* p);
// Whether (col, row) lies strictly between the ends on the portal's line.
bool kvrPortalBetween(const KVRPortal* p, int32_t col, int32_t row);

uint32_t kvrBridgeIntersects(const KVRPortal* portal, int32_t col, int32_t row, uint8_t height);
uint32_t kvrTunnelIntersects(const KVRPortal* portal, int32_t col, int32_t row, uint8_t height);
// The first portal of a row or column list whose intersects result, masked, is non-zero.
KVRPortal* kvrPortalFind(const AList* list, uint32_t col, uint32_t row, uint32_t height, int32_t mask);

// Price (tiles > 0) or refund (tiles < 0) of a span, or of converting the
// portal given to the high-speed and electrified bits asked for.
void kvrBridgeCost(const KVRPortal* bridge, uint8_t highSpeed, uint8_t electrified, int32_t tiles, Stash* cost);
void kvrTunnelCost(const KVRPortal* tunnel, uint8_t highSpeed, uint8_t electrified, int32_t tiles, Stash* cost);

// The end tile words without the high-speed and electrified bits.
uint32_t kvrPortalEndWord(bool tunnel, uint32_t direction, bool second);

// ---- [SECTION] the structures ----

void kvrTunnelInit(KVRPortal* portal, const KVRPortalInfo* info);
void kvrBridgeInit(KVRPortal* portal, const KVRPortalInfo* info);
KVRPortal* kvrTunnelNewL(Location loc, const KVRPortalInfo* info);
KVRPortal* kvrBridgeNewL(Location loc, const KVRPortalInfo* info);
ZEF_FUNC ZEF_ATTR(structure) KVRStructure* kvrTunnelRead(InputStream* stream, KVRIndustry* industry);
ZEF_FUNC ZEF_ATTR(structure) KVRStructure* kvrBridgeRead(InputStream* stream, KVRIndustry* industry);
void tunnelWrite(KVRStructure* structure, OutputStream* out);
void bridgeWrite(KVRStructure* structure, OutputStream* out);
// Refused (2) while a train stands on an end or inside at the portal's level;
// a train that only reserved into it lets go and plans again.
uint32_t tunnelRemove(KVRStructure* structure, Stash* cost);
uint32_t bridgeRemove(KVRStructure* structure, Stash* cost);
void tunnelConvert(KVRStructure* structure, int32_t col, int32_t row, uint8_t highSpeed, uint8_t electrified,
                   Stash* cost);
void bridgeConvert(KVRStructure* structure, int32_t col, int32_t row, uint8_t highSpeed, uint8_t electrified,
                   Stash* cost);
// The destroy slot: the train on it is destroyed (trainBlastDestroy), both
// ends explode, the portal goes.
void portalDestroy(KVRStructure* structure);
// The bridge's two display lists (made on first draw when no context was current).
void kvrBridgeMakeModels(KVRPortal* bridge);
void kvrBridgeRender(void* bridge);
void kvrBridgeRenderFront(void* bridge);
void kvrTunnelRender(void* tunnel);
