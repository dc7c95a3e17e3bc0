// Scalar helpers, hash noise, vectors, colours and matrices.
#include <gtest/gtest.h>
#include <math.h>
#include <string.h>

#include "Exception.h"
#include "math/Color.h"
#include "math/Math.h"
#include "math/Matrix.h"
#include "math/Vector.h"

namespace {

// Runs fn inside a try statement; returns the code it threw (0 for none) and
// copies the message.
template <class F>
uint32_t thrownBy(F fn, char* message = nullptr) {
    // Stays 0 when fn returns normally; the message buffer is then left as it was.
    uint32_t code = 0;
    TRY {
        fn();
    } CATCH(EXC_ANY) {
        code = exceptionCurrent()->code;
        // The buffer must hold EXCEPTION_MESSAGE_SIZE bytes, which is how the callers declare it,
        // as the copy takes no length.
        if (message) strcpy(message, exceptionCurrent()->message);
    } END_TRY
    return code;
}

// An eps of 0 demands equal components, which the tests use to show that an output was not
// touched.
void expectV3(V3 v, float x, float y, float z, float eps = 1e-6f) {
    EXPECT_NEAR(v.x, x, eps);
    EXPECT_NEAR(v.y, y, eps);
    EXPECT_NEAR(v.z, z, eps);
}

void expectM3Near(const M3& a, const M3& b, double eps = 1e-9) {
    for (int i = 0; i < 9; i++) EXPECT_NEAR(a.m[i], b.m[i], eps) << "element " << i;
}

}  // namespace

// ---- [SECTION] scalar helpers and noise ----

TEST(ScalarMath, NextPowerOfTwo) {
    // Each pair is input and result. Powers of two map to themselves, and above 2^31 the next
    // power no longer fits in 32 bits, so the result is 0.
    const uint32_t cases[][2] = {{0, 0}, {1, 1}, {2, 2}, {3, 4}, {64, 64}, {65, 128}, {1000, 1024},
                                 {0x80000000u, 0x80000000u}, {0x80000001u, 0}};
    for (auto& c : cases) EXPECT_EQ(uNextPowerOf2(c[0]), c[1]) << c[0];
}

// The value runs from 0 up to the limit and back, with a period of twice the limit: 10 with limit
// 8 is 2 past the top and gives 6. Negative input mirrors, so -0.25 gives 0.25, and a limit of 0
// gives 0.
TEST(ScalarMath, PatrolPingPongs) {
    EXPECT_DOUBLE_EQ(patrol(0.25 * 8, 8), 2);
    EXPECT_DOUBLE_EQ(patrol(1.25 * 8, 8), 6);
    EXPECT_DOUBLE_EQ(patrol(8, 8), 8);
    EXPECT_DOUBLE_EQ(patrol(16, 8), 0);
    EXPECT_DOUBLE_EQ(patrol(-0.25, 1), 0.25);
    EXPECT_EQ(patrol(5, 0), 0);
    // Comparing the result with itself also rules out NaN, which equals nothing.
    EXPECT_EQ(patrol(1e300, 3), patrol(1e300, 3));  // far out: no overflowing conversion

    // Columns are value, limit and result. With limit 3 the period is 6, so 5 is one step before
    // the return to 0 and gives 1.
    const int cases[][3] = {{5, 3, 1}, {-1, 3, 1}, {6, 3, 0}, {0, 3, 0}, {3, 3, 3}, {4, 0, 0}};
    for (auto& c : cases) EXPECT_EQ(patrolI(c[0], c[1]), c[2]) << c[0] << " " << c[1];
    // Extremes stay defined (the steps run in 64 bits).
    EXPECT_GE(patrolI(INT32_MIN, -1), -1);
    EXPECT_GE(patrolI(INT32_MAX, 7), 0);
}

