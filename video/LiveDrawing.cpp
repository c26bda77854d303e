/*
 * Hands a growing trace from one thread to another under a lock; Take returns a whole copy, so its
 * caller can draw without holding the lock.
 */
#include "video/LiveDrawing.h"

void LiveDrawing::Publish(const PointData& outline, bool tracing, const std::array<Coord2D, 4>& view)
{
    std::lock_guard<std::mutex> guard(lock);
    const int count = outline.GetCount();
    // With 500 points held and 3 in the outline, the trace is emptied and all 3 are copied.
    if (!tracing || count < static_cast<int>(state.trace.size()))
        state.trace.clear(); // a new trace started over the old one
    if (tracing) {
        for (int i = static_cast<int>(state.trace.size()); i < count; ++i)
            state.trace.push_back(*outline.GetPoint(i));
    }
    state.view = view;
    state.hasView = true;
    ++state.version;
}

LiveDrawing::Snapshot LiveDrawing::Take() const
{
    std::lock_guard<std::mutex> guard(lock);
    return state;
}
