// The port's two docks on the map edge: the export dock, where trains deliver
// resources for export (with or without a contract), and the import dock,
// where the resources of import contracts appear. Each is the 4x4 primary
// structure of an industry of its own. A new game places both on the coast,
// shapes the land around them and cuts a two-tile shipping lane to the map
// edge, along which a freighter sails out at the start of every cycle and in
// towards its end. The export dock keeps per-resource totals of all exports.
#pragma once

#include <stdint.h>

#include "Stream.h"
#include "Zef.h"
#include "structures/Structure.h"
#include "structures/TownHall.h"

struct KVRIndustry;

// A ship on the lane; every field is recomputed each tick from the cycle
// counters and never saved.
struct KVRFreighter {
    float position;       // tiles from the dock's centre along its outward axis
    float lateral;        // sideways offset in tiles
    float heading;        // degrees
    uint8_t edgeDistance;  // tiles from the dock's centre to the map edge (8 bits kept)
    uint8_t overrun;       // tiles sailed beyond the edge before it vanishes
    uint8_t state;         // KVRFreighterState
};

enum KVRFreighterState : uint8_t {
    FREIGHTER_HIDDEN = 0,
    FREIGHTER_INSIDE = 1,
    FREIGHTER_CROSSING = 2,
    FREIGHTER_BEYOND = 3,
};

struct KVRPort {
    KVRStructure base;
    uint32_t direction;  // 0 edge at column W (+x), 1 row 0 (-y), 2 column 0 (-x), 3 row H (+y)
    uint8_t isImport;
    uint64_t exportTotals[KVR_RESOURCE_COUNT];  // thousandths exported through the dock
    KVRFreighter arriving, departing;
};

enum : uint32_t {
    KVR_PORT_VERSION = 2,
    KVR_PORT_WORD = 0x46C00000,
    KVR_PORT_LANE_WORD = 0x22010000,  // | direction; bit 29 marks lane tiles
    KVR_PORT_WASTE_EXPORTER = 9999999,  // Waste totals above this earn the achievement
};

KVRPort* portNewL(Location loc, int32_t x, int32_t y, uint32_t direction, bool isImport, KVRIndustry* industry);
void portInit(KVRPort* dock, int32_t x, int32_t y, uint32_t direction, bool isImport, KVRIndustry* industry);

// Both docks of a new random game (export first); code 1 "Failed to spawn
// import/export docks" when no import site passes.
void portSpawn(uint64_t seed, int32_t bias);
// One dock on the edge of direction; with testFirst the try fails (false,
// terrain untouched) near another structure or where a shape step is
// impossible or needless.
bool portSpawnImpl(KVRTownRng* rng, bool isImport, uint32_t direction, bool side, bool testFirst);
// A dock at (x, y): code 1 "At %i, %i: Building overlaps with %s", "Invalid
// cardinal direction %i" (before any terrain changes) or "At %i, %i: %s"
// for a shape step the land refuses (earlier steps stay applied).
KVRPort* portSpawnFixed(int32_t x, int32_t y, uint32_t direction, bool isImport);

// The four shape steps of a dock at (x, y) in order (lane, corner, land
// square, strip) in a landscape mode; stops at the first result above
// maxResult and returns it with the corner at fault, else 0.
int portShape(int32_t x, int32_t y, uint32_t direction, int mode, int maxResult, int32_t* outX, int32_t* outY,
              int* step);

void portStep(void* dock);
// The freighters' fields from the cycle counters (part of portStep).
void portFreighters(KVRPort* dock);
// The freighter state of a position t on a lane of edge distance f.
uint8_t portFreighterState(float t, uint8_t edgeDistance);
void portRender(void* dock);
void drawFreighter(KVRPort* dock, const KVRFreighter* freighter, bool loaded);

// Books an export of amount thousandths of resource ordinal at the scene's
// export dock (whatever dock is given).
void portExport(KVRPort* dock, uint32_t resource, uint32_t amount);

// The scene's docks, or null.
KVRPort* kvrExportDock(void);
KVRPort* kvrImportDock(void);

// The dock window: the industry window of the dock's industry named
// "ExportDockWindow" or "ImportDockWindow", with the dock's hint right
// below the view; it becomes the industry's window until it is disposed.
struct Component;
Component* portWindowCreate(KVRIndustry* industry);
// The dock's select slot: raises the open window, else opens one at the mouse.
void portSelect(KVRStructure* dock, uintptr_t a, uintptr_t b);
// A dock button or hotkey (isImport picks the dock): nothing without that
// dock; with Ctrl held the camera goes to it; else its window closes or opens.
void kvrPortToggle(bool isImport);
// The hint of the dock window, chosen each time it is drawn.
const char* kvrPortWindowHint(const KVRPort* dock);

void portWrite(KVRStructure* dock, OutputStream* out);
ZEF_FUNC ZEF_ATTR(structure) KVRStructure* portRead(InputStream* stream, KVRIndustry* industry);
