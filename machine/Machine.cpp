/*
 * Guards the velocities sent to the machine and keeps a record of where it was. CommandVelocity
 * checks and scales a velocity, then sends it under commandLock. The watchdog, started by the
 * first command that moves, sends a stop when the hold runs out or while a refused stop is owed.
 * SetDelay starts the sampler, which feeds both the delay line and the timed history that
 * PositionSeenAt reads; before that call neither has samples.
 */
#include "machine/Machine.h"

#include <chrono>
#include <cmath>

#include <wx/intl.h>
#include <wx/log.h>

#include "util/LogQueue.h"

namespace {

// How often the watchdog looks at the commanded velocity and owed stops.
constexpr std::chrono::milliseconds WATCH_PERIOD(5);

bool IsStop(const Coord3D& v)
{
    return v.x == 0 && v.y == 0 && v.z == 0;
}

} // namespace

Machine::Machine(Clock& timeSource) : clock(timeSource) {}

Machine::~Machine()
{
    StopSampler();
}

void Machine::StopSampler()
{
    if (sampler)
        sampler->Stop();
    // The flag is raised before call_once: a later start finds the once-flag spent, and one under
    // way has either seen the flag or finished creating the watchdog when call_once returns.
    watchdogStopped.store(true);
    std::call_once(watchdogStarted, [] {}); // waits for a start under way
    if (watchdog)
        watchdog->Stop();
}

void Machine::StartWatchdog()
{
    std::call_once(watchdogStarted, [this] {
        if (!watchdogStopped.load())
            watchdog = clock.Every(WATCH_PERIOD, [this] { Watch(); }, "tw-watchdog");
    });
}

bool Machine::TrackTo(const Coord3D&)
{
    return false;
}

bool Machine::IsConnected()
{
    return connectedFlag.load();
}

bool Machine::SetConnected(bool on)
{
    connectedFlag.store(on);
    return true;
}

bool Machine::IsMoving()
{
    return moving.load();
}

bool Machine::IsLinkOpen()
{
    return true;
}

Coord3D Machine::GetPosition()
{
    return Coord3D();
}

void Machine::SetMaxSpeed(float unitsPerMinute)
{
    // A zero, negative, NaN or infinite limit leaves the old one in place.
    if (std::isfinite(unitsPerMinute) && unitsPerMinute > 0)
        maxSpeed.store(unitsPerMinute);
}

// Call with commandLock held. `commanded` follows only what the link took, so a refused velocity
// leaves the previous one recorded.
bool Machine::SendLocked(const Coord3D& velocity)
{
    const bool sent = SetVelocity(velocity);
    if (IsStop(velocity)) {
        // A stop the link refused is owed until it takes one.
        stopOwed.store(!sent);
        if (sent)
            commanded.store(Coord3D());
    } else if (sent) {
        // A velocity the link took replaces an owed stop, which would otherwise be sent later and
        // halt the new motion.
        stopOwed.store(false);
        commanded.store(velocity);
    }
    return sent;
}

bool Machine::CommandVelocity(const Coord3D& wanted, int hold, unsigned epoch)
{
    Coord3D velocity = wanted;
    if (!std::isfinite(velocity.x) || !std::isfinite(velocity.y) || !std::isfinite(velocity.z))
        velocity = Coord3D();
    const double speed = std::sqrt(double(velocity.x) * velocity.x + double(velocity.y) * velocity.y +
                                   double(velocity.z) * velocity.z);
    const double limit = maxSpeed.load();
    if (speed > limit) {
        // With a limit of 1000, (3000, 4000, 0) has speed 5000, so f is 0.2 and (600, 800, 0) is
        // sent.
        const float f = static_cast<float>(limit / speed);
        velocity = Coord3D(velocity.x * f, velocity.y * f, velocity.z * f);
    }
    if (!IsStop(velocity))
        StartWatchdog();

    std::lock_guard<std::mutex> guard(commandLock);
    // Tested under the lock that EndMotion also takes: a velocity of the ending run either goes
    // out before the stop or meets the new epoch and is refused.
    if (!IsStop(velocity) && epoch != ANY_EPOCH && epoch != motionEpoch.load())
        return false; // its run has ended
    holdMs.store(hold);
    holdUntilMs.store(clock.NowMs() + hold);
    const bool sent = SendLocked(velocity);
    // Also false when a wanted motion was turned into a stop, as a NaN is, even though the link
    // took that stop.
    return sent && IsStop(wanted) == IsStop(velocity);
}

