/*
 * Checks the motion layer in Machine and then the simulated machine built on it. The delay line
 * pairs a camera frame with the position the machine had when it was captured. The motion guard
 * stands between callers and the driver: it limits speed, refuses commands from an ended run,
 * stops a velocity nobody renews and keeps a refused stop owed until the link takes it.
 * FakeMachine records what reaches the driver and refuses it while acceptCommands is false. Delay
 * tests mostly use simulated time and so compare exactly, while watchdog tests run on the real
 * clock and allow slack.
 */
#include <algorithm>
#include <chrono>
#include <cmath>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "machine/sim/SimMachine.h"
#include "util/SimClock.h"
#include "tests/support/FakeMachine.h"
#include "tests/support/LogCapture.h"
#include "tests/support/QueuedLog.h"
#include "video/RunControl.h"

namespace {

// A machine on simulated time whose X is that time in milliseconds: it
// moves one unit per ms.
class ClockMachine : public Machine
{
public:
    explicit ClockMachine(SimClock& clock) : Machine(clock), time(clock) {}
    // The sampler calls GetPosition: it must stop before this object's
    // destruction begins.
    ~ClockMachine() override { StopSampler(); }
    bool SetVelocity(const Coord3D&) override { return true; }
    bool MoveTo(const Coord3D&, float) override { return true; }
    // Whole milliseconds are exact in a float up to 2^24, which lets the tests compare positions
    // for equality.
    Coord3D GetPosition() override { return Coord3D(static_cast<float>(time.NowMs()), 0, 0); }
    void Wait(int ms) { time.WaitUntilUs(time.NowUs() + ms * 1000LL); }

private:
    // Only a reference: the tests declare the clock before the machine, so that it is destroyed
    // after it.
    SimClock& time;
};

} // namespace

TEST(DelayLine, SetDelayKeepsTheDelayAndClampsIt)
{
    FakeMachine machine;
    const struct
    {
        double ms;
        double kept;
    } cases[] = {
        {150.9, 150.9}, {-5, 0}, {0.99, 0.99}, {2000, 2000}, {1e12, 2000}, {std::nan(""), 0}, {-HUGE_VAL, 0},
        {HUGE_VAL, 2000},
    };
    // The delay is held to 0 to 2000 ms without rounding. NaN needs an answer of its own, since it
    // compares false with both limits, and becomes 0.
    for (const auto& c : cases) {
        machine.SetDelay(c.ms);
        EXPECT_EQ(machine.GetDelay(), c.kept) << c.ms;
    }
}

TEST(DelayLine, NothingIsSampledBeforeTheFirstSetDelay)
{
    FakeMachine machine;
    machine.SetPosition(Coord3D(5, 6, 7));
    // Time enough for a running sampler to pick up (5, 6, 7), so a default position afterwards
    // means none was running.
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
    EXPECT_EQ(machine.GetDelayedPosition(), Coord3D());
    machine.SetDelay(0);
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
    EXPECT_EQ(machine.GetDelayedPosition(), Coord3D(5, 6, 7)); // delay 0 follows at once
}

TEST(DelayLine, DelayedPositionLagsBySetDelay)
{
    SimClock clock;
    ClockMachine machine(clock);
    // One machine goes through all three delays, so the line must both grow and shrink without old
    // samples showing.
    for (const int delay : {40, 150, 7}) {
        machine.SetDelay(delay);
        machine.Wait(delay + 1); // filled once
        // Read right at a sample, the line lags one sample less than its
        // length, which counts the sample just taken; read between samples
        // on the real clock it lags up to one more.
        const int lag = delay - 1;
        // For a delay of 40 the lag is 39 and the velocity 1000 * 39 / 40 = 975, a little under
        // the true 1000.
        for (int i = 0; i < 5; ++i) {
            EXPECT_EQ(machine.GetPosition().x - machine.GetDelayedPosition().x, lag) << "delay " << delay;
            // Velocity from the delay line: that lag over the delay.
            EXPECT_FLOAT_EQ(machine.GetVelocity().x, 1000.0f * lag / delay) << "delay " << delay;
            machine.Wait(3);
        }
    }
}

