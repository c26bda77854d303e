// Runs the program without a person: brings the machine to the calibration
// mark, selects Calibration and presses Run through the panes' own handlers,
// waits for the end and closes the window. The outcome becomes the exit status.
#pragma once

#include <string>

#include <wx/event.h>
#include <wx/timer.h>

#include "app/StartOptions.h"

class tracewiseFrame;

class AutoPilot : public wxEvtHandler
{
public:
    AutoPilot(tracewiseFrame* frame, const StartOptions& options);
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
        Done
    };

    void OnTick(wxTimerEvent& event);
    void OnJobDone(int result);
    bool MoveTo(double x, double y);
    void SelectMode(int mode);
    void PressRun();
    void Finish(bool success, const std::string& text);

    tracewiseFrame* frame;
    StartOptions options;
    wxTimer ticker;
    wxTimer deadline;
    Phase phase = Phase::WaitForCamera;
    wxLongLong phaseStart;
    int abortsBefore = 0;
    bool finished = false;
    bool succeeded = false;
    std::string message;
};
