/*
 * Simulates motion in fixed steps that the clock's periodic task runs through Notify. Callers only
 * record a commanded velocity or a move target under stateLock; the next step ramps the speed,
 * advances the position and walks towards the target. GetPosition interpolates between the last
 * two step positions, while GetSteppedPosition gives the raw result. The moving flag is worked out
 * anew by each step, and MoveTo refuses a new move while it is set.
 */
#include "machine/sim/SimMachine.h"

#include <algorithm>
#include <cmath>

namespace {

// Returns a reference, so the loops in Notify can change the axis in place.
float& Axis(Coord3D& c, int axis)
{
    return axis == 0 ? c.x : axis == 1 ? c.y : c.z;
}

} // namespace

SimMachine::SimMachine(Clock& clock) : Machine(clock)
{
    ticker = clock.Every(std::chrono::milliseconds(TICK_MS), [this] { Notify(); }, "tw-sim-machine");
}

SimMachine::~SimMachine()
{
    // Both are stopped while this class's members still exist, because the task calls Notify on
    // this object.
    ticker->Stop();
    StopSampler();
}

Coord3D SimMachine::GetPosition()
{
    std::lock_guard<std::mutex> guard(stateLock);
    return GlidingPosition();
}

// The caller holds stateLock. Going from 10 to 12, 5 ms after a step gives f = 0.25 and 10.5; the
// clamp holds the end position when the next step is late.
Coord3D SimMachine::GlidingPosition() const
{
    const double f = std::clamp(static_cast<double>(GetClock().NowUs() - stepUs) / (TICK_MS * 1000.0), 0.0, 1.0);
    auto glide = [f](float from, float to) { return static_cast<float>(from + (to - from) * f); };
    return Coord3D(glide(glideFrom.x, position.x), glide(glideFrom.y, position.y), glide(glideFrom.z, position.z));
}

Coord3D SimMachine::GetSteppedPosition() const
{
    std::lock_guard<std::mutex> guard(stateLock);
    return position;
}

Coord3D SimMachine::GetSpeed() const
{
    std::lock_guard<std::mutex> guard(stateLock);
    return speed;
}

Coord3D SimMachine::GetMoveSpeed() const
{
    std::lock_guard<std::mutex> guard(stateLock);
    return moveSpeed;
}

Coord3D SimMachine::GetMoveTarget() const
{
    std::lock_guard<std::mutex> guard(stateLock);
    return moveTarget;
}

void SimMachine::SetPosition(const Coord3D& p)
{
    std::lock_guard<std::mutex> guard(stateLock);
    position = p;
    // Setting both ends leaves no glide from the old place.
    glideFrom = p;
}

bool SimMachine::SetVelocity(const Coord3D& velocity)
{
    std::lock_guard<std::mutex> guard(stateLock);
    if (moveTarget.x != AXIS_UNSET || moveTarget.y != AXIS_UNSET || moveTarget.z != AXIS_UNSET)
        return false; // a straight move is in progress
    commanded = velocity;
    return true;
}

bool SimMachine::MoveTo(const Coord3D& target, float feed)
{
    std::lock_guard<std::mutex> guard(stateLock);
    if (moving.load())
        return false;
    // Written this way round, the test refuses NaN as well as zero and negative feeds.
    if (!(feed > 0))
        return false;
    const float tx = target.x == AXIS_UNSET ? position.x : target.x;
    const float ty = target.y == AXIS_UNSET ? position.y : target.y;
    const float dx = tx - position.x, dy = ty - position.y;
    if (dx == 0 && dy == 0)
        return true;
    const float feedSpeed = feed > FEED_LIMIT ? FEED_LIMIT : feed;
    const float distance = std::sqrt(dx * dx + dy * dy);
    // Each axis gets its share of the feed, so both arrive together: 3 by 4 at feed 600 gives 360
    // and 480. The values are unsigned because Notify picks the direction.
    moveSpeed.x = std::fabs(dx / distance) * feedSpeed;
    moveSpeed.y = std::fabs(dy / distance) * feedSpeed;
    moveTarget = target;
    moving.store(true);
    return true;
}

bool SimMachine::AbortMove()
{
    std::lock_guard<std::mutex> guard(stateLock);
    moveTarget = Coord3D(AXIS_UNSET, AXIS_UNSET, AXIS_UNSET);
    moveSpeed = Coord3D();
    return true;
}

void SimMachine::Notify()
{
    std::lock_guard<std::mutex> guard(stateLock);
    // Must come before stepUs and position change, since the glide is computed from both.
    glideFrom = GlidingPosition();
    stepUs = GetClock().NowUs();
    bool moved = false;

    for (int axis = 0; axis < 3; ++axis) {
        float& v = Axis(speed, axis);
        const float c = Axis(commanded, axis);
        // The speed closes in by at most RAMP_PER_TICK and never passes the command: from 0 to 500
        // it goes 180, 360, 500.
        if (c < v)
            v = std::max(c, v - RAMP_PER_TICK);
        if (c > v)
            v = std::min(c, v + RAMP_PER_TICK);
        if (v != 0) {
            Axis(position, axis) += v / TIME_SCALE;
            moved = true;
        }
    }

    for (int axis = 0; axis < 3; ++axis) {
        float& t = Axis(moveTarget, axis);
        if (t == AXIS_UNSET)
            continue;
        float& p = Axis(position, axis);
        const float step = Axis(moveSpeed, axis) / TIME_SCALE;
        if (p == t || (axis == 2 && step == 0)) {
            // Moves are planned in X and Y; a Z target is simply taken.
            moved = moved || p != t;
            p = t;
            t = AXIS_UNSET;
            continue;
        }
        moved = true;
        if (p < t) {
            p += step;
            if (p >= t) {
                p = t;
                t = AXIS_UNSET;
            }
        } else {
            p -= step;
            if (p <= t) {
                p = t;
                t = AXIS_UNSET;
            }
        }
    }
    // The step that arrives still counts as motion, so the flag drops one step later, when the
    // glide has arrived too.
    moving.store(moved);
}