TEST(ScalarMath, VariadicMinimums) {
    // Read as a signed number, 0xFFFFFFFF would be -1 and win the comparison.
    EXPECT_EQ(minU(2, 1u, 0xFFFFFFFFu), 1u);
    EXPECT_EQ(minI(2, 1, -1), -1);
    EXPECT_EQ(minI(1, 7, -100), 7);  // only count values are read
    // The first value is returned even when the count is 0.
    EXPECT_EQ(minI(0, 9), 9);
    // Arguments after the first are written as doubles on purpose: a variadic call does not
    // convert an int to the type the callee reads.
    EXPECT_EQ(minF(3, 2.0, 1.0, 3.0), 1.0);
    // Comparisons with NaN are false, so a NaN never replaces the current minimum, and a NaN that
    // starts as the minimum is never replaced.
    EXPECT_EQ(minF(3, 2.0, NAN, 1.5), 1.5);  // a later NaN is skipped
    EXPECT_TRUE(isnan(minF(2, NAN, 1.0)));   // a first NaN is returned
}

TEST(ScalarMath, HashNoise) {
    EXPECT_EQ(iNoiseI(0), 1376312589);
    EXPECT_DOUBLE_EQ(dNoiseI(0), 1 - 1376312589 / 1073741824.0);
    EXPECT_NEAR(dNoiseI(0), -0.2818, 1e-4);
    for (int32_t x : {-1, -8192, INT32_MIN, INT32_MAX, 12345}) {
        int32_t v = iNoiseI(x);
        EXPECT_GE(v, 0);
        // The hash lies in 0 to 2^31 - 1 and is mapped by 1 - n / 2^30. Hash 0 gives exactly 1,
        // while the largest hash stays just above -1, hence one strict and one inclusive bound.
        double d = dNoiseI(x);
        EXPECT_GT(d, -1.0);
        EXPECT_LE(d, 1.0);
    }
    // Sign bits shift in at step 1: -1 ^ (-1 >> 13) is 0, so it hashes like 0.
    EXPECT_EQ(iNoiseI(-1), iNoiseI(0));
    EXPECT_DOUBLE_EQ(linearCoherentNoise(3.0, 4), dNoiseI(3));
    // Halfway between 3 and 4 the result is the mean of both neighbours' noise. With 0 as the
    // second argument the upper neighbour becomes 0, while the lower one stays 3.
    EXPECT_DOUBLE_EQ(linearCoherentNoise(3.5, 4), (dNoiseI(3) + dNoiseI(4)) / 2);
    EXPECT_DOUBLE_EQ(linearCoherentNoise(3.5, 0), (dNoiseI(3) + dNoiseI(0)) / 2);  // wrapped index
}

TEST(ScalarMath, RandomIsFifteenBitsAndSeeded) {
    ruxeSrand(1);
    int first[8];
    for (int& v : first) v = ruxeRand();
    // The C standard's generator from seed 1.
    EXPECT_EQ(first[0], 16838);
    EXPECT_EQ(first[1], 5758);
    // The same seed must replay the same eight values.
    ruxeSrand(1);
    for (int v : first) EXPECT_EQ(ruxeRand(), v);
    randInit();
    int max = 0;
    for (int i = 0; i < 100000; i++) {
        int v = ruxeRand();
        ASSERT_GE(v, 0);
        ASSERT_LE(v, RUXE_RAND_MAX);
        if (v > max) max = v;
    }
    // With 15 bits, 767 of the 32768 values lie above 32000, about one draw in 43, so 100000 draws
    // reach that region unless the high bits are missing.
    EXPECT_GT(max, 32000);
}

// ---- [SECTION] vectors ----

