#include "Audio.h"

#include <math.h>
#include <string.h>

#include "Memory.h"
#include "Struts.h"
#include "brindle_audio.h"

#include <soundio/soundio.h>

// ---- [SECTION] engine state ----

BaMachine* musicSampler;
InputStream musicStream;
AudioFormat musicFormat;
bool musicLooping;
bool musicPaused;
bool musicRunning;
GLFWmutex musicStreamMutex;
GLFWcond musicStreamCond;
GLFWthread musicThread;

namespace {

BaMachine* audioSink;
BaMachine* effectsMixer;
// Raised by every musicPlay and musicStop, so the music thread can tell
// whether the piece it read from is still the current one.
uint64_t musicGeneration;
// Set when a stream has ended until its last chunk is queued and playing:
// in between, neither the stream nor the sampler would say the piece plays.
bool musicEnding;
// A piece queued in full while paused and so never started: musicPause(false) starts it.
bool musicHeld;

constexpr double RAMP = 1.0 / 30.0;

// ---- [SECTION] results ----

// libsoundio's codes come back negated.
constexpr int soundio(SoundIoError e) { return -(int)e; }

// Every result from -100 to -1, in rows of consecutive results (ascending,
// first and last included). -79 to -16 outside libsoundio's own codes have
// no names; -51 and -50 are kept apart as the recorder class.
struct ResultRow {
    int first;
    int last;
    uint32_t code;
};

constexpr ResultRow RESULT_ROWS[] = {
    {BA_ERROR_ALREADY_INITIALIZED, BA_ERROR_BACKEND_NOT_TRIED, EXC_ARGUMENT},
    {BA_ERROR_THREAD, BA_ERROR_CONDITION, EXC_SYSTEM},
    {BA_ERROR_INCONSISTENT, BA_ERROR_INCONSISTENT, EXC_AUDIO},
    {BA_ERROR_NULL, BA_ERROR_CHANNEL_VECTOR, EXC_ARGUMENT},
    {BA_ERROR_DSP_SIZE, BA_ERROR_DSP_SIZE, EXC_FORMAT},
    {-79, -52, EXC_AUDIO},
    {-51, -50, EXC_RECORDER},
    {-49, -16, EXC_AUDIO},
    {soundio(SoundIoErrorEncodingString), soundio(SoundIoErrorEncodingString), EXC_ARGUMENT},
    {soundio(SoundIoErrorUnderflow), soundio(SoundIoErrorUnderflow), EXC_AUDIO_UNDERFLOW},
    {soundio(SoundIoErrorInterrupted), soundio(SoundIoErrorBackendDisconnected), EXC_SYSTEM},
    {soundio(SoundIoErrorIncompatibleBackend), soundio(SoundIoErrorIncompatibleDevice), EXC_ARGUMENT},
    {soundio(SoundIoErrorStreaming), soundio(SoundIoErrorStreaming), EXC_SYSTEM},
    {soundio(SoundIoErrorBackendUnavailable), soundio(SoundIoErrorNoSuchDevice), EXC_ARGUMENT},
    {soundio(SoundIoErrorOpeningDevice), soundio(SoundIoErrorInitAudioBackend), EXC_SYSTEM},
    {BA_ERROR_NO_MEMORY, BA_ERROR_NO_MEMORY, EXC_OUT_OF_MEMORY},
};

// The rows cover -100 to -1 in order, each result once.
constexpr bool resultRowsCover() {
    int next = BA_ERROR_ALREADY_INITIALIZED;
    for (const ResultRow& row : RESULT_ROWS) {
        if (row.first != next || row.last < row.first) return false;
        next = row.last + 1;
    }
    return next == BA_OK;
}
static_assert(resultRowsCover(), "every result from -100 to -1 has one row");

// Indexed by result + 100; the entry of 0 is 0.
struct ResultTable {
    uint32_t codes[101];
    constexpr ResultTable() : codes() {
        for (const ResultRow& row : RESULT_ROWS)
            for (int r = row.first; r <= row.last; r++) codes[r + 100] = row.code;
    }
};

constexpr ResultTable RESULTS;

void check(Location loc, int r) { audioCheckL(loc, r); }

void unlockMutexV(void* mutex) { glfwUnlockMutex(mutex); }

}  // namespace

