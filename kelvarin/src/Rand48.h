// The game's 48-bit linear congruential generator for what the simulation
// draws (the contracts' offers among others): every machine of a session
// draws the same numbers from the same state. Saves store all three words.
#pragma once

#include <stdint.h>

struct KVRRand48 {
    uint64_t state, multiplier, addend;
};

enum : uint64_t {
    KVR_RAND48_MULTIPLIER = 0x5DEECE66Dull,
    KVR_RAND48_ADDEND = 11,
    KVR_RAND48_MASK = (1ull << 48) - 1,
};

// state = (seed XOR 0x5DEECE66D) AND 2^48 - 1, multiplier 0x5DEECE66D, addend 11.
inline void kvrRand48Seed(KVRRand48* r, uint64_t seed) {
    r->state = (seed ^ KVR_RAND48_MULTIPLIER) & KVR_RAND48_MASK;
    r->multiplier = KVR_RAND48_MULTIPLIER;
    r->addend = KVR_RAND48_ADDEND;
}

// One step; the result is the top 32 of the 48 bits.
inline uint32_t kvrRand48Next(KVRRand48* r) {
    r->state = (r->state * r->multiplier + r->addend) & KVR_RAND48_MASK;
    return (uint32_t)(r->state >> 16);
}

// One step, modulo n (n > 0).
inline uint32_t kvrRand48Below(KVRRand48* r, uint32_t n) { return kvrRand48Next(r) % n; }
