// The sections of this file:
// [SECTION] release, dispatcher side
// [SECTION] audio side
// [SECTION] pull
// [SECTION] release
// [SECTION] host calls

// Samplers and their clip queues. Host calls change the host-side fields under
// the dispatcher lock and post the rest to the audio side; the audio side
// answers through the Down ring (clips to release, "stopped" and "finished"
// notices). A clip's data is read on the audio thread until the clip comes
// back down for release.
#include "ba_sampler.h"

#include "ba_format.h"
#include "ba_machine.h"
#include "ba_state.h"

#include <math.h>
#include <string.h>

#include <atomic>

namespace {

// Plays queued clips back to back as one source of the mix. baSamplerPull walks the queue from the
// current clip, stepping a fractional position that resamples each clip to the sink's rate, and
// applies gain, an optional channel matrix and looping. The handlers above it change the queue and
// the play state between pulls and return clips, messages and matrices for freeing elsewhere.
// Because host and audio state are separate copies, startsInFlight and resetsPending tell whether
// a notice coming down is older than the host's latest request.
constexpr const char* SOURCE_NAME = "src/ba_sampler";

// The audio side adds to this plain field in the pull, finishedNotice adds on the dispatcher side
// and the host reads it, so each access goes through an atomic reference.
std::atomic_ref<uint64_t> processedOf(BaSampler* s) { return std::atomic_ref<uint64_t>(s->processed); }

BaSampler* samplerOf(BaMachine* machine, int& r) {
    if (!machine) {
        r = BA_ERROR_NULL;
        return nullptr;
    }
    // The delete function serves as the type tag: only a machine made by baNewSampler carries this
    // one, which makes the cast of impl below valid.
    if (machine->deleteFunc != baDeleteSampler) {
        r = BA_ERROR_MACHINE_KIND;
        return nullptr;
    }
    return static_cast<BaSampler*>(machine->impl);
}

// Seconds below 0, and NaN, count as 0.
double atLeastZero(double seconds) { return seconds > 0.0 ? seconds : 0.0; }

// ---- [SECTION] release, dispatcher side ----

void releaseClip(BaClip* clip) {
    // The queue size drops here and not when playback ends, so a consumed clip still counts until
    // its release has run. The sampler must still exist at this point.
    clip->sampler->queueSize--;
    if (clip->freeCallback)
        clip->freeCallback(const_cast<uint8_t*>(clip->data), clip->user);
    baFree(clip);
}

void freeClip(BaSink*, void* clip) { releaseClip(static_cast<BaClip*>(clip)); }

// Notices from the audio side. A notice that a start has overtaken (the host
// asked to play again before the audio side ran out) leaves the host state alone.
void stoppedNotice(BaSink*, void* p) {
    BaSampler* s = static_cast<BaSampler*>(p);
    // Another start still on its way will set the sampler playing again, so the host state must
    // not fall back to stopped.
    if (s->startsInFlight == 0)
        s->hostState = BA_SAMPLER_STOPPED;
}

// While a reset is on its way this notice is older than its positioning (the
// positioning's own notice comes down first otherwise): the clip ended before
// the reset and is not counted.
void finishedNotice(BaSink*, void* p) {
    BaSampler* s = static_cast<BaSampler*>(p);
    if (s->resetsPending == 0)
        processedOf(s).fetch_add(1);
    if (s->startsInFlight == 0)
        s->hostState = BA_SAMPLER_STOPPED;
}

void startSeen(BaSink*, void* p) {
    BaSampler* s = static_cast<BaSampler*>(p);
    if (s->startsInFlight > 0)
        s->startsInFlight--;
}

struct PositionMessage {
    BaSampler* sampler;
    double seconds;
    uint8_t reset;
};

void positionDone(BaSink* sink, void* p) {
    PositionMessage* m = static_cast<PositionMessage*>(p);
    // positionAt posts through postStart and so raised startsInFlight; this takes that start back.
    startSeen(sink, m->sampler);
    // Stopping positions (empty queue, past the end) come here too, so the
    // count always restarts.
    if (m->reset && m->sampler->resetsPending > 0)
        m->sampler->resetsPending--;
    baFree(m);
}

struct LoopStartMessage {
    BaSampler* sampler;
    double seconds;
};

// ---- [SECTION] audio side ----

void stopAudio(BaSink* sink, BaSampler* s) {
    // A paused sampler is still on the active list, so it needs deactivating as well. The test
    // keeps a stopped one from being deactivated twice.
    if (s->audioState != BA_SAMPLER_STOPPED) {
        baSourceDeactivate(sink, &s->source);
        s->audioState = BA_SAMPLER_STOPPED;
        s->position = 0.0;
    }
}

void samplerDelete(BaSink* sink, void* p) {
    BaSampler* s = static_cast<BaSampler*>(p);
    // The source has to leave the active list before the record goes down to be freed. Clips still
    // queued go with it, since baFreeSampler walks them.
    stopAudio(sink, s);
    baSendDownMessage(sink, baFreeSampler, s);
}

void enqueueClip(BaSink*, void* p) {
    BaClip* clip = static_cast<BaClip*>(p);
    BaSampler* s = clip->sampler;
    if (s->tail) {
        if (!s->head && baPrint)
            baPrint("Assertion sampler->head != NULL failed @ %s : %d\n", SOURCE_NAME, 67);
    } else if (s->head && baPrint) {
        baPrint("Assertion sampler->head == NULL failed @ %s : %d\n", SOURCE_NAME, 72);
    }
    // This only links the clip. A playing sampler reaches it through next, while a stopped one
    // stays stopped until a start arrives.
    clip->previous = s->tail;
    clip->next = nullptr;
    if (s->tail)
        s->tail->next = clip;
    else
        s->head = clip;
    s->tail = clip;
}

void unlinkClip(BaSampler* s, BaClip* clip) {
    if (clip->previous) {
        if (s->head == clip && baPrint)
            baPrint("Assertion sampler->head != clip failed @ %s : %d\n", SOURCE_NAME, 85);
        clip->previous->next = clip->next;
    } else {
        if (s->head != clip && baPrint)
            baPrint("Assertion sampler->head == clip failed @ %s : %d\n", SOURCE_NAME, 90);
        s->head = clip->next;
    }
    if (clip->next) {
        if (s->tail == clip && baPrint)
            baPrint("Assertion sampler->tail != clip failed @ %s : %d\n", SOURCE_NAME, 96);
        clip->next->previous = clip->previous;
    } else {
        if (s->tail != clip && baPrint)
            baPrint("Assertion sampler->tail == clip failed @ %s : %d\n", SOURCE_NAME, 101);
        s->tail = clip->previous;
    }
    // The clip no longer leads anywhere after this, so baSamplerPull reads c->next before
    // unlinking. s->current is left for the caller to move.
    clip->previous = clip->next = nullptr;
}

void clearQueue(BaSink* sink, void* p) {
    BaSampler* s = static_cast<BaSampler*>(p);
    stopAudio(sink, s);
    BaClip* chain = s->head;
    s->head = s->tail = s->current = nullptr;
    // The clips keep their next links, so one message releases the whole chain however long it is.
    if (chain)
        baSendDownMessage(sink, baFreeClipChain, chain);
}

void activate(BaSink* sink, BaSampler* s) {
    // Callers must have found a head clip first, and they set audioState themselves afterwards.
    s->current = s->head;
    s->position = 0.0;
    baSourceActivate(sink, &s->source);
}

void onPlay(BaSink* sink, void* p) {
    BaSampler* s = static_cast<BaSampler*>(p);
    // Sent before any stopped notice, so that this start is already taken off startsInFlight when
    // stoppedNotice tests for newer ones.
    baSendDownMessage(sink, startSeen, s);
    if (!s->head) {
        baSendDownMessage(sink, stoppedNotice, s);
        return;
    }
    switch (s->audioState) {
    case BA_SAMPLER_STOPPED:
        activate(sink, s);
        break;
    case BA_SAMPLER_PLAYING:
        // The source is active already, so a repeated play just goes back to the first frame of
        // the queue.
        s->current = s->head;
        s->position = 0.0;
        break;
    default: // paused: go on where it was
        break;
    }
    s->audioState = BA_SAMPLER_PLAYING;
}

void onEnsurePlaying(BaSink* sink, void* p) {
    BaSampler* s = static_cast<BaSampler*>(p);
    baSendDownMessage(sink, startSeen, s);
    if (!s->head) {
        baSendDownMessage(sink, stoppedNotice, s);
        return;
    }
    // Unlike onPlay, this leaves a playing sampler at its position; a paused one goes on where it
    // was.
    if (s->audioState == BA_SAMPLER_STOPPED)
        activate(sink, s);
    s->audioState = BA_SAMPLER_PLAYING;
}

void onPosition(BaSink* sink, void* p) {
    PositionMessage* m = static_cast<PositionMessage*>(p);
    BaSampler* s = m->sampler;
    // The count restarts where the audio side positions: passes played from
    // here on count. The dispatcher side adds nothing while the reset is on
    // its way, so this exchange never meets one of its adds.
    if (m->reset)
        processedOf(s).exchange(0);
    if (!s->head) {
        // positionDone goes first so that its start no longer counts when the stopped notice
        // behind it is handled.
        baSendDownMessage(sink, positionDone, m);
        baSendDownMessage(sink, stoppedNotice, s);
        return;
    }
    double seconds = m->seconds;
    BaClip* c = s->head;
    double at = seconds * c->sampleRate;
    // Takes each clip's own duration off the requested time. With one-second clips at 48000 and
    // 44100 Hz, 1.5 seconds gives frame 72000, past the first clip; the remaining 0.5 seconds
    // gives frame 22050 of the second.
    while (at >= double(c->frames)) {
        if (c->next) {
            seconds -= double(c->frames) / c->sampleRate;
            c = c->next;
            at = seconds * c->sampleRate;
        } else if (s->audioLooping) {
            // A time past the end of a looping queue starts at the first frame, without wrapping
            // the remainder. This ends the walk, since baEnqueueClip refuses clips of 0 frames.
            c = s->head;
            at = 0.0;
        } else {
            stopAudio(sink, s);
            baSendDownMessage(sink, positionDone, m);
            baSendDownMessage(sink, stoppedNotice, s);
            return;
        }
    }
    s->current = c;
    s->position = at > 0.0 ? at : 0.0; // rounding of the walk may leave a hair below 0
    // A playing or paused sampler is already on the active list. Positioning also ends a pause.
    if (s->audioState == BA_SAMPLER_STOPPED)
        baSourceActivate(sink, &s->source);
    s->audioState = BA_SAMPLER_PLAYING;
    baSendDownMessage(sink, positionDone, m);
}

void onStop(BaSink* sink, void* p) { stopAudio(sink, static_cast<BaSampler*>(p)); }

void onPause(BaSink*, void* p) {
    BaSampler* s = static_cast<BaSampler*>(p);
    if (s->audioState == BA_SAMPLER_PLAYING)
        s->audioState = BA_SAMPLER_PAUSED;
}

void onResume(BaSink*, void* p) {
    BaSampler* s = static_cast<BaSampler*>(p);
    if (s->audioState == BA_SAMPLER_PAUSED)
        s->audioState = BA_SAMPLER_PLAYING;
}

void loopingOn(BaSink*, void* p) { static_cast<BaSampler*>(p)->audioLooping = 1; }
void loopingOff(BaSink*, void* p) { static_cast<BaSampler*>(p)->audioLooping = 0; }
void interpolationOn(BaSink*, void* p) { static_cast<BaSampler*>(p)->audioInterpolation = ~uintptr_t(0); }
void interpolationOff(BaSink*, void* p) { static_cast<BaSampler*>(p)->audioInterpolation = 0; }

void setLoopStart(BaSink* sink, void* p) {
    LoopStartMessage* m = static_cast<LoopStartMessage*>(p);
    m->sampler->audioLoopStart = m->seconds;
    baSendDownMessage(sink, baDeferredFree, m);
}

void installMatrix(BaSink* sink, void* p) {
    BaChannelMatrix* m = static_cast<BaChannelMatrix*>(p);
    BaSampler* s = m->sampler;
    BaChannelMatrix* previous = s->audioMatrix;
    // Without a fade, current and target are the same array and nothing needs preparing.
    if (m->fade > 0.0) {
        // The fade starts from where the previous matrix stands now.
        if (!previous && baPrint)
            baPrint("Assertion tmp != NULL failed @ %s : %d\n", SOURCE_NAME, 412);
        size_t columns = size_t(sink->model->vectorSize);
        size_t all = size_t(m->rows) * columns;
        // Rows that both matrices have go on from their present weights, and added rows rise from
        // 0. Going from 2 to 4 rows with 2 columns copies 4 floats and clears 4.
        size_t kept = previous ? size_t(previous->rows < m->rows ? previous->rows : m->rows) * columns : 0;
        if (kept)
            memcpy(m->current, previous->current, sizeof(float) * kept);
        memset(m->current + kept, 0, sizeof(float) * (all - kept));
    }
    s->audioMatrix = m;
    // Goes down only after its weights have been copied, because it may be freed from then on.
    if (previous)
        baSendDownMessage(sink, baDeferredFree, previous);
}

void clearMatrix(BaSink* sink, void* p) {
    BaSampler* s = static_cast<BaSampler*>(p);
    if (s->audioMatrix)
        baSendDownMessage(sink, baDeferredFree, s->audioMatrix);
    s->audioMatrix = nullptr;
}

// ---- [SECTION] pull ----

template <class T> T load(const uint8_t* p) {
    T v;
    memcpy(&v, p, sizeof v);
    return v;
}

// The first m channels of frame p as floats at full scale 1.
void decodeFrame(const BaClip* c, size_t p, int m, float* out) {
    // Samples are interleaved, so frame 10 of a 16-bit stereo clip starts at byte 10 * 2 * 2 = 40.
    const uint8_t* at = c->data + p * size_t(c->channels) * size_t(c->sampleSize);
    // The integer scales shown here map the lowest value to exactly -1: -32768 * 2^-15 is -1.
    // Unsigned bytes are centred on 128 first, so 0 gives -1 and 255 gives 127 / 128.
    switch (c->format) {
    case BA_SAMPLE_FORMAT_FLOAT32:
        memcpy(out, at, sizeof(float) * size_t(m));
        break;
    case BA_SAMPLE_FORMAT_INT32:
        for (int k = 0; k < m; k++)
            out[k] = float(double(load<int32_t>(at + 4 * k)) * 0x1p-31);
        break;
    case BA_SAMPLE_FORMAT_INT24:
        baConverters[30](out, 1, at, 1, m, nullptr);
        break;
    case BA_SAMPLE_FORMAT_INT16:
        for (int k = 0; k < m; k++)
            out[k] = float(load<int16_t>(at + 2 * k)) * 0x1p-15f;
        break;
    case BA_SAMPLE_FORMAT_INT8:
        for (int k = 0; k < m; k++)
            out[k] = float(int8_t(at[k])) * 0x1p-7f;
        break;
    default: // uint8
        for (int k = 0; k < m; k++)
            out[k] = float(int(at[k]) - 128) * 0x1p-7f;
        break;
    }
}

// The end of the queue: the sampler leaves the active list and tells the host.
void finish(BaSink* sink, BaSampler* s) {
    s->current = nullptr;
    s->audioState = BA_SAMPLER_STOPPED;
    s->position = 0.0;
    baSourceDeactivate(sink, &s->source);
    baSendDownMessage(sink, finishedNotice, s);
}

} // namespace

