// The one interface through which the program moves the machine and learns
// where it is. Besides the commands it keeps the camera delay line: a sampler
// thread stores the current position every millisecond, with its time, and
// yields the one from the camera delay earlier; a camera frame is paired
// with the position the camera delay before the frame's capture stamp.
//
// Every velocity the program means goes through CommandVelocity, which guards
// the machine for all links alike: a velocity must be finite, is limited to
// the maximum speed, lives only as long as its sender keeps refreshing it (a
// watchdog stops it otherwise), and a stop the link refused is owed and sent
// again as soon as the link takes commands.
#pragma once

#include <atomic>
#include <memory>
#include <mutex>

#include <wx/timer.h>

#include "machine/Coord3D.h"
#include "machine/PositionHistory.h"
#include "util/Clock.h"
#include "util/RingBuffer.h"

class Machine : public wxTimer
{
public:
    // A velocity not refreshed for this long is stopped.
    static constexpr int HOLD_MS = 250;
    // The speed limit until the user sets the machine's own, in units per minute.
    static constexpr float DEFAULT_MAX_SPEED = 100000.0f;
    // The longest camera delay the delay line keeps, in milliseconds.
    static constexpr double MAX_DELAY_MS = 2000.0;
    // CommandVelocity's epoch for senders that belong to no run (jogs, exit).
    static constexpr unsigned ANY_EPOCH = 0;

    // The delay line's sampler and the watchdog run on the given clock: the
    // real one for hardware, a simulated run's for the simulated machine.
    explicit Machine(Clock& clock = Clock::Real());
    ~Machine() override;

    Clock& GetClock() const { return clock; }

    void Notify() override {}

    // The link's own send; the program calls CommandVelocity instead.
    virtual bool SetVelocity(const Coord3D& velocity) = 0;
    virtual bool MoveTo(const Coord3D& target, float feed) = 0;
    // Ends a straight move the link started, at once (decelerating where the
    // control can); true when nothing runs on. The program calls EndMotion.
    virtual bool AbortMove();
    // The velocity last commanded is still wanted (a job holding a sweep, a
    // held jog button).
    virtual void RefreshVelocity();
    virtual bool TrackTo(const Coord3D& target);
    virtual bool IsConnected();
    virtual bool SetConnected(bool on);
    virtual bool IsMoving();
    virtual bool IsLinkOpen();
    virtual Coord3D GetVelocity();
    virtual Coord3D GetPosition();

    // Commands a velocity in units per minute. Anything not finite is taken
    // as a stop; a faster one is scaled down to the maximum speed along its
    // own direction. Unless refreshed within holdMs it is stopped. A velocity
    // sent for a run (epoch from GetMotionEpoch) is refused once EndMotion has
    // ended that run; a stop is always sent.
    bool CommandVelocity(const Coord3D& velocity, int holdMs = HOLD_MS, unsigned epoch = ANY_EPOCH);
    // Commands a straight move, refused like a velocity once its run has
    // ended. The feed (units per minute, AXIS_UNSET for a rapid move) is
    // held to the maximum speed; a rapid move becomes a feed move at the
    // maximum speed once one below DEFAULT_MAX_SPEED is set.
    bool CommandMove(const Coord3D& target, float feed, unsigned epoch = ANY_EPOCH);
    // Ends the motion of the current run: ends a move the program started,
    // commands a stop at once, and from now on refuses velocities and moves
    // sent under the epoch that ends here.
    bool EndMotion();
    unsigned GetMotionEpoch() const { return motionEpoch.load(); }
    // The velocity the program last commanded and the link took.
    Coord3D GetCommandedVelocity() const { return commanded.load(); }
    void SetMaxSpeed(float unitsPerMinute);
    float GetMaxSpeed() const { return maxSpeed.load(); }
    int GetWatchdogStops() const { return watchdogStops.load(); }

    // Takes a delay in milliseconds; anything not finite, negative or longer
    // than MAX_DELAY_MS is held to that range. The delay is kept as given:
    // frames are paired with positions by it; the delay line, sampled every
    // millisecond, holds it in whole milliseconds.
    void SetDelay(double ms);
    double GetDelay() const;
    Coord3D GetDelayedPosition() const { return delayedPosition.load(std::memory_order_relaxed); }
    // The position the camera saw in a frame captured at capturedUs (on this
    // machine's clock): the one the camera delay before it.
    Coord3D PositionSeenAt(long long capturedUs) const;
    int GetConnectionState() const { return connectionState.load(std::memory_order_relaxed); }
    // Called by the link's tick with what it sees of the connection: logs a
    // change, and sends a stop that was asked for while the link was down.
    void ReportConnection(bool connected);
    // The machine may still be moving on a command given before the link
    // went: it is told to stop as soon as the link is back.
    void StopWhenReconnected() { stopOwed.store(true); }
    bool IsStopOwed() const { return stopOwed.load(); }
    void SamplePosition();

protected:
    // A link that hears of the position only now and then (a status report
    // 30 times a second) may know better than the 1 ms samples of its
    // estimate where the machine was at a past time; false for a time it
    // cannot place.
    virtual bool PositionReportedAt(long long timeUs, Coord3D& at) const
    {
        (void)timeUs;
        (void)at;
        return false;
    }

    // Links call this first thing in their destructors: it stops the sampler
    // and the watchdog and waits for a run of either under way, so neither
    // reaches a link that is releasing its transport.
    void StopSampler();

    std::atomic<bool> moving{false};
    std::atomic<bool> connectedFlag{true};

private:
    bool SendLocked(const Coord3D& velocity);
    // Ends a move the program started and sends a stop; what the link
    // refused is owed.
    bool StopLocked();
    void Watch();
    // The watchdog's stop of a velocity that was not renewed, retried less
    // and less often while the link refuses it, each outcome logged once.
    void StopUnrenewedLocked();
    // After a refused stop: the watchdog tries again later, each time later.
    void PostponeRetry();
    void StartWatchdog();

    Clock& clock;

    std::atomic<Coord3D> delayedPosition{Coord3D()};
    std::atomic<double> delayMs{0.0};
    std::atomic<int> connectionState{100};
    std::atomic<bool> stopOwed{false};
    RingBuffer<Coord3D> delayLine;
    PositionHistory history{static_cast<int>(MAX_DELAY_MS) + 1000};
    std::unique_ptr<PeriodicTask> sampler;

    // Orders every velocity the program sends: a stop is never overtaken by
    // a velocity decided before it, and the watchdog never stops a velocity
    // commanded while it decided.
    std::mutex commandLock;
    std::atomic<unsigned> motionEpoch{1};
    std::atomic<Coord3D> commanded{Coord3D()};
    std::atomic<long long> holdUntilMs{0};
    std::atomic<int> holdMs{HOLD_MS};
    std::atomic<float> maxSpeed{DEFAULT_MAX_SPEED};
    std::atomic<int> watchdogStops{0};
    // A move the program started that no EndMotion has ended yet.
    std::atomic<bool> moveStarted{false};
    // The watchdog's refused stop: when it tries again, how long it waits
    // after that, and whether the refusal was logged.
    std::atomic<long long> retryAtMs{0};
    std::atomic<int> retryWaitMs{0};
    std::atomic<bool> refusalLogged{false};
    // The watchdog stopped an unrenewed velocity and the stop is not yet sent.
    std::atomic<bool> unrenewedStop{false};
    std::once_flag watchdogStarted;
    std::atomic<bool> watchdogStopped{false};
    std::unique_ptr<PeriodicTask> watchdog;
};
