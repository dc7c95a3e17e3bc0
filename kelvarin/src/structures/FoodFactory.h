// The Food Factory: a factory kind (structures/Factory.h).
#pragma once

#include <stdint.h>

#include "Stream.h"
#include "Zef.h"
#include "cards/Cards.h"

struct KVRIndustry;
struct KVRStructure;

ZEF_FUNC ZEF_ATTR(structure) KVRStructure* foodFactoryRead(InputStream* stream, KVRIndustry* industry);
ZEF_VAR extern const Card foodFactoryCard;

// A new Food Factory at (x, y) on the industry; nothing is left behind when it fails.
KVRStructure* foodFactoryNewL(Location loc, int32_t x, int32_t y, KVRIndustry* industry);
void foodFactoryInit(KVRStructure* s, int32_t x, int32_t y, KVRIndustry* industry);
void foodFactoryWrite(KVRStructure* s, OutputStream* out);
