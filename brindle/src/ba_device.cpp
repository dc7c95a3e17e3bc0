// Back ends, the device list and the opening of sink streams. The library
// publishes its own back-end numbers (the dummy back end is 7) and maps them
// to the numbers of the libsoundio in use. The dummy back end is always
// connected, so every sink can fall back to a device that keeps the graph
// running (clips finish, counters advance) when the real device is gone.
#include "ba_device.h"

#include "ba_format.h"
#include "ba_machine.h"
#include "ba_state.h"

#include <string.h>

// Published numbers in the order baInitializeImpl tries them: PulseAudio, ALSA, WASAPI, 6, Core
// Audio, JACK, then the dummy. An entry of 0 is skipped, and the loop stops one slot short of the
// end, so the last slot is not tried.
int baBackendOrder[BA_BACKEND_COUNT] = {2, 3, 5, 6, 4, 1, 7, 0};
BaBackendList baBackendList = {0, {nullptr, nullptr}, {BA_ERROR_BACKEND_NOT_TRIED, BA_ERROR_BACKEND_NOT_TRIED, BA_ERROR_BACKEND_NOT_TRIED,
                                                  BA_ERROR_BACKEND_NOT_TRIED, BA_ERROR_BACKEND_NOT_TRIED, BA_ERROR_BACKEND_NOT_TRIED,
                                                  BA_ERROR_BACKEND_NOT_TRIED, BA_ERROR_BACKEND_NOT_TRIED}};
BaDeviceList baDeviceList = {0, nullptr, -1, 0};

// ---- [SECTION] back-end numbers ----

SoundIoBackend baToSoundioBackend(int published) {
    switch (published) {
    case 1: return SoundIoBackendJack;
    case 2: return SoundIoBackendPulseAudio;
    case 3: return SoundIoBackendAlsa;
    case 4: return SoundIoBackendCoreAudio;
    case 5: return SoundIoBackendWasapi;
    case BA_BACKEND_FALLBACK: return SoundIoBackendDummy;
    default: return SoundIoBackendNone;
    }
}

int baFromSoundioBackend(SoundIoBackend backend) {
    // Only the dummy needs translating: libsoundio's values from none to WASAPI already equal the
    // published 0 to 5.
    return backend == SoundIoBackendDummy ? BA_BACKEND_FALLBACK : int(backend);
}

