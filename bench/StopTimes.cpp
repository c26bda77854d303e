// stop_times: how long the machine keeps moving after each way a motion can
// end, over each link, watched from the link's peer (the simulation, the
// Mach3 plug-in's stand-in, the USBCNC library's stand-in, the GRBL stand-in
// controller, LinuxCNC itself).
// The program's own pieces do the stopping: the run control, the machine's
// watchdog and owed stops, the links. A driver thread stands in for the
// video thread and commands as a job does each frame.
//
// usage: stop_times [ROUNDS [LINK]]   (LINK: a part of a link's name)
// The LinuxCNC rows need tools/linuxcnc/with-linuxcnc --prepared around it.
#include <atomic>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <wx/fileconf.h>
#include <wx/init.h>
#include <wx/log.h>
#include <wx/sstream.h>

#include "app/LinuxCNCSettings.h"
#include "machine/grbl/GrblMachine.h"
#include "machine/linuxcnc/LinuxCNCMachine.h"
#include "machine/mach3/MachMachine.h"
#include "machine/sim/SimMachine.h"
#include "machine/usbcnc/CncApi.h"
#include "machine/usbcnc/USBCNCMachine.h"
#include "tests/machine/USBCNCStandIn.h"
#include "tools/grbl-standin/GrblStandIn.h"
#include "tools/mach3-standin/MachPluginStandIn.h"
#include "video/RunControl.h"
#include "vision/ImageProcessor.h"

extern char** environ;

