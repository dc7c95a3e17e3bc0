// Demolition: clearing a rectangle of tiles (track, signals, buildings,
// trees and decals) and crediting what the removed things are worth to the
// Train Core's stash. The host tools (the Rail Builder's destroy mode, and
// later the storage tool and the Landscaper) lend the scan their own cursor,
// cost and texts through a KVRDemolitionArea, preview with apply 0 every
// frame and issue NetDestroy on release; the handler runs the same scan with
// apply 1, so what the preview shows is what the command credits.
//
// The walk visits rows ascending, columns ascending. Refused tiles are
// skipped and never stop it; the result is 0 as soon as one tile can go,
// otherwise the first refusal met (1 for an area with nothing on it).
// Every structure is met once, at its first tile in that order: a house
// counts once, a station's refund is taken once, and a structure that
// refuses takes only its own share out of the price.
#pragma once

#include <stdint.h>

#include "Map.h"
#include "Resources.h"
#include "Zef.h"
#include "format/BMFont.h"

// What a host tool lends the demolition scan: its own cursors, texts and
// cost. The host's mode select fills the pointers and sets count to 0.
struct KVRDemolitionArea {
    KVRCursor* start;
    KVRCursor* cur;
    int32_t* refusal;  // tile (x, y) where the refusal text is shown
    BmfText* costText;
    Stash* cost;     // what demolishing yields; refunds are negative
    uint8_t* valid;  // whether the preview counts as acceptable
    uint32_t count;  // town houses inside the rectangle
};

// Scan results; a structure's removal query may answer further codes.
enum : int {
    KVR_DEMOLISH_OK = 0,
    KVR_DEMOLISH_NOTHING = 1,     // nothing to demolish
    KVR_DEMOLISH_TRAIN = 2,       // a train is in the way
    KVR_DEMOLISH_BUILDING = 3,    // a building offers no removal
    KVR_DEMOLISH_TILE = 4,        // a tile that cannot be demolished
    KVR_DEMOLISH_OUTSIDE = 5,     // a cursor off the map
    KVR_DEMOLISH_NOT_EMPTY = 6,   // the building still holds resources
};

// Previews (apply 0: fills the area's cost, refusal, valid and count) or
// performs (apply 1: removes tile by tile, paying each tile's yield into the
// Train Core's stash within 0..capacity) the demolition of the rectangle
// between the area's cursors, clamped to the map. Returns the scan result.
int kvrDestructionScan(KVRDemolitionArea* area, int apply);
// The text of a scan result.
const char* kvrDestructionRefusalText(int result);
// Shows it to the local player at the area's refusal tile.
void kvrDestructionRefusalShow(const KVRDemolitionArea* area, int result);
// A drag tool's demolition step at each mouse event: previews the area; on
// the release shows its refusal, or sends the demolition unless Shift is
// held (Shift keeps the preview and drops the command).
void kvrDestructionDrag(KVRDemolitionArea* area, bool release);
// The preview rectangle in the render list (red frames over the tiles).
void kvrDestructionRender(const KVRDemolitionArea* area);
// The cost tag at the mouse; the anger icon when houses would go.
void kvrDestructionPaint(KVRDemolitionArea* area);
// Demolishes the single tile (x, y) at once, for scripts; no sound, no text.
int kvrDestructionApplyAt(int32_t x, int32_t y);

void netDestroy(void* payload);

// The demolition of the rectangle between two cursors.
ZEF_RECORD ZEF_ATTR(netAction, netDestroy) struct NetDestroy {
    KVRCursor start;
    KVRCursor end;
};
ZEF_RECORD_INFO(NetDestroy);
