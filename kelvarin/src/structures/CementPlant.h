// The Cement Plant: a factory kind (structures/Factory.h).
#pragma once

#include <stdint.h>

#include "Stream.h"
#include "Zef.h"
#include "cards/Cards.h"

struct KVRIndustry;
struct KVRStructure;

ZEF_FUNC ZEF_ATTR(structure) KVRStructure* cementPlantRead(InputStream* stream, KVRIndustry* industry);
ZEF_VAR extern const Card cementPlantCard;

// A new Cement Plant at (x, y) on the industry; nothing is left behind when it fails.
KVRStructure* cementPlantNewL(Location loc, int32_t x, int32_t y, KVRIndustry* industry);
void cementPlantInit(KVRStructure* s, int32_t x, int32_t y, KVRIndustry* industry);
void cementPlantWrite(KVRStructure* s, OutputStream* out);
