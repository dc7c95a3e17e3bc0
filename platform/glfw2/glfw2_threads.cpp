// GLFW 2 threads, mutexes and condition variables over POSIX threads.
#include "glfw2.h"

#include <errno.h>
#include <math.h>
#include <pthread.h>
#include <stdlib.h>
#include <time.h>
#include <unistd.h>

#include <mutex>

namespace {

// Thread ids are small integers, as GLFW 2 hands them out; 0 is the main thread.
struct ThreadSlot {
    // A positive id is a thread that can be waited for or destroyed; -1 marks one that
    // glfwWaitThread is joining.
    GLFWthread id;  // 0: free
    pthread_t thread;
};

// Guards the table, its size and nextThreadId. The find and free-slot helpers take no lock
// themselves, so their callers must hold it.
std::mutex threadTableLock;
ThreadSlot* threadTable;
size_t threadTableSize;
GLFWthread nextThreadId = 1;
// Set by threadEntry in each thread started here; any other thread, the main one included, keeps
// 0.
thread_local GLFWthread currentThreadId = 0;

ThreadSlot* threadFind(GLFWthread id) {
    for (size_t i = 0; i < threadTableSize; i++)
        if (threadTable[i].id == id) return &threadTable[i];
    return nullptr;
}

// Matches just slots marked -1, because the system may give a finished thread's pthread_t to a new
// thread, whose slot carries a positive id.
ThreadSlot* threadFindThread(pthread_t t) {
    for (size_t i = 0; i < threadTableSize; i++)
        if (threadTable[i].id == -1 && pthread_equal(threadTable[i].thread, t)) return &threadTable[i];
    return nullptr;
}

// A free slot, growing the table when all are taken; NULL when memory ran out.
ThreadSlot* threadFreeSlot() {
    // The slot is returned with its id still 0. It stays free until the caller sets the id, so a
    // failed thread start needs no undoing.
    if (ThreadSlot* s = threadFind(0)) return s;
    // The table holds 8 slots at first, then 16, 32 and so on. realloc may move it, so a
    // ThreadSlot pointer must not be kept once the lock is released.
    size_t size = threadTableSize ? threadTableSize * 2 : 8;
    auto* grown = static_cast<ThreadSlot*>(realloc(threadTable, size * sizeof(ThreadSlot)));
    if (!grown) return nullptr;
    for (size_t i = threadTableSize; i < size; i++) grown[i].id = 0;
    threadTable = grown;
    size_t first = threadTableSize;
    threadTableSize = size;
    return &threadTable[first];
}

struct StartArgs {
    GLFWthreadfun fun;
    void* arg;
    GLFWthread id;
};

// Owns the heap block it receives: copies it, frees it, then runs the user's function, so nothing
// leaks however long that function runs.
void* threadEntry(void* p) {
    StartArgs args = *static_cast<StartArgs*>(p);
    free(p);
    currentThreadId = args.id;
    args.fun(args.arg);
    return nullptr;
}

}  // namespace

GLFWthread glfwCreateThread(GLFWthreadfun fun, void* arg) {
    if (!fun) return -1;
    auto* args = static_cast<StartArgs*>(malloc(sizeof(StartArgs)));
    if (!args) return -1;
    // Held until the id is stored below. A new thread that asks about its own id at once therefore
    // waits until its slot is complete.
    std::lock_guard<std::mutex> lock(threadTableLock);
    ThreadSlot* slot = threadFreeSlot();
    if (!slot) {
        free(args);
        return -1;
    }
    GLFWthread id = nextThreadId++;
    *args = {fun, arg, id};
    if (pthread_create(&slot->thread, nullptr, threadEntry, args) != 0) {
        // No thread took over the block, so it is still ours to free. The id is used up, but the
        // slot remains free.
        free(args);
        return -1;
    }
    slot->id = id;
    return id;
}

// Returns 1 when the thread is finished or its id is unknown, and 0 only in the GLFW_NOWAIT case
// when it could not be joined yet.
int glfwWaitThread(GLFWthread id, int waitmode) {
    pthread_t t;
    {
        std::lock_guard<std::mutex> lock(threadTableLock);
        ThreadSlot* slot = id > 0 ? threadFind(id) : nullptr;
        if (!slot) return 1;
        t = slot->thread;
        if (waitmode == GLFW_NOWAIT) {
            if (pthread_tryjoin_np(t, nullptr) != 0) return 0;
            slot->id = 0;
            return 1;
        }
        slot->id = -1;  // being joined: no second waiter may join it too
    }
    // Joined without the lock, so that other threads can start, wait or finish meanwhile. The
    // table may have moved by then, which is why the slot is looked up again.
    pthread_join(t, nullptr);
    std::lock_guard<std::mutex> lock(threadTableLock);
    if (ThreadSlot* slot = threadFindThread(t)) slot->id = 0;
    return 1;
}

