// What the drawing view shows of the video thread's work: where the camera
// looks on the machine and the outline being traced. The video thread
// publishes after every frame; the window takes a copy when it draws.
#pragma once

#include <array>
#include <mutex>
#include <vector>

#include "util/Coord2D.h"
#include "geometry/PointData.h"

class LiveDrawing
{
public:
    struct Snapshot
    {
        std::vector<Coord2D> trace; // empty unless an outline is being traced
        std::array<Coord2D, 4> view; // the picture's corners on the machine
        bool hasView = false;
        unsigned version = 0; // changes with every publication
    };

    // Video thread: the outline as the edge job has it so far (only the
    // points added since the last call are copied), whether it is being
    // traced, and the corners of the picture in machine coordinates.
    void Publish(const PointData& outline, bool tracing, const std::array<Coord2D, 4>& view);
    Snapshot Take() const;

private:
    // The trace is a vector the video thread grows while the window copies it.
    mutable std::mutex lock;
    Snapshot state;
};
