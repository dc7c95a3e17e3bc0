// The tct_ threads interface over POSIX threads.
#include "tinycthread.h"

#include <errno.h>
#include <sched.h>
#include <stdint.h>
#include <stdlib.h>

namespace {

// Maps the tct_ calls onto pthread calls and turns their error numbers into the interface's result
// codes. Thread, mutex and condition handles are the pthread types themselves, so the one piece of
// state kept here is a small heap block that carries a start function and its argument into a new
// thread. That thread's int result travels back through the pthread exit pointer to the join.
// Mutexes and condition variables must be initialised before use, and timed waits measure their
// deadlines on the realtime clock that the time function reads.
struct TctStart {
    tct_thrd_start_t func;
    void* arg;
};

void* tctThreadMain(void* p) {
    // Copied to the stack and freed before func runs, because func may end the thread through
    // tct_thrd_exit and never return here.
    TctStart start = *static_cast<TctStart*>(p);
    free(p);
    int res = start.func(start.arg);
    // The int is widened to pointer size and narrowed again in tct_thrd_join, so -1 comes back as
    // -1.
    return reinterpret_cast<void*>(static_cast<intptr_t>(res));
}

int tctResult(int err) {
    switch (err) {
    case 0: return tct_thrd_success;
    case ETIMEDOUT: return tct_thrd_timedout;
    case EBUSY: return tct_thrd_busy;
    case ENOMEM:
    case EAGAIN: return tct_thrd_nomem;
    default: return tct_thrd_error;
    }
}

} // namespace

// ---- [SECTION] threads ----

int tct_thrd_create(tct_thrd_t* thr, tct_thrd_start_t func, void* arg) {
    if (!thr || !func)
        return tct_thrd_error;
    TctStart* start = static_cast<TctStart*>(malloc(sizeof(TctStart)));
    if (!start)
        return tct_thrd_nomem;
    start->func = func;
    start->arg = arg;
    // On success the new thread owns start and may already have freed it, so it must not be
    // touched here again; on failure no thread ran and it is freed below.
    int err = pthread_create(thr, nullptr, tctThreadMain, start);
    if (err != 0) {
        free(start);
        return err == EAGAIN ? tct_thrd_nomem : tct_thrd_error;
    }
    return tct_thrd_success;
}

tct_thrd_t tct_thrd_current(void) { return pthread_self(); }

int tct_thrd_equal(tct_thrd_t a, tct_thrd_t b) { return pthread_equal(a, b); }

int tct_thrd_join(tct_thrd_t thr, int* res) {
    void* value = nullptr;
    if (pthread_join(thr, &value) != 0)
        return tct_thrd_error;
    if (res)
        *res = static_cast<int>(reinterpret_cast<intptr_t>(value));
    return tct_thrd_success;
}

int tct_thrd_detach(tct_thrd_t thr) {
    return pthread_detach(thr) == 0 ? tct_thrd_success : tct_thrd_error;
}

void tct_thrd_exit(int res) {
    pthread_exit(reinterpret_cast<void*>(static_cast<intptr_t>(res)));
}

int tct_thrd_sleep(const struct timespec* duration, struct timespec* remaining) {
    if (!duration)
        return -2;
    if (nanosleep(duration, remaining) == 0)
        return 0;
    // EINTR means a signal ended the sleep early; other failures, such as tv_nsec of 1000000000,
    // give -2.
    return errno == EINTR ? -1 : -2;
}

void tct_thrd_yield(void) { sched_yield(); }

// ---- [SECTION] mutexes ----