TEST(DelayLine, AFrameIsPairedWithThePositionAtItsCaptureHoweverLateItIsProcessed)
{
    SimClock clock;
    ClockMachine machine(clock);
    machine.SetDelay(40);
    machine.Wait(500);
    // A frame captured 10.5 ms ago shows the machine 40 ms before that:
    // between two samples, so in between.
    const long long captured = clock.NowUs() - 10500;
    // If the clock reads 500 ms, the frame was captured at 489.5 and shows the machine at 449.5,
    // midway between the samples of 449 and 450.
    const float seen = machine.PositionSeenAt(captured).x;
    EXPECT_NEAR(seen, (captured - 40000) / 1000.0, 1e-3);
    // Processed 300 ms later on a busy computer: the same position.
    machine.Wait(300);
    // The lookup goes by the capture time alone; one that counted back from the present would now
    // be 300 units off.
    EXPECT_EQ(machine.PositionSeenAt(captured).x, seen);
    // Further back than the history keeps: its oldest; ahead of it: the newest.
    EXPECT_EQ(machine.PositionSeenAt(clock.NowUs() - 10000000).x,
              machine.PositionSeenAt(clock.NowUs() - 9000000).x);
    // 100 ms ahead less the delay of 40 is still 60 ms past the newest sample, so the newest is
    // returned and nothing is extrapolated.
    EXPECT_EQ(machine.PositionSeenAt(clock.NowUs() + 100000).x, static_cast<float>(clock.NowMs()));
}

TEST(DelayLine, VelocityIsZeroWithoutDelay)
{
    // The velocity is a lag divided by the delay, so a delay of 0 has to be answered without
    // dividing.
    SimClock clock;
    ClockMachine machine(clock);
    machine.SetDelay(0);
    EXPECT_EQ(machine.GetVelocity(), Coord3D());
}

TEST(ConnectionReport, FirstReportAlwaysLogsRepeatsDoNot)
{
    for (const bool first : {true, false}) {
        LogCapture log;
        FakeMachine machine;
        // The starting state is neither 0 (connected) nor 1 (not connected), so a first report of
        // either kind counts as a change and is logged.
        EXPECT_EQ(machine.GetConnectionState(), 100);
        machine.ReportConnection(first);
        machine.ReportConnection(first);
        machine.ReportConnection(!first);
        machine.ReportConnection(!first);
        EXPECT_EQ(log.Count("Connected to machine"), 1);
        EXPECT_EQ(log.Count("Not connected to machine"), 1);
        EXPECT_EQ(machine.GetConnectionState(), first ? 0 : 1);
    }
}

TEST(ConnectionReport, AStopOwedIsSentOnceTheLinkTakesIt)
{
    FakeMachine machine;
    machine.ReportConnection(false);
    machine.StopWhenReconnected();
    machine.ReportConnection(false);
    EXPECT_TRUE(machine.Velocities().empty()) << "nothing is sent while the link is down";
    machine.acceptCommands = false; // back, but not yet taking commands
    machine.ReportConnection(true);
    EXPECT_TRUE(machine.IsStopOwed());
    machine.acceptCommands = true;
    machine.ReportConnection(true);
    // Nothing is owed any more, so this report must not send a third stop.
    machine.ReportConnection(true);
    EXPECT_FALSE(machine.IsStopOwed());
    // FakeMachine records a velocity even when it refuses it, hence two entries for one stop.
    EXPECT_EQ(machine.Velocities(), (std::vector<Coord3D>{Coord3D(), Coord3D()})); // refused once, then taken
}

