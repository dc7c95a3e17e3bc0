// The sound and music interface over the library, with the music thread.
#include <gtest/gtest.h>
#include <math.h>

#include <chrono>
#include <thread>

#include "Audio.h"
#include "SoundSupport.h"
#include "brindle_audio.h"
#include "tsf.h"

#include "WaitSupport.h"

namespace {

class AudioEnvironment : public testing::Environment {
public:
    void SetUp() override { audioInit(); }
    void TearDown() override { audioTerminate(); }
};

const testing::Environment* const audioEnvironment = testing::AddGlobalTestEnvironment(new AudioEnvironment);

using namespace std::chrono_literals;

double secondsSince(std::chrono::steady_clock::time_point t) {
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - t).count();
}

// Endless silence: counts its reads and closes, may fail.
struct Endless {
    static inline int closes;
    static inline int reads;
    static inline bool fail;
    static size_t read(InputStream*, size_t count, void* buffer) {
        if (fail) THROW(EXC_IO, "endless stream broke");
        reads++;
        memset(buffer, 0, count);
        return count;
    }
    static void close(InputStream*) { closes++; }
    static InputStream make() {
        closes = reads = 0;
        fail = false;
        return InputStream{0xFFFFFFFFu, nullptr, read, close};
    }
};

const AudioFormat MONO16{1, 44100, AUDIO_ENCODING_INT16, true, 2};

}  // namespace

TEST(Audio, ResultTable) {
    struct {
        int result;
        uint32_t code;
    } cases[] = {{-101, 0x20000}, {-100, 0x1}, {-98, 0x1},       {-97, 0xF000},     {-95, 0xF000}, {-94, 0x20000},
                 {-93, 0x1},      {-81, 0x1},  {-80, 0xF00},     {-79, 0x20000},    {-52, 0x20000}, {-51, 0xF0000000},
                 {-50, 0xF0000000}, {-49, 0x20000}, {-16, 0x20000}, {-15, 0x1},     {-14, 0x1000}, {-13, 0xF000},
                 {-12, 0xF000},   {-11, 0x1},  {-9, 0x1},        {-8, 0xF000},      {-7, 0x1},     {-5, 0x1},
                 {-4, 0xF000},    {-2, 0xF000}, {-1, 0x80000000}, {1, 0x20000},     {0, 0}};
    for (auto c : cases) {
        SCOPED_TRACE(c.result);
        EXPECT_EQ(audioResultCode(c.result), c.code);
    }
    Caught bad = catchOf([] { audioCheckL(LOC, BA_ERROR_NULL); });
    EXPECT_EQ(bad.code, 0x1u);
    EXPECT_EQ(bad.message, baGetErrorString(BA_ERROR_NULL));
    EXPECT_FALSE(catchOf([] { audioCheckL(LOC, 0); }).thrown);
}

TEST(Audio, PanFigures) {
    const struct {
        uint32_t channels;
        float p;
        int rows;
        float matrix[4];
    } cases[] = {
        {1, 0.0f, 1, {1, 1}},          {2, 0.0f, 2, {1, 0, 0, 1}},  // centre: both sides whole
        {1, -1.0f, 1, {1, 0}},         {2, -1.0f, 2, {1, 0, 0, 0}},  // left: the right side muted
        {1, 1.0f, 1, {0, 1}},          {2, 0.5f, 2, {0.5f, 0, 0, 1}},
        {1, 2.0f, 1, {-1, 1}},  // no clamping below
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << c.channels << " channels at " << c.p);
        float m[4] = {7, 7, 7, 7};
        ASSERT_EQ(panMatrix(c.channels, c.p, m), c.rows);
        for (int i = 0; i < 2 * c.rows; i++) EXPECT_EQ(m[i], c.matrix[i]) << i;
    }
    // The library takes both shapes (mono panning is also exercised on a shared clip below).
    const AudioFormat stereo{2, 44100, AUDIO_ENCODING_INT16, true, 4};
    int16_t pcm[8] = {};
    Sound* s = soundNew(&stereo, 4, pcm);
    EXPECT_FALSE(catchOf([&] { soundPan(s, -1.0f); }).thrown);
    dispose(&s->disp);
}

TEST(Audio, SampleFormats) {
    EXPECT_EQ(baSampleFormat(AUDIO_ENCODING_UINT8), 5);
    EXPECT_EQ(baSampleFormat(AUDIO_ENCODING_INT16), 3);
    EXPECT_EQ(baSampleFormat(AUDIO_ENCODING_INT24), 2);
    EXPECT_EQ(baSampleFormat(AUDIO_ENCODING_INT32), 1);
    EXPECT_EQ(baSampleFormat(AUDIO_ENCODING_FLOAT32), 0);
    Caught bad = catchOf([] { baSampleFormat((AudioEncoding)7); });
    EXPECT_EQ(bad.code, 0x10000u);
    EXPECT_EQ(bad.message, "Not a valid audio encoding: 7");
}

