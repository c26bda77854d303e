// The link to a machine run by LinuxCNC, through its linuxcncrsh text
// server: jogs in teleop manual mode for velocities (incremental jogs that
// reach a short lead ahead and are renewed with every command, or continuous
// ones), MDI lines for moves, and a poller thread that keeps the actual
// position fresh for the 1 ms sampler and stops a jog whose refreshes stopped.
// Positions are read in machine coordinates and moves are sent in them too
// (G53), whatever work offsets (G54..G59.3, G92) the user has set.
#pragma once

#include <atomic>
#include <chrono>
#include <mutex>
#include <string>
#include <thread>

#include "machine/linuxcnc/LinuxCNCLink.h"
#include "machine/Machine.h"

class LinuxCNCMachine : public Machine
{
public:
    explicit LinuxCNCMachine(LinuxCNCSettings settings);
    ~LinuxCNCMachine() override;

    void Notify() override;
    bool SetVelocity(const Coord3D& velocity) override;
    void RefreshVelocity() override;
    bool MoveTo(const Coord3D& target, float feed) override;
    // Aborts an MDI move under way ("set abort"); nothing else is aborted.
    bool AbortMove() override;
    bool IsConnected() override;
    bool IsMoving() override;
    bool IsLinkOpen() override;
    Coord3D GetPosition() override;

    // A running jog with no velocity command or refresh for this long is
    // stopped.
    static constexpr int WATCHDOG_MS = 250;
    static constexpr int TICK_MS = 20;
    // How far ahead of the axis an incremental jog's end lies, in time at
    // the commanded speed: all the motion a dead program can leave behind.
    static constexpr int LEAD_MS = 250;

    // For tests: the link itself, and how many jogs the watchdog stopped.
    LinuxCNCLink& GetLink() { return link; }
    int GetWatchdogStops() const { return watchdogStops.load(); }

private:
    static constexpr int AXES = 3;

    void TryConnect();
    void Poll();
    void PollOnce();
    // Sends jog_stop for every axis that may be jogging (all of them when
    // `all`); the caller holds commandLock.
    void StopJogsLocked(bool all);
    bool EnterModeLocked(const std::string& wanted);
    // Jogs one axis at `speed` (units per minute, not zero) the way the
    // settings ask; the caller holds commandLock.
    bool JogLocked(int axis, float speed);
    // Moves the end of the axis's incremental jog to the lead ahead of where
    // it stands now; the caller holds commandLock.
    bool RenewLeadLocked(int axis, float speed);
    long long NowMs() const;

    LinuxCNCSettings settings;
    LinuxCNCLink link;

    // Keeps one command sequence (mode change, then jogs or an MDI line)
    // whole when the GUI thread, the video thread and the watchdog command
    // at once; the link's own lock is held only per request.
    std::mutex commandLock;
    std::string mode;          // the mode last set, under commandLock
    float jogSpeed[AXES] = {}; // the speed last sent per axis, under commandLock
    // Where each axis's incremental jog ends, as sent, under commandLock:
    // LinuxCNC adds the next increment to it.
    double jogEnd[AXES] = {};
    std::atomic<bool> jogging{false};
    std::atomic<long long> lastVelocityMs{0};
    std::atomic<long long> moveSentMs{-1000000};
    std::atomic<int> watchdogStops{0};

    std::atomic<Coord3D> position{Coord3D()};
    std::atomic<bool> programBusy{false};
    std::atomic<bool> inMotion{false};
    std::atomic<bool> connected{false};
    long long nextAttemptMs = 0; // GUI thread only
    std::string lastConnectFailure; // GUI thread only: logged once, not at every attempt

    // The poller thread's own: where the last motion window started, when
    // the program status is read next, and the error it last logged.
    Coord3D windowStart;
    long long windowStartMs = -1;
    long long nextStatusMs = 0;
    std::string lastError;
    long long lastErrorMs = 0;

    std::atomic<bool> stopPolling{false};
    std::thread poller;
    std::chrono::steady_clock::time_point epoch = std::chrono::steady_clock::now();
};
