// Train stations: straight platforms of one or more tiles laid over rail
// along one map axis. A station is linked to at most one industry, whose
// stock trains standing at it load from and unload into; it carries the
// rail of its tiles, so routes run through it. The rail tools build,
// lengthen, shorten, convert and remove stations through the functions
// here; every price goes into a cost stash the caller pays.
//
// Names: a station of an industry is named after the industry's primary
// structure with a Greek letter ("Steel Mill Alpha", then Beta, ... Sampi,
// then "Steel Mill 31", 32, ...), skipping any name a structure already
// has; an unlinked station gets a generated name ending in a kind word.
//
// The station window shows the length, the peak loading rate and the
// building it serves, and carries the Disconnect and Reconnect actions,
// which reach the game only as the commands NetTSDisconnect and
// NetTSReconnect. Reconnect arms a map tool: a click on a building links
// the station to that building's industry, a click on empty ground unlinks
// it.
#pragma once

#include <stdint.h>

#include "KVRNetMessage.h"
#include "structures/Structure.h"

struct Component;
struct KVRView;

struct KVRTrainStation {
    KVRStructure base;
    uint16_t length;        // tiles, at least 1
    uint16_t stationFlags;  // TS_*
    Component* window;      // the open window, or null
    uint8_t reconnecting;   // 1 while this station's Reconnect tool is current
    uint32_t displayList;   // the compiled model, 0 until first drawn
    uint8_t displayListDirty;
    uint32_t renderEntry;   // sequence of the render-list entry
};

enum : uint16_t {
    TS_VERTICAL = 0x1,  // along the map's y axis
    TS_HIGH_SPEED = 0x2,
    TS_ELECTRIFIED = 0x4,
};

enum : uint32_t {
    TS_VERSION = 1,
    TS_LOCK_CONNECTIONS = 0x400,  // bit of the scene's controlLocks
    TS_PLUG_COLOUR = 0xFFCCAA88,
};

inline constexpr double TS_RENDER_PRIORITY = -43.0;

// The 31 letters the stations of one industry take in turn.
extern const char* const tsLetterNames[31];
// The words ending the names of unlinked stations.
extern const char* const tsKindWords[5];
// Compiles of station display lists so far (the drawing tests count them).
extern uint32_t tsCompileCount;
struct Sound;
// Plays the plug and unplug sounds (errorMessagePlay; tests count the plays).
extern void (*tsPlugPlay)(Sound* sound);

// The word of every tile of a station with these flags.
uint32_t kvrTrainStationTileWord(uint16_t stationFlags);

// ---- [SECTION] life cycle ----

// Outside the map or of length 0: code 1. A tile that already holds a
// structure: the station is disposed and code 1 "Cannot build train
// platform on existing structure at %i %i: %s" thrown; the other
// structure's tiles stay as they were. name null: the station names itself.
void kvrTrainStationInit(KVRTrainStation* station, int32_t x, int32_t y, uint16_t length, uint16_t stationFlags,
                         KVRIndustry* industry, const char* name);
KVRTrainStation* kvrTrainStationNewL(Location loc, int32_t x, int32_t y, uint16_t length, uint16_t stationFlags,
                                     KVRIndustry* industry, const char* name);
ZEF_FUNC ZEF_ATTR(structure) KVRStructure* kvrTrainStationRead(InputStream* stream, KVRIndustry* industry);
void tsWrite(KVRStructure* station, OutputStream* out);
void tsGenName(KVRTrainStation* station);

// ---- [SECTION] industry link ----

// 0 the rectangle may link to s's industry, 1 s is null or not connectable,
// 2 no connectable structure of that industry lies within the station range.
uint32_t kvrTrainStationCanConnect(KVRRect rect, const KVRStructure* s);
// The refusal popup for a code of kvrTrainStationCanConnect at a tile.
void kvrTrainStationConnectError(int32_t col, int32_t row, uint32_t code);
// Links to s's industry (nothing when it is already the station's).
void kvrTrainStationConnect(KVRTrainStation* station, KVRStructure* s);
void kvrTrainStationUnlink(KVRTrainStation* station);
// The connector strip between target and rect with the plug (pick) or
// unplug (pop) sound; height in corner units.
void tsPlug(uint8_t height, KVRRect rect, const KVRStructure* target, uint8_t unplug, int32_t blink);

// ---- [SECTION] track changes ----

// Adds n tiles from (col, row) along the axis; returns the new length. The
// caller has tested the tiles and the price.
uint32_t kvrTrainStationExtend(KVRTrainStation* station, int32_t col, int32_t row, uint16_t n);
// Removes (cost null) or prices the part under rect, always up to one end:
// 0 nothing (nothing covered, or a train on a tile that would go), 1
// shortened, 2 the whole station.
uint32_t kvrTrainStationCut(KVRTrainStation* station, KVRRect rect, int32_t hintX, int32_t hintY, Stash* cost);
// The tariff: S may be null (a new station); ends, railTiles and
// platformTiles are counts, negative for refunds.
void kvrTrainStationCost(const KVRTrainStation* station, uint8_t highSpeed, uint8_t electrified, int32_t ends,
                         int32_t railTiles, int32_t platformTiles, Stash* cost);
uint32_t tsRemove(KVRStructure* station, Stash* cost);
void tsDestroy(KVRStructure* station);
void tsConvert(KVRStructure* station, int32_t col, int32_t row, uint8_t highSpeed, uint8_t electrified,
               Stash* cost);
// True when a train's body covers any tile of the rectangle.
bool tsTrainOn(KVRRect rect);

// ---- [SECTION] drawing ----

void stationRender(void* station);

// ---- [SECTION] window, commands and the Reconnect tool ----

// "Length:", "High-Speed, Length:", "Electrified, Length:" or
// "Electrified, High-Speed, Length:".
const char* tsLengthCaption(uint16_t stationFlags);
// Thousandths a second a train no longer than the station loads: the
// loading speed times 60, times 90 at a high-speed station.
int64_t tsPeakRate(const KVRTrainStation* station);
void stationSelect(KVRTrainStation* station);
void tsSelect(KVRStructure* station, uintptr_t a, uintptr_t b);
void tsReconn(Component* toggle, KVRTrainStation* station);

struct KVRStationTool {
    Disposable disposable;  // "Train Station Reconnect"
    KVRTrainStation* station;
    int32_t cursorTile[2];
    uint32_t cursorExtra;
    uint8_t cursorValid;
};
// The tool's view input, preview (render list) and line (paint list).
void tsToolInput(void* tool);
void tsToolPreview(void* tool);
void tsToolLine(void* tool);

void netTSDisconnect(void* payload);
void netTSReconnect(void* payload);

ZEF_RECORD ZEF_ATTR(netAction, netTSDisconnect) struct NetTSDisconnect {
    uint32_t station;
};
ZEF_RECORD_INFO(NetTSDisconnect);

ZEF_RECORD ZEF_ATTR(netAction, netTSReconnect) struct NetTSReconnect {
    uint32_t station;
    uint32_t target;
    Point p;
};
ZEF_RECORD_INFO(NetTSReconnect);
