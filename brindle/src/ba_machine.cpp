// Machines, sinks and their two rings. The host side changes the graph under
// the dispatcher lock and talks to the audio side only through a sink's Up
// ring; the audio side sends releases and notices back through the Down ring,
// so nothing is freed while a pull may still read it.
#include "ba_machine.h"

#include "ba_format.h"
#include "ba_state.h"
#include "tinycthread.h"

#include <math.h>
#include <stdlib.h>
#include <string.h>

// ---- [SECTION] rings ----

int baPushMessage(SoundIoRingBuffer* ring, bool flushDown, const char* name, BaMessageCallback callback, void* user) {
    // A message is written whole or not at all: the free space must hold a full BA_MESSAGE_SIZE,
    // which keeps the fill count a multiple of that size for baRunRing.
    if (soundio_ring_buffer_free_count(ring) < BA_MESSAGE_SIZE) {
        if (baPrint)
            baPrint("Overfull %s-Message queue\n", name);
        // An audio thread that is itself stuck here on a full Down ring cannot get round to its Up
        // ring. Draining the Down rings between sleeps lets it go on, and that in turn makes room
        // in the Up ring.
        do {
            if (flushDown)
                for (int i = 0; i < baSinkList.count; i++)
                    baFlushDownQueueImpl(baSinkList.sinks[i]);
            timespec wait{0, BA_RING_WAIT_NS};
            if (tct_thrd_sleep(&wait, nullptr) != 0) {
                if (baPrint)
                    baPrint("Unhandled %s-Message queue sleep error\n", name);
                return BA_ERROR_THREAD;
            }
        } while (soundio_ring_buffer_free_count(ring) < BA_MESSAGE_SIZE);
    }
    BaMessage m{callback, user};
    // The bytes go in before the write pointer moves, so the reader cannot count a message that is
    // still being copied.
    memcpy(soundio_ring_buffer_write_ptr(ring), &m, sizeof m);
    soundio_ring_buffer_advance_write_ptr(ring, BA_MESSAGE_SIZE);
    return BA_OK;
}

// Works on a snapshot of the fill count: messages pushed while handlers run wait for the next
// call. The read pointer moves once, after the last handler, so a handler must not run this same
// ring again, or it would meet the same messages a second time.
void baRunRing(BaSink* sink, SoundIoRingBuffer* ring) {
    int fill = soundio_ring_buffer_fill_count(ring);
    if (fill % BA_MESSAGE_SIZE != 0)
        exit(BA_EXIT_CORRUPT_RING);
    const char* at = soundio_ring_buffer_read_ptr(ring);
    for (int off = 0; off < fill; off += BA_MESSAGE_SIZE) {
        BaMessage m;
        // Copied out rather than cast, since the ring is plain bytes.
        memcpy(&m, at + off, sizeof m);
        m.callback(sink, m.user);
    }
    soundio_ring_buffer_advance_read_ptr(ring, fill);
}

int baSendUpMessage(BaSink* sink, BaMessageCallback callback, void* user) {
    return baPushMessage(sink->up, true, "Up", callback, user);
}

// Called from handlers on the audio side, so it waits without draining Down rings: their handlers
// free memory, which belongs on the host side. There is no result to return; a failed push is only
// printed.
void baSendDownMessage(BaSink* sink, BaMessageCallback callback, void* user) {
    if (baPushMessage(sink->down, false, "Down", callback, user) != BA_OK && baPrint)
        baPrint("Error %i sending down-message: %s\n", BA_ERROR_THREAD, baGetErrorString(BA_ERROR_THREAD));
}

int baFlushUpQueueImpl(BaSink* sink) {
    baRunRing(sink, sink->up);
    return BA_OK;
}

int baFlushDownQueueImpl(BaSink* sink) {
    baRunRing(sink, sink->down);
    return BA_OK;
}

namespace {
int flushDownProcedure(void* sink) { return baFlushDownQueueImpl(static_cast<BaSink*>(sink)); }
} // namespace

int baFlushDownQueue(BaSink* sink) { return baDispatcher->invoke(flushDownProcedure, sink); }

// Has the shape of a message callback, so that one function serves both as a Down handler for
// message blocks and as the free function of default pull records.
void baDeferredFree(BaSink*, void* block) { baFree(block); }

// ---- [SECTION] framework ----

