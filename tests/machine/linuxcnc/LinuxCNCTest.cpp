// The LinuxCNC link against the real LinuxCNC: its simulated mill with the
// linuxcncrsh server, started by tools/linuxcnc/with-linuxcnc, which runs
// this program (without it the tests are skipped). The tests run in order on
// one LinuxCNC and may stop and start it.
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>
#include <wx/fileconf.h>
#include <wx/sstream.h>

#include "app/LinuxCNCSettings.h"
#include "machine/linuxcnc/LinuxCNCMachine.h"
#include "tests/support/LogCapture.h"
#include "tests/support/QueuedLog.h"

namespace {

using WallClock = std::chrono::steady_clock;

const char* SimScript()
{
    return std::getenv("TRACEWISE_LINUXCNC_SIM");
}

bool Sim(const std::string& what)
{
    return std::system((std::string(SimScript()) + " " + what).c_str()) == 0;
}

LinuxCNCSettings DefaultSettings()
{
    wxStringInputStream empty(wxEmptyString);
    wxFileConfig settings(empty);
    return ReadLinuxCNCSettings(settings, TRACEWISE_SOURCE "/Resources/linuxcnc.ini");
}

class LinuxCNC : public testing::Test
{
protected:
    static void SetUpTestSuite()
    {
        if (SimScript() != nullptr && !Sim("status")) {
            ASSERT_TRUE(Sim("start"));
        }
    }

    void SetUp() override
    {
        if (SimScript() == nullptr)
            GTEST_SKIP() << "needs LinuxCNC: run through tools/linuxcnc/with-linuxcnc";
        DrainLogQueue();
    }

    void TearDown() override { machine.reset(); }

    // The machine's timer tick runs on the test thread here, every 20 ms.
    bool TickUntil(const std::function<bool()>& condition, int timeoutMs)
    {
        const auto end = WallClock::now() + std::chrono::milliseconds(timeoutMs);
        while (!condition()) {
            if (WallClock::now() > end)
                return false;
            if (machine)
                machine->Notify();
            std::this_thread::sleep_for(std::chrono::milliseconds(LinuxCNCMachine::TICK_MS));
        }
        return true;
    }

    // Keeps a velocity command fresh, as the video thread does every frame.
    void Hold(const Coord3D& velocity, int ms)
    {
        const auto end = WallClock::now() + std::chrono::milliseconds(ms);
        while (WallClock::now() < end) {
            ASSERT_TRUE(machine->SetVelocity(velocity));
            machine->Notify();
            std::this_thread::sleep_for(std::chrono::milliseconds(30));
        }
    }

    void Connect(LinuxCNCSettings settings = DefaultSettings())
    {
        machine = std::make_unique<LinuxCNCMachine>(settings);
        ASSERT_TRUE(TickUntil([this] { return machine->IsConnected(); }, 10000)) << "no connection";
    }

    // Out of E-stop, on and homed, through the link itself.
    void SwitchOnAndHome()
    {
        LinuxCNCLink& link = machine->GetLink();
        std::string homed;
        if (link.GetWord("joint_homed 2", homed) && homed == "YES")
            return;
        ASSERT_TRUE(link.Set("estop off"));
        ASSERT_TRUE(link.Set("machine on"));
        ASSERT_TRUE(link.Set("mode manual"));
        ASSERT_TRUE(link.Set("home -1"));
        ASSERT_TRUE(TickUntil(
            [&] {
                std::string x, y, z;
                return link.GetWord("joint_homed 0", x) && link.GetWord("joint_homed 1", y) &&
                       link.GetWord("joint_homed 2", z) && x == "YES" && y == "YES" && z == "YES";
            },
            20000));
        // Homing ends with the machine still settling.
        ASSERT_TRUE(TickUntil([this] { return !machine->IsMoving(); }, 5000));
    }

    // Units per second along an axis, measured over a time.
    double MeasureSpeed(const Coord3D& velocity, int ms, float Coord3D::*axis)
    {
        const Coord3D from = machine->GetPosition();
        const auto start = WallClock::now();
        Hold(velocity, ms);
        const Coord3D to = machine->GetPosition();
        const double seconds = std::chrono::duration<double>(WallClock::now() - start).count();
        return (to.*axis - from.*axis) / seconds;
    }

    std::unique_ptr<LinuxCNCMachine> machine;
};

} // namespace

TEST_F(LinuxCNC, ConnectsEnablesAndHomes)
{
    LogCapture log;
    Connect();
    EXPECT_EQ(log.Count("Connected to machine"), 1);
    SwitchOnAndHome();
    TickUntil([] { return false; }, 200);
    EXPECT_EQ(log.Count("Connected to machine"), 1);
    EXPECT_EQ(log.Count("Not connected to machine"), 0);
}

