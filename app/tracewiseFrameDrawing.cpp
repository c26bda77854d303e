// The main window's drawing: keeping a traced outline, the drawing pane's
// delete and undo, saving, the recovery offered at start and the question
// at closing.
#include <memory>

#include <wx/config.h>
#include <wx/filedlg.h>
#include <wx/log.h>
#include <wx/menu.h>
#include <wx/msgdlg.h>

#include "app/CleanupDialog.h"
#include "app/FirstTraceGuide.h"
#include "controls/DrawingView.h"
#include "drawing/SaveOffsetChoice.h"
#include "app/tracewiseFrame.h"
#include "units/UnitTrans.h"
#include "video/PausedVideo.h"
#include "video/VideoThread.h"

// Keeps the window in step with the drawing document as outlines come and go. A trace enters
// through KeepTracedOutline, which cleans a copy under a paused video thread and hands it to
// AddToDrawing; outlines from an earlier session enter through OfferRecovery. Whatever changes the
// document ends in DrawingChanged, which refreshes the save items and the view and reports trouble
// with the recovery file. Closing stops motion first, then lets AgreeToClose save, discard or
// refuse.
void tracewiseFrame::KeepTracedOutline(bool ask)
{
    // Loaded once, so that the null check and the uses below see the same pointer.
    VideoThread* thread = videoThread.load();
    if (thread == nullptr)
        return;
    PointData* traced = thread->GetOutline();
    if (traced == nullptr || traced->GetCount() < 2)
        return;
    const bool measured = thread->GetRunControl().GetMode() == RunControl::MODE_HOLE_MEASURE;
    const wxString question =
        measured ? _("Do you want to keep this measured hole?") : _("Do you want to keep this traced edge?");
    // With ask false, as for the holes of a survey, no question appears. A keepQuestion that is
    // set answers in place of the message box.
    const bool keep = !ask || (keepQuestion ? keepQuestion()
                                            : wxMessageBox(question, wxEmptyString, wxYES_NO | wxICON_QUESTION,
                                                           this) == wxYES);
    if (!keep)
        return;
    // No frame pass may touch the outline while it is copied.
    const PausedVideo pause(*thread);
    if (!pause.Holds()) {
        wxMessageBox(_("The picture processing did not pause in time: the traced outline could not be copied "
                       "safely and was not kept"),
                     _("Error"), wxOK | wxICON_ERROR, this);
        return;
    }
    // The pause stays in scope until the function returns, so the whole cleaning runs under it. If
    // CleanFrom returns false, nothing is added and the unique_ptr frees the unfinished copy.
    auto cleaned = std::make_unique<PointData>();
    CleanupDialog progress;
    const double tolerance =
        KeepTolerance(wxConfigBase::Get()->ReadDouble(KEEP_TOLERANCE_KEY, 0.0), thread->GetCalibration().GetScale());
    if (cleaned->CleanFrom(*traced, tolerance, &progress))
        AddToDrawing(cleaned.release());
}

void tracewiseFrame::AddToDrawing(PointData* outline)
{
    // The caller has released the pointer, so ownership passes on here and outline is not touched
    // again. Indexes count from 0 but messages from 1: a hole added to index 0 is logged for
    // outline 1.
    const DrawingDocument::Added added = document.Add(outline);
    if (added.asHole)
        wxLogMessage(_("Added a hole to outline %d"), added.index + 1);
    else
        wxLogMessage("%s", _("Added one outline to drawing"));
    // The road to a first outline is known now: the guide goes.
    wxConfigBase::Get()->Write(GUIDE_DONE_KEY, true);
    UpdateGuide();
    DrawingChanged();
}

void tracewiseFrame::DrawingChanged()
{
    saveItem->Enable(document.Count() > 0);
    saveSvgItem->Enable(document.Count() > 0);
    drawingView->DrawingChanged();
    if (document.RecoveryProblem().empty()) {
        recoveryFailed = false;
        return;
    }
    // Warns once for each run of failures: three failing changes in a row log one warning, and a
    // change that is written clears the flag, so that a later failure warns again.
    if (!recoveryFailed)
        wxLogWarning(_("The kept outlines could not be written to %s: %s"),
                     wxString::FromUTF8(document.Recovery().Path()), wxString::FromUTF8(document.RecoveryProblem()));
    recoveryFailed = true;
}

void tracewiseFrame::DeleteOutline(int index)
{
    if (!document.Delete(index))
        return;
    wxLogMessage(_("Deleted outline %d"), index + 1);
    drawingView->Select(-1); // the index now names another outline
    DrawingChanged();
}

void tracewiseFrame::UndoDelete()
{
    const int index = document.UndoDelete();
    if (index < 0)
        return;
    wxLogMessage(_("Outline %d is back"), index + 1);
    DrawingChanged();
    // Selected after DrawingChanged, so that the view has taken in the returned outline before its
    // index is used. DeleteOutline goes the other way round and drops the selection before the
    // view refreshes.
    drawingView->Select(index);
}

