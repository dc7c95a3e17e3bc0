// Sample formats, byte swapping, the 59 converters and the triangular dither.
// Converters run on the audio thread: no allocation, no state but the dither.
#include "ba_format.h"

#include <math.h>
#include <string.h>

namespace {

// ---- [SECTION] sample access ----

using Sample = const uint8_t*;
using Out = uint8_t*;
using Step = void (*)(Out d, Sample s, BaTriangularDitherState* st);

template <class T> T ld(Sample p) {
    T v;
    memcpy(&v, p, sizeof v);
    return v;
}

template <class T> void st(Out p, T v) { memcpy(p, &v, sizeof v); }

// An int24 sample placed in the high 24 bits of an int32.
int32_t ld24(Sample p) {
    // Shifting as unsigned lets the top byte reach the sign bit without overflow. Bytes 00 00 80
    // give 0x80000000, which is INT32_MIN, so int24 shares the scale of int32, with a zero low
    // byte.
    return static_cast<int32_t>(uint32_t(p[0]) << 8 | uint32_t(p[1]) << 16 | uint32_t(p[2]) << 24);
}

// The three high bytes of an int32, least significant first.
void st24(Out p, int32_t v) {
    uint32_t u = static_cast<uint32_t>(v);
    p[0] = uint8_t(u >> 8);
    p[1] = uint8_t(u >> 16);
    p[2] = uint8_t(u >> 24);
}

// Limits to -1..1; NaN becomes 1.
float clampUnit(float x) {
    if (x >= -1.0f)
        return x <= 1.0f ? x : 1.0f;
    return x < -1.0f ? -1.0f : 1.0f;
}

// Saturating conversions of integer-valued results; out-of-range input of the
// converters without clipping lands on the nearest end instead of wrapping.
int32_t sat32(double v) {
    // NaN and values beyond the ends are caught before the cast, which is undefined for a double
    // that int32_t can't hold.
    if (v != v)
        return 0;
    if (v >= 2147483647.0)
        return INT32_MAX;
    if (v <= -2147483648.0)
        return INT32_MIN;
    return static_cast<int32_t>(v);
}

template <class T> T satInt(long long v) {
    // T(~T(0)) is -1 for a signed T and the largest value for an unsigned one, so int8_t gives
    // -128 to 127 and uint8_t 0 to 255. T must be narrower than long long, or the shifts overflow.
    constexpr long long lo = T(~T(0)) < 0 ? -(1ll << (8 * sizeof(T) - 1)) : 0;
    constexpr long long hi = T(~T(0)) < 0 ? (1ll << (8 * sizeof(T) - 1)) - 1 : (1ll << (8 * sizeof(T))) - 1;
    return static_cast<T>(v < lo ? lo : v > hi ? hi : v);
}

template <class T> T satFloat(float v) {
    if (v != v)
        return 0;
    // As a float this constant is 2147483648. Anything that large, infinity included, ends at T's
    // own maximum through satInt; 40000.0f passes both tests and becomes 32767 for int16_t on the
    // last line.
    if (v >= 2147483647.0f)
        return satInt<T>(INT32_MAX);
    if (v <= -2147483648.0f)
        return satInt<T>(INT32_MIN);
    return satInt<T>(static_cast<long long>(v));
}

// The sum is made in int, so -128 becomes 0, 0 becomes 128 and 127 becomes 255.
uint8_t plus128(int8_t v) { return static_cast<uint8_t>(v + 128); }

float fd(BaTriangularDitherState* s) { return baGenerateFloatTriangularDither(s); }
int ie(BaTriangularDitherState* s) { return baGenerate16BitTriangularDither(s); }

// ---- [SECTION] conversions of one sample ----

// float32 sources
void f2f(Out d, Sample s, BaTriangularDitherState*) { st(d, clampUnit(ld<float>(s))); }
template <bool C> float in(Sample s) { return C ? clampUnit(ld<float>(s)) : ld<float>(s); }
template <bool C> void f2i32(Out d, Sample s, BaTriangularDitherState*) {
    // The half shifts symmetric input onto the lopsided integer range: 1.0 gives 2147483646.5,
    // which rint takes to the even 2147483646, and -1.0 gives -2147483647.5, which becomes
    // -2147483648. A float product would keep only 24 significant bits, hence the double.
    st(d, sat32(rint(double(in<C>(s)) * 2147483647.0 - 0.5)));
}
template <bool C> void f2i32d(Out d, Sample s, BaTriangularDitherState* t) {
    // The scale is one less than in f2i32 to leave room for the dither, which stays between -1 and
    // 1, so input within -1 to 1 doesn't saturate.
    st(d, sat32(rint(double(in<C>(s)) * 2147483646.0 + (double(fd(t)) - 0.5))));
}
template <bool C> void f2i24(Out d, Sample s, BaTriangularDitherState*) {
    // The value is scaled for 32 bits and st24 keeps the top three bytes: 1.0 becomes 0x7FFFFFFF,
    // stored as 8388607, and -1.0 becomes 0x80000001, stored as -8388608.
    st24(d, sat32(trunc(double(in<C>(s)) * 2147483647.0)));
}
template <bool C> void f2i24d(Out d, Sample s, BaTriangularDitherState* t) {
    st24(d, sat32(trunc(double(in<C>(s)) * 2147483646.0 + double(fd(t)))));
}
template <bool C> void f2i16(Out d, Sample s, BaTriangularDitherState*) {
    // The same half-step shift as in f2i32: 1.0 ends at 32766 and -1.0 at -32768.
    st(d, satFloat<int16_t>(rintf(in<C>(s) * 32767.0f - 0.5f)));
}
// With and without clipping alike: rounding a truncated value less one half
// would land every sample on an even number.
template <bool C> void f2i16d(Out d, Sample s, BaTriangularDitherState* t) {
    st(d, satFloat<int16_t>(rintf(in<C>(s) * 32766.0f + (fd(t) - 0.5f))));
}
// Truncation goes towards zero, so 0.5 gives 63 and -0.5 gives -63. Clipped input reaches no lower
// than -127; only unclipped input below -1 can give -128.
template <bool C> int8_t f8(Sample s) { return satFloat<int8_t>(truncf(in<C>(s) * 127.0f)); }
template <bool C> int8_t f8d(Sample s, BaTriangularDitherState* t) {
    return satFloat<int8_t>(truncf(in<C>(s) * 126.0f + fd(t)));
}
template <bool C> void f2i8(Out d, Sample s, BaTriangularDitherState*) { st(d, f8<C>(s)); }
template <bool C> void f2i8d(Out d, Sample s, BaTriangularDitherState* t) { st(d, f8d<C>(s, t)); }
template <bool C> void f2u8(Out d, Sample s, BaTriangularDitherState*) { st(d, plus128(f8<C>(s))); }
template <bool C> void f2u8d(Out d, Sample s, BaTriangularDitherState* t) { st(d, plus128(f8d<C>(s, t))); }

// int32 sources
void i32f(Out d, Sample s, BaTriangularDitherState*) { st(d, float(double(ld<int32_t>(s)) * 0x1p-31)); }
void i32i24(Out d, Sample s, BaTriangularDitherState*) { st24(d, ld<int32_t>(s)); }
void i32i16(Out d, Sample s, BaTriangularDitherState*) { st(d, int16_t(ld<int32_t>(s) >> 16)); }
void i32i16d(Out d, Sample s, BaTriangularDitherState* t) {
    // Halving first keeps the sum with the dither inside 32 bits. One int16 step is then 32768
    // units, just above the dither's peak of 32766. The largest sample plus a dither of 1 shifts
    // down to 32768, which satInt brings back to 32767.
    st(d, satInt<int16_t>(((ld<int32_t>(s) >> 1) + ie(t)) >> 15));
}
void i32i8(Out d, Sample s, BaTriangularDitherState*) { st(d, int8_t(ld<int32_t>(s) >> 24)); }
void i32i8d(Out d, Sample s, BaTriangularDitherState* t) {
    st(d, satInt<int8_t>(((ld<int32_t>(s) >> 1) + ie(t)) >> 23));
}
void i32u8(Out d, Sample s, BaTriangularDitherState*) { st(d, plus128(int8_t(ld<int32_t>(s) >> 24))); }

// int24 sources
void i24f(Out d, Sample s, BaTriangularDitherState*) { st(d, float(double(ld24(s)) * 0x1p-31)); }
void i24i32(Out d, Sample s, BaTriangularDitherState*) { st(d, ld24(s)); }
void i24i16(Out d, Sample s, BaTriangularDitherState*) { st(d, int16_t(ld24(s) >> 16)); }
void i24i16d(Out d, Sample s, BaTriangularDitherState* t) {
    int high = int16_t(ld24(s) >> 16);
    // Only byte 0 lies below the int16 result, and times 128 it is on the halved scale of i32i16d.
    // With s[0] at 0x80, which makes 16384, a dither of 16384 or more adds a step and one below
    // -16384 takes one away.
    st(d, satInt<int16_t>(high + ((int(s[0]) * 128 + ie(t)) >> 15)));
}
void i24i8(Out d, Sample s, BaTriangularDitherState*) { st(d, int8_t(s[2])); }
void i24i8d(Out d, Sample s, BaTriangularDitherState* t) { st(d, satInt<int8_t>(((ld24(s) >> 1) + ie(t)) >> 23)); }
void i24u8(Out d, Sample s, BaTriangularDitherState*) { st(d, uint8_t(s[2] + 128)); }

// int16 sources
void i16f(Out d, Sample s, BaTriangularDitherState*) { st(d, float(ld<int16_t>(s)) * 0x1p-15f); }
void i16i32(Out d, Sample s, BaTriangularDitherState*) { st(d, int32_t(ld<int16_t>(s)) << 16); }
void i16i24(Out d, Sample s, BaTriangularDitherState*) {
    uint16_t v = ld<uint16_t>(s);
    d[0] = 0;
    d[1] = uint8_t(v);
    d[2] = uint8_t(v >> 8);
}
void i16i8(Out d, Sample s, BaTriangularDitherState*) { st(d, int8_t(ld<int16_t>(s) >> 8)); }
void i16u8(Out d, Sample s, BaTriangularDitherState*) { st(d, plus128(int8_t(ld<int16_t>(s) >> 8))); }

// 8-bit sources
int c8(Sample s) { return int8_t(s[0]); }
int u8(Sample s) { return int(s[0]) - 128; }
// R is c8 or u8; both return a value centred on zero, so one template serves both 8-bit formats
// and the output runs from -1 to 0.9921875.
template <int (*R)(Sample)> void b2f(Out d, Sample s, BaTriangularDitherState*) { st(d, float(R(s)) * 0x1p-7f); }
template <int (*R)(Sample)> void b2i32(Out d, Sample s, BaTriangularDitherState*) { st(d, int32_t(R(s)) << 24); }
template <int (*R)(Sample)> void b2i24(Out d, Sample s, BaTriangularDitherState*) {
    d[0] = 0;
    d[1] = 0;
    d[2] = uint8_t(R(s));
}
template <int (*R)(Sample)> void b2i16(Out d, Sample s, BaTriangularDitherState*) { st(d, int16_t(R(s) << 8)); }
void i8u8(Out d, Sample s, BaTriangularDitherState*) { d[0] = uint8_t(s[0] + 128); }
void u8i8(Out d, Sample s, BaTriangularDitherState*) { d[0] = uint8_t(s[0] - 128); }

// ---- [SECTION] the converter loops ----

template <int SB, int DB, Step F>
void convert(void* dst, ptrdiff_t ds, const void* src, ptrdiff_t ss, ptrdiff_t n, BaTriangularDitherState* t) {
    Out d = static_cast<Out>(dst);
    Sample s = static_cast<Sample>(src);
    // Strides count samples, not bytes, so the sample width is multiplied in: int24 output with
    // stride 2 advances 6 bytes. A count of zero or less converts nothing.
    for (ptrdiff_t i = 0; i < n; i++, d += ds * DB, s += ss * SB)
        F(d, s, t);
}

template <int B>
void copy(void* dst, ptrdiff_t ds, const void* src, ptrdiff_t ss, ptrdiff_t n, BaTriangularDitherState*) {
    // A negative count would turn into a huge size in the memmove below.
    if (n <= 0)
        return;
    if (ds == 1 && ss == 1) {
        memmove(dst, src, size_t(n) * B);
        return;
    }
    Out d = static_cast<Out>(dst);
    Sample s = static_cast<Sample>(src);
    for (ptrdiff_t i = 0; i < n; i++, d += ds * B, s += ss * B)
        memcpy(d, s, B);
}

} // namespace

