// The rail-construction settings that the game scene keeps and saves: the
// active mode and the toggles and numbers of the rail tool's buttons. The
// rail tool itself, its modes and its buttons come with the player tools.
#pragma once

#include <stdint.h>

#include "Stream.h"

// Seven little-endian words, written into saves as they are in memory.
struct RailConstructionSettings {
    uint32_t mode;  // the active mode; 0 while no rail builder is current
    uint8_t removeMode;
    uint8_t highSpeed;
    uint8_t electrified;
    uint8_t signal2;        // 0 one-way signals, 1 back-traversable
    uint32_t signalSpacing;  // tiles between dragged signals
    uint32_t turntableDir;   // 0..3
    uint32_t autoConnect;    // bool in the low byte
    uint32_t yAligned;       // bool in the low byte
    uint32_t length;         // station length in tiles
};
static_assert(sizeof(RailConstructionSettings) == 28, "the saved record is seven words");

enum : uint32_t { RCS_VERSION = 0 };

void rcsInit(RailConstructionSettings* settings);
// A u32 version 0, then the 28 bytes.
void rcsSave(const RailConstructionSettings* settings, OutputStream* out);
// Version other than 0: 0xF00 "Unsupported version %u". The loaded record
// has mode 0 (no rail tool is current after a load), its flags as 0 or 1 and
// its numbers masked to their ranges.
void rcsLoad(RailConstructionSettings* settings, InputStream* in);

// ---- [SECTION] rail prices ----
// Amounts in thousandths of a unit; n is 1000 for one tile of straight track.

struct Stash;

// New track: Metal n; Cement 2n when high-speed, else Lumber 3n; Metal n
// more when electrified.
void kvrRailCostAdd(Stash* cost, int32_t n, uint8_t highSpeed, uint8_t electrified);
// Removed track (word: the tile word): Metal back n, 2n when electrified (0x80).
void kvrRailCostRemove(Stash* cost, uint32_t word, int32_t n);
// Track of the word turned into the bits asked for: Cement 2n to become
// high-speed, Lumber 3n to stop being it, Metal n to electrify, Metal n back
// to stop. Returns electrified.
uint8_t kvrRailCostConvert(Stash* cost, uint32_t word, int32_t n, uint8_t highSpeed, uint8_t electrified);