namespace {

using WallClock = std::chrono::steady_clock;
using namespace std::chrono_literals;

const Coord3D SPEED(600, 0, 0); // 10 units a second
constexpr int FRAME_MS = 33;
constexpr auto WATCH = 1500ms; // longer counts as running on
constexpr double MILL_MAX_SPEED = 18000; // LinuxCNC's simulated mill, units per minute

double Ms(WallClock::duration d)
{
    return std::chrono::duration<double, std::milli>(d).count();
}

// Units per minute along x from two readings of a position some
// milliseconds apart (longer where the peer updates its position seldom).
double SpeedFromPositions(const std::function<double()>& readX, std::chrono::milliseconds apart = 5ms)
{
    const double a = readX();
    const auto t0 = WallClock::now();
    std::this_thread::sleep_for(apart);
    const double b = readX();
    return std::fabs(b - a) / (Ms(WallClock::now() - t0) / 60000.0); // NaN when a reading failed
}

// One link with its peer. PeerSpeed is read from the peer, never from the
// program's side of the link.
class Rig
{
public:
    virtual ~Rig() = default;
    virtual const char* Name() const = 0;
    virtual std::unique_ptr<Machine> Connect() = 0;
    virtual double PeerSpeed() = 0;
    // The peer's X position; NaN when it cannot be read.
    virtual double PeerX() = 0;
    // Makes the peer refuse commands (or accept them again); false when it
    // cannot.
    virtual bool Refuse(bool) { return false; }
    // Makes the peer stop reading what the link writes (or read again), as
    // a hung plug-in or server does; false when it cannot.
    virtual bool StopReading(bool) { return false; }
    // Whether the peer can be watched while it does not read.
    virtual bool WatchableWhileDeaf() const { return true; }
    // Runs a driving program in a process of its own, kills it and returns
    // how long the peer kept moving (negative: it ran on).
    virtual double KillDrivingProgram() { return 0; }
    // Why the killed row is not measured over this link, if it is not.
    virtual const char* KilledNote() const { return nullptr; }
};

class SimRig : public Rig
{
public:
    const char* Name() const override { return "simulation"; }
    std::unique_ptr<Machine> Connect() override
    {
        auto machine = std::make_unique<SimMachine>();
        sim = machine.get();
        return machine;
    }
    // From the simulated position (velocities and moves alike); the
    // simulated machine goes with its program.
    double PeerSpeed() override { return sim != nullptr ? SpeedFromPositions([this] { return PeerX(); }, 10ms) : 0; }
    double PeerX() override { return sim != nullptr ? sim->GetPosition().x : std::nan(""); }
    void Forget() { sim = nullptr; }
    const char* KilledNote() const override { return "0 ms: the simulated machine ends with the program"; }

private:
    SimMachine* sim = nullptr;
};

class Mach3Rig : public Rig
{
public:
    Mach3Rig()
    {
        const std::string id = std::to_string(getpid());
        pipe = "tracewise-stoptimes-pipe-" + id;
        block = "tracewise-stoptimes-block-" + id;
        plugin = std::make_unique<MachPluginStandIn>(pipe, block);
        plugin->Start();
    }
    const char* Name() const override { return "Mach3 (stand-in plug-in)"; }
    std::unique_ptr<Machine> Connect() override { return std::make_unique<MachMachine>(pipe, block); }
    // From the plug-in's simulated position: velocities and moves alike.
    double PeerSpeed() override
    {
        plugin->ClearReceived();
        return SpeedFromPositions([this] { return PeerX(); });
    }
    double PeerX() override { return plugin->GetPosition().x; }
    bool Refuse(bool refuse) override
    {
        plugin->SetReady(!refuse);
        return true;
    }
    bool StopReading(bool stop) override
    {
        plugin->SetReading(!stop);
        return true;
    }
    double KillDrivingProgram() override;
    std::string pipe, block;

private:
    std::unique_ptr<MachPluginStandIn> plugin;
};

class USBCNCRig : public Rig
{
public:
    USBCNCRig()
    {
        // The same library as the link's, so the same simulated machine.
        if (library.Load(PathInFolder(StandInFolder("standin"), "cncapi.dll")))
            positionOf = reinterpret_cast<CncGetWorkPositionFn>(library.Symbol("CncGetWorkPosition"));
    }
    const char* Name() const override { return "USBCNC (stand-in library)"; }
    bool Ready() const { return hooks.Loaded() && positionOf != nullptr; }
    std::unique_ptr<Machine> Connect() override
    {
        return std::make_unique<USBCNCMachine>(registry, StandInFolder("standin"));
    }
    // From the stand-in's position, as the link reads it.
    double PeerSpeed() override
    {
        return SpeedFromPositions([this] { return PeerX(); });
    }
    double PeerX() override { return positionOf().x; }
    // The stop is CncStopTracking, which the link sends whatever the state
    // of the server: nothing to refuse.
    // The stand-in is a library in the program's own process: it dies with
    // the program, so a killed program cannot be watched from it.
    const char* KilledNote() const override { return "not measurable: the stand-in dies with the program"; }

private:
    StandInHooks hooks;
    EmptyRegistry registry;
    DynamicLibrary library;
    CncGetWorkPositionFn positionOf = nullptr;
};

LinuxCNCSettings LinuxCNCDefaults()
{
    wxStringInputStream empty(wxEmptyString);
    wxFileConfig settings(empty);
    return ReadLinuxCNCSettings(settings, TRACEWISE_SOURCE "/Resources/linuxcnc.ini");
}

class LinuxCNCRig : public Rig
{
public:
    LinuxCNCRig()
    {
        std::string reason;
        watcher.Open(LinuxCNCDefaults(), reason);
    }
    const char* Name() const override { return "LinuxCNC (its simulation)"; }
    bool Ready() const { return watcher.IsOpen(); }
    std::unique_ptr<Machine> Connect() override
    {
        auto machine = std::make_unique<LinuxCNCMachine>(LinuxCNCDefaults());
        current = machine.get();
        return machine;
    }
    // From LinuxCNC's actual position.
    double PeerSpeed() override
    {
        // LinuxCNC's status is fresh every few milliseconds only.
        const double speed = SpeedFromPositions([this] { return PeerX(); }, 25ms);
        // Faster than the simulated mill can go is a misread, not motion.
        return speed > MILL_MAX_SPEED ? std::nan("") : speed;
    }
    double PeerX() override
    {
        std::vector<double> at;
        if (!watcher.GetNumbers("abs_act_pos", at) || at.empty()) {
            std::string reason;
            watcher.Close();
            if (!watcher.Open(LinuxCNCDefaults(), reason) || !watcher.GetNumbers("abs_act_pos", at) || at.empty()) {
                std::fprintf(stderr, "no position from LinuxCNC: %s\n", reason.c_str());
                return std::nan("");
            }
        }
        return at[0];
    }
    // It is watched through linuxcncrsh, the peer that stops.
    bool WatchableWhileDeaf() const override { return false; }
    // The connection drops: what the link sends is refused until it has
    // connected again.
    bool Refuse(bool refuse) override
    {
        if (refuse && current != nullptr)
            current->GetLink().Close();
        return true;
    }
    // linuxcncrsh stops (SIGSTOP): LinuxCNC itself runs on with what it was
    // told.
    bool StopReading(bool stop) override
    {
        return std::system(stop ? "pkill -STOP -x linuxcncrsh" : "pkill -CONT -x linuxcncrsh") == 0;
    }
    double KillDrivingProgram() override;
    void Forget() { current = nullptr; }

private:
    LinuxCNCLink watcher;
    LinuxCNCMachine* current = nullptr;
};

// The stand-in controller in this process, on a pseudo-terminal; the
// driving program of the killed row opens the same terminal.
class GrblRig : public Rig
{
public:
    explicit GrblRig(bool hal) : hal(hal)
    {
        GrblStandInConfig config;
        config.hal = hal;
        controller = std::make_unique<GrblStandIn>(config);
        std::string error;
        ready = controller->Start(error);
        if (!ready)
            std::fprintf(stderr, "GRBL stand-in: %s\n", error.c_str());
    }
    const char* Name() const override
    {
        return hal ? "GRBL (stand-in controller as grblHAL)" : "GRBL (stand-in controller as grbl 1.1)";
    }
    bool Ready() const { return ready; }
    std::unique_ptr<Machine> Connect() override
    {
        return std::make_unique<GrblMachine>(GrblSettings{controller->PortPath(), 115200});
    }
    double PeerSpeed() override { return SpeedFromPositions([this] { return PeerX(); }); }
    double PeerX() override
    {
        double at[3];
        controller->GetPosition(at);
        return at[0];
    }
    // The board hangs: it reads nothing, not even the jog cancel, and runs
    // through what its planner holds.
    bool StopReading(bool stop) override
    {
        controller->SetReading(!stop);
        return true;
    }
    double KillDrivingProgram() override;
    std::string Port() const { return controller->PortPath(); }

private:
    bool hal;
    bool ready = false;
    std::unique_ptr<GrblStandIn> controller;
};

// Stands in for the video thread: each frame it reads the motion epoch and
// then the run state, and while the run goes commands the job's velocity
// under that epoch and refreshes it, as the image jobs do.
class Driver
{
public:
    Driver(Machine& machine, RunControl& run) : machine(machine), run(run)
    {
        thread = std::thread([this] { Loop(); });
    }
    ~Driver()
    {
        quit.store(true);
        thread.join();
    }
    void Hang() { hung.store(true); }

private:
    void Loop()
    {
        bool driving = false;
        while (!quit.load()) {
            if (!hung.load()) {
                const unsigned epoch = machine.GetMotionEpoch();
                const RunControl::State state = run.GetState();
                if (state.running && state.mode == RunControl::MODE_EDGE_FOLLOWING) {
                    if (!driving)
                        machine.CommandVelocity(SPEED, ImageProcessor::FRAME_HOLD_MS, epoch);
                    driving = true;
                    machine.RefreshVelocity();
                } else if (driving) {
                    machine.CommandVelocity(Coord3D());
                    driving = false;
                }
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(FRAME_MS));
        }
    }