// Positions matter, since baSelectConverter computes them. Float sources have four entries per
// integer target: plain, dithered, clipped, clipped and dithered. Narrowing integer conversions
// come in pairs, plain then dithered; where dither changes nothing the same converter stands
// twice, as at 22 and 23, so that the arithmetic holds.
const BaConverter baConverters[BA_CONVERTER_COUNT] = {
    convert<4, 4, f2f>,            // 0
    convert<4, 4, f2i32<false>>,   // 1
    convert<4, 4, f2i32d<false>>,  // 2
    convert<4, 4, f2i32<true>>,    // 3
    convert<4, 4, f2i32d<true>>,   // 4
    convert<4, 3, f2i24<false>>,   // 5
    convert<4, 3, f2i24d<false>>,  // 6
    convert<4, 3, f2i24<true>>,    // 7
    convert<4, 3, f2i24d<true>>,   // 8
    convert<4, 2, f2i16<false>>,   // 9
    convert<4, 2, f2i16d<false>>,  // 10
    convert<4, 2, f2i16<true>>,    // 11
    convert<4, 2, f2i16d<true>>,   // 12
    convert<4, 1, f2i8<false>>,    // 13
    convert<4, 1, f2i8d<false>>,   // 14
    convert<4, 1, f2i8<true>>,     // 15
    convert<4, 1, f2i8d<true>>,    // 16
    convert<4, 1, f2u8<false>>,    // 17
    convert<4, 1, f2u8d<false>>,   // 18
    convert<4, 1, f2u8<true>>,     // 19
    convert<4, 1, f2u8d<true>>,    // 20
    convert<4, 4, i32f>,           // 21
    convert<4, 3, i32i24>,         // 22
    convert<4, 3, i32i24>,         // 23
    convert<4, 2, i32i16>,         // 24
    convert<4, 2, i32i16d>,        // 25
    convert<4, 1, i32i8>,          // 26
    convert<4, 1, i32i8d>,         // 27
    convert<4, 1, i32u8>,          // 28
    convert<4, 1, i32u8>,          // 29
    convert<3, 4, i24f>,           // 30
    convert<3, 4, i24i32>,         // 31
    convert<3, 2, i24i16>,         // 32
    convert<3, 2, i24i16d>,        // 33
    convert<3, 1, i24i8>,          // 34
    convert<3, 1, i24i8d>,         // 35
    convert<3, 1, i24u8>,          // 36
    convert<3, 1, i24u8>,          // 37
    convert<2, 4, i16f>,           // 38
    convert<2, 4, i16i32>,         // 39
    convert<2, 3, i16i24>,         // 40
    convert<2, 1, i16i8>,          // 41
    convert<2, 1, i16i8>,          // 42
    convert<2, 1, i16u8>,          // 43
    convert<2, 1, i16u8>,          // 44
    convert<1, 4, b2f<c8>>,        // 45
    convert<1, 4, b2i32<c8>>,      // 46
    convert<1, 3, b2i24<c8>>,      // 47
    convert<1, 2, b2i16<c8>>,      // 48
    convert<1, 1, i8u8>,           // 49
    convert<1, 4, b2f<u8>>,        // 50
    convert<1, 4, b2i32<u8>>,      // 51
    convert<1, 3, b2i24<u8>>,      // 52
    convert<1, 2, b2i16<u8>>,      // 53
    convert<1, 1, u8i8>,           // 54
    copy<1>,                       // 55
    copy<2>,                       // 56
    copy<3>,                       // 57
    copy<4>,                       // 58
};

