/*
 * Drives a GRBL controller over a serial port, turning a wanted velocity into a stream of short
 * jogs and estimating the position between status reports. A clock task runs Service every
 * millisecond: it opens the port, passes received lines to HandleLine, polls the status and lets
 * TickLocked send the next jog or waiting move. The phase goes from Closed through AwaitBanner and
 * Probing to Ready, and only in Ready are motion lines sent. `lock` guards the link's state and
 * `fixLock` the position estimate; where both are needed, `lock` is taken first.
 */
#include "machine/grbl/GrblMachine.h"

#include <algorithm>
#include <cmath>
#include <thread>

#include <wx/intl.h>

#include "util/LogQueue.h"

namespace {

constexpr int REOPEN_MS = 1000;
constexpr int POLL_ANSWER_MS = 250;       // an unanswered status query is asked again
constexpr double EXTRAPOLATE_S = 0.06;     // the longest a report is carried on by its speed
constexpr int MOTION_SENT_GRACE_MS = 150;  // until a jog sent shows in a report
constexpr double STILL = 1e-4;             // units a position may wander and stand still
constexpr double PATH_SLACK = 0.05;        // units a report may lie off the jogs' path (its rounding, a corner)

double Length(const Coord3D& v)
{
    return std::sqrt(double(v.x) * v.x + double(v.y) * v.y + double(v.z) * v.z);
}

bool IsStop(const Coord3D& v)
{
    return v.x == 0 && v.y == 0 && v.z == 0;
}

void Log(const std::string& text)
{
    QueueLogText("GRBL: " + wxString::FromUTF8(text));
}

} // namespace

GrblMachine::GrblMachine(GrblSettings linkSettings, Clock& clock) : Machine(clock), settings(std::move(linkSettings))
{
    service = clock.Every(std::chrono::milliseconds(1), [this] { Service(); }, "tw-grbl-port");
    Start(TICK_MS, wxTIMER_CONTINUOUS);
}

