// The Sawmill: a factory kind (structures/Factory.h).
#pragma once

#include <stdint.h>

#include "Stream.h"
#include "Zef.h"
#include "cards/Cards.h"

struct KVRIndustry;
struct KVRStructure;

ZEF_FUNC ZEF_ATTR(structure) KVRStructure* sawmillRead(InputStream* stream, KVRIndustry* industry);
ZEF_VAR extern const Card sawmillCard;

// A new Sawmill at (x, y) on the industry; nothing is left behind when it fails.
KVRStructure* sawmillNewL(Location loc, int32_t x, int32_t y, KVRIndustry* industry);
void sawmillInit(KVRStructure* s, int32_t x, int32_t y, KVRIndustry* industry);
void sawmillWrite(KVRStructure* s, OutputStream* out);

// Piles shown for a stock: one per started 250000, at most four.
uint32_t sawmillPileCount(int32_t amount);
