#include "math/Math.h"

#include <math.h>
#include <stdarg.h>
#include <stdlib.h>
#include <time.h>

#include <atomic>

uint32_t uNextPowerOf2(uint32_t x) {
    uint32_t v = x - 1;
    v |= v >> 1;
    v |= v >> 2;
    v |= v >> 4;
    v |= v >> 8;
    v |= v >> 16;
    return v + 1;
}

// ---- [SECTION] ping-pong ----

double patrol(double x, double period) {
    if (period == 0) return 0;
    double q = floor(x / period);
    // Beyond 2^53 every double is even; a quotient out of range counts as even
    // rather than overflowing the integer conversion.
    bool odd = fabs(q) < 9007199254740992.0 && ((int64_t)q & 1);
    double r = fmod(fmod(x, period) + period, period);
    return odd ? period - r : r;
}

int patrolI(int x, int period) {
    if (period == 0) return 0;
    // 64-bit steps: x - period - 1 and INT_MIN % -1 would overflow in int.
    int64_t X = x, P = period, q;
    if ((X < 0) != (P < 0)) q = X >= 0 ? (X - P - 1) / P : (X - P + 1) / P;
    else q = X / P;
    int64_t r = (X % P + P) % P;
    return (int)((q & 1) ? P - r : r);
}

// ---- [SECTION] minimums ----

namespace {
// The least of count arguments of one type; an unordered pair keeps the current value.
template <class T>
T vaMin(unsigned count, va_list ap) {
    T m = va_arg(ap, T);
    for (unsigned i = 1; i < count; i++) {
        T v = va_arg(ap, T);
        if (v < m) m = v;
    }
    return m;
}
}  // namespace

int minI(unsigned count, ...) {
    va_list ap;
    va_start(ap, count);
    int m = vaMin<int>(count, ap);
    va_end(ap);
    return m;
}

unsigned minU(unsigned count, ...) {
    va_list ap;
    va_start(ap, count);
    unsigned m = vaMin<unsigned>(count, ap);
    va_end(ap);
    return m;
}

double minF(unsigned count, ...) {
    va_list ap;
    va_start(ap, count);
    double m = vaMin<double>(count, ap);
    va_end(ap);
    return m;
}

// ---- [SECTION] random ----

namespace {
std::atomic<uint32_t> randState{1};
}

// The C standard's example generator: 15 bits, the same sequence everywhere.
int ruxeRand(void) {
    uint32_t s = randState.load(std::memory_order_relaxed), n;
    do {
        n = s * 1103515245u + 12345u;
    } while (!randState.compare_exchange_weak(s, n, std::memory_order_relaxed));
    return (int)(n / 65536 % 32768);
}

void ruxeSrand(unsigned seed) { randState.store(seed, std::memory_order_relaxed); }

void randInit(void) {
    unsigned seed = (unsigned)time(nullptr);
    ruxeSrand(seed);
    srand(seed);
}

// ---- [SECTION] hash noise ----

int32_t iNoiseI(int32_t x) {
    x ^= x >> 13;  // arithmetic shift
    uint32_t u = (uint32_t)x;
    uint32_t t = u * u;
    t = t * 60493u + 19990303u;
    t = t * u + 1376312589u;
    return (int32_t)(t & 0x7FFFFFFF);
}

double dNoiseI(int32_t x) { return 1 - iNoiseI(x) * 9.313225746154785e-10; }

double linearCoherentNoise(double x, int32_t next) {
    double f = floor(x);
    // Clamped so that a far or non-finite x cannot overflow the conversion.
    int32_t i = f >= 2147483647.0 ? INT32_MAX : f <= -2147483648.0 ? INT32_MIN : f == f ? (int32_t)f : 0;
    double a = dNoiseI(i), b = dNoiseI(next);
    return a + (x - f) * (b - a);
}
