// The reverb, checked by what it does to impulses and noise.
#include "ba_reverb.h"

#include <gtest/gtest.h>

#include <math.h>
#include <stdlib.h>

#include <vector>

namespace {

struct Reverb {
    std::vector<unsigned char> block;
    FvRevModel* m;
    Reverb(int rate, int channels, float room, float damp, float wet, float dry, float width, float mode)
        : block(fv_rm_size(rate)), m(reinterpret_cast<FvRevModel*>(block.data())) {
        fv_rm_init(block.data(), rate, channels, room, damp, wet, dry, width, mode);
    }
};

std::vector<float> impulse(int frames, int channels) {
    std::vector<float> v(size_t(frames * channels), 0.0f);
    for (int c = 0; c < channels; c++)
        v[size_t(c)] = 1.0f;
    return v;
}

double energy(const std::vector<float>& v, size_t from, size_t to) {
    double e = 0;
    for (size_t i = from; i < to; i++)
        e += double(v[i]) * v[i];
    return e;
}

int firstNonZero(const std::vector<float>& v, int channels, int channel) {
    for (size_t f = 0; f * channels < v.size(); f++)
        if (v[f * channels + channel] != 0.0f)
            return int(f);
    return -1;
}

TEST(Reverb, SizeScalesWithTheRate) {
    // Sum of the 24 tunings at 44100 Hz; every line rounded down at other rates.
    EXPECT_EQ(fv_rm_size(44100), sizeof(FvRevModel) + 4 * 25450);
    EXPECT_EQ(fv_rm_size(22050), sizeof(FvRevModel) + 4 * 12719);
    EXPECT_EQ(fv_rm_size(48000), sizeof(FvRevModel) + 4 * 27688);
}

TEST(Reverb, DryOnlyLeavesTheSignal) {
    Reverb r(44100, 2, 0.5f, 0.5f, 0.0f, 0.5f, 1.0f, 0.0f);
    std::vector<float> v(2000);
    for (size_t i = 0; i < v.size(); i++)
        v[i] = float(sin(double(i) * 0.01));
    std::vector<float> in = v;
    fv_rm_process(r.m, v.data(), 1000, 2);
    EXPECT_EQ(v, in);
}

TEST(Reverb, WidthSeparatesThePaths) {
    // Width 1: each channel hears one path only, the right one through longer lines.
    Reverb wide(44100, 2, 0.5f, 0.2f, 1.0f / 3.0f, 0.0f, 1.0f, 0.0f);
    std::vector<float> a = impulse(8000, 2);
    fv_rm_process(wide.m, a.data(), 8000, 2);
    EXPECT_EQ(firstNonZero(a, 2, 0), 1116);
    EXPECT_EQ(firstNonZero(a, 2, 1), 1139);
    // Width 0: both channels get the mean of the two paths.
    Reverb mono(44100, 2, 0.5f, 0.2f, 1.0f / 3.0f, 0.0f, 0.0f, 0.0f);
    std::vector<float> b = impulse(8000, 2);
    fv_rm_process(mono.m, b.data(), 8000, 2);
    for (size_t f = 0; f < 8000; f++) {
        ASSERT_FLOAT_EQ(b[2 * f], b[2 * f + 1]) << f;
        ASSERT_NEAR(b[2 * f], 0.5f * (a[2 * f] + a[2 * f + 1]), 1e-6f) << f;
    }
}

TEST(Reverb, TailDecaysAndDampingDarkens) {
    Reverb r(44100, 1, 0.5f, 0.5f, 1.0f / 3.0f, 0.0f, 1.0f, 0.0f);
    std::vector<float> v = impulse(44100 * 2, 1);
    fv_rm_process(r.m, v.data(), int(v.size()), 1);
    double first = energy(v, 0, 22050), last = energy(v, 66150, 88200);
    EXPECT_GT(first, 0.0);
    EXPECT_LT(last, first * 0.01);
    // A mono model writes the left path, fed with the input times 0.03.
    EXPECT_EQ(firstNonZero(v, 1, 0), 1116);
    EXPECT_NEAR(v[1116], 0.03f, 1e-6f); // the four empty allpasses flip the sign four times
}

TEST(Reverb, FourChannelsAlternateThePaths) {
    Reverb r(44100, 4, 0.7f, 0.3f, 1.0f / 3.0f, 0.0f, 1.0f, 0.0f);
    std::vector<float> v = impulse(4000, 4);
    fv_rm_process(r.m, v.data(), 4000, 4);
    for (size_t f = 0; f < 4000; f++) {
        ASSERT_EQ(v[4 * f], v[4 * f + 2]);
        ASSERT_EQ(v[4 * f + 1], v[4 * f + 3]);
    }
    EXPECT_EQ(firstNonZero(v, 4, 0), 1116);
    EXPECT_EQ(firstNonZero(v, 4, 1), 1139);
}

TEST(Reverb, FreezeHoldsTheTail) {
    auto run = [](float inputLevel) {
        Reverb r(22050, 2, 0.8f, 0.5f, 1.0f / 3.0f, 0.0f, 1.0f, 0.0f);
        srand(7);
        std::vector<float> v(2 * 11025);
        for (float& x : v)
            x = float(rand() % 2001 - 1000) / 1000.0f;
        fv_rm_process(r.m, v.data(), 11025, 2);
        fv_rm_setmode(r.m, 0.5f);
        EXPECT_EQ(fv_rm_getmode(r.m), 1.0f);
        fv_rm_mute(r.m); // frozen: mute leaves the tail alone
        std::vector<float> w(2 * 22050);
        for (size_t i = 0; i < w.size(); i++)
            w[i] = inputLevel * float((i * 7919) % 13) / 13.0f;
        fv_rm_process(r.m, w.data(), 22050, 2);
        fv_rm_setmode(r.m, 0.0f);
        std::vector<float> z(2 * 44100, 0.0f);
        fv_rm_process(r.m, z.data(), 44100, 2);
        return std::make_pair(w, z);
    };
    auto [quiet, quietAfter] = run(0.0f);
    auto [loud, loudAfter] = run(1.0f);
    // The frozen model ignores its input.
    EXPECT_EQ(quiet, loud);
    // And loses nothing: the last half second holds as much as the first.
    double e1 = energy(quiet, 0, 11025), e2 = energy(quiet, 33075, 44100);
    EXPECT_GT(e1, 0.0);
    EXPECT_NEAR(e2 / e1, 1.0, 0.15);
    // Unfrozen, the tail decays again.
    EXPECT_LT(energy(quietAfter, 44100, 88200), e2 * 0.05);
}

TEST(Reverb, MuteClearsAndParametersRoundTrip) {
    Reverb r(44100, 2, 0.5f, 0.5f, 1.0f / 3.0f, 0.0f, 1.0f, 0.0f);
    std::vector<float> v = impulse(3000, 2);
    fv_rm_process(r.m, v.data(), 3000, 2);
    fv_rm_mute(r.m);
    std::vector<float> z(2 * 3000, 0.0f);
    fv_rm_process(r.m, z.data(), 3000, 2);
    // Only the combs' one-sample damping stores are left: far below hearing.
    EXPECT_LT(energy(z, 0, z.size()), energy(v, 0, v.size()) * 1e-12);

    const struct { void (*set)(FvRevModel*, float); float (*get)(const FvRevModel*); float value; } params[] = {
        {fv_rm_setroomsize, fv_rm_getroomsize, 0.5f}, {fv_rm_setdamp, fv_rm_getdamp, 0.25f},
        {fv_rm_setwet, fv_rm_getwet, 0.6f},           {fv_rm_setdry, fv_rm_getdry, 0.3f},
        {fv_rm_setwidth, fv_rm_getwidth, 0.75f},
    };
    for (auto& p : params) {
        p.set(r.m, p.value);
        EXPECT_NEAR(p.get(r.m), p.value, 1e-6f);
    }
}

TEST(Reverb, VeryLowRatesStillWork) {
    for (int rate : {1, 100, 195}) {
        Reverb r(rate, 2, 0.5f, 0.5f, 1.0f / 3.0f, 0.5f, 1.0f, 0.0f);
        std::vector<float> v = impulse(64, 2);
        fv_rm_process(r.m, v.data(), 64, 2);
        for (float x : v)
            EXPECT_TRUE(isfinite(x));
    }
}

} // namespace