TEST(Vectors, NormaliseAimTweakAccelerate) {
    V2 n = v2NormdDef({3, 4}, V2_Y);
    EXPECT_FLOAT_EQ(n.x, 0.6f);
    EXPECT_FLOAT_EQ(n.y, 0.8f);
    // A zero vector has no direction, so the caller's default is returned. The infinite vector
    // below falls back in the same way.
    V2 d = v2NormdDef({0, 0}, V2_NEG_Y);
    EXPECT_EQ(d.y, -1);
    V3 inf = v3NormdDef({INFINITY, 0, 0}, V3_Z);
    expectV3(inf, 0, 0, 1);
    // The aim is the unit vector from the first point to the second: (0, 4) becomes (0, 1). Equal
    // points give the default.
    V2 aim = v2AimedDef({1, 1}, {1, 5}, V2_X);
    EXPECT_EQ(aim.x, 0);
    EXPECT_EQ(aim.y, 1);
    EXPECT_EQ(v2AimedDef({1, 1}, {1, 1}, V2_X).x, 1);

    // A step moves v toward the target and stops there, so 15 over a distance of 10 ends at 10. A
    // negative step moves away, and a vector already at its target has no direction to move in and
    // stays.
    struct { V2 v, target; float step; V2 want; } tweaks[] = {
        {{0, 0}, {10, 0}, 3, {3, 0}},  {{0, 0}, {10, 0}, 15, {10, 0}}, {{5, 5}, {5, 5}, 1, {5, 5}},
        {{0, 0}, {10, 0}, -2, {-2, 0}}, {{5, 5}, {5, 5}, -1, {5, 5}},
    };
    for (auto& t : tweaks) {
        V2 r = v2Tweaked(t.v, t.target, t.step);
        EXPECT_FLOAT_EQ(r.x, t.want.x);
        EXPECT_FLOAT_EQ(r.y, t.want.y);
    }
    V3 p = {0, 0, 0};
    v3Tweak(&p, {0, 0, 4}, 1);
    expectV3(p, 0, 0, 1);

    // The change is added to the length and the direction is kept: (3, 4) has length 5, so +5
    // doubles it and -2.5 halves it. A change of -5 or below ends at zero instead of reversing the
    // vector.
    struct { float dv; V2 want; } accs[] = {{5, {6, 8}}, {-5, {0, 0}}, {-7, {0, 0}}, {-2.5f, {1.5f, 2}}};
    for (auto& a : accs) {
        V2 r = v2Accelerated({3, 4}, a.dv);
        EXPECT_FLOAT_EQ(r.x, a.want.x);
        EXPECT_FLOAT_EQ(r.y, a.want.y);
    }
    EXPECT_EQ(v2Accelerated({0, 0}, 3).x, 0);
}

TEST(Vectors, RotateAndPerpendicular) {
    // A positive angle takes +x to -y here, the opposite sense to the matrix rotation about z
    // tested further down, which takes +x to +y.
    V2 r = v2Rotated({1, 0}, 90);
    EXPECT_NEAR(r.x, 0, 1e-7);
    EXPECT_NEAR(r.y, -1, 1e-7);
    V2 q = {0, 1};
    v2Rotate(&q, 90);
    EXPECT_NEAR(q.x, 1, 1e-7);
    EXPECT_NEAR(q.y, 0, 1e-7);

    expectV3(v3Orthonormd({0, 0, 5}), -1, 0, 0);
    expectV3(v3Orthonormd({0, 0, 0}), 1, 0, 0);
    // Many perpendicular vectors would do for these inputs, so only the right angle and the unit
    // length are checked, not the components.
    for (V3 v : {V3{1, 2, 3}, V3{-4, 0.5f, 2}, V3{0, 7, 0}, V3{3, 3, 3}}) {
        V3 o;
        v3Orthonorm(&o, v);
        EXPECT_NEAR(v3Dot(o, v), 0, 1e-5);
        EXPECT_NEAR(v3Dot(o, o), 1, 1e-6);
    }
}

TEST(Vectors, MultipleOf) {
    EXPECT_TRUE(v2MultipleOf({0, 0}, {0, 0}, 0));
    // Only zero is a multiple of the zero vector, within the tolerance: 0.05 passes at 0.1, and 1
    // does not.
    EXPECT_TRUE(v2MultipleOf({0.05f, 0}, {0, 0}, 0.1f));
    EXPECT_FALSE(v2MultipleOf({1, 0}, {0, 0}, 0.1f));
    // The factor may be negative, here -2 or its inverse.
    EXPECT_TRUE(v2MultipleOf({1, 2}, {-2, -4}, 1e-5f));
    EXPECT_FALSE(v2MultipleOf({1, 2}, {2, 3}, 0.1f));
    // Twice the first vector is (2, 4, 6), and the 0.05 left over in z is within the tolerance.
    EXPECT_TRUE(v3MultipleOf({1, 2, 3}, {2, 4, 6.05f}, 0.1f));
    EXPECT_FALSE(v3MultipleOf({1, 2, 3}, {3, 2, 1}, 0.1f));
}

// ---- [SECTION] colours ----

