// Brindle Audio: the plain function interface of libbrindle_audio.
// Every exported function is declared once here with its contract: what it
// returns, and which thread may call it. Results are ints (BaError): BA_OK,
// BA_ERROR_NO_MEMORY, the library's own errors from
// BA_ERROR_ALREADY_INITIALIZED (-100) to BA_ERROR_DSP_SIZE (-80), with texts
// (baGetErrorString), and other negative values, negated libsoundio errors.
// Nothing here throws.
#pragma once

#include <stddef.h>
#include <stdint.h>

#ifdef __cplusplus
#define BA_EXTERN extern "C"
#else
#define BA_EXTERN extern
#endif
#define BA_API BA_EXTERN __attribute__((visibility("default")))

struct SoundIo;
struct SoundIoDevice;
struct SoundIoOutStream;
struct SoundIoChannelLayout;
struct SoundIoChannelArea;
struct SoundIoRingBuffer;

typedef struct BaMachine BaMachine;
typedef struct BaSink BaSink;
typedef struct BaSource BaSource;
typedef struct BaDestination BaDestination;
typedef struct BaDestinationFunc BaDestinationFunc;
typedef struct BaDispatcher BaDispatcher;
typedef struct BaSoundModel BaSoundModel;

// ---- [SECTION] library state ----

// Results of every call that can fail. Calls that return a count, an index, a
// state or a flag return it when it is not negative and one of these otherwise.
typedef int BaError;
enum {
    BA_OK = 0,
    BA_ERROR_NO_MEMORY = -1, // baMalloc or baRealloc failed
    BA_ERROR_ALREADY_INITIALIZED = -100,
    BA_ERROR_NOT_INITIALIZED = -99,
    BA_ERROR_BACKEND_NOT_TRIED = -98,
    BA_ERROR_THREAD = -97,
    BA_ERROR_MUTEX = -96,
    BA_ERROR_CONDITION = -95,
    BA_ERROR_INCONSISTENT = -94,
    BA_ERROR_NULL = -93,
    BA_ERROR_INDEX = -92,
    BA_ERROR_SAMPLE_FORMAT = -91,
    BA_ERROR_SPEAKER_LAYOUT = -90,
    BA_ERROR_SAMPLE_RATE = -89,
    BA_ERROR_NOT_SOURCE = -88, // no call returns it; the text exists
    BA_ERROR_NOT_DESTINATION = -87,
    BA_ERROR_MACHINE_KIND = -86,
    BA_ERROR_NO_PULL = -85,
    BA_ERROR_FREQUENCY = -84,
    BA_ERROR_GAIN = -83,
    BA_ERROR_BUFFER_SIZE = -82,
    BA_ERROR_CHANNEL_VECTOR = -81,
    BA_ERROR_DSP_SIZE = -80,
};

// The installed dispatcher; NULL while the library is not initialised.
BA_EXTERN __attribute__((visibility("default"))) BaDispatcher* baDispatcher;

// Allocator hooks (the C library's by default). Replace them only before
// baInitialize and while no record of the library exists. They are called on
// host threads and the dispatcher thread, never on the audio threads.
BA_EXTERN __attribute__((visibility("default"))) void* (*baMalloc)(size_t size);
BA_EXTERN __attribute__((visibility("default"))) void* (*baRealloc)(void* block, size_t size);
BA_EXTERN __attribute__((visibility("default"))) void (*baFree)(void* block);
// Receives every diagnostic line (each ends with a line break); NULL is
// silent. Called from any thread, the audio threads included.
BA_EXTERN __attribute__((visibility("default"))) int (*baPrint)(const char* format, ...);

