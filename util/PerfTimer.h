// High-resolution stopwatch in seconds on the monotonic clock, or on the
// clock of a simulated run.
#pragma once

#include <cstdint>

class Clock;

class PerfTimer
{
public:
    explicit PerfTimer(const Clock* clock = nullptr);

    // Seconds from the mark to now; restart moves the mark to now.
    double Elapsed(bool restart);

    bool available = false;
    double frequency = 0.0;
    int64_t mark = 0;

private:
    int64_t Now() const;

    const Clock* clock;
};
