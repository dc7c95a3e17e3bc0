// The tct_ layer: its result numbers, timed waits, join and sleep.
#include "tinycthread.h"

#include <gtest/gtest.h>

#include <atomic>

namespace {

// The nanosecond difference may be negative; the whole seconds make up for it. From 1 s 900000000
// ns to 2 s 100000000 ns gives 1 - 0.8 = 0.2.
double secondsBetween(const timespec& a, const timespec& b) {
    return double(b.tv_sec - a.tv_sec) + double(b.tv_nsec - a.tv_nsec) * 1e-9;
}

// Gives an absolute time, as the timed wait expects, not a duration. The carry into the seconds
// must come before the remainder is taken: 970000000 + 50000000 ns becomes one more second and
// 20000000 ns.
timespec deadlineIn(long nanoseconds) {
    timespec t;
    EXPECT_EQ(_tthread_timespec_get(&t, TCT_TIME_UTC), TCT_TIME_UTC);
    t.tv_nsec += nanoseconds;
    t.tv_sec += t.tv_nsec / 1000000000L;
    t.tv_nsec %= 1000000000L;
    return t;
}

// Compared with literals, so that reordering or inserting a value in the enumeration shows up
// here.
TEST(Threads, ResultNumbersAreTheInterfaceOwn) {
    EXPECT_EQ(tct_thrd_error, 0);
    EXPECT_EQ(tct_thrd_success, 1);
    EXPECT_EQ(tct_thrd_timedout, 2);
    EXPECT_EQ(tct_thrd_busy, 3);
    EXPECT_EQ(tct_thrd_nomem, 4);
}

TEST(Threads, JoinReturnsTheThreadResult) {
    std::atomic<int> ran{0};
    tct_thrd_t t;
    ASSERT_EQ(tct_thrd_create(&t, [](void* p) { static_cast<std::atomic<int>*>(p)->store(7); return -42; }, &ran),
              tct_thrd_success);
    // The thread returns a negative number to show that join hands the sign through unchanged. The
    // counter lives on this stack frame, so the join must come before the test returns.
    int res = 0;
    ASSERT_EQ(tct_thrd_join(t, &res), tct_thrd_success);
    EXPECT_EQ(res, -42);
    EXPECT_EQ(ran.load(), 7);
    EXPECT_EQ(tct_thrd_create(nullptr, nullptr, nullptr), tct_thrd_error);
}

TEST(Threads, PlainMutexReportsMisuseAndTrylockBusy) {
    tct_mtx_t m;
    ASSERT_EQ(tct_mtx_init(&m, tct_mtx_plain), tct_thrd_success);
    ASSERT_EQ(tct_mtx_lock(&m), tct_thrd_success);
    // A second lock by the owner fails instead of hanging.
    EXPECT_EQ(tct_mtx_lock(&m), tct_thrd_error);
    tct_thrd_t t;
    // The trylock has to run on another thread while this one still holds the mutex; its result
    // travels back as the thread's own result.
    ASSERT_EQ(tct_thrd_create(&t, [](void* p) { return tct_mtx_trylock(static_cast<tct_mtx_t*>(p)); }, &m),
              tct_thrd_success);
    // -1 is none of the result numbers, so a join that left it unwritten would be noticed.
    int res = -1;
    ASSERT_EQ(tct_thrd_join(t, &res), tct_thrd_success);
    EXPECT_EQ(res, tct_thrd_busy);
    EXPECT_EQ(tct_mtx_unlock(&m), tct_thrd_success);
    EXPECT_EQ(tct_mtx_unlock(&m), tct_thrd_error);
    tct_mtx_destroy(&m);
}

TEST(Threads, TimedWaitTimesOutAtTheDeadline) {
    tct_mtx_t m;
    tct_cnd_t c;
    ASSERT_EQ(tct_mtx_init(&m, tct_mtx_plain), tct_thrd_success);
    ASSERT_EQ(tct_cnd_init(&c), tct_thrd_success);
    timespec start;
    _tthread_timespec_get(&start, TCT_TIME_UTC);
    // Taken after start, so the deadline lies at least 50 ms past it; the check below allows 1 ms
    // less for rounding.
    timespec deadline = deadlineIn(50000000L);
    ASSERT_EQ(tct_mtx_lock(&m), tct_thrd_success);
    int r;
    do
        r = tct_cnd_timedwait(&c, &m, &deadline);
    while (r == tct_thrd_success); // spurious wake-ups
    EXPECT_EQ(r, tct_thrd_timedout);
    timespec end;
    _tthread_timespec_get(&end, TCT_TIME_UTC);
    EXPECT_GE(secondsBetween(start, end), 0.049);
    // A deadline with a nanosecond count out of range is refused, not waited on.
    timespec bad = deadline;
    bad.tv_nsec = 1000000000L;
    EXPECT_EQ(tct_cnd_timedwait(&c, &m, &bad), tct_thrd_error);
    EXPECT_EQ(tct_mtx_unlock(&m), tct_thrd_success);
    tct_cnd_destroy(&c);
    tct_mtx_destroy(&m);
}

// The mutex guards ready; the condition only says that it may have changed.
struct Handoff {
    tct_mtx_t m;
    tct_cnd_t c;
    bool ready = false;
};

TEST(Threads, TimedWaitWakesOnBroadcast) {
    Handoff h;
    ASSERT_EQ(tct_mtx_init(&h.m, tct_mtx_plain), tct_thrd_success);
    ASSERT_EQ(tct_cnd_init(&h.c), tct_thrd_success);
    // Locked before the thread exists, so the thread cannot set ready and broadcast until the wait
    // below releases the mutex.
    ASSERT_EQ(tct_mtx_lock(&h.m), tct_thrd_success);
    tct_thrd_t t;
    ASSERT_EQ(tct_thrd_create(&t,
                              [](void* p) {
                                  Handoff* h = static_cast<Handoff*>(p);
                                  tct_mtx_lock(&h->m);
                                  h->ready = true;
                                  int r = tct_cnd_broadcast(&h->c);
                                  tct_mtx_unlock(&h->m);
                                  return r;
                              },
                              &h),
              tct_thrd_success);
    // Ten seconds is only an upper bound: a lost broadcast then fails the test instead of hanging
    // it.
    timespec deadline = deadlineIn(0);
    deadline.tv_sec += 10;
    int r = tct_thrd_success;
    while (!h.ready && r == tct_thrd_success)
        r = tct_cnd_timedwait(&h.c, &h.m, &deadline);
    EXPECT_EQ(r, tct_thrd_success);
    EXPECT_TRUE(h.ready);
    // Must come before the join: after a timeout the thread may still be waiting for this mutex.
    tct_mtx_unlock(&h.m);
    int res = 0;
    ASSERT_EQ(tct_thrd_join(t, &res), tct_thrd_success);
    EXPECT_EQ(res, tct_thrd_success);
    tct_cnd_destroy(&h.c);
    tct_mtx_destroy(&h.m);
}

TEST(Threads, SleepAndClock) {
    timespec a, b;
    ASSERT_EQ(_tthread_timespec_get(&a, TCT_TIME_UTC), TCT_TIME_UTC);
    timespec d{0, 20000000L};
    EXPECT_EQ(tct_thrd_sleep(&d, nullptr), 0);
    _tthread_timespec_get(&b, TCT_TIME_UTC);
    EXPECT_GE(secondsBetween(a, b), 0.019);
    timespec bad{0, -1};
    EXPECT_EQ(tct_thrd_sleep(&bad, nullptr), -2);
    // A time base other than the supported one yields 0 rather than the base itself.
    EXPECT_EQ(_tthread_timespec_get(&a, 2), 0);
}

} // namespace
