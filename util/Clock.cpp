/*
 * Implements the real clock on the steady clock, which changes of the system time do not move;
 * periodic tasks go to PeriodicSampler.
 */
#include "util/Clock.h"

#include <thread>

#include "util/PeriodicSampler.h"

namespace {

class RealClock : public Clock
{
public:
    long long NowUs() const override
    {
        using namespace std::chrono;
        return duration_cast<microseconds>(steady_clock::now().time_since_epoch()).count();
    }

    std::unique_ptr<PeriodicTask> Every(std::chrono::microseconds period, Task task, const char* name) override
    {
        return std::make_unique<PeriodicSampler>(std::move(task), period, name);
    }

    void WaitUntilUs(long long us) override
    {
        // A time already past returns at once: 5000 asked for at 7000 gives -2000, so no sleep.
        const long long wait = us - NowUs();
        if (wait > 0)
            std::this_thread::sleep_for(std::chrono::microseconds(wait));
    }
};

} // namespace

Clock& Clock::Real()
{
    static RealClock clock;
    return clock;
}