// Installs the dispatcher and brings the library up: 0, BA_ERROR_ALREADY_INITIALIZED when already
// initialised, BA_ERROR_NULL for NULL, or the failing step's code (then nothing stays
// allocated and the dispatcher stays the caller's). One host thread, not
// concurrently with any other call.
BA_API int baInitialize(BaDispatcher* dispatcher);
// Deletes every sink (and everything under it), the devices, the back ends
// and the dispatcher: 0, BA_ERROR_NOT_INITIALIZED when not initialised, or the failing step's
// code. One host thread, not concurrently with any other call.
BA_API int baUninitialize(void);
// Always 5. Any thread, no initialisation needed.
BA_API int baGetVersion(void);
// Sleeps the calling thread: 0, or BA_ERROR_THREAD when the sleep fails. Any thread.
BA_API int baSleep(int milliseconds);
// 1 on a little-endian build, else 0. Any thread.
BA_API int baIsLittleEndian(void);
// The constant text of a result code (libsoundio's for codes outside
// BA_ERROR_ALREADY_INITIALIZED to BA_ERROR_DSP_SIZE). Any thread, no initialisation needed, takes no lock.
BA_API const char* baGetErrorString(int code);

// ---- [SECTION] sample formats, converters, dither ----

typedef int BaSampleFormat;
enum {
    BA_SAMPLE_FORMAT_FLOAT32 = 0,
    BA_SAMPLE_FORMAT_INT32 = 1,
    BA_SAMPLE_FORMAT_INT24 = 2, // three bytes, least significant first
    BA_SAMPLE_FORMAT_INT16 = 3,
    BA_SAMPLE_FORMAT_INT8 = 4,
    BA_SAMPLE_FORMAT_UINT8 = 5, // 128 is silence
};

typedef struct BaTriangularDitherState {
    int32_t s0; // previous sum
    int32_t r1;
    int32_t r2;
} BaTriangularDitherState;

// Converts count samples; strides count samples of the respective format.
// Runs on any thread and allocates nothing; only dithering converters touch
// the dither state.
typedef void (*BaConverter)(void* dst, ptrdiff_t dstStride, const void* src, ptrdiff_t srcStride,
                            ptrdiff_t count, BaTriangularDitherState* dither);

// The format's name ("float32" ...), or NULL for an unknown format. Any thread.
BA_API const char* baGetSampleFormatName(BaSampleFormat format);
// Bytes per sample of the format, or BA_ERROR_SAMPLE_FORMAT for an unknown format. Any thread.
BA_API int baGetSampleSize(BaSampleFormat format);
// Reverses the byte order of count samples, the i-th at data + i*stride*size;
// nothing for count 0 or size 1 or less. Any thread.
BA_API void baByteSwap(void* data, ptrdiff_t stride, int sampleSize, ptrdiff_t count);
// The converter between two formats (clip and dither count when non-zero), or
// NULL when a format is unknown. Any thread.
BA_API BaConverter baSelectConverter(BaSampleFormat from, BaSampleFormat to, uint8_t clip, uint8_t dither);
// Seeds the dither state. Any thread.
BA_API void baInitializeTriangularDitherState(BaTriangularDitherState* state);
// The next integer dither value, -32766 to 32766. Any thread.
BA_API int baGenerate16BitTriangularDither(BaTriangularDitherState* state);
// The next float dither value, about -1 to 1. Any thread.
BA_API float baGenerateFloatTriangularDither(BaTriangularDitherState* state);

// ---- [SECTION] sound models ----

typedef struct BaSoundModel BaSoundModel;
struct BaSoundModel {
    int mixChannels; // floats per mix frame: 1 mono, 2 stereo
    int vectorSize;  // columns of a channel matrix
    uint8_t* roles;  // stereo: five groups of nine device channels (0xFF ends a group); mono: NULL
    // Called on the dispatcher side when the sink's stream has been opened; NULL for mono.
    void (*configure)(BaSoundModel* model, struct SoundIoOutStream* stream);
    // dst[i] += src[i] for frames * mixChannels floats.
    void (*add)(BaSoundModel* model, int frames, const float* src, float* dst);
    // Adds one source frame of the given channel count into one mix frame.
    void (*mapFrame)(BaSoundModel* model, float gain, int channels, const float* weights, const float* src,
                     float* dst);
    // As mapFrame through a channels x vectorSize weight matrix.
    void (*mapFrameVector)(BaSoundModel* model, float gain, int channels, const float* weights, const float* src,
                           float* dst);
    // Converts a mixed chunk into the device's channel areas and advances every written area.
    void (*write)(BaSoundModel* model, const struct SoundIoChannelLayout* layout, BaConverter converter,
                  BaTriangularDitherState* dither, int sampleSize, uint8_t byteSwap, int frames, const float* mix,
                  struct SoundIoChannelArea* areas);
    // Releases the model; a model given to a sink is released with the sink.
    void (*free)(BaSoundModel* model);
};