TEST(Music, ShortPiecePlaysToItsEnd) {
    // 0.3 s: shorter than the two seconds the thread keeps ahead.
    Bytes wav = wavOf(fmtBody(1, 1, 44100, 16), Bytes(2 * 13230, 0));
    StreamSpy::reset();
    AudioFormat format{};
    InputStream s = wavInputStream(&format, StreamSpy::over(wav));
    auto start = std::chrono::steady_clock::now();
    musicPlay(&format, &s, false);
    EXPECT_TRUE(musicIsPlaying());
    ASSERT_TRUE(waitUntil([] { return !musicIsPlaying(); }, 5s));
    EXPECT_GE(secondsSince(start), 0.25);
    EXPECT_EQ(StreamSpy::closes, 1);
}

TEST(Music, MidiPieceEnds) {
    tsf* font = tsf_load_filename(SOUNDFONT_PATH);
    ASSERT_NE(font, nullptr);
    MidiConfig config{font, 36, 44100, 1.0f, 1};
    AudioFormat format{};
    midiFormatGet(&format, &config);
    Bytes song = midiNote(500);
    InputStream s = midiInputStream(memoryInputStream(song.size(), song.data()), &config, false);
    auto start = std::chrono::steady_clock::now();
    musicPlay(&format, &s, false);
    EXPECT_TRUE(musicIsPlaying());
    ASSERT_TRUE(waitUntil([] { return !musicIsPlaying(); }, 5s));
    EXPECT_GE(secondsSince(start), 0.45);
    tsf_close(font);
}

TEST(Music, ReplacingAndStoppingCloseTheStream) {
    InputStream a = Endless::make();
    musicPlay(&MONO16, &a, false);
    ASSERT_TRUE(waitUntil([] { return Endless::reads > 3; }, 2s));
    EXPECT_EQ(Endless::closes, 0);
    InputStream b = Endless::make();
    musicPlay(&MONO16, &b, true);
    EXPECT_EQ(Endless::closes, 1);  // the old one, at once
    EXPECT_TRUE(musicIsPlaying());
    musicStop();
    EXPECT_EQ(Endless::closes, 2);
    EXPECT_FALSE(musicIsPlaying());
}

// With the queue full the thread holds its next chunk and waits for room. A
// stop meanwhile makes room at once: the held chunk is the stopped piece's
// and must go, neither queued (it would sound first in the next piece) nor
// started (the stopped sampler would play again).
TEST(Music, AStopDropsTheChunkTheThreadHeldForTheStoppedPiece) {
    InputStream s = Endless::make();
    musicPlay(&MONO16, &s, false);
    ASSERT_TRUE(waitUntil([] { return baGetClipQueueSize(musicSampler) > 19; }, 10s));
    musicStop();
    EXPECT_FALSE(musicIsPlaying());
    // The audio side empties the queue; the thread looks at it a tenth of a
    // second apart, and then nothing may come back.
    ASSERT_TRUE(waitUntil([] { return baGetClipQueueSize(musicSampler) == 0; }, 2s));
    EXPECT_FALSE(waitUntil([] { return baGetClipQueueSize(musicSampler) != 0 || musicIsPlaying(); }, 1s))
        << "queued " << baGetClipQueueSize(musicSampler) << ", playing " << musicIsPlaying();
}

TEST(Music, AnAbsurdRateIsDroppedBeforeAChunkIsMade) {
    // Formats reach musicPlay from anywhere; the thread refuses this one and drops the stream.
    InputStream s = Endless::make();
    AudioFormat absurd{1, 4294967295.0, AUDIO_ENCODING_INT16, true, 2};
    musicPlay(&absurd, &s, false);
    ASSERT_TRUE(waitUntil([] { return Endless::closes == 1; }, 5s));
    EXPECT_EQ(Endless::reads, 0);
    EXPECT_TRUE(waitUntil([] { return !musicIsPlaying(); }, 2s));
}

TEST(Music, ChunksAreATenthOfASecond) {
    Bytes wav = wavOf(fmtBody(1, 2, 11025, 16), Bytes(4 * 11025, 0));
    StreamSpy::reset();
    AudioFormat format{};
    InputStream s = wavInputStream(&format, StreamSpy::over(wav));
    // The spy sits under the WAV stream and sees what the WAV stream passes on.
    StreamSpy::firstRequest = 0;
    musicPlay(&format, &s, false);
    ASSERT_TRUE(waitUntil([] { return StreamSpy::firstRequest != 0; }, 2s));
    EXPECT_EQ(StreamSpy::firstRequest, 1102u * 4);
    musicStop();
}

