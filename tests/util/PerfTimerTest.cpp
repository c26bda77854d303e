/*
 * Checks that PerfTimer counts real seconds and that Elapsed(true) restarts the count while
 * Elapsed(false) lets it run on.
 */
#include <chrono>
#include <thread>

#include <gtest/gtest.h>

#include "util/PerfTimer.h"

TEST(PerfTimer, MeasuresSecondsAndRestarts)
{
    PerfTimer timer;
    ASSERT_TRUE(timer.available);
    EXPECT_GT(timer.frequency, 1e6);
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
    const double first = timer.Elapsed(true);
    EXPECT_GE(first, 0.019);
    EXPECT_LT(first, 5.0);
    const double second = timer.Elapsed(false);
    EXPECT_LT(second, first);
    EXPECT_GE(timer.Elapsed(false), second);
}