// Stores a new mono model in *out: 0, or BA_ERROR_NO_MEMORY when memory runs out. Any host thread.
BA_API int baNewMonoSoundModel(BaSoundModel** out);
// Stores a new stereo model in *out: 0, or BA_ERROR_NO_MEMORY when memory runs out. Any host thread.
BA_API int baNewStereoSoundModel(BaSoundModel** out);

// ---- [SECTION] dispatchers ----

typedef void (*BaMessageCallback)(BaSink* sink, void* user);
typedef int (*BaProcedure)(void* argument);

// The six slots of a dispatcher. The slots work on baDispatcher, so a
// dispatcher is used only once installed.
struct BaDispatcher {
    void* state;
    // Takes the dispatcher lock: 0 or BA_ERROR_MUTEX.
    int (*lock)(void);
    // Releases it: 0 or BA_ERROR_MUTEX.
    int (*unlock)(void);
    // Queues the Up message for the sink and releases the lock, also on failure.
    int (*post)(BaSink* sink, BaMessageCallback callback, void* user);
    // Runs procedure(argument) on the dispatcher side, lock held before and after.
    int (*invoke)(BaProcedure procedure, void* argument);
    // The delete slot: with the lock held, stops the dispatcher, releases the
    // lock and the record and clears baDispatcher.
    int (*destroy)(void);
};

// Stores a dispatcher that runs everything on the calling thread: 0 or BA_ERROR_NO_MEMORY.
// For hosts that call the library from one thread only.
BA_API int baNewThreadUnsafeDispatcher(BaDispatcher** out);
// Stores a dispatcher with its own thread, already running: 0, BA_ERROR_NO_MEMORY, BA_ERROR_CONDITION,
// BA_ERROR_MUTEX or BA_ERROR_THREAD (nothing is left allocated on failure). Any host thread.
BA_API int baNewThreadSafeDispatcher(BaDispatcher** out);

// ---- [SECTION] back ends and devices ----

// Published back-end numbers: 0 none, 1 JACK, 2 PulseAudio, 3 ALSA,
// 4 CoreAudio, 5 WASAPI, 6 a back end this build lacks, 7 the dummy back end,
// which is always connected as the fallback.
enum { BA_BACKEND_COUNT = 8, BA_BACKEND_FALLBACK = 7 };

// The order in which initialisation tries back ends (its first seven entries,
// skipping 0); the host may change it before baInitialize.
BA_EXTERN __attribute__((visibility("default"))) int baBackendOrder[BA_BACKEND_COUNT];

typedef struct BaBackendList {
    int contextCount;
    struct SoundIo* contexts[2];
    // Per published back end: the negated result of the last connection
    // attempt, 0 for success, BA_ERROR_BACKEND_NOT_TRIED when never tried.
    int lastResult[BA_BACKEND_COUNT];
} BaBackendList;
BA_EXTERN __attribute__((visibility("default"))) BaBackendList baBackendList;

typedef struct BaDeviceList {
    int count;
    struct SoundIoDevice** devices; // one reference each
    int defaultIndex;
    int fallbackIndex;
} BaDeviceList;
BA_EXTERN __attribute__((visibility("default"))) BaDeviceList baDeviceList;

