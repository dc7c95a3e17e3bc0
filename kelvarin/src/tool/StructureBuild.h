// Structure placement: the rule that says whether a rectangle of tiles may
// carry a structure of a placement type, the footprint a cursor gives, the
// industry buffer zone around a site, the deposit queries of the kinds bound
// to a deposit, and the refusal and rule texts that every building path
// shows. Every path that builds (the build tool and its command, the Train
// Core, storage, the rail builder's stations and turntables) and the map's
// placement hints go through structureBuildScan; a command handler scans
// again before it acts, so a site that changed in the meantime is refused
// there.
//
// The scan reads the scene's map (heights, tile words, structure grid, the
// row and column portal lists), the scene's Train Core and the buffer-zone
// distance of the scene state. It keeps no state and allocates nothing.
#pragma once

#include <stddef.h>
#include <stdint.h>

#include "Disposable.h"
#include "Map.h"
#include "Zef.h"

struct Card;
struct CardInstance;
struct Component;
struct KVRStructureKind;
struct KVRTrainStation;

// ---- [SECTION] types ----

// Placement type, stored in each structure kind.
typedef uint32_t StructureBuildType;
enum : uint32_t {
    SBT_TRAIN_STATION = 0,
    SBT_TRAIN_CORE = 1,
    SBT_TURNTABLE = 2,
    SBT_NORMAL = 3,
    SBT_FLAT = 4,
    SBT_MINE = 5,
    SBT_IRREGULAR_WET = 6,  // the dam: no water test
    SBT_IRREGULAR = 7,      // the solar farm
    SBT_MOUNTAINTOP = 8,    // the wind farm
};

// What the scan says of a site; 0 is acceptable.
typedef int StructureBuildResult;
enum : int {
    SBR_OK = 0,
    SBR_OUTSIDE = 1,        // a tile lies outside the map
    SBR_TERRAIN = 2,        // the type's terrain rule fails
    SBR_TRACK_LEVEL = 3,    // station or core edges, or the turntable entrance, not level
    SBR_BUILDING = 4,       // another structure occupies a tile
    SBR_TRACK = 5,          // track occupies a tile
    SBR_TILE = 6,           // a tile object occupies a tile
    SBR_BRIDGE = 7,         // a bridge passes over a tile
    SBR_TUNNEL = 8,         // a tunnel passes under a tile
    SBR_INDUSTRY = 9,       // a tile lies within the industry buffer zone
    SBR_WATER = 10,         // a tile lies under water
    SBR_CORE_PLACED = 11,   // the Train Core already exists
    SBR_NO_CONNECTION = 12, // a station extension does not join the station
};

struct KVRTilePoint {
    int32_t x, y;
};

// ---- [SECTION] the scan ----

// Whether the rectangle may carry a structure of the type. Bit 0 of
// orientation set: the track axis runs along y (turntables: their direction
// 0..3). station: the Train Station being extended, or null; its own tiles
// do not count as occupied. Without draw: the code of the first refused
// tile in row order (y, then x, upwards), every tile visited; the Train
// Core that exists already (11) and an extension that does not join its
// station (12) are answered first. With draw (inside a 3D pass): every tile
// drawn red when refused, else blue, with the buffer zone around the site
// for the types that have one; then 0, unless 11 or 12 applies, which draws
// nothing. Tiles far beyond the map only repeat 1: a decision looks at the
// first of them, a drawing goes 256 tiles past the edges. An empty
// rectangle has no site: 1.
StructureBuildResult structureBuildScan(const KVRRect* rect, int orientation, StructureBuildType type,
                                        const KVRTrainStation* station, bool draw);

// The footprint of an a x b structure centred on the cursor: bit 0 of
// orientation set, w = a and h = b; clear, w = b and h = a. x is
// cursor.x + fracX / 65535 - w / 2 rounded half away from zero, y alike; a
// cursor off the map (x or y 0x80000000) gives x = y = 0x80000000. A kind's
// footprint is structureBuildRectAt(cursor, width, height, 0).
KVRRect structureBuildRectAt(KVRCursor cursor, int32_t a, int32_t b, uint32_t orientation);
KVRTilePoint structureBuildOriginAt(KVRCursor cursor, int32_t a, int32_t b, uint32_t orientation);

// ---- [SECTION] buffer zone ----

// True when a structure that is the primary structure of its industry
// stands within industryDistance tiles of tile (x, y) (a square, cut at the
// map's edges). An industry's other structures (storage units, houses) do
// not count.
bool structureBuildNearIndustry(int32_t x, int32_t y);
// The zone's edge around the rectangle grown by industryDistance: its
// outermost tiles in the texture tileBan, glowing orange on the outer side
// and fading inwards, as far beyond the map as the scan draws a footprint.
// Heights in height steps: the caller scales z by 0.25.
void structureBuildIndustryBoundaryDraw(int32_t x, int32_t y, int32_t w, int32_t h);
// One tile of it: corner intensities c0 (x, y), c1 (x + 1, y), c2 (x, y + 1),
// c3 (x + 1, y + 1), each giving the premultiplied colour (0.5a, 0.125a, 0, 0.5a).
void structureBuildIndustryBoundaryDrawTile(const KVRMap* map, int32_t x, int32_t y, float c0, float c1, float c2,
                                            float c3);

