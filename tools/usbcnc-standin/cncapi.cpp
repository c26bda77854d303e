// A stand-in for Eding CNC's client library cncapi.dll: the calls the
// USBCNC link makes, over a simulated machine, plus hooks through which tests
// set the state number, make a call fail, count calls and learn whether two
// calls were ever inside the library at once.
#include <atomic>
#include <chrono>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <map>
#include <mutex>
#include <set>
#include <sstream>
#include <string>
#include <thread>

#include "machine/usbcnc/CncApi.h"

#ifdef _WIN32
#define EXPORT extern "C" __declspec(dllexport)
#else
#define EXPORT extern "C" __attribute__((visibility("default")))
#endif

namespace {

using Clock = std::chrono::steady_clock;

// Everything the simulation knows, guarded by lock. The initial values matter beyond start-up:
// StandInReset assigns a fresh Machine, so they are also the state each reset returns to.
struct Machine
{
    bool connected = false;
    bool tracking = false;
    double position[3] = {0, 0, 0};
    double velocity[3] = {0, 0, 0}; // units per second
    // An axis moves under velocity tracking only while its flag is non-zero.
    int flags[3] = {0, 0, 0};
    bool moveActive = false;
    bool paused = false; // a line's move paused, until the job is aborted
    double target[3] = {0, 0, 0};
    double speed = 0; // units per second
    // Units per minute; a G1 line without an F word runs at this feed, and one with F replaces it.
    double modalFeed = 1000;
    // The moment up to which position has been worked out; Advance moves it on.
    Clock::time_point last = Clock::now();
    // A value of 0 or more replaces the computed state; a negative one leaves State to work it
    // out.
    int forcedState = -1;
    std::set<std::string> failing;
    std::map<std::string, int> counts;
    std::string log;
    double lastTracking[6] = {};
    int lastFlags[6] = {};
    std::string lastLine;
};

// Guards the simulated machine and the record of calls; the library's own
// users are expected to never call in at once, which the overlap counter checks.
std::mutex lock;
Machine machine;
// Atomic and kept outside the lock, because a caller still waiting for the lock already counts as
// being inside.
std::atomic<int> inside{0};
std::atomic<int> overlaps{0};

// 50 units per second is 3000 per minute.
constexpr double RAPID_SPEED = 50; // units per second

// Brings the position up to the present; the caller holds lock. No thread runs the simulation: it
// catches up whenever a call enters. At a speed of 50 with 0.02 s elapsed, the step is one unit
// along the straight line to the target.
void Advance()
{
    const Clock::time_point now = Clock::now();
    const double dt = std::chrono::duration<double>(now - machine.last).count();
    // Moved on even when nothing runs, or the idle time would be added to the first step of the
    // next move.
    machine.last = now;
    if (machine.moveActive) {
        double d[3], length = 0;
        for (int i = 0; i < 3; ++i) {
            d[i] = machine.target[i] - machine.position[i];
            length += d[i] * d[i];
        }
        length = std::sqrt(length);
        const double step = machine.speed * dt;
        // Landing exactly on the target prevents overshoot, and it also catches a zero length
        // before the division below.
        if (length <= step) {
            std::memcpy(machine.position, machine.target, sizeof machine.position);
            machine.moveActive = false;
        } else {
            for (int i = 0; i < 3; ++i)
                machine.position[i] += d[i] / length * step;
        }
    } else if (machine.tracking) {
        for (int i = 0; i < 3; ++i)
            if (machine.flags[i] != 0)
                machine.position[i] += machine.velocity[i] * dt;
    }
}

// The caller holds lock. A forced state wins over everything else, including a missing connection.
int State()
{
    if (machine.forcedState >= 0)
        return machine.forcedState;
    if (!machine.connected)
        return 1;
    // Tracking with all three velocities at zero counts as standing still, so the state is then
    // ready.
    const bool tracked = machine.tracking && (machine.velocity[0] != 0 || machine.velocity[1] != 0 ||
                                              machine.velocity[2] != 0);
    return machine.moveActive || tracked ? CNC_STATE_MOVING : CNC_STATE_READY;
}

// Marks a call inside the library for its duration, counts it and holds the
// caller briefly, so that calls which overlap are seen to.
class Call
{
public:
    // Must be constructed before the caller takes lock: the constructor locks the same
    // non-recursive mutex and would otherwise deadlock. Calls with logged false are still counted,
    // just left out of the log.
    Call(const char* name, bool logged = true)
    {
        // fetch_add returns the count before this call, so anything above zero means another call
        // has not left yet.
        if (inside.fetch_add(1) > 0)
            ++overlaps;
        {
            std::lock_guard<std::mutex> guard(lock);
            ++machine.counts[name];
            if (logged)
                machine.log += machine.log.empty() ? name : std::string(",") + name;
            // Read once on entry; a later StandInSetFailing does not change a call already under
            // way.
            failed = machine.failing.count(name) > 0;
            // Done before the call changes anything, so the time up to now is charged to the old
            // motion and not to the new one.
            Advance();
        }
        // Waits with the lock released, so a second caller can enter and be counted meanwhile.
        const auto until = Clock::now() + std::chrono::microseconds(20);
        while (Clock::now() < until) {
        }
    }
    // The caller's lock guard is declared later and so destroyed first: the lock is free before
    // the call counts as gone.
    ~Call() { inside.fetch_sub(1); }
    bool failed = false;
};

// Starts a move from a line such as "G1 X10 F600", which gives 600 / 60 = 10 units per second.
// Words may come in any order. The machine is changed only after the whole line has been read, so
// a refused line leaves it as it was. The caller holds lock.
bool ParseLine(const std::string& line)
{
    std::istringstream words(line);
    std::string word;
    if (!(words >> word) || (word != "G0" && word != "G1"))
        return false;
    const bool rapid = word == "G0";
    // Axes the line does not name keep their present position.
    double target[3] = {machine.position[0], machine.position[1], machine.position[2]};
    double feed = machine.modalFeed;
    while (words >> word) {
        char* end = nullptr;
        const double value = std::strtod(word.c_str() + 1, &end);
        // A lone letter would convert to 0 without an error, hence the size check. The end check
        // refuses "X1a", and the finite check refuses "Xinf" and "Xnan", which strtod accepts.
        if (word.size() < 2 || *end != '\0' || !std::isfinite(value))
            return false;
        const char axis = word[0];
        if (axis >= 'X' && axis <= 'Z')
            target[axis - 'X'] = value;
        else if (axis == 'F' && value > 0)
            feed = value;
        else
            return false;
    }
    // An F word on a G0 line is checked but has no effect on the speed or the kept feed.
    if (!rapid)
        machine.modalFeed = feed;
    std::memcpy(machine.target, target, sizeof target);
    machine.speed = rapid ? RAPID_SPEED : feed / 60;
    machine.moveActive = true;
    machine.tracking = false;
    return true;
}

// Copies a text into a caller's buffer, cut to fit; returns its full length.
int CopyOut(const std::string& text, char* buffer, int size)
{
    // With size 0 nothing is written, so a caller can ask for the length first. A text of 10
    // characters and a size of 4 give 3 characters plus the terminator, and 10 is returned.
    if (size > 0) {
        const size_t n = std::min(text.size(), static_cast<size_t>(size - 1));
        std::memcpy(buffer, text.data(), n);
        buffer[n] = '\0';
    }
    return static_cast<int>(text.size());
}

} // namespace