// libsoundio's name of a published back end. Any thread, no initialisation needed.
BA_API const char* baGetBackendName(int backend);
// The last connection result of a published back end 0 to 7; BA_ERROR_NOT_INITIALIZED when not initialised.
// Any host thread.
BA_API int baGetBackendError(int backend);
// Rebuilds the device list on the dispatcher side: 0 or a negative code. Any host thread.
BA_API int baRefreshDeviceList(void);
// The number of output devices, or a negative code. Any host thread.
BA_API int baGetDeviceCount(void);
// The list index of the default output device, or a negative code. Any host thread.
BA_API int baGetDefaultDevice(void);
// The device's name ("Automatic" for -1), valid until the next refresh; NULL
// for other indexes or without initialisation. Any host thread.
BA_API const char* baGetDeviceName(int device);
// The device's identifier ("auto" for -1), as baGetDeviceName. Any host thread.
BA_API const char* baGetDeviceID(int device);
// The published back end of the device (-1: the default device now), or
// BA_ERROR_NOT_INITIALIZED, BA_ERROR_MUTEX, BA_ERROR_INDEX. Any host thread.
BA_API int baGetDeviceBackend(int device);
// Flushes libsoundio's device events when two back ends are connected.
// Dispatcher side only (the dispatchers call it).
BA_API void baFlushDeviceEventsImpl(void);
// Opens the sink's stream on the device (-1 = the default device) at the supported rate nearest the asked
// one, falling back to the dummy back end when the device cannot be used: 0, BA_ERROR_NULL,
// BA_ERROR_MACHINE_KIND, BA_ERROR_INDEX or the fallback's failure. Any host thread.
BA_API int baOpenSink(BaMachine* sink, int device, int sampleRate);
// The error of the machine's sink: 0, or the code that made it fall back; BA_ERROR_NULL for NULL. Any host
// thread.
BA_API int baGetSinkError(BaMachine* machine);
// The sample rate of the machine's sink, BA_ERROR_SAMPLE_RATE when it has no stream, BA_ERROR_NULL for NULL.
// Any host thread.
BA_API int baGetSampleRate(BaMachine* machine);
// The channel count of the machine's sink, BA_ERROR_SPEAKER_LAYOUT when it has no stream, BA_ERROR_NULL for
// NULL. Any host thread.
BA_API int baGetSpeakerCount(BaMachine* machine);

// ---- [SECTION] machines, sinks, message rings ----

typedef int (*BaDeleteFunc)(BaMachine* machine);
// Mixes frames x (model channels) floats into the buffer; returns the next
// source of the parent's active list to visit. Audio side.
typedef BaSource* (*BaSourcePullFunc)(BaSink* sink, void* impl, float gainStart, float gainEnd, double frequencyStart,
                                      double frequencyEnd, int frames, float* buffer);
// Releases the machine and everything under it when its parent is torn down. Dispatcher side.
typedef void (*BaDetachFunc)(BaSink* sink, void* impl);
// Fills a destination's buffer; the result is not used. Audio side.
typedef void* (*BaDestinationPullFunc)(BaSink* sink, BaDestinationFunc* record, float gainStart, float gainEnd,
                                       double frequencyStart, double frequencyEnd, int frames, float* buffer);

// The header that starts every machine record.
struct BaMachine {
    void* impl;
    BaDestination* destination; // NULL for samplers
    BaSource* source;           // NULL for sinks
    BaSink* sink;               // the root of the machine's tree
    // Ramps, audio side.
    float gainPrevious, gainCurrent, gainTarget, gainRate;
    double frequencyPrevious, frequencyCurrent, frequencyTarget, frequencyRate;
    // Also the machine's kind: baDeleteSink, baDeleteMixer or baDeleteSampler.
    BaDeleteFunc deleteFunc;
};

struct BaDestinationFunc {
    BaDestination* destination;
    uintptr_t user;
    BaDestinationPullFunc pull;
    void (*reconfigure)(BaDestinationFunc* record); // or NULL
    BaMessageCallback free;                         // free(sink, record)
};