uint32_t audioResultCode(int result) {
    if (result < BA_ERROR_ALREADY_INITIALIZED || result > BA_OK) return EXC_AUDIO;
    return RESULTS.codes[result + 100];
}

void audioCheckL(Location loc, int result) {
    if (result == 0) return;
    exceptionThrow(loc, 0, audioResultCode(result), 0, "%s", baGetErrorString(result));
}

int baSampleFormat(AudioEncoding encoding) {
    switch (encoding) {
    case AUDIO_ENCODING_UINT8: return BA_SAMPLE_FORMAT_UINT8;
    case AUDIO_ENCODING_INT16: return BA_SAMPLE_FORMAT_INT16;
    case AUDIO_ENCODING_INT24: return BA_SAMPLE_FORMAT_INT24;
    case AUDIO_ENCODING_INT32: return BA_SAMPLE_FORMAT_INT32;
    case AUDIO_ENCODING_FLOAT32: return BA_SAMPLE_FORMAT_FLOAT32;
    }
    THROW(EXC_MISUSE, "Not a valid audio encoding: %i", (int)encoding);
}

double baFadeTime(BaMachine* sampler) {
    int state = baGetState(sampler);
    if (state < 0) check(LOC, state);
    return state == BA_SAMPLER_PLAYING || state == BA_SAMPLER_PAUSED ? RAMP : 0.0;
}

int panMatrix(uint32_t channels, float p, float matrix[4]) {
    float l = fminf(1.0f - p, 1.0f);
    float r = fminf(1.0f + p, 1.0f);
    if (channels == 1) {
        matrix[0] = l, matrix[1] = r;
        return 1;
    }
    matrix[0] = l, matrix[1] = 0.0f, matrix[2] = 0.0f, matrix[3] = r;
    return 2;
}

void panImpl(BaMachine* sampler, uint32_t channels, float p) {
    float matrix[4];
    int rows = panMatrix(channels, p, matrix);
    check(LOC, baSetChannelMatrix(sampler, baFadeTime(sampler), rows, 2, matrix));
}

// ---- [SECTION] music thread ----