EXPORT int CNCAPI_CALL CncConnectServer(const char* iniFile)
{
    Call call("CncConnectServer");
    std::lock_guard<std::mutex> guard(lock);
    // The file is never opened; only a null name is refused.
    if (call.failed || iniFile == nullptr)
        return 0;
    machine.connected = true;
    return CNC_CONNECTED;
}

EXPORT int CNCAPI_CALL CncIsServerConnected()
{
    Call call("CncIsServerConnected");
    std::lock_guard<std::mutex> guard(lock);
    // A forced failure hides the connection without dropping it.
    return machine.connected && !call.failed ? 1 : 0;
}

EXPORT int CNCAPI_CALL CncGetState()
{
    Call call("CncGetState", false);
    std::lock_guard<std::mutex> guard(lock);
    // Polling also drives the simulation, since the Call above has just advanced it.
    return State();
}

EXPORT CNC_CART_DOUBLE CNCAPI_CALL CncGetWorkPosition()
{
    Call call("CncGetWorkPosition", false);
    std::lock_guard<std::mutex> guard(lock);
    return CNC_CART_DOUBLE{machine.position[0], machine.position[1], machine.position[2], 0, 0, 0};
}

EXPORT int CNCAPI_CALL CncRunSingleLine(const char* line)
{
    Call call("CncRunSingleLine");
    std::lock_guard<std::mutex> guard(lock);
    // Kept before the checks, so StandInLastLine shows refused lines too.
    machine.lastLine = line != nullptr ? line : "";
    // ParseLine comes last because it starts the move: it must run only when nothing else refuses
    // the line. A state forced to CNC_STATE_MOVING or above refuses lines as well.
    if (call.failed || machine.paused || State() >= CNC_STATE_MOVING || !ParseLine(machine.lastLine))
        return 1;
    return 0;
}

EXPORT int CNCAPI_CALL CncStartVelocityTracking()
{
    Call call("CncStartVelocityTracking");
    std::lock_guard<std::mutex> guard(lock);
    if (call.failed || !machine.connected || machine.paused)
        return 1;
    machine.tracking = true;
    // Tracking takes over from a line's move, which ends where it is.
    machine.moveActive = false;
    return 0;
}

