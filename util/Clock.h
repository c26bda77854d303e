// The time everything in the camera loop waits on and measures by. Hardware
// runs on the real clock. A simulated run may run on a lockstep clock
// instead, whose time moves only when the world is stepped (see SimClock).
#pragma once

#include <chrono>
#include <functional>
#include <memory>

// A task that a clock runs again and again; Stop (and destruction) waits for
// a run under way to finish.
class PeriodicTask
{
public:
    virtual ~PeriodicTask() = default;
    virtual void Stop() = 0;
    virtual long long GetRuns() const = 0;
};

class Clock
{
public:
    using Task = std::function<void()>;

    virtual ~Clock() = default;

    // Microseconds since an arbitrary start, never going back.
    virtual long long NowUs() const = 0;
    long long NowMs() const { return NowUs() / 1000; }
    // Runs task every period from now on: on a thread of its own on the
    // real clock (named so that a system monitor tells the threads apart),
    // as time passes on a simulated one.
    virtual std::unique_ptr<PeriodicTask> Every(std::chrono::microseconds period, Task task,
                                                const char* name = "tw-periodic") = 0;
    // Returns at the given time: the real clock sleeps until then; on the
    // lockstep clock waiting is what moves the world, so only the thread
    // that drives the world may call it.
    virtual void WaitUntilUs(long long us) = 0;
    // True for a clock whose time moves only when the world is stepped.
    virtual bool IsLockstep() const { return false; }

    // The wall clock, shared by everything that runs on real time.
    static Clock& Real();
};
