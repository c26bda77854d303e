// A controller of the GRBL family as a stand-in, written from the protocol's
// public documentation: it speaks on a pseudo-terminal as grbl 1.1 (15
// planner blocks, a 128-byte receive buffer) or grblHAL (100 blocks, 1024
// bytes) do: a banner, "$I", "$$", "$X", "$H", "?", "$J=" jogs, G53 G0/G1
// moves, the jog cancel (0x85), feed hold and resume, the soft reset (0x18),
// "ok" and "error:N". Its planner holds the blocks, accelerates and
// decelerates at its acceleration, slows at corners, plans to stop at the
// end of what it holds, and moves on the clock it is given: in real time, or
// in lockstep with a simulated world, one millisecond a step.
#pragma once

#include <atomic>
#include <deque>
#include <memory>
#include <mutex>
#include <string>

#include "util/Clock.h"

struct GrblStandInConfig
{
    bool hal = false;            // grblHAL: 100 blocks, 1024 bytes, no reset when the port opens
    int bannerDelayMs = 300;     // after a (re)start; real boards take about 2 s
    bool needsHoming = false;    // starts in alarm; on grblHAL only $H unlocks
    bool reportWork = false;     // $10 bit 0 clear: WPos in reports, WCO now and then
    double workOffset[3] = {};   // G54's offset, machine = work + offset
    double maxRate = 6000;       // $110-$112, mm/min
    double accel = 500;          // $120-$122, mm/s²
    double start[3] = {};        // where the machine stands at power-up
    bool stuckAfterCancel = false; // the fault seen on grblHAL: Jog at feed 0 after a cancel
};

class GrblStandIn
{
public:
    explicit GrblStandIn(GrblStandInConfig config, Clock& clock = Clock::Real());
    ~GrblStandIn();
    GrblStandIn(const GrblStandIn&) = delete;
    GrblStandIn& operator=(const GrblStandIn&) = delete;

    // Opens the pseudo-terminal and starts; false with the reason.
    bool Start(std::string& error);
    void Stop();
    // The terminal's path, for the link to open.
    std::string PortPath() const { return portPath; }

    void GetPosition(double machine[3]) const;
    double Speed() const { return speed.load(); } // mm per minute
    // The path the planner still holds, in mm: what runs on if the client dies.
    double QueuedTravel() const { return queued.load(); }
    std::string State() const;
    // Bytes the client sent beyond the receive buffer's room (lost, as on a
    // real board): a link that counts characters sends none.
    long Overflows() const { return overflows.load(); }
    long LinesRun() const { return linesRun.load(); }
    // Stops reading the port (a board that hangs), or reads again; it goes
    // on moving through what its planner holds.
    void SetReading(bool on) { reading.store(on); }

private:
    struct Block
    {
        double target[3];
        double feed; // mm per second
        bool jog;
    };

    // One millisecond of the controller: the port, the lines, the motion.
    void Service();
    long long NowMs() const { return clock.NowMs(); }
    void Boot(bool resetWhileMoving);
    void Connection();
    void ReadInput();
    void Realtime(unsigned char byte);
    void RunLines();
    // Runs one line; false when it must wait for room in the planner.
    bool RunLine(const std::string& line);
    bool Jog(const std::string& words);
    bool GCode(const std::string& words);
    bool ParseMotion(const std::string& words, bool jog, Block& block, int& error);
    void Step(double seconds);
    void Say(const std::string& text);
    void Flush();
    std::string Status();
    bool Moving() const;
    void SetState(const std::string& name);

    GrblStandInConfig config;
    Clock& clock;
    int blocksCapacity;
    int rxCapacity;
    int master = -1;
    std::string portPath;

    // The simulation's thread owns the rest; the test's thread reads the
    // position, speed and state through here.
    mutable std::mutex shown;
    double position[3] = {};
    std::string state = "Idle";

    double parsedEnd[3] = {};   // where the last line queued ends
    std::deque<Block> planner;
    double speedNow = 0;        // mm per second
    double direction[3] = {1, 0, 0};
    bool cancelling = false;
    bool holding = false;
    bool stuck = false;
    bool alarm = false;
    bool homed = false;
    bool homing = false;
    bool connected = false;
    long long bannerAtMs = -1;
    int reportsSinceOffset = 0;
    std::string rx;             // the receive buffer
    std::string tx;             // what waits to be written
    std::atomic<double> speed{0};
    std::atomic<double> queued{0};
    std::atomic<long> overflows{0};
    std::atomic<long> linesRun{0};
    std::atomic<bool> reading{true};
    long long lastStepUs = 0;
    std::unique_ptr<PeriodicTask> task;
};
