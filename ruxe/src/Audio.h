// The engine's door to the audio library: start and end, sound effects made
// from PCM data, and one piece of music at a time streamed from an audio
// stream by a thread of its own. Every failing library call becomes an
// engine exception through one table (audioResultCode) with the library's
// error text as its message.
#pragma once

#include <stdint.h>

#include "AudioStream.h"
#include "Disposable.h"
#include "Export.h"
#include "Stream.h"
#include "glfw2.h"

struct BaMachine;

// ---- [SECTION] engine state ----

RUXE_API BaMachine* musicSampler;      // under the sink directly: the effects volume leaves it alone
RUXE_API InputStream musicStream;      // open when its read function is set; all zero when none
RUXE_API AudioFormat musicFormat;
RUXE_API bool musicLooping;
RUXE_API bool musicPaused;
RUXE_API bool musicRunning;
RUXE_API GLFWmutex musicStreamMutex;   // guards the five above
RUXE_API GLFWcond musicStreamCond;     // wakes the music thread
RUXE_API GLFWthread musicThread;

// PCM data shared by every Sound made from it, in one block with its header.
// refCount counts the Sounds using it and the queued copies the library has
// not yet let go of (released through the clip's free callback); the block
// is freed when both are gone. Changed with atomic operations: the library
// releases its copies on its own thread.
struct SoundClip {
    uint32_t refCount;
    AudioFormat format;
    uint32_t frames;
    void* data;  // the samples, right after the header
};

struct SoundData {
    SoundClip* clip;
    BaMachine* sampler;  // its own, under the effects mixer
};

struct Sound {
    Disposable disp;  // dispose function soundUninit
    SoundData* data;
};

// ---- [SECTION] start and end ----

RUXE_API void audioInit(void);
// Stops the music thread and takes the library down; a shutdown listener.
RUXE_API void audioTerminate(void);

// The code of libsoundio's underflow, a system-class failure of its own.
enum : uint32_t { EXC_AUDIO_UNDERFLOW = 0x1000 };

// The exception code of a library result (0 for 0).
RUXE_API uint32_t audioResultCode(int result);
// Throws the result's code with the library's text when the result is not 0.
RUXE_API void audioCheckL(Location loc, int result);
// The library's sample format of an encoding; 0x10000 for an invalid one.
RUXE_API int baSampleFormat(AudioEncoding encoding);
// 1/30 s for a playing or paused sampler, 0 for a stopped one.
RUXE_API double baFadeTime(BaMachine* sampler);
// The pan matrix of a clip of the channel count, 2 columns (left, right
// output): {L, R} for one channel, else {L, 0, 0, R}, with L = min(1 - p, 1)
// and R = min(1 + p, 1) (no clamping below). Returns its rows.
RUXE_API int panMatrix(uint32_t channels, float p, float matrix[4]);
// Routes channels to the two outputs through panMatrix, ramped as baFadeTime says.
RUXE_API void panImpl(BaMachine* sampler, uint32_t channels, float p);

// ---- [SECTION] sound effects ----
// No engine lock: the library serialises the calls.

// Copies the samples (frames of format) into a new clip.
RUXE_API void soundInit(Sound* sound, const AudioFormat* format, uint32_t frames, const void* samples);
RUXE_API Sound* soundNew(const AudioFormat* format, uint32_t frames, const void* samples);
// Another Sound on other's clip, with a sampler of its own.
RUXE_API void soundInit2(Sound* sound, Sound* other);
RUXE_API Sound* soundNew2(Sound* other);
RUXE_API void soundUninit(Disposable* sound);
RUXE_API void soundPlay(Sound* sound);
RUXE_API void soundLoop(Sound* sound);
RUXE_API void soundStop(Sound* sound);
RUXE_API void soundVolume(Sound* sound, float gain);
RUXE_API void soundFrequency(Sound* sound, float factor);
RUXE_API void soundPan(Sound* sound, float p);
RUXE_API void soundGlobalVolume(float gain);

// ---- [SECTION] music ----

// Takes over the stream (the engine closes it) and wakes the music thread,
// which starts playback.
RUXE_API void musicPlay(const AudioFormat* format, const InputStream* stream, bool looping);
RUXE_API void musicStop(void);
RUXE_API void musicPause(bool paused);
// True while a stream is open or the sampler still plays what was queued.
RUXE_API bool musicIsPlaying(void);
RUXE_API void musicVolume(float gain);
RUXE_API void musicFrequency(float factor);
RUXE_API void musicPan(float p);
