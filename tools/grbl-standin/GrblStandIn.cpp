/*
 * Plays a grbl or grblHAL motion controller behind a pseudo-terminal, so that a client can talk to
 * it as to a serial port. Once started, a clock task calls Service(), which passes bytes from the
 * terminal into a receive buffer, runs whole lines from it, queues their moves in a planner and
 * advances the simulated position by the time gone by. Realtime bytes skip the buffer and act at
 * once. Replies gather in one output text and are written at the end of each round. Position and
 * state name are guarded by one mutex, as other threads may ask for them.
 */
#include "tools/grbl-standin/GrblStandIn.h"

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <sstream>

#include <fcntl.h>
#include <poll.h>
#include <termios.h>
#include <unistd.h>

namespace {

constexpr double JUNCTION_DEVIATION = 0.01; // mm, grbl's default $11
constexpr double HOMING_RATE = 1500 / 60.0;  // mm per second

double Distance(const double a[3], const double b[3])
{
    return std::sqrt((a[0] - b[0]) * (a[0] - b[0]) + (a[1] - b[1]) * (a[1] - b[1]) + (a[2] - b[2]) * (a[2] - b[2]));
}

std::string Fixed(double value, int digits = 3)
{
    char text[64];
    std::snprintf(text, sizeof text, "%.*f", digits, value);
    return text;
}

std::string Upper(std::string text)
{
    // toupper() is undefined for negative values, which a plain char above 0x7F can be, hence the
    // cast first.
    for (char& c : text)
        c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    return text;
}

} // namespace

// The two capacities are both reported to the client and enforced: 100 blocks and 1024 bytes for
// grblHAL, 15 and 128 otherwise. parsedEnd, where the last accepted move ends, starts at the
// position, so a first relative move counts from there.
GrblStandIn::GrblStandIn(GrblStandInConfig settings, Clock& time)
    : config(settings), clock(time), blocksCapacity(settings.hal ? 100 : 15), rxCapacity(settings.hal ? 1024 : 128)
{
    std::copy(config.start, config.start + 3, position);
    std::copy(config.start, config.start + 3, parsedEnd);
}

GrblStandIn::~GrblStandIn()
{
    Stop();
}

// On failure the terminal may already be open; Stop() closes it.
bool GrblStandIn::Start(std::string& error)
{
    master = posix_openpt(O_RDWR | O_NOCTTY);
    if (master < 0 || grantpt(master) != 0 || unlockpt(master) != 0) {
        error = std::string("no pseudo-terminal: ") + std::strerror(errno);
        return false;
    }
    portPath = ptsname(master);
    // ReadInput() reads until nothing is left, so a blocking terminal would halt the whole service
    // round there.
    fcntl(master, F_SETFL, fcntl(master, F_GETFL) | O_NONBLOCK);
    // Boot state and step time must be set before the task exists, since its first round uses
    // both.
    Boot(false);
    lastStepUs = clock.NowUs();
    task = clock.Every(std::chrono::milliseconds(1), [this] { Service(); }, "tw-grbl-standin");
    return true;
}

// The task goes first because its rounds use the terminal that is closed next. A second call finds
// no task and no descriptor and does nothing.
void GrblStandIn::Stop()
{
    if (task)
        task->Stop();
    task.reset();
    if (master >= 0)
        close(master);
    master = -1;
}

void GrblStandIn::GetPosition(double machine[3]) const
{
    std::lock_guard<std::mutex> guard(shown);
    std::copy(position, position + 3, machine);
}

std::string GrblStandIn::State() const
{
    std::lock_guard<std::mutex> guard(shown);
    return state;
}

void GrblStandIn::SetState(const std::string& name)
{
    std::lock_guard<std::mutex> guard(shown);
    state = name;
}

// Queued blocks count as motion even at speed 0, so a reset during a hold with moves left still
// raises the alarm.
bool GrblStandIn::Moving() const
{
    return speedNow > 0 || !planner.empty() || homing;
}

// Runs at start, on a soft reset and when a client opens a board that is not grblHAL. Position and
// homed survive; queue and unread input do not. A reset in motion gives alarm 3; one at rest
// leaves an alarm only where homing is required and not yet done.
void GrblStandIn::Boot(bool resetWhileMoving)
{
    planner.clear();
    rx.clear();
    speedNow = 0;
    speed.store(0);
    cancelling = holding = stuck = homing = false;
    {
        std::lock_guard<std::mutex> guard(shown);
        // The dropped moves will not be made, so later relative moves must count from where the
        // machine really is.
        std::copy(position, position + 3, parsedEnd);
    }
    if (resetWhileMoving) {
        alarm = true;
        Say("ALARM:3");
    } else {
        alarm = config.needsHoming && !homed;
    }
    SetState(alarm ? "Alarm" : "Idle");
    // Until this time has come no line is run and '?' gets no answer.
    bannerAtMs = NowMs() + config.bannerDelayMs;
}

