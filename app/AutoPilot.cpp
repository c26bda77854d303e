/*
 * Drives an unattended run as a chain of phases. Tick moves the phases that wait for the camera or
 * the machine, and OnJobDone those that wait for a job's result; each ignores calls once the run
 * is finished. EnterPhase restarts the phase clock that the settling check and the soak limit
 * read. Finish keeps the first outcome and closes the session, while a host that goes by itself is
 * recorded by the gone observer instead. Ticks come from a timer or, in a simulated world, from
 * that world's supervisor.
 */
#include "app/AutoPilot.h"

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>

#include <wx/modalhook.h>
#include <wx/msgdlg.h>
#include <wx/time.h>

#include "machine/Machine.h"
#include "util/ProcessMemory.h"
#include "util/SimClock.h"
#include "video/RunControl.h"
#include "video/VideoThread.h"
#include "video/VirtualScene.h"
#include "vision/Calibrator.h"

namespace {

// Acknowledges every message as the unattended user, and says it on
// standard error.
class UnattendedAnswers : public wxModalDialogHook
{
public:
    // Registration makes the hook see the program's modal dialogs for as long as this object
    // lives, which is as long as the AutoPilot holding it.
    UnattendedAnswers() { Register(); }
    ~UnattendedAnswers() override { Unregister(); }

protected:
    // Any value but wxID_NONE keeps the dialog from being shown and becomes the result of its
    // ShowModal, so nothing blocks waiting for a click.
    int Enter(wxDialog* dialog) override
    {
        if (auto* box = dynamic_cast<wxMessageDialog*>(dialog)) {
            std::fprintf(stderr, "tracewise: %s\n", box->GetMessage().utf8_str().data());
            return wxID_OK;
        }
        // Other dialogs are cancelled, since there is nobody to fill them in.
        return wxID_CANCEL;
    }
    void Exit(wxDialog*) override {}
};

} // namespace

AutoPilot::AutoPilot(RunHost& runHost, const StartOptions& startOptions)
    : host(&runHost), options(startOptions), ticker(this), deadline(this)
{
    // A mark or a start point that was not given is taken from the virtual scene's own.
    if (!options.markGiven) {
        const cv::Point2d mark = VirtualScene::BuiltInMark();
        options.markX = mark.x;
        options.markY = mark.y;
    }
    if (!options.startGiven) {
        const cv::Point2d start = VirtualScene::BuiltInStart();
        options.startX = start.x;
        options.startY = start.y;
    }
    answers = std::make_unique<UnattendedAnswers>();
    Machine* machine = host->GetMachine();
    // Without a machine the real clock stands in, so the pointer is never null from here on. It
    // must be set before NowMs is first called below.
    clock = machine != nullptr ? &machine->GetClock() : &Clock::Real();
    Bind(wxEVT_TIMER, [this](wxTimerEvent&) { Tick(); }, ticker.GetId());
    Bind(wxEVT_TIMER, [this](wxTimerEvent&) { TimedOut(); }, deadline.GetId());
    host->SetJobObserver([this](int result) { OnJobDone(result); });
    host->SetKeepQuestion([] {
        std::fprintf(stderr, "tracewise: keeping the traced outline\n");
        return true;
    });
    // A window closed by hand ends the run; nothing may reach it afterwards.
    host->SetGoneObserver([this] {
        // The pointer is cleared even after a finished run, but the outcome is written only when
        // there is none yet.
        host = nullptr;
        if (!finished) {
            finished = true;
            message = "the window was closed";
            std::fprintf(stderr, "tracewise: %s\n", message.c_str());
        }
        ticker.Stop();
        deadline.Stop();
    });
    phaseStart = NowMs();
    runStart = phaseStart;
    wallStart = wxGetLocalTimeMillis();
    soakStart = phaseStart;
    double wallLimit = options.timeoutSeconds;
    if (SimClock* world = host->GetSimClock()) {
        // The world is stepped on the video thread and waits here for each
        // decision. A decision posted to a host that is going never runs:
        // the host releases the world before it stops the video.
        RunHost* decider = host;
        // done lets the world step on. It is called after Tick whatever Tick did, even when it
        // returned at once because the run was over, so the world is not left waiting.
        world->SetSupervisor(std::chrono::milliseconds(TICK_MS), [this, decider](SimClock::Done done) {
            decider->RunLater([this, done] {
                Tick();
                done();
            });
        });
        // The time limit is simulated; the wall clock only catches a world
        // that stopped stepping (a slow sanitized build steps slower than
        // real time).
        wallLimit *= 4;
    } else {
        ticker.Start(TICK_MS);
    }
    // The timer takes an int of milliseconds, so the limit is capped at 2e9, just below the
    // largest int. A limit of 600 seconds gives 600000 ms, or 2400000 ms in a simulated world.
    deadline.StartOnce(static_cast<int>(std::min(wallLimit * 1000, 2e9)));
}

void AutoPilot::TimedOut()
{
    Finish(false, wxString::Format("timed out after %g seconds", options.timeoutSeconds).utf8_string());
}

