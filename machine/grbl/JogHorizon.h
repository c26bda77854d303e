// Velocity steering of a controller that has only jogs: the queued travel
// (the end of the jogs sent less where the machine is now) is kept topped
// up to |v|·H, never more. H = |v|/(2a) + one tick + a margin: enough queue
// for the planner, which plans to stop at the end of what it holds, to reach
// the speed asked (it can go at most √(2·a·queue)), and so little that a
// program that dies leaves the machine about H of travel to run. Pure
// arithmetic, free of the link, so it is tested on its own.
#pragma once

class JogHorizon
{
public:
    // Beyond the tick and the stopping distance's time, in seconds.
    static constexpr double MARGIN_S = 0.12;

    // accel in units per second², tick in seconds.
    JogHorizon(double accel, double tickSeconds);

    // The horizon H in seconds for a speed in units per minute.
    double Horizon(double speedPerMinute) const;

    // Forgets the jogs sent: the next chain starts where the machine stands.
    void Reset();
    bool Active() const { return active; }

    // A position the controller reported: the path between reports counts
    // as travelled. Chords of a curved path are shorter than the path, so
    // the queue is never taken for shallower than it is.
    void Observe(const double position[3]);

    // How much of the sent jogs' path is still ahead, less `ahead` (the
    // travel since the last report: its feed times its age).
    double Queued(double ahead = 0) const;

    // The finest travel a jog line carries (its four decimals).
    static constexpr double RESOLUTION = 0.0001;

    // The next jog for `velocity` (units per minute): its travel in `delta`,
    // rounded to RESOLUTION as the line carries it, and its feed; false when
    // the queue is deep enough already, the velocity is none or the jog
    // would round to nothing. The jog is counted as sent.
    bool Next(const double velocity[3], double ahead, double delta[3], double& feed);
    // Takes back the last jog Next gave, when it could not be sent.
    void Unsend(const double delta[3]);

private:
    double accel;
    double tick;
    bool active = false;
    bool seen = false;
    double lastSeen[3] = {};
    double sent = 0;      // path length of the jogs sent since Reset
    double travelled = 0; // path length reported since then
};
