// The geothermal plant: a 4 x 4 power plant on a geothermal deposit. It
// delivers 1.5 MW, and 15 MW on every tick on which its industry is fed
// with Food; ticks at 9.0, before the dam, and puffs steam while the player
// looks at it.
//
// Kind record: u32 version 1 (0 has the same layout), i32 x, i32 y, u32 output.
#pragma once

#include <stdint.h>

#include "Stream.h"
#include "Zef.h"
#include "cards/Cards.h"
#include "structures/Structure.h"

enum : uint32_t {
    GEO_VERSION = 1,
    GEO_WATTS = 1500000,
    GEO_FED_WATTS = 15000000,
    GEO_TILE_WORD_WEST = 0x15C00000,  // columns x and x + 1
    GEO_TILE_WORD_EAST = 0x05C00000,  // columns x + 2 and x + 3
};
constexpr int32_t GEO_SIZE = 4;

struct KVRGeothermal {
    KVRStructure base;
    uint32_t output;  // watts delivered on the last tick (0 before the first)
};

ZEF_FUNC ZEF_ATTR(structure) KVRStructure* geothermalRead(InputStream* stream, KVRIndustry* industry);
ZEF_VAR extern const Card geothermalCard;

KVRGeothermal* geothermalNewL(Location loc, int32_t x, int32_t y, KVRIndustry* industry);
void geothermalInit(KVRGeothermal* plant, int32_t x, int32_t y, KVRIndustry* industry);
void geothermalWrite(KVRStructure* s, OutputStream* out);
void geoStep(void* plant);
void geoRender(void* plant);
// Whether the tick puffs steam: every 8th tick, while the window is open or
// the plant is in the main view zoomed in closer than 24.
bool geoSteamDue(const KVRGeothermal* plant, uint64_t ticks);