int baInitMachine(BaMachine* machine, void* impl, BaDestination* destination, BaSource* source, BaSink* sink,
                  BaDeleteFunc deleteFunc) {
    machine->impl = impl;
    machine->destination = destination;
    machine->source = source;
    machine->sink = sink;
    // Factors of 1 with a rate of 0 are neutral: baRampStep then gives start = end = 1 until a
    // message changes them.
    machine->gainPrevious = machine->gainCurrent = machine->gainTarget = 1.0f;
    machine->gainRate = 0.0f;
    machine->frequencyPrevious = machine->frequencyCurrent = machine->frequencyTarget = 1.0;
    machine->frequencyRate = 0.0;
    machine->deleteFunc = deleteFunc;
    return BA_OK;
}

void baUninitMachine(BaMachine*) {}

namespace {
BaDestinationFunc* newDefaultRecord(BaDestination* destination) {
    BaDestinationFunc* f = static_cast<BaDestinationFunc*>(baMalloc(sizeof(BaDestinationFunc)));
    if (f)
        *f = BaDestinationFunc{destination, 0, baDestinationPullImpl, nullptr, baDeferredFree};
    return f;
}
} // namespace

// Host and audio side start on the same record. From then on hostFunc changes under the lock and
// audioFunc in baDestinationChangeFunc, so the two may differ while a message is under way.
int baInitDestination(BaDestination* destination, BaMachine* machine) {
    destination->machine = machine;
    destination->sourceHead = destination->sourceTail = nullptr;
    destination->activeHead = destination->activeTail = nullptr;
    destination->hostFunc = destination->audioFunc = newDefaultRecord(destination);
    return destination->hostFunc ? BA_OK : BA_ERROR_NO_MEMORY;
}

// Frees the host's record alone, so the audio side must have left the tree and pending record
// changes must have run; by then audioFunc is the same record.
void baUninitDestination(BaDestination* destination) {
    BaSink* sink = destination->machine->sink;
    if (destination->hostFunc)
        destination->hostFunc->free(sink, destination->hostFunc);
    destination->hostFunc = destination->audioFunc = nullptr;
    for (BaSource* s = destination->sourceHead; s;) {
        // The link is read first because detach may free the machine the source is embedded in, as
        // baFreeMixer does.
        BaSource* next = s->sourceNext;
        s->detach(sink, s->machine->impl);
        s = next;
    }
    destination->sourceHead = destination->sourceTail = nullptr;
}

int baInitSource(BaSource* source, BaMachine* machine, BaDestination* destination, BaSourcePullFunc pull,
                 BaDetachFunc detach) {
    *source = BaSource{machine, destination, nullptr, nullptr, nullptr, nullptr, pull, detach};
    return BA_OK;
}

void baUninitSource(BaSource*) {}

// Appends to the host's list of children, which is kept apart from the active list that pulls
// walk. The caller holds the dispatcher lock.
void baSourceConnect(BaSource* source) {
    BaDestination* d = source->destination;
    source->sourceNext = nullptr;
    source->sourcePrevious = d->sourceTail;
    if (d->sourceTail)
        d->sourceTail->sourceNext = source;
    else
        d->sourceHead = source;
    d->sourceTail = source;
}

// Unlinks from the host's list. The head and tail tests make this harmless for a source that is in
// no list. For a sole child, both links are null and head and tail both become null.
void baSourceDisconnect(BaSource* source) {
    BaDestination* d = source->destination;
    if (source->sourcePrevious)
        source->sourcePrevious->sourceNext = source->sourceNext;
    else if (d->sourceHead == source)
        d->sourceHead = source->sourceNext;
    if (source->sourceNext)
        source->sourceNext->sourcePrevious = source->sourcePrevious;
    else if (d->sourceTail == source)
        d->sourceTail = source->sourcePrevious;
    source->sourcePrevious = source->sourceNext = nullptr;
}

// Up handler that appends to the active list, so the source is heard from the next pull on. It
// must not be active already: adding the tail again would link it to itself.
void baSourceActivate(BaSink*, void* p) {
    BaSource* source = static_cast<BaSource*>(p);
    BaDestination* d = source->destination;
    source->activeNext = nullptr;
    source->activePrevious = d->activeTail;
    if (d->activeTail)
        d->activeTail->activeNext = source;
    else
        d->activeHead = source;
    d->activeTail = source;
}

// Counterpart of baSourceActivate on the audio side. Clearing both links at the end makes a second
// call do nothing.
void baSourceDeactivate(BaSink*, void* p) {
    BaSource* source = static_cast<BaSource*>(p);
    BaDestination* d = source->destination;
    if (source->activePrevious)
        source->activePrevious->activeNext = source->activeNext;
    else if (d->activeHead == source)
        d->activeHead = source->activeNext;
    if (source->activeNext)
        source->activeNext->activePrevious = source->activePrevious;
    else if (d->activeTail == source)
        d->activeTail = source->activePrevious;
    source->activePrevious = source->activeNext = nullptr;
}