namespace {

void musicFreeFunc(void* chunk, void*) { ofree(LOC, chunk); }

// Closes the current stream (under the mutex) and forgets it first, so a
// failing close never leaves it to be closed again.
void musicCloseStream() {
    if (!musicStream.read) return;
    InputStream s = musicStream;
    musicStream = InputStream{};
    if (s.close) inputStreamCloseForceL(&s, LOC);
}

// Only for the piece the chunk was read for: after a stop the sampler stays
// stopped, after a new piece the new piece starts it.
void musicEnsurePlayingLocked(uint64_t generation) {
    glfwLockMutex(musicStreamMutex);
    int r = musicPaused || generation != musicGeneration ? 0 : baEnsurePlaying(musicSampler);
    glfwUnlockMutex(musicStreamMutex);
    check(LOC, r);
}

// One pass: wait for a stream, read one chunk, queue it. True at the end.
bool musicProcInner() {
    void* chunk = nullptr;
    uint32_t frames = 0;
    AudioFormat format{};
    bool looping = false;
    bool ended = false;
    uint64_t generation = 0;
    int sampleFormat = 0;
    TRY {
        glfwLockMutex(musicStreamMutex);
        FINALLY(0, unlockMutexV, musicStreamMutex);
        for (;;) {
            if (!musicRunning) {
                musicCloseStream();
                return true;
            }
            if (musicStream.read) break;
            glfwWaitCond(musicStreamCond, musicStreamMutex, GLFW_INFINITY);
        }
        // Formats come from the caller: a rate past every stream's would ask
        // for gigabytes here.
        audioSampleRateCheck(musicFormat.sampleRate);
        size_t chunkFrames = (size_t)floor(musicFormat.sampleRate / 10.0);
        if (chunkFrames == 0) chunkFrames = 1;
        size_t bytes = chunkFrames * musicFormat.bytesPerFrame;
        chunk = omallocL(LOC, bytes ? bytes : 1);
        FINALLY(EXC_ANY, deferredDel, chunk);
        size_t filled = 0;
        while (filled < bytes) {
            size_t n = musicStream.read(&musicStream, bytes - filled, static_cast<char*>(chunk) + filled);
            if (n == 0) {
                musicCloseStream();
                ended = true;
                musicEnding = true;
                break;
            }
            filled += n;
        }
        format = musicFormat;
        frames = format.bytesPerFrame ? (uint32_t)(filled / format.bytesPerFrame) : 0;
        looping = musicLooping;
        generation = musicGeneration;
        if (frames) sampleFormat = baSampleFormat(format.encoding);
    } END_TRY

    // Keep about two seconds ahead of playback.
    if (looping) {
        int size = baGetClipQueueSize(musicSampler);
        if (size < 0) {
            ofree(LOC, chunk);
            check(LOC, size);
        }
        int processed = baGetProcessedClips(musicSampler);
        if (processed < 0) {
            ofree(LOC, chunk);
            check(LOC, processed);
        }
        if (size > processed + 19) {
            TRY {
                FINALLY(EXC_ANY, deferredDel, chunk);
                musicEnsurePlayingLocked(generation);
            } END_TRY
            glfwSleep(0.1);
        }
    } else {
        for (;;) {
            int size = baGetClipQueueSize(musicSampler);
            if (size < 0) {
                ofree(LOC, chunk);
                check(LOC, size);
            }
            if (size <= 19) break;
            TRY {
                FINALLY(EXC_ANY, deferredDel, chunk);
                musicEnsurePlayingLocked(generation);
            } END_TRY
            glfwSleep(0.1);
        }
    }

    // The chunk waited for room without the lock: a stop or a new piece since
    // makes it the old piece's, which must not sound (the next piece would
    // begin with it).
    glfwLockMutex(musicStreamMutex);
    bool current = generation == musicGeneration;
    int r = frames != 0 && current ? baEnqueueClip(musicSampler, !looping, musicFreeFunc, nullptr,
                                                   (int)format.channels, format.sampleRate, sampleFormat,
                                                   format.littleEndian, frames, chunk)
                                   : 0;
    glfwUnlockMutex(musicStreamMutex);
    if (frames == 0 || !current || r != 0) ofree(LOC, chunk);  // the library never took it
    check(LOC, r);

    // A piece shorter than the window above never reached a wait: start it
    // now that all of it is queued, unless another piece has replaced it.
    if (ended) {
        glfwLockMutex(musicStreamMutex);
        int r = 0;
        if (generation == musicGeneration) {
            if (!musicPaused)
                r = baEnsurePlaying(musicSampler);
            else
                musicHeld = baGetState(musicSampler) == BA_SAMPLER_STOPPED;
            musicEnding = false;
        }
        glfwUnlockMutex(musicStreamMutex);
        check(LOC, r);
    }
    return false;
}

void musicProc(void*) {
    for (;;) {
        bool end = false;
        TRY {
            end = musicProcInner();
        } CATCH(EXC_ANY) {
            exceptionPrint();
            glfwLockMutex(musicStreamMutex);
            TRY {
                FINALLY(0, unlockMutexV, musicStreamMutex);
                musicEnding = false;
                if (musicStream.read) {
                    InputStream s = musicStream;
                    musicStream = InputStream{};
                    TRY {
                        if (s.close) s.close(&s);
                    } CATCH(EXC_ANY) {
                        exceptionPrint();
                    } END_TRY
                }
            } CATCH(EXC_ANY) {
                exceptionPrint();
            } END_TRY
        } END_TRY
        if (end) return;
    }
}

void musicInit() {
    musicRunning = true;
    musicStreamMutex = glfwCreateMutex();
    if (!musicStreamMutex) THROW(EXC_SYSTEM, "Failed to create music mutex");
    musicStreamCond = glfwCreateCond();
    if (!musicStreamCond) THROW(EXC_SYSTEM, "Failed to create music cond");
    check(LOC, baNewSampler(&musicSampler, audioSink));
    musicThread = glfwCreateThread(musicProc, nullptr);
    if (musicThread < 0) THROW(EXC_SYSTEM, "Failed to create music thread: %i", musicThread);
}

void musicTerminate() {
    glfwLockMutex(musicStreamMutex);
    musicRunning = false;
    glfwUnlockMutex(musicStreamMutex);
    glfwBroadcastCond(musicStreamCond);
    if (!glfwWaitThread(musicThread, GLFW_WAIT)) THROW(EXC_SYSTEM, "Failed to terminate music thread");
    glfwDestroyThread(musicThread);
    glfwDestroyCond(musicStreamCond);
    glfwDestroyMutex(musicStreamMutex);
    musicStreamCond = nullptr;
    musicStreamMutex = nullptr;
    check(LOC, baDeleteMachine(musicSampler));
    musicSampler = nullptr;
}

}  // namespace