namespace {

int currentBackend(SoundIo* context) { return baFromSoundioBackend(context->current_backend); }

// libsoundio's answer for a published number: a back end this build lacks is
// unavailable, and a number outside the published ones invalid, as libsoundio
// says of numbers it does not know.
int connect(SoundIo* context, int published) {
    // Unavailable lets the loop in baInitializeImpl go on to the next entry, whereas invalid ends
    // the initialisation.
    if (published == 6)
        return SoundIoErrorBackendUnavailable;
    if (published < 1 || published > 7)
        return SoundIoErrorInvalid;
    return soundio_connect_backend(context, baToSoundioBackend(published));
}

void noUnderflow(SoundIoOutStream*) {}

// Declared ahead because of a cycle: baOpenSinkImpl installs onStreamError, which sends
// reopenSink, which calls baOpenSinkImpl again.
void onStreamError(SoundIoOutStream* stream, int err);

void reopenSink(BaSink* sink, void*);

// The default output device now: context 0's default when it reports one,
// else the fallback device of the list. Borrowed, or NULL.
SoundIoDevice* defaultDevice(SoundIoDevice** fresh) {
    *fresh = nullptr;
    if (baBackendList.contextCount > 0) {
        SoundIo* c = baBackendList.contexts[0];
        int d = soundio_default_output_device_index(c);
        // soundio_get_output_device hands over a reference, so the device also goes out through
        // fresh for the caller to release. A device from the list leaves fresh NULL.
        if (d >= 0 && (*fresh = soundio_get_output_device(c, d)))
            return *fresh;
    }
    int f = baDeviceList.fallbackIndex;
    // releaseDeviceList leaves fallbackIndex as it was but sets count to 0, so during a refresh
    // this range check turns the stale index into NULL.
    return f >= 0 && f < baDeviceList.count ? baDeviceList.devices[f] : nullptr;
}

// A device for an index (-1 the default), holding one reference for the caller, or NULL.
SoundIoDevice* resolveDevice(int index) {
    if (index == -1) {
        SoundIoDevice* fresh;
        SoundIoDevice* d = defaultDevice(&fresh);
        // A fresh device already carries the caller's reference; one borrowed from the list needs
        // its own, or the caller's unref would take the list's.
        if (d && !fresh)
            soundio_device_ref(d);
        return d;
    }
    if (index >= 0 && index < baDeviceList.count) {
        soundio_device_ref(baDeviceList.devices[index]);
        return baDeviceList.devices[index];
    }
    return nullptr;
}

void releaseDeviceList() {
    for (int i = 0; i < baDeviceList.count; i++)
        soundio_device_unref(baDeviceList.devices[i]);
    baFree(baDeviceList.devices);
    baDeviceList.devices = nullptr;
    baDeviceList.count = 0;
    baDeviceList.defaultIndex = -1;
}

// Counts the outputs of the contexts, then fills the array from the last context to the first, so
// the dummy's devices come before the real ones. With 1 dummy device and 3 real ones whose default
// is 1, the fallback gets index 0 and the default index 2. The caller must have released the old
// list, whose pointer is overwritten here.
int buildDeviceList() {
    int count = 0;
    for (int i = 0; i < baBackendList.contextCount; i++) {
        int n = soundio_output_device_count(baBackendList.contexts[i]);
        count += n > 0 ? n : 0;
    }
    baDeviceList.devices = static_cast<SoundIoDevice**>(baMalloc(sizeof(SoundIoDevice*) * size_t(count ? count : 1)));
    if (!baDeviceList.devices)
        return BA_ERROR_NO_MEMORY;
    baDeviceList.defaultIndex = baDeviceList.fallbackIndex = -1;
    if (baBackendList.contextCount == 0)
        return BA_ERROR_INCONSISTENT;
    int filled = 0;
    for (int i = baBackendList.contextCount - 1; i >= 0; i--) {
        SoundIo* c = baBackendList.contexts[i];
        int n = soundio_output_device_count(c), d = soundio_default_output_device_index(c);
        for (int k = 0; k < n; k++) {
            SoundIoDevice* dev = filled < count ? soundio_get_output_device(c, k) : nullptr;
            if (!dev) {
                // More devices than counted, or none to be had: the list cannot be trusted.
                baDeviceList.count = filled;
                return BA_ERROR_INCONSISTENT;
            }
            if (k == d) {
                if (currentBackend(c) == BA_BACKEND_FALLBACK)
                    baDeviceList.fallbackIndex = filled;
                else
                    baDeviceList.defaultIndex = filled;
            }
            baDeviceList.devices[filled++] = dev;
        }
    }
    baDeviceList.count = filled;
    // baOpenSinkImpl turns to the fallback after a failure, so a list without one is refused.
    if (filled != count || baDeviceList.fallbackIndex < 0)
        return BA_ERROR_INCONSISTENT;
    if (baDeviceList.defaultIndex < 0)
        baDeviceList.defaultIndex = baDeviceList.fallbackIndex;
    return BA_OK;
}

void onDevicesChange(SoundIo*) {
    for (int i = 0; i < baSinkList.count; i++) {
        BaSink* s = baSinkList.sinks[i];
        // Sinks opened on a chosen device stay there; those opened with -1 follow the default. A
        // sink without a device has nothing to move.
        if (!s->device || s->requestedDevice != -1)
            continue;
        SoundIoDevice* fresh;
        SoundIoDevice* d = defaultDevice(&fresh);
        // Compared by id, since a rescan can give the same hardware a new SoundIoDevice object.
        bool differs = d && strcmp(d->id, s->device->id) != 0;
        // The reference was needed for the comparison alone; baOpenSinkImpl resolves the default
        // afresh. d must not be used after this.
        if (fresh)
            soundio_device_unref(fresh);
        if (!differs)
            continue;
        if (s->stream) {
            soundio_outstream_destroy(s->stream);
            s->stream = nullptr;
        }
        soundio_device_unref(s->device);
        s->device = nullptr;
        // Runs what the old stream left in the Down ring before a new one opens. A reopenSink
        // waiting there finds no stream and returns, instead of later throwing the new stream onto
        // the fallback.
        baRunRing(s, s->down);
        s->error = 0;
        baOpenSinkImpl(s);
    }
}

struct FormatChoice {
    SoundIoFormat device;
    BaSampleFormat sample;
    uint8_t byteSwap;
};

// In order of preference; the byte swap turns host-order samples into the device's order.
constexpr FormatChoice FORMATS[] = {
    {SoundIoFormatFloat32LE, BA_SAMPLE_FORMAT_FLOAT32, 0}, {SoundIoFormatFloat32BE, BA_SAMPLE_FORMAT_FLOAT32, 1},
    {SoundIoFormatS16LE, BA_SAMPLE_FORMAT_INT16, 0},       {SoundIoFormatS16BE, BA_SAMPLE_FORMAT_INT16, 1},
    {SoundIoFormatS32LE, BA_SAMPLE_FORMAT_INT32, 0},       {SoundIoFormatS32BE, BA_SAMPLE_FORMAT_INT32, 1},
    {SoundIoFormatS24LE, BA_SAMPLE_FORMAT_INT32, 0},       {SoundIoFormatS24BE, BA_SAMPLE_FORMAT_INT32, 1},
    {SoundIoFormatU8, BA_SAMPLE_FORMAT_UINT8, 0},          {SoundIoFormatS8, BA_SAMPLE_FORMAT_INT8, 0},
};

// The pointers are cleared because sinkQuery, reopenSink and onDevicesChange take NULL to mean
// that the sink is closed.
void closeStream(BaSink* s) {
    soundio_outstream_destroy(s->stream);
    s->stream = nullptr;
    soundio_device_unref(s->device);
    s->device = nullptr;
}

// Channel count, the model's layout and every destination's reconfigure, once
// the stream is open and before it starts.
void configure(BaSink* s) {
    s->channelCount = s->stream->layout.channel_count;
    if (s->model->configure)
        s->model->configure(s->model, s->stream);
    // Goes last: baDSPReconfigure runs programs that are given the model's mixChannels and the
    // sink's sampleRate, so both must be settled by now.
    baReconfigureDestination(&s->destination);
}

} // namespace

