/*
 * Two threads meet on one mutex and one condition: the worker stores a value and its thread id
 * under the lock and signals, while the main thread waits in a loop, then joins it and compares
 * ids. The other tests cover a wait that nobody signals and locking a null mutex.
 */
#include <gtest/gtest.h>

#include <atomic>

#include "glfw2.h"

namespace {

struct Shared {
    GLFWmutex mutex;
    GLFWcond cond;
    int value;
    // Starts at -5, which is neither the main thread's id 0 nor a positive worker id.
    GLFWthread seenId;
};

void worker(void* p) {
    auto* s = static_cast<Shared*>(p);
    glfwLockMutex(s->mutex);
    s->value = 42;
    s->seenId = glfwGetThreadID();
    glfwSignalCond(s->cond);
    glfwUnlockMutex(s->mutex);
}

TEST(Glfw2Threads, ThreadSignalsTheWaiterAndIsJoined) {
    Shared s{glfwCreateMutex(), glfwCreateCond(), 0, -5};
    ASSERT_NE(s.mutex, nullptr);
    ASSERT_NE(s.cond, nullptr);
    // Taken before the thread exists, so the worker cannot store and signal until the wait below
    // releases the mutex.
    glfwLockMutex(s.mutex);
    GLFWthread t = glfwCreateThread(worker, &s);
    ASSERT_GT(t, 0);
    while (s.value == 0) glfwWaitCond(s.cond, s.mutex, GLFW_INFINITY);
    glfwUnlockMutex(s.mutex);
    EXPECT_EQ(glfwWaitThread(t, GLFW_WAIT), 1);
    EXPECT_EQ(s.seenId, t);
    EXPECT_EQ(glfwGetThreadID(), 0);
    EXPECT_EQ(glfwWaitThread(t, GLFW_NOWAIT), 1);  // already gone
    glfwDestroyCond(s.cond);
    glfwDestroyMutex(s.mutex);
}

TEST(Glfw2Threads, TimedWaitReturnsAfterItsTimeout) {
    GLFWmutex m = glfwCreateMutex();
    GLFWcond c = glfwCreateCond();
    glfwLockMutex(m);
    glfwLockMutex(m);  // recursive, as GLFW 2 mutexes are
    glfwUnlockMutex(m);
    timespec a, b;
    clock_gettime(CLOCK_MONOTONIC, &a);
    glfwWaitCond(c, m, 0.05);
    clock_gettime(CLOCK_MONOTONIC, &b);
    glfwUnlockMutex(m);
    // The nanosecond part may be negative: from 1.98 s to 2.03 s it is 1 - 0.95 = 0.05.
    double waited = (double)(b.tv_sec - a.tv_sec) + (double)(b.tv_nsec - a.tv_nsec) / 1e9;
    EXPECT_GE(waited, 0.045);
    EXPECT_LT(waited, 2.0);
    glfwDestroyCond(c);
    glfwDestroyMutex(m);
}

}  // namespace

// The audio and music code lock their mutexes on the way down even when the
// library never started and none was made.
TEST(Glfw2Threads, ANullMutexLocksAndUnlocksNothing) {
    glfwLockMutex(nullptr);
    glfwUnlockMutex(nullptr);
    glfwDestroyMutex(nullptr);
    GLFWmutex m = glfwCreateMutex();
    ASSERT_NE(m, nullptr);
    glfwLockMutex(m);
    glfwUnlockMutex(m);
    glfwDestroyMutex(m);
}
