/*
 * Advances simulated time in fixed steps on the thread that calls WaitUntilUs. Each pass first
 * lets the supervisor act at the current time, then moves the time on and runs the tasks due.
 * Tasks live in a map under stepLock, while the supervisor's state has its own lock, so an answer
 * can come from another thread while the world stands still.
 */
#include "util/SimClock.h"

#include <algorithm>
#include <vector>

struct SimClock::Entry
{
    long long id = 0;
    long long periodUs = 0;
    long long dueUs = 0;
    Task task;
    std::atomic<long long> runs{0};
};

// Shares the entry, so GetRuns still works once the task has left the map. The clock is held by
// reference and must outlive the handle's first Stop.
class SimClock::Handle : public PeriodicTask
{
public:
    Handle(SimClock& owner, std::shared_ptr<Entry> entry) : clock(owner), task(std::move(entry)) {}
    ~Handle() override { Stop(); }
    void Stop() override
    {
        if (!stopped.exchange(true))
            clock.StopTask(task->id);
    }
    long long GetRuns() const override { return task->runs.load(); }

private:
    SimClock& clock;
    std::shared_ptr<Entry> task;
    std::atomic<bool> stopped{false};
};

SimClock::SimClock(bool awaitSupervisor) : awaiting(awaitSupervisor) {}

SimClock::~SimClock()
{
    ReleaseSupervisor();
}

// The period is rounded to the nearest step: 2600 us gives (2600 + 500) / 1000 = 3 steps, so 3000
// us.
std::unique_ptr<PeriodicTask> SimClock::Every(std::chrono::microseconds period, Task task, const char*)
{
    auto entry = std::make_shared<Entry>();
    // Whole steps, at least one.
    entry->periodUs = std::max<long long>(1, (period.count() + STEP_US / 2) / STEP_US) * STEP_US;
    // The first multiple of the period strictly after now: at 7000 with a period of 5000 it is (1
    // + 1) * 5000 = 10000.
    entry->dueUs = (now.load() / entry->periodUs + 1) * entry->periodUs;
    entry->task = std::move(task);
    std::lock_guard<std::recursive_mutex> guard(stepLock);
    entry->id = nextId++;
    tasks[entry->id] = entry;
    return std::make_unique<Handle>(*this, entry);
}

void SimClock::StopTask(long long id)
{
    std::lock_guard<std::recursive_mutex> guard(stepLock);
    tasks.erase(id);
}

void SimClock::WaitUntilUs(long long us)
{
    for (;;) {
        const long long t = now.load();
        // Asked before the end check, so the supervisor also sees the moment at which the wait
        // ends.
        Supervise(t);
        if (t >= us)
            return;
        // Stored before the step, so tasks that read the clock see the time they are due at.
        now.store(t + STEP_US);
        Step(t + STEP_US);
    }
}

void SimClock::Step(long long t)
{
    std::lock_guard<std::recursive_mutex> guard(stepLock);
    // A separate list that shares the entries, because a task may add or erase tasks in the map
    // while the step runs.
    std::vector<std::shared_ptr<Entry>> due;
    for (const auto& [id, entry] : tasks) {
        if (entry->dueUs <= t)
            due.push_back(entry);
    }
    std::sort(due.begin(), due.end(), [](const auto& a, const auto& b) {
        return a->periodUs != b->periodUs ? a->periodUs > b->periodUs : a->id < b->id;
    });
    for (const auto& entry : due) {
        if (tasks.count(entry->id) == 0)
            continue; // stopped by a task run before it
        entry->task();
        entry->runs.fetch_add(1);
        entry->dueUs += entry->periodUs;
    }
}

void SimClock::SetSupervisor(std::chrono::microseconds period, Supervisor wanted)
{
    {
        std::lock_guard<std::mutex> guard(superLock);
        supervisor = std::move(wanted);
        superPeriodUs = std::max<long long>(STEP_US, period.count());
        // Due at once: the next Supervise call asks the new supervisor without waiting for a
        // period to pass.
        nextSuperUs = now.load();
        awaiting = false;
    }
    superSignal.notify_all();
}

void SimClock::ReleaseSupervisor()
{
    {
        std::lock_guard<std::mutex> guard(superLock);
        released = true;
        awaiting = false;
    }
    superSignal.notify_all();
}

void SimClock::Supervise(long long t)
{
    std::unique_lock<std::mutex> guard(superLock);
    superSignal.wait(guard, [this] { return !awaiting; });
    if (released || !supervisor || t < nextSuperUs)
        return;
    // The next multiple of the period: at 45000 with a period of 20000 it is 60000.
    nextSuperUs = (t / superPeriodUs + 1) * superPeriodUs;
    const unsigned long long ticket = ++asked;
    Supervisor call = supervisor;
    // The lock must be free during the call, since the supervisor may call done before it returns
    // and done takes the same lock.
    guard.unlock();
    call([this, ticket] {
        {
            std::lock_guard<std::mutex> answer(superLock);
            answered = std::max(answered, ticket);
        }
        superSignal.notify_all();
    });
    guard.lock();
    // Waits for this ticket, so a late done call for an earlier question does not let the world go
    // on.
    superSignal.wait(guard, [this, ticket] { return released || answered >= ticket; });
}