TEST(MotionGuard, VelocitiesAreFiniteAndHeldToTheMaximumSpeedAlongTheirDirection)
{
    FakeMachine machine;
    machine.SetMaxSpeed(1000);
    const struct
    {
        Coord3D wanted;
        Coord3D sent;
        bool accepted;
    } cases[] = {
        {{300, -400, 0}, {300, -400, 0}, true},
        {{3000, -4000, 0}, {600, -800, 0}, true},
        {{std::nanf(""), 5, 0}, {0, 0, 0}, false},
        {{HUGE_VALF, 0, 0}, {0, 0, 0}, false},
        {{0, 0, 0}, {0, 0, 0}, true},
    };
    // The vector (3000, -4000) is 5000 long, so a limit of 1000 scales both axes by 0.2 and keeps
    // the direction. A velocity that is not finite is reported as refused, yet a stop goes out in
    // its place; the NaN row follows a moving one, so its zero cannot be left over.
    for (const auto& c : cases) {
        EXPECT_EQ(machine.CommandVelocity(c.wanted), c.accepted) << c.wanted.x;
        const Coord3D sent = machine.Velocities().back();
        EXPECT_NEAR(sent.x, c.sent.x, 1e-3) << c.wanted.x;
        EXPECT_NEAR(sent.y, c.sent.y, 1e-3) << c.wanted.x;
    }
    machine.SetMaxSpeed(std::nanf("")); // refused: the limit stays
    machine.SetMaxSpeed(-1);
    EXPECT_FLOAT_EQ(machine.GetMaxSpeed(), 1000);
}

TEST(MotionGuard, AVelocityNotRenewedIsStoppedByTheWatchdog)
{
    LogCapture log;
    FakeMachine machine;
    const struct
    {
        int holdMs;
    } cases[] = {{Machine::HOLD_MS}, {200}};
    for (const auto& c : cases) {
        const auto sentAt = std::chrono::steady_clock::now();
        machine.CommandVelocity(Coord3D(100, 0, 0), c.holdMs);
        // Renewed for a while, it runs on.
        for (int i = 0; i < 10; ++i) {
            // Ten waits of a quarter of the hold time make two and a half holds, long enough for
            // the watchdog to strike if renewing did not work.
            std::this_thread::sleep_for(std::chrono::milliseconds(c.holdMs / 4));
            machine.RefreshVelocity();
        }
        EXPECT_EQ(machine.Velocities().back(), Coord3D(100, 0, 0)) << c.holdMs;
        // Taken just after the last renewal, so the measured time can come out slightly short of
        // the hold; the 5 ms allowed below cover that.
        const auto lastRefresh = std::chrono::steady_clock::now();
        // Polls the commanded velocity, with an end at 5 s so that a watchdog that never strikes
        // fails the test and does not hang it.
        while (machine.GetCommandedVelocity() != Coord3D() &&
               std::chrono::steady_clock::now() - sentAt < std::chrono::seconds(5))
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        const auto stoppedAfter = std::chrono::steady_clock::now() - lastRefresh;
        EXPECT_EQ(machine.Velocities().back(), Coord3D()) << c.holdMs;
        EXPECT_GE(stoppedAfter, std::chrono::milliseconds(c.holdMs - 5)) << c.holdMs;
        EXPECT_LT(stoppedAfter, std::chrono::milliseconds(c.holdMs + 200)) << c.holdMs;
    }
    // One stop for each hold time; the renewals caused none.
    EXPECT_EQ(machine.GetWatchdogStops(), 2);
}