BaSource* baSamplerPull(BaSink* sink, void* impl, float gs, float ge, double fs, double fe, int n, float* out) {
    BaSampler* s = static_cast<BaSampler*>(impl);
    // Read before anything else because finish takes this source off the active list, and the
    // caller still needs the one after it.
    BaSource* next = s->source.activeNext;
    BaSoundModel* model = sink->model;
    float g0, g1;
    double f0, f1;
    baMachineRamps(&s->machine, n, sink->sampleRate, g0, g1, f0, f1);
    if (n <= 0)
        return next;
    const double sinkRate = double(sink->sampleRate);
    double F = 0.0, dF = 0.0;
    // While paused the step stays 0, so the position holds, but gain ramps and matrix fades go on.
    if (s->audioState != BA_SAMPLER_PAUSED) {
        F = fs * f0;
        // Step and gain both move linearly and reach their end values after the last frame. From 1
        // to 2 over 4 frames, the frames use 1, 1.25, 1.5 and 1.75.
        dF = (fe * f1 - F) / double(n);
    }
    float G = gs * g0;
    const float dG = (ge * g1 - G) / float(n);

    BaChannelMatrix* mx = s->audioMatrix;
    // N caps the clip channels that are used: the matrix rows if there is one, else the mix
    // channels. Further clip channels are dropped, and the cap keeps the frame arrays below large
    // enough.
    int N = mx ? mx->rows : model->mixChannels;
    if (N > BA_SAMPLER_MAX_CHANNELS)
        N = BA_SAMPLER_MAX_CHANNELS;
    auto map = mx ? model->mapFrameVector : model->mapFrame;
    float delta[BA_SAMPLER_MAX_CHANNELS * BA_SAMPLER_MAX_COLUMNS];
    int values = 0;
    if (mx && mx->fade < 0.0) {
        mx->current = mx->target; // reached in a chunk the sampler left early
    } else if (mx && mx->fade > 0.0) {
        // A positive fade is the time left in seconds, and -1 marks a target reached in this
        // chunk. With 0.015 seconds left and 480 frames at 48000 Hz, each frame covers 1/720 of
        // the gap and 0.005 seconds remain; the next such chunk covers the rest over all its
        // frames.
        values = mx->rows * model->vectorSize;
        double D = double(n) / sinkRate;
        if (D >= mx->fade) {
            mx->fade = -1.0;
            for (int v = 0; v < values; v++)
                delta[v] = (mx->target[v] - mx->current[v]) / float(n);
        } else {
            float span = float(sinkRate * mx->fade);
            for (int v = 0; v < values; v++)
                delta[v] = (mx->target[v] - mx->current[v]) / span;
            mx->fade -= D;
        }
    }
    const float* weights = mx ? mx->current : nullptr;
    const int mixChannels = model->mixChannels;

    float a[BA_SAMPLER_MAX_CHANNELS], b[BA_SAMPLER_MAX_CHANNELS];
    for (int i = 0; i < n; i++) {
        BaClip* c = s->current;
        if (!c) {
            finish(sink, s);
            break;
        }
        size_t p = size_t(s->position);
        int m = c->channels < N ? c->channels : N;
        decodeFrame(c, p, m, a);
        double frac = s->position - double(p);
        if (s->audioInterpolation && frac > 0.0) {
            const BaClip* bc = nullptr;
            size_t bp = 0;
            // The second frame for interpolation may lie in the following clip, or in the first
            // one when looping, so that joins stay smooth. A lone clip that is consumed will be
            // gone by then, so it blends towards silence.
            if (p + 1 < c->frames) {
                bc = c;
                bp = p + 1;
            } else if (c->next) {
                bc = c->next;
            } else if (s->audioLooping && s->head && !(s->head == c && c->consume)) {
                bc = s->head;
            }
            int mb = bc ? (bc->channels < N ? bc->channels : N) : 0;
            if (bc)
                decodeFrame(bc, bp, mb, b);
            // Clips may differ in channel count, and the missing channels count as 0: going from
            // mono into stereo, the second channel rises from silence.
            for (int k = mb; k < m; k++)
                b[k] = 0.0f;
            for (int k = m; k < mb; k++)
                a[k] = 0.0f;
            if (mb > m)
                m = mb;
            for (int k = 0; k < m; k++)
                a[k] = float(double(a[k]) + frac * double(b[k] - a[k]));
        }
        map(model, G, m, weights, a, out + ptrdiff_t(i) * mixChannels);

        // The position counts clip frames: at F = 1 a 44100 Hz clip on a 48000 Hz sink moves
        // 0.91875 frames per output frame.
        s->position += c->sampleRate * F / sinkRate;
        // Ancestors' factors multiplied past the largest double: start the clip over.
        if (isinf(s->position))
            s->position = 0.0;
        // A loop and not a single test, because one step can pass over several short clips.
        while (s->position >= double(c->frames)) {
            // Everything needed of the ended clip is read before it may go down for release.
            const double frames = double(c->frames), rate = c->sampleRate;
            BaClip* following = c->next;
            s->position -= frames;
            if (c->consume) {
                unlinkClip(s, c);
                baSendDownMessage(sink, freeClip, c);
            }
            if (following) {
                s->current = following;
                // Converts the overshoot to the new clip's rate so that no time is lost: half a
                // frame at 22050 Hz becomes one frame at 44100 Hz.
                s->position = s->position * following->sampleRate / rate;
            } else if (s->audioLooping && s->head) {
                double t = s->position / rate; // leftover seconds
                double L = s->audioLoopStart;
                BaClip* at = s->head;
                if (L > 0.0) {
                    // Finds the clip that holds the loop start: with one-second clips, 1.5 enters
                    // the second clip at 0.5 seconds. A loop start past the end of the queue falls
                    // back to the head clip. The leftover time is added in either case.
                    while (at && L * at->sampleRate >= double(at->frames)) {
                        L -= double(at->frames) / at->sampleRate;
                        at = at->next;
                    }
                    if (at) {
                        s->position = L * at->sampleRate + t * at->sampleRate;
                    } else {
                        at = s->head;
                        s->position = t * at->sampleRate;
                    }
                } else {
                    s->position = t * at->sampleRate;
                }
                s->current = at;
            } else {
                // Also reached when looping but consuming has emptied the queue. finishedNotice
                // counts this last pass, because the return skips the count below.
                finish(sink, s);
                // The return bypasses the same step at the end of the function, so a fade
                // completed in this chunk is settled here.
                if (mx && mx->fade < 0.0)
                    mx->current = mx->target;
                return next;
            }
            // Counts each clip played to its end with something to follow, including every round
            // of a loop.
            processedOf(s).fetch_add(1);
            c = s->current;
        }
        // The weights move once per output frame, after that frame was mixed; values is 0 when no
        // fade runs.
        for (int v = 0; v < values; v++)
            mx->current[v] += delta[v];
        G += dG;
        F += dF;
    }
    if (mx && mx->fade < 0.0)
        mx->current = mx->target;
    return next;
}

