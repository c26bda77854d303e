// The GRBL link against the stand-in controller on a pseudo-terminal, as
// grbl 1.1 and as grblHAL: connecting, steering by jogs within the horizon,
// stopping, alarms, work offsets and a port that goes.
#include <chrono>
#include <cmath>
#include <functional>
#include <memory>
#include <string>
#include <thread>

#include <gtest/gtest.h>

#include "machine/grbl/GrblMachine.h"
#include "tests/support/QueuedLog.h"
#include "tools/grbl-standin/GrblStandIn.h"

namespace {

using namespace std::chrono_literals;
using WallClock = std::chrono::steady_clock;

bool WaitFor(const std::function<bool()>& condition, std::chrono::milliseconds limit)
{
    const auto end = WallClock::now() + limit;
    while (!condition()) {
        if (WallClock::now() > end)
            return false;
        std::this_thread::sleep_for(2ms);
    }
    return true;
}

double Gap(const double a[3], const Coord3D& b)
{
    return std::sqrt((a[0] - b.x) * (a[0] - b.x) + (a[1] - b.y) * (a[1] - b.y) + (a[2] - b.z) * (a[2] - b.z));
}

bool AnyLineHas(const std::vector<wxString>& lines, const char* part)
{
    for (const wxString& line : lines)
        if (line.Contains(part))
            return true;
    return false;
}

struct Rig
{
    std::unique_ptr<GrblStandIn> controller;
    std::unique_ptr<GrblMachine> link;

    explicit Rig(GrblStandInConfig config, bool waitReady = true)
    {
        config.bannerDelayMs = 50;
        controller = std::make_unique<GrblStandIn>(config);
        std::string error;
        if (!controller->Start(error))
            ADD_FAILURE() << error;
        link = std::make_unique<GrblMachine>(GrblSettings{controller->PortPath(), 115200});
        if (waitReady && !WaitFor([this] { return link->IsConnected() && !link->GetState().empty(); }, 8000ms))
            ADD_FAILURE() << "the link did not connect";
    }
    ~Rig()
    {
        link.reset();
        EXPECT_EQ(controller->Overflows(), 0) << "the link sent beyond the receive buffer";
    }
    // Commands the velocity as a job does each frame, for `time`.
    void Drive(const Coord3D& velocity, std::chrono::milliseconds time, double* maxQueued = nullptr,
               double* fastest = nullptr)
    {
        const auto end = WallClock::now() + time;
        ASSERT_TRUE(link->SetVelocity(velocity));
        while (WallClock::now() < end) {
            if (maxQueued != nullptr)
                *maxQueued = std::max(*maxQueued, controller->QueuedTravel());
            if (fastest != nullptr)
                *fastest = std::max(*fastest, controller->Speed());
            std::this_thread::sleep_for(5ms);
        }
    }
};

GrblStandInConfig Flavour(bool hal)
{
    GrblStandInConfig config;
    config.hal = hal;
    config.accel = 400;
    config.maxRate = 3000;
    return config;
}

} // namespace

TEST(GrblLink, ConnectsToEitherFlavourAndHoldsSpeedsToWhatTheControllerCanStop)
{
    for (bool hal : {false, true}) {
        SCOPED_TRACE(hal ? "grblHAL" : "grbl 1.1");
        DrainLogQueue();
        GrblStandInConfig config = Flavour(hal);
        config.accel = 100;
        Rig rig(config);
        EXPECT_NE(rig.link->Describe().find(hal ? "GrblHAL 1.1f, 100 blocks, 1024 bytes" : "Grbl 1.1h, 15 blocks, 128 bytes"),
                  std::string::npos)
            << rig.link->Describe();
        EXPECT_EQ(rig.link->GetState(), "Idle");
        // 100 mm/s² stops within the guard's 250 ms from 25 mm/s, below the max rate of 50 mm/s.
        EXPECT_DOUBLE_EQ(rig.link->GetControllerSpeedLimit(), 100 * 0.25 * 60);
        ASSERT_TRUE(rig.link->SetVelocity(Coord3D(3000, 0, 0)));
        EXPECT_TRUE(WaitFor([&] { return rig.controller->Speed() > 1400; }, 1000ms));
        std::this_thread::sleep_for(200ms);
        EXPECT_LE(rig.controller->Speed(), 1500 * 1.001) << "faster than it stops within the guard's hold";
        ASSERT_TRUE(rig.link->SetVelocity(Coord3D()));
        rig.link->Notify();
        const auto log = DrainLogQueue();
        EXPECT_TRUE(AnyLineHas(log, hal ? "GrblHAL 1.1f on" : "Grbl 1.1h on"));
    }
}

