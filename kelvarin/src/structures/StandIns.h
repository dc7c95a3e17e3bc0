// The readers and the writer of the stand-in structures (the port docks
// and the train core) until those kinds exist. Their record
// is the position, after one byte for a dock (0 export, 1 import).
#pragma once

#include "Stream.h"
#include "Zef.h"

struct KVRIndustry;
struct KVRStructure;

ZEF_FUNC ZEF_ATTR(structure) KVRStructure* portRead(InputStream* stream, KVRIndustry* industry);
ZEF_FUNC ZEF_ATTR(structure) KVRStructure* kvrTrainCoreRead(InputStream* stream, KVRIndustry* industry);

// The write slot of every stand-in.
void kvrStandInWrite(KVRStructure* structure, OutputStream* out);