// ---- [SECTION] opening sinks ----

int baOpenSinkImpl(void* p) {
    // Makes at most two attempts. With s->error at 0 the first uses the requested device; a
    // failure stores its code in s->error, which makes the next pass use the fallback, and that
    // pass returns whatever happens. Success on the fallback is still BA_OK, with the cause left
    // in s->error. A caller that wants the requested device must therefore clear s->error
    // beforehand.
    BaSink* s = static_cast<BaSink*>(p);
    for (;;) {
        bool fallback = s->error != 0;
        SoundIoDevice* device = resolveDevice(fallback ? baDeviceList.fallbackIndex : s->requestedDevice);
        if (!device)
            return BA_ERROR_INCONSISTENT;
        SoundIoOutStream* stream = soundio_outstream_create(device);
        if (!stream) {
            soundio_device_unref(device);
            return BA_ERROR_NO_MEMORY;
        }
        s->device = device;
        s->stream = stream;
        stream->userdata = s;
        stream->write_callback = baWriteCallback;
        stream->underflow_callback = noUnderflow;
        stream->error_callback = onStreamError;
        FormatChoice choice{SoundIoFormatFloat32LE, BA_SAMPLE_FORMAT_FLOAT32, 0};
        if (!fallback) {
            stream->sample_rate = soundio_device_nearest_sample_rate(device, s->requestedRate);
            const FormatChoice* found = nullptr;
            for (const FormatChoice& f : FORMATS)
                if (soundio_device_supports_format(device, f.device)) {
                    found = &f;
                    break;
                }
            if (!found) {
                closeStream(s);
                s->error = BA_ERROR_SAMPLE_FORMAT;
                continue;
            }
            choice = *found;
        } else {
            stream->sample_rate = 8000;
            stream->layout = *soundio_channel_layout_get_builtin(0);
        }
        stream->format = choice.device;
        s->deviceFormat = choice.sample;
        s->byteSwap = choice.byteSwap;
        s->sampleSize = baGetSampleSize(choice.sample);
        s->converter = baSelectConverter(BA_SAMPLE_FORMAT_FLOAT32, choice.sample, 1, 0);
        s->sampleRate = stream->sample_rate;
        // The latency is one chunk in seconds: 480 frames at 48000 Hz give 0.01. It is set before
        // opening because libsoundio reads it then.
        stream->software_latency = double(s->maxChunkSize) / double(s->sampleRate);
        int r = soundio_outstream_open(stream);
        if (!fallback) {
            // Opening can succeed although the layout could not be set; that counts as a failure
            // too.
            if (r == 0)
                r = stream->layout_error;
            if (r == 0) {
                // Must come before the start, after which the write callback can run at any time.
                configure(s);
                r = soundio_outstream_start(stream);
            }
            if (r == 0)
                return BA_OK;
            closeStream(s);
            s->error = -r;
            continue;
        }
        configure(s);
        if (r == 0)
            r = stream->layout_error;
        if (r == 0)
            r = soundio_outstream_start(stream);
        if (r == 0)
            return BA_OK;
        closeStream(s);
        return -r;
    }
}

