// Scalar helpers: power-of-two rounding, ping-pong wrapping, variadic
// minimums, the engine's 15-bit random generator for cosmetic effects, and a
// deterministic integer hash with one-dimensional value noise built on it.
#pragma once

#include <stdint.h>

#include "Export.h"

// Smallest power of two ≥ x; 0 for 0 and for x above 2^31.
RUXE_API uint32_t uNextPowerOf2(uint32_t x);
// x ping-ponged into [0, period]: rising over even intervals, falling over odd.
RUXE_API double patrol(double x, double period);
RUXE_API int patrolI(int x, int period);
// The smallest of count values (count 0 or 1: the first).
RUXE_API int minI(unsigned count, ...);
RUXE_API unsigned minU(unsigned count, ...);
RUXE_API double minF(unsigned count, ...);

// The engine's generator for what is merely drawn (particles, decoration):
// 0 to RUXE_RAND_MAX, the range the game's formulas divide by. glibc's rand()
// is 31 bits wide, so the game calls ruxeRand instead. Simulated code uses the
// game's own 48-bit generator, never this one.
enum { RUXE_RAND_MAX = 32767 };
RUXE_API int ruxeRand(void);
RUXE_API void ruxeSrand(unsigned seed);
// Seeds ruxeRand (and the C library's srand) with the current time in seconds.
RUXE_API void randInit(void);

// Hash 0 to 2^31 - 1 of a lattice point, the same on every machine.
RUXE_API int32_t iNoiseI(int32_t x);
// The hash as a double in (-1, 1].
RUXE_API double dNoiseI(int32_t x);
// Linear value noise at x between the lattice values at floor(x) and next.
RUXE_API double linearCoherentNoise(double x, int32_t next);
