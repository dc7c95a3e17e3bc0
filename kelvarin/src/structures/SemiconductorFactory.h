// The Semiconductor Factory: a factory kind (structures/Factory.h).
#pragma once

#include <stdint.h>

#include "Stream.h"
#include "Zef.h"
#include "cards/Cards.h"

struct KVRIndustry;
struct KVRStructure;

ZEF_FUNC ZEF_ATTR(structure) KVRStructure* semiconductorFactoryRead(InputStream* stream, KVRIndustry* industry);
ZEF_VAR extern const Card semiconductorFactoryCard;

// A new Semiconductor Factory at (x, y) on the industry; nothing is left behind when it fails.
KVRStructure* semiconductorFactoryNewL(Location loc, int32_t x, int32_t y, KVRIndustry* industry);
void semiconductorFactoryInit(KVRStructure* s, int32_t x, int32_t y, KVRIndustry* industry);
void semiconductorFactoryWrite(KVRStructure* s, OutputStream* out);
