// The two dispatchers. The thread-unsafe kind does everything inline on the
// calling thread; the thread-safe kind owns a thread that holds the mutex at
// all times except inside its timed wait, so host calls and dispatcher-side
// work never overlap. Posts never wait for an Up ring: the dispatcher thread
// pushes them later, in queue order.
#include "ba_dispatch.h"

#include "ba_machine.h"
#include "ba_state.h"
#include "tinycthread.h"

#include <stddef.h>

namespace {

// ---- [SECTION] housekeeping ----

void flushAllDownRings() {
    for (int i = 0; i < baSinkList.count; i++)
        baFlushDownQueueImpl(baSinkList.sinks[i]);
}

// ---- [SECTION] thread-unsafe kind ----

struct UnsafeState {
    int counter;
};

struct UnsafeDispatcher {
    // Must stay the first member: destroying frees the BaDispatcher pointer, which has to be the
    // start of the whole block.
    BaDispatcher slots;
    UnsafeState state;
};

UnsafeState* unsafeState() { return static_cast<UnsafeState*>(baDispatcher->state); }

int unsafeLock() { return BA_OK; }

int unsafeUnlock() {
    UnsafeState* s = unsafeState();
    // The counter reaches 32 without a flush; the 33rd unlock drains the rings and starts over.
    if (++s->counter > BA_UNSAFE_FLUSH_EVERY) {
        flushAllDownRings();
        s->counter = 0;
    }
    // This kind notices device changes on unlocks alone, so a host that makes no calls sees none.
    baFlushDeviceEventsImpl();
    return BA_OK;
}

int unsafePost(BaSink* sink, BaMessageCallback callback, void* user) {
    // Like safePost, this ends by unlocking, so a caller locks, posts and must not unlock again.
    baSendUpMessage(sink, callback, user);
    return unsafeUnlock();
}

int unsafeInvoke(BaProcedure procedure, void* argument) { return procedure(argument); }

int unsafeDestroy() {
    baFree(baDispatcher);
    baDispatcher = nullptr;
    return BA_OK;
}

// ---- [SECTION] thread-safe kind ----

struct DispatchNode {
    int (*run)(void** words);
    void** words; // points at the node's own three words
    DispatchNode* next;
    // What the words mean depends on run: sink, callback and user for a post; result address,
    // procedure and argument for an invoke.
    void* argWords[3];
};

struct SafeState {
    tct_thrd_t thread;
    // Guards the queue and running. Waiting on either condition releases it, which is how host and
    // dispatcher thread take turns.
    tct_mtx_t mutex;
    tct_cnd_t wake;
    tct_cnd_t done;
    uint8_t running;
    long wakeNs;
    DispatchNode* head;
    DispatchNode* tail;
};

struct SafeDispatcher {
    BaDispatcher slots;
    SafeState state;
};

// The slots reach their state through the installed baDispatcher, so a new dispatcher must be
// installed before they are called.
SafeState* safeState() { return static_cast<SafeState*>(baDispatcher->state); }

int safeLock() { return tct_mtx_lock(&safeState()->mutex) == tct_thrd_success ? BA_OK : BA_ERROR_MUTEX; }

int safeUnlock() { return tct_mtx_unlock(&safeState()->mutex) == tct_thrd_success ? BA_OK : BA_ERROR_MUTEX; }

// Needs the mutex held. tail is NULL exactly when the queue is empty, which the dispatcher thread
// keeps up as it drains.
void append(SafeState* s, DispatchNode* node) {
    node->words = node->argWords;
    node->next = nullptr;
    if (s->tail)
        s->tail->next = node;
    else
        s->head = node;
    s->tail = node;
}

// Called with the mutex held and gives it up on each path, failures included. The callback runs
// later, on the dispatcher thread.
int safePost(BaSink* sink, BaMessageCallback callback, void* user) {
    SafeState* s = safeState();
    DispatchNode* node = static_cast<DispatchNode*>(baMalloc(sizeof(DispatchNode)));
    if (!node) {
        safeUnlock();
        return BA_ERROR_NO_MEMORY;
    }
    node->run = doSendUpMessage;
    node->argWords[0] = sink;
    node->argWords[1] = reinterpret_cast<void*>(callback);
    node->argWords[2] = user;
    append(s, node);
    if (tct_cnd_broadcast(&s->wake) != tct_thrd_success) {
        safeUnlock();
        return BA_ERROR_CONDITION;
    }
    return safeUnlock();
}

// The mutex is held on entry and on return, but released while waiting so that the dispatcher
// thread can work. The procedure's return value overwrites the 1 in result. Calling this on the
// dispatcher thread would block for good, as it would wait for itself.
int invokeOn(SafeState* s, BaProcedure procedure, void* argument) {
    DispatchNode* node = static_cast<DispatchNode*>(baMalloc(sizeof(DispatchNode)));
    if (!node)
        return BA_ERROR_NO_MEMORY;
    // 1 marks the call as pending: procedures never return it.
    volatile int result = 1;
    node->run = doInvokeOnDispatcher;
    node->argWords[0] = const_cast<int*>(&result);
    node->argWords[1] = reinterpret_cast<void*>(procedure);
    node->argWords[2] = argument;
    append(s, node);
    if (tct_cnd_broadcast(&s->wake) != tct_thrd_success)
        return BA_ERROR_CONDITION;
    // done is shared by callers and waits can wake without cause, so the result itself is checked
    // again.
    while (result == 1)
        if (tct_cnd_wait(&s->done, &s->mutex) != tct_thrd_success)
            return BA_ERROR_CONDITION;
    return result;
}

int safeInvoke(BaProcedure procedure, void* argument) { return invokeOn(safeState(), procedure, argument); }

int dispatcherThread(void* arg) {
    SafeState* s = static_cast<SafeState*>(arg);
    if (tct_mtx_lock(&s->mutex) != tct_thrd_success)
        return BA_ERROR_MUTEX;
    while (s->running) {
        // Work queued before this thread first took the mutex was signalled
        // to nobody: waiting for it would hold its caller a whole period.
        if (!s->head) {
            timespec deadline;
            _tthread_timespec_get(&deadline, TCT_TIME_UTC);
            // With 33000000 ns to wait and 980000000 on the clock, the sum is 1013000000: one
            // second is carried and 13000000 remains. The carry has to be taken before the
            // remainder.
            deadline.tv_nsec += s->wakeNs % 1000000000L;
            deadline.tv_sec += s->wakeNs / 1000000000L + deadline.tv_nsec / 1000000000L;
            deadline.tv_nsec %= 1000000000L;
            int r = tct_cnd_timedwait(&s->wake, &s->mutex, &deadline);
            // A timeout is the normal way to come round and look at the Down rings and device
            // events when nothing is queued.
            if (r != tct_thrd_success && r != tct_thrd_timedout) {
                tct_mtx_unlock(&s->mutex);
                return BA_ERROR_CONDITION;
            }
        }
        flushAllDownRings();
        baFlushDeviceEventsImpl();
        while (DispatchNode* node = s->head) {
            // The node stays at the head while it runs, so work queued by the procedure is linked
            // behind it and found through node->next afterwards.
            node->run(node->words);
            s->head = node->next;
            if (!s->head) {
                if (node != s->tail) {
                    tct_mtx_unlock(&s->mutex);
                    return BA_ERROR_INCONSISTENT;
                }
                s->tail = nullptr;
            }
            baFree(node);
        }
    }
    return tct_mtx_unlock(&s->mutex) == tct_thrd_success ? BA_OK : BA_ERROR_MUTEX;
}

int stopRunning(void* arg) {
    // Runs as queued work, so the mutex is held and nodes behind it are still run before the loop
    // tests the flag.
    static_cast<SafeState*>(arg)->running = 0;
    return BA_OK;
}

int safeDestroy() {
    SafeState* s = safeState();
    // Expects the lock held by the caller and releases it on each path, as post does.
    int r = invokeOn(s, stopRunning, s);
    if (r != BA_OK) {
        tct_mtx_unlock(&s->mutex);
        return r;
    }
    // Once we hold the mutex again the thread has left its loop and let go of it.
    int result = 0;
    if (tct_thrd_join(s->thread, &result) != tct_thrd_success) {
        tct_mtx_unlock(&s->mutex);
        return BA_ERROR_THREAD;
    }
    if (result != 0) {
        tct_mtx_unlock(&s->mutex);
        return result;
    }
    tct_cnd_destroy(&s->wake);
    tct_cnd_destroy(&s->done);
    // A mutex must be unlocked before it is destroyed. The outcome is kept in a local because the
    // state is freed before it is reported.
    int unlocked = tct_mtx_unlock(&s->mutex);
    tct_mtx_destroy(&s->mutex);
    baFree(baDispatcher);
    baDispatcher = nullptr;
    return unlocked == tct_thrd_success ? BA_OK : BA_ERROR_MUTEX;
}

} // namespace

