// The link to a controller of the GRBL family (grbl 1.1, grblHAL, FluidNC)
// on a serial port. It has no velocity command: velocities are steered by
// short jogs kept to a horizon (JogHorizon), counted against the
// controller's receive buffer, and ended by the jog cancel (0x85); moves
// are jogs to a target in machine coordinates, ended by the same cancel. A
// task of the link's own, every millisecond of its clock (a thread of its
// own on the real one, a step of a lockstep world), reads the port, polls
// the status at about 30 Hz and tops the jogs up. A controller in alarm is
// reported and left as it is: it is unlocked or homed only when the user
// asks.
#pragma once

#include <atomic>
#include <chrono>
#include <deque>
#include <mutex>
#include <string>
#include <memory>

#include "machine/Machine.h"
#include "machine/grbl/GrblReplies.h"
#include "machine/grbl/JogHorizon.h"
#include "machine/grbl/JogPath.h"
#include "machine/platform/SerialPort.h"

struct GrblSettings
{
    std::string port;   // /dev/ttyUSB0, COM3, a pseudo-terminal
    int baud = 115200;
};

class GrblMachine : public Machine
{
public:
    explicit GrblMachine(GrblSettings settings, Clock& clock = Clock::Real());
    ~GrblMachine() override;

    void Notify() override;
    bool SetVelocity(const Coord3D& velocity) override;
    bool MoveTo(const Coord3D& target, float feed) override;
    bool AbortMove() override;
    bool IsConnected() override;
    bool IsLinkOpen() override;
    bool IsMoving() override;
    Coord3D GetPosition() override;

    // What the user asks of a controller in alarm; the program never sends
    // either on its own. False when no controller is connected.
    bool Unlock();
    bool Home();

    // The controller's state as last reported ("Idle", "Jog", "Alarm", ...),
    // empty before the first report; and what answered on the port.
    std::string GetState();
    std::string Describe();
    // The speed limit the controller sets: its max rates ($110-$112) and
    // what it can stop within the guard's hold at its accelerations
    // ($120-$122), in its units per minute; 0 before its settings are read.
    double GetControllerSpeedLimit();

    static constexpr int TICK_MS = 20;
    static constexpr int POLL_MS = 33;
    static constexpr int BANNER_WAIT_MS = 2500;

protected:
    // Between two status reports, or since the last: the point on the path
    // of the jogs sent that far along it.
    bool PositionReportedAt(long long timeUs, Coord3D& at) const override;

private:
    enum class Phase { Closed, AwaitBanner, Probing, Ready };
    enum class LineKind { Command, Jog, Move };
    struct Sent
    {
        size_t bytes;
        LineKind kind;
        std::string text;
    };

    // One millisecond of the link: the port read, the poll and the tick.
    void Service();
    void TryOpen();
    void LosePort(const std::string& why);
    void HandleLine(const std::string& line);
    void HandleStatus(const GrblStatus& status, long long nowMs);
    void HandleAnswer(bool ok, int code);
    void TickLocked(long long nowMs);
    void CheckStuckLocked(long long nowMs);
    bool SendLineLocked(const std::string& line, LineKind kind);
    bool FitsLocked(const std::string& line) const;
    // Sends the jog cancel and starts waiting for the lines in flight.
    bool CancelLocked();
    bool MotionInFlightLocked() const;
    // A state in which the controller takes no jog or move (a stop, always).
    bool RefusesMotionLocked() const;
    // A move was sent: the path runs from where the machine stands to its
    // target (pendingTarget); the caller holds lock.
    void StartPathToTargetLocked();
    double SpeedLimitLocked() const;
    bool StateMovesLocked() const;
    void ResetLineStateLocked();
    long long NowMs() const;
    double UnitsPerMm() const { return inches ? 1 / 25.4 : 1.0; }

    GrblSettings settings;
    SerialPort port;

    // The port's thread and the commanding threads (the video thread, the
    // window, the watchdog) share the lines in flight, the jog plan and the
    // controller's state: one lock keeps each decision and its send whole.
    std::mutex lock;
    Phase phase = Phase::Closed;
    std::deque<Sent> inFlight;
    size_t inFlightBytes = 0;
    int rxBytes = 128;
    int plannerBlocks = 15;
    std::string version;
    std::string state;
    std::string lastLoggedState;
    bool inches = false;
    double maxRate[3] = {};  // $110-$112, mm per minute
    double accel[3] = {};    // $120-$122, mm per second²
    double workOffset[3] = {};
    Coord3D wanted;          // the velocity the program wants, per minute
    JogHorizon horizon{500, TICK_MS / 1000.0};
    std::string pendingMove; // a move that waits for a cancel to end
    double pendingTarget[3] = {}; // its target, axes not given at the position of the time
    bool cancelling = false; // a cancel waits for the lines in flight
    bool okAfterCancel = false;
    bool awaitIdle = false;  // new jogs wait until the cancel has stopped the machine
    long long cancelAtMs = 0;
    double cancelSpeed = 0;  // per minute
    bool stuckReset = false;
    long long lastMotionMs = 0;
    double lastFeed = 0;
    long long lastReportMs = 0;
    long long lastMotionSentMs = -100000;
    long long bannerDeadlineMs = 0;
    bool resetSentForBanner = false;
    long long nextPollMs = 0;
    long long pollSentMs = -100000;
    bool pollAnswered = true;
    long long nextTickMs = 0;
    long long nextOpenMs = 0;
    std::string lastOpenFailure;
    std::string received;    // the port thread's own: bytes not yet a whole line

    // The sampler reads the last report while the port thread writes it.
    mutable std::mutex fixLock;
    Coord3D fixPosition;
    Coord3D fixVelocity;     // per second, from the last two reports
    long long fixMs = 0;
    bool fixSeen = false;
    // The jogs' path, and how far along it each report of its found the
    // machine, with the report's time.
    JogPath path;
    std::deque<std::pair<long long, double>> alongs;
    double alongSpeed = 0; // per second, from the last report's feed
    // Starts the path where the last report found the machine; the caller
    // holds fixLock.
    void StartPathLocked();
    // The point on the path at a time after a report (at most
    // EXTRAPOLATE_S); the caller holds fixLock.
    Coord3D OnPathAt(long long timeUs) const;

    std::atomic<bool> ready{false};
    std::unique_ptr<PeriodicTask> service;
};
