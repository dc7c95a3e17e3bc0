// Library state: the allocator and print hooks, result texts and the small
// utility calls.
#include "ba_state.h"

#include "ba_device.h"
#include "tinycthread.h"

#include <soundio/soundio.h>
#include <stdlib.h>

// The library's shared globals and its general entry points. The allocator hooks start out as the
// C library's functions, and baDispatcher doubles as the initialized flag: null means not
// initialized. Starting and stopping both take the dispatcher's lock and then have the real work
// done by a procedure run through invoke. The remaining calls touch none of that state, so they
// need no prior initialization.
void* (*baMalloc)(size_t size) = malloc;
void* (*baRealloc)(void* block, size_t size) = realloc;
void (*baFree)(void* block) = free;
int (*baPrint)(const char* format, ...) = nullptr;
BaDispatcher* baDispatcher = nullptr;
BaSinkList baSinkList = {0, 0, nullptr};

// ---- [SECTION] life cycle ----

int baInitialize(BaDispatcher* dispatcher) {
    if (baDispatcher)
        return BA_ERROR_ALREADY_INITIALIZED;
    if (!dispatcher)
        return BA_ERROR_NULL;
    // Set before the lock is taken; both failure paths put null back, otherwise a later attempt
    // would be turned away as already initialized.
    baDispatcher = dispatcher;
    int r = dispatcher->lock();
    if (r) {
        baDispatcher = nullptr;
        return r;
    }
    r = dispatcher->invoke(baInitializeImpl, nullptr);
    if (r == BA_OK)
        return dispatcher->unlock();
    // The procedure has released whatever it had made.
    dispatcher->unlock();
    baDispatcher = nullptr;
    return r;
}

int baUninitialize(void) {
    if (!baDispatcher)
        return BA_ERROR_NOT_INITIALIZED;
    int r = baDispatcher->lock();
    if (r)
        return r;
    r = baDispatcher->invoke(baUninitializeImpl, nullptr);
    // The dispatcher is destroyed even when the procedure failed, and the procedure's error takes
    // precedence over the one from destroy.
    int d = baDispatcher->destroy();
    return r ? r : d;
}

// ---- [SECTION] utilities ----

int baGetVersion(void) { return 5; }

int baSleep(int milliseconds) {
    timespec t;
    t.tv_sec = milliseconds / 1000;
    // The nanosecond field must stay below one second, hence the split: 1500 ms becomes 1 s and
    // 500000000 ns.
    t.tv_nsec = long(milliseconds % 1000) * 1000000L;
    // A sleep cut short by a signal also yields BA_ERROR_THREAD; the time left is not reported.
    return tct_thrd_sleep(&t, nullptr) == 0 ? BA_OK : BA_ERROR_THREAD;
}

int baIsLittleEndian(void) { return __BYTE_ORDER__ == __ORDER_LITTLE_ENDIAN__ ? 1 : 0; }

const char* baGetErrorString(int code) {
    // Indexed by distance from BA_ERROR_ALREADY_INITIALIZED, so the order must match the result
    // codes.
    static const char* const texts[] = {
        "Cannot initialize when Brindle Audio is already initialized",
        "Brindle Audio is not initialized",
        "No attempt has been made to initialize the specified backend",
        "Thread-related error",
        "Mutex-related error",
        "Condition variable-related error",
        "Inconsistent data detected due to internal error or forbidden usage",
        "Illegal NULL pointer passed to function",
        "Index is out of bounds",
        "Bad, unsupported or invalid sample format",
        "Bad, unsupported or invalid speaker layout",
        "Bad, unsupported or invalid sample rate",
        "Specified machine is not a source machine",
        "Specified machine is not a destination machine",
        "Function requires a specific machine type that differs from the type of the given machine",
        "The given machine does not have the required pull function installed",
        "Frequency value must be positive",
        "Gain value must be finite",
        "Buffer size must be positive",
        "Channel vector size does not match the sound model",
        "DSP too large: 4*maxChannelCount*maxChunkSize + stackSize + progLen must not exceed 0xFFFF",
    };
    // Codes outside the library's own range are taken as negated libsoundio errors: -1 is looked
    // up as 1.
    if (code >= BA_ERROR_ALREADY_INITIALIZED && code <= BA_ERROR_DSP_SIZE)
        return texts[code - BA_ERROR_ALREADY_INITIALIZED];
    // Negating INT_MIN has no value; libsoundio knows no such code anyway.
    return soundio_strerror(code == INT32_MIN ? INT32_MAX : -code);
}
