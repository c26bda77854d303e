// The update check: reads the installed packages' version files, asks their
// update server on a worker thread, and hands the answer to the selection
// dialog on the GUI thread.
#pragma once

#include <functional>
#include <memory>
#include <mutex>
#include <vector>

#include <wx/arrstr.h>
#include <wx/event.h>
#include <wx/fileconf.h>
#include <wx/thread.h>
#include <wx/timer.h>

#include "update/UpdateAnswer.h"

class wxWindow;

class WebUpdateDialog : public wxEvtHandler
{
public:
    explicit WebUpdateDialog(wxWindow* parent);
    ~WebUpdateDialog() override;

    void CheckForUpdates(bool userRequested);
    void OnCheckDone(wxCommandEvent& event);
    bool IsBusy() const { return busy; }
    // Whether a job runs now: the answer's dialogs, being modal, wait until
    // none does, so they never keep the user from stopping it.
    void SetJobRunning(std::function<bool()> isRunning) { jobRunning = std::move(isRunning); }
    static constexpr int JOB_WAIT_MS = 500;

protected:
    // Whether an automatic check may go ahead: the computer is online.
    virtual bool IsOnline();

private:

    wxWindow* parent;
    std::vector<UpdateSource> sources;
    std::shared_ptr<struct UpdateHandoff> handoff;
    std::function<bool()> jobRunning;
    wxTimer jobWait;
    int waitingResult = 0; // the answer's outcome while it waits for the job
    bool busy = false;
    bool userRequested = false;
    bool bound = false;
};

// Where the update thread leaves its answer for the controller. The thread
// may outlive the controller (a slow server while the program closes), so
// the lock guards both the answer and whether the controller still exists.
struct UpdateHandoff
{
    std::mutex lock;
    WebUpdateDialog* controller = nullptr;
    std::vector<FetchedAnswer> answers;
};

class UpdateThread : public wxThread
{
public:
    UpdateThread(std::shared_ptr<UpdateHandoff> handoff, const std::vector<UpdateSource>& sources);

protected:
    ExitCode Entry() override;

private:
    std::shared_ptr<UpdateHandoff> handoff;
    const std::vector<UpdateSource> sources;
};

wxString GetProgramVersion();
wxString BuildUpdateQuery();
// The addresses the version files name, the program's with its query (an
// address of update media, file:, as it stands).
std::vector<UpdateSource> UpdateAddresses();
// Percent-encodes a text for a query value.
wxString EncodeQueryValue(const wxString& text);
