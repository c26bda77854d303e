#include "machine/linuxcnc/LinuxCNCMachine.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <vector>

#include <wx/intl.h>

#include "machine/GCodeLine.h"
#include "util/LogQueue.h"

namespace {

constexpr char AXIS_LETTERS[] = {'X', 'Y', 'Z'};
constexpr int STATUS_EVERY_MS = 20;
constexpr int MOTION_WINDOW_MS = 50;
constexpr double STILL_SPEED = 0.1;    // units per second below which the machine stands still
constexpr int MOVE_START_GRACE_MS = 200; // until an MDI move shows in the status
constexpr double MIN_INCREMENT = 0.0001;  // units: the finest step the command text carries

// A number with a point as decimal separator whatever the locale says.
std::string Number(double value)
{
    char text[64];
    const auto result = std::to_chars(text, text + sizeof text, value, std::chars_format::fixed, 4);
    return result.ec == std::errc() ? std::string(text, result.ptr) : std::string("0");
}

float Axis(const Coord3D& c, int axis)
{
    return axis == 0 ? c.x : axis == 1 ? c.y : c.z;
}

} // namespace

LinuxCNCMachine::LinuxCNCMachine(LinuxCNCSettings linkSettings) : settings(std::move(linkSettings))
{
    poller = std::thread([this] { Poll(); });
    Start(TICK_MS, wxTIMER_CONTINUOUS);
}

LinuxCNCMachine::~LinuxCNCMachine()
{
    Stop();
    StopSampler();
    stopPolling.store(true);
    if (poller.joinable())
        poller.join();
    {
        std::lock_guard<std::mutex> guard(commandLock);
        // LinuxCNC keeps a continuous jog running after its client went.
        if (link.IsOpen())
            StopJogsLocked(true);
    }
    link.Close();
}

long long LinuxCNCMachine::NowMs() const
{
    return std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - epoch).count();
}

void LinuxCNCMachine::Notify()
{
    if (!link.IsOpen() && NowMs() >= nextAttemptMs)
        TryConnect();
    ReportConnection(link.IsOpen());
}

void LinuxCNCMachine::TryConnect()
{
    // A host that does not answer holds the window for the connect time-out:
    // not on every tick.
    nextAttemptMs = NowMs() + 250;
    std::string reason;
    if (!link.Open(settings, reason)) {
        if (link.IsOpen() || reason.rfind("no LinuxCNC server", 0) == 0)
            return; // nothing there yet: the usual state until it starts
        if (reason != lastConnectFailure)
            QueueLogText("LinuxCNC: " + wxString::FromUTF8(reason));
        lastConnectFailure = reason;
        nextAttemptMs = NowMs() + 2000;
        return;
    }
    lastConnectFailure.clear();
    {
        std::lock_guard<std::mutex> guard(commandLock);
        mode.clear();
        // A jog may still run from before the connection dropped.
        StopJogsLocked(true);
    }
    std::string word;
    if (!link.GetWord("machine", word) || word != "ON")
        QueueLogText(_("LinuxCNC: the machine is off; it moves once it is switched on"));
    bool homed = true;
    for (int joint = 0; joint < AXES; ++joint)
        homed = homed && link.GetWord("joint_homed " + std::to_string(joint), word) && word == "YES";
    if (!homed)
        QueueLogText(_("LinuxCNC: the machine is not homed; jogs are refused until it is"));
}

bool LinuxCNCMachine::EnterModeLocked(const std::string& wanted)
{
    if (mode == wanted)
        return true;
    mode.clear();
    if (wanted == "MANUAL") {
        if (!link.Set("mode manual") || !link.Set("teleop_enable on"))
            return false;
    } else if (!link.Set("mode " + wanted)) {
        return false;
    }
    mode = wanted;
    return true;
}

void LinuxCNCMachine::StopJogsLocked(bool all)
{
    for (int axis = 0; axis < AXES; ++axis) {
        if (all || jogSpeed[axis] != 0)
            link.Set(std::string("jog_stop ") + AXIS_LETTERS[axis]);
        jogSpeed[axis] = 0;
    }
    jogging.store(false);
}

bool LinuxCNCMachine::SetVelocity(const Coord3D& velocity)
{
    lastVelocityMs.store(NowMs());
    if (!link.IsOpen())
        return false;
    std::lock_guard<std::mutex> guard(commandLock);
    const bool any = velocity.x != 0 || velocity.y != 0 || velocity.z != 0;
    if (any && !EnterModeLocked("MANUAL"))
        return false;
    bool ok = true;
    bool running = false;
    for (int axis = 0; axis < AXES; ++axis) {
        const float speed = Axis(velocity, axis);
        if (speed != 0) {
            ok = JogLocked(axis, speed) && ok;
        } else if (jogSpeed[axis] != 0) {
            ok = link.Set(std::string("jog_stop ") + AXIS_LETTERS[axis]) && ok;
            jogSpeed[axis] = 0;
        }
        running = running || jogSpeed[axis] != 0;
    }
    jogging.store(running);
    if (!ok)
        mode.clear(); // perhaps changed behind our back: set it again next time
    return ok;
}

bool LinuxCNCMachine::JogLocked(int axis, float speed)
{
    if (settings.boundedJogs)
        return RenewLeadLocked(axis, speed);
    if (speed == jogSpeed[axis])
        return true; // a continuous jog runs on by itself
    // A running jog takes a new speed without a stop.
    const bool sent = link.Set(std::string("jog ") + AXIS_LETTERS[axis] + " " + Number(speed));
    jogSpeed[axis] = sent ? speed : 0;
    return sent;
}