struct BaDestination {
    BaMachine* machine;
    BaDestinationFunc* hostFunc;
    BaDestinationFunc* audioFunc;
    BaSource* sourceHead; // every connected child, host side
    BaSource* sourceTail;
    BaSource* activeHead; // the children being pulled, audio side
    BaSource* activeTail;
};

struct BaSource {
    BaMachine* machine;
    BaDestination* destination;
    BaSource* sourcePrevious;
    BaSource* sourceNext;
    BaSource* activePrevious;
    BaSource* activeNext;
    BaSourcePullFunc pull;
    BaDetachFunc detach;
};

typedef struct BaMessage {
    BaMessageCallback callback;
    void* user;
} BaMessage;

enum { BA_RING_MESSAGES = 4096 };

struct BaSink {
    BaMachine machine;
    BaDestination destination;
    BaTriangularDitherState dither;
    int maxChunkSize;
    BaSoundModel* model;
    int error;
    int requestedDevice;
    int requestedRate;
    int sampleRate;
    int channelCount;
    BaSampleFormat deviceFormat;
    int sampleSize;
    uint8_t byteSwap;
    struct SoundIoRingBuffer* up;
    struct SoundIoRingBuffer* down;
    BaConverter converter;
    struct SoundIoDevice* device; // one reference, or NULL
    struct SoundIoOutStream* stream; // NULL while not open
    float* mix; // the chunk buffer, maxChunkSize mix frames, made with the sink
};

typedef struct BaSinkList {
    int capacity;
    int count;
    BaSink** sinks; // in creation order
} BaSinkList;
BA_EXTERN __attribute__((visibility("default"))) BaSinkList baSinkList;

// Fills the header: impl, parts, sink and kind, ramps at 1. Returns 0. Host side.
BA_API int baInitMachine(BaMachine* machine, void* impl, BaDestination* destination, BaSource* source, BaSink* sink,
                         BaDeleteFunc deleteFunc);
BA_API void baUninitMachine(BaMachine* machine);
// Makes a default pull record both the host-side and audio-side one: 0, or BA_ERROR_NO_MEMORY. Host side.
BA_API int baInitDestination(BaDestination* destination, BaMachine* machine);
// Frees the host-side record and detaches every connected source. Dispatcher side.
BA_API void baUninitDestination(BaDestination* destination);
// Fills the source with empty links. Returns 0.
BA_API int baInitSource(BaSource* source, BaMachine* machine, BaDestination* destination, BaSourcePullFunc pull,
                        BaDetachFunc detach);
BA_API void baUninitSource(BaSource* source);
// Appends to, or unlinks from, the destination's source list. Host side, lock held.
BA_API void baSourceConnect(BaSource* source);
BA_API void baSourceDisconnect(BaSource* source);
// Appends the source (a BaSource) to, or unlinks it from, its destination's
// active list. Audio side; baSourceActivate also serves as an Up message.
BA_API void baSourceActivate(BaSink* sink, void* source);
BA_API void baSourceDeactivate(BaSink* sink, void* source);
// The default pull: every active source in order. Returns NULL. Audio side.
BA_API void* baDestinationPullImpl(BaSink* sink, BaDestinationFunc* record, float gainStart, float gainEnd,
                                   double frequencyStart, double frequencyEnd, int frames, float* buffer);
