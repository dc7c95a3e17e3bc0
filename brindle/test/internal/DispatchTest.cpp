// The thread-safe dispatcher's thread: work queued before it first waits.
#include "ba_dispatch.h"
#include "ba_state.h"

#include <gtest/gtest.h>

namespace {

int ran;
int markRan(void*) {
    ran++;
    return BA_OK;
}

// With a period no test waits out, a call queued before the thread's first
// wait (the host's first call, made as soon as the dispatcher exists) that
// the thread slept through would never return: the run hangs instead.
TEST(SafeDispatcher, RunsWorkQueuedBeforeItsFirstWait) {
    constexpr long HOUR_NS = 3600L * 1000000000L;
    for (int round = 0; round < 8; round++) {
        BaDispatcher* d = nullptr;
        ASSERT_EQ(baNewThreadSafeDispatcherWaking(&d, HOUR_NS), BA_OK);
        baDispatcher = d;
        ran = 0;
        ASSERT_EQ(d->lock(), BA_OK);
        EXPECT_EQ(d->invoke(markRan, nullptr), BA_OK);
        EXPECT_EQ(ran, 1);
        EXPECT_EQ(d->destroy(), BA_OK);
        EXPECT_EQ(baDispatcher, nullptr);
    }
}

}  // namespace
