/*
 * Hands calls to one worker through a single pointer: Run sets pending and waits, Serve makes the
 * call and clears pending, which releases Run. The same mutex and condition variable also carry
 * the destructor's stopping flag.
 */
#include "util/DedicatedThread.h"

#include "util/ThreadName.h"

DedicatedThread::DedicatedThread(const char* name)
{
    worker = std::thread([this, name] { Serve(name); });
}

DedicatedThread::~DedicatedThread()
{
    {
        std::lock_guard<std::mutex> guard(lock);
        stopping = true;
    }
    signal.notify_all();
    worker.join();
}

void DedicatedThread::Run(const std::function<void()>& call)
{
    std::unique_lock<std::mutex> guard(lock);
    pending = &call;
    signal.notify_all();
    signal.wait(guard, [this] { return pending == nullptr; });
}

void DedicatedThread::Serve(const char* name)
{
    NameThisThread(name);
    std::unique_lock<std::mutex> guard(lock);
    for (;;) {
        signal.wait(guard, [this] { return stopping || pending != nullptr; });
        if (pending == nullptr)
            return; // stopping with nothing to do
        const std::function<void()>* call = pending;
        // The call runs unlocked, while pending stays set to keep Run waiting.
        guard.unlock();
        (*call)();
        guard.lock();
        pending = nullptr;
        signal.notify_all();
    }
}