void GrblStandIn::Say(const std::string& text)
{
    tx += text + "\r\n";
}

void GrblStandIn::Flush()
{
    while (!tx.empty()) {
        // A write may take only part of the text, so just the part written is removed and the rest
        // keeps its order.
        const ssize_t wrote = write(master, tx.data(), tx.size());
        if (wrote <= 0)
            return; // the client does not read: kept for later
        tx.erase(0, static_cast<size_t>(wrote));
    }
}

// The order matters: a newly opened port boots before its input is read, so the boot cannot wipe
// the client's first bytes. Lines run before the step, so a new move starts in the same round, and
// the flush comes last to send that round's replies.
void GrblStandIn::Service()
{
    Connection();
    // With reading off, bytes wait in the terminal, realtime ones too, while motion and output go
    // on.
    if (reading.load())
        ReadInput();
    if (bannerAtMs >= 0 && NowMs() >= bannerAtMs) {
        bannerAtMs = -1;
        Say(config.hal ? "GrblHAL 1.1f ['$' or '$HELP' for help]" : "Grbl 1.1h ['$' for help]");
        if (alarm)
            Say("[MSG:'$H'|'$X' to unlock]");
    }
    if (bannerAtMs < 0)
        RunLines();
    const long long nowUs = clock.NowUs();
    Step((nowUs - lastStepUs) / 1e6);
    lastStepUs = nowUs;
    Flush();
}

void GrblStandIn::Connection()
{
    // A client has the port once it set the terminal raw and has not hung
    // up. An Arduino-class board restarts when its port opens; grblHAL's
    // boards do not.
    pollfd waiting{master, POLLOUT, 0};
    poll(&waiting, 1, 0);
    termios settings{};
    const bool raw = tcgetattr(master, &settings) == 0 && (settings.c_lflag & (ECHO | ICANON)) == 0;
    const bool now = raw && (waiting.revents & POLLHUP) == 0;
    // Only the change from absent to present boots the board; later rounds with the same client
    // leave it alone.
    if (now && !connected && !config.hal)
        Boot(false);
    if (!now && connected) {
        // Ready for the next client as a fresh terminal is: canonical, echoing.
        settings.c_lflag |= ECHO | ICANON;
        // Otherwise the raw flags left by the last client would make the next one count as
        // connected before it had set up the port.
        tcsetattr(master, TCSANOW, &settings);
        // Replies meant for the client that left must not reach the next one.
        tx.clear();
    }
    connected = now;
}

// Realtime bytes are picked out wherever they stand, even inside a line, and take no room in the
// buffer. Other bytes that find it full are lost and counted: with 128 held, the 129th is dropped.
void GrblStandIn::ReadInput()
{
    char buffer[2048];
    for (;;) {
        const ssize_t got = read(master, buffer, sizeof buffer);
        if (got <= 0)
            return;
        for (ssize_t i = 0; i < got; ++i) {
            const unsigned char byte = static_cast<unsigned char>(buffer[i]);
            if (byte == '?' || byte == '!' || byte == '~' || byte == 0x18 || byte >= 0x80) {
                Realtime(byte);
            } else if (rx.size() < static_cast<size_t>(rxCapacity)) {
                rx += static_cast<char>(byte);
            } else {
                overflows.fetch_add(1);
            }
        }
    }
}

void GrblStandIn::Realtime(unsigned char byte)
{
    if (byte == '?') {
        if (bannerAtMs < 0)
            Say(Status());
    } else if (byte == 0x85) {
        // Jog cancel: a jog decelerates to a stop and the jogs the planner
        // holds are dropped. Lines still in the receive buffer stay there.
        if (State() == "Jog" && !cancelling) {
            // The planner is emptied here, but Step() still brakes along the last direction and
            // sets parsedEnd once the machine stands.
            cancelling = true;
            planner.clear();
        }
    } else if (byte == 0x18) {
        // A stuck machine has speed 0 and an empty planner, so Moving() alone would miss it.
        Boot(Moving() || stuck);
    } else if (byte == '!') {
        // grblHAL takes no feed hold during a jog.
        if (!(config.hal && State() == "Jog") && Moving() && !alarm)
            holding = true;
    } else if (byte == '~') {
        holding = false;
    }
}

