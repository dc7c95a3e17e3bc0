// Biquad filters with the usual cookbook designs. Every design takes its angle
// as w = 2*pi*f/R; frequencies at or beyond 0 and the Nyquist frequency select
// fixed responses.
#include "ba_biquad.h"

#include <math.h>
#include <stddef.h>
#include <stdint.h>
#include <string.h>

namespace {

// Stores coefficients already divided by a0, so the recursion's leading term is an implied 1. The
// sample history is left alone, so a filter can be redesigned between process calls and carry on
// from its last samples.
void set(BiquadState* s, float b0, float b1, float b2, float a1, float a2) {
    s->b0 = b0;
    s->b1 = b1;
    s->b2 = b2;
    s->a1 = a1;
    s->a2 = a2;
}

void passThrough(BiquadState* s) { set(s, 1, 0, 0, 0, 0); }
void silence(BiquadState* s) { set(s, 0, 0, 0, 0, 0); }
void gainOnly(BiquadState* s, float g) { set(s, g, 0, 0, 0, 0); }

// The frequency as a fraction of the Nyquist frequency.
float nyquistFraction(const BiquadState* s, float f) { return 2.0f * f / float(s->sampleRate); }

struct Angle {
    float cosw, sinw;
};

// n is 2*f/R, so pi*n equals the 2*pi*f/R of the designs: 12000 Hz at a rate of 48000 gives n =
// 0.5 and w = pi/2.
Angle angle(float n) {
    double w = M_PI * double(n);
    return {float(cos(w)), float(sin(w))};
}

// A zero exponent field means zero or a denormal, and both become +0. Infinities and NaN pass
// through unchanged.
float flushDenormal(float v) {
    uint32_t b;
    memcpy(&b, &v, 4);
    return (b & 0x7F800000u) == 0 ? 0.0f : v;
}

// A = 10^(gain/40).
float amplitude(float gainDb) { return float(pow(10.0, double(gainDb) / 40.0)); }

} // namespace

// ---- [SECTION] processing ----

void sf_biquad_process(BiquadState* s, float* samples, int count, int step) {
    if (count <= 0)
        return;
    // Coefficients are read once per call, so a new design is heard from the next call on.
    float b0 = s->b0, b1 = s->b1, b2 = s->b2, a1 = s->a1, a2 = s->a2;
    float x1 = s->x1, x2 = s->x2, y1 = s->y1, y2 = s->y2;
    for (int i = 0; i < count; i++) {
        // step counts floats between two samples of one channel: with interleaved stereo, step 2
        // from samples + 1 filters the right channel. Widening i first keeps the product from
        // overflowing int.
        float* p = samples + ptrdiff_t(i) * step;
        float x = *p;
        // The input was copied to x beforehand because the output overwrites it in place.
        float y = b0 * x + b1 * x1 + b2 * x2 - a1 * y1 - a2 * y2;
        x2 = x1;
        x1 = x;
        y2 = y1;
        y1 = y;
        *p = y;
    }
    // A decaying tail would otherwise carry denormals, which many processors handle slowly, into
    // the next call.
    s->x1 = flushDenormal(x1);
    s->x2 = flushDenormal(x2);
    s->y1 = flushDenormal(y1);
    s->y2 = flushDenormal(y2);
}

void sf_state_reset(BiquadState* s) { s->x1 = s->x2 = s->y1 = s->y2 = 0.0f; }

// ---- [SECTION] designs ----

void sf_lowpass(BiquadState* s, float frequency, float resonance) {
    // The state's sampleRate must be set before any design runs, since the fraction divides by it.
    float n = nyquistFraction(s, frequency);
    if (n <= 0.0f)
        return silence(s);
    if (n >= 1.0f)
        return passThrough(s);
    // Resonance is in decibels: 0 gives Q = 1, 20 gives Q = 10.
    float Q = float(pow(10.0, double(resonance) / 20.0));
    Angle w = angle(n);
    float alpha = w.sinw / (2.0f * Q);
    float a0 = 1.0f + alpha;
    // With n = 0.5 and Q = 1, alpha is 0.5, a0 1.5, b0 1/3 and b1 2/3; b and a both sum to 4/3, a
    // gain of 1 at 0 Hz.
    float b0 = (1.0f - w.cosw) / 2.0f / a0;
    set(s, b0, (1.0f - w.cosw) / a0, b0, -2.0f * w.cosw / a0, (1.0f - alpha) / a0);
}

void sf_highpass(BiquadState* s, float frequency, float resonance) {
    float n = nyquistFraction(s, frequency);
    if (n <= 0.0f)
        return passThrough(s);
    if (n >= 1.0f)
        return silence(s);
    float Q = float(pow(10.0, double(resonance) / 20.0));
    Angle w = angle(n);
    float alpha = w.sinw / (2.0f * Q);
    float a0 = 1.0f + alpha;
    // b1 is -2*b0, so the three b terms cancel for a constant input.
    float b0 = (1.0f + w.cosw) / 2.0f / a0;
    set(s, b0, -(1.0f + w.cosw) / a0, b0, -2.0f * w.cosw / a0, (1.0f - alpha) / a0);
}

