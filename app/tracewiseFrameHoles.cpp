// The main window's "Find holes": starting the survey of a kept part, its
// progress and Cancel, keeping every hole it measures or traces, and its end.
#include <cmath>

#include <wx/config.h>
#include <wx/log.h>
#include <wx/progdlg.h>

#include "app/tracewiseFrame.h"
#include "drawing/DxfWriter.h"
#include "machine/Machine.h"
#include "units/UnitTrans.h"
#include "video/RunControl.h"
#include "video/VideoThread.h"
#include "vision/HoleMeasurer.h"

// Runs the search for holes in one kept outline from start to end. FindHoles checks that a survey
// can run, begins it and opens the progress dialog with its timer. Each finished job reaches
// HoleSurveyJobDone, which keeps a closed outline and asks holeSurvey whether more is to come.
// Cancelling and finishing both lead to EndHoleSurvey.
double tracewiseFrame::SmallestHole() const
{
    const cUnitTrans& lengths = GetUnitTrans(UNIT_LENGTH);
    const UnitEntry& shown = lengths.GetEntry(lengths.GetUnit());
    // One millimetre in machine units: at 25.4 millimetres per unit this gives about 0.039.
    const double millimetre = 1 / FileUnitForDisplay(shown.name, shown.factor).millimetresPerMachineUnit;
    const double stored = wxConfigBase::Get()->ReadDouble(SMALLEST_HOLE_KEY, millimetre);
    // Zero, negative, infinite and NaN settings fall back to one millimetre; NaN already fails the
    // first comparison.
    return stored > 0 && std::isfinite(stored) ? stored : millimetre;
}

bool tracewiseFrame::FindHoles(int index, wxString& error)
{
    VideoThread* thread = videoThread.load();
    const PointData* part = document.Outlines().Get(index);
    auto* job = thread != nullptr ? dynamic_cast<HoleMeasurer*>(thread->GetHoleJob()) : nullptr;
    if (part == nullptr || job == nullptr) {
        error = _("There is no part to look for holes in");
        return false;
    }
    if (!thread->GetCalibration().IsCalibrated()) {
        error = _("You must calibrate the camera first");
        return false;
    }
    if (machine == nullptr || machine->GetConnectionState() == 0) {
        error = _("The machine is not connected");
        return false;
    }
    // A survey spans several jobs, so its own state is asked as well as the run control's.
    if (runControl->IsRunning() || holeSurvey.Active()) {
        error = _("Stop the running job first");
        return false;
    }
    // Begin comes before the dialog and the timer, so a refusal leaves nothing to take down.
    if (!holeSurvey.Begin(*runControl, *job, *part, SmallestHole())) {
        error = _("Holes are found in a part's closed outline, not in a hole or an open outline");
        return false;
    }
    wxLogMessage(_("Looking for the holes of outline %d"), index + 1);
    if (!startOptions.Unattended()) {
        surveyDialog = std::make_unique<wxProgressDialog>(_("Find holes"), _("Looking over the part"), 1000, this,
                                                          wxPD_APP_MODAL | wxPD_CAN_ABORT | wxPD_ELAPSED_TIME);
        surveyTimer.Start(SURVEY_REFRESH_MS);
    }
    return true;
}

void tracewiseFrame::ShowSurveyProgress()
{
    if (!surveyDialog || !holeSurvey.Active())
        return;
    const wxString text = wxString::Format(_("Holes found so far: %d"), holeSurvey.HolesFound());
    // Held at 999 of 1000, because a wxProgressDialog that reaches its maximum counts as finished.
    // Update returns false once the user has pressed Cancel.
    if (!surveyDialog->Update(std::min(holeSurvey.Progress(), 999), text)) {
        holeSurvey.Cancel();
        wxLogMessage("%s", _("Find holes cancelled: the holes kept so far stay"));
        EndHoleSurvey();
    }
}

void tracewiseFrame::HoleSurveyJobDone(int result)
{
    // Every hole the survey closes is kept, as a hole of its part.
    if (result == JOB_OUTLINE_CLOSED)
        KeepTracedOutline(false);
    if (result == JOB_LINK_LOST)
        wxLogWarning("%s", _("The machine link was lost: the job was stopped"));
    if (!holeSurvey.OnJobDone(result))
        EndHoleSurvey();
}

void tracewiseFrame::EndHoleSurvey()
{
    surveyTimer.Stop();
    surveyDialog.reset();
    // Still active only if the survey was not cancelled or finished before; jobObserver hears the
    // same result either way, after the dialog is gone.
    if (holeSurvey.Active())
        holeSurvey.Cancel();
    if (jobObserver)
        jobObserver(JOB_SURVEY_DONE);
}
