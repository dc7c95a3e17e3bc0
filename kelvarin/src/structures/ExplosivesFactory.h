// The Explosives Factory: a factory kind (structures/Factory.h).
#pragma once

#include <stdint.h>

#include "Stream.h"
#include "Zef.h"
#include "cards/Cards.h"

struct KVRIndustry;
struct KVRStructure;

ZEF_FUNC ZEF_ATTR(structure) KVRStructure* explosivesFactoryRead(InputStream* stream, KVRIndustry* industry);
ZEF_VAR extern const Card explosivesFactoryCard;

// A new Explosives Factory at (x, y) on the industry; nothing is left behind when it fails.
KVRStructure* explosivesFactoryNewL(Location loc, int32_t x, int32_t y, KVRIndustry* industry);
void explosivesFactoryInit(KVRStructure* s, int32_t x, int32_t y, KVRIndustry* industry);
void explosivesFactoryWrite(KVRStructure* s, OutputStream* out);