// Up message: makes the record (a BaDestinationFunc) the audio-side one and
// sends the previous one down for release. Audio side.
BA_API void baDestinationChangeFunc(BaSink* sink, void* record);
// Puts the default pull back on the machine's destination: 0, BA_ERROR_NULL, BA_ERROR_NOT_DESTINATION,
// BA_ERROR_NO_MEMORY or a lock failure. Any host thread.
BA_API int baResetDestinationFunc(BaMachine* machine);
// Pushes onto the sink's Up ring, draining Down rings while it waits for
// room: 0 or BA_ERROR_THREAD. Dispatcher side.
BA_API int baSendUpMessage(BaSink* sink, BaMessageCallback callback, void* user);
// Pushes onto the sink's Down ring; a failure is printed. Audio side.
BA_API void baSendDownMessage(BaSink* sink, BaMessageCallback callback, void* user);
// Runs every message now in the ring, in order: 0. Up: audio side (or a
// closed sink); Down: dispatcher side.
BA_API int baFlushUpQueueImpl(BaSink* sink);
BA_API int baFlushDownQueueImpl(BaSink* sink);
// Invokes baFlushDownQueueImpl on the dispatcher side; the caller holds the lock.
BA_API int baFlushDownQueue(BaSink* sink);
// Releases the block with baFree; a Down message and the default records' free. Dispatcher side.
BA_API void baDeferredFree(BaSink* sink, void* block);
// The Up message a post node runs: baSendUpMessage of its three words. Dispatcher side.
BA_API int doSendUpMessage(void** words);
// Runs an invoked procedure and wakes its caller. Dispatcher thread.
BA_API int doInvokeOnDispatcher(void** words);

// Stores a new sink (not open) that owns the model and pulls at most maxChunkSize frames at once: 0,
// BA_ERROR_NOT_INITIALIZED, BA_ERROR_NULL, BA_ERROR_BUFFER_SIZE, BA_ERROR_NO_MEMORY or a lock failure. Any
// host thread.
BA_API int baNewSink(BaMachine** out, BaSoundModel* model, int maxChunkSize);
// Closes and deletes the sink with everything under it (clips' free callbacks run now): 0, BA_ERROR_NULL,
// BA_ERROR_MACHINE_KIND, BA_ERROR_INCONSISTENT or a lock failure. Any host thread.
BA_API int baDeleteSink(BaMachine* sink);
// The machine's own delete: its result, or BA_ERROR_NULL for NULL. Any host thread.
BA_API int baDeleteMachine(BaMachine* machine);
// Sets the gain now (seconds <= 0) or ramps to it from the sink's next chunk:
// 0, BA_ERROR_NULL, BA_ERROR_GAIN (not finite), BA_ERROR_NO_MEMORY or a lock failure. Any host thread.
BA_API int baSetGain(BaMachine* machine, double seconds, float gain);
// As baSetGain for the playback-rate factor; BA_ERROR_FREQUENCY below 0, NaN or infinite. Any host thread.
BA_API int baSetFrequency(BaMachine* machine, double seconds, double frequency);

// ---- [SECTION] mixer ----

// Stores a new mixer under the parent (a sink, a mixer or any machine with a destination); it is heard from
// the sink's next chunk on: 0, BA_ERROR_NULL, BA_ERROR_NOT_DESTINATION, BA_ERROR_NO_MEMORY or a lock failure.
// Any host thread.
BA_API int baNewMixer(BaMachine** out, BaMachine* parent);
// Deletes the mixer with every machine under it; their clips' free callbacks run when the audio side has let
// go: 0, BA_ERROR_NULL, BA_ERROR_MACHINE_KIND or a lock failure. Any host thread.
BA_API int baDeleteMixer(BaMachine* mixer);
// The Up message baDeleteMixer posts. Audio side.
BA_API void mixerDelete(BaSink* sink, void* mixer);

// ---- [SECTION] sampler and clip queue ----

typedef int BaSamplerState;
enum {
    BA_SAMPLER_STOPPED = 0,
    BA_SAMPLER_PLAYING = 1,
    BA_SAMPLER_PAUSED = 2,
};

// Called when a clip is released, on the dispatcher side under the
// dispatcher lock: the caller frees or recycles the data here. It must not
// call the library.
typedef void (*BaClipFreeFunc)(void* data, void* user);

// Every sampler call returns BA_ERROR_NULL for a NULL sampler, BA_ERROR_MACHINE_KIND for a machine that is
// not a sampler, or the dispatcher lock's failure. All run on any host thread.

