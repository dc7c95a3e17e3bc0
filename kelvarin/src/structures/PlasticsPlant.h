// The Plastics Plant: a factory kind (structures/Factory.h).
#pragma once

#include <stdint.h>

#include "Stream.h"
#include "Zef.h"
#include "cards/Cards.h"

struct KVRIndustry;
struct KVRStructure;

ZEF_FUNC ZEF_ATTR(structure) KVRStructure* plasticsPlantRead(InputStream* stream, KVRIndustry* industry);
ZEF_VAR extern const Card plasticsPlantCard;

// A new Plastics Plant at (x, y) on the industry; nothing is left behind when it fails.
KVRStructure* plasticsPlantNewL(Location loc, int32_t x, int32_t y, KVRIndustry* industry);
void plasticsPlantInit(KVRStructure* s, int32_t x, int32_t y, KVRIndustry* industry);
void plasticsPlantWrite(KVRStructure* s, OutputStream* out);