    Machine& machine;
    RunControl& run;
    std::atomic<bool> quit{false};
    std::atomic<bool> hung{false};
    std::thread thread;
};

// Ticks the link as the window's timer does while `condition` fails.
bool TickUntil(Machine* machine, const std::function<bool()>& condition, WallClock::duration limit)
{
    const auto end = WallClock::now() + limit;
    while (!condition()) {
        if (WallClock::now() > end)
            return false;
        if (machine != nullptr)
            machine->Notify();
        std::this_thread::sleep_for(20ms);
    }
    return true;
}

// The last moment the peer was seen moving after `from`, watched for WATCH
// (the peer refusing commands until `refusedUntil`, if given); negative
// when it was still moving at the end.
double KeptMovingMs(Rig& rig, Machine* machine, WallClock::time_point from,
                    std::optional<WallClock::time_point> refusedUntil = std::nullopt)
{
    auto lastMoving = from;
    bool moving = true;
    auto nextTick = WallClock::now();
    while (WallClock::now() - from < WATCH) {
        if (refusedUntil && WallClock::now() >= *refusedUntil) {
            rig.Refuse(false);
            refusedUntil.reset();
        }
        const double speed = rig.PeerSpeed();
        if (!std::isnan(speed)) { // no reading: no news
            moving = speed > 0.01;
            if (moving)
                lastMoving = WallClock::now();
        }
        if (machine != nullptr && WallClock::now() >= nextTick) {
            machine->Notify();
            nextTick += 20ms;
        }
        std::this_thread::sleep_for(1ms);
    }
    return moving ? -1 : Ms(lastMoving - from);
}

// The longest a command or Stop took to return while the peer did not
// read, and when it reads again.
double worstCallMs = 0;
WallClock::time_point readingAgainAt;

// How long the machine moved on after the peer stopped reading at `from`
// (x0 its position then), the peer reading again at readingAgainAt. A peer
// that cannot be watched meanwhile is judged by how far it went at 10 units/s.
double KeptMovingWhileDeafMs(Rig& rig, Machine* machine, WallClock::time_point from, double x0)
{
    auto lastMoving = from;
    while (WallClock::now() < readingAgainAt) {
        const double speed = rig.WatchableWhileDeaf() ? rig.PeerSpeed() : std::nan("");
        if (!std::isnan(speed) && speed > 0.01)
            lastMoving = WallClock::now();
        if (machine != nullptr)
            machine->Notify();
        std::this_thread::sleep_for(5ms);
    }
    rig.StopReading(false);
    const double after = KeptMovingMs(rig, machine, WallClock::now());
    if (after < 0)
        return -1;
    if (!rig.WatchableWhileDeaf())
        return std::fabs(rig.PeerX() - x0) / (SPEED.x / 60000.0);
    return after > 0 ? Ms(readingAgainAt - from) + after : Ms(lastMoving - from);
}

enum class Way { Stop, ModeChange, FocusLoss, CameraStall, LinkRefusal, RapidMove, WritesBlock, Exit, Killed };

const char* WayName(Way way)
{
    switch (way) {
    case Way::Stop: return "Stop pressed";
    case Way::ModeChange: return "mode changed";
    case Way::FocusLoss: return "focus lost while jogging";
    case Way::CameraStall: return "camera stalls / video thread hangs";
    case Way::LinkRefusal: return "link refuses the stop for 300 ms";
    case Way::RapidMove: return "Stop during a rapid move";
    case Way::WritesBlock: return "peer stops reading for 1 s (from then)";
    case Way::Exit: return "program closed";
    case Way::Killed: return "program killed";
    }
    return "";
}

// One round of one way over one link: milliseconds, -1 for running on, -2
// when the way does not apply to the link.
double Measure(Rig& rig, Way way)
{
    if (way == Way::Killed)
        return rig.KillDrivingProgram();
    if (way == Way::LinkRefusal && !rig.Refuse(false))
        return -2;
    if (way == Way::WritesBlock && !rig.StopReading(false))
        return -2;
    std::unique_ptr<Machine> machine = rig.Connect();
    if (!TickUntil(machine.get(), [&] { return machine->IsConnected(); }, 10s))
        return -3;
    RunControl run(machine.get());
    run.SelectMode(RunControl::MODE_EDGE_FOLLOWING);
    auto driver = std::make_unique<Driver>(*machine, run);
    const bool jog = way == Way::FocusLoss;
    if (jog) {
        machine->CommandVelocity(SPEED);
    } else if (way == Way::RapidMove) {
        // A calibration's move: the run's, far enough to be under way for long.
        run.SelectMode(RunControl::MODE_CALIBRATION);
        run.Start();
        const Coord3D at = machine->GetPosition();
        const float direction = at.x > 0 ? -1.0f : 1.0f;
        if (!machine->CommandMove(Coord3D(at.x + direction * 300, at.y, AXIS_UNSET), AXIS_UNSET,
                                  machine->GetMotionEpoch())) {
            std::fprintf(stderr, "%s: the move was refused\n", rig.Name());
            return -3;
        }
    } else {
        run.Start();
    }
    // Under way: the jog's timer refreshes it; the driver drives the run.
    const auto underWay = WallClock::now() + 500ms;
    TickUntil(machine.get(), [&] {
        if (jog)
            machine->RefreshVelocity();
        return WallClock::now() > underWay;
    }, 1s);
    if (rig.PeerSpeed() <= 0.01) {
        std::fprintf(stderr, "%s: not moving after half a second\n", rig.Name());
        return -3;
    }

    WallClock::time_point asked;
    std::optional<WallClock::time_point> refusedUntil;
    WallClock::time_point deafFrom;
    double deafX = 0;
    switch (way) {
    case Way::Stop:
        asked = WallClock::now();
        run.Stop();
        break;
    case Way::ModeChange:
        asked = WallClock::now();
        run.SelectMode(RunControl::MODE_CALIBRATION);
        break;
    case Way::FocusLoss:
        asked = WallClock::now();
        machine->CommandVelocity(Coord3D());
        break;
    case Way::CameraStall:
        asked = WallClock::now();
        driver->Hang();
        break;
    case Way::LinkRefusal: {
        rig.Refuse(true);
        asked = WallClock::now();
        run.Stop();
        refusedUntil = asked + 300ms; // watched meanwhile, then accepted again
        break;
    }
    case Way::RapidMove:
        asked = WallClock::now();
        run.Stop();
        break;
    case Way::WritesBlock: {
        // The job goes on steering until a write fails or its time is up.
        deafX = rig.PeerX();
        deafFrom = WallClock::now();
        rig.StopReading(true);
        const auto steering = WallClock::now() + 2s;
        for (float turn = 1; WallClock::now() < steering; turn = -turn) {
            const auto sent = WallClock::now();
            const bool taken = machine->CommandVelocity(Coord3D(SPEED.x, turn, 0), ImageProcessor::FRAME_HOLD_MS,
                                                        machine->GetMotionEpoch());
            worstCallMs = std::max(worstCallMs, Ms(WallClock::now() - sent));
            if (!taken)
                break;
        }
        asked = WallClock::now();
        run.Stop();
        worstCallMs = std::max(worstCallMs, Ms(WallClock::now() - asked));
        readingAgainAt = deafFrom + 1s;
        break;
    }
    case Way::Exit:
        // As the window closes: the run stops first, then the video thread
        // and the link go.
        asked = WallClock::now();
        run.Stop();
        driver.reset();
        run.SetMachine(nullptr);
        machine.reset();
        if (auto* sim = dynamic_cast<SimRig*>(&rig))
            sim->Forget();
        if (auto* linuxcnc = dynamic_cast<LinuxCNCRig*>(&rig))
            linuxcnc->Forget();
        break;
    case Way::Killed:
        break;
    }
    const double ms = way == Way::WritesBlock ? KeptMovingWhileDeafMs(rig, machine.get(), deafFrom, deafX)
                                              : KeptMovingMs(rig, machine.get(), asked, refusedUntil);
    driver.reset();
    run.Stop();
    machine.reset();
    if (auto* sim = dynamic_cast<SimRig*>(&rig))
        sim->Forget();
    if (auto* linuxcnc = dynamic_cast<LinuxCNCRig*>(&rig))
        linuxcnc->Forget();
    return ms;
}

// The driving program of the "killed" rows: this program again, connected
// to the parent's peer, driving until it is killed.
pid_t SpawnDriver(const std::vector<std::string>& args)
{
    std::vector<char*> argv;
    std::string self = "/proc/self/exe";
    argv.push_back(self.data());
    std::vector<std::string> copy = args;
    for (std::string& a : copy)
        argv.push_back(a.data());
    argv.push_back(nullptr);
    pid_t pid = -1;
    if (posix_spawn(&pid, "/proc/self/exe", nullptr, nullptr, argv.data(), environ) != 0)
        return -1;
    return pid;
}

double KillAfterDriving(Rig& rig, pid_t child)
{
    if (child < 0)
        return -3;
    const auto end = WallClock::now() + 10s;
    while (rig.PeerSpeed() <= 0.01 && WallClock::now() < end)
        std::this_thread::sleep_for(10ms);
    std::this_thread::sleep_for(300ms);
    const auto killed = WallClock::now();
    kill(child, SIGKILL);
    waitpid(child, nullptr, 0);
    return KeptMovingMs(rig, nullptr, killed);
}

double Mach3Rig::KillDrivingProgram()
{
    const double ms = KillAfterDriving(*this, SpawnDriver({"--drive-mach3", pipe, block}));
    // What a killed program leaves running is stopped for the next rows.
    plugin->Stop();
    plugin->Start();
    return ms;
}

double LinuxCNCRig::KillDrivingProgram()
{
    const double ms = KillAfterDriving(*this, SpawnDriver({"--drive-linuxcnc"}));
    if (PeerSpeed() > 0.01)
        watcher.Set("jog_stop X");
    return ms;
}

double GrblRig::KillDrivingProgram()
{
    const double ms = KillAfterDriving(*this, SpawnDriver({"--drive-grbl", Port()}));
    // A dead client's jogs end within the horizon: wait for that.
    const auto end = WallClock::now() + 5s;
    while (PeerSpeed() > 0.01 && WallClock::now() < end)
        std::this_thread::sleep_for(10ms);
    return ms;
}

// The child side of the "killed" rows.
int Drive(std::unique_ptr<Machine> machine)
{
    TickUntil(machine.get(), [&] { return machine->IsConnected(); }, 10s);
    machine->CommandVelocity(SPEED);
    for (;;) {
        machine->Notify();
        machine->RefreshVelocity();
        std::this_thread::sleep_for(20ms);
    }
}

void Report(Rig& rig, int rounds, const char* only)
{
    if (only != nullptr && std::strstr(rig.Name(), only) == nullptr)
        return;
    std::printf("\n%s\n", rig.Name());
    for (Way way : {Way::Stop, Way::ModeChange, Way::FocusLoss, Way::CameraStall, Way::LinkRefusal, Way::RapidMove,
                    Way::WritesBlock, Way::Exit, Way::Killed}) {
        worstCallMs = 0;
        double worst = 0;
        std::string text;
        if (way == Way::Killed && rig.KilledNote() != nullptr)
            text = rig.KilledNote();
        for (int i = 0; i < rounds && text.empty(); ++i) {
            const double ms = Measure(rig, way);
            if (ms == -1)
                text = "runs on (more than 1.5 s)";
            else if (ms == -2)
                text = "does not apply";
            else if (ms == -3)
                text = "could not be measured";
            else
                worst = std::max(worst, ms);
        }
        if (text.empty()) {
            char buffer[64];
            std::snprintf(buffer, sizeof buffer, "%.0f ms", worst);
            text = buffer;
        }
        if (way == Way::WritesBlock && worstCallMs > 0) {
            char buffer[96];
            std::snprintf(buffer, sizeof buffer, " (no command or Stop took over %.0f ms)", worstCallMs);
            text += buffer;
        }
        std::printf("  %-38s %s\n", WayName(way), text.c_str());
        std::fflush(stdout);
    }
}

} // namespace