namespace {

// Runs when the Down ring is drained, away from the stream's audio thread. Without a stream the
// sink was closed in the meantime and there is nothing to reopen.
void reopenSink(BaSink* sink, void*) {
    if (!sink->stream)
        return;
    closeStream(sink);
    // Non-zero, so the requested device is passed over and the sink goes to the fallback;
    // baGetSinkError then returns this code.
    sink->error = -SoundIoErrorStreaming;
    baOpenSinkImpl(sink);
}

void onStreamError(SoundIoOutStream* stream, int err) {
    BaSink* sink = static_cast<BaSink*>(stream->userdata);
    if (baPrint)
        baPrint("Error code %d in stream: %s\n", err, stream->name ? stream->name : "(null)"); // unnamed on some back ends
    // libsoundio may call this on the stream's own thread, which cannot destroy the stream it is
    // serving. The work is therefore sent down to be done on the dispatcher side.
    if (baPushMessage(sink->down, false, "Down", reopenSink, nullptr) != BA_OK && baPrint)
        baPrint("Error %i sending down-message: %s\n", BA_ERROR_THREAD, baGetErrorString(BA_ERROR_THREAD));
}

} // namespace

// ---- [SECTION] life cycle ----

int baUninitializeImpl(void* argument) {
    if (argument)
        return BA_ERROR_INCONSISTENT;
    // Order matters: sinks hold streams and devices, and devices belong to the contexts, so the
    // contexts go last. baInitializeImpl also calls this halfway through, when the counts tell how
    // far it got.
    for (int i = 0; i < baSinkList.count; i++)
        baDeleteSinkImpl(baSinkList.sinks[i]);
    baFree(baSinkList.sinks);
    baSinkList = BaSinkList{0, 0, nullptr};
    releaseDeviceList();
    for (int i = 0; i < baBackendList.contextCount; i++)
        soundio_destroy(baBackendList.contexts[i]);
    baBackendList.contexts[0] = baBackendList.contexts[1] = nullptr;
    baBackendList.contextCount = 0;
    return BA_OK;
}