void sf_bandpass(BiquadState* s, float frequency, float Q) {
    float n = nyquistFraction(s, frequency);
    if (n <= 0.0f || n >= 1.0f)
        return silence(s);
    // As Q falls to 0 alpha grows without bound and the band widens to everything; the test also
    // avoids dividing by 0.
    if (Q <= 0.0f)
        return passThrough(s);
    Angle w = angle(n);
    float alpha = w.sinw / (2.0f * Q);
    float a0 = 1.0f + alpha;
    set(s, alpha / a0, 0.0f, -alpha / a0, -2.0f * w.cosw / a0, (1.0f - alpha) / a0);
}

void sf_notch(BiquadState* s, float frequency, float Q) {
    float n = nyquistFraction(s, frequency);
    if (n <= 0.0f || n >= 1.0f)
        return passThrough(s);
    // The opposite limit to the band-pass: the notch widens until nothing is left.
    if (Q <= 0.0f)
        return silence(s);
    Angle w = angle(n);
    float alpha = w.sinw / (2.0f * Q);
    float a0 = 1.0f + alpha;
    float b1 = -2.0f * w.cosw / a0;
    set(s, 1.0f / a0, b1, 1.0f / a0, b1, (1.0f - alpha) / a0);
}

void sf_peaking(BiquadState* s, float frequency, float Q, float gain) {
    float n = nyquistFraction(s, frequency);
    if (n <= 0.0f || n >= 1.0f)
        return passThrough(s);
    float A = amplitude(gain);
    // A*A is 10^(gain/20), the full linear gain: 20 dB gives 10.
    if (Q <= 0.0f)
        return gainOnly(s, A * A);
    Angle w = angle(n);
    float alpha = w.sinw / (2.0f * Q);
    // Alpha is multiplied by A above and divided by it below, so negating the gain swaps numerator
    // and denominator and yields the inverse filter.
    float a0 = 1.0f + alpha / A;
    float b1 = -2.0f * w.cosw / a0;
    set(s, (1.0f + alpha * A) / a0, b1, (1.0f - alpha * A) / a0, b1, (1.0f - alpha / A) / a0);
}

void sf_allpass(BiquadState* s, float frequency, float Q) {
    float n = nyquistFraction(s, frequency);
    if (n <= 0.0f || n >= 1.0f)
        return passThrough(s);
    if (Q <= 0.0f)
        return gainOnly(s, -1.0f);
    Angle w = angle(n);
    float alpha = w.sinw / (2.0f * Q);
    float a0 = 1.0f + alpha;
    // b0 equals a2 and b2 comes to 1, so the numerator mirrors the denominator and only the phase
    // changes.
    float b0 = (1.0f - alpha) / a0;
    float b1 = -2.0f * w.cosw / a0;
    set(s, b0, b1, (1.0f + alpha) / a0, b1, b0);
}

namespace {

// The shelves' beta = sin w * sqrt(A) * t.
float shelfBeta(float A, float slope, float sinw) {
    // slope must not be 0, which both callers rule out. Slope 1 gives k = 0; A = 2 with slope 10
    // gives 2.5 * -0.9 = -2.25, which is clamped so that sqrtf gets no negative value.
    float k = (1.0f / A + A) * (1.0f / slope - 1.0f);
    float t = k < -2.0f ? 0.0f : sqrtf(k + 2.0f);
    return sinw * sqrtf(A) * t;
}

} // namespace

void sf_lowshelf(BiquadState* s, float frequency, float slope, float gain) {
    // The self-comparison is true only for NaN.
    if (slope == 0.0f || slope != slope)
        return passThrough(s);
    float n = nyquistFraction(s, frequency);
    float A = amplitude(gain);
    if (n <= 0.0f)
        return passThrough(s);
    // The whole band lies below the corner here, so all of it gets the shelf's gain.
    if (n >= 1.0f)
        return gainOnly(s, A * A);
    Angle w = angle(n);
    float beta = shelfBeta(A, slope, w.sinw);
    float c = w.cosw;
    // These terms give a gain of A*A at 0 Hz and 1 at the Nyquist frequency.
    float a0 = (A + 1.0f) + (A - 1.0f) * c + beta;
    set(s, A * ((A + 1.0f) - (A - 1.0f) * c + beta) / a0, 2.0f * A * ((A - 1.0f) - (A + 1.0f) * c) / a0,
        A * ((A + 1.0f) - (A - 1.0f) * c - beta) / a0, -2.0f * ((A - 1.0f) + (A + 1.0f) * c) / a0,
        ((A + 1.0f) + (A - 1.0f) * c - beta) / a0);
}

void sf_highshelf(BiquadState* s, float frequency, float slope, float gain) {
    if (slope == 0.0f || slope != slope)
        return passThrough(s);
    float n = nyquistFraction(s, frequency);
    float A = amplitude(gain);
    if (n <= 0.0f)
        return gainOnly(s, A * A);
    if (n >= 1.0f)
        return passThrough(s);
    Angle w = angle(n);
    float beta = shelfBeta(A, slope, w.sinw);
    float c = w.cosw;
    // The low shelf mirrored: the cosine changes sign, as do b1 and a1, so the gain is 1 at 0 Hz
    // and A*A at Nyquist.
    float a0 = (A + 1.0f) - (A - 1.0f) * c + beta;
    set(s, A * ((A + 1.0f) + (A - 1.0f) * c + beta) / a0, -2.0f * A * ((A - 1.0f) + (A + 1.0f) * c) / a0,
        A * ((A + 1.0f) + (A - 1.0f) * c - beta) / a0, 2.0f * ((A - 1.0f) - (A + 1.0f) * c) / a0,
        ((A + 1.0f) - (A - 1.0f) * c - beta) / a0);
}
