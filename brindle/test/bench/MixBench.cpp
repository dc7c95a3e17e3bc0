// How many sampler voices one core mixes at 44.1 kHz stereo, and how much
// faster than real time: a sink rendered chunk by chunk as its audio thread
// would, with every voice a looping stereo int16 clip under one mixer.
// "realtime" is seconds of audio mixed per second; voices x realtime is the
// number of voices one core would keep up with.
#include "ba_machine.h"

#include <benchmark/benchmark.h>

#include <math.h>
#include <string.h>

#include <vector>

namespace {

constexpr int RATE = 44100;
constexpr int CHUNK = 512;

struct Bench {
    BaMachine* sink = nullptr;
    SoundIoOutStream stream;
    std::vector<int16_t> clip;
    std::vector<float> out = std::vector<float>(2 * CHUNK);

    Bench(int voices, int clipRate, bool interpolate) {
        BaDispatcher* d = nullptr;
        baNewThreadUnsafeDispatcher(&d);
        baInitialize(d);
        BaSoundModel* model = nullptr;
        baNewStereoSoundModel(&model);
        baNewSink(&sink, model, CHUNK);
        BaSink* s = sink->sink;
        memset(&stream, 0, sizeof stream);
        stream.layout.channel_count = 2;
        stream.layout.channels[0] = SoundIoChannelIdFrontLeft;
        stream.layout.channels[1] = SoundIoChannelIdFrontRight;
        model->configure(model, &stream);
        s->sampleRate = RATE;
        s->channelCount = 2;
        s->sampleSize = 4;
        s->converter = baSelectConverter(BA_SAMPLE_FORMAT_FLOAT32, BA_SAMPLE_FORMAT_FLOAT32, 1, 0);
        // One second of a quiet tone, shared by every voice.
        clip.resize(size_t(2 * clipRate));
        for (int i = 0; i < clipRate; i++)
            clip[size_t(2 * i)] = clip[size_t(2 * i + 1)] = int16_t(300 * sin(i * 0.05));
        BaMachine* mixer = nullptr;
        baNewMixer(&mixer, sink);
        for (int v = 0; v < voices; v++) {
            BaMachine* sampler = nullptr;
            baNewSampler(&sampler, mixer);
            baEnqueueClip(sampler, 0, nullptr, nullptr, 2, clipRate, BA_SAMPLE_FORMAT_INT16, 1, size_t(clipRate),
                          clip.data());
            baSetLooping(sampler, 1);
            baSetInterpolation(sampler, interpolate);
            baSetGain(sampler, 0, 0.01f);
            baPlayAt(sampler, double(v % 97) / 97.0);
            // The Up ring holds 4096 messages: let the audio side take them as they come.
            if (v % 128 == 127)
                render();
        }
        render();
        baFlushDownQueueImpl(s);
    }
    ~Bench() { baUninitialize(); }
    void render() {
        SoundIoChannelArea areas[2] = {{reinterpret_cast<char*>(&out[0]), 8}, {reinterpret_cast<char*>(&out[1]), 8}};
        baSinkRender(sink->sink, CHUNK, &stream.layout, areas);
    }
};

void mix(benchmark::State& state, int clipRate, bool interpolate) {
    int voices = int(state.range(0));
    Bench b(voices, clipRate, interpolate);
    for (auto _ : state) {
        b.render();
        benchmark::DoNotOptimize(b.out.data());
        benchmark::ClobberMemory();
    }
    double audioSeconds = double(state.iterations()) * CHUNK / RATE;
    state.counters["realtime"] = benchmark::Counter(audioSeconds, benchmark::Counter::kIsRate);
    state.counters["voices_rt"] = benchmark::Counter(audioSeconds * voices, benchmark::Counter::kIsRate);
    state.SetItemsProcessed(int64_t(state.iterations()) * CHUNK * voices);
}

// Clips at 48 kHz: every output frame interpolates between two source frames.
void MixResampled(benchmark::State& state) { mix(state, 48000, true); }
// Clips at the sink's rate: one source frame per output frame.
void MixNativeRate(benchmark::State& state) { mix(state, RATE, true); }
// Resampled without interpolation.
void MixResampledNearest(benchmark::State& state) { mix(state, 48000, false); }

BENCHMARK(MixResampled)->RangeMultiplier(4)->Range(1, 4096)->Unit(benchmark::kMicrosecond);
BENCHMARK(MixNativeRate)->RangeMultiplier(4)->Range(1, 4096)->Unit(benchmark::kMicrosecond);
BENCHMARK(MixResampledNearest)->RangeMultiplier(4)->Range(1, 4096)->Unit(benchmark::kMicrosecond);

} // namespace

BENCHMARK_MAIN();
