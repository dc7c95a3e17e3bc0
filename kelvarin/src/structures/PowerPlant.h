// The Steam Power Plant: a 4 x 4 plant on its own industry that burns Fuel
// to cover the shortfall the other plants leave. It ticks last among the
// plants (12.0, before the balance at 13.0), so it sees the tick's demand and
// generation and burns exactly what the gap needs, within a maximum that
// grows with the fill of its Fuel store and is ten times higher while it is
// fed with Food. One unit is 360,000 W for one tick and burns one thousandth
// of Fuel.
//
// Kind record (12 bytes): u32 version 0, i32 x, i32 y.
#pragma once

#include <stdint.h>

#include "Stream.h"
#include "Zef.h"
#include "cards/Cards.h"
#include "structures/Structure.h"

struct KVRIndustry;
struct Label;

enum : uint32_t {
    PP_VERSION = 0,
    PP_SIZE = 4,
    PP_UNIT_WATTS = 360000,
    PP_FED_RATE = 54000000,
    PP_UNFED_RATE = 5400000,
    PP_INSTALLED = 54000000,
    PP_FUEL_CAPACITY = 1000000,
};

struct KVRPowerPlant {
    KVRStructure base;
    uint32_t maxUnits;  // this tick's most units
    uint32_t units;     // units generated this tick
    uint16_t smokeTimer;
    uint8_t chimney;    // which of the two chimneys smokes next
};

ZEF_FUNC ZEF_ATTR(structure) KVRStructure* powerPlantRead(InputStream* stream, KVRIndustry* industry);
ZEF_VAR extern const Card powerPlantCard;

KVRPowerPlant* powerPlantNewL(Location loc, int32_t x, int32_t y, KVRIndustry* industry);
void powerPlantInit(KVRPowerPlant* plant, int32_t x, int32_t y, KVRIndustry* industry);
KVRStructure* powerPlantBuild(int32_t x, int32_t y);
void powerPlantWrite(KVRStructure* plant, OutputStream* out);
// The tick entry; returns the smoke timer left.
uint32_t ppStepTimer(KVRPowerPlant* plant);
void ppSelect(KVRStructure* plant, uintptr_t a, uintptr_t b);
// ceil(ceil(rate x fuel / capacity) / 360000); 0 without a store.
uint32_t ppMaxUnits(bool fed, int32_t fuel, int32_t capacity);
// The window's status line and its tooltip, from units and the Fuel in store.
const char* ppStatusText(uint32_t units, int32_t fuel);
const char* ppStatusTooltip(uint32_t units, int32_t fuel);
