// Turntables: one-tile depots at the end of a track. A train that runs in
// stands inside, out of the way, and can leave again the way it came; they
// also serve as garages and for shunting. Clicking one opens a small window
// listing the trains inside.
#pragma once

#include <stdint.h>

#include "structures/TrainCore.h"

struct Component;

struct KVRTurntable {
    KVRDepot depot;
    uint32_t direction;    // side the track leaves by: 0 +x, 1 -y, 2 -x, 3 +y
    Component* window;     // the open window, or null
    Component* trainList;  // its list, or null
};

enum : uint32_t { TURNTABLE_REFUND_METAL = 15000 };

void kvrTurntableInit(KVRTurntable* turntable, int32_t col, int32_t row, uint32_t direction);
KVRTurntable* kvrTurntableNewL(Location loc, int32_t col, int32_t row, uint32_t direction);
ZEF_FUNC ZEF_ATTR(structure) KVRStructure* kvrTurntableRead(InputStream* stream, KVRIndustry* industry);
void ttWrite(KVRStructure* structure, OutputStream* out);
uint32_t ttGate(KVRStructure* turntable, KVRPathNode* out);
// Refused (2) while a train stands inside; priced: 15 Metal back.
uint32_t ttRemove(KVRStructure* structure, Stash* cost);
void ttSelect(KVRStructure* structure, uintptr_t a, uintptr_t b);
void ttRender(void* turntable);
uint32_t kvrTurntableTileWord(uint32_t direction);
