// The Ore Mine: a 4 x 4 mine on an ore deposit (structures/Mine.h). Food and
// Fuel delivered to its industry speed it up.
//
// Kind record: u32 version 0, i32 x, i32 y.
#pragma once

#include <stdint.h>

#include "Stream.h"
#include "Zef.h"
#include "cards/Cards.h"

struct KVRIndustry;
struct KVRStructure;

ZEF_FUNC ZEF_ATTR(structure) KVRStructure* ironOreMineRead(InputStream* stream, KVRIndustry* industry);
ZEF_VAR extern const Card ironOreMineCard;

KVRStructure* ironOreMineNewL(Location loc, int32_t x, int32_t y, KVRIndustry* industry);
void ironOreMineInit(KVRStructure* s, int32_t x, int32_t y, KVRIndustry* industry);
void ironOreMineWrite(KVRStructure* s, OutputStream* out);
