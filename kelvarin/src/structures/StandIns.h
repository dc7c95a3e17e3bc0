// The reader and the writer of the stand-in structures (the port docks)
// until that kind exists. Their record
// is the position, after one byte for a dock (0 export, 1 import).
#pragma once

#include "Stream.h"
#include "Zef.h"

struct KVRIndustry;
struct KVRStructure;

ZEF_FUNC ZEF_ATTR(structure) KVRStructure* portRead(InputStream* stream, KVRIndustry* industry);

// Draws a stand-in dock from the scene's render list with its catalogue model
// (structures/export, structures/import).
void kvrStandInShow(KVRStructure* structure);

// The write slot of every stand-in.
void kvrStandInWrite(KVRStructure* structure, OutputStream* out);
