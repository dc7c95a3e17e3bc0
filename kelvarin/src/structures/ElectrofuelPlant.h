// The Electrofuel Plant: a 3 x 3 industry that turns surplus power into
// Fuel. It ticks at 11.0, after every generating plant and the dam and
// before the steam plant and the balance: when the tick's generation passes
// its demand by more than one unit of 1.2 MW it runs the production step for
// that many units, at most 150, each drawing 1.2 MW and making one thousandth
// of Fuel. What it draws is what it found in surplus, so it makes no
// shortage of its own this tick.
//
// Kind record (12 bytes): u32 version 0, i32 x, i32 y.
#pragma once

#include <stdint.h>

#include "Stream.h"
#include "Zef.h"
#include "cards/Cards.h"
#include "structures/Structure.h"

struct KVRIndustry;

enum : uint32_t {
    EFP_VERSION = 0,
    EFP_SIZE = 3,
    EFP_UNIT_WATTS = 1200000,
    EFP_UNITS_MAX = 150,
    EFP_ALLOWANCE = 180000000,
    EFP_FUEL_CAPACITY = 1000000,
};

struct KVRElectrofuelPlant {
    KVRStructure base;
    uint32_t units;  // units asked for on the last tick the plant ran; not saved
};

ZEF_FUNC ZEF_ATTR(structure) KVRStructure* electrofuelPlantRead(InputStream* stream, KVRIndustry* industry);
ZEF_VAR extern const Card electrofuelPlantCard;

KVRElectrofuelPlant* electrofuelPlantNewL(Location loc, int32_t x, int32_t y, KVRIndustry* industry);
void electrofuelPlantInit(KVRElectrofuelPlant* plant, int32_t x, int32_t y, KVRIndustry* industry);
KVRStructure* efpBuild(int32_t x, int32_t y);
void electrofuelPlantWrite(KVRStructure* plant, OutputStream* out);
void efpStep(void* plant);
void efpSelect(KVRStructure* plant, uintptr_t a, uintptr_t b);
// units x 1.2 MW: the window's "Power Usage".
uint32_t efpPowerUsage(const KVRElectrofuelPlant* plant);
