/*
 * Runs the task on its own thread until Stop sets a flag under the lock, wakes the wait and joins
 * the thread.
 */
#include "util/PeriodicSampler.h"

#include "util/ThreadName.h"

PeriodicSampler::PeriodicSampler(Task t, std::chrono::microseconds p, const char* name)
    : task(std::move(t)), period(p)
{
    // Started in the body, after the other members are ready, because Run uses them at once.
    worker = std::thread([this, name] {
        NameThisThread(name);
        Run();
    });
}

PeriodicSampler::~PeriodicSampler()
{
    Stop();
}

void PeriodicSampler::Stop()
{
    {
        std::lock_guard<std::mutex> guard(stopLock);
        stopping = true;
    }
    stopSignal.notify_all();
    if (worker.joinable())
        worker.join();
}

void PeriodicSampler::Run()
{
    auto due = std::chrono::steady_clock::now();
    std::unique_lock<std::mutex> guard(stopLock);
    while (!stopping) {
        // Unlocked during the task, so Stop can set the flag meanwhile.
        guard.unlock();
        task();
        runs.fetch_add(1, std::memory_order_relaxed);
        guard.lock();
        due += period;
        const auto now = std::chrono::steady_clock::now();
        // With a 1 ms period, a lag up to 50 ms is caught up by runs without a wait; beyond that
        // the missed runs are dropped.
        if (due < now - 50 * period)
            due = now; // after a long stall, resume the schedule from now
        stopSignal.wait_until(guard, due, [this] { return stopping; });
    }
}
