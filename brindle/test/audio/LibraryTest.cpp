// The library's life cycle, dispatchers, devices, sinks and rings on the
// dummy back end (these machines have no sound device).
#include "brindle_audio.h"
#include "PrintCapture.h"

#include <gtest/gtest.h>
#include <soundio/soundio.h>

#include <math.h>
#include <pthread.h>
#include <stdarg.h>
#include <string.h>

#include <atomic>
#include <chrono>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "WaitSupport.h"

namespace {

using namespace std::chrono_literals;

struct Library : testing::Test {
    PrintCapture print; // installed for the whole test, the library's uninitialisation included
    BaDispatcher* dispatcher = nullptr;
    void SetUp() override {
        ASSERT_EQ(baNewThreadSafeDispatcher(&dispatcher), 0);
        ASSERT_EQ(baInitialize(dispatcher), 0);
    }
    void TearDown() override {
        if (baDispatcher) {
            EXPECT_EQ(baUninitialize(), 0);
        }
    }
    BaMachine* newSink(int chunk = 512) {
        BaSoundModel* model = nullptr;
        EXPECT_EQ(baNewStereoSoundModel(&model), 0);
        BaMachine* sink = nullptr;
        EXPECT_EQ(baNewSink(&sink, model, chunk), 0);
        return sink;
    }
};

// ---- results and texts ----

TEST(Results, ErrorTexts) {
    const struct { int code; const char* text; } cases[] = {
        {BA_ERROR_ALREADY_INITIALIZED, "Cannot initialize when Brindle Audio is already initialized"},
        {BA_ERROR_NOT_INITIALIZED, "Brindle Audio is not initialized"},
        {BA_ERROR_BACKEND_NOT_TRIED, "No attempt has been made to initialize the specified backend"},
        {BA_ERROR_INCONSISTENT, "Inconsistent data detected due to internal error or forbidden usage"},
        {BA_ERROR_INDEX, "Index is out of bounds"},
        {BA_ERROR_MACHINE_KIND, "Function requires a specific machine type that differs from the type of the given machine"},
        {BA_ERROR_CHANNEL_VECTOR, "Channel vector size does not match the sound model"},
        {BA_ERROR_DSP_SIZE, "DSP too large: 4*maxChannelCount*maxChunkSize + stackSize + progLen must not exceed 0xFFFF"},
    };
    for (auto& c : cases)
        EXPECT_STREQ(baGetErrorString(c.code), c.text) << c.code;
    // Everything else is libsoundio's text for the negated code.
    for (int code : {0, -1, -8, -79, -101, 5, INT32_MIN})
        EXPECT_STREQ(baGetErrorString(code), soundio_strerror(code == INT32_MIN ? INT32_MAX : -code)) << code;
    EXPECT_EQ(baGetVersion(), 5);
    EXPECT_EQ(baIsLittleEndian(), __BYTE_ORDER__ == __ORDER_LITTLE_ENDIAN__ ? 1 : 0);
    auto start = std::chrono::steady_clock::now();
    EXPECT_EQ(baSleep(30), 0);
    EXPECT_GE(std::chrono::steady_clock::now() - start, 29ms);
}

TEST(Results, NothingWorksBeforeInitialisation) {
    ASSERT_EQ(baDispatcher, nullptr);
    EXPECT_EQ(baUninitialize(), BA_ERROR_NOT_INITIALIZED);
    EXPECT_EQ(baGetDeviceCount(), BA_ERROR_NOT_INITIALIZED);
    EXPECT_EQ(baGetDefaultDevice(), BA_ERROR_NOT_INITIALIZED);
    EXPECT_EQ(baGetDeviceBackend(-1), BA_ERROR_NOT_INITIALIZED);
    EXPECT_EQ(baGetBackendError(7), BA_ERROR_NOT_INITIALIZED);
    EXPECT_EQ(baRefreshDeviceList(), BA_ERROR_NOT_INITIALIZED);
    EXPECT_EQ(baGetDeviceName(-1), nullptr);
    EXPECT_EQ(baGetDeviceID(-1), nullptr);
    BaSoundModel* model = nullptr;
    ASSERT_EQ(baNewStereoSoundModel(&model), 0);
    BaMachine* sink = nullptr;
    EXPECT_EQ(baNewSink(&sink, model, 512), BA_ERROR_NOT_INITIALIZED);
    model->free(model); // never given to a sink: still the caller's
    EXPECT_EQ(baInitialize(nullptr), BA_ERROR_NULL);
    // Back-end names need no initialisation: published numbers, libsoundio's names.
    const struct { int published; SoundIoBackend own; } names[] = {
        {0, SoundIoBackendNone}, {1, SoundIoBackendJack}, {2, SoundIoBackendPulseAudio}, {3, SoundIoBackendAlsa},
        {4, SoundIoBackendCoreAudio}, {5, SoundIoBackendWasapi}, {7, SoundIoBackendDummy},
    };
    for (auto& n : names)
        EXPECT_STREQ(baGetBackendName(n.published), soundio_backend_name(n.own)) << n.published;
    EXPECT_EQ(baGetBackendName(7), std::string("Dummy"));
    // 6 is a back end this libsoundio lacks: its text for unknown back ends.
    EXPECT_STREQ(baGetBackendName(6), soundio_backend_name(static_cast<SoundIoBackend>(SoundIoBackendDummy + 1)));
    EXPECT_STREQ(baGetBackendName(-3), baGetBackendName(6));
}

// ---- initialisation and devices ----

TEST_F(Library, PublishedOrderReachesTheDummyBackEnd) {
    EXPECT_EQ(baGetVersion(), 5);
    EXPECT_EQ(baGetDeviceBackend(-1), 7);
    EXPECT_STREQ(baGetBackendName(baGetDeviceBackend(-1)), "Dummy");
    EXPECT_EQ(baGetBackendError(7), 0);
    EXPECT_EQ(baGetBackendError(0), BA_ERROR_BACKEND_NOT_TRIED); // never tried
    // The back end this build lacks is reported unavailable, not tried in libsoundio.
    EXPECT_EQ(baGetBackendError(6), -SoundIoErrorBackendUnavailable);
    EXPECT_LT(baGetBackendError(2), 0);
    int count = baGetDeviceCount();
    ASSERT_GE(count, 1);
    EXPECT_EQ(baGetDefaultDevice(), 0);
    EXPECT_STREQ(baGetDeviceName(-1), "Automatic");
    EXPECT_STREQ(baGetDeviceID(-1), "auto");
    EXPECT_NE(baGetDeviceName(0), nullptr);
    EXPECT_EQ(baGetDeviceName(count), nullptr);
    EXPECT_EQ(baGetDeviceID(count), nullptr);
    EXPECT_EQ(baGetDeviceBackend(count), BA_ERROR_INDEX);
    EXPECT_EQ(baGetDeviceBackend(-2), BA_ERROR_INDEX);
    EXPECT_EQ(baRefreshDeviceList(), 0);
    EXPECT_EQ(baGetDeviceCount(), count);
}

TEST_F(Library, SecondInitialisationIsRefused) {
    BaDispatcher* other = nullptr;
    ASSERT_EQ(baNewThreadUnsafeDispatcher(&other), 0);
    EXPECT_EQ(baInitialize(other), BA_ERROR_ALREADY_INITIALIZED);
    EXPECT_EQ(baDispatcher, dispatcher);
    EXPECT_GE(baGetDeviceCount(), 1);
    // The interface offers no release of a refused dispatcher; this one is a
    // single block from the allocator hook.
    baFree(other);
}

TEST(Lifecycle, UninitialiseTwiceAndAgain) {
    for (int round = 0; round < 2; round++) {
        BaDispatcher* d = nullptr;
        ASSERT_EQ(round ? baNewThreadUnsafeDispatcher(&d) : baNewThreadSafeDispatcher(&d), 0);
        ASSERT_EQ(baInitialize(d), 0);
        EXPECT_EQ(baUninitialize(), 0);
        EXPECT_EQ(baDispatcher, nullptr);
        EXPECT_EQ(baUninitialize(), BA_ERROR_NOT_INITIALIZED);
    }
}

TEST(Lifecycle, NoBackEndInTheOrder) {
    int saved[8];
    memcpy(saved, baBackendOrder, sizeof saved);
    memset(baBackendOrder, 0, sizeof saved);
    BaDispatcher* d = nullptr;
    ASSERT_EQ(baNewThreadUnsafeDispatcher(&d), 0);
    EXPECT_EQ(baInitialize(d), BA_ERROR_BACKEND_NOT_TRIED);
    EXPECT_EQ(baDispatcher, nullptr);
    // Only the dummy back end: one context, the default is the fallback.
    baBackendOrder[0] = 7;
    EXPECT_EQ(baInitialize(d), 0);
    EXPECT_EQ(baBackendList.contextCount, 1);
    EXPECT_EQ(baDeviceList.defaultIndex, baDeviceList.fallbackIndex);
    EXPECT_EQ(baGetBackendError(3), BA_ERROR_BACKEND_NOT_TRIED);
    EXPECT_EQ(baUninitialize(), 0);
    memcpy(baBackendOrder, saved, sizeof saved);
}

// ---- sinks ----

TEST_F(Library, ErrorResults) {
    BaMachine* sink = newSink();
    BaSoundModel* model = nullptr;
    ASSERT_EQ(baNewMonoSoundModel(&model), 0);
    BaMachine* none = nullptr;
    BaMachine notASink{};
    notASink.sink = reinterpret_cast<BaSink*>(sink);
    notASink.deleteFunc = baDeleteMachine;
    const struct { const char* name; int result, expected; } cases[] = {
        {"open with a bad index", baOpenSink(sink, -2, 44100), BA_ERROR_INDEX},
        {"open past the device list", baOpenSink(sink, baGetDeviceCount(), 44100), BA_ERROR_INDEX},
        {"open NULL", baOpenSink(nullptr, -1, 44100), BA_ERROR_NULL},
        {"open a machine that is not a sink", baOpenSink(&notASink, -1, 44100), BA_ERROR_MACHINE_KIND},
        {"rate of a closed sink", baGetSampleRate(sink), BA_ERROR_SAMPLE_RATE},
        {"speakers of a closed sink", baGetSpeakerCount(sink), BA_ERROR_SPEAKER_LAYOUT},
        {"error of a closed sink", baGetSinkError(sink), 0},
        {"queries of NULL", baGetSinkError(nullptr) + baGetSampleRate(nullptr) + baGetSpeakerCount(nullptr), -3 * 93},
        {"sink without output", baNewSink(nullptr, model, 512), BA_ERROR_NULL},
        {"sink without model", baNewSink(&none, nullptr, 512), BA_ERROR_NULL},
        {"chunk of 0", baNewSink(&none, model, 0), BA_ERROR_BUFFER_SIZE},
        {"negative chunk", baNewSink(&none, model, -5), BA_ERROR_BUFFER_SIZE},
        {"delete NULL", baDeleteSink(nullptr) + baDeleteMachine(nullptr), -2 * 93},
        {"delete a machine that is not a sink", baDeleteSink(&notASink), BA_ERROR_MACHINE_KIND},
        {"infinite gain", baSetGain(sink, 0, INFINITY), BA_ERROR_GAIN},
        {"NaN gain", baSetGain(sink, 1, NAN), BA_ERROR_GAIN},
        {"negative gain", baSetGain(sink, 0, -1.0f), 0},
        {"gain of NULL", baSetGain(nullptr, 0, 1.0f), BA_ERROR_NULL},
        {"negative frequency", baSetFrequency(sink, 0, -0.5), BA_ERROR_FREQUENCY},
        {"NaN frequency", baSetFrequency(sink, 0, NAN), BA_ERROR_FREQUENCY},
        {"frequency 0", baSetFrequency(sink, 0, 0.0), 0},
        {"reset NULL", baResetDestinationFunc(nullptr), BA_ERROR_NULL},
        {"reset an unchanged pull", baResetDestinationFunc(sink), 0},
    };
    for (auto& c : cases)
        EXPECT_EQ(c.result, c.expected) << c.name;
    EXPECT_EQ(none, nullptr);
    model->free(model);
    EXPECT_EQ(baDeleteSink(sink), 0);
}

// The spy model: the stereo model's write, then a look at what reached the device.
std::atomic<long> framesWritten{0};
std::atomic<long> nonZeroBytes{0};
void (*stereoWrite)(BaSoundModel*, const SoundIoChannelLayout*, BaConverter, BaTriangularDitherState*, int, uint8_t,
                    int, const float*, SoundIoChannelArea*);

void spyWrite(BaSoundModel* m, const SoundIoChannelLayout* layout, BaConverter conv, BaTriangularDitherState* d,
              int size, uint8_t swap, int frames, const float* mix, SoundIoChannelArea* areas) {
    char* start[SOUNDIO_MAX_CHANNELS];
    for (int ch = 0; ch < layout->channel_count; ch++)
        start[ch] = areas[ch].ptr;
    stereoWrite(m, layout, conv, d, size, swap, frames, mix, areas);
    long nz = 0;
    for (int ch = 0; ch < layout->channel_count; ch++)
        for (int f = 0; f < frames; f++)
            for (int b = 0; b < size; b++)
                nz += start[ch][f * areas[ch].step + b] != 0;
    nonZeroBytes += nz;
    framesWritten += frames;
}

TEST_F(Library, DefaultDeviceOpensNear44100AndWritesSilence) {
    BaSoundModel* model = nullptr;
    ASSERT_EQ(baNewStereoSoundModel(&model), 0);
    stereoWrite = model->write;
    model->write = spyWrite;
    framesWritten = 0;
    nonZeroBytes = 0;
    BaMachine* sink = nullptr;
    ASSERT_EQ(baNewSink(&sink, model, 512), 0);
    ASSERT_EQ(baOpenSink(sink, -1, 44100), 0);
    EXPECT_EQ(baGetSinkError(sink), 0);
    EXPECT_EQ(baGetSampleRate(sink), 44100);
    EXPECT_GE(baGetSpeakerCount(sink), 1);
    EXPECT_TRUE(waitUntil([] { return framesWritten.load() >= 4410; }));
    EXPECT_EQ(nonZeroBytes.load(), 0);
    EXPECT_EQ(baDeleteSink(sink), 0);
}

// A pull record that notes the ramp values of every chunk.
struct Chunk {
    int frames;
    float gainStart, gainEnd;
};
constexpr int MAX_CHUNKS = 4096;
Chunk chunks[MAX_CHUNKS];
std::atomic<int> chunkCount{0};

void* recordPull(BaSink*, BaDestinationFunc*, float gs, float ge, double, double, int frames, float*) {
    int i = chunkCount.load(std::memory_order_relaxed);
    if (i < MAX_CHUNKS) {
        chunks[i] = Chunk{frames, gs, ge};
        chunkCount.store(i + 1, std::memory_order_release);
    }
    return nullptr;
}

void installRecorder(BaMachine* machine) {
    BaDestinationFunc* rec = static_cast<BaDestinationFunc*>(baMalloc(sizeof(BaDestinationFunc)));
    *rec = BaDestinationFunc{machine->destination, 0, recordPull, nullptr, baDeferredFree};
    ASSERT_EQ(baDispatcher->lock(), 0);
    machine->destination->hostFunc = rec;
    ASSERT_EQ(baDispatcher->post(machine->sink, baDestinationChangeFunc, rec), 0);
}

TEST_F(Library, GainRampReachesItsTarget) {
    BaMachine* sink = newSink(512);
    chunkCount = 0;
    installRecorder(sink);
    ASSERT_EQ(baOpenSink(sink, -1, 44100), 0);
    ASSERT_TRUE(waitUntil([] { return chunkCount.load() >= 4; }));
    ASSERT_EQ(baSetGain(sink, 1.0, 0.0f), 0);
    // Wait for the chunk after the one that reached 0.
    auto settled = [] {
        int n = chunkCount.load(std::memory_order_acquire);
        for (int i = 1; i < n; i++)
            if (chunks[i - 1].gainEnd == 0.0f && chunks[i].gainStart == 0.0f && chunks[i].gainEnd == 0.0f)
                return true;
        return false;
    };
    ASSERT_TRUE(waitUntil(settled));
    int n = chunkCount.load(std::memory_order_acquire);
    int first = 0;
    while (first < n && chunks[first].gainEnd == 1.0f)
        first++;
    ASSERT_LT(first, n);
    EXPECT_EQ(chunks[first].gainStart, 1.0f);
    // Each chunk lowers the gain by its frames / 44100 until the step would pass 0.
    int last = first;
    long frames = 0;
    for (; last < n && chunks[last].gainEnd > 0.0f; last++) {
        frames += chunks[last].frames;
        EXPECT_NEAR(chunks[last].gainEnd, 1.0 - frames / 44100.0, 1e-4) << last;
        if (last > first) {
            EXPECT_EQ(chunks[last].gainStart, chunks[last - 1].gainEnd);
        }
    }
    ASSERT_LT(last + 1, n);
    frames += chunks[last].frames;
    EXPECT_GE(frames, 44100 - 1);
    EXPECT_LT(frames - chunks[last].frames, 44100 + 1);
    bool all512 = true;
    for (int i = first; i <= last; i++)
        all512 = all512 && chunks[i].frames == 512;
    if (all512) {
        EXPECT_EQ(last - first + 1, 87);
    }
    EXPECT_EQ(chunks[last + 1].gainStart, 0.0f);
    EXPECT_EQ(chunks[last + 1].gainEnd, 0.0f);
    EXPECT_EQ(baUninitialize(), 0); // takes the sink with it
}

// ---- dispatcher order ----

struct Seen {
    std::vector<long> order;
    std::vector<pthread_t> threads;
};
Seen seen;

void noteMessage(BaSink*, void* user) {
    seen.order.push_back(reinterpret_cast<long>(user));
    seen.threads.push_back(pthread_self());
}

int noteInvoke(void* sink) {
    // Runs the Up messages the dispatcher thread has pushed so far, then itself.
    baFlushUpQueueImpl(static_cast<BaSink*>(sink));
    seen.order.push_back(-1);
    seen.threads.push_back(pthread_self());
    return 0;
}

TEST_F(Library, PostsAndInvokesRunInOrderOnTheDispatcherThread) {
    BaMachine* sink = newSink(); // never opened: its Up ring waits for us
    seen = Seen{};
    for (long i = 1; i <= 200; i++) {
        ASSERT_EQ(baDispatcher->lock(), 0);
        ASSERT_EQ(baDispatcher->post(sink->sink, noteMessage, reinterpret_cast<void*>(i)), 0);
    }
    ASSERT_EQ(baDispatcher->lock(), 0);
    EXPECT_EQ(baDispatcher->invoke(noteInvoke, sink->sink), 0);
    EXPECT_EQ(baDispatcher->unlock(), 0);
    ASSERT_EQ(seen.order.size(), 201u);
    for (long i = 0; i < 200; i++)
        EXPECT_EQ(seen.order[size_t(i)], i + 1);
    EXPECT_EQ(seen.order.back(), -1);
    for (pthread_t t : seen.threads) {
        EXPECT_TRUE(pthread_equal(t, seen.threads[0]));
        EXPECT_FALSE(pthread_equal(t, pthread_self()));
    }
    // Posted and not yet run when the library goes down: teardown runs them.
    ASSERT_EQ(baDispatcher->lock(), 0);
    ASSERT_EQ(baDispatcher->post(sink->sink, noteMessage, reinterpret_cast<void*>(999)), 0);
    EXPECT_EQ(baUninitialize(), 0);
    EXPECT_EQ(seen.order.back(), 999);
}

// An invoke wakes the thread at once instead of at its next 33 ms wake-up.
TEST_F(Library, InvokeRunsWithinOneWakeUp) {
    for (int i = 0; i < 20; i++) {
        ASSERT_EQ(baDispatcher->lock(), 0);
        auto start = std::chrono::steady_clock::now();
        EXPECT_EQ(baDispatcher->invoke([](void*) { return -42; }, nullptr), -42);
        EXPECT_LT(std::chrono::steady_clock::now() - start, 34ms);
        EXPECT_EQ(baDispatcher->unlock(), 0);
    }
}

// ---- teardown of children ----

std::atomic<int> detached{0};
void noteDetach(BaSink*, void*) { detached++; }

TEST_F(Library, DeletingASinkDetachesItsChildren) {
    BaMachine* sink = newSink();
    BaMachine child[3];
    BaSource source[3];
    ASSERT_EQ(baDispatcher->lock(), 0);
    for (int i = 0; i < 3; i++) {
        baInitMachine(&child[i], &child[i], nullptr, &source[i], sink->sink, baDeleteMachine);
        baInitSource(&source[i], &child[i], sink->destination, nullptr, noteDetach);
        baSourceConnect(&source[i]);
    }
    baSourceDisconnect(&source[1]);
    ASSERT_EQ(baDispatcher->unlock(), 0);
    detached = 0;
    ASSERT_EQ(baDeleteSink(sink), 0);
    EXPECT_EQ(detached.load(), 2);
}

// ---- rings ----

constexpr long STRESS = 30000;
std::atomic<long> upNext{0}, downNext{0}, outOfOrder{0};

void onDown(BaSink*, void* user) {
    if (reinterpret_cast<long>(user) != downNext.load())
        outOfOrder++;
    downNext++;
}

void onUp(BaSink* sink, void* user) {
    if (reinterpret_cast<long>(user) != upNext.load())
        outOfOrder++;
    upNext++;
    baSendDownMessage(sink, onDown, user);
}

// The host posts, the dispatcher thread pushes Up and drains Down, and a
// reader thread stands in for the audio side: nothing lost, nothing reordered.
TEST_F(Library, RingStress) {
    BaMachine* sink = newSink();
    BaSink* s = sink->sink;
    upNext = downNext = outOfOrder = 0;
    std::atomic<bool> stop{false};
    std::thread reader([&] {
        while (!stop.load()) {
            baFlushUpQueueImpl(s);
            if (upNext.load() % 997 == 0)
                std::this_thread::sleep_for(1ms); // let the Up ring fill now and then
        }
        baFlushUpQueueImpl(s);
    });
    std::thread writer([&] {
        for (long i = 0; i < STRESS; i++) {
            ASSERT_EQ(baDispatcher->lock(), 0);
            ASSERT_EQ(baDispatcher->post(s, onUp, reinterpret_cast<void*>(i)), 0);
        }
    });
    writer.join();
    EXPECT_TRUE(waitUntil([] { return upNext.load() == STRESS; }, 20000ms));
    stop = true;
    reader.join();
    EXPECT_TRUE(waitUntil([] { return downNext.load() == STRESS; }, 5000ms));
    EXPECT_EQ(upNext.load(), STRESS);
    EXPECT_EQ(downNext.load(), STRESS);
    EXPECT_EQ(outOfOrder.load(), 0);
    EXPECT_EQ(baDeleteSink(sink), 0);
}

// A full Up ring makes the pusher wait, saying so once per push, until the reader catches up.
TEST_F(Library, FullUpRingWaits) {
    BaMachine* sink = newSink();
    BaSink* s = sink->sink;
    upNext = downNext = outOfOrder = 0;
    print.clear();
    for (long i = 0; i < BA_RING_MESSAGES + 1; i++) {
        ASSERT_EQ(baDispatcher->lock(), 0);
        ASSERT_EQ(baDispatcher->post(s, onUp, reinterpret_cast<void*>(i)), 0);
    }
    auto overfull = [&] { return print.count("Overfull Up-Message queue\n") > 0; };
    EXPECT_TRUE(waitUntil(overfull));
    std::this_thread::sleep_for(40ms);
    EXPECT_EQ(baFlushUpQueueImpl(s), 0); // the audio side reads: the waiting push goes through
    EXPECT_TRUE(waitUntil([&] {
        baFlushUpQueueImpl(s);
        return upNext.load() == BA_RING_MESSAGES + 1;
    }));
    // Once for the one waiting push (the Down ring may overflow too: each Up message answers down).
    EXPECT_EQ(print.count("Overfull Up"), 1u) << print.text();
    EXPECT_EQ(outOfOrder.load(), 0);
    EXPECT_EQ(baDeleteSink(sink), 0);
}

// ---- thread-unsafe dispatcher ----

std::atomic<int> downRuns{0};
void countDown(BaSink*, void*) { downRuns++; }

TEST(UnsafeDispatcher, DrainsDownRingsOnEvery33rdUnlock) {
    BaDispatcher* d = nullptr;
    ASSERT_EQ(baNewThreadUnsafeDispatcher(&d), 0);
    ASSERT_EQ(baInitialize(d), 0);
    BaSoundModel* model = nullptr;
    ASSERT_EQ(baNewMonoSoundModel(&model), 0);
    BaMachine* sink = nullptr;
    ASSERT_EQ(baNewSink(&sink, model, 256), 0);
    downRuns = 0;
    // Find where the count stands, then measure one whole period.
    baSendDownMessage(sink->sink, countDown, nullptr);
    int unlocks = 0;
    while (downRuns.load() == 0 && unlocks < 40) {
        baDispatcher->unlock();
        unlocks++;
    }
    ASSERT_EQ(downRuns.load(), 1);
    baSendDownMessage(sink->sink, countDown, nullptr);
    for (int i = 0; i < 32; i++)
        baDispatcher->unlock();
    EXPECT_EQ(downRuns.load(), 1);
    baDispatcher->unlock();
    EXPECT_EQ(downRuns.load(), 2);
    // Posts run inline into the Up ring, and count as unlocks.
    EXPECT_EQ(baDispatcher->post(sink->sink, countDown, nullptr), 0);
    EXPECT_EQ(baFlushUpQueueImpl(sink->sink), 0);
    EXPECT_EQ(downRuns.load(), 3);
    // The whole path on one thread: the sink opens and plays on the dummy device.
    ASSERT_EQ(baOpenSink(sink, -1, 48000), 0);
    EXPECT_EQ(baGetSampleRate(sink), 48000);
    EXPECT_EQ(baUninitialize(), 0);
}

} // namespace