TEST(Music, ThreadSurvivesABrokenStream) {
    InputStream a = Endless::make();
    Endless::fail = true;
    testing::internal::CaptureStderr();
    musicPlay(&MONO16, &a, false);
    bool closed = waitUntil([] { return Endless::closes == 1; }, 2s);
    std::string err = testing::internal::GetCapturedStderr();
    EXPECT_TRUE(closed);
    EXPECT_NE(err.find("endless stream broke"), std::string::npos);
    EXPECT_TRUE(waitUntil([] { return !musicIsPlaying(); }, 2s));

    Bytes wav = wavOf(fmtBody(1, 1, 44100, 16), Bytes(2 * 4410, 0));
    AudioFormat format{};
    InputStream s = wavInputStream(&format, memoryInputStream(wav.size(), wav.data()));
    musicPlay(&format, &s, false);
    EXPECT_TRUE(musicIsPlaying());
    EXPECT_TRUE(waitUntil([] { return !musicIsPlaying(); }, 5s));
}

TEST(Music, PauseHoldsThePiece) {
    Bytes wav = wavOf(fmtBody(1, 1, 44100, 16), Bytes(2 * 44100, 0));  // 1 s, all queued at once
    AudioFormat format{};
    InputStream s = wavInputStream(&format, memoryInputStream(wav.size(), wav.data()));
    musicPlay(&format, &s, false);
    ASSERT_TRUE(waitUntil([] { return !musicStream.read; }, 2s));  // all of it queued
    musicPause(true);
    std::this_thread::sleep_for(std::chrono::milliseconds(400));
    EXPECT_TRUE(musicIsPlaying());
    musicPause(false);
    EXPECT_TRUE(waitUntil([] { return !musicIsPlaying(); }, 5s));
}

TEST(Music, PausedBeforeItStartsAShortPieceWaitsForResume) {
    Bytes wav = wavOf(fmtBody(1, 1, 44100, 16), Bytes(2 * 4410, 0));  // 0.1 s
    AudioFormat format{};
    InputStream s = wavInputStream(&format, memoryInputStream(wav.size(), wav.data()));
    musicStop();
    // As musicPlay followed by musicPause(true) before the thread has read anything.
    glfwLockMutex(musicStreamMutex);
    musicFormat = format;
    musicStream = s;
    musicLooping = false;
    musicPaused = true;
    glfwUnlockMutex(musicStreamMutex);
    glfwBroadcastCond(musicStreamCond);
    ASSERT_TRUE(waitUntil([] { return !musicStream.read; }, 2s));
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    EXPECT_TRUE(musicIsPlaying());
    musicPause(false);
    EXPECT_TRUE(musicIsPlaying());
    EXPECT_TRUE(waitUntil([] { return !musicIsPlaying(); }, 5s));
}

TEST(Sound, SharedClipOutlivesEachSound) {
    std::vector<int16_t> pcm(4410);
    for (size_t i = 0; i < pcm.size(); i++) pcm[i] = (int16_t)(1000 * sin(i * 0.1));
    Sound* a = soundNew(&MONO16, (uint32_t)pcm.size(), pcm.data());
    SoundClip* clip = a->data->clip;
    EXPECT_EQ(memcmp(clip->data, pcm.data(), pcm.size() * 2), 0);
    EXPECT_EQ(baFadeTime(a->data->sampler), 0.0);
    Sound b;
    soundInit2(&b, a);
    EXPECT_EQ(b.data->clip, clip);
    soundPlay(a);
    soundLoop(&b);
    EXPECT_EQ(baFadeTime(a->data->sampler), 1.0 / 30.0);
    soundVolume(a, 0.5f);
    soundPan(a, -1.0f);
    soundFrequency(&b, 2.0f);
    soundGlobalVolume(0.8f);
    // Disposed while playing: the other Sound and the library's copy keep the clip.
    dispose(&a->disp);
    EXPECT_GE(clip->refCount, 1u);
    EXPECT_EQ(memcmp(clip->data, pcm.data(), pcm.size() * 2), 0);
    soundStop(&b);
    dispose(&b.disp);
    EXPECT_EQ(b.data, nullptr);

    // The last Sound of a clip, disposed while it plays: the audio side may
    // still read the clip until the library has let go of it. Many playing
    // Sounds make each pull long, so disposals fall inside pulls.
    for (int round = 0; round < 8; round++) {
        std::vector<Sound*> many;
        for (int i = 0; i < 300; i++) {
            many.push_back(soundNew(&MONO16, (uint32_t)pcm.size(), pcm.data()));
            soundLoop(many.back());
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(30));
        for (Sound* c : many) dispose(&c->disp);
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
}
