/*
 * Runs an update check from the GUI thread with one worker thread. CheckForUpdates gathers the
 * addresses from the installed version files and starts a detached thread, which leaves what it
 * fetched in the shared UpdateHandoff and queues a button event whose id is 1 or -1 for something
 * or nothing fetched. OnCheckDone takes the answers out, has them accepted or refused, and opens
 * the selection dialog. The busy flag spans that whole path, and the handoff's lock lets the
 * controller be destroyed while the thread still waits for a server.
 */
#include "update/UpdateCheck.h"

#include <cstring>
#include <ctime>

#include <wx/app.h>
#include <wx/config.h>
#include <wx/dialup.h>
#include <wx/filename.h>
#include <wx/intl.h>
#include <wx/log.h>
#include <wx/mstream.h>
#include <wx/msgdlg.h>
#include <wx/tokenzr.h>
#include <wx/wfstream.h>

#include "update/UpdateHost.h"
#include "update/HttpFetch.h"
#include "update/Installer.h"
#include "update/PackageSelection.h"
#include "update/SelectUpdateDlg.h"
#include "util/LogQueue.h"

namespace {

// Gives an empty text when the file is absent, cannot be opened or lacks the key, so callers test
// only for empty. Folder and name are joined as they are: ProgramDir() has to end with a
// separator.
wxString ReadVersionFileKey(const wxString& fileName, const wxString& key)
{
    const wxString path = ProgramDir() + fileName;
    if (!wxFileName::FileExists(path))
        return wxEmptyString;
    wxFileInputStream in(path);
    if (!in.IsOk())
        return wxEmptyString;
    return ReadLiteralConfig(in)->Read(key, wxEmptyString);
}

} // namespace

wxString GetProgramVersion()
{
    return ReadVersionFileKey(wxTheApp->GetAppName() + ".ver", "/Update/version");
}

