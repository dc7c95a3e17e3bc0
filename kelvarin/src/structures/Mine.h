// The mines: structures bound to a deposit of the map that draw one resource
// out of it. A deposit is a stack of layers; each holds speed x layerTicks
// thousandths and yields at most speed a tick, and every deeper layer scales
// both by shrinkNum / shrinkDen. The first layer whose speed falls below
// minSpeed is the exhausted one: the mine stands but yields nothing.
//
// How far a deposit is mined lives in the deposit (its `mined` amount, saved
// with the map's deposits), never in the mine: a mine's init replays that
// amount through the layers, so a mine rebuilt on a half-mined deposit takes
// up exactly where the last one stopped, and mine records hold only their
// position.
#pragma once

#include <stdint.h>

#include "structures/Structure.h"

// The mine block, right after the structure head of every mine kind.
struct KVRMine {
    KVRStructure base;
    int64_t depositIndex;  // in the map's deposit list
    uint32_t resource;     // KVRResource bit of the product
    uint16_t layer;        // from 1
    uint16_t layerCount;   // the exhausted last layer included
    uint8_t shrinkNum, shrinkDen;
    uint8_t minSpeed;
    uint32_t speed;        // thousandths a tick; 0 once exhausted
    uint32_t layerTicks;   // ticks of full-speed production in the layer
    uint32_t remaining;    // left in the layer
};

// The layer table of one mine kind.
struct KVRMineLayers {
    uint32_t depositType;
    uint32_t resource;
    uint32_t speed;
    uint8_t minSpeed;
    uint32_t layerTicks;
    uint8_t shrinkNum, shrinkDen;
};

extern const KVRMineLayers kvrOreMineLayers, kvrMineralMineLayers, kvrOilDerricksLayers;

// Finds the deposit of the table's type in rect (0x20000 "Missing %s for
// mine at %i, %i, %i, %i" when there is none, before anything is
// registered), runs kvrStructureInit and sets up the layers from the
// deposit's mined amount, at most down to the exhausted last layer. The
// deposit itself is not changed.
void kvrMineInit(KVRMine* mine, KVRRect rect, uint8_t z, const ZefFunction* reader, KVRStructureWrite write,
                 const KVRMineLayers* layers);
// Takes amount out of the current layer and adds it to the deposit's mined
// amount; an amount reaching the layer's remainder ends the layer and the
// excess is dropped. Exhaustion earns "Excavator"; an exhausted mine takes
// nothing and keeps its last layer.
void kvrMineExtract(KVRMine* mine, uint32_t amount);
// The deposit of a mine.
KVRDeposit* kvrMineDeposit(const KVRMine* mine);
// The production step the Ore Mine and the Mineral Mine share: Food and Fuel
// speed it up; what is produced is drawn from the deposit.
void kvrMineFoodFuelStep(KVRMine* mine);
// The select slot of every mine kind: the industry window with the layer rows.
void kvrMineSelect(KVRStructure* structure, uintptr_t a, uintptr_t b);
// The position record every mine kind writes: u32 version, i32 x, i32 y.
void kvrMineWritePosition(const KVRStructure* s, OutputStream* out, uint32_t version);
// Reads the position of a record whose version word was read; checks the
// footprint on the map.
void kvrMineReadPosition(InputStream* in, KVRIndustry* industry, const char* title, int32_t size, int32_t xy[2]);
