// The Logging Camp: a 3 x 3 structure that fells the trees around it into
// Logs. Food and Fuel speed the cutting, Fuel widens the range from 15 to
// 25 tiles; the player's preserve size holds it back until the largest tree
// in range has grown that far. Its two commands, the preserve size and
// dismantling back into a card, go through the command road.
//
// Kind record: u32 version 1, i32 x, i32 y, u32 progress word (cutProgress
// low, cutWait high), i32 preserve size (version 1 only).
#pragma once

#include <stdint.h>

#include "Audio.h"
#include "Stream.h"
#include "Zef.h"
#include "cards/Cards.h"
#include "structures/Structure.h"

struct KVRLoggingCamp {
    KVRStructure base;
    uint16_t cutProgress;  // a tree falls at 600
    uint16_t cutWait;      // ticks before the next attempt
    int32_t preserveSize;  // fell only trees of at least this stage
    Sound sounds[2];       // two voices of "woodCut", so that cuts may overlap
    uint32_t soundIndex;
};

enum : uint32_t {
    KVR_CAMP_VERSION = 1,
    KVR_CAMP_CUT = 600,
    KVR_CAMP_WAIT = 600,
    KVR_CAMP_RANGE = 15,
    KVR_CAMP_FUEL_RANGE = 25,
    KVR_CAMP_LOGS_PER_STAGE = 96,
    KVR_CAMP_PRESERVE_MIN = 32,   // the window's slider range; NetLCTreeSz
    KVR_CAMP_PRESERVE_MAX = 250,  // refuses any other size
};

ZEF_FUNC ZEF_ATTR(structure) KVRStructure* loggingCampRead(InputStream* stream, KVRIndustry* industry);
ZEF_VAR extern const Card loggingCampCard;

KVRStructure* loggingCampNewL(Location loc, int32_t x, int32_t y, KVRIndustry* industry);
void loggingCampInit(KVRStructure* s, int32_t x, int32_t y, KVRIndustry* industry);
void loggingCampWrite(KVRStructure* s, OutputStream* out);
void lcStep(void* camp);
// The camp's window: the industry window with the preserve-size row and the
// Dismantle button.
void lcSelect(KVRStructure* s, uintptr_t a, uintptr_t b);
// Log piles shown for a Logs amount: one per started 250000, at most four.
uint32_t lcPileCount(int32_t logs);

// ---- [SECTION] commands ----

void netLCTreeSz(void* payload);
ZEF_RECORD ZEF_ATTR(netAction, netLCTreeSz) struct NetLCTreeSz {
    uint32_t loggingCampID;
    uint8_t minimumTreeSize;
};
ZEF_RECORD_INFO(NetLCTreeSz);

void netLoggingCampDismantle(void* payload);
ZEF_RECORD ZEF_ATTR(netAction, netLoggingCampDismantle) struct NetLoggingCampDismantle {
    uint32_t loggingCamp;
};
ZEF_RECORD_INFO(NetLoggingCampDismantle);
