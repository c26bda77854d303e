// The real clock's periodic task: a thread that runs a task every period on
// a steady schedule (each run is due one period after the previous one was
// due, so load delays a run but never shifts the ones after it). Stop waits
// for a run under way to finish.
#pragma once

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <functional>
#include <mutex>
#include <thread>

#include "util/Clock.h"

class PeriodicSampler : public PeriodicTask
{
public:
    using Task = std::function<void()>;

    PeriodicSampler(Task task, std::chrono::microseconds period, const char* name = "tw-periodic");
    ~PeriodicSampler() override;
    PeriodicSampler(const PeriodicSampler&) = delete;
    PeriodicSampler& operator=(const PeriodicSampler&) = delete;

    void Stop() override;
    long long GetRuns() const override { return runs.load(std::memory_order_relaxed); }

private:
    void Run();

    Task task;
    std::chrono::microseconds period;
    // Guards the stop flag for the condition variable that cuts a wait short.
    std::mutex stopLock;
    std::condition_variable stopSignal;
    bool stopping = false;
    std::atomic<long long> runs{0};
    std::thread worker;
};