int tct_mtx_init(tct_mtx_t* mtx, int type) {
    if (!mtx)
        return tct_thrd_error;
    pthread_mutexattr_t attr;
    if (pthread_mutexattr_init(&attr) != 0)
        return tct_thrd_error;
    // A plain mutex reports a second lock by its owner instead of hanging.
    int kind = (type & tct_mtx_recursive) ? PTHREAD_MUTEX_RECURSIVE : PTHREAD_MUTEX_ERRORCHECK;
    // Only the recursive bit selects the kind: timed alone (1) gives an error-checking mutex,
    // timed with recursive (3) a recursive one.
    int err = pthread_mutexattr_settype(&attr, kind);
    if (err == 0)
        err = pthread_mutex_init(mtx, &attr);
    pthread_mutexattr_destroy(&attr);
    return err == 0 ? tct_thrd_success : (tctResult(err) == tct_thrd_nomem ? tct_thrd_nomem : tct_thrd_error);
}

void tct_mtx_destroy(tct_mtx_t* mtx) {
    if (mtx)
        pthread_mutex_destroy(mtx);
}

int tct_mtx_lock(tct_mtx_t* mtx) {
    return mtx && pthread_mutex_lock(mtx) == 0 ? tct_thrd_success : tct_thrd_error;
}

int tct_mtx_trylock(tct_mtx_t* mtx) {
    if (!mtx)
        return tct_thrd_error;
    // A plain mutex already held by the caller also answers busy here, while tct_mtx_lock answers
    // error.
    int err = pthread_mutex_trylock(mtx);
    return err == 0 ? tct_thrd_success : err == EBUSY ? tct_thrd_busy : tct_thrd_error;
}

int tct_mtx_timedlock(tct_mtx_t* mtx, const struct timespec* deadline) {
    if (!mtx || !deadline)
        return tct_thrd_error;
    // A free mutex is taken even when the deadline has already passed.
    int err = pthread_mutex_timedlock(mtx, deadline);
    return err == 0 ? tct_thrd_success : err == ETIMEDOUT ? tct_thrd_timedout : tct_thrd_error;
}

int tct_mtx_unlock(tct_mtx_t* mtx) {
    return mtx && pthread_mutex_unlock(mtx) == 0 ? tct_thrd_success : tct_thrd_error;
}

// ---- [SECTION] condition variables ----

int tct_cnd_init(tct_cnd_t* cond) {
    if (!cond)
        return tct_thrd_error;
    // Default attributes make timed waits use the realtime clock, matching _tthread_timespec_get.
    int err = pthread_cond_init(cond, nullptr);
    return err == 0 ? tct_thrd_success : (tctResult(err) == tct_thrd_nomem ? tct_thrd_nomem : tct_thrd_error);
}

void tct_cnd_destroy(tct_cnd_t* cond) {
    if (cond)
        pthread_cond_destroy(cond);
}

int tct_cnd_signal(tct_cnd_t* cond) {
    return cond && pthread_cond_signal(cond) == 0 ? tct_thrd_success : tct_thrd_error;
}

int tct_cnd_broadcast(tct_cnd_t* cond) {
    return cond && pthread_cond_broadcast(cond) == 0 ? tct_thrd_success : tct_thrd_error;
}

int tct_cnd_wait(tct_cnd_t* cond, tct_mtx_t* mtx) {
    // Success can also be a spurious wakeup, so callers must test their condition again in a loop.
    return cond && mtx && pthread_cond_wait(cond, mtx) == 0 ? tct_thrd_success : tct_thrd_error;
}

int tct_cnd_timedwait(tct_cnd_t* cond, tct_mtx_t* mtx, const struct timespec* deadline) {
    if (!cond || !mtx || !deadline)
        return tct_thrd_error;
    // The mutex is held again after a timeout too, so the caller still has to unlock it.
    int err = pthread_cond_timedwait(cond, mtx, deadline);
    return err == 0 ? tct_thrd_success : err == ETIMEDOUT ? tct_thrd_timedout : tct_thrd_error;
}

// ---- [SECTION] time ----

int _tthread_timespec_get(struct timespec* ts, int base) {
    if (!ts || base != TCT_TIME_UTC)
        return 0;
    return clock_gettime(CLOCK_REALTIME, ts) == 0 ? base : 0;
}