TEST(Colors, ConstructorsAndOperations) {
    // Colours are packed as 0xAARRGGBB. Forms with a p multiply the colour by alpha, so white at
    // alpha 128 becomes 0x80808080, while rgba8 leaves the colour alone. A half comes out as 0x80,
    // as 127.5 rounds up. argbAdd caps each channel: 0x80 + 0x80 stays at 0xFF and does not carry
    // into the next one.
    struct { ARGB got, want; } cases[] = {
        {rgb8(0x1FF, 0, 0), 0xFFFF0000u},
        {rgba8(1, 2, 3, 4), 0x04010203u},
        {rgbp8(255, 255, 255, 128), 0x80808080u},
        {rgbf(1, 0.5f, 0), 0xFFFF8000u},
        {rgbaf(0, 0, 1, 0.5f), 0x800000FFu},
        {rgbpf(1, 1, 1, 0.5f), 0x80808080u},
        {rgb8pf(0xFF804020u, 0.5f), 0x80402010u},
        {rgb8af(0x00123456u, 1), 0xFF123456u},
        {argbL(0.5f), 0xFF808080u},
        {argbI(1), 0xFFFFFFFFu},
        {argbLA(1, 0), 0x00FFFFFFu},
        {argbLP(1, 0.5f), 0x80808080u},
        {argbAdd(0xFF808080u, 0xFF808080u), 0xFFFFFFFFu},
        {argbAdd(0x01020304u, 0x10203040u), 0x11223344u},
        {argbMod(0xFFFF0000u, 0x80808080u), 0x80800000u},
        {argbMix(0xFF000000u, 0xFFFFFFFFu, 0.5f), 0xFF808080u},
        {argbMix(0x00000000u, 0xFFFFFFFFu, 0), 0x00000000u},
        {argbModL(0x80FF8000u, 0.5f), 0x80804000u},
        {argbModA(0x80FF8000u, 0.5f), 0x40FF8000u},
        {argbModLA(0xFFFFFFFFu, 0.5f, 0.25f), 0x40808080u},
        {argbModLP(0xFFFFFFFFu, 1, 0.5f), 0x80808080u},
    };
    for (size_t i = 0; i < sizeof cases / sizeof *cases; i++)
        EXPECT_EQ(cases[i].got, cases[i].want) << "case " << i << std::hex << " got 0x" << cases[i].got;

    EXPECT_EQ(argb2r8(0x11223344u), 0x22);
    EXPECT_EQ(argb2g8(0x11223344u), 0x33);
    EXPECT_EQ(argb2b8(0x11223344u), 0x44);
    EXPECT_EQ(argb2a8(0x11223344u), 0x11);
    float rgba[4];
    // The floats come out as red, green, blue, alpha, not in the packed order; 0x33 is 51, and 51
    // / 255 is 0.2.
    argb2rgba(rgba, 0xFF00FF33u);
    EXPECT_FLOAT_EQ(rgba[0], 0);
    EXPECT_FLOAT_EQ(rgba[1], 1);
    EXPECT_FLOAT_EQ(rgba[2], 0.2f);
    EXPECT_FLOAT_EQ(rgba[3], 1);
    // Blue alone gives 0, and white gives 0.83 rather than 1.
    EXPECT_EQ(argb2l(0xFF0000FFu), 0);
    EXPECT_NEAR(argb2l(0xFFFFFFFFu), 0.83f, 1e-6);
}