// Stores a new sampler under the parent, stopped and not heard: 0, BA_ERROR_NULL, BA_ERROR_NOT_DESTINATION or
// BA_ERROR_NO_MEMORY.
BA_API int baNewSampler(BaMachine** out, BaMachine* parent);
// Deletes the sampler; its queued clips are released (free callbacks run)
// when the audio side has let go.
BA_API int baDeleteSampler(BaMachine* sampler);
// Queues a clip of frames interleaved samples. The data stays the caller's and must stay valid and unchanged
// until the free callback has run (without one, until the sink is deleted). A consumed clip is released once
// played to its end; others stay queued for replay and loops. With nativeByteOrder 0 the samples are
// byte-swapped in place before the call returns. Also BA_ERROR_NULL for NULL data, BA_ERROR_BUFFER_SIZE for 0
// frames, BA_ERROR_SAMPLE_FORMAT for an unknown format, BA_ERROR_SPEAKER_LAYOUT for fewer than one channel,
// BA_ERROR_SAMPLE_RATE for a rate that is not a positive finite number, BA_ERROR_NO_MEMORY.
BA_API int baEnqueueClip(BaMachine* sampler, uint8_t consume, BaClipFreeFunc freeCallback, void* user, int channels,
                         double sampleRate, BaSampleFormat format, uint8_t nativeByteOrder, size_t frames, void* data);
// Stops the sampler and releases every queued clip.
BA_API int baClearClipQueue(BaMachine* sampler);
// Clips queued and not yet released (drains the Down ring first), or a negative code.
BA_API int baGetClipQueueSize(BaMachine* sampler);
// Clips played to their end, each pass of a loop included (0 while a
// baPlayReset is on its way), or a negative code.
BA_API int baGetProcessedClips(BaMachine* sampler);
// Plays from the start of the queue (restarts a playing sampler, resumes a
// paused one); an empty queue stops it.
BA_API int baPlay(BaMachine* sampler);
// Plays from the given seconds into the queue; past the end it loops to the
// start or stops. Also BA_ERROR_NO_MEMORY.
BA_API int baPlayAt(BaMachine* sampler, double seconds);
// As baPlayAt, and the processed count starts again from 0.
BA_API int baPlayReset(BaMachine* sampler, double seconds);
// Stops and rewinds the sampler; the queue stays.
BA_API int baStop(BaMachine* sampler);
// Pauses a playing sampler; anything else is left alone (result 0).
BA_API int baPause(BaMachine* sampler);
// Resumes a paused sampler; anything else is left alone (result 0).
BA_API int baResume(BaMachine* sampler);
// Starts a stopped sampler from the start, resumes a paused one, leaves a playing one.
BA_API int baEnsurePlaying(BaMachine* sampler);
// BA_SAMPLER_STOPPED, _PLAYING or _PAUSED as the host knows it (a sampler that
// ran out of clips reads stopped), or a negative code.
BA_API int baGetState(BaMachine* sampler);
// Loops over the whole queue from the loop start (flag non-zero).
BA_API int baSetLooping(BaMachine* sampler, uint8_t looping);
// The looping flag as last set, or a negative code.
BA_API int baGetLooping(BaMachine* sampler);
// Where a loop goes on, in seconds from the start of the queue (below 0 counts as 0). Also
// BA_ERROR_NO_MEMORY.
BA_API int baSetLoopStart(BaMachine* sampler, double seconds);
// The loop start, or BA_ERROR_NULL, BA_ERROR_MACHINE_KIND or the lock's failure as a value.
BA_API double baGetLoopStart(BaMachine* sampler);
// Linear interpolation between source frames (flag non-zero; on at creation).
BA_API int baSetInterpolation(BaMachine* sampler, uint8_t interpolation);
// The interpolation flag as last set (1 at creation), or a negative code.
BA_API int baGetInterpolation(BaMachine* sampler);
// Routes the clip channels through rows x columns weights (row-major; row r
// the weights of channel r for each output component), fading from the
// current matrix over fadeSeconds when one is set. NULL values clear the
// matrix. Also BA_ERROR_CHANNEL_VECTOR when columns is not the sound model's vector size, BA_ERROR_INDEX for
// rows outside 0 to BA_MATRIX_MAX_ROWS, BA_ERROR_NO_MEMORY.
enum { BA_MATRIX_MAX_ROWS = 64 };
BA_API int baSetChannelMatrix(BaMachine* sampler, double fadeSeconds, int rows, int columns, const float* values);
// Removes the channel matrix: the sound model maps the channels again.
BA_API int baClearChannelMatrix(BaMachine* sampler);

