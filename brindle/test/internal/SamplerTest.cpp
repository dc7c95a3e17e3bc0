// Samplers and mixers on a sink rendered chunk by chunk: resampling and
// interpolation, formats, loops and the loop start, positioning, channel
// matrices and their fades, mixers' factors, and the host state the Down
// notices leave behind.
#include "Graph.h"
#include "PrintCapture.h"
#include "ba_sampler.h"

#include <math.h>
#include <stdarg.h>

#include <string>

namespace {

// Log of the release callbacks: how many ran, and the data pointers in the order they came.
struct Released {
    int count = 0;
    std::vector<void*> data;
};
// Global because enqueue hands the callback no user pointer through which it could find a log of
// its own.
Released released;
void noteRelease(void* data, void*) {
    released.count++;
    released.data.push_back(data);
}

// Common ground for the tests below. They play both sides in one thread: host calls change the
// sampler, render(n) runs the audio side and returns n stereo frames with left at 2 * i and right
// at 2 * i + 1, and down() runs the notices the audio side left for the host.
struct Sampling : testing::Test, Graph {
    void SetUp() override {
        open();
        // Every test starts counting at zero, whatever an earlier one released.
        released = Released{};
    }
    void TearDown() override { close(); }
    // Without a parent the sampler goes straight under the sink. A failed creation is recorded but
    // does not end the test.
    BaMachine* sampler(BaMachine* parent = nullptr) {
        BaMachine* m = nullptr;
        EXPECT_EQ(baNewSampler(&m, parent ? parent : sink), 0);
        return m;
    }
    // The clip uses the vector's own memory, so the vector must not grow or go away while the clip
    // is queued. The frame count is the size divided by the channels: 2 floats with 2 channels are
    // one frame. A failed ASSERT returns from this helper only, not from the test that called it.
    void enqueue(BaMachine* m, std::vector<float>& data, int ch, double rate, uint8_t consume = 0) {
        ASSERT_EQ(baEnqueueClip(m, consume, noteRelease, nullptr, ch, rate, BA_SAMPLE_FORMAT_FLOAT32, 1,
                                data.size() / size_t(ch), data.data()),
                  0);
    }
    // A sample's value tells its frame number, so a test can read the playing position from the
    // output. Steps that are powers of two keep the values exact.
    static std::vector<float> ramp(int n, float step) {
        std::vector<float> v(static_cast<size_t>(n));
        for (int k = 0; k < n; k++)
            v[size_t(k)] = float(k) * step;
        return v;
    }
};

// The sink runs at 44100, so a clip at 22050 moves half a frame per output frame. The 100 frames
// rendered get as far as 49.5 and stay clear of the end at 64.
TEST_F(Sampling, HalfRateClipWithAndWithoutInterpolation) {
    std::vector<float> clip = ramp(64, 1.0f / 64);
    for (uint8_t interpolate : {1, 0}) {
        BaMachine* m = sampler();
        enqueue(m, clip, 1, 22050);
        ASSERT_EQ(baSetInterpolation(m, interpolate), 0);
        EXPECT_EQ(baGetInterpolation(m), interpolate);
        ASSERT_EQ(baPlay(m), 0);
        std::vector<float> out = render(100);
        // At i = 3 the position is 1.5: interpolated that is 3/128, halfway between 1/64 and 2/64.
        // Without interpolation the integer division 3 / 2 picks frame 1, which is 1/64.
        for (int i = 0; i < 100; i++) {
            // Half a source frame per output frame: every second frame lies halfway.
            float expected = interpolate ? float(i) / 128 : float(i / 2) / 64;
            EXPECT_FLOAT_EQ(out[size_t(2 * i)], expected) << int(interpolate) << " " << i;
            EXPECT_EQ(out[size_t(2 * i + 1)], out[size_t(2 * i)]) << "a mono clip reaches both sides";
        }
        // The order matters: the delete only asks, render lets the audio side drop the sampler,
        // and down() then runs the release that is counted after the loop.
        ASSERT_EQ(baDeleteSampler(m), 0);
        render(1);
        down();
    }
    EXPECT_EQ(released.count, 2);
}

// Integers are divided by half their range: the INT24 bytes 00 00 E0 are -0x200000, and over
// 0x800000 that is -0.25. UINT8 is centred on 128, so 0xC0 gives 64/128 = 0.5. The quotients are
// exact in a float, so the test compares with EXPECT_EQ.
TEST_F(Sampling, EveryFormatDecodesToFullScale) {
    const struct {
        BaSampleFormat format;
        std::vector<uint8_t> bytes; // one sample, little-endian
        float expected;
    } cases[] = {
        {BA_SAMPLE_FORMAT_FLOAT32, {0x00, 0x00, 0x00, 0x3F}, 0.5f},
        {BA_SAMPLE_FORMAT_INT32, {0x00, 0x00, 0x00, 0x40}, 0.5f},
        {BA_SAMPLE_FORMAT_INT32, {0x00, 0x00, 0x00, 0x80}, -1.0f},
        {BA_SAMPLE_FORMAT_INT24, {0x00, 0x00, 0x40}, 0.5f},
        {BA_SAMPLE_FORMAT_INT24, {0x00, 0x00, 0xE0}, -0.25f},
        {BA_SAMPLE_FORMAT_INT16, {0x00, 0x40}, 0.5f},
        {BA_SAMPLE_FORMAT_INT16, {0x00, 0x80}, -1.0f},
        {BA_SAMPLE_FORMAT_INT8, {0x40}, 0.5f},
        {BA_SAMPLE_FORMAT_INT8, {0xC0}, -0.5f},
        {BA_SAMPLE_FORMAT_UINT8, {0xC0}, 0.5f},
        {BA_SAMPLE_FORMAT_UINT8, {0x80}, 0.0f},
        {BA_SAMPLE_FORMAT_UINT8, {0x00}, -1.0f},
    };
    for (auto& c : cases) {
        BaMachine* m = sampler();
        // The table is const and the call takes a writable buffer, so each case plays a copy.
        std::vector<uint8_t> data = c.bytes;
        // The clip is consumed when it has played, which is why the queue size below is 0 while
        // the processed count is 1.
        ASSERT_EQ(baEnqueueClip(m, 1, nullptr, nullptr, 1, 44100, c.format, 1, 1, data.data()), 0);
        ASSERT_EQ(baPlay(m), 0);
        std::vector<float> out = render(2);
        EXPECT_EQ(out[0], c.expected) << baGetSampleFormatName(c.format);
        EXPECT_EQ(out[2], 0.0f) << "one frame, then nothing";
        down();
        EXPECT_EQ(baGetState(m), BA_SAMPLER_STOPPED);
        EXPECT_EQ(baGetClipQueueSize(m), 0);
        EXPECT_EQ(baGetProcessedClips(m), 1);
        ASSERT_EQ(baDeleteSampler(m), 0);
        render(1);
        down();
    }
}

// The caller's own array is rewritten in place, both channels of the one frame, without any
// rendering. A buffer passed with 0 for the byte order therefore has to be writable.
TEST_F(Sampling, ForeignByteOrderIsSwappedBeforeTheCallReturns) {
    BaMachine* m = sampler();
    int16_t data[2] = {0x0102, 0x4000};
    ASSERT_EQ(baEnqueueClip(m, 0, nullptr, nullptr, 2, 44100, BA_SAMPLE_FORMAT_INT16, 0, 1, data), 0);
    EXPECT_EQ(data[0], 0x0201);
    EXPECT_EQ(data[1], 0x0040);
}

// The clip's 100 frames are no multiple of 0.75, so a wrap must keep what is left over. Output
// frame 133 is at 99.75, between the last frame and the first, and frame 134 is at 0.5, not at 0.
TEST_F(Sampling, LoopingCarriesTheFractionAndCountsEveryPass) {
    BaMachine* m = sampler();
    std::vector<float> clip = ramp(100, 1.0f / 1024);
    enqueue(m, clip, 1, 33075); // three quarters of a frame per output frame
    ASSERT_EQ(baSetLooping(m, 1), 0);
    EXPECT_EQ(baGetLooping(m), 1);
    ASSERT_EQ(baPlay(m), 0);
    std::vector<float> out = render(1000);
    for (int i = 0; i < 1000; i++) {
        double at = fmod(0.75 * i, 100.0);
        int p = int(at);
        double frac = at - p;
        // At the last frame the next one is the head again.
        float b = clip[size_t((p + 1) % 100)], a = clip[size_t(p)];
        EXPECT_FLOAT_EQ(out[size_t(2 * i)], float(a + frac * (b - a))) << i;
    }
    EXPECT_EQ(baGetProcessedClips(m), 7); // 750 frames played: seven whole passes
    EXPECT_EQ(baGetState(m), BA_SAMPLER_PLAYING);
}

// The queue is 22050 source frames long and lasts 88200 output frames. The loop start of 1.5 s is
// source frame 16537.5, which is 5512.5 in the second clip, so later passes take only half a
// second, or 22050 output frames.
TEST_F(Sampling, LoopStartGoesOnInTheSecondClip) {
    BaMachine* m = sampler();
    // Two clips of one second at a quarter of the sink's rate.
    std::vector<float> first(11025, 0.125f), second = ramp(11025, 0x1p-16f);
    enqueue(m, first, 1, 11025);
    enqueue(m, second, 1, 11025);
    ASSERT_EQ(baSetLooping(m, 1), 0);
    ASSERT_EQ(baSetLoopStart(m, 1.5), 0);
    EXPECT_EQ(baGetLoopStart(m), 1.5);
    ASSERT_EQ(baPlay(m), 0);
    std::vector<float> out = render(88200 + 4);
    EXPECT_EQ(out[2 * 100], 0.125f);
    EXPECT_FLOAT_EQ(out[2 * 88196], float(11024.0 / 65536));
    // Between the last frame and, looping, the first frame of the queue.
    EXPECT_FLOAT_EQ(out[2 * 88199], float(11024.0 / 65536 + 0.75 * (0.125 - 11024.0 / 65536)));
    // Each wrap goes on half a second into the second clip.
    for (int j = 0; j < 4; j++)
        EXPECT_FLOAT_EQ(out[size_t(2 * (88200 + j))], float((5512.5 + 0.25 * j) / 65536)) << j;
    // Both clips have finished once. From now on only the second plays, so the next wrap adds one,
    // not two.
    EXPECT_EQ(baGetProcessedClips(m), 2);
    // Four frames of this pass were rendered above, so 22050 - 4 more lead up to the next wrap,
    // and the last two lie behind it.
    out = render(22050 - 4 + 2);
    EXPECT_FLOAT_EQ(out[size_t(2 * (22050 - 4))], float(5512.5 / 65536));
    EXPECT_EQ(baGetProcessedClips(m), 3);
    // Negative loop starts count as 0.
    ASSERT_EQ(baSetLoopStart(m, -2), 0);
    EXPECT_EQ(baGetLoopStart(m), 0.0);
}

// Looping has nothing to go back to once the only clip has been consumed. The sampler must then
// stop rather than play released data.
TEST_F(Sampling, ConsumedLoopingClipIsReleasedAndStops) {
    BaMachine* m = sampler();
    std::vector<float> clip(10, 0.5f);
    enqueue(m, clip, 1, 44100, 1);
    ASSERT_EQ(baSetLooping(m, 1), 0);
    ASSERT_EQ(baPlay(m), 0);
    std::vector<float> out = render(20);
    EXPECT_EQ(out[2 * 9], 0.5f);
    EXPECT_EQ(out[2 * 10], 0.0f);
    // Asking for the state also runs the waiting notices, so the release can be checked next
    // without a call to down().
    EXPECT_EQ(baGetState(m), BA_SAMPLER_STOPPED);
    EXPECT_EQ(released.count, 1);
    EXPECT_EQ(released.data[0], clip.data());
    EXPECT_EQ(baGetClipQueueSize(m), 0);
    EXPECT_EQ(baGetProcessedClips(m), 1);
}

// The queue is three seconds long and 5.0 s lies beyond it. Without looping the sampler goes
// silent and stops; with looping it keeps sounding. Since the clips are constant, the first part
// shows that something plays, not from where.
TEST_F(Sampling, PositioningPastTheEnd) {
    std::vector<float> clip(44100, 0.25f);
    for (uint8_t looping : {0, 1}) {
        BaMachine* m = sampler();
        for (int i = 0; i < 3; i++)
            enqueue(m, clip, 1, 44100);
        ASSERT_EQ(baSetLooping(m, looping), 0);
        ASSERT_EQ(baPlayAt(m, 5.0), 0);
        EXPECT_EQ(baGetState(m), BA_SAMPLER_PLAYING); // until the audio side has seen it
        std::vector<float> out = render(4);
        EXPECT_EQ(baGetState(m), looping ? BA_SAMPLER_PLAYING : BA_SAMPLER_STOPPED) << int(looping);
        EXPECT_EQ(out[0], looping ? 0.25f : 0.0f);
        // Inside the queue: 2.5 s is half way through the third clip.
        ASSERT_EQ(baPlayAt(m, 2.5), 0);
        // One frame has been played, so the position, counted within the clip, is 0.5 * 44100 + 1
        // = 22051. In the pass without looping this also shows that a stopped sampler can be
        // started again.
        render(1);
        EXPECT_EQ(reinterpret_cast<BaSampler*>(m)->current, reinterpret_cast<BaSampler*>(m)->tail);
        EXPECT_EQ(reinterpret_cast<BaSampler*>(m)->position, 22051.0);
        ASSERT_EQ(baDeleteSampler(m), 0);
        render(1);
        down();
    }
}

// The host's count goes to 0 inside the call, before the audio side has seen the reset. After that
// only passes of the new run count: 64 * 2 + 1 frames make 2.
TEST_F(Sampling, PlayResetRestartsTheCount) {
    BaMachine* m = sampler();
    std::vector<float> clip(64, 0.25f);
    enqueue(m, clip, 1, 44100);
    ASSERT_EQ(baSetLooping(m, 1), 0);
    ASSERT_EQ(baPlay(m), 0);
    render(64 * 5);
    EXPECT_EQ(baGetProcessedClips(m), 5);
    ASSERT_EQ(baPlayReset(m, 0), 0);
    EXPECT_EQ(baGetProcessedClips(m), 0); // at once
    render(64 * 2 + 1);
    EXPECT_EQ(baGetProcessedClips(m), 2);
    // A reset that finds nothing to play still restarts the count.
    ASSERT_EQ(baClearClipQueue(m), 0);
    ASSERT_EQ(baPlayReset(m, 0), 0);
    render(1);
    EXPECT_EQ(baGetProcessedClips(m), 0);
    EXPECT_EQ(baGetState(m), BA_SAMPLER_STOPPED);
    EXPECT_EQ(released.count, 1);
}

// The notice of the first run is still waiting when the reset is made. If it were counted when it
// is finally run, the first check would read 1 instead of 0.
TEST_F(Sampling, PlayResetForgetsAClipFinishedBeforeIt) {
    BaMachine* m = sampler();
    std::vector<float> clip(64, 0.25f);
    enqueue(m, clip, 1, 44100);
    ASSERT_EQ(baPlay(m), 0);
    render(100); // plays to its end; the finished notice waits in the Down ring
    ASSERT_EQ(baPlayReset(m, 0), 0);
    render(1); // positioned again, nothing finished since
    EXPECT_EQ(baGetProcessedClips(m), 0);
    // Together with the frame above this makes 65, enough to pass the end at 64 once.
    render(64);
    EXPECT_EQ(baGetProcessedClips(m), 1);
}

// The matrix has a row for each clip channel and a column for each side, so a mono clip needs one
// row of two. The fade moves the sound from left to right while the clip stays at 0.5.
TEST_F(Sampling, ChannelMatrixFadeReachesItsTargets) {
    BaMachine* m = sampler();
    std::vector<float> clip(44100, 0.5f);
    enqueue(m, clip, 1, 44100);
    const float left[2] = {1, 0}, right[2] = {0, 1};
    EXPECT_EQ(baSetChannelMatrix(m, 0.1, 1, 2, left), 0); // the first matrix does not fade
    ASSERT_EQ(baPlay(m), 0);
    std::vector<float> out = render(512);
    EXPECT_EQ(out[2 * 511], 0.5f);
    EXPECT_EQ(out[2 * 511 + 1], 0.0f);
    ASSERT_EQ(baSetChannelMatrix(m, 0.1, 1, 2, right), 0);
    // 0.1 s is 4410 frames: eight whole chunks, the ninth reaches the targets.
    std::vector<float> all;
    // Whole chunks of 512 matter here: 4410 lies inside the ninth, from 4096 to 4607, and that
    // chunk spreads the rest of the fade over all its frames.
    for (int c = 0; c < 10; c++) {
        out = render(512);
        all.insert(all.end(), out.begin(), out.end());
    }
    // The left side falls in a straight line from 0.5. The stride of 97 does not divide 512, so
    // the checks land at different places in each chunk.
    for (int i = 0; i < 8 * 512; i += 97)
        EXPECT_NEAR(all[size_t(2 * i)], 0.5 * (1 - i / 4410.0), 2e-4) << i;
    // The last frame of that chunk is one step short of the targets.
    EXPECT_NEAR(all[2 * (9 * 512 - 1)], 0.0, 1e-4);
    // At frame 4096 the left side is still at about 0.036. Spread over 512 frames that makes steps
    // of about 0.00007, which is why the tolerance of 0.0001 covers a frame one step short.
    EXPECT_NEAR(all[2 * (9 * 512 - 1) + 1], 0.5, 1e-4);
    EXPECT_EQ(all[2 * (9 * 512)], 0.0f);
    EXPECT_EQ(all[2 * (9 * 512) + 1], 0.5f);
    BaChannelMatrix* mx = reinterpret_cast<BaSampler*>(m)->audioMatrix;
    // With the fade over, the field reads -1 rather than 0.
    EXPECT_EQ(mx->fade, -1.0);
    EXPECT_EQ(mx->current, mx->target);
    // Cleared: the model maps the mono clip to both sides again.
    ASSERT_EQ(baClearChannelMatrix(m), 0);
    out = render(1);
    EXPECT_EQ(out[0], 0.5f);
    EXPECT_EQ(out[1], 0.5f);
}

// The values are stored row by row: row 0 sends channel 0 to the right, row 1 sends channel 1 to
// the left. The one frame 0.25, 0.5 therefore comes out as 0.5, 0.25.
TEST_F(Sampling, StereoClipThroughAMatrixRow) {
    BaMachine* m = sampler();
    std::vector<float> clip = {0.25f, 0.5f};
    enqueue(m, clip, 2, 44100);
    const float swap[4] = {0, 1, 1, 0}; // channel 0 to the right, channel 1 to the left
    ASSERT_EQ(baSetChannelMatrix(m, 0, 2, 2, swap), 0);
    ASSERT_EQ(baPlay(m), 0);
    std::vector<float> out = render(1);
    EXPECT_EQ(out[0], 0.5f);
    EXPECT_EQ(out[1], 0.25f);
}

// The frequencies of mixer and sampler multiply, so 0.5 and 2.0 cancel out and the clip runs at
// its own speed. The gain scales the samples without touching the position.
TEST_F(Sampling, MixerFactors) {
    std::vector<float> clip = ramp(400, 1.0f / 1024);
    const struct {
        double mixerFrequency, samplerFrequency;
        float mixerGain;
        double framesPerFrame;
    } cases[] = {
        {2.0, 1.0, 1.0f, 2.0},
        {0.5, 2.0, 1.0f, 1.0},
        {1.0, 1.0, 0.5f, 1.0},
        {1.0, 0.0, 1.0f, 0.0},
    };
    for (auto& c : cases) {
        BaMachine* mixer = nullptr;
        ASSERT_EQ(baNewMixer(&mixer, sink), 0);
        BaMachine* m = sampler(mixer);
        enqueue(m, clip, 1, 44100);
        // Without interpolation an output frame equals exactly one clip frame, so it can be
        // compared with the clip by index.
        ASSERT_EQ(baSetInterpolation(m, 0), 0);
        ASSERT_EQ(baSetFrequency(mixer, 0, c.mixerFrequency), 0);
        ASSERT_EQ(baSetFrequency(m, 0, c.samplerFrequency), 0);
        ASSERT_EQ(baSetGain(mixer, 0, c.mixerGain), 0);
        ASSERT_EQ(baPlay(m), 0);
        std::vector<float> out = render(100);
        for (int i = 0; i < 100; i += 9)
            EXPECT_FLOAT_EQ(out[size_t(2 * i)], c.mixerGain * clip[size_t(i * c.framesPerFrame)])
                << c.mixerFrequency << " " << c.samplerFrequency << " " << i;
        // The sampler is not deleted by itself: it goes with its mixer, and its clip is released
        // too, which the count of 4 after the loop confirms.
        ASSERT_EQ(baDeleteMixer(mixer), 0);
        render(1);
        down();
    }
    EXPECT_EQ(released.count, 4);
}

// A gain of 0 must not let the audio side skip the samplers below the mixer. If it did, the 300
// frames would never be finished, the clip never released, and the sampler would go on reading as
// playing.
TEST_F(Sampling, SilentMixerStillPlaysItsClipsToTheEnd) {
    BaMachine* mixer = nullptr;
    ASSERT_EQ(baNewMixer(&mixer, sink), 0);
    ASSERT_EQ(baSetGain(mixer, 0, 0.0f), 0);
    BaMachine* m = sampler(mixer);
    std::vector<float> clip(300, 0.5f);
    enqueue(m, clip, 1, 44100, 1);
    ASSERT_EQ(baPlay(m), 0);
    std::vector<float> out = render(512);
    EXPECT_EQ(out[0], 0.0f);
    down();
    EXPECT_EQ(released.count, 1);
    EXPECT_EQ(baGetState(m), BA_SAMPLER_STOPPED);
}

// The delete has to reach down two levels: sampler a is under the outer mixer, b under the inner
// one. While both play, their 0.25 add up to 0.5.
TEST_F(Sampling, DeletingAMixerReleasesItsSamplersAndTheirClips) {
    BaMachine* outer = nullptr;
    BaMachine* inner = nullptr;
    ASSERT_EQ(baNewMixer(&outer, sink), 0);
    ASSERT_EQ(baNewMixer(&inner, outer), 0);
    std::vector<float> clip(1000, 0.25f);
    BaMachine* a = sampler(outer);
    BaMachine* b = sampler(inner);
    enqueue(a, clip, 1, 44100);
    enqueue(a, clip, 1, 44100);
    enqueue(b, clip, 1, 44100);
    ASSERT_EQ(baPlay(a), 0);
    ASSERT_EQ(baPlay(b), 0);
    std::vector<float> out = render(10);
    EXPECT_EQ(out[0], 0.5f);
    ASSERT_EQ(baDeleteMixer(outer), 0);
    EXPECT_EQ(released.count, 0); // the audio side lets go first
    out = render(10);
    EXPECT_EQ(out[0], 0.0f);
    down();
    // Two clips from a and one from b, including the second clip of a, which had not begun to
    // play.
    EXPECT_EQ(released.count, 3);
    EXPECT_EQ(sink->destination->sourceHead, nullptr);
}

// A notice the audio side sent before it saw a new start must not stop the
// sampler the host has just started again.
TEST_F(Sampling, StaleNoticesLeaveAReplayedSamplerPlaying) {
    const struct {
        const char* name;
        // A plain function pointer lets all four ways to start share one loop; the lambdas only
        // fill in the additional argument.
        int (*start)(BaMachine*);
    } starts[] = {
        {"play", baPlay},
        {"ensure playing", baEnsurePlaying},
        {"play at 0", [](BaMachine* m) { return baPlayAt(m, 0); }},
        {"play reset", [](BaMachine* m) { return baPlayReset(m, 0); }},
    };
    std::vector<float> clip(16, 0.25f);
    for (auto& c : starts) {
        BaMachine* m = sampler();
        enqueue(m, clip, 1, 44100);
        ASSERT_EQ(c.start(m), 0);
        render(64); // plays to its end: the finished notice waits in the Down ring
        // No getter may come between the render above and this start. It would run the finished
        // notice early, and the notice would no longer be stale.
        ASSERT_EQ(c.start(m), 0);
        EXPECT_EQ(baGetState(m), BA_SAMPLER_PLAYING) << c.name; // runs the stale notice
        std::vector<float> out = render(4);
        EXPECT_EQ(out[0], 0.25f) << c.name;
        EXPECT_EQ(baGetState(m), BA_SAMPLER_PLAYING) << c.name;
        // With the 4 frames before, this passes the 16 of the clip, so the second run ends by
        // itself.
        render(64);
        EXPECT_EQ(baGetState(m), BA_SAMPLER_STOPPED) << c.name << ": a fresh notice stops it";
        // A stale notice may not stop the sampler, but it still counts its clip, so two runs make
        // 2. Only the reset drops the first run and leaves 1.
        EXPECT_EQ(baGetProcessedClips(m), std::string(c.name) == "play reset" ? 1 : 2) << c.name;
        ASSERT_EQ(baDeleteSampler(m), 0);
        render(1);
        down();
    }
    // The stopped notice of a play on an empty queue, overtaken by a second play.
    BaMachine* m = sampler();
    ASSERT_EQ(baPlay(m), 0);
    // The audio side finds an empty queue and sends its stopped notice, which the host has not yet
    // run when the clip and the second play follow.
    render(1);
    enqueue(m, clip, 1, 44100);
    ASSERT_EQ(baPlay(m), 0);
    EXPECT_EQ(baGetState(m), BA_SAMPLER_PLAYING);
    render(4);
    EXPECT_EQ(baGetState(m), BA_SAMPLER_PLAYING);
}

// Walks one sampler through its states in order, each step building on the one before. The ramp
// makes the output show the position: a value of k/128 is frame k.
TEST_F(Sampling, PauseResumeAndStop) {
    BaMachine* m = sampler();
    std::vector<float> clip = ramp(100, 1.0f / 128);
    enqueue(m, clip, 1, 44100);
    EXPECT_EQ(baPause(m), 0); // stopped: nothing changes
    EXPECT_EQ(baGetState(m), BA_SAMPLER_STOPPED);
    EXPECT_EQ(baPlay(m), 0);
    EXPECT_EQ(baResume(m), 0); // playing: nothing changes
    EXPECT_EQ(baGetState(m), BA_SAMPLER_PLAYING);
    // Ten frames played, 0 to 9, so the pause holds the position at 10.
    render(10);
    EXPECT_EQ(baPause(m), 0);
    EXPECT_EQ(baGetState(m), BA_SAMPLER_PAUSED);
    std::vector<float> out = render(3);
    // Paused, the frame at the position keeps sounding.
    EXPECT_EQ(out[0], clip[10]);
    EXPECT_EQ(out[4], clip[10]);
    EXPECT_EQ(baResume(m), 0);
    out = render(2);
    EXPECT_EQ(out[0], clip[10]);
    EXPECT_EQ(out[2], clip[11]);
    EXPECT_EQ(baStop(m), 0);
    out = render(2);
    EXPECT_EQ(out[0], 0.0f);
    // On a stopped sampler this starts over from frame 0; the second output frame is then clip[1],
    // not the frame after the old position.
    EXPECT_EQ(baEnsurePlaying(m), 0);
    out = render(2);
    EXPECT_EQ(out[2], clip[1]); // from the start again
    EXPECT_EQ(baGetClipQueueSize(m), 1);
    EXPECT_EQ(baClearClipQueue(m), 0);
    // The clip stays with the audio side until it has rendered, so the empty queue and the release
    // are checked only after this.
    render(1);
    EXPECT_EQ(baGetClipQueueSize(m), 0);
    EXPECT_EQ(released.count, 1);
    // An empty queue: play reads stopped once the audio side has answered.
    EXPECT_EQ(baPlay(m), 0);
    render(1);
    EXPECT_EQ(baGetState(m), BA_SAMPLER_STOPPED);
}

// The calls run while the table is being built, in the order of its rows, as a braced list
// guarantees. Later rows rely on earlier ones: the queue size is 0 only because none of the clips
// above it was accepted.
TEST_F(Sampling, Results) {
    BaMachine* m = sampler();
    BaMachine* none = nullptr;
    float data[4] = {0, 0, 0, 0};
    const float values[6] = {1, 0, 0, 1, 1, 1};
    const struct {
        const char* name;
        int result, expected;
    } cases[] = {
        {"sampler of NULL parent", baNewSampler(&none, nullptr), BA_ERROR_NULL},
        {"sampler into NULL", baNewSampler(nullptr, sink), BA_ERROR_NULL},
        {"sampler under a sampler", baNewSampler(&none, m), BA_ERROR_NOT_DESTINATION},
        {"mixer under a sampler", baNewMixer(&none, m), BA_ERROR_NOT_DESTINATION},
        {"mixer of NULL parent", baNewMixer(&none, nullptr), BA_ERROR_NULL},
        {"delete a sink as a mixer", baDeleteMixer(sink), BA_ERROR_MACHINE_KIND},
        {"delete a sink as a sampler", baDeleteSampler(sink), BA_ERROR_MACHINE_KIND},
        {"delete NULL mixer", baDeleteMixer(nullptr), BA_ERROR_NULL},
        {"play a sink", baPlay(sink), BA_ERROR_MACHINE_KIND},
        {"play NULL", baPlay(nullptr), BA_ERROR_NULL},
        {"state of a sink", baGetState(sink), BA_ERROR_MACHINE_KIND},
        {"loop start of NULL", int(baGetLoopStart(nullptr)), BA_ERROR_NULL},
        {"loop start of a sink", int(baGetLoopStart(sink)), BA_ERROR_MACHINE_KIND},
        {"clip with NULL data", baEnqueueClip(m, 0, nullptr, nullptr, 1, 44100, 0, 1, 4, nullptr), BA_ERROR_NULL},
        {"clip of NULL", baEnqueueClip(nullptr, 0, nullptr, nullptr, 1, 44100, 0, 1, 4, data), BA_ERROR_NULL},
        {"clip of 0 frames", baEnqueueClip(m, 0, nullptr, nullptr, 1, 44100, 0, 1, 0, data), BA_ERROR_BUFFER_SIZE},
        {"clip for a sink", baEnqueueClip(sink, 0, nullptr, nullptr, 1, 44100, 0, 1, 4, data), BA_ERROR_MACHINE_KIND},
        {"clip of format 6", baEnqueueClip(m, 0, nullptr, nullptr, 1, 44100, 6, 1, 4, data), BA_ERROR_SAMPLE_FORMAT},
        {"clip of format -1", baEnqueueClip(m, 0, nullptr, nullptr, 1, 44100, -1, 1, 4, data), BA_ERROR_SAMPLE_FORMAT},
        {"clip of 0 channels", baEnqueueClip(m, 0, nullptr, nullptr, 0, 44100, 0, 1, 4, data), BA_ERROR_SPEAKER_LAYOUT},
        {"clip at rate 0", baEnqueueClip(m, 0, nullptr, nullptr, 1, 0, 0, 1, 4, data), BA_ERROR_SAMPLE_RATE},
        {"clip at rate NaN", baEnqueueClip(m, 0, nullptr, nullptr, 1, NAN, 0, 1, 4, data), BA_ERROR_SAMPLE_RATE},
        {"clip at an infinite rate", baEnqueueClip(m, 0, nullptr, nullptr, 1, INFINITY, 0, 1, 4, data), BA_ERROR_SAMPLE_RATE},
        {"matrix of 3 columns", baSetChannelMatrix(m, 0, 2, 3, values), BA_ERROR_CHANNEL_VECTOR},
        {"matrix of 1 column", baSetChannelMatrix(m, 0, 2, 1, values), BA_ERROR_CHANNEL_VECTOR},
        {"matrix of -1 rows", baSetChannelMatrix(m, 0, -1, 2, values), BA_ERROR_INDEX},
        {"matrix of 65 rows", baSetChannelMatrix(m, 0, 65, 2, values), BA_ERROR_INDEX},
        {"matrix of a sink", baSetChannelMatrix(sink, 0, 1, 2, values), BA_ERROR_MACHINE_KIND},
        {"NULL values clear", baSetChannelMatrix(m, 0, 1, 2, nullptr), 0},
        {"clear without a matrix", baClearChannelMatrix(m), 0},
        {"infinite frequency", baSetFrequency(m, 0, INFINITY), BA_ERROR_FREQUENCY},
        {"queue size", baGetClipQueueSize(m), 0},
        {"interpolation on at creation", baGetInterpolation(m), 1},
        {"looping off at creation", baGetLooping(m), 0},
    };
    for (auto& c : cases)
        EXPECT_EQ(c.result, c.expected) << c.name;
    // None of the failed creations wrote a machine to its output pointer.
    EXPECT_EQ(none, nullptr);
}

// The sampler's assertion lines go to the print hook and change nothing.

TEST_F(Sampling, FadeWithoutAPreviousMatrixSaysSo) {
    BaMachine* m = sampler();
    const float v[2] = {1, 1};
    ASSERT_EQ(baSetChannelMatrix(m, 0, 1, 2, v), 0);
    render(1);
    // The audio side loses its matrix behind the host's back.
    BaSampler* s = reinterpret_cast<BaSampler*>(m);
    baFree(s->audioMatrix);
    // The pointer must be cleared after the free, since the audio side looks at it to learn
    // whether it has a matrix.
    s->audioMatrix = nullptr;
    // The capture starts only now, so its text holds nothing from the steps that prepared the
    // sampler.
    PrintCapture print;
    ASSERT_EQ(baSetChannelMatrix(m, 0.5, 1, 2, v), 0);
    render(1);
    // The whole line is compared, including the source name and the number in it, so this text has
    // to follow when that number changes.
    EXPECT_EQ(print.text(), "Assertion tmp != NULL failed @ src/ba_sampler : 412\n");
    EXPECT_EQ(s->audioMatrix->current[0], 0.0f); // the fade starts from silence
}

} // namespace