TEST(MotionGuard, ARefusedStopIsOwedAndSentAsSoonAsTheLinkTakesIt)
{
    FakeMachine machine;
    machine.CommandVelocity(Coord3D(100, 0, 0));
    machine.acceptCommands = false;
    // The caller learns of the refusal, and the machine also remembers the stop, so nobody has to
    // repeat it.
    EXPECT_FALSE(machine.CommandVelocity(Coord3D()));
    EXPECT_TRUE(machine.IsStopOwed());
    machine.acceptCommands = true;
    // Nobody reports the link: the watchdog sends it.
    const auto asked = std::chrono::steady_clock::now();
    while (machine.IsStopOwed() && std::chrono::steady_clock::now() - asked < std::chrono::seconds(2))
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    EXPECT_FALSE(machine.IsStopOwed());
    EXPECT_LT(std::chrono::steady_clock::now() - asked, std::chrono::milliseconds(100));
    EXPECT_EQ(machine.Velocities().back(), Coord3D());
    EXPECT_EQ(machine.GetCommandedVelocity(), Coord3D());
    // A velocity the link takes settles what was owed.
    machine.acceptCommands = false;
    machine.CommandVelocity(Coord3D());
    machine.acceptCommands = true;
    // The new velocity replaces the one that should have been stopped. A stop still owed would
    // later halt this motion, which nobody asked to end.
    machine.CommandVelocity(Coord3D(0, 50, 0));
    EXPECT_FALSE(machine.IsStopOwed());
    machine.CommandVelocity(Coord3D());
}

TEST(MotionGuard, AnEndedRunsVelocitiesAreRefusedAndItsStopGoesOutAtOnce)
{
    FakeMachine machine;
    // A run takes the epoch at its start and sends it with each command. EndMotion makes that
    // number stale, so a frame still being processed on another thread cannot set the machine
    // going again.
    const unsigned run = machine.GetMotionEpoch();
    EXPECT_TRUE(machine.CommandVelocity(Coord3D(100, 0, 0), Machine::HOLD_MS, run));
    EXPECT_TRUE(machine.EndMotion());
    EXPECT_EQ(machine.Velocities().back(), Coord3D());
    EXPECT_FALSE(machine.CommandVelocity(Coord3D(100, 0, 0), Machine::HOLD_MS, run)) << "a late frame of the old run";
    EXPECT_EQ(machine.Velocities().back(), Coord3D());
    // A stop is let through even with a stale epoch, since it can only end motion.
    EXPECT_TRUE(machine.CommandVelocity(Coord3D(), Machine::HOLD_MS, run)) << "a stop always goes";
    EXPECT_TRUE(machine.CommandVelocity(Coord3D(0, 7, 0), Machine::HOLD_MS, machine.GetMotionEpoch()));
    // Without an epoch there is no run to compare with, so ending runs does not shut out manual
    // motion.
    EXPECT_TRUE(machine.CommandVelocity(Coord3D(0, 8, 0))) << "a jog belongs to no run";
    machine.EndMotion();
}

TEST(MotionGuard, MovesCarryTheirRunsEpochAndAreHeldToTheMaximumSpeed)
{
    FakeMachine machine;
    const Coord3D target(10, 20, AXIS_UNSET);
    const unsigned run = machine.GetMotionEpoch();
    ASSERT_TRUE(machine.CommandMove(target, 600, run));
    machine.EndMotion();
    EXPECT_FALSE(machine.CommandMove(target, 600, run)) << "a late frame of the old run";
    // The guard turned the late move away before the driver saw it, so only the first is recorded.
    EXPECT_EQ(machine.Moves().size(), 1u);

    const struct
    {
        float maxSpeed;
        float feed;
        float sent;
    } cases[] = {
        {Machine::DEFAULT_MAX_SPEED, AXIS_UNSET, AXIS_UNSET}, // no limit set: a rapid stays rapid
        {Machine::DEFAULT_MAX_SPEED, 600, 600},
        {1000, AXIS_UNSET, 1000}, // a limit: the rapid becomes a feed move at it
        {1000, 3000, 1000},
        {1000, 400, 400},
    };
    // Once a limit is set, a rapid cannot be passed on as it is, because the control would then
    // choose the speed; it is sent as a move at the limit. Feeds below the limit are left alone.
    for (const auto& c : cases) {
        machine.SetMaxSpeed(c.maxSpeed);
        ASSERT_TRUE(machine.CommandMove(target, c.feed, machine.GetMotionEpoch()));
        EXPECT_EQ(machine.Moves().back().feed, c.sent) << c.maxSpeed << " " << c.feed;
    }
    // AXIS_UNSET as a feed asks for a rapid; zero, negative and non-finite feeds are refused and
    // not taken as one.
    for (const float bad : {0.0f, -5.0f, std::nanf(""), HUGE_VALF})
        EXPECT_FALSE(machine.CommandMove(target, bad)) << bad;
    EXPECT_FALSE(machine.CommandMove(Coord3D(std::nanf(""), 0, AXIS_UNSET), 600));
}

