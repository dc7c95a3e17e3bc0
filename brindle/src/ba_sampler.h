// The sampler: a first-in first-out queue of caller-owned clips played into
// the parent's mix, resampled by a fractional read position.
#pragma once

#include "brindle_audio.h"

struct BaSampler;

struct BaClip {
    BaSampler* sampler;
    int channels;
    double sampleRate;
    BaSampleFormat format;
    int sampleSize;
    size_t frames;
    const uint8_t* data; // the caller's
    uint8_t consume;
    BaClipFreeFunc freeCallback;
    void* user;
    BaClip* previous;
    BaClip* next;
};

// The target values follow the record (rows x columns), and for a fading
// matrix a second array of the current values after them.
struct BaChannelMatrix {
    BaSampler* sampler;
    double fade; // seconds left; 0 = no fade, -1 once the fade has reached its target
    int rows;
    float* current;
    float* target;
};

// The widest routing the pull handles (rows of a matrix, channel matrix columns).
constexpr int BA_SAMPLER_MAX_CHANNELS = BA_MATRIX_MAX_ROWS;
constexpr int BA_SAMPLER_MAX_COLUMNS = 2;

struct BaSampler {
    BaMachine machine; // no destination, kind baDeleteSampler
    BaSource source;
    BaChannelMatrix* hostMatrix;
    BaChannelMatrix* audioMatrix;
    BaClip* head; // audio side, as are the current clip and position
    BaClip* tail;
    BaClip* current;
    double position; // frames into the current clip
    double audioLoopStart;
    double hostLoopStart;
    int hostState;
    int audioState; // 0 also means: not in the parent's active list
    alignas(8) uint64_t processed; // atomic: raised on the audio side, read by the host
    size_t queueSize;
    // Starts (play, ensure playing, positioning) the audio side has not
    // answered yet; a stopped or finished notice older than one of them says
    // nothing about the state the host has asked for since.
    int startsInFlight;
    // baPlayReset calls whose positioning has not come back down yet
    // (dispatcher side, under the lock).
    int resetsPending;
    uint8_t hostLooping;
    uint8_t audioLooping;
    uint8_t hostInterpolation;
    uintptr_t audioInterpolation; // all bits set = on
};

// Mixes the sampler's chunk into the buffer. Audio side, allocates nothing.
BaSource* baSamplerPull(BaSink* sink, void* sampler, float gainStart, float gainEnd, double frequencyStart,
                        double frequencyEnd, int frames, float* buffer);
// Releases the sampler with its queued clips and matrix: Down handler and detach function.
void baFreeSampler(BaSink* sink, void* sampler);
// Releases a chain of clips from the given one on. Dispatcher side.
void baFreeClipChain(BaSink* sink, void* clip);
