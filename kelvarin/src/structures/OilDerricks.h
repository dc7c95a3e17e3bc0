// The Oil Derricks: a 2 x 2 mine on a crude-oil deposit (structures/Mine.h)
// that pumps with electric power instead of Food and Fuel. Two pumpjacks,
// posed from the armature "oilDerrick", move with the pumping.
//
// Kind record: u32 version 1, i32 x, i32 y. Version 0 records carry two more
// u32 words, read and ignored.
#pragma once

#include <stdint.h>

#include "Stream.h"
#include "Zef.h"
#include "cards/Cards.h"
#include "format/BVHS.h"
#include "structures/Mine.h"

struct KVROilDerricks {
    KVRMine mine;
    PoseArmature pose;  // live only while the armature is loaded
    PoseBone *front, *pump, *backConnector, *rotator;
    double pumpPhase;  // 0 <= phase < 180
    double pumpRate;   // phase units a tick, 0 .. 1
};

enum : uint32_t { KVR_DERRICKS_WATTS = 50000 };

ZEF_FUNC ZEF_ATTR(structure) KVRStructure* oilDerricksRead(InputStream* stream, KVRIndustry* industry);
ZEF_VAR extern const Card oilDerricksCard;

KVRStructure* oilDerricksNewL(Location loc, int32_t x, int32_t y, KVRIndustry* industry);
void oilDerricksInit(KVRStructure* s, int32_t x, int32_t y, KVRIndustry* industry);
void oilDerricksWrite(KVRStructure* s, OutputStream* out);
// The tick step: power-driven pumping and the pump animation's rate and phase.
void odStep(void* derricks);
// Poses the armature at a phase (frame = its whole part, blended by the rest).
void odPose(KVROilDerricks* d, double phase);
