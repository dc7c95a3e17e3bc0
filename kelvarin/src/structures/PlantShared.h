// What the power plants share. The thermal and fuel plants: the sea-level
// terrain check of the steam and nuclear plants, the concrete under them,
// their smoke puff with the rule of when it is worth emitting, and their
// windows' opening and power rows. The generating plants: their part of the tick's power totals, the installed
// output totals they keep, the capacity share an expandable plant lends its
// industry, and the texts of their windows.
//
// Source slots of the per-source statistics: 0 the dam, 1 solar (the solar
// farms and the Train Core), 2 wind, 3 geothermal.
#pragma once

#include <stddef.h>
#include <stdint.h>

#include "Map.h"
#include "Resources.h"
#include "gui/Prop.h"
#include "math/Vector.h"

struct Component;
struct KVRIndustry;
struct KVRParticle;
struct KVRStructure;
struct KVRStructureKind;
struct KVRTileInfo;
struct KVRTileLayers;
struct Model;

// Null when the rectangle leaves the map or its highest corner lies at sea
// level, else the kind's requirement text.
const char* kvrSeaLevelCheck(const KVRStructureKind* kind, KVRRect rect);
// Concrete on the base layer of tiles without a piece index.
void kvrPlantConcreteTileLayers(KVRTileLayers* layers, const KVRTileInfo* tile, const KVRTileInfo* level,
                                uint32_t flag, KVRTileWord word);
// True when a puff would be seen: the industry's window is open, or the main
// view is near enough (zoom below 24) and shows the footprint.
bool kvrPlantSmokeShown(const KVRStructure* plant);
// One rising puff of smoke at a world position; the caller may adjust it.
KVRParticle* kvrPlantSmokePuff(V3 at);

// The card picture of a 4 x 4 plant: its model in grey on a green ground plate.
void kvrPlantCardPaint(const Model* model, Component* picture, const float* tilt);

// A right-aligned row value: watts (u64 Prop) as a power text with the
// electricity icon, named name.
Component* kvrPlantPowerLabelNewL(Prop watts, const char* name);

// ---- [SECTION] generation, installed totals, capacity shares ----

enum : uint32_t {
    KVR_SOURCE_DAM = 0,
    KVR_SOURCE_SOLAR = 1,
    KVR_SOURCE_WIND = 2,
    KVR_SOURCE_GEOTHERMAL = 3,
};

// A plant of fixed output this tick: watts to the generation and
// available-capacity totals and to the source's two statistics.
void kvrPlantGenerate(uint32_t source, uint64_t watts);
// Adds to (or, negative, takes from) the installed minimum and maximum totals.
void kvrPlantInstalled(int64_t min, int64_t max);

// The capacities an expandable plant lends its industry while it can still
// grow, and the accepted resources that go with them.
struct KVRPlantShare {
    int32_t capacity[KVR_RESOURCE_COUNT];
    uint32_t accept;
};
void kvrPlantShareAdd(KVRIndustry* industry, const KVRPlantShare* share);
// At full size: the plant takes back its own share and stops accepting a
// resource only where nothing else (a storage unit) still gives it room, so
// that what other structures lent the industry stays theirs.
void kvrPlantShareRelease(KVRIndustry* industry, const KVRPlantShare* share);
// Whether the stock holds amount[i] of every resource (amounts >= 0).
bool kvrPlantStockHolds(const KVRIndustry* industry, const int32_t* amount);
void kvrPlantStockTake(KVRIndustry* industry, const int32_t* amount);

// A signed watt value as "%.*f<gap><unit>" with the decimals, divisor and
// unit of its magnitude; gap is "" or " ".
char* kvrPlantPowerText(char* buffer, size_t size, int64_t watts, const char* gap);

// A plant's window: the stand-in industry window with one label per row;
// each row's text comes from its getter (called with the structure) on
// every paint. Raises the window when it is open.
struct KVRPlantRow {
    const char* left;  // a fixed text, or null for the status row
    const char* (*right)(const KVRStructure* s);
    const char* (*status)(const KVRStructure* s);  // the left text of the status row
};
void kvrPlantWindowOpen(KVRStructure* s, const KVRPlantRow* rows, uint32_t count);
