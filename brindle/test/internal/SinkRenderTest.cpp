// A sink's chunk loop driven directly, standing in for the audio thread:
// chunking, ramps by exact 512-frame chunks, silence.
#include "ba_machine.h"

#include <gtest/gtest.h>

#include <string.h>

#include <vector>

namespace {

struct Chunk {
    int frames;
    float gainStart, gainEnd;
    double freqStart, freqEnd;
};
std::vector<Chunk> chunks;

void* recordPull(BaSink*, BaDestinationFunc*, float gs, float ge, double fs, double fe, int frames, float* buffer) {
    chunks.push_back({frames, gs, ge, fs, fe});
    buffer[0] = 0.25f; // left of the first frame
    return nullptr;
}

struct Rendering : testing::Test {
    BaMachine* machine = nullptr;
    BaSink* sink = nullptr;
    SoundIoOutStream stream;
    BaDestinationFunc recorder;

    void SetUp() override {
        BaDispatcher* d = nullptr;
        ASSERT_EQ(baNewThreadUnsafeDispatcher(&d), 0);
        ASSERT_EQ(baInitialize(d), 0);
        BaSoundModel* model = nullptr;
        ASSERT_EQ(baNewStereoSoundModel(&model), 0);
        ASSERT_EQ(baNewSink(&machine, model, 512), 0);
        sink = machine->sink;
        // As an open stereo float32 stream at 44100 Hz would leave it.
        memset(&stream, 0, sizeof stream);
        stream.layout.channel_count = 2;
        stream.layout.channels[0] = SoundIoChannelIdFrontLeft;
        stream.layout.channels[1] = SoundIoChannelIdFrontRight;
        model->configure(model, &stream);
        sink->sampleRate = 44100;
        sink->channelCount = 2;
        sink->sampleSize = 4;
        sink->converter = baSelectConverter(0, 0, 1, 0);
        recorder = BaDestinationFunc{&sink->destination, 0, recordPull, nullptr, nullptr};
        sink->destination.audioFunc = &recorder;
        chunks.clear();
    }
    void TearDown() override {
        sink->destination.audioFunc = sink->destination.hostFunc;
        EXPECT_EQ(baUninitialize(), 0);
    }
    std::vector<float> render(int frames) {
        std::vector<float> out(size_t(frames) * 2, -7.0f);
        SoundIoChannelArea areas[2] = {{reinterpret_cast<char*>(&out[0]), 8}, {reinterpret_cast<char*>(&out[1]), 8}};
        baSinkRender(sink, frames, &stream.layout, areas);
        return out;
    }
};

TEST_F(Rendering, ChunksOfAtMostTheChunkSize) {
    std::vector<float> out = render(1000);
    ASSERT_EQ(chunks.size(), 2u);
    EXPECT_EQ(chunks[0].frames, 512);
    EXPECT_EQ(chunks[1].frames, 488);
    // Each chunk starts from a cleared buffer: only its first left sample is set.
    for (size_t i = 0; i < out.size(); i++) {
        bool set = i == 0 || i == 2 * 512;
        EXPECT_EQ(out[i], set ? 0.25f : 0.0f) << i;
    }
}

TEST_F(Rendering, GainRampTakes87ChunksOf512) {
    ASSERT_EQ(baSetGain(machine, 1.0, 0.0f), 0);
    for (int i = 0; i < 90; i++)
        render(512);
    ASSERT_EQ(chunks.size(), 90u);
    EXPECT_EQ(chunks[0].gainStart, 1.0f);
    for (int i = 0; i < 86; i++) {
        EXPECT_GT(chunks[size_t(i)].gainEnd, 0.0f) << i;
        EXPECT_NEAR(chunks[size_t(i)].gainEnd, 1.0 - (i + 1) * 512 / 44100.0, 1e-5) << i;
    }
    EXPECT_EQ(chunks[86].gainEnd, 0.0f); // clamped at the target
    EXPECT_EQ(chunks[87].gainStart, 0.0f);
    EXPECT_EQ(chunks[87].gainEnd, 0.0f);
    EXPECT_EQ(machine->gainRate, 0.0f);
    // Set at once: the next chunk has the value at both ends.
    ASSERT_EQ(baSetGain(machine, 0.0, 0.5f), 0);
    render(512);
    EXPECT_EQ(chunks.back().gainStart, 0.5f);
    EXPECT_EQ(chunks.back().gainEnd, 0.5f);
}

TEST_F(Rendering, FrequencyRampUpwards) {
    ASSERT_EQ(baSetFrequency(machine, 0.5, 2.0), 0);
    for (int i = 0; i < 50; i++)
        render(441);
    // 0.5 s at 441 frames a chunk: 50 chunks of 0.02 each.
    for (int i = 0; i < 50; i++)
        EXPECT_NEAR(chunks[size_t(i)].freqEnd, 1.0 + (i + 1) * 0.02, 1e-9) << i;
    EXPECT_EQ(chunks[49].freqEnd, 2.0);
    render(441);
    EXPECT_EQ(chunks.back().freqStart, 2.0);
    EXPECT_EQ(chunks.back().freqEnd, 2.0);
}

} // namespace
