// A named thread of its own that runs one call at a time for its caller, who
// waits for each: work done there is accounted to that thread (a system
// monitor tells it apart) while the caller goes on exactly as if it had made
// the call itself.
#pragma once

#include <condition_variable>
#include <functional>
#include <mutex>
#include <thread>

class DedicatedThread
{
public:
    explicit DedicatedThread(const char* name);
    ~DedicatedThread();
    DedicatedThread(const DedicatedThread&) = delete;
    DedicatedThread& operator=(const DedicatedThread&) = delete;

    // Runs the call on the thread and returns once it has returned.
    void Run(const std::function<void()>& call);

private:
    void Serve(const char* name);

    // Guards the hand-over of a call and of its end between the two threads.
    std::mutex lock;
    std::condition_variable signal;
    const std::function<void()>* pending = nullptr;
    bool stopping = false;
    std::thread worker;
};
