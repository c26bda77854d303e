#include "update/UnattendedUpdate.h"

#include <wx/app.h>
#include <wx/config.h>
#include <wx/ffile.h>
#include <wx/fileconf.h>
#include <wx/mstream.h>

#include "update/HttpFetch.h"
#include "update/Installer.h"
#include "update/PackageSelection.h"
#include "update/UpdateCheck.h"
#include "update/UpdateHost.h"
#include "update/VersionInfo.h"

namespace {

bool Download(const DownloadFile& file, wxString& reason)
{
    wxFFile output(file.path, "wb");
    if (!output.IsOpened()) {
        reason = "cannot write " + file.path;
        return false;
    }
    FetchOptions options;
    options.failOnHttpError = true;
    options.deadlineSeconds = INSTALLER_DEADLINE_SECONDS;
    options.maxBytes = MAX_INSTALLER_BYTES;
    std::string error;
    const bool complete = FetchUrl(
        file.source.utf8_string(), options, [](int64_t) {},
        [&output](const char* data, size_t size) { return output.Write(data, size) == size; }, error);
    const bool written = output.Close() && complete;
    if (!written)
        reason = file.source + ": " + (error.empty() ? std::string("cannot write it") : error);
    return written;
}

} // namespace

int RunUnattendedUpdate(wxString& reason)
{
    const wxArrayString addresses = UpdateAddresses();
    if (addresses.empty()) {
        reason = "no version file names an update server";
        return UPDATE_FAILED;
    }
    const ByteBuffer body = FetchUpdateAnswers(addresses);
    if (body.Size() == 0) {
        reason = "the update server did not answer";
        return UPDATE_FAILED;
    }
    wxMemoryInputStream in(body.Data(), body.Size());
    const std::unique_ptr<wxFileConfig> answer = ReadLiteralConfig(in);
    answer->SetPath("/" + UpdatePlatformName());

    // Everything newer than what is installed, as a user who asked would see
    // it preselected.
    PackageSelection selection(true);
    const wxString programDir = ProgramDir();
    selection.AddPackage(programDir, wxTheApp->GetAppName(), *answer, *wxConfigBase::Get());
    selection.AddPackage(programDir, "Support libraries", *answer, *wxConfigBase::Get());
    if (!selection.Preselect())
        return UPDATE_NONE_AVAILABLE;

    const DownloadList downloads = PlanDownloads(selection.Packages());
    for (const DownloadFile& file : downloads) {
        if (!Download(file, reason)) {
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
