// Runs the program without a person: brings the machine to the calibration
// mark, selects Calibration and starts the run through the host's run
// control and waits for the end; for a trace it then brings the machine to the start
// point, selects Edge following, starts the run, keeps the traced outline and
// saves the drawing. It ends the host's session at the end (the main window
// closes); the outcome becomes the exit status.
//
// It decides every TICK_MS of the machine's clock. On a lockstep clock the
// simulated world stands still while it decides, so its decisions fall on
// the same simulated moments in every run; its phases and time limits are
// then simulated time too.
#pragma once

#include <memory>
#include <string>

#include <wx/event.h>
#include <wx/timer.h>

#include "app/RunHost.h"
#include "app/StartOptions.h"

class AutoPilot : public wxEvtHandler
{
public:
    AutoPilot(RunHost& host, const StartOptions& options);
    ~AutoPilot() override;

    bool Finished() const { return finished; }
    bool Succeeded() const { return succeeded; }
    const std::string& GetMessage() const { return message; }

private:
    enum class Phase
    {
        WaitForCamera,
        MoveToMark,
        WaitAtMark,
        Calibrate,
        MoveToStart,
        WaitAtStart,
        Trace,
        FindHoles,
        Done
    };

    static constexpr int TICK_MS = 50;

    void Tick();
    long long NowMs() const;
    void OnJobDone(int result);
    bool MoveTo(double x, double y);
    bool SettledAt(double x, double y) const;
    void EnterPhase(Phase next);
    void AfterCalibration();
    void SelectMode(int mode);
    void StartRun();
    void Finish(bool success, const std::string& text);
    void TimedOut();
    // A soak run traces again and again until its time is up.
    bool Soaking() const { return options.soakMinutes > 0; }
    void SoakTraceEnded(const char* failure);
    // Saves the drawing and ends the run.
    void SaveAndFinish();

    static constexpr long SOAK_TRACE_LIMIT_MS = 300000; // a trace that never closes counts as failed

    // Null once the host has gone: nothing may reach it afterwards.
    RunHost* host;
    StartOptions options;
    wxTimer ticker;
    wxTimer deadline;
    Phase phase = Phase::WaitForCamera;
    long long phaseStart = 0;
    long long runStart = 0;
    wxLongLong wallStart;
    class Clock* clock = nullptr;
    int abortsBefore = 0;
    std::unique_ptr<class wxModalDialogHook> answers;
    bool finished = false;
    bool succeeded = false;
    std::string message;
    long long soakStart = 0;
    int soakTraces = 0;
    int soakFailures = 0;
};
