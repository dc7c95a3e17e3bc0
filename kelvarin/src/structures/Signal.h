// Signals divide the track into blocks. A signal lives in two places: as
// bits in byte 1 of its tile's word, which is all routing reads, and as a
// small structure that is saved, drawn, counted in the power balance and
// removed like any other.
//
// Byte 1 holds two nibbles: the upper (bits 4..7) governs the pieces 0x01,
// 0x02, 0x04 and 0x08, the lower (bits 0..3) the pieces 0x10 and 0x20.
// Within a nibble bit 0 is present, bit 1 back-traversable (else one-way),
// bit 2 the end selector (which side of the piece the lights face), bit 3
// reserved. A signal tile has byte 2 = 0x61.
#pragma once

#include <stdint.h>

#include "Resources.h"
#include "Stream.h"
#include "Zef.h"
#include "structures/Structure.h"

enum : uint32_t {
    SIGNAL_TILE_CONTENT = 0x61,
    SIGNAL_FLAGS = 0x890,
    SIGNAL_HOLD_TICKS = 60,
    SIGNAL_POWER = 1000,  // watts every tick
    SIGNAL_BITS_KEEP = 255,
};

struct KVRSignal {
    KVRStructure base;
    int32_t holdTimer;  // ticks left showing that a train holds it
};

// The signal that governs a crossing of that side of the tile: 0 none,
// 1 one-way, 2 back-traversable. The lower nibble wins over the upper.
uint32_t kvrSignalAspect(uint32_t word, uint32_t side);
// The nibble placed in its half of byte 1.
uint8_t kvrSignalBits(bool upper, bool backTraversable, uint32_t selector);
// The side of the piece at which a signal with that selector stands.
uint32_t kvrSignalSide(uint32_t piece, uint32_t selector);

// Every tick from the map: the hold timer runs down and the signal draws 1000 W.
void kvrSignalStep(KVRSignal* signal);
// From the map's render pass (0.0) with the signal texture bound, and its
// front pass (1001.0) while the arrows are shown.
void kvrSignalRender(KVRSignal* signal);
void kvrSignalArrow(KVRSignal* signal);

// ---- [SECTION] the structure ----

// bits must hold 0x01 or 0x10 (else EXC_ARGUMENT "Signal bits %u does not
// include lower or upper bit"); SIGNAL_BITS_KEEP leaves the tile word as it is
// (a read signal: the map file holds the bits).
void kvrSignalInit(KVRSignal* signal, int32_t col, int32_t row, uint32_t bits);
KVRSignal* kvrSignalNewL(Location loc, int32_t col, int32_t row, uint32_t bits);
// The tile word the map file brought must hold a signal bit (0x01 or 0x10
// of byte 1), else EXC_FORMAT "Signal at %i %i without signal bits (%#x)".
ZEF_FUNC ZEF_ATTR(structure) KVRStructure* kvrSignalRead(InputStream* stream, KVRIndustry* industry);
void signalWrite(KVRStructure* structure, OutputStream* out);
// The demolish slot: always allowed, free.
uint32_t signalRemove(KVRStructure* structure, Stash* cost);
// Same kind asked: the signal turns round; the other kind: the kind changes.
void kvrSignalToggle(KVRSignal* signal, bool upper, bool backTraversable);
// Clears one nibble; the last one gone disposes the signal.
void kvrSignalRemoveSide(KVRSignal* signal, bool upper);
