// The Train Core: the player's home depot and treasury, placed once a game.
// Four by four tiles with twelve rail gates on its edges; inside it keeps its
// trains in rows, the first of which is the build row and may be empty. It
// is the primary structure of the industry whose stock pays for everything,
// carries a small solar generator and cannot be removed.
#pragma once

#include <stdint.h>

#include "Paths.h"
#include "ds/AList.h"
#include "structures/Structure.h"
#include "vehicles/Train.h"

// What the Train Core and turntables share: their train rows and gates.
typedef uint32_t (*KVRDepotGates)(KVRStructure* depot, KVRPathNode* out);
struct KVRDepot {
    KVRStructure base;
    AList rows;  // Train*, row 0 of the core may be null
    KVRDepotGates gates;  // null out: the count; else fills that many nodes
};

struct KVRTrainCore {
    KVRDepot depot;
    uint8_t orientation;  // 0 or 1
    TrainOrder returnOrder;
    uint32_t buildType;  // RailVehicleType last chosen
};

enum : uint32_t {
    CORE_VERSION = 2,
    CORE_GATES = 12,
    CORE_SOLAR_WATTS = 2500,  // per sun level, 0..1000
    CORE_CAPACITY = 10000000,
};


// EXC_ARGUMENT "The core has not been placed." while the scene has none.
void kvrCheckCorePlaced(void);

void kvrTrainCoreInit(KVRTrainCore* core, int32_t x, int32_t y, uint8_t orientation, KVRIndustry* industry);
KVRTrainCore* kvrTrainCoreNewL(Location loc, int32_t x, int32_t y, uint8_t orientation, KVRIndustry* industry);
ZEF_FUNC ZEF_ATTR(structure) KVRStructure* kvrTrainCoreRead(InputStream* stream, KVRIndustry* industry);
void coreWrite(KVRStructure* structure, OutputStream* out);
uint32_t coreGates(KVRStructure* core, KVRPathNode* out);
void coreOpenWindow(KVRStructure* core, uintptr_t a, uintptr_t b);
void coreTick(void* core);
void coreRender(void* core);
// The tile word at (dx, dy) of a core of that orientation.
uint32_t kvrCoreTileWord(uint8_t orientation, int32_t dx, int32_t dy);

// Opens the Train Core window at the mouse, or raises the open one
// (tool/CoreTools).
void kvrCoreWindowShow(void);