// ---- [SECTION] release ----

void baFreeClipChain(BaSink*, void* p) {
    for (BaClip* c = static_cast<BaClip*>(p); c;) {
        // releaseClip frees the clip, so its link has to be read first.
        BaClip* next = c->next;
        releaseClip(c);
        c = next;
    }
}

void baFreeSampler(BaSink* sink, void* p) {
    BaSampler* s = static_cast<BaSampler*>(p);
    // The clips go before the sampler because releaseClip writes to the sampler's queueSize.
    baFreeClipChain(sink, s->head);
    // Both sides hold the same matrix once every Up message has run; they
    // differ only if a change is still on its way.
    if (s->audioMatrix && s->audioMatrix != s->hostMatrix)
        baFree(s->audioMatrix);
    if (s->hostMatrix)
        baFree(s->hostMatrix);
    baFree(s);
}

// ---- [SECTION] host calls ----

namespace {

// Takes the lock, sets the host state and posts the handler.
int postState(BaMachine* machine, int state, BaMessageCallback handler) {
    int r = BA_OK;
    BaSampler* s = samplerOf(machine, r);
    if (!s)
        return r;
    if ((r = baDispatcher->lock()))
        return r;
    s->hostState = state;
    // No unlock follows here: the paths that post leave the lock to the post call, and those that
    // end without posting unlock themselves.
    return baDispatcher->post(s->machine.sink, handler, s);
}

// The lock is held; a start the audio side will answer with startSeen.
int postStart(BaSampler* s, BaMessageCallback handler, void* user) {
    s->hostState = BA_SAMPLER_PLAYING;
    // Raised before posting, so that an older stopped or finished notice cannot undo the state
    // just set.
    s->startsInFlight++;
    int r = baDispatcher->post(s->machine.sink, handler, user);
    // Only a node that could not be made is not on its way.
    if (r == BA_ERROR_NO_MEMORY && baDispatcher->lock() == BA_OK) {
        s->startsInFlight--;
        baDispatcher->unlock();
    }
    return r;
}

int start(BaMachine* machine, BaMessageCallback handler) {
    int r = BA_OK;
    BaSampler* s = samplerOf(machine, r);
    if (!s)
        return r;
    if ((r = baDispatcher->lock()))
        return r;
    return postStart(s, handler, s);
}

int positionAt(BaMachine* machine, double seconds, uint8_t reset) {
    int r = BA_OK;
    BaSampler* s = samplerOf(machine, r);
    if (!s)
        return r;
    // On success this returns with the lock held, which covers the count below and is what
    // postStart expects.
    PositionMessage* m = baLockedMessage(PositionMessage{s, atLeastZero(seconds), reset}, &r);
    if (!m)
        return r;
    if (reset)
        s->resetsPending++;
    r = postStart(s, onPosition, m);
    // A message that never left: no positioning will come down for it.
    if (r == BA_ERROR_NO_MEMORY && baDispatcher->lock() == BA_OK) {
        if (reset)
            s->resetsPending--;
        baDispatcher->unlock();
        baFree(m);
    }
    return r;
}

// Pause and resume move between two host states and leave every other alone.
int moveState(BaMachine* machine, int from, int to, BaMessageCallback handler) {
    int r = BA_OK;
    BaSampler* s = samplerOf(machine, r);
    if (!s)
        return r;
    if ((r = baDispatcher->lock()))
        return r;
    // A pause when not playing, or a resume when not paused, changes nothing and is not reported
    // as an error.
    if (s->hostState != from)
        return baDispatcher->unlock();
    s->hostState = to;
    return baDispatcher->post(s->machine.sink, handler, s);
}

// Reads a host-side value under the lock, after running the Down ring when asked.
template <class F> int query(BaMachine* machine, bool flush, F read) {
    int r = BA_OK;
    BaSampler* s = samplerOf(machine, r);
    if (!s)
        return r;
    if ((r = baDispatcher->lock()))
        return r;
    // Running the waiting notices first brings queueSize and the host state up to date before the
    // value is read.
    if (flush && (r = baFlushDownQueue(s->machine.sink))) {
        baDispatcher->unlock();
        return r;
    }
    int value = read(s);
    r = baDispatcher->unlock();
    return r ? r : value;
}

int clampToInt(uint64_t v) { return v > uint64_t(INT32_MAX) ? INT32_MAX : int(v); }

} // namespace

