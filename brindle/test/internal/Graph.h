// A sink driven directly, standing in for its audio thread: the thread-unsafe
// dispatcher, a float32 stream as libsoundio would open it, and chunks
// rendered on demand. Up messages run at each chunk; the Down ring runs when
// a test says so (or a query drains it).
#pragma once

#include "ba_machine.h"

#include <gtest/gtest.h>

#include <string.h>

#include <vector>

struct Graph {
    BaMachine* sink = nullptr;
    BaSink* s = nullptr;
    SoundIoOutStream stream;
    int channels = 2;

    void open(bool stereo = true, int chunk = 512, int rate = 44100) {
        BaDispatcher* d = nullptr;
        ASSERT_EQ(baNewThreadUnsafeDispatcher(&d), 0);
        ASSERT_EQ(baInitialize(d), 0);
        BaSoundModel* model = nullptr;
        ASSERT_EQ(stereo ? baNewStereoSoundModel(&model) : baNewMonoSoundModel(&model), 0);
        ASSERT_EQ(baNewSink(&sink, model, chunk), 0);
        s = sink->sink;
        memset(&stream, 0, sizeof stream);
        channels = stereo ? 2 : 1;
        stream.layout.channel_count = channels;
        stream.layout.channels[0] = stereo ? SoundIoChannelIdFrontLeft : SoundIoChannelIdFrontCenter;
        stream.layout.channels[1] = SoundIoChannelIdFrontRight;
        if (model->configure)
            model->configure(model, &stream);
        s->sampleRate = rate;
        s->channelCount = channels;
        s->sampleSize = 4;
        s->converter = baSelectConverter(0, 0, 1, 0);
    }
    void close() {
        if (baDispatcher) {
            EXPECT_EQ(baUninitialize(), 0);
        }
    }
    // Interleaved device frames (channels floats each).
    std::vector<float> render(int frames) {
        std::vector<float> out(size_t(frames) * size_t(channels), -7.0f);
        SoundIoChannelArea areas[2];
        for (int c = 0; c < channels; c++)
            areas[c] = {reinterpret_cast<char*>(&out[size_t(c)]), 4 * channels};
        baSinkRender(s, frames, &stream.layout, areas);
        return out;
    }
    void down() { baFlushDownQueueImpl(s); }
};