// ---- [SECTION] DSP ----

struct RisVM;

typedef struct BaDSPResource {
    void (*free)(void* data); // also the resource's kind
    void* data;
} BaDSPResource;

// The resources a DSP program made; entry 0 is reserved, handles start at 1.
typedef struct BaDSPResourceTable {
    int capacity;
    int count;
    BaDSPResource* entries;
} BaDSPResourceTable;

// An interrupt routine of DSP programs: 0 lets the program go on; any other
// result is put into r0 and the interrupt fails. Runs on the thread that runs
// the program (the audio thread during pulls).
typedef int (*BaDSPInterruptRoutine)(struct RisVM* machine, uint8_t number);
enum { BA_DSP_INTERRUPTS = 128 };
// The routines of interrupts 0 to 127 (NULL: the interrupt fails with 5).
BA_EXTERN __attribute__((visibility("default"))) BaDSPInterruptRoutine baDSPInterruptCallbacks[BA_DSP_INTERRUPTS];

// DSP routine kinds (baGetDSPRoutineName).
enum {
    BA_DSP_INITIALIZER = 0,
    BA_DSP_INITIALIZER_MESSAGE = 1,
    BA_DSP_MAIN_MESSAGE = 2,
    BA_DSP_MAIN = 3,
};
enum { BA_DSP_REGISTERS = 20, BA_DSP_MAX_DEPTH = 255 };

// Installs a DSP program on the machine's destination (a sink or a mixer); the message, if any, goes to its
// Initializer Message Processor. The program is copied. 0, BA_ERROR_NULL, BA_ERROR_NOT_DESTINATION,
// BA_ERROR_DSP_SIZE (too large), BA_ERROR_NO_MEMORY or a lock failure. Any host thread.
BA_API int baSetDSP(BaMachine* machine, uint16_t progLen, const void* program, uint16_t stackSize,
                    size_t messageWordCount, const int32_t* messageWords);
// Queues a copy of the words for the Main Message Processor: 0, BA_ERROR_NULL, BA_ERROR_NOT_DESTINATION,
// BA_ERROR_NO_PULL (no DSP), BA_ERROR_INCONSISTENT (the DSP is in error: the message is dropped),
// BA_ERROR_NO_MEMORY or a lock failure. Any host thread.
BA_API int baSendDSPMessage(BaMachine* machine, size_t wordCount, const int32_t* words);
// The DSP's error code (1 to 10), 0 when there is none, or BA_ERROR_NULL, BA_ERROR_NOT_DESTINATION,
// BA_ERROR_NO_PULL or a lock failure. With an error, fills the given outputs (each may be NULL): routine
// kind, the 20 registers, the call depth and depth chain addresses (room for BA_DSP_MAX_DEPTH); depth is set
// to 0 first. Any host thread.
BA_API int baGetDSPError(BaMachine* machine, uint8_t* routine, uint32_t* registers, uint8_t* depth,
                         uint16_t* chain);
// The text of a DSP error code ("Not a DSP error code" for others). Any thread.
BA_API const char* baGetDSPErrorString(int code);
// The name of a routine kind ("Not a DSP Routine" for others). Any thread.
BA_API const char* baGetDSPRoutineName(int kind);
// Always 0. Any thread.
BA_API int baGetDSPVersion(void);
// Appends a resource to a DSP's table: its handle, BA_ERROR_NULL for NULL, or BA_ERROR_NO_MEMORY. The
// thread running the DSP's program.
BA_API int baDSPAddResource(BaDSPResourceTable* table, void (*freeFunc)(void* data), void* data);