int baInitializeImpl(void* argument) {
    if (argument)
        return BA_ERROR_INCONSISTENT;
    for (int& r : baBackendList.lastResult)
        r = BA_ERROR_BACKEND_NOT_TRIED;
    SoundIo* context = soundio_create();
    if (!context)
        return BA_ERROR_NO_MEMORY;
    int result = BA_ERROR_BACKEND_NOT_TRIED;
    bool connected = false;
    for (int i = 0; i < BA_BACKEND_COUNT - 1 && !connected; i++) {
        int entry = baBackendOrder[i];
        if (entry == 0)
            continue;
        int r = connect(context, entry);
        // libsoundio's positive errors are stored negated, 0 meaning connected. The range test
        // keeps a bad entry such as -1 from writing outside the array; connect has already
        // answered it with invalid.
        if (entry > 0 && entry < BA_BACKEND_COUNT)
            baBackendList.lastResult[entry] = -r;
        if (r == SoundIoErrorNoMem) {
            soundio_destroy(context);
            baUninitializeImpl(nullptr);
            return BA_ERROR_NO_MEMORY;
        }
        if (r == SoundIoErrorInvalid) {
            soundio_destroy(context);
            baUninitializeImpl(nullptr);
            return -SoundIoErrorInvalid;
        }
        if (r == 0)
            connected = true;
        else
            result = -r;
    }
    if (!connected) {
        soundio_destroy(context);
        baUninitializeImpl(nullptr);
        return result;
    }
    context->on_devices_change = onDevicesChange;
    // Device counts and defaults are unknown until events are flushed once. The callback has no
    // effect yet, as the sink list is still empty.
    soundio_flush_events(context);
    // From here on baUninitializeImpl destroys this context; before, each failure path had to do
    // it itself.
    baBackendList.contexts[0] = context;
    baBackendList.contextCount = 1;
    // When the dummy itself was the one to connect, it serves as both and no second context is
    // made.
    if (currentBackend(context) != BA_BACKEND_FALLBACK) {
        SoundIo* dummy = soundio_create();
        if (!dummy) {
            baUninitializeImpl(nullptr);
            return BA_ERROR_NO_MEMORY;
        }
        dummy->on_devices_change = onDevicesChange;
        int r = connect(dummy, BA_BACKEND_FALLBACK);
        baBackendList.lastResult[BA_BACKEND_FALLBACK] = -r;
        if (r != 0) {
            soundio_destroy(dummy);
            baUninitializeImpl(nullptr);
            return -r;
        }
        soundio_flush_events(dummy);
        baBackendList.contexts[1] = dummy;
        baBackendList.contextCount = 2;
    }
    int r = buildDeviceList();
    if (r != BA_OK) {
        baUninitializeImpl(nullptr);
        return r;
    }
    baSinkList.sinks = static_cast<BaSink**>(baMalloc(sizeof(BaSink*) * 4));
    if (!baSinkList.sinks) {
        baUninitializeImpl(nullptr);
        return BA_ERROR_NO_MEMORY;
    }
    baSinkList.capacity = 4;
    baSinkList.count = 0;
    return BA_OK;
}

int baRefreshDeviceListImpl(void* argument) {
    if (argument)
        return BA_ERROR_INCONSISTENT;
    releaseDeviceList();
    for (int i = 0; i < baBackendList.contextCount; i++)
        if (currentBackend(baBackendList.contexts[i]) == 6) {
            soundio_force_device_scan(baBackendList.contexts[i]);
            soundio_flush_events(baBackendList.contexts[i]);
        }
    // Indexes can shift here, so one obtained before the refresh may now name another device.
    return buildDeviceList();
}

// ---- [SECTION] queries ----

const char* baGetBackendName(int backend) {
    // A number this libsoundio does not know gets its text for unknown back ends.
    if (backend == 6 || backend < 0 || backend >= BA_BACKEND_COUNT)
        return soundio_backend_name(static_cast<SoundIoBackend>(SoundIoBackendDummy + 1));
    return soundio_backend_name(baToSoundioBackend(backend));
}

int baGetBackendError(int backend) {
    if (!baDispatcher)
        return BA_ERROR_NOT_INITIALIZED;
    if (backend < 0 || backend >= BA_BACKEND_COUNT)
        return BA_ERROR_INDEX;
    int r = baDispatcher->lock();
    if (r)
        return r;
    int v = baBackendList.lastResult[backend];
    r = baDispatcher->unlock();
    return r ? r : v;
}

int baRefreshDeviceList(void) {
    if (!baDispatcher)
        return BA_ERROR_NOT_INITIALIZED;
    int r = baDispatcher->lock();
    if (r)
        return r;
    // invoke leaves the lock held in both dispatchers, so the unlock follows even after a failure;
    // the procedure's error wins over the unlock's.
    r = baDispatcher->invoke(baRefreshDeviceListImpl, nullptr);
    int u = baDispatcher->unlock();
    return r ? r : u;
}