int baNewSampler(BaMachine** out, BaMachine* parent) {
    if (!out || !parent)
        return BA_ERROR_NULL;
    if (!parent->destination)
        return BA_ERROR_NOT_DESTINATION;
    BaSampler* s = static_cast<BaSampler*>(baMalloc(sizeof(BaSampler)));
    if (!s)
        return BA_ERROR_NO_MEMORY;
    memset(s, 0, sizeof *s);
    baInitMachine(&s->machine, s, nullptr, &s->source, parent->sink, baDeleteSampler);
    baInitSource(&s->source, &s->machine, parent->destination, baSamplerPull, baFreeSampler);
    s->hostInterpolation = 1;
    s->audioInterpolation = ~uintptr_t(0);
    int r = baDispatcher->lock();
    if (r) {
        // Nothing has been connected or handed out yet, so the record can be freed directly.
        baFree(s);
        return r;
    }
    *out = &s->machine;
    baSourceConnect(&s->source);
    return baDispatcher->unlock();
}

int baDeleteSampler(BaMachine* machine) {
    int r = BA_OK;
    BaSampler* s = samplerOf(machine, r);
    if (!s)
        return r;
    if ((r = baDispatcher->lock()))
        return r;
    s->hostState = BA_SAMPLER_STOPPED;
    // The sampler is disconnected at once, but its memory lasts until the audio side has run
    // samplerDelete and baFreeSampler has come down.
    baSourceDisconnect(&s->source);
    return baDispatcher->post(s->machine.sink, samplerDelete, s);
}

