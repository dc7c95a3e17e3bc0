// Biquad responses measured with sine waves, and the fixed responses.
#include "ba_biquad.h"

#include <gtest/gtest.h>

#include <math.h>

#include <vector>

namespace {

// Measures second-order filters by running sine waves through them and comparing levels, and
// checks special settings sample by sample. A test takes a state from fresh, lets one of the
// design functions set it up for a frequency, then processes samples in place. The state carries
// the filter's history from call to call, so gainAt works on a reset copy, while other tests rely
// on that history continuing.
constexpr int RATE = 44100;

// Starts with every field zero, so there is no history. The sample rate is set here, before any
// design call, because a frequency in Hz only has meaning relative to it.
BiquadState fresh() {
    BiquadState s{};
    s.sampleRate = RATE;
    return s;
}

std::vector<float> sine(double f, int n) {
    std::vector<float> v(static_cast<size_t>(n));
    for (int i = 0; i < n; i++)
        v[size_t(i)] = float(sin(2.0 * M_PI * f * i / RATE));
    return v;
}

// Averages from index from onwards, which must be less than the size: at equality the division is
// by zero, and beyond it the unsigned subtraction wraps.
double rms(const std::vector<float>& v, size_t from) {
    double e = 0;
    for (size_t i = from; i < v.size(); i++)
        e += double(v[i]) * v[i];
    return sqrt(e / double(v.size() - from));
}

// Output level over input level at frequency f, after the filter has settled.
double gainAt(BiquadState s, double f) {
    std::vector<float> in = sine(f, RATE / 2), out = in;
    sf_state_reset(&s);
    sf_biquad_process(&s, out.data(), int(out.size()), 1);
    return rms(out, RATE / 10) / rms(in, RATE / 10);
}

// For amplitude ratios: 0.01 gives -40 dB and 2 gives about 6 dB.
double dB(double g) { return 20.0 * log10(g); }

TEST(Biquad, NotchSitsAtItsFrequency) {
    BiquadState s = fresh();
    // 5512.5 Hz is an eighth of the sample rate, so one period is exactly 8 samples.
    sf_notch(&s, 5512.5f, 2.0f);
    EXPECT_LT(dB(gainAt(s, 5512.5)), -40.0);
    EXPECT_GT(dB(gainAt(s, 11025.0)), -1.0);
    EXPECT_GT(dB(gainAt(s, 1000.0)), -1.0);
    BiquadState t = fresh();
    sf_notch(&t, 1000.0f, 4.0f);
    EXPECT_LT(dB(gainAt(t, 1000.0)), -40.0);
    EXPECT_GT(dB(gainAt(t, 2000.0)), -1.0);
}

TEST(Biquad, AllpassTurnsItsFrequencyUpsideDown) {
    BiquadState s = fresh();
    sf_allpass(&s, 5512.5f, 1.0f);
    for (double f : {200.0, 5512.5, 15000.0})
        EXPECT_NEAR(gainAt(s, f), 1.0, 0.01) << f;
    // At its frequency the phase is -180 degrees: output against input correlates to -1.
    std::vector<float> in = sine(5512.5, RATE / 2), out = in;
    // s still has no history here, because the gainAt calls above filtered copies.
    sf_biquad_process(&s, out.data(), int(out.size()), 1);
    double c = 0, a = 0, b = 0;
    for (size_t i = RATE / 10; i < in.size(); i++) {
        c += double(in[i]) * out[i];
        a += double(in[i]) * in[i];
        b += double(out[i]) * out[i];
    }
    // Dividing by both energies makes the result independent of level: 1 means the same shape, 0 a
    // quarter period apart and -1 inverted.
    EXPECT_LT(c / sqrt(a * b), -0.99);
}

TEST(Biquad, LowAndHighPassRollOff) {
    BiquadState lp = fresh(), hp = fresh();
    sf_lowpass(&lp, 1000.0f, 0.0f); // Q = 1
    sf_highpass(&hp, 1000.0f, 0.0f);
    EXPECT_NEAR(dB(gainAt(lp, 100.0)), 0.0, 0.2);
    // At the corner the gain equals Q, which is 1 here and so 0 dB. The resonance argument is in
    // dB, so the 12 used further down raises the corner by 12 dB.
    EXPECT_NEAR(dB(gainAt(lp, 1000.0)), 0.0, 0.3);
    double g4 = dB(gainAt(lp, 4000.0)), g8 = dB(gainAt(lp, 8000.0));
    EXPECT_LT(g4, -20.0);
    // Two poles: about 12 dB less per octave well above the corner.
    EXPECT_NEAR(g4 - g8, 12.0, 2.5);
    EXPECT_NEAR(dB(gainAt(hp, 10000.0)), 0.0, 0.3);
    double h250 = dB(gainAt(hp, 250.0)), h125 = dB(gainAt(hp, 125.0));
    EXPECT_LT(h250, -20.0);
    EXPECT_NEAR(h250 - h125, 12.0, 1.5);
    // Resonance raises the corner.
    BiquadState res = fresh();
    sf_lowpass(&res, 1000.0f, 12.0f);
    EXPECT_NEAR(dB(gainAt(res, 1000.0)), 12.0, 0.5);
}

TEST(Biquad, BandPeakAndShelves) {
    BiquadState bp = fresh(), pk = fresh(), lo = fresh(), hi = fresh();
    sf_bandpass(&bp, 2000.0f, 2.0f);
    EXPECT_NEAR(dB(gainAt(bp, 2000.0)), 0.0, 0.3);
    EXPECT_LT(dB(gainAt(bp, 200.0)), -20.0);
    EXPECT_LT(dB(gainAt(bp, 18000.0)), -18.0);
    sf_peaking(&pk, 1000.0f, 1.0f, 12.0f);
    EXPECT_NEAR(dB(gainAt(pk, 1000.0)), 12.0, 0.3);
    EXPECT_NEAR(dB(gainAt(pk, 60.0)), 0.0, 0.5);
    // Shelves are measured far from their corner, where the gain has levelled out: 30 Hz is a
    // tenth of 300 Hz and should show the full 6 dB, while 12000 Hz should show none.
    sf_lowshelf(&lo, 300.0f, 1.0f, 6.0f);
    EXPECT_NEAR(dB(gainAt(lo, 30.0)), 6.0, 0.3);
    EXPECT_NEAR(dB(gainAt(lo, 12000.0)), 0.0, 0.3);
    sf_highshelf(&hi, 3000.0f, 1.0f, -6.0f);
    EXPECT_NEAR(dB(gainAt(hi, 100.0)), 0.0, 0.3);
    EXPECT_NEAR(dB(gainAt(hi, 18000.0)), -6.0, 0.4);
}

// The designs' fixed responses: pass, silence, a plain gain.
TEST(Biquad, FixedResponses) {
    // 6 dB as an amplitude factor, about 1.995.
    const float A2 = float(pow(10.0, 6.0 / 20.0));
    // The lambdas capture nothing, so they convert to plain function pointers and designs with
    // different parameters fit one table. Frequencies outside the band act like its nearest edge,
    // as with -5 and 30000 Hz. A slope of 0 or NaN makes a shelf pass the signal unchanged, even
    // at Nyquist, where a low shelf with slope 1 boosts everything.
    const struct { const char* name; void (*design)(BiquadState*); float gain; } cases[] = {
        {"lowpass at Nyquist", [](BiquadState* s) { sf_lowpass(s, 22050.0f, 0.0f); }, 1.0f},
        {"lowpass at 0", [](BiquadState* s) { sf_lowpass(s, 0.0f, 0.0f); }, 0.0f},
        {"highpass at 0", [](BiquadState* s) { sf_highpass(s, 0.0f, 0.0f); }, 1.0f},
        {"highpass at Nyquist", [](BiquadState* s) { sf_highpass(s, 22050.0f, 0.0f); }, 0.0f},
        {"bandpass Q 0", [](BiquadState* s) { sf_bandpass(s, 1000.0f, 0.0f); }, 1.0f},
        {"bandpass at 0", [](BiquadState* s) { sf_bandpass(s, -5.0f, 1.0f); }, 0.0f},
        {"notch Q 0", [](BiquadState* s) { sf_notch(s, 1000.0f, 0.0f); }, 0.0f},
        {"notch beyond Nyquist", [](BiquadState* s) { sf_notch(s, 30000.0f, 1.0f); }, 1.0f},
        {"allpass Q 0", [](BiquadState* s) { sf_allpass(s, 1000.0f, 0.0f); }, -1.0f},
        {"peaking 0 dB", [](BiquadState* s) { sf_peaking(s, 1000.0f, 0.0f, 0.0f); }, 1.0f},
        {"lowshelf at Nyquist", [](BiquadState* s) { sf_lowshelf(s, 22050.0f, 1.0f, 6.0f); }, A2},
        {"highshelf at 0", [](BiquadState* s) { sf_highshelf(s, 0.0f, 1.0f, 6.0f); }, A2},
        {"shelf slope 0", [](BiquadState* s) { sf_lowshelf(s, 22050.0f, 0.0f, 6.0f); }, 1.0f},
        {"shelf slope NaN", [](BiquadState* s) { sf_highshelf(s, 1000.0f, NAN, 6.0f); }, 1.0f},
    };
    for (auto& c : cases) {
        SCOPED_TRACE(c.name);
        BiquadState s = fresh();
        c.design(&s);
        std::vector<float> in = sine(777.0, 500), out = in;
        // No settling time is skipped: a fixed response must be exact from the first sample, with
        // no trace of history. A NaN in the output would fail the comparison too.
        sf_biquad_process(&s, out.data(), 500, 1);
        for (size_t i = 0; i < in.size(); i++)
            ASSERT_NEAR(out[i], c.gain * in[i], 1e-6f) << i;
    }
}

TEST(Biquad, PeakingAtZeroGainIsTransparent) {
    BiquadState s = fresh();
    // Unlike the table's 0 dB peaking case, Q is 2 here rather than 0. The output still has to
    // follow the input from the first sample.
    sf_peaking(&s, 3000.0f, 2.0f, 0.0f);
    std::vector<float> in = sine(2500.0, 2000), out = in;
    sf_biquad_process(&s, out.data(), 2000, 1);
    for (size_t i = 0; i < in.size(); i++)
        ASSERT_NEAR(out[i], in[i], 1e-5f) << i;
}

TEST(Biquad, StrideHistoryAndReset) {
    BiquadState s = fresh();
    sf_lowpass(&s, 2000.0f, 0.0f);
    float v[8] = {1, 9, 1, 9, 1, 9, 1, 9};
    // Four samples at stride 2 are the ones at 0, 2, 4 and 6; the 9s between them belong to
    // another channel and must stay as they are.
    sf_biquad_process(&s, v, 4, 2);
    for (int i = 1; i < 8; i += 2)
        EXPECT_EQ(v[i], 9.0f);
    EXPECT_NE(v[0], 1.0f);
    // Processing in pieces continues the history.
    BiquadState a = fresh(), b = fresh();
    sf_highpass(&a, 500.0f, 3.0f);
    sf_highpass(&b, 500.0f, 3.0f);
    std::vector<float> x = sine(300.0, 100), y = x;
    sf_biquad_process(&a, x.data(), 100, 1);
    sf_biquad_process(&b, y.data(), 37, 1);
    sf_biquad_process(&b, y.data() + 37, 63, 1);
    // Exact equality: splitting 100 samples into 37 and 63 must not change a single bit, since the
    // state carries all that the next call needs.
    EXPECT_EQ(x, y);
    // After a reset only the new input counts.
    sf_state_reset(&a);
    BiquadState c = fresh();
    sf_highpass(&c, 500.0f, 3.0f);
    std::vector<float> p = sine(900.0, 50), q = p;
    sf_biquad_process(&a, p.data(), 50, 1);
    sf_biquad_process(&c, q.data(), 50, 1);
    EXPECT_EQ(p, q);
    // Nothing at all is processed for a count of 0 or less.
    float one = 0.5f;
    sf_biquad_process(&c, &one, 0, 1);
    sf_biquad_process(&c, &one, -3, 1);
    EXPECT_EQ(one, 0.5f);
}

TEST(Biquad, DenormalHistoryIsFlushed) {
    BiquadState s = fresh();
    sf_lowpass(&s, 100.0f, 0.0f);
    float v[1] = {1.0f};
    sf_biquad_process(&s, v, 1, 1);
    // After a single impulse, 200000 zeros are about 4.5 seconds of silence, in which the decaying
    // tail shrinks towards values too small for a normal float.
    std::vector<float> z(200000, 0.0f);
    sf_biquad_process(&s, z.data(), int(z.size()), 1);
    // Each history value must have reached zero or still be a normal number; subnormal, infinite
    // and NaN values all fail.
    for (float h : {s.x1, s.x2, s.y1, s.y2})
        EXPECT_TRUE(h == 0.0f || fpclassify(h) == FP_NORMAL);
}

} // namespace