namespace {

// A device that offers none of the known formats: the sink falls back to the
// dummy device at 8000 Hz, and its error says why.
TEST_F(Library, DeviceWithoutUsableFormatFallsBack) {
    SoundIoDevice* dev = baDeviceList.devices[baGetDefaultDevice()];
    int formats = dev->format_count;
    dev->format_count = 0;
    BaMachine* sink = newSink();
    int r = baOpenSink(sink, -1, 44100);
    dev->format_count = formats;
    EXPECT_EQ(r, 0);
    EXPECT_EQ(baGetSinkError(sink), BA_ERROR_SAMPLE_FORMAT);
    EXPECT_EQ(baGetSampleRate(sink), 8000);
    EXPECT_GE(baGetSpeakerCount(sink), 1);
    EXPECT_EQ(baDeleteSink(sink), 0);
}

} // namespace

namespace {

// A stream that fails while playing is reopened on the fallback device.
TEST_F(Library, StreamErrorReopensOnTheFallback) {
    BaMachine* sink = newSink();
    ASSERT_EQ(baOpenSink(sink, -1, 44100), 0);
    print.clear();
    // As libsoundio would call it on the stream's thread.
    SoundIoOutStream* stream = sink->sink->stream;
    std::string name = stream->name ? stream->name : "(null)"; // the stream is gone once reopened
    stream->error_callback(stream, SoundIoErrorStreaming);
    EXPECT_TRUE(waitUntil([&] { return baGetSinkError(sink) == -8; }));
    EXPECT_EQ(baGetSampleRate(sink), 8000);
    EXPECT_EQ(print.text(), "Error code 8 in stream: " + name + "\n");
    EXPECT_EQ(baDeleteSink(sink), 0);
}

} // namespace
