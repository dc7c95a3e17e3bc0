// The dam: a 6 x 6 power plant with pumped storage on a mountainside that
// touches the sea. Its reservoir fills from rain and from the surplus of the
// other plants, and it generates on demand from what it stored. Deliveries
// of 100 Metal and 100 Cement add turbines, from 1 up to 5.
//
// It ticks at 10.0: after the producers (2.0) have added the tick's demand
// and the plants of fixed output (9.0) their generation, before the
// electrofuel plant, the steam plant and the balance (13.0).
//
// Kind record: u32 version 1, i32 x, i32 y, u64 stored, u32 turbines;
// version 0 holds stored as a u32.
#pragma once

#include <stdint.h>

#include "GL/Mesh.h"
#include "Stream.h"
#include "Zef.h"
#include "cards/Cards.h"
#include "structures/Structure.h"

struct KVRMap;
struct Model;

enum : uint32_t {
    DAM_VERSION = 1,
    DAM_MAX_TURBINES = 5,
    DAM_TURBINE_WATTS = 10000000,
    DAM_PUMP_WATTS = 7000000,
    DAM_RAIN_WATT_TICKS = 8000,  // per tick per unit of the rain level
    DAM_UPGRADE_COST = 100000,   // Metal and Cement each, thousandths
    DAM_TILE_WORD = 0x46C00000,
    DAM_CORNER_TILE_WORD = 0x06C00000,  // the terrain is drawn on the mountain-side corners
};
constexpr int32_t DAM_SIZE = 6;
constexpr uint64_t DAM_CAPACITY = 1600000000000ull;  // watt-ticks

struct KVRDam {
    KVRStructure base;
    // The model's first part on the terrain under the footprint, owned by the
    // dam; never initialised when the models are not loaded.
    Mesh fittedMesh;
    int32_t orientation;  // 0..3: the model is turned by orientation x 90 degrees
    uint64_t stored;      // watt-ticks in the reservoir, 0 .. DAM_CAPACITY
    int32_t output;       // watts this tick: > 0 generating or spilling, < 0 pumping
    uint32_t turbines;    // 1 .. 5
};

ZEF_FUNC ZEF_ATTR(structure) KVRStructure* damRead(InputStream* stream, KVRIndustry* industry);
ZEF_VAR extern const Card damCard;

KVRDam* damNewL(Location loc, int32_t x, int32_t y, KVRIndustry* industry, uint32_t turbines);
void damInit(KVRDam* dam, int32_t x, int32_t y, KVRIndustry* industry, uint32_t turbines);
void damWrite(KVRStructure* s, OutputStream* out);
void damStep(void* dam);
void damRender(void* dam);

// The side the water lies on for a footprint at top-left tile (x, y): 0 high
// x, 2 low x, 1 low y, 3 high y, tested in that order; -1 when none fits.
int32_t damOrientation(int32_t x, int32_t y);
const char* damTerrainCheck(const KVRStructureKind* kind, KVRRect rect);

// The placement preview: every tile on which the middle two rows (or
// columns) of a fitting footprint lie, as a width x height mask of the map.
void damPreviewMask(const KVRMap* map, uint8_t* mask);
// Compiles the mask into a display list drawn at 1000.0 for as long as the
// tool lives (the current tool when activated from the card).
void damGenPreview(Disposable* tool);
void damCardActivate(void* instance, Component* source);
// The water frame drawn at a tick (90 frames of 3 ticks each).
uint32_t damWaterFrame(uint64_t ticks);
const Model* damWaterModel(uint64_t ticks);

// Window texts.
const char* damUpgradeText(const KVRDam* dam);
const char* damStatusText(const KVRDam* dam);
const char* damOutputText(const KVRDam* dam);
const char* damPumpText(const KVRDam* dam);
const char* damMaxOutputText(const KVRDam* dam);
const char* damStoredText(const KVRDam* dam);
const char* damMoveWarning(KVRIndustry* industry);
