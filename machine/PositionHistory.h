// The machine positions of the last few seconds, each with the time it was
// sampled: a camera frame stamped at capture is paired with the position the
// machine had the camera delay before that stamp, however late the frame is
// processed.
#pragma once

#include <mutex>
#include <vector>

#include "machine/Coord3D.h"

class PositionHistory
{
public:
    explicit PositionHistory(int capacity);

    // Samples come in order of time; one not later than the last is dropped.
    void Record(long long timeUs, const Coord3D& position);
    // The position at a time, interpolated between the samples around it;
    // before the oldest sample the oldest, after the newest the newest, and
    // (0,0,0) while nothing was recorded.
    Coord3D At(long long timeUs) const;

private:
    struct Sample
    {
        long long timeUs = 0;
        Coord3D position;
    };
    const Sample& Nth(size_t i) const { return samples[(first + i) % samples.size()]; }

    // The sampler thread records while the video thread looks up.
    mutable std::mutex lock;
    std::vector<Sample> samples;
    size_t first = 0; // the oldest
    size_t count = 0;
};
