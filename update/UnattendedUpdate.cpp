#include "update/UnattendedUpdate.h"

#include <ctime>

#include <wx/app.h>
#include <wx/config.h>
#include <wx/ffile.h>
#include <wx/filefn.h>
#include <wx/fileconf.h>
#include <wx/mstream.h>

#include "update/HttpFetch.h"
#include "update/Installer.h"
#include "update/MediaFile.h"
#include "update/PackageSelection.h"
#include "update/UpdateAnswer.h"
#include "update/UpdateCheck.h"
#include "update/UpdateHost.h"
#include "update/VersionInfo.h"

namespace {

bool Download(const DownloadFile& file, wxString& reason)
{
    int64_t cap = 0;
    // The size limit is settled first, so a file refused here is never created on disk.
    if (!DownloadCap(file, cap, reason))
        return false;
    wxFFile output(file.path, "wb");
    if (!output.IsOpened()) {
        reason = "cannot write " + file.path;
        return false;
    }
    bool complete = false;
    std::string error;
    if (file.source.Lower().StartsWith("file:")) {
        wxFFile input;
        wxString why;
        complete = OpenMediaFile(file.source, cap, input, why);
        error = why.utf8_string();
        char chunk[65536];
        // Copied in chunks of 64 KiB; a short write clears complete and ends the loop.
        size_t n = 0;
        while (complete && (n = input.Read(chunk, sizeof chunk)) > 0)
            complete = output.Write(chunk, n) == n;
    } else {
        FetchOptions options;
        // Without this, a server's error page could be saved as if it were the installer.
        options.failOnHttpError = true;
        options.deadlineSeconds = INSTALLER_DEADLINE_SECONDS;
        options.maxBytes = cap;
        complete = FetchUrl(
            file.source.utf8_string(), options, [](int64_t) {},
            [&output](const char* data, size_t size) { return output.Write(data, size) == size; }, error);
    }
    // Close comes first in the condition so that it runs even after a failed transfer. It also
    // flushes buffered data, so a disk that fills up at the last moment counts as a failure.
    const bool written = output.Close() && complete;
    if (!written)
        reason = file.source + ": " + (error.empty() ? std::string("cannot write it") : error);
    return written;
}

} // namespace

int RunUnattendedUpdate(wxString& reason)
{
    const std::vector<UpdateSource> sources = UpdateAddresses();
    if (sources.empty()) {
        reason = "no version file names an update server";
        return UPDATE_FAILED;
    }
    const std::vector<FetchedAnswer> fetched = FetchUpdateAnswers(sources);
    if (fetched.empty()) {
        reason = "the update server did not answer";
        return UPDATE_FAILED;
    }
    AcceptedAnswers accepted = AcceptAnswers(fetched, *wxConfigBase::Get(), static_cast<int64_t>(std::time(nullptr)),
                                                   PublisherStatementKeyPath(ProgramDir()));
    if (!accepted.any) {
        reason = "the update server's answer was refused: " + accepted.refusal;
        return UPDATE_FAILED;
    }
    wxMemoryInputStream in(accepted.body.data(), accepted.body.size());
    const std::unique_ptr<wxFileConfig> answer = ReadLiteralConfig(in);
    answer->SetPath("/" + UpdatePlatformName());

    // Everything newer than what is installed, as a user who asked would see
    // it preselected.
    PackageSelection selection(true);
    accepted.origin.signedAnswer = accepted.origin.signedAnswer || StatementsRequired(ProgramDir(), *wxConfigBase::Get());
    selection.SetOrigin(accepted.origin);
    const wxString programDir = ProgramDir();
    selection.AddPackage(programDir, wxTheApp->GetAppName(), *answer, *wxConfigBase::Get());
    selection.AddPackage(programDir, "Support libraries", *answer, *wxConfigBase::Get());
    if (!selection.Preselect())
        return UPDATE_NONE_AVAILABLE;

    const DownloadList downloads = PlanDownloads(selection.Packages());
    for (const DownloadFile& file : downloads) {
        if (!Download(file, reason)) {
            if (file.optional) {
                // The server has none: what it proves is settled at verifying.
                if (wxFileExists(file.path))
                    wxRemoveFile(file.path);
                reason.clear();
                continue;
            }
            RemoveDownloads(downloads);
            return UPDATE_FAILED;
        }
    }
    if (!WriteInstallBatch(selection.Packages(), downloads, &reason)) {
        RemoveDownloads(downloads);
        return UPDATE_FAILED;
    }
    return UPDATE_SCHEDULED;
}