TEST(Colors, HslConversions) {
    // Hue is counted in turns, so green is 1/3. For (0.25, 0.5, 0.75) blue is largest and the
    // spread is 0.5, so the hue is (4 - 0.5) / 6 = 7/12. Grey has no hue and gets 0.
    struct { float rgb[3], hsl[3]; } cases[] = {
        {{1, 0, 0}, {0, 1, 0.5f}},        {{0, 0, 1}, {2.0f / 3, 1, 0.5f}}, {{0.5f, 0.5f, 0.5f}, {0, 0, 0.5f}},
        {{0, 1, 0}, {1.0f / 3, 1, 0.5f}}, {{1, 0, 1}, {5.0f / 6, 1, 0.5f}}, {{1, 1, 0}, {1.0f / 6, 1, 0.5f}},
        {{0.5f, 1, 0}, {0.25f, 1, 0.5f}}, {{0.25f, 0.5f, 0.75f}, {7.0f / 12, 0.5f, 0.5f}},
    };
    for (auto& c : cases) {
        float hsl[3], rgb[3];
        rgb2hsl(hsl, c.rgb);
        for (int i = 0; i < 3; i++) EXPECT_NEAR(hsl[i], c.hsl[i], 1e-6) << c.rgb[0] << c.rgb[1] << c.rgb[2];
        hsl2rgb(rgb, hsl);  // and back
        for (int i = 0; i < 3; i++) EXPECT_NEAR(rgb[i], c.rgb[i], 1e-6);
    }
    // Hue wraps by turns; a hue slightly below 0 lands in sector 0 with a negative fraction.
    float rgb[3];
    // A hue of 1.25 turns equals 0.25, the (0.5, 1, 0) of the table above.
    const float wrapped[3] = {1.25f, 1, 0.5f};
    hsl2rgb(rgb, wrapped);
    EXPECT_NEAR(rgb[0], 0.5f, 1e-6);
    EXPECT_NEAR(rgb[1], 1, 1e-6);
    EXPECT_NEAR(rgb[2], 0, 1e-6);
    const float black[3] = {0.3f, 1, 0};
    hsl2rgb(rgb, black);
    EXPECT_EQ(rgb[0] + rgb[1] + rgb[2], 0);

    char message[EXCEPTION_MESSAGE_SIZE];
    // Six sectors make a turn: -0.5 falls at -3, which is no sector, while -0.1 falls at -0.6,
    // which truncates to 0 and is accepted below.
    for (float hue : {-0.5f, NAN, INFINITY}) {
        const float bad[3] = {hue, 1, 0.5f};
        EXPECT_EQ(thrownBy([&] { hsl2rgb(rgb, bad); }, message), EXC_TEXT);
        EXPECT_EQ(strncmp(message, "Bad hue ", 8), 0) << message;
    }
    // The buffer still holds the text from the last pass, so this depends on infinity being last
    // in the list.
    EXPECT_STREQ(message + 0, "Bad hue inf");
    const float slightlyNegative[3] = {-0.1f, 1, 0.5f};
    EXPECT_EQ(thrownBy([&] { hsl2rgb(rgb, slightlyNegative); }), 0u);
}

// ---- [SECTION] matrices ----

TEST(Matrices, ProductsTranslationsAndApplication) {
    M4 b;
    m4Load(&b, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16);
    M4 p;
    m4LoadProduct(&p, M4_IDENTITY, b);
    EXPECT_EQ(memcmp(&p, &b, sizeof p), 0);
    M4 t = M4_IDENTITY, l;
    m4Translate(&t, 1, 2, 3);
    m4LoadTranslation(&l, 1, 2, 3);
    EXPECT_EQ(memcmp(&t, &l, sizeof t), 0);

    // M = M × Op: the newest operation acts first on a point.
    M4 m = M4_IDENTITY;
    m4Translate(&m, 10, 0, 0);
    m4ScaleUniform(&m, 2);
    // The point is first doubled to (2, 2, 2) and then moved by 10. The direction below is only
    // doubled, as translation does not apply to it.
    expectV3(m4MulPos(&m, {1, 1, 1}), 12, 2, 2);
    expectV3(m4MulDir(&m, {1, 1, 1}), 2, 2, 2);
    m4RotateZ(&m, 90);
    // (1, 0, 0) turns to (0, 1, 0), doubles to (0, 2, 0) and is then moved to (10, 2, 0).
    expectV3(m4MulPos(&m, {1, 0, 0}), 10, 2, 0, 1e-6f);

    // w' of exactly 0 or 1 is not divided; another w' is.
    M4 w = M4_IDENTITY;
    w.m[15] = 0;
    expectV3(m4MulPos(&w, {1, 2, 3}), 1, 2, 3);
    w.m[15] = 2;
    expectV3(m4MulPos(&w, {1, 2, 3}), 0.5f, 1, 1.5f);
    // The plain vector product does not divide: w is 2 * 4 = 8.
    V4 v = m4MulVec({1, 2, 3, 4}, &w);
    EXPECT_EQ(v.w, 8);

    M4 tr;
    m4LoadTranspose(&tr, b);
    // m4Load fills the elements in order, so element 4 holds 5 and moves to element 1.
    EXPECT_EQ(tr.m[1], 5);
    m4Transpose(&tr);
    EXPECT_EQ(memcmp(&tr, &b, sizeof b), 0);
}

