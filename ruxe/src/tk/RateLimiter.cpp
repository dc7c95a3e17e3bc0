#include "tk/RateLimiter.h"

#include <math.h>

#include "glfw2.h"

RateLimiter rateLimiter = {60.0, NAN, NAN};

void rateLimiterStep(RateLimiter* r, double now, void (*sleep)(double seconds)) {
    r->last = now;
    if (isnan(r->next) || r->rate <= 0) {
        r->next = now;
        return;
    }
    if (isnan(r->rate)) return;
    r->next += 1.0f / r->rate;
    double d = r->next - now;
    if (d > 0) {
        sleep(d);
        return;
    }
    // More than half a second behind: drop the missed slots. Less: keep them,
    // so that the following frames run unslept until the schedule is caught up.
    if (d < -0.5) r->next = now;
}

void rateLimiterRun(void) { rateLimiterStep(&rateLimiter, glfwGetTime(), glfwSleep); }

void rateLimiterReset(void) { rateLimiter.next = NAN; }

RateMeasurement* rateMeasurementRun(RateMeasurement* m, double now) {
    m->count += 1;
    if (m->count >= m->interval) {
        m->rate = m->interval / (now - m->start);
        m->start = now;
        m->count = 0;
    }
    return m;
}
