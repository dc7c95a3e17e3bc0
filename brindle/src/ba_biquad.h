// Second-order IIR filters for DSP programs: eight standard designs (low-pass,
// high-pass, band-pass, notch, peaking, all-pass, low and high shelf) and an
// in-place, strided process over one channel of samples.
#pragma once

struct BiquadState {
    int sampleRate;
    float b0, b1, b2, a1, a2; // divided by a0
    float x1, x2, y1, y2;     // the last two inputs and outputs
};

// Filters count samples in place, sample i at samples + i*step.
void sf_biquad_process(BiquadState* state, float* samples, int count, int step);
// Clears the history; rate and coefficients stay.
void sf_state_reset(BiquadState* state);
// Each design replaces the coefficients and keeps the history. Frequencies in Hz,
// resonance and gains in dB.
void sf_lowpass(BiquadState* state, float frequency, float resonance);
void sf_highpass(BiquadState* state, float frequency, float resonance);
void sf_bandpass(BiquadState* state, float frequency, float Q);
void sf_notch(BiquadState* state, float frequency, float Q);
void sf_peaking(BiquadState* state, float frequency, float Q, float gain);
void sf_allpass(BiquadState* state, float frequency, float Q);
void sf_lowshelf(BiquadState* state, float frequency, float slope, float gain);
void sf_highshelf(BiquadState* state, float frequency, float slope, float gain);
