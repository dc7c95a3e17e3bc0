// The Mineral Mine: a 6 x 6 strip mine on a mineral deposit (structures/Mine.h). Food and
// Fuel delivered to its industry speed it up.
//
// Kind record: u32 version 0, i32 x, i32 y.
#pragma once

#include <stdint.h>

#include "GL/Mesh.h"
#include "Stream.h"
#include "Zef.h"
#include "cards/Cards.h"
#include "structures/Mine.h"

struct KVRIndustry;
struct KVRStructure;

struct KVRStripMine {
    KVRMine mine;
    // The pit's first mesh with its rim on the terrain under the footprint,
    // owned by the mine; never initialised when the models are not loaded.
    Mesh fitted;
};

ZEF_FUNC ZEF_ATTR(structure) KVRStructure* stripMineRead(InputStream* stream, KVRIndustry* industry);
ZEF_VAR extern const Card stripMineCard;

KVRStructure* stripMineNewL(Location loc, int32_t x, int32_t y, KVRIndustry* industry);
void stripMineInit(KVRStructure* s, int32_t x, int32_t y, KVRIndustry* industry);
void stripMineWrite(KVRStructure* s, OutputStream* out);