// ---- [SECTION] formats ----

const char* baGetSampleFormatName(BaSampleFormat format) {
    // The order must follow the BaSampleFormat values, as must the sizes below and the rows and
    // columns in baSelectConverter.
    static const char* const names[] = {"float32", "int32", "int24", "int16", "int8", "uint8"};
    return format >= 0 && format <= 5 ? names[format] : nullptr;
}

int baGetSampleSize(BaSampleFormat format) {
    static const int sizes[] = {4, 4, 3, 2, 1, 1};
    return format >= 0 && format <= 5 ? sizes[format] : BA_ERROR_SAMPLE_FORMAT;
}

void baByteSwap(void* data, ptrdiff_t stride, int sampleSize, ptrdiff_t count) {
    if (count <= 0 || sampleSize <= 1)
        return;
    uint8_t* p = static_cast<uint8_t*>(data);
    for (ptrdiff_t i = 0; i < count; i++, p += stride * sampleSize)
        for (int a = 0, b = sampleSize - 1; a < b; a++, b--) {
            uint8_t t = p[a];
            p[a] = p[b];
            p[b] = t;
        }
}

BaConverter baSelectConverter(BaSampleFormat from, BaSampleFormat to, uint8_t clip, uint8_t dither) {
    if (from < 0 || from > 5 || to < 0 || to > 5)
        return nullptr;
    // Reduced to 0 or 1 because both are added into an index below; a raw 255 would point outside
    // baConverters.
    int c = clip ? 1 : 0, d = dither ? 1 : 0;
    // Rows by source format; -1 marks the cells that depend on clip or dither.
    static const signed char table[6][6] = {
        {-1, -1, -1, -1, -1, -1},
        {21, 58, -1, -1, -1, -1},
        {30, 31, 57, -1, -1, -1},
        {38, 39, 40, 56, -1, -1},
        {45, 46, 47, 48, 55, 49},
        {50, 51, 52, 53, 54, 55},
    };
    int index = table[from][to];
    if (index < 0) {
        if (from == BA_SAMPLE_FORMAT_FLOAT32)
            index = to == BA_SAMPLE_FORMAT_FLOAT32 ? (c ? 0 : 58) : 1 + 4 * (to - 1) + 2 * c + d;
        else {
            // The dithered narrowing of int32, int24 and int16: pairs of entries.
            static const signed char base[6][6] = {
                {0, 0, 0, 0, 0, 0},
                {0, 0, 22, 24, 26, 28},
                {0, 0, 0, 32, 34, 36},
                {0, 0, 0, 0, 41, 43},
                {0}, {0},
            };
            // Int24 to int8 with dither gives 34 + 1 = 35. Clip plays no part for integer sources.
            index = base[from][to] + d;
        }
    }
    return baConverters[index];
}

