#include "update/UpdateCheck.h"

#include <cstring>

#include <wx/app.h>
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

ByteBuffer::ByteBuffer() : bytes(std::make_shared<std::vector<char>>())
{
    bytes->reserve(1024);
}

void ByteBuffer::Append(const void* data, size_t size)
{
    if (bytes->size() + size > bytes->capacity())
        bytes->reserve(bytes->size() + size + 1024);
    const char* from = static_cast<const char*>(data);
    bytes->insert(bytes->end(), from, from + size);
}

namespace {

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
    std::lock_guard<std::mutex> guard(handoff->lock);
    handoff->controller = nullptr;
}

bool WebUpdateDialog::IsOnline()
{
    std::unique_ptr<wxDialUpManager> dialUp(wxDialUpManager::Create());
    return dialUp && dialUp->IsOk() && dialUp->IsOnline();
}

wxArrayString UpdateAddresses()
{
    wxArrayString addresses;
    // The program's own version file asks with its query; the libraries'
    // as it stands.
    const wxString own = ReadVersionFileKey(wxTheApp->GetAppName() + ".ver", "/Update/updateURL");
    if (!own.empty())
        addresses.Add(own + BuildUpdateQuery());
    const wxString libraries = ReadVersionFileKey("Support libraries.ver", "/Update/updateURL");
    if (!libraries.empty())
        addresses.Add(libraries);
    return addresses;
}

ByteBuffer FetchUpdateAnswers(const wxArrayString& urls)
{
    ByteBuffer buffer;
    for (const wxString& url : urls) {
        const std::string address = url.utf8_string();
        if (!IsWellFormedUrl(address)) {
            QueueLogText("Malformed update server URL:" + url);
            continue;
        }
        ByteBuffer body;
        bool tooLarge = false;
        std::string error;
        FetchUrl(
            address, FetchOptions(), [](int64_t) {},
            [&](const char* data, size_t size) {
                if (buffer.Size() + body.Size() + size > MAX_UPDATE_ANSWER) {
                    tooLarge = true;
                    return false;
                }
                body.Append(data, size);
                return true;
            },
            error);
        if (tooLarge)
            QueueLogText("Update server answer too large:" + url);
        else
            buffer.Append(body.Data(), body.Size());
    }
    return buffer;
}

void WebUpdateDialog::CheckForUpdates(bool requested)
{
    userRequested = requested;
    if (busy)
        return;
    if (CheckFailedUpdate())
        return;
    if (!userRequested && (parent == nullptr || !IsOnline()))
        return;
    if (!bound) {
        Bind(wxEVT_BUTTON, &WebUpdateDialog::OnCheckDone, this);
        bound = true;
    }
    urls = UpdateAddresses();
    if (urls.empty())
        return;
    QueueLogText(_("Checking for updates..."));
    auto* thread = new UpdateThread(handoff, urls);
    if (thread->Create() != wxTHREAD_NO_ERROR) {
        delete thread;
        return;
    }
    thread->SetPriority(10);
    if (thread->Run() != wxTHREAD_NO_ERROR) {
        delete thread;
        return;
    }
    busy = true;
}

void WebUpdateDialog::OnCheckDone(wxCommandEvent& event)
{
    if (jobRunning && jobRunning()) {
        waitingResult = event.GetId();
        jobWait.StartOnce(JOB_WAIT_MS);
        return;
    }
    std::unique_ptr<wxFileConfig> received;
    {
        std::lock_guard<std::mutex> guard(handoff->lock);
        received = std::move(handoff->answer);
    }
    if (event.GetId() > 0 && received) {
        wxLogMessage("Connected to update server");
        SelectUpdateDlg dialog(parent, *received, userRequested);
        if (dialog.Run() == wxID_OK) {
            if (wxWindow* top = wxTheApp->GetTopWindow())
                top->Close(true);
        } else if (userRequested) {
            wxMessageBox(_("No updates found"), wxMessageBoxCaptionStr, wxOK | wxCENTRE);
        }
    } else {
        wxLogMessage("%s", _("Unable to connect to update server"));
        if (userRequested)
            wxMessageBox(_("Unable to connect to update server"), wxMessageBoxCaptionStr, wxOK | wxCENTRE);
    }
    busy = false;
}

UpdateThread::UpdateThread(std::shared_ptr<UpdateHandoff> shared, const wxArrayString& addresses)
    : wxThread(wxTHREAD_DETACHED), handoff(std::move(shared)), urls(addresses)
{
}

wxThread::ExitCode UpdateThread::Entry()
{
    const ByteBuffer buffer = FetchUpdateAnswers(urls);
    wxMemoryInputStream in(buffer.Data(), buffer.Size());
    std::unique_ptr<wxFileConfig> config = ReadLiteralConfig(in);
    std::lock_guard<std::mutex> guard(handoff->lock);
    if (handoff->controller != nullptr) {
        handoff->answer = std::move(config);
        handoff->controller->QueueEvent(new wxCommandEvent(wxEVT_BUTTON, buffer.Size() > 0 ? 1 : -1));
    }
    return nullptr;
}
