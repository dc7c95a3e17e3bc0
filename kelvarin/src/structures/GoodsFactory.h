// The Goods Factory: a factory kind (structures/Factory.h).
#pragma once

#include <stdint.h>

#include "Stream.h"
#include "Zef.h"
#include "cards/Cards.h"

struct KVRIndustry;
struct KVRStructure;

ZEF_FUNC ZEF_ATTR(structure) KVRStructure* goodsFactoryRead(InputStream* stream, KVRIndustry* industry);
ZEF_VAR extern const Card goodsFactoryCard;

// A new Goods Factory at (x, y) on the industry; nothing is left behind when it fails.
KVRStructure* goodsFactoryNewL(Location loc, int32_t x, int32_t y, KVRIndustry* industry);
void goodsFactoryInit(KVRStructure* s, int32_t x, int32_t y, KVRIndustry* industry);
void goodsFactoryWrite(KVRStructure* s, OutputStream* out);
