// Sample formats, converters and dither through the public interface.
#include "brindle_audio.h"

#include <gtest/gtest.h>

#include <math.h>
#include <stdint.h>
#include <string.h>

#include <vector>

namespace {

// Drives the sample converters, byte swapping and dither generators with known samples and
// compares the results with worked values. The enumerators are the format numbers the library
// itself takes, so they go straight to baSelectConverter and baGetSampleSize. Most converter tests
// pass doubles to run, which encodes them into source bytes, calls the converter and decodes what
// it wrote; packing, strides and the low-byte rule are checked on raw buffers instead. Dither
// lives in a state the caller owns and each generated value advances, so a test that initialises
// its own state gets a repeatable sequence.
enum Fmt { F32 = 0, I32 = 1, I24 = 2, I16 = 3, I8 = 4, U8 = 5 };

// Writes one sample of the format: floats as given, integers by value, uint8 raw.
void encode(int fmt, double v, uint8_t* p) {
    // Integer cases cut off any fraction, and the value must fit the format, since converting an
    // out-of-range double to an integer is undefined.
    switch (fmt) {
    case F32: { float f = float(v); memcpy(p, &f, 4); break; }
    case I32: { int32_t i = int32_t(v); memcpy(p, &i, 4); break; }
    // Going through uint32_t keeps the two's complement bits: -8388608 is 0xFF800000 and is stored
    // as 00 00 80, lowest byte first.
    case I24: { uint32_t u = uint32_t(int32_t(v)); p[0] = uint8_t(u); p[1] = uint8_t(u >> 8); p[2] = uint8_t(u >> 16); break; }
    case I16: { int16_t i = int16_t(v); memcpy(p, &i, 2); break; }
    case I8: p[0] = uint8_t(int8_t(v)); break;
    case U8: p[0] = uint8_t(v); break;
    }
}

// Reads one sample back as a double, which holds every float and 32-bit integer exactly, so tests
// can compare results with plain equality.
double decode(int fmt, const uint8_t* p) {
    switch (fmt) {
    case F32: { float f; memcpy(&f, p, 4); return f; }
    case I32: { int32_t i; memcpy(&i, p, 4); return i; }
    // The three bytes fill the top of a 32-bit word, so the shift back down copies the sign: 00 00
    // 80 becomes 0x80000000, then -8388608.
    case I24: return int32_t(uint32_t(p[0]) << 8 | uint32_t(p[1]) << 16 | uint32_t(p[2]) << 24) >> 8;
    case I16: { int16_t i; memcpy(&i, p, 2); return i; }
    case I8: return int8_t(p[0]);
    default: return p[0];
    }
}

// Converts a whole vector through tightly packed buffers. A caller that passes a dither state has
// that state advanced; otherwise a fresh one is used, so repeated runs give the same output.
std::vector<double> run(BaConverter conv, int from, int to, const std::vector<double>& in,
                        BaTriangularDitherState* dither = nullptr) {
    int sb = baGetSampleSize(from), db = baGetSampleSize(to);
    std::vector<uint8_t> src(in.size() * sb), dst(in.size() * db);
    for (size_t i = 0; i < in.size(); i++)
        encode(from, in[i], &src[i * sb]);
    BaTriangularDitherState local;
    baInitializeTriangularDitherState(&local);
    // Both strides are 1, counted in samples and not bytes, and the length is the number of
    // samples.
    conv(dst.data(), 1, src.data(), 1, ptrdiff_t(in.size()), dither ? dither : &local);
    std::vector<double> out(in.size());
    for (size_t i = 0; i < in.size(); i++)
        out[i] = decode(to, &dst[i * db]);
    return out;
}

TEST(SampleFormat, NamesAndSizes) {
    const struct { int fmt; const char* name; int size; } cases[] = {
        {0, "float32", 4}, {1, "int32", 4}, {2, "int24", 3}, {3, "int16", 2}, {4, "int8", 1}, {5, "uint8", 1},
    };
    for (auto& c : cases) {
        EXPECT_STREQ(baGetSampleFormatName(c.fmt), c.name);
        EXPECT_EQ(baGetSampleSize(c.fmt), c.size);
    }
    // One past the last format and one below the first are both refused: the name is null, and the
    // size is an error code that callers must not use as a byte count.
    EXPECT_EQ(baGetSampleFormatName(6), nullptr);
    EXPECT_EQ(baGetSampleFormatName(-1), nullptr);
    EXPECT_EQ(baGetSampleSize(6), BA_ERROR_SAMPLE_FORMAT);
    EXPECT_EQ(baGetSampleSize(-1), BA_ERROR_SAMPLE_FORMAT);
    // Source and destination formats are each checked, here with one of them bad at a time.
    EXPECT_EQ(baSelectConverter(6, 0, 1, 0), nullptr);
    EXPECT_EQ(baSelectConverter(0, -1, 1, 0), nullptr);
}

// Every format pair, as a sink (clip on) or a clip decoder selects it, at
// full positive scale, silence and full negative scale.
TEST(Converter, EveryPairAtTheExtremes) {
    const double M32 = 2147483647.0, N32 = -2147483648.0;
    // Widening an integer shifts it up and doesn't stretch it to the new full scale: int16 32767 *
    // 65536 = 2147418112 in int32. Narrowing keeps the high bits, so 2147483647 >> 16 = 32767. For
    // uint8, silence is 128. Float to int8 and uint8 is symmetric, so -1 gives -127 and 1, not
    // -128 and 0.
    const struct { int from, to; double in[3]; double out[3]; } cases[] = {
        {F32, F32, {1, 0, -1}, {1, 0, -1}},
        {F32, I32, {1, 0, -1}, {2147483646, 0, N32}},
        {F32, I24, {1, 0, -1}, {8388607, 0, -8388608}},
        {F32, I16, {1, 0, -1}, {32766, 0, -32768}},
        {F32, I8, {1, 0, -1}, {127, 0, -127}},
        {F32, U8, {1, 0, -1}, {255, 128, 1}},
        {I32, F32, {M32, 0, N32}, {1, 0, -1}},
        {I32, I32, {M32, 0, N32}, {M32, 0, N32}},
        {I32, I24, {M32, 0, N32}, {8388607, 0, -8388608}},
        {I32, I16, {M32, 0, N32}, {32767, 0, -32768}},
        {I32, I8, {M32, 0, N32}, {127, 0, -128}},
        {I32, U8, {M32, 0, N32}, {255, 128, 0}},
        {I24, F32, {8388607, 0, -8388608}, {8388607.0 / 8388608.0, 0, -1}},
        {I24, I32, {8388607, 0, -8388608}, {2147483392.0, 0, N32}},
        {I24, I24, {8388607, 0, -8388608}, {8388607, 0, -8388608}},
        {I24, I16, {8388607, 0, -8388608}, {32767, 0, -32768}},
        {I24, I8, {8388607, 0, -8388608}, {127, 0, -128}},
        {I24, U8, {8388607, 0, -8388608}, {255, 128, 0}},
        {I16, F32, {32767, 0, -32768}, {32767.0 / 32768.0, 0, -1}},
        {I16, I32, {32767, 0, -32768}, {2147418112.0, 0, N32}},
        {I16, I24, {32767, 0, -32768}, {8388352, 0, -8388608}},
        {I16, I16, {32767, 0, -32768}, {32767, 0, -32768}},
        {I16, I8, {32767, 0, -32768}, {127, 0, -128}},
        {I16, U8, {32767, 0, -32768}, {255, 128, 0}},
        {I8, F32, {127, 0, -128}, {127.0 / 128.0, 0, -1}},
        {I8, I32, {127, 0, -128}, {2130706432.0, 0, N32}},
        {I8, I24, {127, 0, -128}, {8323072, 0, -8388608}},
        {I8, I16, {127, 0, -128}, {32512, 0, -32768}},
        {I8, I8, {127, 0, -128}, {127, 0, -128}},
        {I8, U8, {127, 0, -128}, {255, 128, 0}},
        {U8, F32, {255, 128, 0}, {127.0 / 128.0, 0, -1}},
        {U8, I32, {255, 128, 0}, {2130706432.0, 0, N32}},
        {U8, I24, {255, 128, 0}, {8323072, 0, -8388608}},
        {U8, I16, {255, 128, 0}, {32512, 0, -32768}},
        {U8, I8, {255, 128, 0}, {127, 0, -128}},
        {U8, U8, {255, 128, 0}, {255, 128, 0}},
    };
    for (auto& c : cases) {
        SCOPED_TRACE(testing::Message() << baGetSampleFormatName(c.from) << " -> " << baGetSampleFormatName(c.to));
        // The last two arguments are clip and dither; dither is off so that each result is one
        // exact number.
        BaConverter conv = baSelectConverter(c.from, c.to, 1, 0);
        ASSERT_NE(conv, nullptr);
        std::vector<double> out = run(conv, c.from, c.to, {c.in[0], c.in[1], c.in[2]});
        for (int i = 0; i < 3; i++)
            EXPECT_EQ(out[i], c.out[i]) << "sample " << i;
    }
}

// The float sources without clipping and with dither select their own entries.
TEST(Converter, FloatSourcesByClipAndDither) {
    // Undithered without clipping matches the clipping one inside -1..1.
    for (int to = F32; to <= U8; to++) {
        // The inputs stay just inside the limits, because beyond them the two converters needn't
        // agree.
        std::vector<double> in = {0.999, 0.5, 0.0, -0.25, -0.999};
        EXPECT_EQ(run(baSelectConverter(F32, to, 0, 0), F32, to, in), run(baSelectConverter(F32, to, 1, 0), F32, to, in))
            << baGetSampleFormatName(to);
    }
    // Clipping bounds out-of-range and NaN input; NaN counts as full scale.
    const struct { int to; double big, nan, small; } clip[] = {
        {F32, 1, 1, -1}, {I32, 2147483646, 2147483646, -2147483648.0}, {I16, 32766, 32766, -32768},
        {I8, 127, 127, -127}, {U8, 255, 255, 1}, {I24, 8388607, 8388607, -8388608},
    };
    for (auto& c : clip) {
        // An input of -7.0 must land where -1.0 does, which for int8 is -127 and for uint8 is 1.
        std::vector<double> out = run(baSelectConverter(F32, c.to, 1, 0), F32, c.to, {1.5, NAN, -7.0});
        EXPECT_EQ(out[0], c.big) << baGetSampleFormatName(c.to);
        EXPECT_EQ(out[1], c.nan) << baGetSampleFormatName(c.to);
        EXPECT_EQ(out[2], c.small) << baGetSampleFormatName(c.to);
    }
}

// Dithered float conversion: each sample within about one step of the plain
// result, the average over many samples equal to it.
TEST(Converter, DitherStaysWithinOneStep) {
    // These are the multipliers for dithered output. Int8 uses 126 here, though an undithered 1.0
    // reaches 127.
    const struct { int to; double scale; } cases[] = {{I16, 32766}, {I8, 126}, {I32, 2147483646.0}};
    for (auto& c : cases)
    for (uint8_t clip : {0, 1}) {
        SCOPED_TRACE(testing::Message() << baGetSampleFormatName(c.to) << " clip " << int(clip));
        BaTriangularDitherState st;
        baInitializeTriangularDitherState(&st);
        // One repeated value makes dither the only source of variation. 0.3125 is exact in a
        // float, so for int16 the target is 0.3125 * 32766 = 10239.375.
        std::vector<double> in(20000, 0.3125);
        std::vector<double> out = run(baSelectConverter(F32, c.to, clip, 1), F32, c.to, in, &st);
        double sum = 0;
        double exact = 0.3125 * c.scale;
        for (double v : out) {
            // The second term matters only for int32, where it widens the limit from 2 to about
            // 4.1; for int16 it adds about 0.00003.
            EXPECT_LE(fabs(v - exact), 2.0 + 1e-9 * c.scale);
            sum += v;
        }
        // The target has a fraction that no single integer output can match, so only the mean can
        // come close to it.
        EXPECT_NEAR(sum / double(out.size()), exact, 1.0);
    }
}

// Dithered narrowing of full-scale integers saturates instead of wrapping to
// the opposite sign.
TEST(Converter, DitheredNarrowingSaturates) {
    // Each range is the limit and its neighbour one step inward. A wrapped result, such as 32767 +
    // 1 turning into -32768, falls far outside it.
    const struct { int from, to; double in, lo, hi; } cases[] = {
        {I32, I16, 2147483647.0, 32766, 32767}, {I32, I8, 2147483647.0, 126, 127},
        {I24, I16, 8388607, 32766, 32767}, {I24, I8, 8388607, 126, 127},
        {I32, I16, -2147483648.0, -32768, -32767}, {I24, I8, -8388608, -128, -127},
    };
    for (auto& c : cases) {
        SCOPED_TRACE(testing::Message() << baGetSampleFormatName(c.from) << " -> " << baGetSampleFormatName(c.to));
        BaTriangularDitherState st;
        baInitializeTriangularDitherState(&st);
        // Clip is 0, so saturation has to come from the dithered converter itself. The 4000 equal
        // samples each meet a different point of the dither sequence.
        std::vector<double> out = run(baSelectConverter(c.from, c.to, 0, 1), c.from, c.to, std::vector<double>(4000, c.in), &st);
        for (double v : out) {
            EXPECT_GE(v, c.lo);
            EXPECT_LE(v, c.hi);
        }
    }
}

// int24 to int16 with dither rounds by the low byte: 0x0100 with low byte
// 0xFF stays 256 at e = 0 and becomes 257 at e = 128.
TEST(Converter, Int24ToInt16DitherUsesTheLowByte) {
    BaConverter conv = baSelectConverter(I24, I16, 0, 1);
    for (int e : {0, 128}) {
        BaTriangularDitherState st;
        baInitializeTriangularDitherState(&st);
        // The next sum is read from a copy, so st still has the generator values that will produce
        // that same sum inside the converter.
        BaTriangularDitherState probe = st;
        int first = baGenerate16BitTriangularDither(&probe); // with s0 = 0 this is the next sum
        // A dither value is the new sum less the previous one, held in s0. Storing first - e makes
        // the converter's next value first - (first - e) = e.
        st.s0 = first - e;
        const uint8_t src[3] = {0xFF, 0x00, 0x01};
        int16_t out = 0;
        conv(&out, 1, src, 1, 1, &st);
        // The source is 0x0100FF, just under 257 * 256. Getting 256 at e = 0 shows that the low
        // byte is dropped, not rounded to nearest, unless dither carries it over.
        EXPECT_EQ(out, e == 0 ? 256 : 257);
    }
}

TEST(Converter, Int24PackingAndStrides) {
    // int32 0x12345678 packs its three high bytes, least significant first.
    int32_t words[2] = {0x12345678, -2};
    uint8_t packed[12];
    // The filler shows which bytes the converter touches: a stride of 2 samples is 6 bytes, so
    // bytes 3 to 5 and 9 to 11 must keep 0xEE.
    memset(packed, 0xEE, sizeof packed);
    // Undithered converters can be called with a null dither state, as here. The second word, -2,
    // is 0xFFFFFFFE and packs to FF FF FF.
    baSelectConverter(I32, I24, 0, 0)(packed, 2, words, 1, 2, nullptr);
    const uint8_t expect[12] = {0x56, 0x34, 0x12, 0xEE, 0xEE, 0xEE, 0xFF, 0xFF, 0xFF, 0xEE, 0xEE, 0xEE};
    EXPECT_EQ(memcmp(packed, expect, 12), 0);
    // And back, reading every other 3-byte sample.
    int32_t back[2] = {0, 0};
    baSelectConverter(I24, I32, 0, 0)(back, 1, packed, 2, 2, nullptr);
    // Packing dropped the low byte and it comes back as zero, so 0x78 is lost and -2 returns as
    // 0xFFFFFF00, which is -256.
    EXPECT_EQ(back[0], 0x12345600);
    EXPECT_EQ(back[1], -256);
    // int16 into int24 places its two bytes above a zero byte.
    int16_t s = 0x1234;
    uint8_t three[3];
    baSelectConverter(I16, I24, 0, 0)(three, 1, &s, 1, 1, nullptr);
    EXPECT_EQ(three[0], 0);
    EXPECT_EQ(three[1], 0x34);
    EXPECT_EQ(three[2], 0x12);
}

TEST(Converter, ByteSwap) {
    uint8_t three[12] = {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12};
    // The arguments after the data are stride in samples, bytes per sample and sample count. The
    // middle byte of a 3-byte sample stays in place.
    baByteSwap(three, 2, 3, 2); // samples 0 and 2 of four
    const uint8_t e3[12] = {3, 2, 1, 4, 5, 6, 9, 8, 7, 10, 11, 12};
    EXPECT_EQ(memcmp(three, e3, 12), 0);
    uint32_t w[2] = {0x11223344u, 0xA1B2C3D4u};
    baByteSwap(w, 1, 4, 2);
    EXPECT_EQ(w[0], 0x44332211u);
    EXPECT_EQ(w[1], 0xD4C3B2A1u);
    uint16_t h = 0x1234;
    // A count of 0 must leave the data alone.
    baByteSwap(&h, 1, 2, 0);
    EXPECT_EQ(h, 0x1234);
    uint8_t b[2] = {1, 2};
    // One-byte samples have no order to reverse, so the call changes nothing.
    baByteSwap(b, 1, 1, 2);
    EXPECT_EQ(b[0], 1);
    EXPECT_EQ(b[1], 2);
}

TEST(Dither, TriangularStatistics) {
    BaTriangularDitherState st;
    baInitializeTriangularDitherState(&st);
    // Pins the starting state, which fixes the whole sequence; the statistics below therefore come
    // out the same on each run.
    EXPECT_EQ(st.s0, 0);
    EXPECT_EQ(st.r1, 22222);
    EXPECT_EQ(st.r2, 5555555);
    // The first value is the first sum itself, which lies within ±16384.
    int first = baGenerate16BitTriangularDither(&st);
    // The previous sum starts at 0, so nothing is subtracted from the first one.
    EXPECT_EQ(first, st.s0);
    EXPECT_LE(abs(first), 16384);
    const int N = 200000;
    double sum = 0, sq = 0;
    int lo = 0, hi = 0;
    for (int i = 0; i < N; i++) {
        int d = baGenerate16BitTriangularDither(&st);
        // An assertion that ends the test, so a broken generator doesn't report up to 200000
        // failures.
        ASSERT_GE(d, -32766);
        ASSERT_LE(d, 32766);
        lo = d < lo ? d : lo;
        hi = d > hi ? d : hi;
        sum += d;
        sq += double(d) * d;
    }
    double mean = sum / N, sd = sqrt(sq / N - mean * mean);
    // Each value is a sum less the one before, so the total collapses to the last sum minus the
    // first and the mean stays close to 0.
    EXPECT_LT(fabs(mean), 100.0);
    // Difference of two sums of two uniform terms over ±8192: sd = 16384 / sqrt(3).
    EXPECT_NEAR(sd, 16384.0 / sqrt(3.0), 500.0);
    // Bounds alone would also pass for a generator that barely moves; these two checks need both
    // tails to be reached.
    EXPECT_LT(lo, -25000);
    EXPECT_GT(hi, 25000);

    BaTriangularDitherState fs;
    baInitializeTriangularDitherState(&fs);
    double fsum = 0;
    for (int i = 0; i < N; i++) {
        float f = baGenerateFloatTriangularDither(&fs);
        ASSERT_LE(fabsf(f), 1.0f);
        fsum += f;
    }
    EXPECT_LT(fabs(fsum / N), 0.005);
    // Both generators advance the same state the same way.
    BaTriangularDitherState a, b;
    baInitializeTriangularDitherState(&a);
    baInitializeTriangularDitherState(&b);
    // The factor takes the integer range of ±32766 to just inside ±1. Equal results over ten steps
    // need both states to stay in step.
    for (int i = 0; i < 10; i++)
        EXPECT_FLOAT_EQ(baGenerateFloatTriangularDither(&a), float(baGenerate16BitTriangularDither(&b) * 3.0518509447574615e-05));
}

} // namespace