void glfwDestroyThread(GLFWthread id) {
    std::lock_guard<std::mutex> lock(threadTableLock);
    ThreadSlot* slot = id > 0 ? threadFind(id) : nullptr;
    if (!slot) return;
    // The thread is not stopped: it runs on, and the system releases its resources when it ends.
    // Its id can no longer be waited for.
    pthread_detach(slot->thread);
    slot->id = 0;
}

GLFWthread glfwGetThreadID(void) { return currentThreadId; }

int glfwGetNumberOfProcessors(void) {
    long n = sysconf(_SC_NPROCESSORS_ONLN);
    return n > 0 ? (int)n : 1;
}

GLFWmutex glfwCreateMutex(void) {
    auto* m = static_cast<pthread_mutex_t*>(malloc(sizeof(pthread_mutex_t)));
    if (!m) return nullptr;
    pthread_mutexattr_t attr;
    pthread_mutexattr_init(&attr);
    // GLFW 2 mutexes may be locked again by the thread that holds them.
    pthread_mutexattr_settype(&attr, PTHREAD_MUTEX_RECURSIVE);
    int r = pthread_mutex_init(m, &attr);
    pthread_mutexattr_destroy(&attr);
    if (r != 0) {
        free(m);
        return nullptr;
    }
    return m;
}

void glfwDestroyMutex(GLFWmutex mutex) {
    if (!mutex) return;
    pthread_mutex_destroy(static_cast<pthread_mutex_t*>(mutex));
    free(mutex);
}

// A mutex that was never made (its creation failed, or the library never
// started) locks nothing, as it destroys nothing.
void glfwLockMutex(GLFWmutex mutex) {
    if (mutex) pthread_mutex_lock(static_cast<pthread_mutex_t*>(mutex));
}

void glfwUnlockMutex(GLFWmutex mutex) {
    if (mutex) pthread_mutex_unlock(static_cast<pthread_mutex_t*>(mutex));
}

GLFWcond glfwCreateCond(void) {
    auto* c = static_cast<pthread_cond_t*>(malloc(sizeof(pthread_cond_t)));
    if (!c) return nullptr;
    pthread_condattr_t attr;
    pthread_condattr_init(&attr);
    // Must be the same clock that glfwWaitCond reads for its deadline. A monotonic clock also
    // keeps timeouts unaffected by changes to the system time.
    pthread_condattr_setclock(&attr, CLOCK_MONOTONIC);
    int r = pthread_cond_init(c, &attr);
    pthread_condattr_destroy(&attr);
    if (r != 0) {
        free(c);
        return nullptr;
    }
    return c;
}

void glfwDestroyCond(GLFWcond cond) {
    if (!cond) return;
    pthread_cond_destroy(static_cast<pthread_cond_t*>(cond));
    free(cond);
}

void glfwWaitCond(GLFWcond cond, GLFWmutex mutex, double timeout) {
    auto* c = static_cast<pthread_cond_t*>(cond);
    auto* m = static_cast<pthread_mutex_t*>(mutex);
    // The second test is true just for NaN, which is treated as waiting without limit.
    if (timeout >= GLFW_INFINITY || !(timeout == timeout)) {
        pthread_cond_wait(c, m);
        return;
    }
    if (timeout < 0) timeout = 0;
    timespec ts;
    clock_gettime(CLOCK_MONOTONIC, &ts);
    // pthread_cond_timedwait wants an absolute time. With the clock at 10 s + 500000000 ns and a
    // timeout of 1.75, the sum is 11 s + 1250000000 ns, carried over to 12 s + 250000000 ns.
    double whole = floor(timeout);
    ts.tv_sec += (time_t)whole;
    ts.tv_nsec += (long)((timeout - whole) * 1e9);
    if (ts.tv_nsec >= 1000000000L) {
        ts.tv_sec += 1;
        ts.tv_nsec -= 1000000000L;
    }
    // A timeout and a signal look the same to the caller, and a wake-up may come without either,
    // so the caller has to test its condition again.
    pthread_cond_timedwait(c, m, &ts);
}

void glfwSignalCond(GLFWcond cond) { pthread_cond_signal(static_cast<pthread_cond_t*>(cond)); }

void glfwBroadcastCond(GLFWcond cond) { pthread_cond_broadcast(static_cast<pthread_cond_t*>(cond)); }