int doSendUpMessage(void** words) {
    return baSendUpMessage(static_cast<BaSink*>(words[0]), reinterpret_cast<BaMessageCallback>(words[1]), words[2]);
}

int doInvokeOnDispatcher(void** words) {
    int* result = static_cast<int*>(words[0]);
    BaProcedure procedure = reinterpret_cast<BaProcedure>(words[1]);
    *result = procedure(words[2]);
    // The node is only run by the dispatcher thread, whose state is the installed one
    // or, before installation, reached through the node's caller.
    SafeState* s = static_cast<SafeState*>(baDispatcher ? baDispatcher->state : nullptr);
    // The thread still holds the mutex, so the waiting caller resumes once it lets go.
    if (s)
        tct_cnd_broadcast(&s->done);
    return BA_OK;
}

// ---- [SECTION] constructors ----

int baNewThreadUnsafeDispatcher(BaDispatcher** out) {
    UnsafeDispatcher* d = static_cast<UnsafeDispatcher*>(baMalloc(sizeof(UnsafeDispatcher)));
    if (!d)
        return BA_ERROR_NO_MEMORY;
    d->state.counter = 0;
    d->slots = BaDispatcher{&d->state, unsafeLock, unsafeUnlock, unsafePost, unsafeInvoke, unsafeDestroy};
    *out = &d->slots;
    return BA_OK;
}

