// A machine that needs no hardware: commanded velocities and straight moves
// are integrated into a simulated position, with limited acceleration for
// velocities and a feed limit for moves. The simulation step runs every
// 20 ms of the machine's clock (on a thread of its own on the real clock, as
// the world steps on a lockstep one) and applies 1/1800 of a minute of motion.
// Between steps the machine glides, as a real one does, from where it was at
// one step to where that step put it, reaching it as the next step begins:
// a position that jumped a step's travel at once would put whatever is
// timed against it (a camera frame) up to a whole step off.
#pragma once

#include <memory>
#include <mutex>

#include "machine/Machine.h"

class SimMachine : public Machine
{
public:
    static constexpr int TICK_MS = 20;
    static constexpr float RAMP_PER_TICK = 180.0f;
    static constexpr float TIME_SCALE = 1800.0f;
    static constexpr float FEED_LIMIT = 1500.0f;

    explicit SimMachine(Clock& clock = Clock::Real());
    ~SimMachine() override;

    // One simulation step.
    void Notify() override;
    bool SetVelocity(const Coord3D& velocity) override;
    bool MoveTo(const Coord3D& target, float feed) override;
    // A move ends where the machine stands.
    bool AbortMove() override;
    Coord3D GetPosition() override;

    // The simulation's state, for tests: where the last step put the machine,
    // which the position reaches as the next step begins.
    Coord3D GetSteppedPosition() const;
    Coord3D GetSpeed() const;
    Coord3D GetMoveSpeed() const;
    Coord3D GetMoveTarget() const;
    void SetPosition(const Coord3D& p);

private:
    Coord3D GlidingPosition() const;

    // Commands come from the GUI and video threads, the step from the
    // clock's task and position reads from the sampler: one lock keeps a step from
    // overwriting a command that arrived while it ran.
    mutable std::mutex stateLock;
    Coord3D commanded;
    Coord3D moveTarget{AXIS_UNSET, AXIS_UNSET, AXIS_UNSET};
    Coord3D position;
    // The glide: from where the machine was when the last step ran, at that time.
    Coord3D glideFrom;
    long long stepUs = 0;
    Coord3D speed;
    Coord3D moveSpeed;
    std::unique_ptr<PeriodicTask> ticker;
};
