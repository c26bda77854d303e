#include "machine/Machine.h"

#include <chrono>
#include <algorithm>
#include <cmath>

#include <wx/intl.h>
#include <wx/log.h>

#include "util/LogQueue.h"

namespace {

// How often the watchdog looks at the commanded velocity and owed stops.
constexpr std::chrono::milliseconds WATCH_PERIOD(5);
// A stop the link refused is tried again after 10 ms, then twice as long
// each time up to this: a link that refuses is not flooded.
constexpr int FIRST_RETRY_MS = 10;
constexpr int LONGEST_RETRY_MS = 200;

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

bool Machine::AbortMove()
{
    return true;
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

bool Machine::SendLocked(const Coord3D& velocity)
{
    const bool sent = SetVelocity(velocity);
    if (sent) {
        // The link takes commands again: a refused stop waits no longer.
        retryWaitMs.store(0);
        retryAtMs.store(0);
    }
    if (IsStop(velocity)) {
        // A stop the link refused is owed until it takes one.
        stopOwed.store(!sent);
        if (sent)
            commanded.store(Coord3D());
    } else if (sent) {
        stopOwed.store(false);
        commanded.store(velocity);
    } else if (!IsLinkOpen()) {
        // The link went with the command (a write that timed out, say):
        // what the machine ran before may run on.
        stopOwed.store(true);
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

bool Machine::CommandMove(const Coord3D& target, float feed, unsigned epoch)
{
    auto given = [](float axis) { return axis == AXIS_UNSET || std::isfinite(axis); };
    if (!given(target.x) || !given(target.y) || !given(target.z))
        return false;
    const float limit = maxSpeed.load();
    float held = feed;
    if (feed == AXIS_UNSET) {
        if (limit < DEFAULT_MAX_SPEED)
            held = limit;
    } else if (!(feed > 0) || !std::isfinite(feed)) {
        return false;
    } else if (feed > limit) {
        held = limit;
    }
    std::lock_guard<std::mutex> guard(commandLock);
    if (epoch != ANY_EPOCH && epoch != motionEpoch.load())
        return false; // its run has ended
    // Marked before it is sent: a link that fails half-way may still move.
    moveStarted.store(true);
    return MoveTo(target, held);
}

bool Machine::StopLocked()
{
    bool ended = true;
    if (moveStarted.load()) {
        ended = AbortMove();
        if (ended)
            moveStarted.store(false);
    }
    const bool sent = SendLocked(Coord3D());
    if (!ended)
        stopOwed.store(true);
    if (!sent || !ended)
        return false;
    if (unrenewedStop.exchange(false)) {
        watchdogStops.fetch_add(1);
        refusalLogged.store(false);
        QueueLogText(_("The machine was stopped because its velocity was not renewed"));
    }
    return true;
}

void Machine::PostponeRetry()
{
    const int wait = std::min(LONGEST_RETRY_MS, std::max(FIRST_RETRY_MS, 2 * retryWaitMs.load()));
    retryWaitMs.store(wait);
    retryAtMs.store(clock.NowMs() + wait);
}

bool Machine::EndMotion()
{
    std::lock_guard<std::mutex> guard(commandLock);
    motionEpoch.fetch_add(1);
    return StopLocked();
}

void Machine::RefreshVelocity()
{
    // Extends by the hold of the last command, not by HOLD_MS: after a command with a hold of 500,
    // each call allows another 500 ms.
    holdUntilMs.store(clock.NowMs() + holdMs.load());
}

void Machine::StopUnrenewedLocked()
{
    // Logged once it is sent, however many tries that takes.
    unrenewedStop.store(true);
    if (StopLocked())
        return;
    if (!refusalLogged.exchange(true))
        QueueLogText(_("The machine could not be stopped: the link refuses commands"));
    PostponeRetry();
}

void Machine::Watch()
{
    if (clock.NowMs() < retryAtMs.load())
        return; // a refused stop waits its turn
    if (!IsStop(commanded.load()) && clock.NowMs() > holdUntilMs.load()) {
        std::lock_guard<std::mutex> guard(commandLock);
        // Looked at again under the lock: a command may have renewed it.
        if (!IsStop(commanded.load()) && clock.NowMs() > holdUntilMs.load()) {
            StopUnrenewedLocked();
            return;
        }
    }
    if (stopOwed.load() && GetConnectionState() != 0) {
        std::lock_guard<std::mutex> guard(commandLock);
        if (stopOwed.load() && !StopLocked())
            PostponeRetry();
    }
}

Coord3D Machine::GetVelocity()
{
    // The current position against the one a delay earlier (the delay line's
    // output), over the delay line's length.
    const double delay = delayLine.GetCapacity();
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
    delayLine.Resize(static_cast<int>(held));
    delayMs.store(held);
    if (!sampler)
        sampler = clock.Every(std::chrono::milliseconds(1), [this] { SamplePosition(); }, "tw-delay-line");
}

double Machine::GetDelay() const
{
    return delayMs.load();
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
    const long long seenUs = capturedUs - std::llround(GetDelay() * 1000.0);
    Coord3D reported;
    if (PositionReportedAt(seenUs, reported))
        return reported;
    return history.At(seenUs);
}

void Machine::ReportConnection(bool connected)
{
    if (connected && stopOwed.load()) {
        // Refused for now: again on the next report or watchdog run.
        std::lock_guard<std::mutex> guard(commandLock);
        if (stopOwed.load())
            StopLocked();
    }
    const int state = connected ? 1 : 0;
    if (connectionState.exchange(state) == state)
        return;
    wxLogMessage("%s", connected ? _("Connected to machine") : _("Not connected to machine"));
}