TEST(Matrices, Projections) {
    M4 p;
    // At 90 degrees and aspect 1 the scale is 1 / tan(45°) = 1. With near 1 and far 100 the depth
    // terms are -(100 + 1) / 99 and -2 * 100 * 1 / 99.
    m4LoadPerspective(&p, 90, 1, 1, 100);
    EXPECT_FLOAT_EQ(p.m[0], 1);
    EXPECT_FLOAT_EQ(p.m[5], 1);
    EXPECT_FLOAT_EQ(p.m[10], -101.0f / 99);
    EXPECT_EQ(p.m[11], -1);
    EXPECT_FLOAT_EQ(p.m[14], -200.0f / 99);
    EXPECT_EQ(p.m[15], 0);
    // The near plane maps to z -1, the far plane to +1.
    EXPECT_NEAR(m4MulPos(&p, {0, 0, -1}).z, -1, 1e-6);
    EXPECT_NEAR(m4MulPos(&p, {0, 0, -100}).z, 1, 1e-5);

    M4 f;
    // Sides of ±1 at near distance 1 span 90 degrees, so this must be the same matrix.
    m4LoadFrustum(&f, -1, 1, -1, 1, 1, 100);
    for (int i = 0; i < 16; i++) EXPECT_FLOAT_EQ(f.m[i], p.m[i]) << i;

    M4 o;
    // Bottom is 480 and top is 0, so y grows downwards as on a screen, and the origin lands at the
    // top left, (-1, 1).
    m4LoadOrtho(&o, 0, 640, 480, 0, -1, 1);
    expectV3(m4MulPos(&o, {0, 0, 0}), -1, 1, 0);
    expectV3(m4MulPos(&o, {640, 480, 0}), 1, -1, 0);

    M4 la;
    m4LoadLookAt(&la, {0, 0, 0}, {0, 0, -1}, {0, 1, 0});
    // Even looking down -z from the origin does not give the identity: up × forward points to -x.
    EXPECT_EQ(la.m[0], -1);
    EXPECT_EQ(la.m[5], 1);
    EXPECT_EQ(la.m[10], 1);
    M4 moved;
    m4LoadLookAt(&moved, {1, 2, 3}, {1, 2, 0}, {0, 1, 0});
    expectV3(m4MulPos(&moved, {1, 2, 3}), 0, 0, 0);  // the eye goes to the origin
    expectV3(m4MulPos(&moved, {1, 2, 0}), 0, 0, -3);  // the centre lies ahead, on -z
    expectV3(m4MulPos(&moved, {2, 2, 3}), -1, 0, 0);  // up × forward: +x turns to -x
}