GrblMachine::~GrblMachine()
{
    Stop();
    StopSampler();
    // The controller runs its queue on after its client went: cancel it, and
    // let the port thread see the lines in flight answered.
    {
        std::lock_guard<std::mutex> guard(lock);
        // With no velocity wanted and no move waiting, TickLocked sends nothing new while the loop
        // below waits for the answers.
        wanted = Coord3D();
        pendingMove.clear();
        if (phase == Phase::Ready && (horizon.Active() || MotionInFlightLocked() || StateMovesLocked()))
            CancelLocked();
    }
    // On the real clock the port's thread sees the answers; a lockstep world
    // stands still now, and the cancel is written already.
    const auto giveUp = std::chrono::steady_clock::now() + std::chrono::milliseconds(500);
    while (!GetClock().IsLockstep() && std::chrono::steady_clock::now() < giveUp) {
        {
            std::lock_guard<std::mutex> guard(lock);
            if (!cancelling)
                break;
        }
        // The lock is free during the sleep: HandleAnswer needs it to clear `cancelling`.
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    // The task ends before the port is closed, or its next run would find the port closed and open
    // it again.
    service->Stop();
    port.Close();
}

long long GrblMachine::NowMs() const
{
    return GetClock().NowMs();
}

void GrblMachine::Notify()
{
    // Connected means that the controller has answered `$$`, not merely that the port is open. The
    // base class also uses this report to send a stop still owed.
    ReportConnection(ready.load());
}

void GrblMachine::Service()
{
    if (!port.IsOpen()) {
        if (NowMs() >= nextOpenMs)
            TryOpen();
        return;
    }
    // In lockstep an answer the controller's step has written may still be
    // on its way through the terminal: it is waited for, briefly, so the
    // world sees it in the step it came.
    bool awaited = false;
    if (GetClock().IsLockstep()) {
        std::lock_guard<std::mutex> guard(lock);
        awaited = !inFlight.empty() || !pollAnswered || phase == Phase::AwaitBanner;
    }
    if (port.Read(received, awaited ? 1 : 0) < 0) {
        LosePort("the port closed (the cable or the controller went)");
        return;
    }
    size_t end;
    // A line may come in pieces: what ends in a newline is handled and the rest waits for the next
    // run. HandleLine takes `lock` itself, so this loop has to run before the guard below.
    while ((end = received.find('\n')) != std::string::npos) {
        const std::string line = received.substr(0, end);
        received.erase(0, end + 1);
        HandleLine(line);
    }
    if (received.size() > 4096)
        received.clear(); // no controller writes such a line
    const long long now = NowMs();
    std::lock_guard<std::mutex> guard(lock);
    // The first missed deadline sends a soft reset and waits once more; the second closes the port
    // and leaves the next try to TryOpen. The reason is logged only when it differs from the last
    // one, so a silent port does not fill the log.
    if (phase == Phase::AwaitBanner && now >= bannerDeadlineMs) {
        if (resetSentForBanner) {
            phase = Phase::Closed;
            port.Close();
            nextOpenMs = now + REOPEN_MS;
            const std::string why = "no GRBL controller answers on " + settings.port;
            if (why != lastOpenFailure)
                Log(why);
            lastOpenFailure = why;
            return;
        }
        // A board that did not restart when the port opened says who it is
        // after a soft reset; nothing of ours runs on it yet.
        port.Write("\x18");
        resetSentForBanner = true;
        bannerDeadlineMs = now + BANNER_WAIT_MS;
    }
    if (phase == Phase::Probing || phase == Phase::Ready) {
        // One query at a time, but an answer that got lost holds polling up no longer than
        // POLL_ANSWER_MS.
        if (now >= nextPollMs && (pollAnswered || now - pollSentMs > POLL_ANSWER_MS)) {
            // GRBL takes this character out of the stream at once and answers it without an ok, so
            // it is not entered in `inFlight`.
            if (port.Write("?")) {
                pollSentMs = now;
                pollAnswered = false;
            }
            nextPollMs = now + POLL_MS;
        }
    }
    if (now >= nextTickMs) {
        // Counted from now and not from the last due time: after a late run the missed ticks are
        // not made up in a burst.
        nextTickMs = now + TICK_MS;
        TickLocked(now);
    }
}

void GrblMachine::TryOpen()
{
    // Set before anything can fail, so every way out of here waits REOPEN_MS before the next try.
    nextOpenMs = NowMs() + REOPEN_MS;
    if (settings.port.empty()) {
        if (lastOpenFailure != "none") {
            QueueLogText(_("GRBL: no serial port is chosen: choose it in Machine, Connection..."));
            lastOpenFailure = "none";
        }
        return;
    }
    std::string reason;
    if (!port.Open(settings.port, settings.baud, reason)) {
        if (reason != lastOpenFailure)
            Log(reason);
        lastOpenFailure = reason;
        return;
    }
    std::lock_guard<std::mutex> guard(lock);
    received.clear();
    // An open port is only the start: answers to lines of an earlier connection will not come, so
    // nothing of them may be left in the counts.
    ResetLineStateLocked();
    phase = Phase::AwaitBanner;
    resetSentForBanner = false;
    bannerDeadlineMs = NowMs() + BANNER_WAIT_MS;
}

void GrblMachine::LosePort(const std::string& why)
{
    ready.store(false);
    // What it was told may still run: it is stopped once it is back.
    StopWhenReconnected();
    {
        std::lock_guard<std::mutex> guard(lock);
        if (phase != Phase::Closed)
            Log(why);
        phase = Phase::Closed;
        ResetLineStateLocked();
    }
    port.Close();
    nextOpenMs = NowMs() + REOPEN_MS;
}

// Forgets the lines sent, the cancel under way and the last reported state, for a controller that
// restarted or went. Bytes left counted here would never be answered and would make FitsLocked
// refuse lines for good; a query left open would delay the next one.
void GrblMachine::ResetLineStateLocked()
{
    inFlight.clear();
    inFlightBytes = 0;
    horizon.Reset();
    cancelling = okAfterCancel = awaitIdle = false;
    pendingMove.clear();
    state.clear();
    pollAnswered = true;
}

void GrblMachine::HandleLine(const std::string& text)
{
    const GrblLine line = ParseGrblLine(text);
    const long long now = NowMs();
    switch (line.kind) {
    case GrblLineKind::Status: {
        GrblStatus status;
        if (ParseGrblStatus(text, status))
            HandleStatus(status, now);
        return;
    }
    case GrblLineKind::Ok:
    case GrblLineKind::Error:
        HandleAnswer(line.kind == GrblLineKind::Ok, line.code);
        return;
    case GrblLineKind::Alarm: {
        Log("alarm " + std::to_string(line.code) + ": " + GrblAlarmMeaning(line.code));
        std::lock_guard<std::mutex> guard(lock);
        horizon.Reset();
        // Cleared so that unlocking the controller does not set the jog going again that was
        // wanted before the alarm.
        wanted = Coord3D();
        return;
    }
    case GrblLineKind::Banner: {
        std::lock_guard<std::mutex> guard(lock);
        const bool restarted = phase == Phase::Ready;
        ResetLineStateLocked();
        version = line.text;
        // Assumed until the options line in the answer to `$I` gives the controller's own numbers.
        plannerBlocks = 15;
        rxBytes = 128;
        lastOpenFailure.clear();
        if (restarted)
            Log("the controller restarted: " + version);
        else
            Log(version + " on " + settings.port);
        ready.store(false);
        phase = Phase::Probing;
        // Answers come in the order of the lines, so the ok to `$$`, sent last, shows that the
        // settings have been read; HandleAnswer makes the phase Ready on it.
        SendLineLocked("$I\n", LineKind::Command);
        SendLineLocked("$$\n", LineKind::Command);
        return;
    }
    case GrblLineKind::Message: {
        std::lock_guard<std::mutex> guard(lock);
        int blocks = 0, bytes = 0;
        if (ParseGrblOptions(text, blocks, bytes)) {
            plannerBlocks = blocks;
            rxBytes = bytes;
        } else if (line.text.rfind("VER:", 0) != 0 && line.text.rfind("OPT:", 0) != 0 &&
                   line.text.rfind("echo:", 0) != 0) {
            Log(line.text);
        }
        return;
    }
    case GrblLineKind::Setting: {
        std::lock_guard<std::mutex> guard(lock);
        // The last digit of a rate or acceleration setting picks the axis: 111 goes to index 1,
        // the y axis.
        if (line.code == 13)
            inches = line.value != 0;
        else if (line.code >= 110 && line.code <= 112)
            maxRate[line.code - 110] = line.value;
        else if (line.code >= 120 && line.code <= 122)
            accel[line.code - 120] = line.value;
        return;
    }
    case GrblLineKind::Other:
        return;
    }
}

void GrblMachine::HandleStatus(const GrblStatus& status, long long now)
{
    std::lock_guard<std::mutex> guard(lock);
    pollAnswered = true;
    // Not every report carries the work offset, so the last one is kept. A report with only a work
    // position of 10 and an offset of 5 gives the machine position 15.
    if (status.hasOffset)
        std::copy(status.offset, status.offset + 3, workOffset);
    double machine[3];
    for (int i = 0; i < 3; ++i)
        machine[i] = status.hasMachine ? status.machine[i] : status.work[i] + workOffset[i];
    const Coord3D here(static_cast<float>(machine[0]), static_cast<float>(machine[1]), static_cast<float>(machine[2]));
    {
        std::lock_guard<std::mutex> fixGuard(fixLock);
        // A speed is taken from two reports only when they lie between 4 and 300 ms apart and the
        // feed is above 0: 0.5 units in 50 ms make 10 units per second. Closer reports would
        // magnify the rounding of the positions, and older ones say little about the present
        // speed.
        const double seconds = (now - fixMs) / 1000.0;
        if (fixSeen && seconds > 0.004 && seconds < 0.3 && status.hasFeed && status.feed > 0)
            fixVelocity = Coord3D(static_cast<float>((here.x - fixPosition.x) / seconds),
                                  static_cast<float>((here.y - fixPosition.y) / seconds),
                                  static_cast<float>((here.z - fixPosition.z) / seconds));
        else
            fixVelocity = Coord3D();
        // CheckStuckLocked counts from the last motion seen, so a machine still slowing down is
        // not taken for a stuck one.
        if (fixSeen && (std::fabs(here.x - fixPosition.x) > STILL || std::fabs(here.y - fixPosition.y) > STILL ||
                        std::fabs(here.z - fixPosition.z) > STILL))
            lastMotionMs = now;
        fixPosition = here;
        fixMs = now;
        fixSeen = true;
        if (!path.Empty()) {
            // Off the path (the user moved it, a reset): the path says nothing more.
            const double along = path.Locate(machine, PATH_SLACK);
            if (along < 0) {
                path.Clear();
                alongs.clear();
            } else {
                // The distance along the path is kept with its time, so that PositionReportedAt
                // can look up past moments; at 30 reports a second, 256 entries reach back about
                // eight seconds.
                alongs.emplace_back(GetClock().NowUs(), along);
                if (alongs.size() > 256)
                    alongs.pop_front();
                alongSpeed = status.hasFeed ? status.feed / 60.0 : 0;
            }
        }
    }
    horizon.Observe(machine);
    // The controller's word beats the estimate: idle with nothing of ours in
    // flight, it holds no jog, whatever travel the estimate still counts.
    if (status.state == "Idle" && !MotionInFlightLocked())
        horizon.Reset();
    lastFeed = status.hasFeed ? status.feed : 0;
    if (lastFeed > 0)
        lastMotionMs = now;
    lastReportMs = now;
    state = status.state;
    // Of all reported states only Idle ends the wait after a cancel; until then TickLocked sends
    // nothing.
    if (state != "Jog" && state != "Run")
        awaitIdle = awaitIdle && state != "Idle";
    if (state != lastLoggedState) {
        if (state == "Alarm")
            QueueLogText(_("GRBL: the controller is in alarm; it moves once you choose Unlock or Home in the Machine "
                           "menu"));
        else if (state == "Door" || state == "Hold" || state == "Sleep" || state == "Check")
            Log("the controller's state is " + state);
        else if (lastLoggedState == "Alarm" && state == "Idle")
            Log("the controller is unlocked");
        lastLoggedState = state;
    }
    if (phase == Phase::Ready)
        CheckStuckLocked(now);
}

void GrblMachine::HandleAnswer(bool ok, int code)
{
    std::lock_guard<std::mutex> guard(lock);
    if (inFlight.empty())
        return; // an answer to nothing of ours (a reset flushed it)
    // GRBL answers each line once and in order, so an answer belongs to the oldest line in flight.
    // Its bytes have left the receive buffer and make room for the next line.
    const Sent answered = inFlight.front();
    inFlight.pop_front();
    inFlightBytes -= answered.bytes;
    if (!ok) {
        std::string line = answered.text;
        while (!line.empty() && (line.back() == '\n' || line.back() == '\r'))
            line.pop_back();
        Log("error " + std::to_string(code) + " (" + GrblErrorMeaning(code) + ") for \"" + line + "\"");
        if (answered.kind == LineKind::Jog)
            horizon.Reset(); // its travel was never queued
    }
    if (cancelling && ok && answered.kind != LineKind::Command)
        okAfterCancel = true;
    // Once the last motion line is answered the cancel is settled. With two jogs in flight, an ok
    // to either one means that it may have been queued behind the cancel, so a second cancel
    // follows after both answers. `awaitIdle` stays set until a report says Idle.
    if (cancelling && !MotionInFlightLocked()) {
        // A line in flight at the cancel was taken after it and runs: end it too.
        if (okAfterCancel) {
            port.Write("\x85");
            cancelAtMs = NowMs();
            awaitIdle = true;
        }
        cancelling = okAfterCancel = false;
        horizon.Reset();
    }
    if (answered.kind == LineKind::Command && answered.text == "$$\n" && phase == Phase::Probing) {
        phase = Phase::Ready;
        ready.store(true);
        const double limit = SpeedLimitLocked();
        if (limit > 0)
            Log(std::to_string(plannerBlocks) + " blocks, " + std::to_string(rxBytes) + " bytes; speeds held to " +
                std::to_string(static_cast<long>(limit)) + (inches ? " in/min" : " mm/min"));
    }
}

double GrblMachine::GetControllerSpeedLimit()
{
    std::lock_guard<std::mutex> guard(lock);
    return SpeedLimitLocked();
}

// The slower of x and y decides, in the controller's units per minute; 0 means that no rate is
// known. The speed is also held to what the acceleration can stop within HOLD_MS: 200 mm/s² over
// 0.25 s is 50 mm/s, so a rate of 5000 mm/min is cut to 3000.
double GrblMachine::SpeedLimitLocked() const
{
    double rate = 0, slowest = 0;
    for (int i = 0; i < 2; ++i) {
        if (maxRate[i] > 0)
            rate = rate > 0 ? std::min(rate, maxRate[i]) : maxRate[i];
        if (accel[i] > 0)
            slowest = slowest > 0 ? std::min(slowest, accel[i]) : accel[i];
    }
    if (rate <= 0)
        return 0;
    // What it stops from within the guard's hold, in mm per minute.
    if (slowest > 0)
        rate = std::min(rate, slowest * HOLD_MS / 1000.0 * 60.0);
    return rate * UnitsPerMm();
}

// Counts the bytes sent and not yet answered, so that the controller's receive buffer cannot
// overflow: with 128 bytes and 100 in flight, a line of 28 still fits and one of 29 waits.
bool GrblMachine::FitsLocked(const std::string& line) const
{
    return inFlightBytes + line.size() <= static_cast<size_t>(rxBytes);
}

// Every line that gets an ok or error has to be sent through here: one missing from `inFlight`
// would pair all later answers with the wrong lines. On false nothing was entered, and the caller
// may try the same line again.
bool GrblMachine::SendLineLocked(const std::string& line, LineKind kind)
{
    if (!FitsLocked(line) || !port.Write(line))
        return false;
    inFlight.push_back({line.size(), kind, line});
    inFlightBytes += line.size();
    if (kind != LineKind::Command)
        lastMotionSentMs = NowMs();
    return true;
}

bool GrblMachine::MotionInFlightLocked() const
{
    for (const Sent& sent : inFlight)
        if (sent.kind != LineKind::Command)
            return true;
    return false;
}

bool GrblMachine::StateMovesLocked() const
{
    return state == "Jog" || state == "Run" || state == "Home";
}

// Sends GRBL's jog cancel, a single character that acts ahead of the lines in the buffer.
// Afterwards `cancelling` holds new motion back until the motion lines in flight are answered, and
// `awaitIdle` until the machine is reported idle, since a jog sent earlier could be swept away
// with the old ones.
bool GrblMachine::CancelLocked()
{
    if (!port.Write("\x85"))
        return false;
    cancelSpeed = std::max(lastFeed, Length(wanted));
    cancelAtMs = NowMs();
    cancelling = MotionInFlightLocked();
    okAfterCancel = false;
    awaitIdle = true;
    stuckReset = false;
    horizon.Reset();
    return true;
}

void GrblMachine::CheckStuckLocked(long long now)
{
    // A controller seen to stay in Jog at feed 0, standing still, after a
    // cancel: it would never take another jog. A reset ends it.
    if (!awaitIdle || stuckReset || state != "Jog" || lastFeed > 0)
        return;
    // Twice the time needed to stop from the speed at the cancel, but at least 0.3 s: 3000 mm/min
    // is 50 mm/s, which at 200 mm/s² takes 0.25 s, so the limit is 500 ms. An acceleration not yet
    // known counts as 500.
    double slowest = std::min(accel[0] > 0 ? accel[0] : 500.0, accel[1] > 0 ? accel[1] : 500.0) * UnitsPerMm();
    const double limitMs = 1000 * std::max(2 * (cancelSpeed / 60.0) / slowest, 0.3);
    if (now - std::max(cancelAtMs, lastMotionMs) <= limitMs)
        return;
    port.Write("\x18");
    // One reset for each cancel: CancelLocked clears the flag again.
    stuckReset = true;
    QueueLogText(_("GRBL: the controller stayed in Jog after a jog cancel and was reset; check the machine's "
                   "position"));
}

void GrblMachine::TickLocked(long long now)
{
    if (phase != Phase::Ready || cancelling || awaitIdle)
        return;
    // An empty state means that no report has come since the line state was reset: nothing is sent
    // before the controller has said how it stands.
    if (RefusesMotionLocked() || state == "Hold" || state.empty())
        return;
    // A waiting move goes before any jog. If it does not fit in the buffer it stays for the next
    // tick, and no jog is sent in its place.
    if (!pendingMove.empty()) {
        if (SendLineLocked(pendingMove, LineKind::Move)) {
            pendingMove.clear();
            StartPathToTargetLocked();
        }
        return;
    }
    if (IsStop(wanted))
        return;
    const double a = std::min(accel[0] > 0 ? accel[0] : 500.0, accel[1] > 0 ? accel[1] : 500.0) * UnitsPerMm();
    // Made anew at the start of each run of jogs, so the acceleration last read from the
    // controller applies.
    if (!horizon.Active())
        horizon = JogHorizon(a, TICK_MS / 1000.0);
    // The travel since the last report, at the feed it gave.
    const double ageS = std::min(0.2, (now - lastReportMs) / 1000.0);
    const double ahead = lastFeed / 60.0 * ageS;
    const double velocity[3] = {wanted.x, wanted.y, wanted.z};
    double delta[3], feed = 0;
    // Noted before Next is called, to tell below whether this jog begins a new path or adds a
    // corner to the present one.
    const bool starting = !horizon.Active();
    if (!horizon.Next(velocity, ahead, delta, feed))
        return;
    if (!SendLineLocked(GrblJogLine(delta, feed, inches), LineKind::Jog)) {
        // This jog did not go out, so its travel must not count as queued; the next tick works it
        // out afresh.
        horizon.Unsend(delta);
        return;
    }
    std::lock_guard<std::mutex> fixGuard(fixLock);
    if (starting || path.Empty())
        StartPathLocked();
    path.Append(delta);
}

bool GrblMachine::SetVelocity(const Coord3D& velocity)
{
    std::lock_guard<std::mutex> guard(lock);
    if (IsStop(velocity)) {
        // Cleared even when the port is closed and the stop is refused: no further jog may follow
        // from the old velocity.
        wanted = Coord3D();
        if (!port.IsOpen())
            return false;
        if (phase != Phase::Ready)
            return port.Write("\x85"); // nothing of ours runs, but a jog of before might
        // With nothing queued, in flight or reported as moving there is nothing to cancel, and the
        // stop counts as done. A cancel not yet confirmed by Idle is sent again.
        if (horizon.Active() || MotionInFlightLocked() || StateMovesLocked() || awaitIdle)
            return CancelLocked();
        return true;
    }
    if (phase != Phase::Ready || RefusesMotionLocked())
        return false;
    const double limit = SpeedLimitLocked();
    const double speed = Length(velocity);
    // One factor for all three axes keeps the direction: (3000, 4000, 0) has speed 5000, and a
    // limit of 2500 turns it into (1500, 2000, 0).
    double f = limit > 0 && speed > limit ? limit / speed : 1.0;
    wanted = Coord3D(static_cast<float>(velocity.x * f), static_cast<float>(velocity.y * f),
                     static_cast<float>(velocity.z * f));
    // The first jog goes at once, not at the next tick.
    if (!horizon.Active())
        TickLocked(NowMs());
    return true;
}

bool GrblMachine::MoveTo(const Coord3D& target, float feed)
{
    std::lock_guard<std::mutex> guard(lock);
    if (phase != Phase::Ready || RefusesMotionLocked())
        return false;
    const double limit = SpeedLimitLocked();
    // A rapid move runs at the limit. While no limit is known this gives 0, and the check below
    // refuses the move.
    double speed = feed == AXIS_UNSET ? limit : feed;
    if (limit > 0)
        speed = std::min(speed, limit);
    if (!(speed > 0))
        return false;
    const double at[3] = {target.x, target.y, target.z};
    const bool given[3] = {target.x != AXIS_UNSET, target.y != AXIS_UNSET, target.z != AXIS_UNSET};
    const std::string line = GrblMachineMoveLine(at, given, speed, inches);
    // A move replaces the jogging; a velocity left here would have TickLocked jog on behind it.
    wanted = Coord3D();
    {
        std::lock_guard<std::mutex> fixGuard(fixLock);
        const double here[3] = {fixPosition.x, fixPosition.y, fixPosition.z};
        // An axis that is not given is expected to stay where it was last reported. This target
        // serves the position estimate; the line itself is built from `given`.
        for (int i = 0; i < 3; ++i)
            pendingTarget[i] = given[i] ? at[i] : here[i];
    }
    if (horizon.Active() || MotionInFlightLocked() || StateMovesLocked()) {
        // Jogs still queued would run first: they are cancelled, and the
        // move goes once the machine has stopped.
        if (!CancelLocked())
            return false;
        // True tells the caller that the move was taken, not that it has started: TickLocked sends
        // it once the cancel is answered and Idle reported.
        pendingMove = line;
        return true;
    }
    if (SendLineLocked(line, LineKind::Move)) {
        StartPathToTargetLocked();
        return true;
    }
    pendingMove = line; // the receive buffer is full: at the next tick
    return true;
}

bool GrblMachine::AbortMove()
{
    std::lock_guard<std::mutex> guard(lock);
    // Dropped before the port is looked at, so a waiting move is gone even when the abort fails.
    // On false the base class keeps the stop owed.
    pendingMove.clear();
    if (!port.IsOpen())
        return false;
    if (phase == Phase::Ready && (MotionInFlightLocked() || StateMovesLocked() || horizon.Active()))
        return CancelLocked();
    return true;
}

bool GrblMachine::IsConnected()
{
    return ready.load();
}

bool GrblMachine::IsLinkOpen()
{
    return port.IsOpen();
}

bool GrblMachine::IsMoving()
{
    std::lock_guard<std::mutex> guard(lock);
    if (phase != Phase::Ready)
        return false;
    // A short jog can be sent and answered before the next report shows it; the grace time keeps
    // the machine from seeming still in that gap.
    return StateMovesLocked() || MotionInFlightLocked() || !pendingMove.empty() || !IsStop(wanted) ||
           NowMs() - lastMotionSentMs < MOTION_SENT_GRACE_MS;
}

// States in which a velocity or move is turned down at once. Hold is not among them: a velocity is
// accepted then, but TickLocked sends no jog until the hold is over.
bool GrblMachine::RefusesMotionLocked() const
{
    return state == "Alarm" || state == "Door" || state == "Sleep" || state == "Home";
}

// Expects a straight run from the last reported position to `pendingTarget`, so it is called right
// after the move's line was sent.
void GrblMachine::StartPathToTargetLocked()
{
    std::lock_guard<std::mutex> fixGuard(fixLock);
    StartPathLocked();
    const double delta[3] = {pendingTarget[0] - fixPosition.x, pendingTarget[1] - fixPosition.y,
                             pendingTarget[2] - fixPosition.z};
    path.Append(delta);
}

// Needs `fixLock` held. The entry at distance 0 gives OnPathAt something to start from before the
// first report, and the speed stays 0 until a report brings a feed.
void GrblMachine::StartPathLocked()
{
    const double here[3] = {fixPosition.x, fixPosition.y, fixPosition.z};
    path.Start(here);
    alongs.clear();
    alongs.emplace_back(GetClock().NowUs(), 0.0);
    alongSpeed = 0;
}

Coord3D GrblMachine::OnPathAt(long long timeUs) const
{
    const auto& [reportUs, along] = alongs.back();
    // A report at 12 units along, 50 ms old at 10 units per second, gives 12.5. After 60 ms the
    // estimate stands at 12.6 until the next report, so it does not run away when reports stop.
    const double ageS = std::min(EXTRAPOLATE_S, std::max(0.0, (timeUs - reportUs) / 1e6));
    double at[3];
    path.PointAt(along + alongSpeed * ageS, at);
    return Coord3D(static_cast<float>(at[0]), static_cast<float>(at[1]), static_cast<float>(at[2]));
}

bool GrblMachine::PositionReportedAt(long long timeUs, Coord3D& at) const
{
    std::lock_guard<std::mutex> guard(fixLock);
    // For a time before this path began the answer is false, and PositionSeenAt falls back on the
    // sampled history.
    if (path.Empty() || alongs.empty() || timeUs < alongs.front().first)
        return false;
    if (timeUs >= alongs.back().first) {
        at = OnPathAt(timeUs);
        return true;
    }
    // Between two reports: as far along as the time between them says.
    const auto after = std::upper_bound(alongs.begin(), alongs.end(), timeUs,
                                        [](long long t, const std::pair<long long, double>& a) { return t < a.first; });
    // The time lies at or after the first entry and before the last, so there is an entry on
    // either side. Reports at 0 and 30 ms with distances 4 and 5 give 4.5 at 15 ms.
    const auto before = after - 1;
    const double span = static_cast<double>(after->first - before->first);
    const double along = before->second + (after->second - before->second) * (span > 0 ? (timeUs - before->first) / span : 0);
    double point[3];
    path.PointAt(along, point);
    at = Coord3D(static_cast<float>(point[0]), static_cast<float>(point[1]), static_cast<float>(point[2]));
    return true;
}

// Takes only `fixLock`, so the sampler, which calls this every millisecond, does not wait for a
// port write made under `lock`.
Coord3D GrblMachine::GetPosition()
{
    std::lock_guard<std::mutex> guard(fixLock);
    // On the jogs' path where there is one: round a corner as the machine goes.
    if (!path.Empty() && !alongs.empty())
        return OnPathAt(GetClock().NowUs());
    // Carried on from the last report by its speed: reports come at 30 Hz,
    // the delay line samples every millisecond.
    const double ageS = std::min(EXTRAPOLATE_S, std::max(0.0, (NowMs() - fixMs) / 1000.0));
    return Coord3D(static_cast<float>(fixPosition.x + fixVelocity.x * ageS),
                   static_cast<float>(fixPosition.y + fixVelocity.y * ageS),
                   static_cast<float>(fixPosition.z + fixVelocity.z * ageS));
}

// False before the controller is ready, and also when the line does not fit in the receive buffer
// or cannot be written; it is not kept for later.
bool GrblMachine::Unlock()
{
    std::lock_guard<std::mutex> guard(lock);
    if (phase != Phase::Ready)
        return false;
    Log("unlocking ($X), as asked");
    return SendLineLocked("$X\n", LineKind::Command);
}

// The line counts as a command and not as motion, so IsMoving learns of the homing from the
// reported state.
bool GrblMachine::Home()
{
    std::lock_guard<std::mutex> guard(lock);
    if (phase != Phase::Ready)
        return false;
    Log("homing ($H), as asked");
    return SendLineLocked("$H\n", LineKind::Command);
}

std::string GrblMachine::GetState()
{
    std::lock_guard<std::mutex> guard(lock);
    return state;
}

// Empty until the first banner has come; after that the last controller's details stay, even while
// the port is closed.
std::string GrblMachine::Describe()
{
    std::lock_guard<std::mutex> guard(lock);
    if (version.empty())
        return "";
    return version + ", " + std::to_string(plannerBlocks) + " blocks, " + std::to_string(rxBytes) + " bytes";
}
