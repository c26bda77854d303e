/*
 * Downloads the listed files in order with one worker thread while a modal dialog shows the
 * progress. The constructor starts the thread and builds the window; Run hands over the first file
 * and then enters the modal loop. From there each DOWNLOAD_DONE_EVENT leads through OnFileDone to
 * the next file, to the end of the dialog or to Fail, while a timer polls the thread's counters
 * for the gauge and the remaining time.
 */
#include "update/UpdateProgress.h"

#include <wx/app.h>
#include <wx/button.h>
#include <wx/filename.h>
#include <wx/gauge.h>
#include <wx/log.h>
#include <wx/msgdlg.h>
#include <wx/sizer.h>
#include <wx/stattext.h>

#include "update/DownloadThread.h"

// Keeps a reference to the caller's list, which must outlive the dialog. If the list is empty or
// the thread does not start, thread stays null, no window is created, and Run returns wxID_CANCEL.
UpdateProgress::UpdateProgress(wxWindow* parent, const DownloadList& files) : list(files)
{
    if (list.empty())
        return;
    thread = new wxDownloadThread(this);
    if (thread->Create() != wxTHREAD_NO_ERROR || thread->Run() != wxTHREAD_NO_ERROR) {
        delete thread;
        thread = nullptr;
        wxLogMessage("Unable to create download thread");
        return;
    }
    Create(parent, wxID_ANY, wxEmptyString, wxDefaultPosition, wxDefaultSize,
           wxCAPTION | wxSYSTEM_MENU | wxCLOSE_BOX);
    auto* sizer = new wxBoxSizer(wxVERTICAL);
    const int border = ConvertDialogToPixels(wxSize(3, 0)).x;
    fileLabel = new wxStaticText(this, wxID_ANY, wxEmptyString);
    sizer->Add(fileLabel, 0, wxALL, border);
    gauge = new wxGauge(this, wxID_ANY, 100);
    gauge->SetMinSize(wxSize(ConvertDialogToPixels(wxSize(150, 0)).x, -1));
    sizer->Add(gauge, 0, wxALL | wxEXPAND, border);
    timeLabel = new wxStaticText(this, wxID_ANY, _("Remaining time:"));
    sizer->Add(timeLabel, 0, wxALL, border);
    sizer->Add(new wxButton(this, wxID_CANCEL), 0, wxALL | wxALIGN_CENTER_HORIZONTAL, border);
    SetSizerAndFit(sizer);
    SetMinSize(GetSize());

    timer.SetOwner(this);
    Bind(wxEVT_TIMER, &UpdateProgress::OnTimer, this);
    Bind(DOWNLOAD_DONE_EVENT, &UpdateProgress::OnFileDone, this);
    timer.Start(250);
}

UpdateProgress::~UpdateProgress()
{
    timer.Stop();
    if (thread != nullptr) {
        // The copy loop notices at its next chunk; a partly written file stays.
        thread->Delete();
        delete thread;
    }
}

wxString UpdateProgress::GetFileLabel() const
{
    return fileLabel != nullptr ? fileLabel->GetLabel() : wxString();
}

wxString UpdateProgress::GetTimeLabel() const
{
    return timeLabel != nullptr ? timeLabel->GetLabel() : wxString();
}

int UpdateProgress::Run()
{
    if (thread == nullptr || list.empty())
        return wxID_CANCEL;
    while (!thread->IsIdle())
        wxMilliSleep(100);
    // The first file is started before the dialog is modal, when EndModal cannot be used; a
    // refusal at this point reaches Run through the failed flag.
    StartNextOrFinish();
    if (failed)
        return wxID_CANCEL;
    if (current >= static_cast<int>(list.size()))
        return wxID_OK;
    return ShowModal();
}

void UpdateProgress::StartNextOrFinish()
{
    ++current;
    if (current < static_cast<int>(list.size())) {
        const DownloadFile& file = list[static_cast<size_t>(current)];
        int64_t cap = 0;
        wxString reason;
        if (!DownloadCap(file, cap, reason)) {
            wxLogMessage("Release statement refused: %s", reason);
            Fail();
            return;
        }
        thread->SetFile(file.source, file.path, cap);
        SetCentredLabel(fileLabel, wxString::Format(_("Downloading %s"), wxFileName(file.path).GetFullName()));
        gauge->SetValue(0);
        // No real size equals -1, so the next tick with a busy thread sets the range again, even
        // for a file as long as the previous one.
        lastTotal = -1;
        thread->BeginDownload();
        return;
    }
    if (IsModal())
        EndModal(wxID_OK);
}

void UpdateProgress::OnFileDone(wxCommandEvent&)
{
    if (current < 0 || thread->Succeeded()) {
        StartNextOrFinish();
        return;
    }
    // A failed optional file costs only its partial copy and the list goes on; any other failure
    // ends the whole download.
    const DownloadFile& file = list[static_cast<size_t>(current)];
    if (file.optional) {
        // The server has none: what it proves is settled at verifying.
        if (wxFileExists(file.path))
            wxRemoveFile(file.path);
        StartNextOrFinish();
        return;
    }
    Fail();
}

void UpdateProgress::Fail()
{
    // Stopped first, since the message box runs its own event loop and the timer would go on
    // changing the labels behind it.
    timer.Stop();
    wxMessageBox(_("Download failed on file:\n") + list[static_cast<size_t>(current)].source, wxTheApp->GetAppName(),
                 wxOK | wxICON_EXCLAMATION, this);
    failed = true;
    if (IsModal())
        EndModal(wxID_CANCEL);
}

void UpdateProgress::OnTimer(wxTimerEvent&)
{
    if (!thread->IsBusy()) {
        gauge->Pulse();
        timeLabel->SetLabel(_("Connecting.."));
        return;
    }
    const int64_t total = thread->GetBytesTotal();
    if (total != lastTotal) {
        lastTotal = total;
        // A total of 0 is shown as a pulsing bar. The gauge takes an int, so for 3000000000 bytes
        // the range is capped at 2147483647 and the bar stands full from that many bytes on.
        if (total != 0) {
            gauge->SetValue(0);
            gauge->SetRange(static_cast<int>(std::min<int64_t>(total, INT32_MAX)));
        } else {
            gauge->Pulse();
        }
    }
    timeLabel->SetLabel(_("Time remaining :") + thread->TimeLeftText());
    if (lastTotal != 0)
        gauge->SetValue(static_cast<int>(std::min<int64_t>(thread->GetBytesDone(), gauge->GetRange())));
    else
        gauge->Pulse();
}

void UpdateProgress::SetCentredLabel(wxStaticText* label, const wxString& text)
{
    label->SetLabel(text);
    const int margin = ConvertDialogToPixels(wxSize(6, 0)).x;
    const wxSize best = label->GetBestSize();
    wxSize client = GetClientSize();
    // The window only grows, so it does not shrink back for a shorter name. With a client width of
    // 200, a margin of 12 and a text of 300, the width becomes 312 and the label starts at (312 -
    // 300) / 2 = 6.
    if (client.x - margin < best.x) {
        client.x = best.x + margin;
        SetClientSize(client);
    }
    label->SetSize((GetClientSize().x - best.x) / 2, label->GetPosition().y, best.x, best.y);
}
