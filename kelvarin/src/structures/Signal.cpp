#include "structures/Signal.h"

#include "Scene.h"

// ---- [SECTION] tile word ----

namespace {

// Rail pieces in their nibble: upper for 0x01..0x08, lower for 0x10 and 0x20.
constexpr uint32_t SIDES[6][2] = {{0, 2}, {3, 1}, {1, 2}, {0, 1}, {3, 2}, {0, 3}};

}  // namespace

uint32_t kvrSignalSide(uint32_t piece, uint32_t selector) {
    for (uint32_t i = 0; i < 6; i++)
        if (piece == (1u << i)) return SIDES[i][selector & 1];
    return 0xFFFFFFFFu;
}

uint32_t kvrSignalAspect(uint32_t word, uint32_t side) {
    if (((word >> 16) & 0xFF) != SIGNAL_TILE_CONTENT) return 0;
    const uint32_t byte1 = (word >> 8) & 0xFF;
    uint32_t upper = 0, lower = 0;
    for (uint32_t i = 0; i < 6; i++) {
        if (!(word & (1u << i))) continue;
        const bool isLower = i >= 4;
        const uint32_t nibble = isLower ? byte1 & 0xF : byte1 >> 4;
        if (!(nibble & 1) || SIDES[i][(nibble >> 2) & 1] != side) continue;
        (isLower ? lower : upper) = (nibble & 2) ? 2 : 1;
    }
    return lower ? lower : upper;
}

uint8_t kvrSignalBits(bool upper, bool backTraversable, uint32_t selector) {
    if (upper) return (uint8_t)((selector & 1) << 6 | (backTraversable ? 0x30 : 0x10));
    return (uint8_t)((selector & 1) << 2 | (backTraversable ? 3 : 1));
}

// ---- [SECTION] step ----

void kvrSignalStep(KVRSignal* signal) {
    if (signal->holdTimer > 0) signal->holdTimer--;
    scene.power.demand += SIGNAL_POWER;
    scene.power.kindDemand[3] += SIGNAL_POWER;
}

void kvrSignalRender(KVRSignal*) {}
void kvrSignalArrow(KVRSignal*) {}
