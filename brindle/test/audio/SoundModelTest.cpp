// Sound models: the stereo role table and the frame mapping into device layouts.
#include "brindle_audio.h"
#include "PrintCapture.h"

#include <gtest/gtest.h>
#include <soundio/soundio.h>

#include <stdarg.h>
#include <string.h>

#include <initializer_list>
#include <string>
#include <vector>

namespace {

// Checks how sound models sort device channels into roles, write mixed frames into a device layout
// and map clip frames into the mix. Device stands in for an output stream: it owns a layout, an
// interleaved float buffer and one area per channel pointing into that buffer. A stereo test
// configures the model with the stream first, because the role table depends on the layout, then
// writes and compares the buffer with the mix. writeFloat wraps the write call and group reads one
// row of the role table. Each test frees the models it creates.
struct Device {
    SoundIoOutStream stream;
    std::vector<float> buffer; // interleaved by frame
    // These point into buffer, so buffer must not be resized after construction, and a copied
    // Device would still have areas aimed at the original's samples.
    std::vector<SoundIoChannelArea> areas;

    Device(std::initializer_list<SoundIoChannelId> ids, int frames) {
        // Zeroing also sets channel_count to 0, which the loop below uses as its append position.
        memset(&stream, 0, sizeof stream);
        for (SoundIoChannelId id : ids)
            stream.layout.channels[stream.layout.channel_count++] = id;
        int n = stream.layout.channel_count;
        // -9 lies outside the range of the mixes used here, so a sample that was never written
        // stands out.
        buffer.assign(size_t(frames * n), -9.0f);
        // Channel ch starts at sample ch and steps over a whole frame. With six channels the step
        // is 24 bytes, so channel 2 has samples 2, 8, 14 and so on.
        for (int ch = 0; ch < n; ch++)
            areas.push_back({reinterpret_cast<char*>(&buffer[ch]), int(n * sizeof(float))});
    }
    float at(int frame, int ch) const { return buffer[size_t(frame * stream.layout.channel_count + ch)]; }
};

// Writes frames from the start of mix, which must hold frames times mixChannels floats. The write
// moves the pointers in d.areas forward, so a second call on the same Device would continue behind
// the first.
void writeFloat(BaSoundModel* m, Device& d, const std::vector<float>& mix, int frames) {
    BaTriangularDitherState st;
    baInitializeTriangularDitherState(&st);
    m->write(m, &d.stream.layout, baSelectConverter(0, 0, 1, 0), &st, 4, 0, frames, mix.data(), d.areas.data());
}

// Each group has a row of nine entries, so group 2 starts at index 18. 0xFF ends a shorter row; a
// full row has no end mark, which is why k < 9 is tested before the entry is read.
std::vector<int> group(const BaSoundModel* m, int g) {
    std::vector<int> out;
    for (int k = 0; k < 9 && m->roles[g * 9 + k] != 0xFF; k++)
        out.push_back(m->roles[g * 9 + k]);
    return out;
}

TEST(StereoModel, RoleTableOfLayouts) {
    using V = std::vector<int>;
    // The expected numbers are positions in the layout, not channel ids. In 5.1 the LFE at 3 joins
    // the front centre at 2. In the last case the right headphone channel counts as right centre,
    // and MsMid at 2 is in no group.
    const struct {
        const char* name;
        std::initializer_list<SoundIoChannelId> ids;
        V left, leftCentre, centre, rightCentre, right;
    } cases[] = {
        {"stereo", {SoundIoChannelIdFrontLeft, SoundIoChannelIdFrontRight}, {0}, {}, {}, {}, {1}},
        {"5.1",
         {SoundIoChannelIdFrontLeft, SoundIoChannelIdFrontRight, SoundIoChannelIdFrontCenter, SoundIoChannelIdLfe,
          SoundIoChannelIdBackLeft, SoundIoChannelIdBackRight},
         {0, 4}, {}, {2, 3}, {}, {1, 5}},
        {"mono centre", {SoundIoChannelIdFrontCenter}, {}, {}, {0}, {}, {}},
        {"centres and headphones",
         {SoundIoChannelIdFrontLeftCenter, SoundIoChannelIdHeadphonesRight, SoundIoChannelIdMsMid,
          SoundIoChannelIdSideLeft},
         {3}, {0}, {}, {1}, {}},
    };
    BaSoundModel* m = nullptr;
    ASSERT_EQ(baNewStereoSoundModel(&m), 0);
    EXPECT_EQ(m->mixChannels, 2);
    EXPECT_EQ(m->vectorSize, 2);
    for (auto& c : cases) {
        SCOPED_TRACE(c.name);
        Device d(c.ids, 1);
        // The same model is configured for one layout after another, so each call must replace the
        // previous table: "mono centre" expects empty left and right groups straight after 5.1
        // filled them.
        m->configure(m, &d.stream);
        EXPECT_EQ(group(m, 0), c.left);
        EXPECT_EQ(group(m, 1), c.leftCentre);
        EXPECT_EQ(group(m, 2), c.centre);
        EXPECT_EQ(group(m, 3), c.rightCentre);
        EXPECT_EQ(group(m, 4), c.right);
    }
    // Ten left channels: the group keeps nine.
    Device wide({SoundIoChannelIdFrontLeft, SoundIoChannelIdBackLeft, SoundIoChannelIdSideLeft,
                 SoundIoChannelIdTopFrontLeft, SoundIoChannelIdTopBackLeft, SoundIoChannelIdFrontLeftWide,
                 SoundIoChannelIdFrontLeftHigh, SoundIoChannelIdTopSideLeft, SoundIoChannelIdLeftLfe,
                 SoundIoChannelIdFrontLeft},
                1);
    // Positions 0 to 8 fill the row in layout order, leaving no room for the last channel at 9 or
    // for a 0xFF mark.
    m->configure(m, &wide.stream);
    EXPECT_EQ(group(m, 0), (V{0, 1, 2, 3, 4, 5, 6, 7, 8}));
    m->free(m);
}

TEST(StereoModel, WritesEveryRoleOfA51Layout) {
    BaSoundModel* m = nullptr;
    ASSERT_EQ(baNewStereoSoundModel(&m), 0);
    Device d({SoundIoChannelIdFrontLeft, SoundIoChannelIdFrontRight, SoundIoChannelIdFrontCenter,
              SoundIoChannelIdLfe, SoundIoChannelIdBackLeft, SoundIoChannelIdBackRight},
             3);
    m->configure(m, &d.stream);
    // Three left and right pairs, whose centre values are 0.4, -0.2 and 0; in the last pair the
    // sides cancel out.
    std::vector<float> mix = {0.2f, 0.6f, -0.4f, 0.0f, 1.0f, -1.0f};
    writeFloat(m, d, mix, 3);
    for (int f = 0; f < 3; f++) {
        float l = mix[2 * f], r = mix[2 * f + 1];
        EXPECT_FLOAT_EQ(d.at(f, 0), l);
        EXPECT_FLOAT_EQ(d.at(f, 1), r);
        EXPECT_FLOAT_EQ(d.at(f, 2), 0.5f * (l + r));
        EXPECT_FLOAT_EQ(d.at(f, 3), 0.5f * (l + r));
        EXPECT_FLOAT_EQ(d.at(f, 4), l);
        EXPECT_FLOAT_EQ(d.at(f, 5), r);
    }
    // Every written area has moved on by the chunk.
    for (int ch = 0; ch < 6; ch++)
        EXPECT_EQ(d.areas[size_t(ch)].ptr, reinterpret_cast<char*>(&d.buffer[size_t(ch)]) + 3 * 6 * 4);
    m->free(m);
}

TEST(StereoModel, CentreMixesAndUnusedChannels) {
    BaSoundModel* m = nullptr;
    ASSERT_EQ(baNewStereoSoundModel(&m), 0);
    // Long enough that the mixed signals are made in more than one block.
    const int frames = 700;
    Device d({SoundIoChannelIdFrontLeftCenter, SoundIoChannelIdFrontRightCenter, SoundIoChannelIdAux}, frames);
    m->configure(m, &d.stream);
    std::vector<float> mix;
    for (int f = 0; f < frames; f++) {
        // The left pattern repeats every 7 frames and the right every 5, so the pair repeats only
        // after 35. A block that started at the wrong frame would show up unless it was off by a
        // multiple of 35.
        mix.push_back(float(f % 7) / 7.0f);
        mix.push_back(-float(f % 5) / 5.0f);
    }
    writeFloat(m, d, mix, frames);
    for (int f = 0; f < frames; f++) {
        float l = mix[size_t(2 * f)], r = mix[size_t(2 * f + 1)];
        ASSERT_FLOAT_EQ(d.at(f, 0), 0.75f * l + 0.25f * r) << f;
        ASSERT_FLOAT_EQ(d.at(f, 1), 0.25f * l + 0.75f * r) << f;
        ASSERT_EQ(d.at(f, 2), -9.0f) << f; // in no group: neither written nor advanced
    }
    EXPECT_EQ(d.areas[2].ptr, reinterpret_cast<char*>(&d.buffer[2]));
    m->free(m);
}

TEST(StereoModel, ByteSwappedInt16) {
    BaSoundModel* m = nullptr;
    ASSERT_EQ(baNewStereoSoundModel(&m), 0);
    SoundIoOutStream stream;
    memset(&stream, 0, sizeof stream);
    stream.layout.channel_count = 2;
    stream.layout.channels[0] = SoundIoChannelIdFrontLeft;
    stream.layout.channels[1] = SoundIoChannelIdFrontRight;
    m->configure(m, &stream);
    uint8_t out[4];
    // Two interleaved 16-bit channels: each area steps 4 bytes per frame, and the right one starts
    // 2 bytes in.
    SoundIoChannelArea areas[2] = {{reinterpret_cast<char*>(out), 4}, {reinterpret_cast<char*>(out + 2), 4}};
    float mix[2] = {1.0f, -1.0f};
    BaTriangularDitherState st;
    baInitializeTriangularDitherState(&st);
    m->write(m, &stream.layout, baSelectConverter(0, 3, 1, 0), &st, 2, 1, 1, mix, areas);
    // 32766 = 0x7FFE and -32768 = 0x8000, most significant byte first.
    EXPECT_EQ(out[0], 0x7F);
    EXPECT_EQ(out[1], 0xFE);
    EXPECT_EQ(out[2], 0x80);
    EXPECT_EQ(out[3], 0x00);
    m->free(m);
}

TEST(SoundModel, FrameMapping) {
    BaSoundModel *stereo = nullptr, *mono = nullptr;
    ASSERT_EQ(baNewStereoSoundModel(&stereo), 0);
    ASSERT_EQ(baNewMonoSoundModel(&mono), 0);
    EXPECT_EQ(mono->mixChannels, 1);
    EXPECT_EQ(mono->roles, nullptr);
    // The mono model has no configure function, so code that handles both kinds of model must
    // check for null before calling it.
    EXPECT_EQ(mono->configure, nullptr);

    // A mono clip reaches both stereo sides with the same gain; a third channel is ignored.
    float one[1] = {0.8f}, three[3] = {0.2f, 0.4f, 9.0f};
    float lr[2] = {0.0f, 0.0f};
    stereo->mapFrame(stereo, 0.5f, 1, nullptr, one, lr);
    EXPECT_FLOAT_EQ(lr[0], 0.4f);
    EXPECT_FLOAT_EQ(lr[1], 0.4f);
    // mapFrame adds to the output instead of replacing it: the 0.4 left by the first call makes
    // 0.2 + 0.4 = 0.6 and 0.4 + 0.4 = 0.8.
    stereo->mapFrame(stereo, 1.0f, 3, nullptr, three, lr);
    EXPECT_FLOAT_EQ(lr[0], 0.6f);
    EXPECT_FLOAT_EQ(lr[1], 0.8f);
    // Through a 2 x 2 matrix: swap the sides.
    float swap[4] = {0.0f, 1.0f, 1.0f, 0.0f}, two[2] = {0.25f, 0.75f}, out[2] = {0.0f, 0.0f};
    // With gain 2 the left output is 2 * 0.75 and the right 2 * 0.25. This matrix is symmetric, so
    // the result does not tell row order from column order.
    stereo->mapFrameVector(stereo, 2.0f, 2, swap, two, out);
    EXPECT_FLOAT_EQ(out[0], 1.5f);
    EXPECT_FLOAT_EQ(out[1], 0.5f);

    // Mono averages the channels; with a vector it weights them.
    float m1 = 0.0f;
    mono->mapFrame(mono, 1.0f, 2, nullptr, two, &m1);
    EXPECT_FLOAT_EQ(m1, 0.5f);
    float w[2] = {1.0f, -1.0f}, m2 = 0.0f;
    // The weighted sum is not divided by the channel count: 0.5 * (0.25 - 0.75) = -0.25.
    mono->mapFrameVector(mono, 0.5f, 2, w, two, &m2);
    EXPECT_FLOAT_EQ(m2, -0.25f);

    // add sums whole mix buffers.
    float src[4] = {1, 2, 3, 4}, dst[4] = {1, 1, 1, 1};
    // The count is in frames, so stereo adds 4 floats and leaves dst at 2, 3, 4, 5. The mono call
    // below adds only the first 2.
    stereo->add(stereo, 2, src, dst);
    EXPECT_FLOAT_EQ(dst[3], 5.0f);
    mono->add(mono, 2, src, dst);
    EXPECT_FLOAT_EQ(dst[1], 5.0f);
    EXPECT_FLOAT_EQ(dst[2], 4.0f); // beyond two mono frames: untouched
    stereo->free(stereo);
    mono->free(mono);
}


TEST(MonoModel, EveryDeviceChannelCarriesTheSignal) {
    BaSoundModel* m = nullptr;
    ASSERT_EQ(baNewMonoSoundModel(&m), 0);
    Device d({SoundIoChannelIdFrontLeft, SoundIoChannelIdFrontRight}, 2);
    std::vector<float> mix = {0.5f, -0.25f};
    // No configure call comes first, since the mono model has none and needs no role table.
    writeFloat(m, d, mix, 2);
    for (int f = 0; f < 2; f++) {
        EXPECT_FLOAT_EQ(d.at(f, 0), mix[size_t(f)]);
        EXPECT_FLOAT_EQ(d.at(f, 1), mix[size_t(f)]);
    }
    // A step that is not a whole number of samples is reported through the print hook.
    PrintCapture print;
    uint8_t raw[16] = {};
    // A step of 6 bytes leaves 2 over when divided by the 4-byte sample size.
    SoundIoChannelArea odd[2] = {{reinterpret_cast<char*>(raw), 6}, {reinterpret_cast<char*>(raw + 12), 6}};
    SoundIoChannelLayout one = d.stream.layout;
    one.channel_count = 1;
    BaTriangularDitherState st;
    baInitializeTriangularDitherState(&st);
    float x = 0.0f;
    m->write(m, &one, baSelectConverter(0, 0, 1, 0), &st, 4, 0, 1, &x, odd);
    // The comparison is exact, so a second message or a different location in the text would fail.
    // The write also has to return after reporting, or the model could not be freed.
    EXPECT_EQ(print.text(), "Assertion (dst[ch].step % bytesPerSample) == 0 failed @ src/ba_mono : 35\n");
    m->free(m);
}

} // namespace