TEST(MotionGuard, EndingARunEndsTheMoveItStartedAndAnAbortRefusedIsOwed)
{
    FakeMachine machine;
    // Ending a run aborts only a move that was started through this machine, as the control may be
    // busy with work of its own.
    machine.EndMotion();
    EXPECT_EQ(machine.aborts.load(), 0) << "no move was started: nothing of the control's is aborted";
    ASSERT_TRUE(machine.CommandMove(Coord3D(5, 5, AXIS_UNSET), AXIS_UNSET, machine.GetMotionEpoch()));
    machine.acceptCommands = false;
    // This abort is counted although the link refuses it, and it stays owed together with the
    // stop. The report of a good link below sends both, which makes two.
    EXPECT_FALSE(machine.EndMotion());
    EXPECT_TRUE(machine.IsStopOwed());
    machine.acceptCommands = true;
    machine.ReportConnection(true);
    EXPECT_FALSE(machine.IsStopOwed());
    EXPECT_EQ(machine.aborts.load(), 2) << "refused, then sent again with the owed stop";
    machine.EndMotion();
    EXPECT_EQ(machine.aborts.load(), 2) << "ended once";
}

TEST(MotionGuard, AWatchdogStopTheLinkRefusesIsLoggedOnceAndTriedLessOften)
{
    FakeMachine machine;
    // Empties the queue of lines left by earlier tests, so the counts below concern this one
    // alone.
    DrainLogQueue();
    machine.CommandVelocity(Coord3D(100, 0, 0), 50);
    machine.acceptCommands = false;
    // The hold of 50 ms runs out and leaves about a second of retries.
    std::this_thread::sleep_for(std::chrono::milliseconds(1050));
    // The first entry is the velocity itself; the rest are attempts to stop.
    const size_t tries = machine.Velocities().size() - 1;
    // Every 5 ms would be about 200 tries; backing off to 200 ms, a dozen.
    EXPECT_LT(tries, 20u);
    EXPECT_GE(tries, 4u);
    auto lines = DrainLogQueue();
    EXPECT_EQ(Count(lines, "The machine could not be stopped: the link refuses commands"), 1);
    EXPECT_EQ(Count(lines, "The machine was stopped because its velocity was not renewed"), 0);
    // Only a stop the link has taken counts, so the refused attempts leave the counter at 0.
    EXPECT_EQ(machine.GetWatchdogStops(), 0);
    machine.acceptCommands = true;
    const auto taken = std::chrono::steady_clock::now();
    while (machine.GetCommandedVelocity() != Coord3D() &&
           std::chrono::steady_clock::now() - taken < std::chrono::seconds(2))
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    // The next try may be up to 200 ms away once the waits have grown; the rest is slack for
    // scheduling.
    EXPECT_LT(std::chrono::steady_clock::now() - taken, std::chrono::milliseconds(300));
    lines = DrainLogQueue();
    EXPECT_EQ(Count(lines, "The machine was stopped because its velocity was not renewed"), 1);
    // The earlier drain took the refusal line, so a second one here would mean it was logged
    // again.
    EXPECT_EQ(Count(lines, "The machine could not be stopped: the link refuses commands"), 0);
    EXPECT_EQ(machine.GetWatchdogStops(), 1);
}

// Steps the simulator by hand through Notify, so that a test can name the exact tick on which
// something happens.
class Simulator : public testing::Test
{
protected:
    void Ticks(int n)
    {
        for (int i = 0; i < n; ++i)
            sim.Notify();
    }
    // A clock nobody steps: only the test moves the simulation.
    SimClock frozen;
    // Must follow the clock it is built on: members are built in order and destroyed in reverse.
    SimMachine sim{frozen};
};