void* baDestinationPullImpl(BaSink* sink, BaDestinationFunc* record, float gainStart, float gainEnd,
                            double frequencyStart, double frequencyEnd, int frames, float* buffer) {
    // Each pull returns the source to go on with, so a source can take itself out of the active
    // list during its own pull without breaking the walk.
    for (BaSource* s = record->destination->activeHead; s;)
        s = s->pull(sink, s->machine->impl, gainStart, gainEnd, frequencyStart, frequencyEnd, frames, buffer);
    return nullptr;
}

// Up handler that swaps the record between pulls. The old one goes back through the Down ring with
// its own free function, as the audio side must not free it.
void baDestinationChangeFunc(BaSink* sink, void* p) {
    BaDestinationFunc* record = static_cast<BaDestinationFunc*>(p);
    BaDestination* d = record->destination;
    BaDestinationFunc* previous = d->audioFunc;
    d->audioFunc = record;
    // Posting the record already in use must not release it.
    if (previous && previous != record)
        baSendDownMessage(sink, previous->free, previous);
}

// Puts the default pull back. Once the lock is held, each path ends in unlock or post.
int baResetDestinationFunc(BaMachine* machine) {
    if (!machine)
        return BA_ERROR_NULL;
    BaDestination* d = machine->destination;
    if (!d)
        return BA_ERROR_NOT_DESTINATION;
    int r = baDispatcher->lock();
    if (r)
        return r;
    if (d->hostFunc->pull == baDestinationPullImpl)
        return baDispatcher->unlock();
    BaDestinationFunc* f = newDefaultRecord(d);
    if (!f) {
        baDispatcher->unlock();
        return BA_ERROR_NO_MEMORY;
    }
    // Set before posting, so the next caller under the lock sees the new record. The old one is
    // not freed here because the audio side may still be pulling through it.
    d->hostFunc = f;
    return baDispatcher->post(machine->sink, baDestinationChangeFunc, f);
}

// Follows the host's list, so children not yet active are reached too. Machines without a
// destination have nothing below them and are passed over.
void baReconfigureDestination(BaDestination* destination) {
    BaDestinationFunc* f = destination->hostFunc;
    if (f && f->reconfigure)
        f->reconfigure(f);
    for (BaSource* s = destination->sourceHead; s; s = s->sourceNext)
        if (s->machine->destination)
            baReconfigureDestination(s->machine->destination);
}

// ---- [SECTION] ramps ----

namespace {

// Travels to the audio side as a heap block made by baLockedMessage; the handler that reads it
// sends it back down to be freed.
struct GainMessage {
    BaMachine* machine;
    double seconds;
    float gain;
};

struct FrequencyMessage {
    BaMachine* machine;
    double seconds;
    double frequency;
};

void setGainNow(BaSink* sink, void* p) {
    GainMessage* g = static_cast<GainMessage*>(p);
    BaMachine* m = g->machine;
    // All three values are set, so the next chunk starts and ends on the new gain, and a ramp
    // under way is dropped.
    m->gainTarget = m->gainPrevious = m->gainCurrent = g->gain;
    m->gainRate = 0.0f;
    baSendDownMessage(sink, baDeferredFree, g);
}

void setGainRamp(BaSink* sink, void* p) {
    GainMessage* g = static_cast<GainMessage*>(p);
    BaMachine* m = g->machine;
    m->gainTarget = g->gain;
    // The rate is per second and starts from the gain reached when the message runs, not when it
    // was sent. From 1.0 to 0.0 in 2 seconds it is -0.5, so 480 frames at 48000 Hz lower the gain
    // by 0.005.
    m->gainRate = float(double(g->gain - m->gainCurrent) / g->seconds);
    baSendDownMessage(sink, baDeferredFree, g);
}

void setFrequencyNow(BaSink* sink, void* p) {
    FrequencyMessage* f = static_cast<FrequencyMessage*>(p);
    BaMachine* m = f->machine;
    m->frequencyTarget = m->frequencyPrevious = m->frequencyCurrent = f->frequency;
    m->frequencyRate = 0.0;
    baSendDownMessage(sink, baDeferredFree, f);
}

void setFrequencyRamp(BaSink* sink, void* p) {
    FrequencyMessage* f = static_cast<FrequencyMessage*>(p);
    BaMachine* m = f->machine;
    m->frequencyTarget = f->frequency;
    // Change per second, as for the gain: from 1.0 to 2.0 in 4 seconds gives 0.25.
    m->frequencyRate = (f->frequency - m->frequencyCurrent) / f->seconds;
    baSendDownMessage(sink, baDeferredFree, f);
}

} // namespace

