// The Glassworks: a 4 x 4 factory (structures/Factory.h) that melts
// Minerals into Glass by two routes each tick, first with Fuel, then with
// electric power; Food raises both. Its record is a KVRSoundFactory: the
// "lava" voice, the cooldown and the ticks it follows the camera.
#pragma once

#include <stdint.h>

#include "Stream.h"
#include "Zef.h"
#include "cards/Cards.h"

struct KVRIndustry;
struct KVRStructure;

ZEF_FUNC ZEF_ATTR(structure) KVRStructure* glassworksRead(InputStream* stream, KVRIndustry* industry);
ZEF_VAR extern const Card glassworksCard;

KVRStructure* glassworksNewL(Location loc, int32_t x, int32_t y, KVRIndustry* industry);
void glassworksInit(KVRStructure* s, int32_t x, int32_t y, KVRIndustry* industry);
void glassworksWrite(KVRStructure* s, OutputStream* out);
