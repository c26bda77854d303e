/*
 * Keeps timed positions in a ring, overwriting the oldest once it is full, and answers a time by
 * interpolating between two neighbours. Record keeps the times strictly increasing, which At needs
 * for its binary search and to avoid dividing by zero.
 */
#include "machine/PositionHistory.h"

PositionHistory::PositionHistory(int capacity) : samples(static_cast<size_t>(capacity > 2 ? capacity : 2)) {}

void PositionHistory::Record(long long timeUs, const Coord3D& position)
{
    std::lock_guard<std::mutex> guard(lock);
    if (count > 0 && timeUs <= Nth(count - 1).timeUs)
        return;
    if (count == samples.size()) {
        // With 3 full slots and first at 0, first becomes 1 and count 2, so the write lands in
        // slot (1 + 2) % 3 = 0, the oldest.
        first = (first + 1) % samples.size();
        --count;
    }
    samples[(first + count) % samples.size()] = {timeUs, position};
    ++count;
}

Coord3D PositionHistory::At(long long timeUs) const
{
    std::lock_guard<std::mutex> guard(lock);
    if (count == 0)
        return Coord3D();
    if (timeUs <= Nth(0).timeUs)
        return Nth(0).position;
    if (timeUs >= Nth(count - 1).timeUs)
        return Nth(count - 1).position;
    // The first sample later than timeUs; the one before it is not later.
    size_t low = 0, high = count - 1;
    // Nth(low) is never later than timeUs and Nth(high) always is; the early returns above
    // establish this and leave at least two samples.
    while (high - low > 1) {
        const size_t middle = (low + high) / 2;
        if (Nth(middle).timeUs <= timeUs)
            low = middle;
        else
            high = middle;
    }
    const Sample& a = Nth(low);
    const Sample& b = Nth(high);
    // Between samples at 1000 and 2000, a time of 1250 gives t = 0.25, so an x going from 4 to 8
    // yields 5.
    const double t = static_cast<double>(timeUs - a.timeUs) / static_cast<double>(b.timeUs - a.timeUs);
    auto between = [t](float from, float to) { return static_cast<float>(from + (to - from) * t); };
    return Coord3D(between(a.position.x, b.position.x), between(a.position.y, b.position.y),
                   between(a.position.z, b.position.z));
}