TEST_F(LinuxCNC, WrongPasswordsAreRefusedWithoutNamingThem)
{
    struct Case
    {
        const char* what;
        std::string LinuxCNCSettings::*password;
        const char* reason;
    } cases[] = {
        {"connect password", &LinuxCNCSettings::connectPassword, "LinuxCNC refused the connect password"},
        {"enable password", &LinuxCNCSettings::enablePassword, "LinuxCNC refused the enable password"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        LinuxCNCSettings settings = DefaultSettings();
        settings.*c.password = "not-the-secret-42";
        LinuxCNCLink link;
        std::string reason;
        EXPECT_FALSE(link.Open(settings, reason));
        EXPECT_EQ(reason, c.reason);
        EXPECT_FALSE(link.IsOpen());
    }
    // The program says the same in its log, and names no password.
    LinuxCNCSettings settings = DefaultSettings();
    settings.enablePassword = "not-the-secret-42";
    machine = std::make_unique<LinuxCNCMachine>(settings);
    TickUntil([] { return false; }, 300);
    EXPECT_FALSE(machine->IsConnected());
    const auto lines = DrainLogQueue();
    EXPECT_EQ(Count(lines, "LinuxCNC: LinuxCNC refused the enable password"), 1);
    for (const wxString& line : lines)
        EXPECT_FALSE(line.Contains("not-the-secret-42")) << line;

    // Tried again every 2 s, it is said once.
    settings = DefaultSettings();
    settings.connectPassword = "not-the-secret-42";
    machine = std::make_unique<LinuxCNCMachine>(settings);
    TickUntil([] { return false; }, 4500);
    EXPECT_EQ(Count(DrainLogQueue(), "LinuxCNC: LinuxCNC refused the connect password"), 1);
}

TEST_F(LinuxCNC, JogsFollowTheVelocityChangeOnTheFlyAndStop)
{
    Connect();
    SwitchOnAndHome();
    // Velocities are in units per minute: 600 is 10 units a second.
    Hold(Coord3D(600, 0, 0), 300); // up to speed
    EXPECT_NEAR(MeasureSpeed(Coord3D(600, 0, 0), 600, &Coord3D::x), 10.0, 1.0);
    EXPECT_TRUE(machine->IsMoving());
    // A new speed and direction without a stop in between.
    Hold(Coord3D(-1200, 600, 0), 200);
    const Coord3D from = machine->GetPosition();
    Hold(Coord3D(-1200, 600, 0), 600);
    const Coord3D to = machine->GetPosition();
    EXPECT_LT(to.x, from.x - 8);
    EXPECT_GT(to.y, from.y + 4);
    EXPECT_NEAR((to.x - from.x) / (to.y - from.y), -2.0, 0.25);

    ASSERT_TRUE(machine->SetVelocity(Coord3D()));
    ASSERT_TRUE(TickUntil([this] { return !machine->IsMoving(); }, 2000));
    const Coord3D stopped = machine->GetPosition();
    TickUntil([] { return false; }, 300);
    EXPECT_EQ(machine->GetPosition(), stopped);
}

TEST_F(LinuxCNC, AnMdiMoveLandsOnItsTargetAndThenJogsWorkAgain)
{
    Connect();
    SwitchOnAndHome();
    const Coord3D target(12.5f, -7.25f, AXIS_UNSET);
    ASSERT_TRUE(machine->MoveTo(target, 1200));
    EXPECT_TRUE(machine->IsMoving()) << "moving at once, before the status shows it";
    ASSERT_TRUE(TickUntil([this] { return !machine->IsMoving(); }, 15000));
    const Coord3D at = machine->GetPosition();
    EXPECT_NEAR(at.x, 12.5, 1e-3);
    EXPECT_NEAR(at.y, -7.25, 1e-3);

    ASSERT_TRUE(machine->MoveTo(Coord3D(0, 0, AXIS_UNSET), AXIS_UNSET)); // a rapid move
    ASSERT_TRUE(TickUntil([this] { return !machine->IsMoving(); }, 15000));
    EXPECT_NEAR(machine->GetPosition().x, 0, 1e-3);

    // Back to manual mode for a jog.
    EXPECT_GT(MeasureSpeed(Coord3D(0, 600, 0), 500, &Coord3D::y), 5.0);
    ASSERT_TRUE(machine->SetVelocity(Coord3D()));
    ASSERT_TRUE(TickUntil([this] { return !machine->IsMoving(); }, 2000));

    // A move LinuxCNC refuses says why in the log, each reason once, and
    // ends at once.
    DrainLogQueue();
    machine->MoveTo(Coord3D(0, -5000, AXIS_UNSET), AXIS_UNSET);
    EXPECT_TRUE(TickUntil([this] { return !machine->IsMoving(); }, 2000));
    TickUntil([] { return false; }, 300);
    const auto lines = DrainLogQueue();
    EXPECT_EQ(Count(lines, "LinuxCNC: Linear move on line 0 would exceed Y's negative limit"), 1);
    for (const wxString& line : lines)
        EXPECT_EQ(Count(lines, line), 1) << line;
}

TEST_F(LinuxCNC, MovesGoWhereTheyAreMeantInMachineCoordinatesWhateverTheWorkOffsets)
{
    Connect();
    SwitchOnAndHome();
    // Set by a client of its own, which takes LinuxCNC's enable: the link
    // connects again after it.
    machine.reset();
    ASSERT_TRUE(Sim("offsets 50 30 -12 7"));
    Connect();
    std::vector<double> relative;
    ASSERT_TRUE(machine->GetLink().GetNumbers("rel_act_pos", relative));
    const Coord3D here = machine->GetPosition();
    ASSERT_GT(std::fabs(relative[0] - here.x), 30) << "the offsets took";

    // To where it stands: nothing moves, as a calibration's return to base.
    ASSERT_TRUE(machine->CommandMove(Coord3D(here.x, here.y, AXIS_UNSET), AXIS_UNSET));
    ASSERT_TRUE(TickUntil([this] { return !machine->IsMoving(); }, 15000));
    EXPECT_NEAR(machine->GetPosition().x, here.x, 1e-3);
    EXPECT_NEAR(machine->GetPosition().y, here.y, 1e-3);
    // A move of a few units goes exactly that far.
    ASSERT_TRUE(machine->CommandMove(Coord3D(here.x + 5, here.y - 3, AXIS_UNSET), 1200));
    ASSERT_TRUE(TickUntil([this] { return !machine->IsMoving(); }, 15000));
    EXPECT_NEAR(machine->GetPosition().x, here.x + 5, 1e-3);
    EXPECT_NEAR(machine->GetPosition().y, here.y - 3, 1e-3);
    machine.reset();
    ASSERT_TRUE(Sim("offsets clear"));
}

TEST_F(LinuxCNC, EndingTheMotionAbortsAnMdiMoveUnderWay)
{
    Connect();
    SwitchOnAndHome();
    const Coord3D from = machine->GetPosition();
    const float direction = from.x > 0 ? -1.0f : 1.0f;
    ASSERT_TRUE(machine->CommandMove(Coord3D(from.x + direction * 200, from.y, AXIS_UNSET), 600));
    ASSERT_TRUE(TickUntil([&] { return std::fabs(machine->GetPosition().x - from.x) > 2; }, 5000));
    ASSERT_TRUE(machine->EndMotion());
    const auto asked = WallClock::now();
    const Coord3D stopped = machine->GetPosition();
    ASSERT_TRUE(TickUntil([this] { return !machine->IsMoving(); }, 2000));
    TickUntil([] { return false; }, 300);
    // At 10 units a second, under a unit of deceleration.
    EXPECT_LT(std::fabs(machine->GetPosition().x - stopped.x), 1.0);
    EXPECT_LT(WallClock::now() - asked, std::chrono::milliseconds(2500));
    // And it takes the next move.
    ASSERT_TRUE(machine->CommandMove(from, 1200));
    ASSERT_TRUE(TickUntil([this] { return !machine->IsMoving(); }, 15000));
    EXPECT_NEAR(machine->GetPosition().x, from.x, 1e-3);
}

TEST_F(LinuxCNC, TheWatchdogStopsAJogWhoseRefreshesStop)
{
    Connect();
    SwitchOnAndHome();
    Hold(Coord3D(0, -600, 0), 300);
    // The program stalls: no velocity command from here on.
    const Coord3D last = machine->GetPosition();
    std::this_thread::sleep_for(std::chrono::milliseconds(700));
    EXPECT_EQ(machine->GetWatchdogStops(), 1);
    const Coord3D after = machine->GetPosition();
    // At 10 units a second it stopped after about 250 ms.
    EXPECT_LT(last.y - after.y, 5.0);
    EXPECT_GT(last.y - after.y, 1.0);
    std::this_thread::sleep_for(std::chrono::milliseconds(200));
    EXPECT_EQ(machine->GetPosition(), after);
    EXPECT_EQ(Count(DrainLogQueue(), "LinuxCNC: a jog was stopped because its velocity commands stopped"), 1);

    // A velocity held by refreshes alone (a calibration sweep, a held jog
    // button) runs on.
    ASSERT_TRUE(machine->SetVelocity(Coord3D(0, 600, 0)));
    const auto end = WallClock::now() + std::chrono::milliseconds(700);
    while (WallClock::now() < end) {
        machine->RefreshVelocity();
        std::this_thread::sleep_for(std::chrono::milliseconds(30));
    }
    EXPECT_EQ(machine->GetWatchdogStops(), 1);
    EXPECT_GT(MeasureSpeed(Coord3D(0, 600, 0), 300, &Coord3D::y), 5.0);
    ASSERT_TRUE(machine->SetVelocity(Coord3D()));
}

TEST_F(LinuxCNC, DeletingTheLinkStopsARunningJog)
{
    Connect();
    SwitchOnAndHome();
    Hold(Coord3D(600, 0, 0), 300);
    machine.reset(); // as the program does when it closes, with the jog still fresh
    LinuxCNCLink watcher;
    std::string reason;
    ASSERT_TRUE(watcher.Open(DefaultSettings(), reason)) << reason;
    std::vector<double> first, second;
    ASSERT_TRUE(watcher.GetNumbers("abs_act_pos", first));
    std::this_thread::sleep_for(std::chrono::milliseconds(100)); // well inside the watchdog's time
    ASSERT_TRUE(watcher.GetNumbers("abs_act_pos", second));
    EXPECT_EQ(first[0], second[0]);
}

TEST_F(LinuxCNC, AVanishedProgramLeavesAnIncrementalJogNoLongerThanItsLead)
{
    // The program dies mid-jog: its connection closes with no stop sent.
    // Incremental jogs end by themselves; a continuous one runs on.
    for (const bool bounded : {true, false}) {
        SCOPED_TRACE(bounded ? "incremental jogs" : "continuous jogs");
        LinuxCNCSettings settings = DefaultSettings();
        settings.boundedJogs = bounded;
        Connect(settings);
        SwitchOnAndHome();
        const float direction = machine->GetPosition().x > 0 ? -1.0f : 1.0f;
        Hold(Coord3D(direction * 600, 0, 0), 400);
        machine->GetLink().Close();
        const auto vanished = WallClock::now();

        LinuxCNCLink watcher;
        std::string reason;
        ASSERT_TRUE(watcher.Open(DefaultSettings(), reason)) << reason;
        std::vector<double> now;
        ASSERT_TRUE(watcher.GetNumbers("abs_act_pos", now));
        double last = now[0];
        auto lastMove = vanished;
        while (WallClock::now() - vanished < std::chrono::milliseconds(1500)) {
            std::this_thread::sleep_for(std::chrono::milliseconds(2));
            ASSERT_TRUE(watcher.GetNumbers("abs_act_pos", now));
            if (now[0] != last) {
                last = now[0];
                lastMove = WallClock::now();
            }
        }
        const auto movedMs = std::chrono::duration_cast<std::chrono::milliseconds>(lastMove - vanished).count();
        std::printf("%s: the machine moved on for %lld ms after the program vanished\n",
                    bounded ? "incremental jogs" : "continuous jogs", static_cast<long long>(movedMs));
        if (bounded) {
            EXPECT_LE(movedMs, LinuxCNCMachine::LEAD_MS + 50);
        } else {
            EXPECT_GT(movedMs, 1400);
            ASSERT_TRUE(watcher.Set("jog_stop X"));
        }
        machine.reset();
    }
}

TEST_F(LinuxCNC, LosingTheServerIsReportedAndTheLinkReconnectsWhenItReturns)
{
    LogCapture log;
    Connect();
    ASSERT_TRUE(Sim("stop"));
    ASSERT_TRUE(TickUntil([this] { return !machine->IsConnected(); }, 5000));
    TickUntil([] { return false; }, 300);
    EXPECT_EQ(log.Count("Not connected to machine"), 1);
    EXPECT_FALSE(machine->SetVelocity(Coord3D(600, 0, 0)));

    ASSERT_TRUE(Sim("start"));
    ASSERT_TRUE(TickUntil([this] { return machine->IsConnected(); }, 10000));
    TickUntil([] { return false; }, 200);
    EXPECT_EQ(log.Count("Connected to machine"), 2);
    EXPECT_EQ(log.Count("Not connected to machine"), 1);
    // A fresh LinuxCNC is neither on nor homed, and the log says so.
    const auto lines = DrainLogQueue();
    EXPECT_EQ(Count(lines, "LinuxCNC: the machine is off; it moves once it is switched on"), 1);
    EXPECT_EQ(Count(lines, "LinuxCNC: the machine is not homed; jogs are refused until it is"), 1);
    SwitchOnAndHome();
    EXPECT_GT(MeasureSpeed(Coord3D(600, 0, 0), 500, &Coord3D::x), 5.0);
    ASSERT_TRUE(machine->SetVelocity(Coord3D()));
}