TEST(GrblLink, AVelocityRunsAtItsSpeedWithinTheHorizonAndAStopEndsItWithinItsStoppingDistance)
{
    for (bool hal : {false, true}) {
        SCOPED_TRACE(hal ? "grblHAL" : "grbl 1.1");
        Rig rig(Flavour(hal));
        double start[3];
        rig.controller->GetPosition(start);
        const Coord3D velocity(480, -360, 0); // 600 mm/min
        double maxQueued = 0, fastest = 0;
        const auto driven = WallClock::now();
        rig.Drive(velocity, 1500ms, &maxQueued, &fastest);
        const double drivenS = std::chrono::duration<double>(WallClock::now() - driven).count();
        EXPECT_NEAR(fastest, 600, 12) << "it reaches the speed asked and goes no faster";
        double at[3];
        rig.controller->GetPosition(at);
        // Along the velocity's direction, and at its speed most of the time
        // (a tick that comes late may leave the queue short for a moment).
        EXPECT_NEAR((at[1] - start[1]) / (at[0] - start[0]), -0.75, 0.02);
        EXPECT_GT(std::hypot(at[0] - start[0], at[1] - start[1]), 0.8 * 10 * (drivenS - 0.1));
        const JogHorizon horizon(400, GrblMachine::TICK_MS / 1000.0);
        // The most the controller holds is the horizon's travel, and a
        // report's age of travel the link has not seen yet.
        EXPECT_LE(maxQueued, 10 * horizon.Horizon(600) + 10 * 0.1) << "queued beyond the horizon";
        // The link's position is the controller's, carried on between reports.
        EXPECT_LT(Gap(at, rig.link->GetPosition()), 10 * 0.1);

        const auto stopAt = WallClock::now();
        double before[3];
        rig.controller->GetPosition(before);
        ASSERT_TRUE(rig.link->SetVelocity(Coord3D()));
        ASSERT_TRUE(WaitFor([&] { return rig.controller->Speed() == 0 && rig.controller->QueuedTravel() == 0; }, 2000ms));
        const double stoppedAfterS = std::chrono::duration<double>(WallClock::now() - stopAt).count();
        double after[3];
        rig.controller->GetPosition(after);
        const double travel = std::hypot(after[0] - before[0], after[1] - before[1]);
        // v²/2a at 10 mm/s and 400 mm/s² is 0.125 mm, v/a 25 ms; a line in
        // flight may add a tick's worth, a loaded machine a few more.
        EXPECT_LT(travel, 0.125 + 10 * 0.1) << "it ran on after the stop";
        EXPECT_LT(stoppedAfterS, 10.0 / 400 + 0.2);
        EXPECT_TRUE(WaitFor([&] { return !rig.link->IsMoving(); }, 1000ms));
    }
}

TEST(GrblLink, AMoveGoesInMachineCoordinatesWhateverTheWorkOffsetAndAnAbortEndsIt)
{
    GrblStandInConfig config = Flavour(false);
    config.reportWork = true; // WPos in reports, WCO now and then
    config.workOffset[0] = 100;
    config.workOffset[1] = -50;
    config.start[0] = 5;
    Rig rig(config);
    // Reported in work coordinates, read in machine ones.
    ASSERT_TRUE(WaitFor([&] { return std::fabs(rig.link->GetPosition().x - 5) < 1e-3; }, 2000ms));
    ASSERT_TRUE(rig.link->MoveTo(Coord3D(8, 2, AXIS_UNSET), 600));
    ASSERT_TRUE(WaitFor([&] { return rig.controller->State() == "Jog"; }, 1000ms));
    ASSERT_TRUE(WaitFor([&] { return rig.controller->State() == "Idle"; }, 3000ms));
    double at[3];
    rig.controller->GetPosition(at);
    EXPECT_NEAR(at[0], 8, 1e-6);
    EXPECT_NEAR(at[1], 2, 1e-6);
    ASSERT_TRUE(WaitFor([&] { return Gap(at, rig.link->GetPosition()) < 1e-3; }, 1000ms));

    // A long move, ended half-way.
    ASSERT_TRUE(rig.link->MoveTo(Coord3D(200, 2, AXIS_UNSET), 1200));
    std::this_thread::sleep_for(300ms);
    ASSERT_TRUE(rig.link->AbortMove());
    ASSERT_TRUE(WaitFor([&] { return rig.controller->State() == "Idle"; }, 1000ms));
    rig.controller->GetPosition(at);
    EXPECT_LT(at[0], 20) << "the move ran on after its abort";
}