// Refuses NaN and infinite gains but lets negative ones through. Zero or negative seconds choose
// the immediate handler, which keeps the ramp from dividing by zero.
int baSetGain(BaMachine* machine, double seconds, float gain) {
    if (!machine)
        return BA_ERROR_NULL;
    if (!isfinite(gain))
        return BA_ERROR_GAIN;
    int r;
    GainMessage* g = baLockedMessage(GainMessage{machine, seconds, gain}, &r);
    if (!g)
        return r;
    return baDispatcher->post(machine->sink, seconds <= 0.0 ? setGainNow : setGainRamp, g);
}

// A frequency of 0 is accepted and a negative one refused. The choice between jump and ramp is the
// same as in baSetGain.
int baSetFrequency(BaMachine* machine, double seconds, double frequency) {
    if (!machine)
        return BA_ERROR_NULL;
    // NaN and infinity are no rates either: a sampler's position would never
    // again fall inside its clip, and its pull would wrap for ever.
    if (!(frequency >= 0.0) || isinf(frequency))
        return BA_ERROR_FREQUENCY;
    int r;
    FrequencyMessage* f = baLockedMessage(FrequencyMessage{machine, seconds, frequency}, &r);
    if (!f)
        return r;
    return baDispatcher->post(machine->sink, seconds <= 0.0 ? setFrequencyNow : setFrequencyRamp, f);
}

// ---- [SECTION] write callback ----

void baSinkRender(BaSink* sink, int frames, const SoundIoChannelLayout* layout, SoundIoChannelArea* areas) {
    BaSoundModel* model = sink->model;
    BaMachine* m = &sink->machine;
    for (int remaining = frames; remaining > 0;) {
        // Messages run at the start of each chunk, so changes to the graph land on chunk borders.
        // With a maximum of 512, 1000 frames make chunks of 512 and 488, and the ring is run
        // twice.
        baRunRing(sink, sink->up);
        int chunk = remaining < sink->maxChunkSize ? remaining : sink->maxChunkSize;
        // Sources add to the buffer instead of overwriting it, so the last chunk has to be cleared
        // first.
        memset(sink->mix, 0, sizeof(float) * size_t(chunk) * size_t(model->mixChannels));
        float gs, ge;
        double fs, fe;
        baMachineRamps(m, chunk, sink->sampleRate, gs, ge, fs, fe);
        // Read after the ring has run, since a message may just have replaced the record.
        BaDestinationFunc* f = sink->destination.audioFunc;
        f->pull(sink, f, gs, ge, fs, fe, chunk, sink->mix);
        model->write(model, layout, sink->converter, &sink->dither, sink->sampleSize, sink->byteSwap, chunk, sink->mix,
                     areas);
        remaining -= chunk;
    }
}

void baWriteCallback(SoundIoOutStream* stream, int frameCountMin, int frameCountMax) {
    BaSink* sink = static_cast<BaSink*>(stream->userdata);
    while (frameCountMax > 0) {
        // Asks for a full chunk, or for the device's minimum if that is larger, but not for more
        // than it allows. With a chunk of 512, a minimum of 0 and a maximum of 1200, and each
        // request granted in full, the writes are 512, 512 and 176 frames.
        int frames = sink->maxChunkSize > frameCountMin ? sink->maxChunkSize : frameCountMin;
        frames = frames < frameCountMax ? frames : frameCountMax;
        SoundIoChannelArea* areas = nullptr;
        if (soundio_outstream_begin_write(stream, &areas, &frames) != 0)
            return;
        if (frames > 0)
            baSinkRender(sink, frames, &stream->layout, areas);
        // The device may grant fewer frames than asked for. A grant of none ends the loop, which
        // would otherwise make no progress.
        if (soundio_outstream_end_write(stream) != 0 || frames <= 0)
            return;
        frameCountMin -= frames;
        frameCountMax -= frames;
    }
}

// ---- [SECTION] sinks ----

namespace {

// For a sink that never went into use: it has no stream and no children. The model is left alone
// and stays with the caller when baNewSink fails.
void releaseSinkParts(BaSink* s) {
    if (s->up)
        soundio_ring_buffer_destroy(s->up);
    if (s->down)
        soundio_ring_buffer_destroy(s->down);
    if (s->destination.hostFunc)
        baFree(s->destination.hostFunc);
    baFree(s->mix);
    baFree(s);
}

} // namespace

