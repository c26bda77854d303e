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

class wxWindow;

// A growable byte buffer shared by reference: room for 1024 bytes at first,
// and the needed size plus 1024 whenever an append does not fit.
class ByteBuffer
{
public:
    ByteBuffer();
    void Append(const void* data, size_t size);
    size_t Size() const { return bytes->size(); }
    size_t Capacity() const { return bytes->capacity(); }
    const char* Data() const { return bytes->data(); }

private:
    std::shared_ptr<std::vector<char>> bytes;
};

// An answer larger than this is not an update server's.
constexpr size_t MAX_UPDATE_ANSWER = 1 << 20;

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
    wxArrayString urls;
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
    std::unique_ptr<wxFileConfig> answer;
};

class UpdateThread : public wxThread
{
public:
    UpdateThread(std::shared_ptr<UpdateHandoff> handoff, const wxArrayString& urls);

protected:
    ExitCode Entry() override;

private:
    std::shared_ptr<UpdateHandoff> handoff;
    const wxArrayString urls;
};

wxString GetProgramVersion();
wxString BuildUpdateQuery();
// The addresses the version files name, the program's with its query.
wxArrayString UpdateAddresses();
// The answers of those addresses, one after the other, up to the size an
// answer may have; empty when none answered.
ByteBuffer FetchUpdateAnswers(const wxArrayString& urls);
// Percent-encodes a text for a query value.
wxString EncodeQueryValue(const wxString& text);