int main(int argc, char** argv)
{
    wxInitializer toolkit;
    if (!toolkit.IsOk())
        return 2;
    wxLog::EnableLogging(false);
    if (argc == 4 && std::strcmp(argv[1], "--drive-mach3") == 0)
        return Drive(std::make_unique<MachMachine>(argv[2], argv[3]));
    if (argc == 3 && std::strcmp(argv[1], "--drive-grbl") == 0)
        return Drive(std::make_unique<GrblMachine>(GrblSettings{argv[2], 115200}));
    if (argc == 2 && std::strcmp(argv[1], "--drive-linuxcnc") == 0)
        return Drive(std::make_unique<LinuxCNCMachine>(LinuxCNCDefaults()));
    const int rounds = argc > 1 ? std::max(1, std::atoi(argv[1])) : 5;
    const char* only = argc > 2 ? argv[2] : nullptr; // the links whose name holds this

    std::printf("The longest time the machine kept moving at 10 units/s, over %d rounds,\n"
                "from the moment motion should end, watched from the link's peer:\n",
                rounds);
    SimRig sim;
    Report(sim, rounds, only);
    Mach3Rig mach3;
    Report(mach3, rounds, only);
    USBCNCRig usbcnc;
    if (usbcnc.Ready())
        Report(usbcnc, rounds, only);
    for (bool hal : {false, true}) {
        GrblRig grbl(hal);
        if (grbl.Ready())
            Report(grbl, rounds, only);
    }
    if (std::getenv("TRACEWISE_LINUXCNC_SIM") != nullptr) {
        LinuxCNCRig linuxcnc;
        if (linuxcnc.Ready())
            Report(linuxcnc, rounds, only);
    } else {
        std::printf("\nLinuxCNC: run under tools/linuxcnc/with-linuxcnc --prepared\n");
    }
    return 0;
}