TEST_F(Simulator, VelocityRampsUpBy180PerTick)
{
    ASSERT_TRUE(sim.SetVelocity(Coord3D(1800, 0, 0)));
    for (int tick = 1; tick <= 12; ++tick) {
        sim.Notify();
        // The tenth tick reaches 1800; the last two check that the speed stays there.
        const float speed = std::min(180.0f * tick, 1800.0f);
        EXPECT_FLOAT_EQ(sim.GetSpeed().x, speed) << tick;
    }
    EXPECT_TRUE(sim.IsMoving());
    // 0.1 + 0.2 + ... + 1.0 over ten ticks, then 1.0 per tick
    EXPECT_NEAR(sim.GetSteppedPosition().x, 5.5 + 2.0, 1e-4);
}

TEST(SimulatorGlide, BetweenStepsTheMachineMovesEvenlyAndStopsWhereTheLastStepPutIt)
{
    SimClock world;
    SimMachine sim{world};
    // 180 units per minute: 0.1 units per step, 0.005 per millisecond.
    ASSERT_TRUE(sim.SetVelocity(Coord3D(180, 0, 0)));
    float last = sim.GetPosition().x, biggestMove = 0;
    // A step's 0.1 units at 0.005 per millisecond spread over 20 ms. Ten steps fit into 200 ms,
    // about 1.0 unit in all; the 0.8 asked for below leaves room for the shown position to trail
    // the steps.
    for (int ms = 1; ms <= 200; ++ms) {
        world.WaitUntilUs(ms * 1000LL);
        const float x = sim.GetPosition().x;
        EXPECT_GE(x, last) << ms << " ms";
        biggestMove = std::max(biggestMove, x - last);
        last = x;
    }
    EXPECT_GT(last, 0.8f);
    EXPECT_LT(biggestMove, 0.0051f) << "a step's travel came at once";
    ASSERT_TRUE(sim.SetVelocity(Coord3D()));
    // One step takes the speed of 180 to zero; the others give the gliding position time to arrive
    // at the stepped one.
    world.WaitUntilUs(world.NowUs() + 3 * SimMachine::TICK_MS * 1000LL);
    EXPECT_FALSE(sim.IsMoving());
    EXPECT_EQ(sim.GetPosition(), sim.GetSteppedPosition());
}

TEST_F(Simulator, StopRampsDownAndThenStandsStill)
{
    sim.SetVelocity(Coord3D(500, 0, 0));
    // The speeds are 180, 360 and then 500, as a third full step would overshoot to 540.
    Ticks(3);
    ASSERT_FLOAT_EQ(sim.GetSpeed().x, 500);
    sim.SetVelocity(Coord3D());
    const float expected[] = {320, 140, 0};
    for (float speed : expected) {
        sim.Notify();
        EXPECT_FLOAT_EQ(sim.GetSpeed().x, speed);
        EXPECT_EQ(sim.IsMoving(), speed != 0); // the first still tick ends the motion
    }
}

TEST_F(Simulator, StraightMoveLandsExactlyOnTheEighteenthTick)
{
    ASSERT_TRUE(sim.MoveTo(Coord3D(3, 4, AXIS_UNSET), 500));
    // The way is 5 units long, so the feed of 500 splits into 3/5 and 4/5. At 1800 ticks to the
    // minute that is 0.2778 units per tick, and 5 units take 18 ticks, with no ramp.
    EXPECT_FLOAT_EQ(sim.GetMoveSpeed().x, 300);
    EXPECT_FLOAT_EQ(sim.GetMoveSpeed().y, 400);
    EXPECT_FALSE(sim.SetVelocity(Coord3D(1, 0, 0))); // a move is under way
    Ticks(17);
    EXPECT_NE(sim.GetSteppedPosition().x, 3.0f);
    sim.Notify();
    EXPECT_EQ(sim.GetSteppedPosition().x, 3.0f);
    EXPECT_EQ(sim.GetSteppedPosition().y, 4.0f);
    EXPECT_TRUE(sim.IsMoving());
    EXPECT_FALSE(sim.MoveTo(Coord3D(0, 0, AXIS_UNSET), 500)); // it moved in the last tick
    // A tick without movement has to pass before the simulator counts as idle and takes the next
    // command.
    sim.Notify();
    EXPECT_FALSE(sim.IsMoving());
    EXPECT_TRUE(sim.SetVelocity(Coord3D()));
}