long long AutoPilot::NowMs() const
{
    return clock->NowMs();
}

AutoPilot::~AutoPilot()
{
    ticker.Stop();
    deadline.Stop();
}

// Commands x and y and leaves the height unset. False means that there is no machine or that it
// refused; the caller then stays in its phase and tries again at the next tick.
bool AutoPilot::MoveTo(double x, double y)
{
    Machine* machine = host->GetMachine();
    return machine != nullptr &&
           machine->CommandMove(Coord3D(static_cast<float>(x), static_cast<float>(y), AXIS_UNSET), AXIS_UNSET);
}

// Needs a machine, which Tick has checked before. The second counts from EnterPhase, that is from
// the moment the move was accepted: a move of 0.2 s is waited out until 1 s, while one of 3 s is
// settled at the first tick that finds the machine standing at the target.
bool AutoPilot::SettledAt(double x, double y) const
{
    Machine* machine = host->GetMachine();
    const Coord3D at = machine->GetPosition();
    const long long elapsed = NowMs() - phaseStart;
    // Stopped on the spot, and long enough for the picture to show it.
    return !machine->IsMoving() && std::fabs(at.x - x) < 1e-3 && std::fabs(at.y - y) < 1e-3 && elapsed >= 1000;
}

void AutoPilot::EnterPhase(Phase next)
{
    phase = next;
    phaseStart = NowMs();
}

// Without a file to trace into, the calibration was the whole errand.
void AutoPilot::AfterCalibration()
{
    if (options.autoTraceFile.empty())
        Finish(true, "calibrated");
    else
        EnterPhase(Phase::MoveToStart);
}

void AutoPilot::SelectMode(int mode)
{
    host->GetRunControl().SelectMode(mode);
}

void AutoPilot::StartRun()
{
    host->GetRunControl().Start();
}

void AutoPilot::Tick()
{
    if (finished || host == nullptr)
        return;
    // This limit is measured on the machine's clock; the deadline timer measures wall time and
    // also fires when ticks no longer come.
    if (NowMs() - runStart > options.timeoutSeconds * 1000) {
        TimedOut();
        return;
    }
    Machine* machine = host->GetMachine();
    VideoThread* thread = host->GetVideoThread();
    if (machine == nullptr || thread == nullptr) {
        Finish(false, "no machine link or no video");
        return;
    }
    switch (phase) {
    case Phase::WaitForCamera: {
        bool ready = false;
        {
            // The picture is shared with the video thread, so it is read under its lock. The
            // answer is kept in a local and the lock is released before the phase changes.
            wxMutexLocker lock(thread->pictureLock);
            ready = thread->picture.IsOk() && machine->GetConnectionState() != 0;
        }
        if (!ready)
            break;
        // A trace of an already calibrated camera needs no new calibration.
        if (!options.autoCalibrate && !options.markGiven && thread->GetCalibration().IsCalibrated())
            EnterPhase(Phase::MoveToStart);
        else
            EnterPhase(Phase::MoveToMark);
        break;
    }
    case Phase::MoveToMark:
        // The phase changes only when the move was accepted, so a busy or refusing machine is
        // simply asked again 50 ms later.
        if (!machine->IsMoving() && MoveTo(options.markX, options.markY))
            EnterPhase(Phase::WaitAtMark);
        break;
    case Phase::WaitAtMark:
        if (!SettledAt(options.markX, options.markY))
            break;
        // The count is taken before the run starts, so the Calibrate phase can tell an abandonment
        // of this run from earlier ones.
        if (auto* calibrator = dynamic_cast<Calibrator*>(thread->GetCalibrationJob()))
            abortsBefore = calibrator->GetAbortCount();
        SelectMode(0);
        StartRun();
        EnterPhase(Phase::Calibrate);
        break;
    case Phase::MoveToStart:
        if (!machine->IsMoving() && MoveTo(options.startX, options.startY))
            EnterPhase(Phase::WaitAtStart);
        break;
    case Phase::WaitAtStart:
        if (!SettledAt(options.startX, options.startY))
            break;
        SelectMode(1);
        StartRun();
        EnterPhase(Phase::Trace);
        break;
    case Phase::Trace:
        // Only a soak limits the single trace; otherwise the limit of the whole run applies. If
        // the soak goes on, SoakTraceEnded changes the phase, so a late result of the stopped
        // trace is dropped by OnJobDone while the machine returns to the start.
        if (Soaking() && NowMs() - phaseStart > SOAK_TRACE_LIMIT_MS) {
            host->GetRunControl().Stop();
            SoakTraceEnded("the trace did not close in time");
        }
        break;
    case Phase::Calibrate:
        // An abandoned calibration is noticed by its changed count, not by waiting for a job
        // result.
        if (auto* calibrator = dynamic_cast<Calibrator*>(thread->GetCalibrationJob())) {
            if (calibrator->GetAbortCount() != abortsBefore)
                Finish(false, "the calibration was abandoned (mark lost, machine refused a command or "
                              "disconnected)");
        }
        break;
    // Nothing to poll here: the search for holes is ended by OnJobDone.
    case Phase::FindHoles:
    case Phase::Done:
        break;
    }
}

