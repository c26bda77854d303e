/*
 * Drives SimClock, whose time stands still until a thread calls WaitUntilUs; that call moves it
 * forward and runs the periodic tasks falling due on the way. A supervisor, once set, is asked at
 * multiples of its period, and the waiting thread goes on when the Done it handed out is called.
 * Real sleeps appear here just to give simulated time a chance to move wrongly or to make threads
 * overlap.
 */
#include <atomic>
#include <chrono>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "util/PerfTimer.h"
#include "util/SimClock.h"

using std::chrono::milliseconds;

TEST(SimClock, TimeMovesOnlyByWaitingAndTasksRunOnTheirMultiples)
{
    SimClock clock;
    std::string order;
    auto fast = clock.Every(milliseconds(1), [&] { order += 'f'; });
    auto slow = clock.Every(milliseconds(5), [&] { order += 's'; });
    std::this_thread::sleep_for(milliseconds(20));
    EXPECT_EQ(clock.NowUs(), 0) << "simulated time moved by itself";
    EXPECT_EQ(order, "");

    clock.WaitUntilUs(5000);
    EXPECT_EQ(clock.NowMs(), 5);
    // At 5 ms both are due: the longer period first.
    EXPECT_EQ(order, "ffffsf");
    EXPECT_EQ(fast->GetRuns(), 5);
    EXPECT_EQ(slow->GetRuns(), 1);

    // A task started between its multiples still runs on them.
    clock.WaitUntilUs(6500);
    auto late = clock.Every(milliseconds(4), [&] { order += 'l'; });
    clock.WaitUntilUs(8000);
    // The next multiple of 4 after 6.5 is 8. Counted from the task's start, the first run would
    // fall at 10.5 and none would be seen here.
    EXPECT_EQ(late->GetRuns(), 1);
    EXPECT_EQ(clock.NowMs(), 8);
}

TEST(SimClock, TasksStartAndStopOtherTasksAndThemselvesWhileRunning)
{
    SimClock clock;
    int childRuns = 0;
    std::unique_ptr<PeriodicTask> child;
    std::unique_ptr<PeriodicTask> self;
    int selfRuns = 0;
    auto parent = clock.Every(milliseconds(2), [&] {
        if (!child)
            child = clock.Every(milliseconds(1), [&] { ++childRuns; });
    });
    self = clock.Every(milliseconds(1), [&] {
        // Stop waits for a run under way when another thread calls it. Here the run itself calls
        // it, and waiting for its own end would hang.
        if (++selfRuns == 3)
            self->Stop();
    });
    clock.WaitUntilUs(10000);
    EXPECT_EQ(selfRuns, 3);
    EXPECT_EQ(childRuns, 8); // started at 2 ms, runs from 3 to 10
    child->Stop();
    clock.WaitUntilUs(12000);
    EXPECT_EQ(childRuns, 8);
}

TEST(SimClock, StoppingFromAnotherThreadWaitsForTheRunUnderWay)
{
    SimClock clock;
    std::atomic<bool> inside{false};
    std::atomic<bool> finished{false};
    auto task = clock.Every(milliseconds(1), [&] {
        inside.store(true);
        std::this_thread::sleep_for(milliseconds(50));
        finished.store(true);
    });
    std::thread world([&] { clock.WaitUntilUs(1000); });
    // Stop has to be called while the task is inside its run, or there would be nothing to wait
    // for.
    while (!inside.load())
        std::this_thread::yield();
    task->Stop();
    EXPECT_TRUE(finished.load()) << "Stop returned while the task still ran";
    world.join();
}

TEST(SimClock, TheWorldWaitsForEachDecisionOfItsSupervisor)
{
    // With true the clock stands at 0 until a supervisor has been set, so the world thread can
    // start first without running ahead.
    SimClock clock(true);
    std::atomic<long long> reached{-1};
    std::thread world([&] {
        clock.WaitUntilUs(120000);
        reached.store(clock.NowUs());
    });
    std::this_thread::sleep_for(milliseconds(30));
    EXPECT_EQ(clock.NowUs(), 0) << "the world began before its supervisor";

    // The supervisor answers on a thread of its own, as a window would, and
    // sees the world standing at every multiple of 50 ms.
    std::vector<long long> seen;
    std::vector<std::thread> answers;
    clock.SetSupervisor(milliseconds(50), [&](SimClock::Done done) {
        seen.push_back(clock.NowUs());
        answers.emplace_back([done] {
            std::this_thread::sleep_for(milliseconds(5));
            done();
        });
    });
    // The supervisor adds to answers while the world moves, so the list is complete and can be
    // walked once the world has ended.
    world.join();
    for (auto& a : answers)
        a.join();
    // The first question comes at 0, before any time has passed. 120000 is no multiple of 50000,
    // so the last one comes at 100000.
    EXPECT_EQ(seen, (std::vector<long long>{0, 50000, 100000}));
    EXPECT_EQ(reached.load(), 120000);
}

TEST(SimClock, ReleasingTheSupervisorEndsAWaitThatWouldNeverBeAnswered)
{
    SimClock clock;
    std::atomic<int> asked{0};
    // Done is dropped without being called, so the question asked at time 0 stays open.
    clock.SetSupervisor(milliseconds(10), [&](SimClock::Done) { asked.fetch_add(1); });
    std::thread world([&] { clock.WaitUntilUs(100000); });
    while (asked.load() == 0)
        std::this_thread::yield();
    std::this_thread::sleep_for(milliseconds(20));
    EXPECT_EQ(clock.NowUs(), 0);
    clock.ReleaseSupervisor();
    world.join();
    EXPECT_EQ(clock.NowUs(), 100000);
    // After the release the remaining multiples of 10 ms pass without another question.
    EXPECT_EQ(asked.load(), 1);
}

TEST(SimClock, APerfTimerOnItMeasuresSimulatedSeconds)
{
    SimClock clock;
    PerfTimer timer(&clock);
    clock.WaitUntilUs(250000);
    EXPECT_DOUBLE_EQ(timer.Elapsed(true), 0.25);
    // The call before restarted the timer and the clock has not moved since, so the result is
    // exactly 0.
    EXPECT_DOUBLE_EQ(timer.Elapsed(false), 0.0);
}