// On success the sink takes over the model, and deleting the sink frees it. The result is written
// only once the sink is in the list.
int baNewSink(BaMachine** out, BaSoundModel* model, int maxChunkSize) {
    if (!baDispatcher)
        return BA_ERROR_NOT_INITIALIZED;
    if (!out || !model)
        return BA_ERROR_NULL;
    if (maxChunkSize <= 0)
        return BA_ERROR_BUFFER_SIZE;
    BaSink* s = static_cast<BaSink*>(baMalloc(sizeof(BaSink)));
    if (!s)
        return BA_ERROR_NO_MEMORY;
    // Zeroed first so that releaseSinkParts can tell which parts were made.
    memset(s, 0, sizeof *s);
    baInitializeTriangularDitherState(&s->dither);
    s->model = model;
    s->maxChunkSize = maxChunkSize;
    s->requestedDevice = -1;
    // The chunk buffer is made here, on the host side, so the audio thread never allocates.
    s->mix = static_cast<float*>(baMalloc(sizeof(float) * size_t(maxChunkSize) * size_t(model->mixChannels)));
    s->up = soundio_ring_buffer_create(nullptr, BA_RING_BYTES);
    s->down = soundio_ring_buffer_create(nullptr, BA_RING_BYTES);
    baInitMachine(&s->machine, s, &s->destination, nullptr, s, baDeleteSink);
    if (!s->mix || !s->up || !s->down || baInitDestination(&s->destination, &s->machine) != BA_OK) {
        releaseSinkParts(s);
        return BA_ERROR_NO_MEMORY;
    }
    int r = baDispatcher->lock();
    if (r) {
        releaseSinkParts(s);
        return r;
    }
    if (baSinkList.count == baSinkList.capacity) {
        // Capacity goes 0, 4, 8, 16. The old array stays valid if growing fails.
        int capacity = baSinkList.capacity ? baSinkList.capacity * 2 : 4;
        BaSink** grown = static_cast<BaSink**>(baRealloc(baSinkList.sinks, sizeof(BaSink*) * size_t(capacity)));
        if (!grown) {
            baDispatcher->unlock();
            releaseSinkParts(s);
            return BA_ERROR_NO_MEMORY;
        }
        baSinkList.sinks = grown;
        baSinkList.capacity = capacity;
    }
    baSinkList.sinks[baSinkList.count++] = s;
    *out = &s->machine;
    return baDispatcher->unlock();
}

// The order matters. Destroying the stream ends the write callback, so this thread may then run
// the Up ring in its place.
int baDeleteSinkImpl(void* p) {
    BaSink* s = static_cast<BaSink*>(p);
    if (s->stream) {
        soundio_outstream_destroy(s->stream);
        s->stream = nullptr;
    }
    if (s->device) {
        soundio_device_unref(s->device);
        s->device = nullptr;
    }
    // Pending Up messages still count: a mixer being deleted has already left the host's list and
    // would be lost without its handler. Up runs before Down because its handlers push their
    // releases there.
    baRunRing(s, s->up);
    baRunRing(s, s->down);
    soundio_ring_buffer_destroy(s->up);
    soundio_ring_buffer_destroy(s->down);
    s->up = s->down = nullptr;
    baUninitDestination(&s->destination);
    s->model->free(s->model);
    baFree(s->mix);
    baFree(s);
    return BA_OK;
}

int baDeleteSink(BaMachine* machine) {
    if (!machine)
        return BA_ERROR_NULL;
    // The delete function doubles as the machine's kind, so a mixer passed here is refused.
    if (machine->deleteFunc != baDeleteSink)
        return BA_ERROR_MACHINE_KIND;
    BaSink* sink = machine->sink;
    int r = baDispatcher->lock();
    if (r)
        return r;
    int at = -1;
    for (int i = 0; i < baSinkList.count; i++)
        if (baSinkList.sinks[i] == sink)
            at = i;
    if (at < 0) {
        baDispatcher->unlock();
        return BA_ERROR_INCONSISTENT;
    }
    // Closes the gap and keeps the order: removing index 1 of 4 moves two pointers. The sink
    // leaves the list before it is freed, so that nobody draining the listed Down rings touches
    // it.
    memmove(baSinkList.sinks + at, baSinkList.sinks + at + 1, sizeof(BaSink*) * size_t(baSinkList.count - at - 1));
    baSinkList.count--;
    r = baDispatcher->invoke(baDeleteSinkImpl, sink);
    int u = baDispatcher->unlock();
    // An error from the deletion takes precedence over one from unlocking.
    return r ? r : u;
}

int baDeleteMachine(BaMachine* machine) {
    if (!machine)
        return BA_ERROR_NULL;
    return machine->deleteFunc(machine);
}
