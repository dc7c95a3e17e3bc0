// The readers and the writer of the stand-in structures (the port docks
// and the town hall) until those kinds exist. Their record
// is the position, after one byte for a dock (0 export, 1 import).
#pragma once

#include "Stream.h"
#include "Zef.h"

struct KVRIndustry;
struct KVRStructure;

ZEF_FUNC ZEF_ATTR(structure) KVRStructure* portRead(InputStream* stream, KVRIndustry* industry);
ZEF_FUNC ZEF_ATTR(structure) KVRStructure* townHallRead(InputStream* stream, KVRIndustry* industry);

// Draws a stand-in from the scene's render list with its catalogue model
// (structures/export, structures/import, structures/townHall).
void kvrStandInShow(KVRStructure* structure);

// The write slot of every stand-in.
void kvrStandInWrite(KVRStructure* structure, OutputStream* out);