int baEnqueueClip(BaMachine* machine, uint8_t consume, BaClipFreeFunc freeCallback, void* user, int channels,
                  double sampleRate, BaSampleFormat format, uint8_t nativeByteOrder, size_t frames, void* data) {
    if (!machine || !data)
        return BA_ERROR_NULL;
    if (frames == 0)
        return BA_ERROR_BUFFER_SIZE;
    int r = BA_OK;
    BaSampler* s = samplerOf(machine, r);
    if (!s)
        return r;
    // The pull decodes whatever it is given: refuse what it cannot read.
    int size = baGetSampleSize(format);
    if (size < 0)
        return size;
    if (channels < 1)
        return BA_ERROR_SPEAKER_LAYOUT;
    // The negated test also refuses NaN. The pull and the positioning divide by this rate, so it
    // must be positive and finite.
    if (!(sampleRate > 0.0) || isinf(sampleRate))
        return BA_ERROR_SAMPLE_RATE;
    BaClip* clip = static_cast<BaClip*>(baMalloc(sizeof(BaClip)));
    if (!clip)
        return BA_ERROR_NO_MEMORY;
    *clip = BaClip{s,       channels, sampleRate, format,  size,   frames, static_cast<const uint8_t*>(data),
                   consume, freeCallback, user,   nullptr, nullptr};
    // Swaps the caller's buffer in place, so it must be writable. Doing it before the post means
    // the audio side only meets native byte order.
    if (!nativeByteOrder)
        baByteSwap(data, 1, size, ptrdiff_t(frames * size_t(channels)));
    // A failure up to this point returns without calling freeCallback, so the data still belongs
    // to the caller.
    if ((r = baDispatcher->lock())) {
        baFree(clip);
        return r;
    }
    s->queueSize++;
    return baDispatcher->post(s->machine.sink, enqueueClip, clip);
}