void tracewiseFrame::OfferRecovery()
{
    const DrawingRecovery& recovery = document.Recovery();
    if (!recovery.HasOutlines())
        return;
    wxMessageDialog question(this, _("Outlines kept in an earlier session were not saved. Restore them?"),
                             wxEmptyString, wxYES_NO | wxICON_QUESTION);
    question.SetYesNoLabels(_("Restore"), _("Discard"));
    std::string error;
    // Any answer but Restore counts as Discard, which moves the file aside instead of deleting it.
    // The document is untouched on this path, so DrawingChanged is not needed.
    if (question.ShowModal() != wxID_YES) {
        if (recovery.SetAside(error))
            wxLogMessage(_("The outlines not restored were moved to %s"),
                         wxString::FromUTF8(recovery.DeclinedPath()));
        else
            wxLogWarning("%s: %s", wxString::FromUTF8(recovery.Path()), wxString::FromUTF8(error));
        return;
    }
    // A negative result means failure, with the reason in error; otherwise it is the number of
    // outlines restored.
    const int restored = document.Restore(error);
    if (restored < 0) {
        wxMessageBox(wxString::Format(_("The kept outlines could not be restored: %s"), wxString::FromUTF8(error)),
                     _("Error"), wxOK | wxICON_ERROR, this);
        return; // the file stays for another try
    }
    wxLogMessage(_("Restored %d outlines"), restored);
    DrawingChanged();
}

// Returns true only once the file is written. AgreeToClose passes the result on, so a cancelled
// dialog or a failed save also keeps the window open.
bool tracewiseFrame::SaveDrawingAs(bool svg)
{
    StopMotionForDialog();
    wxString path;
    if (savePathChooser) {
        if (!savePathChooser(path))
            return false;
    } else {
        wxFileDialog dialog(this, svg ? _("Save drawing as SVG") : _("Save drawing"), wxEmptyString,
                            wxEmptyString, svg ? _("SVG files|*.svg") : _("DXF files|*.dxf"),
                            wxFD_SAVE | wxFD_OVERWRITE_PROMPT);
        // The dialog only refers to its hook, so offsetChoice must live until ShowModal returns.
        SaveOffsetChoice offsetChoice(*wxConfigBase::Get());
        dialog.SetCustomizeHook(offsetChoice);
        if (dialog.ShowModal() != wxID_OK)
            return false;
        path = dialog.GetPath();
    }
    // SaveDrawingTo gets no format flag, only the path, so the ending has to carry the choice of
    // SVG. "part" becomes "part.svg", "PART.SVG" stays as it is and "part.dxf" becomes
    // "part.dxf.svg".
    if (svg && !path.Lower().EndsWith(".svg"))
        path += ".svg";
    wxString error;
    // The offset is read after the dialog has closed, from the same config that offsetChoice was
    // given. A path from savePathChooser uses the offset stored there too.
    if (!SaveDrawingTo(path, error, ChosenSaveOffset(*wxConfigBase::Get()))) {
        wxMessageBox(error, _("Error"), wxOK | wxICON_ERROR);
        return false;
    }
    return true;
}

bool tracewiseFrame::SaveDrawingTo(const wxString& path, wxString& error, double offset)
{
    const cUnitTrans& lengths = GetUnitTrans(UNIT_LENGTH);
    const UnitEntry& shown = lengths.GetEntry(lengths.GetUnit());
    // The file's unit follows the length unit on display, not a setting of its own.
    const FileUnit unit = FileUnitForDisplay(shown.name, shown.factor);
    std::string reason;
    int holesClosed = 0;
    if (!document.SaveAs(path.utf8_string(), unit, offset, reason, &holesClosed)) {
        error = "Unable to open file. Is it write protected?\n" + path + ": " + wxString::FromUTF8(reason);
        return false;
    }
    if (offset != 0)
        wxLogMessage(_("Saved with every outline grown by %s"), lengths.ToString(offset, true));
    if (holesClosed > 0)
        wxLogMessage(_("%d holes closed at that offset and were left out"), holesClosed);
    wxLogMessage("%s", _("All outlines cleared"));
    // Reached only after a successful save; a failed one returns above and leaves the menu items
    // and the view as they were.
    DrawingChanged();
    return true;
}

void tracewiseFrame::ClearDrawing()
{
    document.Clear();
    DrawingChanged();
}

bool tracewiseFrame::AgreeToClose()
{
    // An unattended run has nobody to answer, so it closes without a question and without clearing
    // the document.
    if (document.Count() == 0 || startOptions.Unattended())
        return true;
    wxMessageDialog question(this, _("The kept outlines have not been saved. Save them before closing?"),
                             wxEmptyString, wxYES_NO | wxCANCEL | wxICON_QUESTION);
    question.SetYesNoCancelLabels(_("Save"), _("Discard"), _("Cancel"));
    const int answer = question.ShowModal();
    if (answer == wxID_YES)
        return SaveDrawingAs(false);
    if (answer == wxID_NO) {
        // Discard empties the document, unlike a close that cannot be vetoed, which skips this
        // question and leaves the outlines in place.
        ClearDrawing();
        return true;
    }
    return false;
}

void tracewiseFrame::OnClose(wxCloseEvent& event)
{
    // Stopped before anything asks: the question would leave the machine
    // moving for as long as it stays open.
    StopMotionForDialog();
    // A close that cannot be refused leaves the outlines to the recovery file.
    if (event.CanVeto() && !AgreeToClose()) {
        event.Veto();
        return;
    }
    // Skip passes the event on to the default handling, which destroys the window.
    event.Skip();
}
