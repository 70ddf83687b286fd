/*
 * Checks that g_clock's cached times change only on update() while its real times move at once,
 * first with a test clock advanced by hand, then against time that really passes.
 */
#include "testclock.h"

#include <gtest/gtest.h>

TEST(Clock, CachedValuesChangeOnlyOnUpdate)
{
    TestClock clock(0);
    clock.advanceRealNanos(1000000000);
    EXPECT_EQ(g_clock.millis(), 0);
    EXPECT_EQ(g_clock.realMillis(), 1000);
    EXPECT_EQ(g_clock.realMicros(), 1000000);

    g_clock.update();
    EXPECT_EQ(g_clock.micros(), 1000000);
    EXPECT_EQ(g_clock.millis(), 1000);
    EXPECT_FLOAT_EQ(g_clock.seconds(), 1.0f);
}

TEST(Clock, RealTimeMovesWithTheMonotonicClock)
{
    const int64_t before = g_clock.realMicros();
    std::this_thread::sleep_for(std::chrono::milliseconds(2));
    EXPECT_GT(g_clock.realMicros(), before);
    EXPECT_GE(before, 0);
}