int baClearClipQueue(BaMachine* sampler) { return postState(sampler, BA_SAMPLER_STOPPED, clearQueue); }

int baGetClipQueueSize(BaMachine* sampler) {
    return query(sampler, true, [](BaSampler* s) { return clampToInt(s->queueSize); });
}

int baGetProcessedClips(BaMachine* sampler) {
    // While a reset is on its way the stored count still belongs to the passes before it, so 0 is
    // reported.
    return query(sampler, true, [](BaSampler* s) { return s->resetsPending ? 0 : clampToInt(processedOf(s).load()); });
}

int baPlay(BaMachine* sampler) { return start(sampler, onPlay); }
int baPlayAt(BaMachine* sampler, double seconds) { return positionAt(sampler, seconds, 0); }
int baPlayReset(BaMachine* sampler, double seconds) { return positionAt(sampler, seconds, 1); }
int baStop(BaMachine* sampler) { return postState(sampler, BA_SAMPLER_STOPPED, onStop); }
int baPause(BaMachine* sampler) { return moveState(sampler, BA_SAMPLER_PLAYING, BA_SAMPLER_PAUSED, onPause); }
int baResume(BaMachine* sampler) { return moveState(sampler, BA_SAMPLER_PAUSED, BA_SAMPLER_PLAYING, onResume); }
int baEnsurePlaying(BaMachine* sampler) { return start(sampler, onEnsurePlaying); }

