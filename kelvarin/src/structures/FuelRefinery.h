// The Fuel Refinery: a 4 x 4 factory (structures/Factory.h) that makes Fuel
// from whichever of Crude Oil, Produce, Logs and Waste it holds most of,
// ten times as fast with Food, with a flame and a burner sound while it
// works.
#pragma once

#include <stdint.h>

#include "Audio.h"
#include "Stream.h"
#include "Zef.h"
#include "cards/Cards.h"
#include "structures/Structure.h"

struct KVRIndustry;

struct KVRFuelRefinery {
    KVRStructure base;
    Sound sound;           // a voice on the "burn" clip; no clip without audio
    float activity;        // 0 .. 1, the sound's fade
    uint8_t soundPlaying;
};

ZEF_FUNC ZEF_ATTR(structure) KVRStructure* fuelRefineryRead(InputStream* stream, KVRIndustry* industry);
ZEF_VAR extern const Card fuelRefineryCard;

enum : uint32_t { KVR_REFINERY_IDLE = 4 };

KVRStructure* fuelRefineryNewL(Location loc, int32_t x, int32_t y, KVRIndustry* industry);
void fuelRefineryInit(KVRStructure* s, int32_t x, int32_t y, KVRIndustry* industry);
void fuelRefineryWrite(KVRStructure* s, OutputStream* out);

// The recipe the stock chooses this tick: 0 Oil, 1 Produce, 2 Logs, 3
// Waste, or KVR_REFINERY_IDLE when no input covers a unit or the Fuel store
// has no room for the chosen recipe's gain.
uint32_t fuelRefineryRecipe(const KVRIndustry* industry);
// The tick step (its tick entry).
void fuelRefineryStep(void* refinery);