// A result counts only in the phase that waits for it. In the other phases, such as the moves, it
// is ignored.
void AutoPilot::OnJobDone(int result)
{
    if (finished)
        return;
    if (phase == Phase::Calibrate) {
        if (result == JOB_CALIBRATED)
            AfterCalibration();
        else
            Finish(false, wxString::Format("the calibration ended with result %d", result).utf8_string());
        return;
    }
    if (phase == Phase::FindHoles) {
        // Other results leave the search waiting, bounded by the run's time limit.
        if (result == JOB_SURVEY_DONE)
            SaveAndFinish();
        return;
    }
    if (phase != Phase::Trace)
        return;
    // During a soak a lost edge or link is counted and the next trace begins; in a single run it
    // ends everything.
    if (result == JOB_EDGE_LOST || result == JOB_LINK_LOST) {
        const char* failure = result == JOB_EDGE_LOST ? "the edge was lost while tracing"
                                                      : "the machine link was lost while tracing";
        if (Soaking())
            SoakTraceEnded(failure);
        else
            Finish(false, failure);
        return;
    }
    if (result != JOB_OUTLINE_CLOSED)
        return;
    if (host->GetDrawingCount() == 0) {
        Finish(false, "the traced outline was not kept");
        return;
    }
    if (options.findHoles) {
        wxString error;
        // The phase is entered before the search is started, so a result that comes during the
        // call already finds it. The newest drawing is the one searched: with 3 drawings that is
        // index 2.
        EnterPhase(Phase::FindHoles);
        if (!host->FindHoles(host->GetDrawingCount() - 1, error))
            Finish(false, error.utf8_string());
        return;
    }
    SaveAndFinish();
}

void AutoPilot::SaveAndFinish()
{
    wxString error;
    // A file that cannot be written ends the run, even in a soak. Each trace of a soak is saved
    // under the same name.
    if (!host->SaveDrawingTo(wxString::FromUTF8(options.autoTraceFile), error, options.saveOffset)) {
        Finish(false, error.utf8_string());
        return;
    }
    std::printf("Outline written to %s\n", options.autoTraceFile.c_str());
    std::fflush(stdout);
    if (Soaking())
        SoakTraceEnded(nullptr);
    else
        Finish(true, "traced");
}

// A null failure means that the trace closed. The number printed is the sum of both counters, so
// after 4 closed and 1 failed the next trace is number 6.
void AutoPilot::SoakTraceEnded(const char* failure)
{
    const double seconds = (NowMs() - phaseStart) / 1000.0;
    ++(failure == nullptr ? soakTraces : soakFailures);
    if (failure == nullptr)
        std::printf("soak: trace %d closed in %.1f s, resident %ld KiB\n", soakTraces + soakFailures, seconds,
                    ResidentKiB());
    else
        std::printf("soak: trace %d failed after %.1f s (%s), resident %ld KiB\n", soakTraces + soakFailures,
                    seconds, failure, ResidentKiB());
    std::fflush(stdout);
    // The time is checked only between traces, so the last one may run past it. Two minutes are
    // 120000 ms; a trace ending at 119000 ms is followed by another.
    if (NowMs() - soakStart < options.soakMinutes * 60000) {
        EnterPhase(Phase::MoveToStart);
        return;
    }
    std::printf("soak: %d traces closed, %d failed, peak resident %ld KiB\n", soakTraces, soakFailures,
                PeakResidentKiB());
    std::fflush(stdout);
    // One failed trace is enough to fail the whole soak, however many closed.
    Finish(soakFailures == 0 && soakTraces > 0, soakFailures == 0 ? "soaked" : "traces failed during the soak");
}

void AutoPilot::Finish(bool success, const std::string& text)
{
    if (finished)
        return;
    // Set before anything is stopped or closed, so calls that come back during the shutdown find
    // the run finished and cannot change its outcome.
    finished = true;
    succeeded = success;
    message = text;
    phase = Phase::Done;
    ticker.Stop();
    deadline.Stop();
    if (host != nullptr && host->GetSimClock() != nullptr)
        host->GetSimClock()->ReleaseSupervisor(); // nothing more to decide
    if (!success)
        std::fprintf(stderr, "tracewise: %s\n", text.c_str());
    // Simulated against wall time: 120 s simulated in 30 s gives 4.0 times real time. A wall time
    // of zero prints 0.0 instead of dividing by it.
    if (clock->IsLockstep()) {
        const double simulated = (NowMs() - runStart) / 1000.0;
        const double wall = (wxGetLocalTimeMillis() - wallStart).ToDouble() / 1000;
        std::printf("simulated %.1f s in %.1f s of wall time (%.1f times real time)\n", simulated, wall,
                    wall > 0 ? simulated / wall : 0.0);
        std::fflush(stdout);
    }
    // Ending the session comes last, because the gone observer may clear the host pointer. It
    // leaves the message alone, as the run is already finished.
    if (host != nullptr)
        host->EndSession();
}