int baNewThreadSafeDispatcher(BaDispatcher** out) { return baNewThreadSafeDispatcherWaking(out, BA_DISPATCH_WAKE_NS); }

int baNewThreadSafeDispatcherWaking(BaDispatcher** out, long wakeNs) {
    SafeDispatcher* d = static_cast<SafeDispatcher*>(baMalloc(sizeof(SafeDispatcher)));
    if (!d)
        return BA_ERROR_NO_MEMORY;
    SafeState* s = &d->state;
    // Each later failure undoes the steps before it in reverse order.
    if (tct_mtx_init(&s->mutex, tct_mtx_plain) != tct_thrd_success) {
        baFree(d);
        return BA_ERROR_MUTEX;
    }
    if (tct_cnd_init(&s->wake) != tct_thrd_success) {
        tct_mtx_destroy(&s->mutex);
        baFree(d);
        return BA_ERROR_CONDITION;
    }
    if (tct_cnd_init(&s->done) != tct_thrd_success) {
        tct_cnd_destroy(&s->wake);
        tct_mtx_destroy(&s->mutex);
        baFree(d);
        return BA_ERROR_CONDITION;
    }
    s->running = 1;
    s->wakeNs = wakeNs;
    s->head = s->tail = nullptr;
    d->slots = BaDispatcher{s, safeLock, safeUnlock, safePost, safeInvoke, safeDestroy};
    // Comes last, as the new thread reads running, the queue and wakeNs at once and needs running
    // at 1 to enter its loop.
    int r = tct_thrd_create(&s->thread, dispatcherThread, s);
    if (r != tct_thrd_success) {
        tct_cnd_destroy(&s->done);
        tct_cnd_destroy(&s->wake);
        tct_mtx_destroy(&s->mutex);
        baFree(d);
        return r == tct_thrd_nomem ? BA_ERROR_NO_MEMORY : BA_ERROR_THREAD;
    }
    *out = &d->slots;
    return BA_OK;
}
