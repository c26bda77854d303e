// A lockstep clock: simulated time that moves only when the thread driving
// the world waits on it, so a simulated run neither sleeps nor depends on how
// busy the computer is. Waiting steps the world one millisecond at a time;
// at every step the tasks due run on the waiting thread, those with longer
// periods first (the machine moves before it is watched and sampled), then
// in the order they were started. Task periods are whole steps and their runs
// fall on multiples of the period, wherever they were started.
//
// A supervisor (an unattended run deciding on the window's thread) can act at
// fixed simulated times: every supervision period the world hands it a done
// call and stands still until that is called, or until the supervisor is
// released.
#pragma once

#include <atomic>
#include <condition_variable>
#include <map>
#include <memory>
#include <mutex>

#include "util/Clock.h"

class SimClock : public Clock
{
public:
    using Done = std::function<void()>;
    using Supervisor = std::function<void(Done done)>;

    static constexpr long long STEP_US = 1000;

    // With awaitSupervisor the world stands at its start until a supervisor
    // is set or released, so the supervisor sees every moment of it.
    explicit SimClock(bool awaitSupervisor = false);
    ~SimClock() override;

    long long NowUs() const override { return now.load(); }
    std::unique_ptr<PeriodicTask> Every(std::chrono::microseconds period, Task task,
                                        const char* name = "tw-periodic") override;
    void WaitUntilUs(long long us) override;
    bool IsLockstep() const override { return true; }

    void SetSupervisor(std::chrono::microseconds period, Supervisor supervisor);
    // From now on the world waits for no supervisor, and a wait under way
    // ends (the window that answered is going).
    void ReleaseSupervisor();

private:
    struct Entry;
    class Handle;

    void Step(long long t);
    void Supervise(long long t);
    void StopTask(long long id);

    std::atomic<long long> now{0};

    // Held while a step runs its tasks, so stopping a task waits for a run
    // under way; recursive because a task may start or stop tasks.
    std::recursive_mutex stepLock;
    std::map<long long, std::shared_ptr<Entry>> tasks;
    long long nextId = 0;

    // Guards the supervisor and the hand-shake with it.
    std::mutex superLock;
    std::condition_variable superSignal;
    Supervisor supervisor;
    long long superPeriodUs = 0;
    long long nextSuperUs = 0;
    bool awaiting = false;
    bool released = false;
    unsigned long long asked = 0;
    unsigned long long answered = 0;
};