EXPORT int CNCAPI_CALL CncSetTrackingVelocity(double vx, double vy, double vz, double va, double vb, double vc,
                                              int32_t useX, int32_t useY, int32_t useZ, int32_t useA,
                                              int32_t useB, int32_t useC)
{
    Call call("CncSetTrackingVelocity");
    std::lock_guard<std::mutex> guard(lock);
    const double v[6] = {vx, vy, vz, va, vb, vc};
    const int flags[6] = {useX, useY, useZ, useA, useB, useC};
    // All six values are recorded even when the call is refused; only the first three axes are
    // simulated.
    std::memcpy(machine.lastTracking, v, sizeof v);
    std::memcpy(machine.lastFlags, flags, sizeof flags);
    if (call.failed || !machine.tracking)
        return 1;
    for (int i = 0; i < 3; ++i) {
        machine.velocity[i] = v[i];
        machine.flags[i] = flags[i];
    }
    return 0;
}

EXPORT int CNCAPI_CALL CncStopTracking()
{
    Call call("CncStopTracking");
    std::lock_guard<std::mutex> guard(lock);
    machine.tracking = false;
    // Cleared so that the next tracking starts at rest until a velocity is set.
    for (double& v : machine.velocity)
        v = 0;
    return 0;
}

// The move stops where it is: the stand-in has no deceleration.
EXPORT int CNCAPI_CALL CncPauseJob()
{
    Call call("CncPauseJob");
    std::lock_guard<std::mutex> guard(lock);
    // Only a line's move can be paused; tracking is not affected.
    if (call.failed || !machine.moveActive)
        return 1;
    machine.moveActive = false;
    // Until CncAbortJob clears this, new lines and velocity tracking are refused.
    machine.paused = true;
    return 0;
}

EXPORT int CNCAPI_CALL CncAbortJob()
{
    Call call("CncAbortJob");
    std::lock_guard<std::mutex> guard(lock);
    // The abort takes effect even when the call is set to report a failure.
    machine.moveActive = false;
    machine.paused = false;
    return call.failed ? 1 : 0;
}

#ifndef STANDIN_LEAVE_OUT_JOINT_CONFIG
// Defining STANDIN_LEAVE_OUT_JOINT_CONFIG builds the library without this export, so a client can
// be run against one that lacks it.
EXPORT int CNCAPI_CALL CncGetJointConfig(int joint)
{
    Call call("CncGetJointConfig", false);
    return joint == 0 ? 0 : 1;
}
#endif

// ---- hooks for tests ----

EXPORT void StandInReset()
{
    std::lock_guard<std::mutex> guard(lock);
    // Also drops the connection, forced state and failures. The inside counter is left alone, as
    // calls under way still have to count themselves out.
    machine = Machine();
    overlaps = 0;
}

EXPORT void StandInSetState(int state)
{
    std::lock_guard<std::mutex> guard(lock);
    machine.forcedState = state;
}

EXPORT void StandInSetFailing(const char* name, int failing)
{
    // The name must be the one the exported function passes to Call, spelled exactly.
    std::lock_guard<std::mutex> guard(lock);
    if (failing != 0)
        machine.failing.insert(name);
    else
        machine.failing.erase(name);
}

EXPORT int StandInCallCount(const char* name)
{
    std::lock_guard<std::mutex> guard(lock);
    const auto it = machine.counts.find(name);
    return it == machine.counts.end() ? 0 : it->second;
}

// The calls made since the last reset, in order, separated by commas (the
// frequent position and state queries and CncGetJointConfig left out).
EXPORT int StandInCallLog(char* buffer, int size)
{
    std::lock_guard<std::mutex> guard(lock);
    return CopyOut(machine.log, buffer, size);
}

EXPORT void StandInClearCallLog()
{
    std::lock_guard<std::mutex> guard(lock);
    machine.log.clear();
    // The counts go with the log; the overlap count, last line and last tracking values stay.
    machine.counts.clear();
}

EXPORT void StandInLastTracking(double* velocities, int* flags)
{
    std::lock_guard<std::mutex> guard(lock);
    // Both arrays must have room for six elements.
    std::memcpy(velocities, machine.lastTracking, sizeof machine.lastTracking);
    std::memcpy(flags, machine.lastFlags, sizeof machine.lastFlags);
}

EXPORT int StandInLastLine(char* buffer, int size)
{
    std::lock_guard<std::mutex> guard(lock);
    return CopyOut(machine.lastLine, buffer, size);
}

EXPORT int StandInOverlaps()
{
    return overlaps.load();
}

EXPORT void StandInSetPosition(double x, double y, double z)
{
    std::lock_guard<std::mutex> guard(lock);
    // A move under way is not cancelled: it goes on from here to its old target.
    machine.position[0] = x;
    machine.position[1] = y;
    machine.position[2] = z;
}
