// The frame-rate limiter on a fake clock, the rate measurement, and the DPI
// query on the test display.
#include <gtest/gtest.h>
#include <math.h>
#include <stdio.h>

#include <vector>

#include "WindowFixture.h"
#include "tk/DPI.h"
#include "tk/RateLimiter.h"

namespace {

// Holds the durations that the limiter asked to sleep, in call order. fakeSleep records them and
// returns at once, so a test has to advance its own clock. The tests share this list, so each one
// that uses it clears it first.
std::vector<double> slept;
void fakeSleep(double d) { slept.push_back(d); }

// The two NAN times mark a schedule that has not started; the first step replaces them with its
// own time.
RateLimiter fresh(double rate) { return RateLimiter{rate, NAN, NAN}; }

TEST(RateLimiter, StartsUnsleptThenSleepsToEachSlot) {
    EXPECT_EQ(rateLimiter.rate, 60.0);
    slept.clear();
    RateLimiter r = fresh(60.0);
    rateLimiterStep(&r, 10.0, fakeSleep);
    EXPECT_TRUE(slept.empty()) << "the first call starts the schedule";
    EXPECT_EQ(r.next, 10.0);
    EXPECT_EQ(r.last, 10.0);
    // A caller that takes 10 ms per frame sleeps the rest of each 1/60 s slot.
    double now = 10.0;
    // Slot i lies at 10 + i/60. The first frame ends at 10.010 and the slot is at 10.016667, so
    // the sleep is 6.667 ms. Adding that sleep to the clock puts the next frame exactly on its
    // slot.
    for (int i = 1; i <= 3; i++) {
        now += 0.010;
        rateLimiterStep(&r, now, fakeSleep);
        // Has to stop the test on failure, because back() on an empty vector is undefined.
        ASSERT_EQ(slept.size(), (size_t)i);
        EXPECT_NEAR(slept.back(), 10.0 + i / 60.0 - now, 1e-9);
        now += slept.back();  // the sleep itself
    }
}

TEST(RateLimiter, CatchesUpWhenLittleBehindRestartsWhenFarBehind) {
    slept.clear();
    RateLimiter r = fresh(60.0);
    rateLimiterStep(&r, 0.0, fakeSleep);
    // A 0.3 s frame: the next frames run unslept until the slots catch up.
    double now = 0.3;
    int unslept = 0;
    // 0.3 s is 18 slots. Each call moves the slot by 16.7 ms but the clock by only 1 ms, so the
    // schedule gains on it. The limit of 40 ends the loop even if no sleep ever comes.
    for (int i = 0; i < 40 && slept.empty(); i++, now += 0.001) {
        rateLimiterStep(&r, now, fakeSleep);
        if (slept.empty()) unslept++;
    }
    EXPECT_GE(unslept, 15);
    EXPECT_FALSE(slept.empty()) << "the schedule was caught up";
    // A 0.6 s frame: the missed slots are dropped and the schedule restarts.
    slept.clear();
    // 36 slots late: the next slot becomes the time of this call, so a call 1 ms later sleeps the
    // remaining 15.667 ms.
    now = r.next + 0.6;
    rateLimiterStep(&r, now, fakeSleep);
    EXPECT_TRUE(slept.empty());
    EXPECT_EQ(r.next, now);
    rateLimiterStep(&r, now + 0.001, fakeSleep);
    ASSERT_EQ(slept.size(), 1u);
    EXPECT_NEAR(slept[0], 1.0 / 60.0 - 0.001, 1e-9);
}

TEST(RateLimiter, ZeroNegativeAndNanRates) {
    slept.clear();
    // Neither rate gives a usable slot length, so the second call sets next to its own time,
    // 1.001.
    for (double rate : {0.0, -5.0}) {
        RateLimiter r = fresh(rate);
        rateLimiterStep(&r, 1.0, fakeSleep);
        rateLimiterStep(&r, 1.001, fakeSleep);
        EXPECT_EQ(r.next, 1.001) << "every call restarts the schedule";
    }
    RateLimiter n = fresh(NAN);
    rateLimiterStep(&n, 2.0, fakeSleep);
    rateLimiterStep(&n, 2.5, fakeSleep);
    rateLimiterStep(&n, 3.0, fakeSleep);
    EXPECT_EQ(n.next, 2.0) << "next never changes after the first call";
    EXPECT_EQ(n.last, 3.0);
    EXPECT_TRUE(slept.empty());
}

TEST(RateLimiter, ResetStartsANewScheduleOnTheRealClock) {
    rateLimiterReset();
    EXPECT_TRUE(isnan(rateLimiter.next));
    // Taken once before both runs, so the second check covers the whole span up to the slot, less
    // 2 ms of tolerance.
    double before = glfwGetTime();
    rateLimiterRun();
    EXPECT_LT(glfwGetTime() - before, 0.005) << "no sleep on the first call";
    rateLimiterRun();
    EXPECT_GE(glfwGetTime() - before, 1.0 / 60.0 - 0.002) << "the second call sleeps to its slot";
}

TEST(RateMeasurement, ChangesOnlyAtEachCompletedInterval) {
    // Calls come every 0.5 s, so the 10th completes an interval at 5.0 s and gives 10 / 5 = 2 per
    // second. The 20th does the same at 10.0, which leaves a count of 5 and a start of 10.0 after
    // 25 calls.
    RateMeasurement m{NAN, 0.0, 0, 10};
    for (int i = 1; i <= 25; i++) {
        rateMeasurementRun(&m, i * 0.5);
        if (i < 10) {
            EXPECT_TRUE(isnan(m.rate)) << i;
        } else if (i == 10 || i == 20) {
            EXPECT_DOUBLE_EQ(m.rate, 10 / 5.0) << i;
        }
    }
    EXPECT_EQ(m.count, 5u);
    EXPECT_EQ(m.start, 10.0);
}

TEST(DPI, FromSizeRoundsAndNeverDividesByZero) {
    // Pixels times 25.4 over millimetres: 1080 * 25.4 / 286 = 95.9.
    EXPECT_EQ(dpiFromSize(1080, 286), 96);   // 95.9 rounds up
    EXPECT_EQ(dpiFromSize(2160, 286), 192);
    EXPECT_EQ(dpiFromSize(1, 2), 13);        // 12.7: halves away from zero
    EXPECT_EQ(dpiFromSize(1080, 0), 0) << "a monitor without a physical size";
    EXPECT_EQ(dpiFromSize(1080, -3), 0);
}

using DPIWindowTest = WindowTest;

TEST_F(DPIWindowTest, QueryOnTheTestDisplay) {
    dpiInit();
    ASSERT_NE(dpi.handle, nullptr) << "libXrandr is installed with the X11 packages";
    EXPECT_NE(dpi.XRRFreeCrtcInfo, nullptr);
    testing::internal::CaptureStdout();
    int value = dpiGet();
    // Ends the first capture, since gtest allows one stdout capture at a time.
    std::string out = testing::internal::GetCapturedStdout();
    // Xvfb reports its screen's physical size; a real monitor its own.
    EXPECT_GT(value, 20) << out;
    EXPECT_LT(value, 1000) << out;
    // With the library handle gone, dpiGet has to take its fallback path and say so.
    dpiTerminate();
    EXPECT_EQ(dpi.handle, nullptr);
    testing::internal::CaptureStdout();
    int fallback = dpiGet();
    out = testing::internal::GetCapturedStdout();
    EXPECT_EQ(out, "Failed to get DPI using XRandr, using fallback\n");
    EXPECT_GT(fallback, 20);
}

}  // namespace
