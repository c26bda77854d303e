#include "app/AutoPilot.h"

#include <cmath>
#include <cstdio>

#include <wx/button.h>
#include <wx/radiobox.h>
#include <wx/time.h>

#include "app/tracewiseFrame.h"
#include "machine/Machine.h"
#include "machine/MachinePanel.h"
#include "video/VideoThread.h"
#include "video/VirtualScene.h"
#include "vision/Calibrator.h"

AutoPilot::AutoPilot(tracewiseFrame* mainFrame, const StartOptions& startOptions)
    : frame(mainFrame), options(startOptions), ticker(this), deadline(this)
{
    if (!options.markGiven) {
        const cv::Point2d mark = VirtualScene::BuiltInMark();
        options.markX = mark.x;
        options.markY = mark.y;
    }
    Bind(wxEVT_TIMER, &AutoPilot::OnTick, this, ticker.GetId());
    Bind(wxEVT_TIMER, [this](wxTimerEvent&) {
        Finish(false, wxString::Format("timed out after %g seconds", options.timeoutSeconds).utf8_string());
    }, deadline.GetId());
    frame->SetJobObserver([this](int result) { OnJobDone(result); });
    phaseStart = wxGetLocalTimeMillis();
    ticker.Start(50);
    deadline.StartOnce(static_cast<int>(options.timeoutSeconds * 1000));
}

AutoPilot::~AutoPilot()
{
    ticker.Stop();
    deadline.Stop();
}

bool AutoPilot::MoveTo(double x, double y)
{
    Machine* machine = frame->GetMachine();
    return machine != nullptr &&
           machine->MoveTo(Coord3D(static_cast<float>(x), static_cast<float>(y), AXIS_UNSET), AXIS_UNSET);
}

void AutoPilot::SelectMode(int mode)
{
    // The mode box's own selection event, as a click on it sends.
    wxRadioBox* box = frame->GetMachinePanel()->GetModeBox();
    box->SetSelection(mode);
    wxCommandEvent event(wxEVT_RADIOBOX, box->GetId());
    event.SetInt(mode);
    event.SetEventObject(box);
    box->ProcessWindowEvent(event);
}

void AutoPilot::PressRun()
{
    wxButton* run = frame->GetMachinePanel()->GetRunButton();
    wxCommandEvent event(wxEVT_BUTTON, run->GetId());
    event.SetEventObject(run);
    run->ProcessWindowEvent(event);
}

void AutoPilot::OnTick(wxTimerEvent&)
{
    if (finished)
        return;
    Machine* machine = frame->GetMachine();
    VideoThread* thread = frame->GetVideoThread();
    if (machine == nullptr || thread == nullptr) {
        Finish(false, "no machine link or no video");
        return;
    }
    const long elapsed = (wxGetLocalTimeMillis() - phaseStart).ToLong();
    switch (phase) {
    case Phase::WaitForCamera: {
        wxMutexLocker lock(thread->pictureLock);
        if (thread->picture.IsOk() && machine->GetConnectionState() != 0) {
            phase = Phase::MoveToMark;
            phaseStart = wxGetLocalTimeMillis();
        }
        break;
    }
    case Phase::MoveToMark:
        if (!machine->IsMoving() && MoveTo(options.markX, options.markY)) {
            phase = Phase::WaitAtMark;
            phaseStart = wxGetLocalTimeMillis();
        }
        break;
    case Phase::WaitAtMark: {
        const Coord3D at = machine->GetPosition();
        const bool there = std::fabs(at.x - options.markX) < 1e-3 && std::fabs(at.y - options.markY) < 1e-3;
        if (machine->IsMoving() || !there || elapsed < 1000)
            break; // let the picture settle
        if (auto* calibrator = dynamic_cast<Calibrator*>(thread->GetCalibrationJob()))
            abortsBefore = calibrator->GetAbortCount();
        SelectMode(0);
        PressRun();
        phase = Phase::Calibrate;
        phaseStart = wxGetLocalTimeMillis();
        break;
    }
    case Phase::Calibrate:
        if (auto* calibrator = dynamic_cast<Calibrator*>(thread->GetCalibrationJob())) {
            if (calibrator->GetAbortCount() != abortsBefore)
                Finish(false, "the calibration was abandoned (mark lost, machine refused a command or "
                              "disconnected)");
        }
        break;
    case Phase::Done:
        break;
    }
}

void AutoPilot::OnJobDone(int result)
{
    if (finished || phase != Phase::Calibrate)
        return;
    if (result == JOB_CALIBRATED)
        Finish(true, "calibrated");
    else
        Finish(false, wxString::Format("the job ended with result %d", result).utf8_string());
}

void AutoPilot::Finish(bool success, const std::string& text)
{
    if (finished)
        return;
    finished = true;
    succeeded = success;
    message = text;
    phase = Phase::Done;
    ticker.Stop();
    deadline.Stop();
    if (!success)
        std::fprintf(stderr, "tracewise: %s\n", text.c_str());
    frame->CallAfter([f = frame] { f->Close(true); });
}