void GrblStandIn::RunLines()
{
    // Nothing new is taken while a cancel or homing is under way.
    while (!cancelling && !homing && !stuck) {
        const size_t end = rx.find('\n');
        if (end == std::string::npos)
            return;
        std::string line = rx.substr(0, end);
        if (!line.empty() && line.back() == '\r')
            line.pop_back();
        // False means the planner is full. The line then stays in the buffer, unanswered and still
        // using its room, and is tried again next round; this is what holds back a client that
        // sends too fast.
        if (!RunLine(line))
            return;
        rx.erase(0, end + 1);
        // Counts lines answered with an error as well, and "$H" before its "ok".
        linesRun.fetch_add(1);
    }
}

// Returns false only when the planner has no room; a refused or faulty line is answered with an
// error and returns true, so that it leaves the buffer.
bool GrblStandIn::RunLine(const std::string& raw)
{
    std::string line;
    for (char c : raw)
        if (c != ' ')
            line += c;
    line = Upper(line);
    if (line.empty()) {
        Say("ok");
        return true;
    }
    if (line == "$I") {
        Say(config.hal ? "[VER:1.1f.20211012:]" : "[VER:1.1h.20190825:]");
        Say(std::string("[OPT:") + (config.hal ? "VNMSL," : "V,") + std::to_string(blocksCapacity) + "," +
            std::to_string(rxCapacity) + "]");
        Say("ok");
        return true;
    }
    if (line == "$$") {
        Say("$0=10");
        Say("$1=25");
        Say(std::string("$10=") + (config.reportWork ? "0" : "1"));
        Say("$11=0.010");
        Say("$13=0");
        Say("$20=0");
        Say("$21=0");
        Say(std::string("$22=") + (config.needsHoming ? "1" : "0"));
        for (int axis = 0; axis < 3; ++axis)
            Say("$" + std::to_string(110 + axis) + "=" + Fixed(config.maxRate));
        for (int axis = 0; axis < 3; ++axis)
            Say("$" + std::to_string(120 + axis) + "=" + Fixed(config.accel));
        for (int axis = 0; axis < 3; ++axis)
            Say("$" + std::to_string(130 + axis) + "=1000.000");
        Say("ok");
        return true;
    }
    if (line == "$X") {
        // grblHAL stays locked here until "$H" has succeeded; plain grbl may be unlocked unhomed.
        if (alarm && config.hal && config.needsHoming && !homed) {
            Say("error:46");
            return true;
        }
        if (alarm)
            Say("[MSG:Caution: Unlocked]");
        alarm = false;
        SetState("Idle");
        Say("ok");
        return true;
    }
    if (line == "$H") {
        if (!config.needsHoming) {
            Say("error:5");
            return true;
        }
        // Stops RunLines() from taking further lines until Step() reaches home and sends the
        // reply.
        homing = true;
        alarm = false;
        SetState("Home");
        return true; // "ok" once it is home
    }
    // Must come before the general '$' case, which would answer "ok" to a jog without moving.
    if (line.rfind("$J=", 0) == 0)
        return Jog(line.substr(3));
    if (line[0] == '$') {
        // Settings are acknowledged but not stored, so "$$" goes on showing the configured values.
        Say(line.find('=') != std::string::npos ? "ok" : "error:3");
        return true;
    }
    return GCode(line);
}

