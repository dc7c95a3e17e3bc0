// The frame-rate limiter that every run handler calls once per frame, and a
// counter that measures a rate over a fixed number of calls.
#pragma once

#include <stdint.h>

#include "Export.h"

struct RateLimiter {
    double rate;  // target calls per second
    double last;  // time of the last call, seconds of the GLFW timer
    double next;  // when the next call is due; NaN: the next call starts a new schedule
};

struct RateMeasurement {
    double rate;      // result of the last completed interval, calls per unit of the caller's clock
    double start;     // clock value at the start of the current interval
    uint32_t count;   // calls counted in the current interval
    uint32_t interval;
};

// 60 calls per second, no schedule yet.
RUXE_API RateLimiter rateLimiter;

// Paces the caller to rateLimiter.rate calls per second of the GLFW timer.
RUXE_API void rateLimiterRun(void);
// The next rateLimiterRun starts a new schedule without sleeping.
RUXE_API void rateLimiterReset(void);
// One call of a limiter at the clock value now, sleeping through the given
// function: rateLimiterRun is this with the global limiter, glfwGetTime and glfwSleep.
RUXE_API void rateLimiterStep(RateLimiter* limiter, double now, void (*sleep)(double seconds));

// Counts one call at the caller's clock value now; returns the record.
RUXE_API RateMeasurement* rateMeasurementRun(RateMeasurement* m, double now);
