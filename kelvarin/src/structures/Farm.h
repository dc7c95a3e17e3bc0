// The Farm: a 3 x 3 structure that grows Produce on field tiles around it.
// It claims empty fertile tiles ring by ring round its footprint, lets each
// field grow by the fertility of its land, harvests full-grown fields and
// replants them. Fuel lets it work ten times the land, faster; Waste adds
// growth visits. The fuel timer is its industry's carry word, which a farm,
// drawing no power, has no other use for.
//
// A field tile's word: 0xC0810000 | variant << 8 | growth. The farm is the
// only code that changes its fields; anything built over one ends it.
//
// Kind record: u32 version 1, i32 x, i32 y, u32 phase, u32 cursor, u32 waste
// cursor (version 1 only), u32 n, n x (i16 col, i16 row).
#pragma once

#include <stdint.h>

#include "Stream.h"
#include "Zef.h"
#include "cards/Cards.h"
#include "ds/PList.h"
#include "structures/Structure.h"

struct KVRFarmField {
    int16_t col, row;
};

struct KVRFarm {
    KVRStructure base;
    PList fields;  // KVRFarmField, in the order claimed
    uint32_t fieldCursor;  // next slot of the regular pass
    uint32_t fieldPhase;   // 0 .. period - 1
    uint32_t wasteCursor;  // next slot of the Waste visits
    float bladeAngle;      // degrees; cosmetic, not saved
};

// The two ways a pass works.
struct KVRFarmMode {
    uint32_t maxFields, rings, period, wasteVisits;
};
extern const KVRFarmMode kvrFarmFuelled, kvrFarmUnfuelled;

enum : uint32_t { KVR_FARM_VERSION = 1, KVR_FARM_HARVEST = 100, KVR_FARM_FIELD = 0xC0810000 };

ZEF_FUNC ZEF_ATTR(structure) KVRStructure* farmRead(InputStream* stream, KVRIndustry* industry);
ZEF_VAR extern const Card farmCard;

KVRStructure* farmNewL(Location loc, int32_t x, int32_t y, KVRIndustry* industry);
void farmInit(KVRStructure* s, int32_t x, int32_t y, KVRIndustry* industry);
void farmWrite(KVRStructure* s, OutputStream* out);
void fStep(void* farm);
// One growth pass (four of them run every fourth tick).
void fPass(KVRFarm* farm);
void fFieldVisit(KVRFarm* farm, uint32_t slot, uint32_t maxFields, uint32_t rings);
// The farm's window: the industry window with the "Field Tiles:" row.
void farmSelect(KVRStructure* s, uintptr_t a, uintptr_t b);
// The largest number of fields the farm works now: 1080 with Fuel, else 112.
uint32_t kvrFarmMaxFields(const KVRFarm* farm);
