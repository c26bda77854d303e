// The jog horizon: how much travel the link lets the controller hold.
#include <cmath>

#include <gtest/gtest.h>

#include "machine/grbl/JogHorizon.h"

namespace {

// Drives the horizon as the link does, against a machine that follows the
// jogs at the speed asked: after every tick the queue it holds is at most
// |v|·H, and the machine keeps its speed (it never runs dry).
struct DriveResult
{
    double maxQueued = 0;
    double minQueuedOnceGoing = 1e9;
    double longestJog = 0;
};

DriveResult Drive(JogHorizon& horizon, const double velocity[3], int ticks, double tick)
{
    DriveResult run;
    double at[3] = {};
    for (int t = 0; t < ticks; ++t) {
        double delta[3], feed;
        if (horizon.Next(velocity, 0, delta, feed))
            run.longestJog = std::max(run.longestJog, std::sqrt(delta[0] * delta[0] + delta[1] * delta[1]));
        run.maxQueued = std::max(run.maxQueued, horizon.Queued());
        for (int i = 0; i < 3; ++i)
            at[i] += velocity[i] / 60 * tick;
        horizon.Observe(at);
        if (t > 2)
            run.minQueuedOnceGoing = std::min(run.minQueuedOnceGoing, horizon.Queued());
    }
    return run;
}

} // namespace

TEST(JogHorizon, TheQueueStaysWithinTheHorizonAndDeepEnoughToReachTheSpeed)
{
    struct Case
    {
        double speed; // mm per minute
        double accel; // mm per second²
    } cases[] = {{300, 500}, {1000, 100}, {3000, 500}, {3000, 50}, {60, 10}};
    const double tick = 0.02;
    for (const Case& c : cases) {
        JogHorizon horizon(c.accel, tick);
        const double v[3] = {c.speed * 0.6, c.speed * 0.8, 0};
        const DriveResult run = Drive(horizon, v, 200, tick);
        const double perSecond = c.speed / 60;
        const double h = horizon.Horizon(c.speed);
        EXPECT_NEAR(h, perSecond / (2 * c.accel) + tick + JogHorizon::MARGIN_S, 1e-12);
        // Up to the line's rounding of its last jog.
        const double rounding = 2 * JogHorizon::RESOLUTION;
        EXPECT_LE(run.maxQueued, perSecond * h + rounding) << c.speed << " " << c.accel;
        EXPECT_LE(run.longestJog, perSecond * h + rounding);
        // The planner reaches at most √(2·a·queue): the queue lets it go at the speed asked.
        EXPECT_GE(std::sqrt(2 * c.accel * run.minQueuedOnceGoing), perSecond * 0.999) << c.speed << " " << c.accel;
    }
}

TEST(JogHorizon, NoJogForNoVelocityAndATakenBackJogIsNotCounted)
{
    JogHorizon horizon(500, 0.02);
    const double none[3] = {0, 0, 0};
    const double nan[3] = {std::nan(""), 0, 0};
    double delta[3], feed;
    EXPECT_FALSE(horizon.Next(none, 0, delta, feed));
    EXPECT_FALSE(horizon.Next(nan, 0, delta, feed));
    const double v[3] = {600, 0, 0};
    ASSERT_TRUE(horizon.Next(v, 0, delta, feed));
    EXPECT_DOUBLE_EQ(feed, 600);
    // Topped up already: nothing more this tick.
    EXPECT_FALSE(horizon.Next(v, 0, delta, feed));
    horizon.Unsend(delta);
    EXPECT_DOUBLE_EQ(horizon.Queued(), 0);
    EXPECT_TRUE(horizon.Next(v, 0, delta, feed));
    // The travel since the last report counts against the queue.
    const double queued = horizon.Queued();
    EXPECT_DOUBLE_EQ(horizon.Queued(queued / 2), queued / 2);
    // A jog that the line would round to nothing is not counted as sent.
    horizon.Reset();
    const double crawl[3] = {0.001, 0, 0};
    EXPECT_FALSE(horizon.Next(crawl, 0, delta, feed));
    EXPECT_DOUBLE_EQ(horizon.Queued(), 0);
    horizon.Reset();
    EXPECT_FALSE(horizon.Active());
    EXPECT_DOUBLE_EQ(horizon.Queued(), 0);
}
