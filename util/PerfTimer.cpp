#include "util/PerfTimer.h"

#include <chrono>

using PerfClock = std::chrono::steady_clock;

PerfTimer::PerfTimer()
{
    available = PerfClock::is_steady;
    frequency = static_cast<double>(PerfClock::period::den) / PerfClock::period::num;
    mark = Now();
}

int64_t PerfTimer::Now()
{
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