// ---- [SECTION] dither ----

void baInitializeTriangularDitherState(BaTriangularDitherState* state) {
    state->s0 = 0;
    // Both generators use the same multiplier and increment, so the seeds must differ: equal ones
    // would stay equal for ever and the sum would lose its triangular distribution. Fixed seeds
    // also make the sequence repeatable.
    state->r1 = 22222;
    state->r2 = 5555555;
}

int baGenerate16BitTriangularDither(BaTriangularDitherState* state) {
    // Computed as unsigned so that the product wraps by definition instead of overflowing.
    uint32_t r2 = uint32_t(state->r2) * 196314165u + 907633515u;
    uint32_t r1 = uint32_t(state->r1) * 196314165u + 907633515u;
    state->r2 = int32_t(r2);
    state->r1 = int32_t(r1);
    // The shift keeps the top 14 bits of each with their sign, -8192 to 8191, so s lies between
    // -16384 and 16382. The low bits of such a generator repeat after short periods.
    int32_t s = (state->r1 >> 18) + (state->r2 >> 18);
    // Subtracting the previous sum pushes the noise towards high frequencies and bounds the result
    // at 32766 either way. Right after initialization s0 is 0, so the first result is s itself.
    int32_t d = s - state->s0;
    state->s0 = s;
    return d;
}

float baGenerateFloatTriangularDither(BaTriangularDitherState* state) {
    // The peak of 32766 comes out at about 0.99997, so the dither stays short of one whole step.
    return float(double(baGenerate16BitTriangularDither(state)) * 3.0518509447574615e-05);
}