bool Machine::EndMotion()
{
    std::lock_guard<std::mutex> guard(commandLock);
    motionEpoch.fetch_add(1);
    return SendLocked(Coord3D());
}

void Machine::RefreshVelocity()
{
    // Extends by the hold of the last command, not by HOLD_MS: after a command with a hold of 500,
    // each call allows another 500 ms.
    holdUntilMs.store(clock.NowMs() + holdMs.load());
}

void Machine::Watch()
{
    // A velocity commanded at 1000 ms with a hold of 250 and never refreshed is stopped by the
    // first look after 1250 ms.
    if (!IsStop(commanded.load()) && clock.NowMs() > holdUntilMs.load()) {
        std::lock_guard<std::mutex> guard(commandLock);
        // Looked at again under the lock: a command may have renewed it.
        if (!IsStop(commanded.load()) && clock.NowMs() > holdUntilMs.load()) {
            SendLocked(Coord3D());
            watchdogStops.fetch_add(1);
            QueueLogText(_("The machine was stopped because its velocity was not renewed"));
        }
    }
    // The connection state starts at 100, so an owed stop is also tried before the first report;
    // after a report of no connection it waits.
    if (stopOwed.load() && GetConnectionState() != 0) {
        std::lock_guard<std::mutex> guard(commandLock);
        if (stopOwed.load())
            SendLocked(Coord3D());
    }
}

Coord3D Machine::GetVelocity()
{
    // The current position against the one a delay earlier (the delay line's
    // output), over the delay.
    const double delay = GetDelay();
    if (delay <= 0)
        return Coord3D();
    const Coord3D newest = GetPosition();
    const Coord3D oldest = GetDelayedPosition();
    const float seconds = static_cast<float>(delay / 1000.0);
    return Coord3D((newest.x - oldest.x) / seconds, (newest.y - oldest.y) / seconds,
                   (newest.z - oldest.z) / seconds);
}

void Machine::SetDelay(double ms)
{
    // NaN fails every comparison: it becomes 0 here.
    const double held = ms >= 0 ? (ms <= MAX_DELAY_MS ? ms : MAX_DELAY_MS) : 0.0;
    // One slot for each whole millisecond, matching the sampler's period: a delay of 120.7 asks
    // for 120 slots.
    delayLine.Resize(static_cast<int>(held));
    if (!sampler)
        sampler = clock.Every(std::chrono::milliseconds(1), [this] { SamplePosition(); }, "tw-delay-line");
}

double Machine::GetDelay() const
{
    return delayLine.GetCapacity();
}

void Machine::SamplePosition()
{
    const Coord3D now = GetPosition();
    history.Record(clock.NowUs(), now);
    const Coord3D delayed = delayLine.Exchange(now);
    delayedPosition.store(delayed, std::memory_order_relaxed);
}

Coord3D Machine::PositionSeenAt(long long capturedUs) const
{
    // The delay is in milliseconds and the history in microseconds: with a delay of 120, a frame
    // captured at 5000000 gets the position at 4880000.
    return history.At(capturedUs - std::llround(GetDelay() * 1000.0));
}

void Machine::ReportConnection(bool connected)
{
    if (connected && stopOwed.load()) {
        // Refused for now: again on the next report or watchdog run.
        std::lock_guard<std::mutex> guard(commandLock);
        if (stopOwed.load())
            SendLocked(Coord3D());
    }
    const int state = connected ? 1 : 0;
    // Swapping and comparing in one atomic step logs a change once even if two reports coincide.
    // The starting value 100 equals neither state, so the first report is logged too.
    if (connectionState.exchange(state) == state)
        return;
    wxLogMessage("%s", connected ? _("Connected to machine") : _("Not connected to machine"));
}
