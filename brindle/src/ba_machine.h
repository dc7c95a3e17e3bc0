// The machine framework, sinks and their message rings (library-internal parts).
#pragma once

#include "brindle_audio.h"
#include "ba_state.h"

#include <soundio/soundio.h>

constexpr int BA_MESSAGE_SIZE = int(sizeof(BaMessage));
constexpr int BA_RING_BYTES = BA_RING_MESSAGES * BA_MESSAGE_SIZE;
// How long a pusher sleeps while a ring is full.
constexpr long BA_RING_WAIT_NS = 8000000L;

// The exit status of the process when a ring holds a partial message.
constexpr int BA_EXIT_CORRUPT_RING = -78;

// Pushes one message, waiting in 8 ms steps while the ring is full (and
// draining every Down ring meanwhile when flushDown is set): 0 or BA_ERROR_THREAD.
int baPushMessage(SoundIoRingBuffer* ring, bool flushDown, const char* name, BaMessageCallback callback, void* user);
// Runs the messages now in the ring; ends the process on a partial message.
void baRunRing(BaSink* sink, SoundIoRingBuffer* ring);

// Renders frames into the device's channel areas in chunks of at most
// maxChunkSize: Up messages, ramps, the pull, the model's write. Audio side
// (or a test standing in for it); allocates nothing.
void baSinkRender(BaSink* sink, int frames, const SoundIoChannelLayout* layout, SoundIoChannelArea* areas);

// A heap copy of a message for the audio side, with the dispatcher's lock
// taken; NULL with *result set, and nothing held, when either step fails.
template <class T>
T* baLockedMessage(const T& value, int* result) {
    T* m = static_cast<T*>(baMalloc(sizeof(T)));
    if (!m) {
        *result = BA_ERROR_NO_MEMORY;
        return nullptr;
    }
    *m = value;
    if ((*result = baDispatcher->lock())) {
        baFree(m);
        return nullptr;
    }
    return m;
}

// libsoundio's write callback of every sink's stream.
void baWriteCallback(SoundIoOutStream* stream, int frameCountMin, int frameCountMax);

// Everything a sink owns, released on the dispatcher side; also run by teardown.
int baDeleteSinkImpl(void* sink);

// Calls the reconfigure functions of the destination and of every
// destination below it, depth first. Dispatcher side, stream open, not started.
void baReconfigureDestination(BaDestination* destination);

// One ramp step of a gain or frequency for a chunk of frames at the sink's
// rate, giving the chunk's start and end values. Audio side; run once per
// chunk by the sink and once per pull by every mixer and sampler.
template <class T>
void baRampStep(T& previous, T& current, T target, T& rate, int frames, int sampleRate, T& start, T& end) {
    if (rate != T(0)) {
        previous = current;
        if (current == target) {
            rate = T(0);
            start = end = current;
            return;
        }
        T next = current + T(frames) * rate / T(sampleRate);
        if ((rate > T(0) && next >= target) || (rate < T(0) && next <= target))
            next = target;
        start = previous;
        end = current = next;
        return;
    }
    start = previous;
    end = current;
}

// The machine's own gain and frequency steps for a chunk.
inline void baMachineRamps(BaMachine* m, int frames, int sampleRate, float& gainStart, float& gainEnd,
                           double& frequencyStart, double& frequencyEnd) {
    baRampStep(m->gainPrevious, m->gainCurrent, m->gainTarget, m->gainRate, frames, sampleRate, gainStart, gainEnd);
    baRampStep(m->frequencyPrevious, m->frequencyCurrent, m->frequencyTarget, m->frequencyRate, frames, sampleRate,
               frequencyStart, frequencyEnd);
}