// Collects all words first and works out the target afterwards, so their order in the line is
// free. No modes carry over: each line starts absolute and in millimetres. With parsedEnd X 5 and
// work offset 2, X10 goes to 12, G91X10 to 15 and G53X10 to 10.
bool GrblStandIn::ParseMotion(const std::string& words, bool jog, Block& block, int& error)
{
    bool relative = false, machine = false, given[3] = {}, feedGiven = false, rapid = false, feedMove = false;
    double value[3] = {}, feed = 0, scale = 1;
    size_t i = 0;
    while (i < words.size()) {
        const char letter = words[i++];
        const size_t start = i;
        while (i < words.size() && (std::isdigit(static_cast<unsigned char>(words[i])) || words[i] == '.' ||
                                    words[i] == '-' || words[i] == '+'))
            ++i;
        if (start == i) {
            error = 2;
            return false;
        }
        const double number = std::atof(words.substr(start, i - start).c_str());
        if (letter == 'G') {
            if (number == 91) relative = true;
            else if (number == 90) relative = false;
            else if (number == 53) machine = true;
            else if (number == 21) scale = 1;
            else if (number == 20) scale = 25.4;
            else if (number == 0 && !jog) rapid = true;
            else if (number == 1 && !jog) feedMove = true;
            else {
                error = jog ? 16 : 20;
                return false;
            }
        } else if (letter == 'X' || letter == 'Y' || letter == 'Z') {
            value[letter - 'X'] = number;
            given[letter - 'X'] = true;
        } else if (letter == 'F') {
            feed = number;
            feedGiven = true;
        } else {
            error = jog ? 16 : 20;
            return false;
        }
    }
    if (jog && !feedGiven) {
        error = 22;
        return false;
    }
    if (!jog && !rapid && !feedMove) {
        block.jog = false;
        // GCode() queues only blocks with a positive feed, so a line such as G90 gets its "ok"
        // without a move.
        block.feed = -1; // no motion in the line
        return true;
    }
    if (!jog && feedMove && !feedGiven) {
        error = 22;
        return false;
    }
    for (int axis = 0; axis < 3; ++axis) {
        const double v = value[axis] * scale;
        if (!given[axis])
            block.target[axis] = parsedEnd[axis];
        else if (relative && !machine)
            block.target[axis] = parsedEnd[axis] + v;
        else if (machine)
            block.target[axis] = v;
        else
            block.target[axis] = v + config.workOffset[axis];
    }
    // Words give mm per minute, blocks hold mm per second: F600 becomes 10, or less if maxRate is
    // lower. Under G20 the feed is scaled like the distances.
    block.feed = std::min(rapid ? config.maxRate : feed * scale, config.maxRate) / 60.0;
    block.jog = jog;
    if (!(block.feed > 0)) {
        error = 4;
        return false;
    }
    return true;
}

bool GrblStandIn::Jog(const std::string& words)
{
    if (alarm || State() == "Home" || State() == "Run" || holding) {
        Say("error:8");
        return true;
    }
    // Checked before parsing, so a waiting line is resolved against parsedEnd only when it can be
    // queued.
    if (planner.size() >= static_cast<size_t>(blocksCapacity))
        return false;
    Block block{};
    int error = 0;
    if (!ParseMotion(words, true, block, error)) {
        Say("error:" + std::to_string(error));
        return true;
    }
    planner.push_back(block);
    // The next relative jog adds to the end of the queue, not to where the machine is at the
    // moment.
    std::copy(block.target, block.target + 3, parsedEnd);
    SetState("Jog");
    Say("ok");
    return true;
}

bool GrblStandIn::GCode(const std::string& words)
{
    if (alarm || State() == "Jog") {
        Say("error:9");
        return true;
    }
    if (planner.size() >= static_cast<size_t>(blocksCapacity))
        return false;
    Block block{};
    int error = 0;
    if (!ParseMotion(words, false, block, error)) {
        Say("error:" + std::to_string(error));
        return true;
    }
    if (block.feed > 0) {
        planner.push_back(block);
        std::copy(block.target, block.target + 3, parsedEnd);
        SetState("Run");
    }
    Say("ok");
    return true;
}

std::string GrblStandIn::Status()
{
    double at[3];
    GetPosition(at);
    std::string report = "<" + State() + "|";
    if (config.reportWork)
        report += "WPos:" + Fixed(at[0] - config.workOffset[0]) + "," + Fixed(at[1] - config.workOffset[1]) + "," +
                  Fixed(at[2] - config.workOffset[2]);
    else
        report += "MPos:" + Fixed(at[0]) + "," + Fixed(at[1]) + "," + Fixed(at[2]);
    // Free blocks and free bytes, not used ones: 28 bytes waiting out of 128 show as 100.
    report += "|Bf:" + std::to_string(blocksCapacity - static_cast<int>(planner.size())) + "," +
              std::to_string(rxCapacity - static_cast<int>(rx.size()));
    report += "|FS:" + Fixed(speedNow * 60, 0) + ",0";
    // The work offset only now and then, as the controllers send it.
    if (reportsSinceOffset++ % 10 == 0)
        report += "|WCO:" + Fixed(config.workOffset[0]) + "," + Fixed(config.workOffset[1]) + "," +
                  Fixed(config.workOffset[2]);
    return report + ">";
}