int baGetState(BaMachine* machine) {
    int r = BA_OK;
    BaSampler* s = samplerOf(machine, r);
    if (!s)
        return r;
    if ((r = baDispatcher->lock()))
        return r;
    // A playing sampler may have run out: its notice may wait in the Down ring.
    if (s->hostState == BA_SAMPLER_PLAYING && (r = baFlushDownQueue(s->machine.sink))) {
        baDispatcher->unlock();
        return r;
    }
    int state = s->hostState;
    r = baDispatcher->unlock();
    return r ? r : state;
}

// Keeps a switch's host-side copy and posts the matching audio-side change.
static int setSwitch(BaMachine* machine, uint8_t on, uint8_t BaSampler::*hostCopy, void (*onFn)(BaSink*, void*),
                     void (*offFn)(BaSink*, void*)) {
    int r = BA_OK;
    BaSampler* s = samplerOf(machine, r);
    if (!s)
        return r;
    if ((r = baDispatcher->lock()))
        return r;
    // The member pointer selects which host copy to set. It keeps the value as given, while the
    // audio side only learns on or off.
    s->*hostCopy = on;
    return baDispatcher->post(s->machine.sink, on ? onFn : offFn, s);
}

int baSetLooping(BaMachine* machine, uint8_t looping) {
    return setSwitch(machine, looping, &BaSampler::hostLooping, loopingOn, loopingOff);
}

