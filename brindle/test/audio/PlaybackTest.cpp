// Mixers, samplers and DSPs through the public interface on the dummy
// device, with the thread-safe dispatcher: clips play out and come back for
// release on the dispatcher thread.
#include "brindle_audio.h"

#include <gtest/gtest.h>

#include <pthread.h>

#include <atomic>
#include <chrono>
#include <mutex>
#include <thread>
#include <vector>

#include "WaitSupport.h"

namespace {

using namespace std::chrono_literals;

// Drives samplers, a mixer and a DSP program through the public calls and checks when, and on
// which thread, enqueued clips are handed back. The fixture gives each test a dispatcher and an
// open sink and notes the dispatcher's thread. noteRelease, passed along with each clip, records
// the calling thread and raises a count; where releases arrive asynchronously, the tests poll that
// count before they read the list under releasedLock. These records are globals shared by the
// tests, so SetUp empties them.
std::mutex releasedLock;
std::vector<pthread_t> releasedOn;
std::atomic<int> releasedCount{0};
void noteRelease(void*, void*) {
    std::lock_guard<std::mutex> g(releasedLock);
    releasedOn.push_back(pthread_self());
    // Raised after the push and inside the lock, so a test that has seen a count of 1 and then
    // takes the lock finds releasedOn[0] filled in.
    releasedCount++;
}

pthread_t dispatcherThread;
int noteDispatcherThread(void*) {
    dispatcherThread = pthread_self();
    return 0;
}

struct Playback : testing::Test {
    BaMachine* sink = nullptr;
    void SetUp() override {
        BaDispatcher* d = nullptr;
        ASSERT_EQ(baNewThreadSafeDispatcher(&d), 0);
        ASSERT_EQ(baInitialize(d), 0);
        BaSoundModel* model = nullptr;
        ASSERT_EQ(baNewStereoSoundModel(&model), 0);
        ASSERT_EQ(baNewSink(&sink, model, 512), 0);
        ASSERT_EQ(baOpenSink(sink, -1, 44100), 0);
        // The dispatcher's lock is held around invoke. The thread id noted here is what the tests
        // later compare the releasing threads with.
        ASSERT_EQ(baDispatcher->lock(), 0);
        ASSERT_EQ(baDispatcher->invoke(noteDispatcherThread, nullptr), 0);
        ASSERT_EQ(baDispatcher->unlock(), 0);
        std::lock_guard<std::mutex> g(releasedLock);
        releasedOn.clear();
        releasedCount = 0;
    }
    void TearDown() override {
        // GoogleTest runs TearDown even after a fatal failure in SetUp, so this can be reached
        // before initialization has set baDispatcher.
        if (baDispatcher) {
            EXPECT_EQ(baUninitialize(), 0);
        }
    }
};

TEST_F(Playback, ClipPlaysToItsEndAndIsReleasedOnTheDispatcherThread) {
    BaMachine* mixer = nullptr;
    ASSERT_EQ(baNewMixer(&mixer, sink), 0);
    BaMachine* sampler = nullptr;
    ASSERT_EQ(baNewSampler(&sampler, mixer), 0);
    std::vector<int16_t> clip(2 * 2205, 1000); // 0.1 s of stereo at 22050 Hz
    ASSERT_EQ(baEnqueueClip(sampler, 1, noteRelease, nullptr, 2, 22050, BA_SAMPLE_FORMAT_INT16, 1, 2205,
                            clip.data()),
              0);
    EXPECT_EQ(baGetClipQueueSize(sampler), 1);
    EXPECT_EQ(baGetState(sampler), BA_SAMPLER_STOPPED);
    ASSERT_EQ(baPlay(sampler), 0);
    EXPECT_EQ(baGetState(sampler), BA_SAMPLER_PLAYING);
    // The release comes from another thread, so the count is polled. The stopped state gets a wait
    // of its own, because the test does not assume that it is visible as soon as the release is.
    ASSERT_TRUE(waitUntil([] { return releasedCount.load() == 1; }));
    EXPECT_TRUE(waitUntil([&] { return baGetState(sampler) == BA_SAMPLER_STOPPED; }));
    EXPECT_EQ(baGetProcessedClips(sampler), 1);
    EXPECT_EQ(baGetClipQueueSize(sampler), 0);
    std::lock_guard<std::mutex> g(releasedLock);
    EXPECT_TRUE(pthread_equal(releasedOn[0], dispatcherThread));
    EXPECT_FALSE(pthread_equal(releasedOn[0], pthread_self()));
}

TEST_F(Playback, DeletingAMixerReleasesItsSamplersAndTheirClips) {
    BaMachine* mixer = nullptr;
    ASSERT_EQ(baNewMixer(&mixer, sink), 0);
    std::vector<float> clip(4410, 0.1f);
    // Three samplers with two clips each give the 6 releases expected after the mixer is deleted.
    for (int i = 0; i < 3; i++) {
        BaMachine* sampler = nullptr;
        ASSERT_EQ(baNewSampler(&sampler, mixer), 0);
        for (int k = 0; k < 2; k++)
            ASSERT_EQ(baEnqueueClip(sampler, 0, noteRelease, nullptr, 1, 44100, BA_SAMPLE_FORMAT_FLOAT32, 1,
                                    clip.size(), clip.data()),
                      0);
        ASSERT_EQ(baSetLooping(sampler, 1), 0);
        ASSERT_EQ(baPlay(sampler), 0);
    }
    std::this_thread::sleep_for(50ms);
    EXPECT_EQ(releasedCount.load(), 0); // looping clips without the consume flag stay
    ASSERT_EQ(baDeleteMixer(mixer), 0);
    ASSERT_TRUE(waitUntil([] { return releasedCount.load() == 6; }));
    std::lock_guard<std::mutex> g(releasedLock);
    for (pthread_t t : releasedOn)
        EXPECT_TRUE(pthread_equal(t, dispatcherThread));
}

TEST_F(Playback, DeletingTheSinkReleasesQueuedClipsDuringTheCall) {
    BaMachine* sampler = nullptr;
    ASSERT_EQ(baNewSampler(&sampler, sink), 0);
    std::vector<float> clip(64, 0.0f);
    for (int k = 0; k < 3; k++)
        ASSERT_EQ(baEnqueueClip(sampler, 0, noteRelease, nullptr, 1, 44100, 0, 1, clip.size(), clip.data()), 0);
    ASSERT_EQ(baDeleteSink(sink), 0);
    // Read straight after the call, without a wait: the 3 releases must be complete when
    // baDeleteSink returns, even though the sampler was never played.
    EXPECT_EQ(releasedCount.load(), 3);
}

TEST_F(Playback, DSPErrorIsRecordedOnTheAudioSide) {
    // Initializer: both message processors at 19, the Main Routine at 23; the
    // message processors return 0, the Main Routine calls the empty interrupt 127.
    const uint8_t program[] = {3, 0, 19, 0, 0, 0, 3, 1, 19, 0, 0, 0, 3, 2, 23, 0, 0, 0, 1, 5, 0, 0, 1, 2, 127, 1};
    ASSERT_EQ(baSetDSP(sink, sizeof program, program, 64, 0, nullptr), 0);
    // depth starts at 0, so the check for 1 passes only on a value that was filled in. chain has
    // 255 entries, the largest depth a uint8_t can report.
    uint8_t routine = 0xFF, depth = 0;
    uint32_t regs[20] = {};
    uint16_t chain[255] = {};
    ASSERT_TRUE(waitUntil([&] { return baGetDSPError(sink, &routine, regs, &depth, chain) != 0; }));
    // Asked again after the wait has already seen it, the error is still there: reading does not
    // clear it.
    EXPECT_EQ(baGetDSPError(sink, &routine, regs, &depth, chain), 5);
    EXPECT_EQ(routine, BA_DSP_MAIN);
    EXPECT_EQ(regs[0], 5u);
    EXPECT_EQ(regs[16], 23u);
    ASSERT_EQ(depth, 1);
    EXPECT_EQ(chain[0], 23);
    const int32_t word = 1;
    // While the error stands, a message is refused as inconsistent. After the reset the same
    // message gets a different refusal, so the order of these three calls matters.
    EXPECT_EQ(baSendDSPMessage(sink, 1, &word), BA_ERROR_INCONSISTENT);
    EXPECT_EQ(baResetDestinationFunc(sink), 0);
    EXPECT_EQ(baSendDSPMessage(sink, 1, &word), BA_ERROR_NO_PULL);
}

} // namespace