TEST(Matrices, InversesAndThresholds) {
    M4 a = M4_IDENTITY;
    m4Translate(&a, 1, 2, 3);
    m4RotateX(&a, 30);
    m4Scale(&a, 2, 3, 4);
    M4 inv, id;
    ASSERT_TRUE(m4LoadInverse(&inv, a));
    m4LoadProduct(&id, a, inv);
    for (int i = 0; i < 16; i++) EXPECT_NEAR(id.m[i], M4_IDENTITY.m[i], 1e-6) << i;

    M4 g;
    // A perspective matrix is not affine, so this goes through the general inverse. The product is
    // taken in the other order than above.
    m4LoadPerspective(&g, 60, 1.5f, 0.5f, 50);
    M4 ginv = g;
    ASSERT_TRUE(m4Invert(&ginv));
    m4LoadProduct(&id, ginv, g);
    for (int i = 0; i < 16; i++) EXPECT_NEAR(id.m[i], M4_IDENTITY.m[i], 1e-5) << i;

    // A singular matrix leaves out as it was.
    M4 singular = M4_IDENTITY;
    singular.m[5] = 0;
    // A last element other than 1 sends m4LoadInverse down its general path, so the two calls
    // below cover a refusal by each path.
    singular.m[15] = 2;
    M4 out;
    // The fill pattern makes even a partial write visible in the comparison.
    memset(&out, 0x5A, sizeof out);
    M4 before = out;
    EXPECT_FALSE(m4LoadInverse(&out, singular));
    EXPECT_FALSE(m4LoadInverseAffine(&out, singular));
    EXPECT_EQ(memcmp(&out, &before, sizeof out), 0);

    // Determinant exactly 1e-8: accepted by the affine path, refused by the general one.
    M4 small;
    m4LoadScaling(&small, 1e-8f, 1, 1);
    EXPECT_TRUE(m4LoadInverse(&out, small));
    EXPECT_FLOAT_EQ(out.m[0], 1e8f);
    M4 general = M4_IDENTITY;
    // The rest is the identity, so this element alone is the determinant; 1e-8 is refused and 2e-8
    // accepted.
    general.m[15] = 1e-8f;
    EXPECT_FALSE(m4LoadInverse(&out, general));
    general.m[15] = 2e-8f;
    EXPECT_TRUE(m4LoadInverse(&out, general));

    // The affine path does not read the bottom row.
    M4 affine;
    m4LoadTranslation(&affine, 5, 6, 7);
    affine.m[3] = 9;
    ASSERT_TRUE(m4InvertAffine(&affine));
    // The 9 does not carry over: the result's bottom row is written afresh.
    EXPECT_EQ(affine.m[3], 0);
    EXPECT_EQ(affine.m[12], -5);
    EXPECT_EQ(affine.m[14], -7);

    M3 r;
    m3LoadRotation(&r, 40, {1, 2, 3});
    m3Scale(&r, 2, 1, 0.5);
    M3 ri = r, prod;
    ASSERT_TRUE(m3Invert(&ri));
    m3LoadProduct(&prod, r, ri);
    expectM3Near(prod, M3_IDENTITY, 1e-12);
    M3 flat;
    m3LoadScaling(&flat, 1e-8, 1, 1);
    M3 keep = M3_IDENTITY;
    // At 1e-8 the M3 inverse refuses, unlike the affine M4 path above, and leaves the output as it
    // was.
    EXPECT_FALSE(m3LoadInverse(&keep, flat));
    expectM3Near(keep, M3_IDENTITY, 0);
}

TEST(Matrices, RotationsAgree) {
    // The axis form equals the elementary ones and M4 agrees with M3.
    M4 x, ax;
    m4LoadRotationX(&x, 33);
    // The axis need not have unit length; (2, 0, 0) acts as the x axis.
    m4LoadRotation(&ax, 33, 2, 0, 0);
    for (int i = 0; i < 16; i++) EXPECT_NEAR(x.m[i], ax.m[i], 1e-6) << i;
    M3 z, az;
    m3LoadRotationZ(&z, 90);
    m3LoadRotation(&az, 90, {0, 0, 1});
    expectM3Near(z, az);
    expectV3(m3MulVec(&z, {1, 0, 0}), 0, 1, 0);
    M3 y;
    m3LoadRotationY(&y, 90);
    expectV3(m3MulVec(&y, {1, 0, 0}), 0, 0, -1);
    M4 y4;
    m4LoadRotationY(&y4, 90);
    expectV3(m4MulDir(&y4, {1, 0, 0}), 0, 0, -1);
}