TEST_F(Simulator, MoveRefusalsAndFeedLimit)
{
    EXPECT_FALSE(sim.MoveTo(Coord3D(1, 1, AXIS_UNSET), 0));
    EXPECT_FALSE(sim.MoveTo(Coord3D(1, 1, AXIS_UNSET), -5));
    // A target equal to the position succeeds without starting a move, so a caller need not check
    // for it, and no target is left behind.
    EXPECT_TRUE(sim.MoveTo(Coord3D(0, 0, AXIS_UNSET), 100)); // already there: nothing to do
    EXPECT_FALSE(sim.IsMoving());
    EXPECT_EQ(sim.GetMoveTarget().x, AXIS_UNSET);

    // The feed is cut to 1500, or 0.8333 units per tick, so 30 units take 36 ticks. Unset axes
    // stay where they are.
    ASSERT_TRUE(sim.MoveTo(Coord3D(30, AXIS_UNSET, AXIS_UNSET), 3000));
    EXPECT_FLOAT_EQ(sim.GetMoveSpeed().x, 1500);
    EXPECT_FLOAT_EQ(sim.GetMoveSpeed().y, 0);
    Ticks(36);
    EXPECT_EQ(sim.GetSteppedPosition().x, 30.0f);
    EXPECT_EQ(sim.GetSteppedPosition().y, 0.0f);

    // Lets the idle tick pass, as a new move is refused straight after the last one.
    Ticks(2);
    ASSERT_TRUE(sim.MoveTo(Coord3D(0, AXIS_UNSET, AXIS_UNSET), AXIS_UNSET)); // rapid: the limit
    EXPECT_FLOAT_EQ(sim.GetMoveSpeed().x, 1500);
}

TEST_F(Simulator, StepsLandingExactlyOnTheTargetClearIt)
{
    // 900 units per minute is 0.5 units per tick: 20 ticks reach 10 exactly.
    ASSERT_TRUE(sim.MoveTo(Coord3D(10, AXIS_UNSET, AXIS_UNSET), 900));
    Ticks(20);
    EXPECT_EQ(sim.GetSteppedPosition().x, 10.0f);
    // Whole steps can reach the target with nothing left over. The target must be dropped on that
    // tick too, or the simulator would go on refusing velocities as if the move were under way.
    EXPECT_EQ(sim.GetMoveTarget().x, AXIS_UNSET);
    EXPECT_TRUE(sim.SetVelocity(Coord3D(5, 0, 0)));
}

TEST_F(Simulator, StopEndsARapidMoveWhereTheMachineStands)
{
    RunControl run(&sim);
    run.SelectMode(RunControl::MODE_CALIBRATION);
    ASSERT_TRUE(run.Start());
    // Sent with the current epoch, so the move belongs to the run that Stop ends.
    ASSERT_TRUE(sim.CommandMove(Coord3D(100, 0, AXIS_UNSET), AXIS_UNSET, sim.GetMotionEpoch()));
    Ticks(5);
    const float x = sim.GetSteppedPosition().x;
    ASSERT_GT(x, 0);
    run.Stop();
    // At 1500 units per minute, 50 ticks would add about 41.7 units, still short of 100, so a move
    // that had survived would show.
    Ticks(50);
    EXPECT_EQ(sim.GetSteppedPosition().x, x);
    EXPECT_FALSE(sim.IsMoving());
    EXPECT_TRUE(sim.CommandVelocity(Coord3D(60, 0, 0))) << "velocities are taken again";
    sim.CommandVelocity(Coord3D());
}
