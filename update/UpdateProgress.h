// The modal dialog that downloads a list of files one after the other and
// shows which file is loading, a progress bar and the remaining time.
#pragma once

#include <wx/dialog.h>
#include <wx/timer.h>

#include "update/Installer.h"

class wxDownloadThread;
class wxGauge;
class wxStaticText;

class UpdateProgress : public wxDialog
{
public:
    UpdateProgress(wxWindow* parent, const DownloadList& files);
    ~UpdateProgress() override;

    int Run();

    // For tests: the labels as shown.
    wxString GetFileLabel() const;
    wxString GetTimeLabel() const;

private:
    void OnTimer(wxTimerEvent& event);
    void OnFileDone(wxCommandEvent& event);
    void StartNextOrFinish();
    // Says which file failed and ends the dialog.
    void Fail();
    void SetCentredLabel(wxStaticText* label, const wxString& text);

    wxStaticText* fileLabel = nullptr;
    wxGauge* gauge = nullptr;
    wxStaticText* timeLabel = nullptr;
    wxTimer timer;
    wxDownloadThread* thread = nullptr;
    const DownloadList& list;
    int current = -1;
    int64_t lastTotal = -1;
    bool failed = false;
};