// Works on the UTF-8 bytes, so one character may give several escapes: "é" is C3 A9 and becomes
// "%C3%A9".
wxString EncodeQueryValue(const wxString& text)
{
    wxString encoded;
    const wxScopedCharBuffer utf8 = text.utf8_str();
    for (size_t i = 0; i < utf8.length(); ++i) {
        const unsigned char c = static_cast<unsigned char>(utf8.data()[i]);
        if ((c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || std::strchr("-._~", c))
            encoded += static_cast<char>(c);
        else
            encoded += wxString::Format("%%%02X", c);
    }
    return encoded;
}

wxString BuildUpdateQuery()
{
    const wxString version = GetProgramVersion();
    wxString query = "?ver=" + EncodeQueryValue(version) + "&os=" + UpdatePlatformName();
    // A version "2.4 0" gives "?ver=2.4%200", the platform and then "&release=1"; with "2.4" or
    // "2.4 1" the last part is left out.
    const wxArrayString words = wxStringTokenize(version, " \t\r\n");
    if (words.size() > 1 && words[1] == "0")
        query += "&release=1";
    return query;
}

WebUpdateDialog::WebUpdateDialog(wxWindow* parentWindow)
    : parent(parentWindow), handoff(std::make_shared<UpdateHandoff>()), jobWait(this)
{
    handoff->controller = this;
    Bind(wxEVT_TIMER, [this](wxTimerEvent&) {
        wxCommandEvent again(wxEVT_BUTTON, waitingResult);
        OnCheckDone(again);
    }, jobWait.GetId());
}

WebUpdateDialog::~WebUpdateDialog()
{
    jobWait.Stop();
    // Clearing the pointer under the lock leaves the thread two cases: it has already queued its
    // event, or it finds null and queues none.
    std::lock_guard<std::mutex> guard(handoff->lock);
    handoff->controller = nullptr;
}

bool WebUpdateDialog::IsOnline()
{
    // Where the system's dial-up service cannot answer (Windows without it,
    // Wine) its complaint says nothing to the user: the check just waits.
    wxLogNull quiet;
    std::unique_ptr<wxDialUpManager> dialUp(wxDialUpManager::Create());
    return dialUp && dialUp->IsOk() && dialUp->IsOnline();
}

std::vector<UpdateSource> UpdateAddresses()
{
    std::vector<UpdateSource> sources;
    // The program's own version file asks with its query; the libraries'
    // as it stands.
    const wxString appName = wxTheApp->GetAppName();
    const wxString own = ReadVersionFileKey(appName + ".ver", "/Update/updateURL");
    if (!own.empty())
        sources.push_back({appName, own.Lower().StartsWith("file:") ? own : own + BuildUpdateQuery(), {}});
    const wxString libraries = ReadVersionFileKey("Support libraries.ver", "/Update/updateURL");
    // The same address in both version files is one answer, fetched once.
    if (!libraries.empty() && libraries == own)
        sources.front().alsoFor.push_back("Support libraries");
    else if (!libraries.empty())
        sources.push_back({"Support libraries", libraries, {}});
    return sources;
}

void WebUpdateDialog::CheckForUpdates(bool requested)
{
    // Stored before the busy test, so a user who asks during an automatic check still gets that
    // check's outcome reported.
    userRequested = requested;
    if (busy)
        return;
    if (CheckFailedUpdate())
        return;
    // An automatic check ends silently without a parent window or a connection; a requested one
    // goes on, and OnCheckDone reports the failure.
    if (!userRequested && (parent == nullptr || !IsOnline()))
        return;
    if (!bound) {
        Bind(wxEVT_BUTTON, &WebUpdateDialog::OnCheckDone, this);
        bound = true;
    }
    sources = UpdateAddresses();
    if (sources.empty())
        return;
    QueueLogText(_("Checking for updates..."));
    auto* thread = new UpdateThread(handoff, sources);
    // A detached thread deletes itself only once it has run, so after a failed Create or Run it
    // must be deleted here.
    if (thread->Create() != wxTHREAD_NO_ERROR) {
        delete thread;
        return;
    }
    thread->SetPriority(10);
    if (thread->Run() != wxTHREAD_NO_ERROR) {
        delete thread;
        return;
    }
    // Set only now, so a failed start leaves the next check free. The result cannot overtake this
    // line, as its event waits for the GUI thread's event loop.
    busy = true;
}

void WebUpdateDialog::OnCheckDone(wxCommandEvent& event)
{
    // While a job runs, the answers stay in the handoff and only the event's id is kept; the timer
    // then calls this method again with it. busy stays true, so no second check starts meanwhile.
    if (jobRunning && jobRunning()) {
        waitingResult = event.GetId();
        jobWait.StartOnce(JOB_WAIT_MS);
        return;
    }
    std::vector<FetchedAnswer> fetched;
    {
        std::lock_guard<std::mutex> guard(handoff->lock);
        fetched = std::move(handoff->answers);
    }
    AcceptedAnswers accepted =
        fetched.empty() ? AcceptedAnswers()
                        : AcceptAnswers(fetched, *wxConfigBase::Get(), static_cast<int64_t>(std::time(nullptr)),
                                        PublisherStatementKeyPath(ProgramDir()));
    accepted.origin.signedAnswer = accepted.origin.signedAnswer || StatementsRequired(ProgramDir(), *wxConfigBase::Get());
    // There are three outcomes: fetched but none accepted, at least one accepted, and nothing
    // fetched. In the first and last a message box appears only for a requested check.
    if (!fetched.empty() && !accepted.any) {
        if (userRequested)
            wxMessageBox(_("The update server's answer was refused:\n") + accepted.refusal, wxMessageBoxCaptionStr,
                         wxOK | wxICON_EXCLAMATION | wxCENTRE);
    } else if (event.GetId() > 0 && accepted.any) {
        wxLogMessage("Connected to update server");
        wxMemoryInputStream in(accepted.body.data(), accepted.body.size());
        const std::unique_ptr<wxFileConfig> received = ReadLiteralConfig(in);
        SelectUpdateDlg dialog(parent, *received, userRequested, accepted.origin);
        if (dialog.Run() == wxID_OK) {
            if (wxWindow* top = wxTheApp->GetTopWindow())
                top->Close(true);
        } else if (userRequested && dialog.NothingOffered()) {
            // Offered and then cancelled or put off is no "nothing found".
            wxMessageBox(_("No updates found"), wxMessageBoxCaptionStr, wxOK | wxCENTRE);
        }
    } else {
        wxLogMessage("%s", _("Unable to connect to update server"));
        if (userRequested)
            wxMessageBox(_("Unable to connect to update server"), wxMessageBoxCaptionStr, wxOK | wxCENTRE);
    }
    // Cleared after the modal dialogs, whose event loops could otherwise let a second check start
    // beneath them.
    busy = false;
}

UpdateThread::UpdateThread(std::shared_ptr<UpdateHandoff> shared, const std::vector<UpdateSource>& addresses)
    : wxThread(wxTHREAD_DETACHED), handoff(std::move(shared)), sources(addresses)
{
}

wxThread::ExitCode UpdateThread::Entry()
{
    // Fetched without the lock, or the controller's destructor would have to wait for a slow
    // server.
    std::vector<FetchedAnswer> answers = FetchUpdateAnswers(sources);
    const bool answered = !answers.empty();
    std::lock_guard<std::mutex> guard(handoff->lock);
    // The event is queued with the lock still held; otherwise the controller could be destroyed
    // between this test and the call.
    if (handoff->controller != nullptr) {
        handoff->answers = std::move(answers);
        handoff->controller->QueueEvent(new wxCommandEvent(wxEVT_BUTTON, answered ? 1 : -1));
    }
    return nullptr;
}