TEST(Matrices, AxisAngleAndSlerp) {
    V3 axis = {7, 7, 7};
    EXPECT_EQ(m3ToAxisAngle(&M3_IDENTITY, 0, &axis), 0);
    expectV3(axis, 7, 7, 7, 0);  // untouched
    M3 z90;
    m3LoadRotationZ(&z90, 90);
    EXPECT_NEAR(m3ToAxisAngle(&z90, 0, &axis), 90, 1e-9);
    expectV3(axis, 0, 0, 1);
    axis = {7, 7, 7};
    EXPECT_EQ(m3ToAxisAngle(&z90, 90, &axis), 0);  // minimum angle not exceeded
    expectV3(axis, 7, 7, 7, 0);
    M3 half;
    m3LoadRotationX(&half, 180);
    // A half-turn therefore reads the same as no rotation, and a caller cannot tell them apart by
    // the angle alone.
    EXPECT_EQ(m3ToAxisAngle(&half, 0, &axis), 0);  // a half-turn yields 0

    M3 r20, r80;
    m3LoadRotation(&r20, 20, {1, 1, 0});
    m3LoadRotation(&r80, 80, {1, 1, 0});
    // This measures the rotation leading from one matrix to the other: both share an axis, so the
    // angle is 80 - 20 = 60, and the axis comes back normalised.
    EXPECT_NEAR(m3ComputeAxisAngle(&r20, r80, 0, &axis), 60, 1e-9);
    expectV3(axis, (float)M_SQRT1_2, (float)M_SQRT1_2, 0);

    M3 s = r20, want;
    m3Slerp(&s, r80, 0.5);
    // Half of the 60 degrees between them, added to 20, is 50.
    m3LoadRotation(&want, 50, {1, 1, 0});
    expectM3Near(s, want, 1e-7);
    M3 s0 = r20;
    // At 0 and 1 the inputs must come back exactly, with no rounding from the rotation in between,
    // hence the tolerance of 0.
    m3Slerp(&s0, r80, 0);
    expectM3Near(s0, r20, 0);
    m3Slerp(&s0, r80, 1);
    expectM3Near(s0, r80, 0);
}

TEST(Matrices, Orthonormalize) {
    // Each hex digit names an axis, in the order they are processed; the six codes are all the
    // permutations of 0, 1 and 2.
    for (unsigned code : {0x012u, 0x120u, 0x201u, 0x021u, 0x102u, 0x210u}) {
        V3 axes[3] = {{1, 0.1f, 0}, {0.2f, 2, 0.1f}, {0, 0.3f, 3}};
        m3Orthonormalize(axes, code);
        for (int i = 0; i < 3; i++) {
            EXPECT_NEAR(v3Dot(axes[i], axes[i]), 1, 1e-5) << std::hex << code;
            EXPECT_NEAR(v3Dot(axes[i], axes[(i + 1) % 3]), 0, 1e-5) << std::hex << code;
        }
        V3 c = v3Cross(axes[0], axes[1]);  // right-handed for every order
        EXPECT_NEAR(v3Dot(c, axes[2]), 1, 1e-5) << std::hex << code;
    }
    V3 axes[3] = {{3, 0, 0}, {1, 1, 0}, {9, 9, 9}};
    m3Orthonormalize(axes, 0x201);
    // The last axis named is the cross product of the other two, so its own input (1, 1, 0) does
    // not decide the result.
    V3 want = v3Cross(axes[2], axes[0]);
    expectV3(axes[1], want.x, want.y, want.z);
    // The first axis (i = 2) is normalised first and stays the direction it was.
    expectV3(axes[2], (float)(1 / sqrt(3)), (float)(1 / sqrt(3)), (float)(1 / sqrt(3)));
}

TEST(Vectors, TextForms) {
    char buf[64], message[EXCEPTION_MESSAGE_SIZE];
    // Each component takes 7 characters and each separator 2, so two need 16 and three need 25.
    // Neither the limit nor the returned length counts the terminating zero, so a buffer needs one
    // byte more.
    EXPECT_EQ(v2StrExt(buf, 16, {1.5f, -2}), 16);
    EXPECT_STREQ(buf, "1.50000, -2.0000");
    // One component in scientific notation takes both there.
    EXPECT_EQ(v2StrExt(buf, 16, {1e9f, 1}), 16);
    EXPECT_STREQ(buf, "1.0e+09, 1.0e+00");
    EXPECT_EQ(v3StrExt(buf, 25, {0, 0.5f, -1}), 25);
    EXPECT_STREQ(buf, "0.00000, 0.50000, -1.0000");
    // One below the fixed width is refused with an exception rather than cut short.
    EXPECT_EQ(thrownBy([&] { v2StrExt(buf, 15, V2_X); }, message), EXC_ARGUMENT);
    EXPECT_STREQ(message, "maxLen must be at least 16, got: 15");
    EXPECT_EQ(thrownBy([&] { v3StrExt(buf, 24, V3_X); }, message), EXC_ARGUMENT);
    EXPECT_STREQ(message, "maxLen must be at least 25, got: 24");
}
