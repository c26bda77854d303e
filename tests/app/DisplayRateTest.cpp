/*
 * Feeds frame intervals in milliseconds to DisplayRate and checks that the rate settles, that the
 * shown figure is rewritten only for a noticeable change, and that an interval of 0 is handled.
 */
#include <gtest/gtest.h>

#include "app/DisplayRate.h"

TEST(DisplayRate, FortyMillisecondFramesSettleAtTwentyFive)
{
    DisplayRate rate;
    int rewrites = 0;
    float lastShown = 0;
    for (int frame = 0; frame < 500; ++frame) {
        rate.AddFrame(40);
        if (rate.ChangedEnough()) {
            EXPECT_GT(std::abs(rate.rate - lastShown), 0.1f);
            rate.MarkShown();
            lastShown = rate.shown;
            ++rewrites;
        }
    }
    EXPECT_NEAR(rate.rate, 25.0f, 0.01f);
    // The shown figure may trail the rate by the threshold of 0.1, plus the 0.01 allowed above.
    EXPECT_NEAR(rate.shown, 25.0f, 0.11f);
    // Once settled, further frames rewrite nothing.
    const int settled = rewrites;
    for (int frame = 0; frame < 100; ++frame) {
        rate.AddFrame(40);
        EXPECT_FALSE(rate.ChangedEnough());
    }
    EXPECT_EQ(rewrites, settled);
    // A steady climb to 25 in changes of just over 0.1 could take nearly 250 rewrites; fewer than
    // 100 are accepted.
    EXPECT_LT(rewrites, 100);
}

TEST(DisplayRate, ZeroIntervalCountsAsOneMillisecond)
{
    DisplayRate zero, one;
    zero.AddFrame(0);
    one.AddFrame(1);
    EXPECT_FLOAT_EQ(zero.rate, one.rate);
    // From 0 the first frame moves the rate by (1000 - 0) / 1000.
    EXPECT_FLOAT_EQ(zero.rate, 1.0f);
}