int baGetLooping(BaMachine* sampler) {
    return query(sampler, false, [](BaSampler* s) { return int(s->hostLooping); });
}

int baSetInterpolation(BaMachine* machine, uint8_t interpolation) {
    return setSwitch(machine, interpolation, &BaSampler::hostInterpolation, interpolationOn, interpolationOff);
}

int baGetInterpolation(BaMachine* sampler) {
    return query(sampler, false, [](BaSampler* s) { return int(s->hostInterpolation); });
}

int baSetLoopStart(BaMachine* machine, double seconds) {
    int r = BA_OK;
    BaSampler* s = samplerOf(machine, r);
    if (!s)
        return r;
    LoopStartMessage* m = baLockedMessage(LoopStartMessage{s, atLeastZero(seconds)}, &r);
    if (!m)
        return r;
    s->hostLoopStart = m->seconds;
    return baDispatcher->post(s->machine.sink, setLoopStart, m);
}

double baGetLoopStart(BaMachine* machine) {
    int r = BA_OK;
    BaSampler* s = samplerOf(machine, r);
    if (!s)
        return r;
    if ((r = baDispatcher->lock()))
        return r;
    double seconds = s->hostLoopStart;
    r = baDispatcher->unlock();
    // Errors share the return value with the seconds, so a caller has to tell the two apart.
    return r ? double(r) : seconds;
}

int baSetChannelMatrix(BaMachine* machine, double seconds, int rows, int columns, const float* values) {
    if (!values)
        return baClearChannelMatrix(machine);
    int r = BA_OK;
    BaSampler* s = samplerOf(machine, r);
    if (!s)
        return r;
    if (columns != s->machine.sink->model->vectorSize || columns > BA_SAMPLER_MAX_COLUMNS)
        return BA_ERROR_CHANNEL_VECTOR;
    if (rows < 0 || rows > BA_MATRIX_MAX_ROWS)
        return BA_ERROR_INDEX;
    if ((r = baDispatcher->lock()))
        return r;
    // A first matrix has nothing to fade from and applies at once; installMatrix expects a
    // previous one whenever the fade is above 0.
    double fade = s->hostMatrix ? atLeastZero(seconds) : 0.0;
    size_t count = size_t(rows) * size_t(columns);
    // A fading matrix needs two arrays behind the record, the target and then the moving weights:
    // 2 rows by 2 columns take 8 floats. Otherwise current points at the target.
    size_t floats = fade > 0.0 ? 2 * count : count;
    BaChannelMatrix* m = static_cast<BaChannelMatrix*>(baMalloc(sizeof(BaChannelMatrix) + sizeof(float) * floats));
    if (!m) {
        baDispatcher->unlock();
        return BA_ERROR_NO_MEMORY;
    }
    float* target = reinterpret_cast<float*>(m + 1);
    *m = BaChannelMatrix{s, fade, rows, fade > 0.0 ? target + count : target, target};
    memcpy(target, values, sizeof(float) * count);
    // The replaced matrix is not freed here, because the audio side may still be mixing with it;
    // installMatrix sends it down.
    s->hostMatrix = m;
    return baDispatcher->post(s->machine.sink, installMatrix, m);
}

int baClearChannelMatrix(BaMachine* machine) {
    int r = BA_OK;
    BaSampler* s = samplerOf(machine, r);
    if (!s)
        return r;
    if ((r = baDispatcher->lock()))
        return r;
    // With no matrix set there is nothing to undo, so no message is posted.
    if (!s->hostMatrix)
        return baDispatcher->unlock();
    s->hostMatrix = nullptr;
    return baDispatcher->post(s->machine.sink, clearMatrix, s);
}