namespace {
// Taken by reference so that the value is read after the lock is held, not when the argument is
// passed.
int readUnderLock(const int& field) {
    if (!baDispatcher)
        return BA_ERROR_NOT_INITIALIZED;
    int r = baDispatcher->lock();
    if (r)
        return r;
    int v = field;
    r = baDispatcher->unlock();
    return r ? r : v;
}

// Returns NULL for an index outside the list or a failed lock. The text belongs to the device, so
// copy it if it is needed beyond the next refresh of the list.
const char* deviceText(int index, const char* automatic, bool name) {
    if (!baDispatcher || baDispatcher->lock() != BA_OK)
        return nullptr;
    const char* text = nullptr;
    if (index == -1)
        text = automatic;
    else if (index >= 0 && index < baDeviceList.count)
        text = name ? baDeviceList.devices[index]->name : baDeviceList.devices[index]->id;
    baDispatcher->unlock();
    return text;
}

// Reads a field of the machine's sink under the lock; `open` marks fields
// that exist only while the sink has a stream.
int sinkQuery(BaMachine* machine, int BaSink::*field, int notOpen) {
    if (!machine)
        return BA_ERROR_NULL;
    int r = baDispatcher->lock();
    if (r)
        return r;
    BaSink* s = machine->sink;
    // notOpen is both switch and answer: 0 reads the field in any case, another value is returned
    // when there is no stream. So baGetSampleRate on an unopened sink gives BA_ERROR_SAMPLE_RATE.
    int v = notOpen && !s->stream ? notOpen : s->*field;
    r = baDispatcher->unlock();
    return r ? r : v;
}
} // namespace

int baGetDeviceCount(void) { return readUnderLock(baDeviceList.count); }

int baGetDefaultDevice(void) { return readUnderLock(baDeviceList.defaultIndex); }

const char* baGetDeviceName(int device) { return deviceText(device, "Automatic", true); }

const char* baGetDeviceID(int device) { return deviceText(device, "auto", false); }

int baGetDeviceBackend(int device) {
    if (!baDispatcher)
        return BA_ERROR_NOT_INITIALIZED;
    if (baDispatcher->lock() != BA_OK)
        return BA_ERROR_MUTEX;
    int v = BA_ERROR_INDEX;
    if (device >= -1 && device < baDeviceList.count) {
        SoundIoDevice* d = resolveDevice(device);
        if (d) {
            v = currentBackend(d->soundio);
            soundio_device_unref(d);
        }
    }
    if (baDispatcher->unlock() != BA_OK)
        return BA_ERROR_MUTEX;
    return v;
}

void baFlushDeviceEventsImpl(void) {
    // Two contexts mean a real back end beside the dummy. Flushing calls onDevicesChange right
    // here, on the thread of the dispatcher that asked.
    if (baBackendList.contextCount == 2)
        soundio_flush_events(baBackendList.contexts[0]);
}

int baOpenSink(BaMachine* sink, int device, int sampleRate) {
    if (!sink)
        return BA_ERROR_NULL;
    if (sink->deleteFunc != baDeleteSink)
        return BA_ERROR_MACHINE_KIND;
    if (device < -1 || device >= baDeviceList.count)
        return BA_ERROR_INDEX;
    int r = baDispatcher->lock();
    if (r)
        return r;
    BaSink* s = sink->sink;
    s->requestedRate = sampleRate;
    s->error = 0;
    s->requestedDevice = device;
    // BA_OK may mean that the fallback was opened; baGetSinkError tells the difference.
    r = baDispatcher->invoke(baOpenSinkImpl, s);
    int u = baDispatcher->unlock();
    return r ? r : u;
}

int baGetSinkError(BaMachine* machine) { return sinkQuery(machine, &BaSink::error, 0); }

int baGetSampleRate(BaMachine* machine) { return sinkQuery(machine, &BaSink::sampleRate, BA_ERROR_SAMPLE_RATE); }

int baGetSpeakerCount(BaMachine* machine) { return sinkQuery(machine, &BaSink::channelCount, BA_ERROR_SPEAKER_LAYOUT); }