// ---- [SECTION] start and end ----

void audioInit(void) {
    BaDispatcher* dispatcher = nullptr;
    check(LOC, baNewThreadSafeDispatcher(&dispatcher));
    check(LOC, baInitialize(dispatcher));
    lfprintln(LOC, stdout, "Audio Initialized with backend: %s", baGetBackendName(baGetDeviceBackend(-1)));
    BaSoundModel* model = nullptr;
    check(LOC, baNewStereoSoundModel(&model));
    check(LOC, baNewSink(&audioSink, model, 512));
    check(LOC, baOpenSink(audioSink, -1, 44100));
    check(LOC, baNewMixer(&effectsMixer, audioSink));
    musicInit();
}

void audioTerminate(void) {
    musicTerminate();
    check(LOC, baUninitialize());
    audioSink = nullptr;
    effectsMixer = nullptr;
}

// ---- [SECTION] sound effects ----

namespace {

void* clipSamples(SoundClip* clip) { return clip + 1; }

void clipRelease(SoundClip* clip) {
    if (__atomic_sub_fetch(&clip->refCount, 1, __ATOMIC_ACQ_REL) == 0) ofree(LOC, clip);
}

// The library has let go of a queued copy (dispatcher side).
void soundClipFreeFunc(void*, void* user) { clipRelease(static_cast<SoundClip*>(user)); }

// A new sampler under the effects mixer with the clip queued for every later play.
void soundInitImpl(Sound* sound) {
    SoundData* d = sound->data;
    SoundClip* clip = d->clip;
    int sampleFormat = baSampleFormat(clip->format.encoding);
    check(LOC, baNewSampler(&d->sampler, effectsMixer));
    __atomic_add_fetch(&clip->refCount, 1, __ATOMIC_ACQ_REL);  // the queued copy's
    int r = baEnqueueClip(d->sampler, 0, soundClipFreeFunc, clip, (int)clip->format.channels, clip->format.sampleRate,
                          sampleFormat, clip->format.littleEndian, clip->frames, clipSamples(clip));
    if (r != 0) {
        __atomic_sub_fetch(&clip->refCount, 1, __ATOMIC_ACQ_REL);  // never queued
        baDeleteMachine(d->sampler);
        d->sampler = nullptr;
        check(LOC, r);
    }
}

// Builds the Sound around a clip it holds one reference of; on failure the
// reference and everything else made here are given back.
void soundInitOn(Sound* sound, SoundClip* clip) {
    sound->data = nullptr;
    SoundData* d = static_cast<SoundData*>(omalloc(LOC, sizeof(SoundData)));
    if (!d) {
        clipRelease(clip);
        THROW(EXC_OUT_OF_MEMORY, "Out of memory");
    }
    *d = SoundData{clip, nullptr};
    sound->data = d;
    TRY {
        soundInitImpl(sound);
        disposableInitL(LOC, &sound->disp, soundUninit);
    } CATCH(EXC_ANY) {
        if (d->sampler) baDeleteMachine(d->sampler);
        clipRelease(clip);
        ofree(LOC, d);
        sound->data = nullptr;
        RETHROW();
    } END_TRY
}

}  // namespace

void soundInit(Sound* sound, const AudioFormat* format, uint32_t frames, const void* samples) {
    size_t bytes = (size_t)frames * format->bytesPerFrame;
    auto* clip = static_cast<SoundClip*>(omallocL(LOC, sizeof(SoundClip) + bytes));
    clip->refCount = 1;
    clip->format = *format;
    clip->frames = frames;
    clip->data = clipSamples(clip);
    if (bytes) memcpy(clip->data, samples, bytes);
    soundInitOn(sound, clip);
}

Sound* soundNew(const AudioFormat* format, uint32_t frames, const void* samples) {
    return zefNewL(LOC, soundInit, format, frames, samples);
}

void soundInit2(Sound* sound, Sound* other) {
    SoundClip* clip = other->data->clip;
    __atomic_add_fetch(&clip->refCount, 1, __ATOMIC_ACQ_REL);
    soundInitOn(sound, clip);
}

Sound* soundNew2(Sound* other) { return zefNewL(LOC, soundInit2, other); }

