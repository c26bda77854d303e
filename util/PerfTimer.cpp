/*
 * Measures time as a difference of raw ticks, read from the given clock or else from steady_clock,
 * divided by the ticks in a second.
 */
#include "util/PerfTimer.h"

#include <chrono>

#include "util/Clock.h"

using PerfClock = std::chrono::steady_clock;

PerfTimer::PerfTimer(const Clock* timeSource) : clock(timeSource)
{
    available = clock != nullptr || PerfClock::is_steady;
    // A clock given by the caller counts microseconds, hence 1e6; a steady_clock period of
    // 1/1000000000 s gives 1000000000.
    frequency = clock != nullptr ? 1e6 : static_cast<double>(PerfClock::period::den) / PerfClock::period::num;
    mark = Now();
}

int64_t PerfTimer::Now() const
{
    if (clock != nullptr)
        return static_cast<int64_t>(clock->NowUs());
    return static_cast<int64_t>(PerfClock::now().time_since_epoch().count());
}

double PerfTimer::Elapsed(bool restart)
{
    const int64_t now = Now();
    const double seconds = static_cast<double>(now - mark) / frequency;
    if (restart)
        mark = now;
    return seconds;
}