// ---- [SECTION] texts ----

// The text a refusal shows for a result of the scan.
const char* structureBuildRefusalText(StructureBuildType type, StructureBuildResult result);
// Shows it in the error popup.
void structureBuildRefusalShow(StructureBuildType type, StructureBuildResult result);
// The display name of a type ("Unknown structure build type." for another value).
const char* structureBuildTypeName(StructureBuildType type);
// The type's terrain rule as the restriction window shows it; null for the
// irregular types.
const char* structureBuildTypeRule(StructureBuildType type);
// Whether the buffer zone applies to the type (the Train Core and the
// industry types, not stations and turntables).
bool structureBuildTypeHasBufferZone(StructureBuildType type);
// Whether no water rule is shown for the type (the dam, the wind farm).
bool structureBuildTypeHidesWaterRule(StructureBuildType type);
// Whether the type's water rule speaks of the highest point (stations, the
// core, turntables, Normal) rather than the lowest.
bool structureBuildTypeWaterAtHighest(StructureBuildType type);

// ---- [SECTION] deposit queries ----

// The index in the map's deposit list of the first deposit of that type
// whose tile lies in the rectangle (x <= dx < x + w, y <= dy < y + h), or -1.
int64_t kvrDepositFindInRect(KVRRect rect, uint32_t depositType);
// The placement test of mine kinds: null when a deposit of the kind's
// deposit type lies in the rectangle, else the kind's requirement text.
const char* structureBuildDepositTest(const KVRStructureKind* kind, KVRRect rect);

// ---- [SECTION] the build tool ----

// The tool record; its disposal frees it.
struct StructureBuildTool {
    Disposable disposable;  // "Structure Build"
    const KVRStructureKind* kind;
    CardInstance* card;  // null: test placement, nothing is built
    KVRCursor cur;       // KVR_CURSOR_NONE until the mouse is over a view
    uint8_t active;      // the view reported a mouse state this frame
    KVRCursor drawn;     // the cursor of the last preview drawn, or KVR_CURSOR_NONE
};

// The activate slot of every structure card: the build tool for the card's
// kind becomes the current tool and the card's use window.
void structureBuildCardActivate(void* instance, Component* source);
// The current build tool (with or without a card), or null.
StructureBuildTool* structureBuildCurrent(void);
// The tool's view input (0.0), render (100.0) and paint (1000.0) entries.
void sbcMouse(void* tool);
void sbcRender(void* tool);
void sbcPaint(void* tool);
// A placingRender body: the outlines around the footprint at the tool's
// cursor, nearRange tiles out in orange and farRange tiles out in green
// (what a kind reaches without and with its boost).
void structureBuildRangeRender(const void* tool, int32_t nearRange, int32_t farRange);
// Why the kind may not stand on the rectangle, or null: off the map first
// (a kind's own test reads only the map), then the kind's own test, then
// the scan. *result gets the scan's code (SBR_OUTSIDE off the map, 0 when
// the kind's own test refused or nothing did).
const char* structureBuildRefusal(const KVRStructureKind* kind, KVRRect rect, StructureBuildResult* result);

// ---- [SECTION] restriction window ----

// The extra-information window of a structure card ("StructureRestrictions"):
// the kind's hint, process table, placement rule with the water rule and
// the buffer zone, requirement, and the "TestPlacement" toggle.
Component* structureBuildRestrictionWindowNew(const Card* card);
// The buffer-zone text for a distance: both numbers are the distance.
void structureBuildBufferZoneText(char* out, size_t size, uint32_t distance);

// ---- [SECTION] commands ----

// Builds the card's structure at the footprint under cur and spends the
// card. Refused on every machine, the text for the issuer: no Train Core
// (0x1); a card that no longer exists (0x400); a card that is no structure
// card or is neither in the hand nor among the bonus cards (0xF00). A site
// that is off the map, fails the kind's test or the scan changes nothing
// and shows the issuer why.
void netStructureBuild(void* payload);
ZEF_RECORD ZEF_ATTR(netAction, netStructureBuild) struct NetStructureBuild {
    uint32_t card;
    KVRCursor cur;
};
ZEF_RECORD_INFO(NetStructureBuild);

// Removes one structure (the Rail Builder's removal of a turntable, bridge
// or tunnel). A vanished structure: 0x400; one that cannot be destroyed or
// whose removal query refuses (a train on or in it): 0x1 "Cannot destroy
// %s", logged, nothing removed. The query's refund goes to the Train
// Core's stash.
void netSBDestroy(void* payload);
ZEF_RECORD ZEF_ATTR(netAction, netSBDestroy) struct NetSBDestroy {
    uint32_t structureID;
    bool intense;  // the louder removal sound
};
ZEF_RECORD_INFO(NetSBDestroy);
