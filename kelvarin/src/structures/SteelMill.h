// The Steel Mill: a factory kind (structures/Factory.h).
#pragma once

#include <stdint.h>

#include "Stream.h"
#include "Zef.h"
#include "cards/Cards.h"

struct KVRIndustry;
struct KVRStructure;

ZEF_FUNC ZEF_ATTR(structure) KVRStructure* steelMillRead(InputStream* stream, KVRIndustry* industry);
ZEF_VAR extern const Card steelMillCard;

// A new Steel Mill at (x, y) on the industry; nothing is left behind when it fails.
KVRStructure* steelMillNewL(Location loc, int32_t x, int32_t y, KVRIndustry* industry);
void steelMillInit(KVRStructure* s, int32_t x, int32_t y, KVRIndustry* industry);
void steelMillWrite(KVRStructure* s, OutputStream* out);

// The furnace mesh drawn while soundTime ticks are left: 3 (glowing) on odd
// ticks from 31 to 224, else 2.
uint32_t steelMillFurnaceMesh(uint16_t soundTime);
