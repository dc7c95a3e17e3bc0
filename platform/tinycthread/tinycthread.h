// The tct_ threads interface the audio library calls: threads, plain and
// recursive mutexes, condition variables with timed waits, sleep and the
// current time, over POSIX threads.
//
// Results are the interface's own numbers, which the callers test:
// tct_thrd_error 0, tct_thrd_success 1, tct_thrd_timedout 2, tct_thrd_busy 3,
// tct_thrd_nomem 4. tct_thrd_sleep alone answers in the C library's manner
// (0 slept, -1 interrupted, -2 failed).
#pragma once

#include <pthread.h>
#include <time.h>

#ifdef __cplusplus
#define TCT_API extern "C"
#else
#define TCT_API extern
#endif

enum {
    tct_thrd_error = 0,
    tct_thrd_success = 1,
    tct_thrd_timedout = 2,
    tct_thrd_busy = 3,
    tct_thrd_nomem = 4,
};

// Mutex kinds; tct_mtx_timed and tct_mtx_recursive may be combined.
enum {
    tct_mtx_plain = 0,
    tct_mtx_timed = 1,
    tct_mtx_recursive = 2,
};

// The time base of _tthread_timespec_get and of every deadline.
#define TCT_TIME_UTC 1

typedef pthread_t tct_thrd_t;
typedef pthread_mutex_t tct_mtx_t;
typedef pthread_cond_t tct_cnd_t;
typedef int (*tct_thrd_start_t)(void* arg);

// ---- [SECTION] threads ----
// Starts func(arg) on a new thread: success, nomem (no memory or no system
// resources for another thread) or error.
TCT_API int tct_thrd_create(tct_thrd_t* thr, tct_thrd_start_t func, void* arg);
TCT_API tct_thrd_t tct_thrd_current(void);
// Non-zero when both name the same thread.
TCT_API int tct_thrd_equal(tct_thrd_t a, tct_thrd_t b);
// Waits for the thread to end and stores its result in *res (when res is not
// NULL): success or error.
TCT_API int tct_thrd_join(tct_thrd_t thr, int* res);
// Lets the thread run on unjoined: success or error.
TCT_API int tct_thrd_detach(tct_thrd_t thr);
// Ends the calling thread with the given result.
TCT_API void tct_thrd_exit(int res);
// Sleeps at least the duration: 0 when done; -1 when a signal cut it short
// (the rest is stored in *remaining when that is not NULL); -2 for a duration
// that is not valid.
TCT_API int tct_thrd_sleep(const struct timespec* duration, struct timespec* remaining);
TCT_API void tct_thrd_yield(void);

// ---- [SECTION] mutexes ----
// success, nomem or error.
TCT_API int tct_mtx_init(tct_mtx_t* mtx, int type);
TCT_API void tct_mtx_destroy(tct_mtx_t* mtx);
// success or error (error also when a plain mutex is taken twice by its owner).
TCT_API int tct_mtx_lock(tct_mtx_t* mtx);
// success, busy or error.
TCT_API int tct_mtx_trylock(tct_mtx_t* mtx);
// Waits until the absolute TCT_TIME_UTC deadline: success, timedout or error.
TCT_API int tct_mtx_timedlock(tct_mtx_t* mtx, const struct timespec* deadline);
// success or error (error when the caller does not hold it).
TCT_API int tct_mtx_unlock(tct_mtx_t* mtx);

// ---- [SECTION] condition variables ----
// success, nomem or error.
TCT_API int tct_cnd_init(tct_cnd_t* cond);
TCT_API void tct_cnd_destroy(tct_cnd_t* cond);
// success or error.
TCT_API int tct_cnd_signal(tct_cnd_t* cond);
TCT_API int tct_cnd_broadcast(tct_cnd_t* cond);
// Waits with the mutex held (released while waiting): success or error.
TCT_API int tct_cnd_wait(tct_cnd_t* cond, tct_mtx_t* mtx);
// As tct_cnd_wait until the absolute TCT_TIME_UTC deadline: success,
// timedout or error.
TCT_API int tct_cnd_timedwait(tct_cnd_t* cond, tct_mtx_t* mtx, const struct timespec* deadline);

// ---- [SECTION] time ----
// Stores the current time of the base (only TCT_TIME_UTC is known) and
// returns the base, or 0 when the base is unknown or the clock failed.
TCT_API int _tthread_timespec_get(struct timespec* ts, int base);
