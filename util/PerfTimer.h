// High-resolution stopwatch in seconds on the monotonic clock.
#pragma once

#include <cstdint>

class PerfTimer
{
public:
    PerfTimer();

    // Seconds from the mark to now; restart moves the mark to now.
    double Elapsed(bool restart);

    bool available = false;
    double frequency = 0.0;
    int64_t mark = 0;

private:
    static int64_t Now();
};
