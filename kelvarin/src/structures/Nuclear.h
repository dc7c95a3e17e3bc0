// The Nuclear Power Plant: a 4 x 4 plant on its own industry that turns Ore
// and Minerals into Metal while it ramps towards its target output of up to
// 320 MW; it eats Food and draws 10 MW from the grid while it produces.
// Integrity drops while its needs are not met and recovers otherwise; at 0
// the plant detonates: trains on track in the square 16 tiles round it and
// structures within 16.5 tiles of its centre are destroyed, the ground turns
// into debris. Any destroy call detonates it too, so plants near each other
// set each other off in the same tick.
//
// Step order (tick 9.0): ramp, then production, then the integrity check.
// The ramp and the truncations follow the double figures; every product of
// a wattage with a count is taken in 64 bits.
//
// Kind record: u32 version 1 (0 accepted: no warning timer), i32 x, i32 y,
// u32 output, u32 integrity, u32 warning timer.
#pragma once

#include <stdint.h>

#include "Stream.h"
#include "Zef.h"
#include "cards/Cards.h"
#include "math/Vector.h"
#include "structures/PlantShared.h"
#include "structures/Structure.h"

struct KVRIndustry;

enum : uint32_t {
    NP_VERSION = 1,
    NP_SIZE = 4,
    NP_FULL_OUTPUT = 320000000,
    NP_INSTALLED = 310000000,  // full output less its own grid draw
    NP_GRID_DRAW = 10000000,
    NP_FULL_INTEGRITY = 0x4000000,
    NP_RECOVERY = 55,
    NP_UNITS_MAX = 60,
    NP_WARNING_PERIOD = 899,
    NP_SMOKE_PERIOD = 40,
    NP_BLAST_REACH = 16,       // tiles beyond the footprint on every side
    NP_BLAST_RADIUS2 = 1089,   // (2 x 16.5)^2 in half tiles
    NP_DEBRIS = 0x62010004,
    NP_STIGMA = 99,
};

// P / 144000: 40 minutes of game time from 0 to full output.
constexpr double NP_RAMP = (double)NP_FULL_OUTPUT / 144000.0;

struct KVRNuclearPlant {
    KVRStructure base;
    uint32_t output;     // watts, 0 .. NP_FULL_OUTPUT
    uint32_t integrity;  // 0 .. NP_FULL_INTEGRITY
    uint16_t smokeTimer;
    uint16_t warningTimer;
};

ZEF_FUNC ZEF_ATTR(structure) KVRStructure* nuclearPlantRead(InputStream* stream, KVRIndustry* industry);
ZEF_VAR extern const Card nuclearPlantCard;

KVRNuclearPlant* nuclearPlantNewL(Location loc, int32_t x, int32_t y, KVRIndustry* industry);
void nuclearPlantInit(KVRNuclearPlant* plant, int32_t x, int32_t y, KVRIndustry* industry);
// A new industry with power limit 0 (the plant targets nothing until the
// player raises it) and a plant on it.
KVRStructure* nuclearPlantBuild(int32_t x, int32_t y);
void nuclearPlantWrite(KVRStructure* plant, OutputStream* out);
void npStep(void* plant);
// The blast, also the plant's destroy slot.
void nuclearPlantDetonate(KVRStructure* plant);
void npSelect(KVRStructure* plant, uintptr_t a, uintptr_t b);

// The window's integrity figure: (integrity x 100 + 2^25) >> 26, in 64 bits.
uint32_t npIntegrityPercent(uint32_t integrity);
// "Integrity: N%": the text of the window's integrity bar.
const char* npIntegrityText(char* buffer, size_t size, uint32_t integrity);