void GrblStandIn::Step(double seconds)
{
    // After a late round the motion lags instead of leaping; time beyond 10 ms is not made up.
    seconds = std::min(seconds, 0.01);
    const double a = config.accel;
    double at[3];
    GetPosition(at);
    if (homing) {
        const double home[3] = {0, 0, 0};
        const double left = Distance(at, home);
        const double step = HOMING_RATE * seconds;
        // Also catches a distance of 0, which the other branch would divide by.
        if (left <= step) {
            std::copy(home, home + 3, at);
            homing = false;
            homed = true;
            std::copy(home, home + 3, parsedEnd);
            SetState("Idle");
            Say("ok");
        } else {
            for (int i = 0; i < 3; ++i)
                at[i] += (home[i] - at[i]) / left * step;
        }
        speedNow = homing ? HOMING_RATE : 0;
    } else if (cancelling || holding) {
        // Decelerates along the way it goes.
        speedNow = std::max(0.0, speedNow - a * seconds);
        for (int i = 0; i < 3; ++i)
            at[i] += direction[i] * speedNow * seconds;
        if (speedNow == 0 && cancelling) {
            cancelling = false;
            // The cancelled targets were never reached, so the next relative jog starts from the
            // stopping point.
            std::copy(at, at + 3, parsedEnd);
            if (config.stuckAfterCancel)
                stuck = true; // stays in Jog at feed 0 until a reset
            else
                SetState("Idle");
        } else if (speedNow == 0 && holding) {
            SetState("Hold");
        }
    } else if (!planner.empty()) {
        const Block& first = planner.front();
        double toFirst = Distance(at, first.target);
        double remaining = toFirst;
        for (size_t b = 1; b < planner.size(); ++b)
            remaining += Distance(planner[b - 1].target, planner[b].target);
        if (toFirst > 1e-9)
            for (int i = 0; i < 3; ++i)
                direction[i] = (first.target[i] - at[i]) / toFirst;
        // The highest speed from which the machine can still stop at the end of the whole queue.
        // With acceleration 200 and 1 mm left it is sqrt(2 * 200 * 1) = 20 mm/s, so a queue that
        // runs low slows the motion.
        double allowed = std::min(first.feed, std::sqrt(2 * a * remaining));
        if (planner.size() > 1) {
            // The corner into the next block, as grbl's junction deviation
            // allows it.
            const Block& next = planner[1];
            const double length = Distance(first.target, next.target);
            // The cosine has its sign turned: -1 is straight on, 0 a right angle, 1 a full
            // reversal. A next block without length counts as straight on.
            double cosTheta = -1;
            if (length > 1e-9) {
                cosTheta = 0;
                for (int i = 0; i < 3; ++i)
                    cosTheta -= direction[i] * (next.target[i] - first.target[i]) / length;
            }
            double corner = std::min(first.feed, next.feed);
            if (cosTheta > 0.999999) {
                corner = 0;
            } else if (cosTheta > -0.999999) {
                // For a right angle sinHalf is 0.707 and the quotient 2.414, so acceleration 500
                // allows sqrt(500 * 0.01 * 2.414), about 3.5 mm/s. Straight on would divide by
                // zero, hence the limit above.
                const double sinHalf = std::sqrt(0.5 * (1 - cosTheta));
                corner = std::min(corner, std::sqrt(a * JUNCTION_DEVIATION * sinHalf / (1 - sinHalf)));
            }
            // Speed may be higher before the corner by what braking over toFirst takes off again.
            allowed = std::min(allowed, std::sqrt(corner * corner + 2 * a * toFirst));
        }
        speedNow = speedNow < allowed ? std::min(allowed, speedNow + a * seconds) : std::max(allowed, speedNow - a * seconds);
        double travel = speedNow * seconds;
        // Travel left over at a block's end goes into the next, so short blocks do not cost a
        // round each: 0.05 mm with 0.02 to go leaves 0.03. A block of no length is dropped here
        // before any division.
        while (travel > 0 && !planner.empty()) {
            const double left = Distance(at, planner.front().target);
            if (travel >= left) {
                std::copy(planner.front().target, planner.front().target + 3, at);
                travel -= left;
                planner.pop_front();
            } else {
                for (int i = 0; i < 3; ++i)
                    at[i] += (planner.front().target[i] - at[i]) / left * travel;
                travel = 0;
            }
        }
        if (planner.empty()) {
            speedNow = 0;
            if (!alarm)
                SetState("Idle");
        }
    } else {
        speedNow = 0;
        // A stuck machine must keep showing Jog, and a finished hold keeps showing Hold.
        if (!alarm && !stuck && State() != "Hold")
            SetState("Idle");
    }
    // With nothing left to resume the hold ends by itself; otherwise Jog() would go on refusing.
    if (holding && State() == "Hold" && !Moving())
        holding = false;
    speed.store(speedNow * 60);
    double held = 0;
    for (size_t b = 0; b < planner.size(); ++b)
        held += Distance(b == 0 ? at : planner[b - 1].target, planner[b].target);
    queued.store(held);
    // Locked only now, after work on a copy, because State() and SetState() take the same mutex
    // and a std::mutex must not be locked twice by one thread.
    std::lock_guard<std::mutex> guard(shown);
    std::copy(at, at + 3, position);
}