bool LinuxCNCMachine::RenewLeadLocked(int axis, float speed)
{
    const double here = Axis(position.load(), axis);
    // A stopped axis's jog ends where it stands.
    if (jogSpeed[axis] == 0)
        jogEnd[axis] = here;
    const double wanted = here + speed / 60.0 * LEAD_MS / 1000.0;
    double step = wanted - jogEnd[axis];
    // LinuxCNC takes the direction from the speed's sign and adds the
    // increment to the jog's last end; the speed is the most it may go.
    // The smallest increment sent keeps a new speed from being lost.
    if (std::fabs(step) < MIN_INCREMENT) {
        if (speed == jogSpeed[axis])
            return true;
        step = speed > 0 ? MIN_INCREMENT : -MIN_INCREMENT;
    }
    // The end moves by the increment as the text carries it.
    const double increment = std::max(MIN_INCREMENT, std::round(std::fabs(step) / MIN_INCREMENT) * MIN_INCREMENT);
    const float signedSpeed = step > 0 ? std::fabs(speed) : -std::fabs(speed);
    const bool sent = link.Set(std::string("jog_incr ") + AXIS_LETTERS[axis] + " " + Number(signedSpeed) + " " +
                               Number(increment));
    if (sent) {
        jogEnd[axis] += step > 0 ? increment : -increment;
        jogSpeed[axis] = speed;
    } else {
        jogSpeed[axis] = 0;
    }
    return sent;
}

void LinuxCNCMachine::RefreshVelocity()
{
    Machine::RefreshVelocity();
    lastVelocityMs.store(NowMs());
    if (!settings.boundedJogs || !jogging.load() || !link.IsOpen())
        return;
    // An incremental jog ends a lead ahead: each refresh carries it on.
    std::lock_guard<std::mutex> guard(commandLock);
    for (int axis = 0; axis < AXES; ++axis)
        if (jogSpeed[axis] != 0)
            RenewLeadLocked(axis, jogSpeed[axis]);
}

bool LinuxCNCMachine::MoveTo(const Coord3D& target, float feed)
{
    if (!link.IsOpen())
        return false;
    std::lock_guard<std::mutex> guard(commandLock);
    StopJogsLocked(false);
    if (!EnterModeLocked("MDI"))
        return false;
    // In machine coordinates, as positions are read: an MDI line without
    // G53 would run in the active work offset.
    if (!link.Set("mdi G53 " + GCodeMoveLine(target, feed))) {
        mode.clear();
        return false;
    }
    moveSentMs.store(NowMs());
    programBusy.store(true);
    return true;
}

bool LinuxCNCMachine::AbortMove()
{
    if (!link.IsOpen())
        return false;
    std::lock_guard<std::mutex> guard(commandLock);
    // A program the user runs in LinuxCNC's own screens is not ours to end.
    if (!programBusy.load() && NowMs() - moveSentMs.load() >= MOVE_START_GRACE_MS)
        return true;
    if (!link.Set("abort"))
        return false;
    moveSentMs.store(-1000000);
    programBusy.store(false);
    return true;
}

bool LinuxCNCMachine::IsConnected()
{
    return link.IsOpen();
}

bool LinuxCNCMachine::IsLinkOpen()
{
    return link.IsOpen();
}

bool LinuxCNCMachine::IsMoving()
{
    if (!link.IsOpen())
        return false;
    return NowMs() - moveSentMs.load() < MOVE_START_GRACE_MS || programBusy.load() || inMotion.load() ||
           jogging.load();
}

Coord3D LinuxCNCMachine::GetPosition()
{
    return position.load();
}

void LinuxCNCMachine::Poll()
{
    while (!stopPolling.load()) {
        if (link.IsOpen())
            PollOnce();
        // Sleeps between reads: about a millisecond, never a busy wait.
        std::this_thread::sleep_for(std::chrono::milliseconds(link.IsOpen() ? 1 : 5));
    }
}

void LinuxCNCMachine::PollOnce()
{
    std::vector<double> values;
    const long long now = NowMs();
    if (link.GetNumbers("abs_act_pos", values) && values.size() >= 3) {
        const Coord3D here(static_cast<float>(values[0]), static_cast<float>(values[1]),
                           static_cast<float>(values[2]));
        position.store(here);
        if (windowStartMs < 0) {
            windowStart = here;
            windowStartMs = now;
        } else if (now - windowStartMs >= MOTION_WINDOW_MS) {
            const double seconds = (now - windowStartMs) / 1000.0;
            const double distance = std::sqrt(std::pow(here.x - windowStart.x, 2) + std::pow(here.y - windowStart.y, 2) +
                                              std::pow(here.z - windowStart.z, 2));
            inMotion.store(distance / seconds > STILL_SPEED);
            windowStart = here;
            windowStartMs = now;
        }
    }
    if (now >= nextStatusMs) {
        nextStatusMs = now + STATUS_EVERY_MS;
        std::string status;
        if (link.GetWord("program_status", status))
            programBusy.store(status != "IDLE");
        // What LinuxCNC refused (a move beyond a limit, say) is read once;
        // it may report the same refusal twice in a row.
        std::string error;
        if (link.GetText("error", error) && error != "ok" && error != "OK" &&
            (error != lastError || now - lastErrorMs > 1000)) {
            QueueLogText("LinuxCNC: " + wxString::FromUTF8(error));
            lastError = error;
            lastErrorMs = now;
        }
    }
    // The watchdog: a stalled program must not leave the machine running.
    if (jogging.load() && now - lastVelocityMs.load() > WATCHDOG_MS) {
        std::lock_guard<std::mutex> guard(commandLock);
        if (jogging.load() && NowMs() - lastVelocityMs.load() > WATCHDOG_MS && link.IsOpen()) {
            StopJogsLocked(false);
            watchdogStops.fetch_add(1);
            QueueLogText(_("LinuxCNC: a jog was stopped because its velocity commands stopped"));
        }
    }
}