TEST(GrblLink, AControllerInAlarmIsReportedAndMovesOnlyOnceTheUserUnlocksOrHomesIt)
{
    for (bool hal : {false, true}) {
        SCOPED_TRACE(hal ? "grblHAL" : "grbl 1.1");
        GrblStandInConfig config = Flavour(hal);
        config.needsHoming = true;
        config.start[0] = 30;
        DrainLogQueue();
        Rig rig(config);
        ASSERT_TRUE(WaitFor([&] { return rig.link->GetState() == "Alarm"; }, 2000ms));
        EXPECT_FALSE(rig.link->SetVelocity(Coord3D(600, 0, 0))) << "a jog was taken in alarm";
        EXPECT_FALSE(rig.link->MoveTo(Coord3D(0, 0, 0), 600));
        EXPECT_TRUE(rig.link->SetVelocity(Coord3D())) << "a stop is always taken";
        std::this_thread::sleep_for(200ms);
        double at[3];
        rig.controller->GetPosition(at);
        EXPECT_DOUBLE_EQ(at[0], 30) << "the link moved the machine on its own";
        auto log = DrainLogQueue();
        EXPECT_TRUE(AnyLineHas(log, "alarm")) << "the alarm was not reported";
        EXPECT_FALSE(AnyLineHas(log, "homing ($H)")) << "it homed on its own";

        ASSERT_TRUE(rig.link->Unlock());
        if (hal) {
            // grblHAL's $X leaves a controller that must home in alarm.
            ASSERT_TRUE(WaitFor([&] { return AnyLineHas(log = DrainLogQueue(), "error 46"); }, 1000ms));
            EXPECT_EQ(rig.link->GetState(), "Alarm");
            ASSERT_TRUE(rig.link->Home());
        }
        ASSERT_TRUE(WaitFor([&] { return rig.link->GetState() == "Idle"; }, 5000ms));
        EXPECT_TRUE(rig.link->SetVelocity(Coord3D(600, 0, 0)));
        EXPECT_TRUE(WaitFor([&] { return rig.controller->Speed() > 0; }, 1000ms));
        EXPECT_TRUE(rig.link->SetVelocity(Coord3D()));
    }
}

TEST(GrblLink, AControllerStuckInJogAfterACancelIsResetAndTheUserAskedToCheckThePosition)
{
    GrblStandInConfig config = Flavour(true);
    config.stuckAfterCancel = true;
    DrainLogQueue();
    Rig rig(config);
    rig.Drive(Coord3D(600, 0, 0), 500ms);
    ASSERT_TRUE(rig.link->SetVelocity(Coord3D()));
    ASSERT_TRUE(WaitFor([&] { return rig.controller->Speed() == 0; }, 1000ms));
    EXPECT_EQ(rig.controller->State(), "Jog");
    // Ended within max(2·v/a, 0.3 s) and a report or two.
    ASSERT_TRUE(WaitFor([&] { return rig.controller->State() == "Alarm"; }, 1000ms));
    // The reset's line is logged as it is sent, the controller's alarm once it answers.
    std::vector<wxString> log;
    const bool both = WaitFor([&] {
        for (const wxString& line : DrainLogQueue())
            log.push_back(line);
        return AnyLineHas(log, "check the machine's position") && AnyLineHas(log, "alarm 3");
    }, 2000ms);
    EXPECT_TRUE(AnyLineHas(log, "check the machine's position"));
    EXPECT_TRUE(AnyLineHas(log, "alarm 3"));
    EXPECT_TRUE(both);
}

TEST(GrblLink, APortThatGoesIsReportedAndTheStopIsOwedUntilItIsBack)
{
    Rig rig(Flavour(false));
    rig.Drive(Coord3D(600, 0, 0), 300ms);
    rig.controller->Stop(); // the board is unplugged
    ASSERT_TRUE(WaitFor([&] { return !rig.link->IsLinkOpen(); }, 2000ms));
    EXPECT_FALSE(rig.link->IsConnected());
    EXPECT_TRUE(rig.link->IsStopOwed());
    EXPECT_FALSE(rig.link->SetVelocity(Coord3D(600, 0, 0)));
}

TEST(GrblLink, NoControllerOnThePortIsReportedAndNothingIsTakenForOne)
{
    // A terminal with nothing behind it that speaks GRBL.
    GrblStandInConfig config;
    config.bannerDelayMs = 1000000;
    GrblStandIn silent(config);
    std::string error;
    ASSERT_TRUE(silent.Start(error));
    DrainLogQueue();
    GrblMachine link(GrblSettings{silent.PortPath(), 115200});
    std::vector<wxString> log;
    ASSERT_TRUE(WaitFor([&] { return AnyLineHas(log = DrainLogQueue(), "no GRBL controller answers"); },
                        std::chrono::milliseconds(3 * GrblMachine::BANNER_WAIT_MS)));
    EXPECT_FALSE(link.IsConnected());
    EXPECT_FALSE(link.SetVelocity(Coord3D(600, 0, 0)));
}
