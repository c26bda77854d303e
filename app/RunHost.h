// What an unattended run (AutoPilot) needs of the program around it: the
// machine and its run state, the video thread, the simulated world's clock,
// the drawing, word of each finished job and the answer to "keep this
// outline?", a way back onto the host's own thread, and its end. The main
// window is one host; a run without a window (a command-line tool, a test)
// can be another and calibrate, trace and save through the same classes.
#pragma once

#include <functional>

#include <wx/string.h>

class Machine;
class RunControl;
class SimClock;
class VideoThread;

class RunHost
{
public:
    virtual ~RunHost() = default;

    virtual Machine* GetMachine() const = 0;
    virtual RunControl& GetRunControl() const = 0;
    virtual VideoThread* GetVideoThread() const = 0;
    // The simulated world's lockstep clock; null on the real clock.
    virtual SimClock* GetSimClock() const = 0;
    // Told the result of every finished image job, after the host has
    // handled it.
    virtual void SetJobObserver(std::function<void(int)> observer) = 0;
    // Asks whether a closed outline is kept.
    virtual void SetKeepQuestion(std::function<bool()> question) = 0;
    virtual int GetDrawingCount() const = 0;
    // Writes the drawing (SVG when the name ends in ".svg", else DXF), every
    // outline grown by `offset`; on success the drawing is emptied, on
    // failure `error` says why.
    virtual bool SaveDrawingTo(const wxString& path, wxString& error, double offset) = 0;
    // Starts "Find holes" on kept part `index`; false, with the reason in
    // `error`, when it cannot start. Its end reaches the job observer as
    // JOB_SURVEY_DONE.
    virtual bool FindHoles(int index, wxString& error) = 0;
    // Runs a call later on the host's own thread.
    virtual void RunLater(std::function<void()> call) = 0;
    // Ends the session; the host goes.
    virtual void EndSession() = 0;
    // Called once when the host goes, however that came about.
    virtual void SetGoneObserver(std::function<void()> observer) = 0;
};