void soundUninit(Disposable* disposable) {
    auto* sound = reinterpret_cast<Sound*>(disposable);
    SoundData* d = sound->data;
    if (!d) return;
    sound->data = nullptr;
    // Deleting only starts the library's release of the queued copy; that
    // copy's reference goes through soundClipFreeFunc when it is done.
    int r = baDeleteMachine(d->sampler);
    SoundClip* clip = d->clip;
    ofree(LOC, d);
    uint32_t old = __atomic_load_n(&clip->refCount, __ATOMIC_ACQUIRE);
    while (old != 0 && !__atomic_compare_exchange_n(&clip->refCount, &old, old - 1, false, __ATOMIC_ACQ_REL,
                                                    __ATOMIC_ACQUIRE)) {
    }
    if (old == 0) THROW(EXC_MISUSE, "Clip reference count underflow");
    if (old == 1) ofree(LOC, clip);
    check(LOC, r);
}

void soundPlay(Sound* sound) {
    check(LOC, baSetLooping(sound->data->sampler, 0));
    check(LOC, baPlay(sound->data->sampler));
}

void soundLoop(Sound* sound) {
    check(LOC, baSetLooping(sound->data->sampler, 1));
    check(LOC, baPlay(sound->data->sampler));
}

void soundStop(Sound* sound) { check(LOC, baStop(sound->data->sampler)); }

void soundVolume(Sound* sound, float gain) {
    BaMachine* s = sound->data->sampler;
    check(LOC, baSetGain(s, baFadeTime(s), gain));
}

void soundFrequency(Sound* sound, float factor) {
    BaMachine* s = sound->data->sampler;
    check(LOC, baSetFrequency(s, baFadeTime(s), (double)factor));
}

void soundPan(Sound* sound, float p) { panImpl(sound->data->sampler, sound->data->clip->format.channels, p); }

void soundGlobalVolume(float gain) { check(LOC, baSetGain(effectsMixer, RAMP, gain)); }

// ---- [SECTION] music ----

void musicPlay(const AudioFormat* format, const InputStream* stream, bool looping) {
    TRY {
        glfwLockMutex(musicStreamMutex);
        FINALLY(0, unlockMutexV, musicStreamMutex);
        musicGeneration++;
        musicEnding = false;
        musicHeld = false;
        check(LOC, baClearClipQueue(musicSampler));
        check(LOC, baSetLooping(musicSampler, looping));
        if (musicStream.read) {
            InputStream old = musicStream;
            musicStream = InputStream{};
            inputStreamCloseForceL(&old, LOC);
        }
        musicFormat = *format;
        musicStream = *stream;
        musicLooping = looping;
        musicPaused = false;
    } END_TRY
    glfwBroadcastCond(musicStreamCond);
}

void musicStop(void) {
    TRY {
        glfwLockMutex(musicStreamMutex);
        FINALLY(0, unlockMutexV, musicStreamMutex);
        musicGeneration++;
        musicEnding = false;
        musicHeld = false;
        check(LOC, baClearClipQueue(musicSampler));
        if (musicStream.read) {
            InputStream old = musicStream;
            musicStream = InputStream{};
            inputStreamCloseForceL(&old, LOC);
        }
        musicStream = InputStream{};
    } END_TRY
}

void musicPause(bool paused) {
    glfwLockMutex(musicStreamMutex);
    musicPaused = paused;
    // Pausing a stopped sampler or resuming a playing one changes nothing.
    if (paused) {
        baPause(musicSampler);
    } else {
        baResume(musicSampler);
        if (musicHeld) baEnsurePlaying(musicSampler);
        musicHeld = false;
    }
    glfwUnlockMutex(musicStreamMutex);
}

bool musicIsPlaying(void) {
    glfwLockMutex(musicStreamMutex);
    bool playing = musicStream.read != nullptr || musicEnding || musicHeld || baGetState(musicSampler) != BA_SAMPLER_STOPPED;
    glfwUnlockMutex(musicStreamMutex);
    return playing;
}

void musicVolume(float gain) { check(LOC, baSetGain(musicSampler, baFadeTime(musicSampler), gain)); }

void musicFrequency(float factor) {
    check(LOC, baSetFrequency(musicSampler, baFadeTime(musicSampler), (double)factor));
}

void musicPan(float p) { panImpl(musicSampler, musicFormat.channels, p); }
