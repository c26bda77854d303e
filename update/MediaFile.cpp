/*
 * Turns a file: address into a local path and opens it only when it is a regular file within the
 * cap, a limit that ReadMediaFile applies again to the bytes it reads.
 */
#include "update/MediaFile.h"

#include <wx/ffile.h>
#include <wx/filefn.h>
#include <wx/log.h>
#include <wx/uri.h>

bool OpenMediaFile(const wxString& url, int64_t maxBytes, wxFFile& input, wxString& reason)
{
    // Undoes percent codes, so "%20" in the address becomes a space in the path.
    const wxString path = wxURI::Unescape(wxURI(url).GetPath());
    wxStructStat info;
    if (wxStat(path, &info) != 0 || !S_ISREG(info.st_mode)) {
        reason = "not a regular file: " + path;
        return false;
    }
    if (info.st_size > maxBytes) {
        reason = wxString::Format("larger than %lld bytes: %s", static_cast<long long>(maxBytes), path);
        return false;
    }
    wxLogNull quiet; // the reason says it
    if (!input.Open(path, "rb")) {
        reason = "cannot read " + path;
        return false;
    }
    return true;
}

bool ReadMediaFile(const wxString& url, int64_t maxBytes, std::string& body, bool& tooLarge)
{
    wxFFile input;
    wxString reason;
    tooLarge = false;
    body.clear();
    if (!OpenMediaFile(url, maxBytes, input, reason)) {
        // Only the first word tells which check failed, so OpenMediaFile's message must keep
        // starting with "larger".
        tooLarge = reason.StartsWith("larger");
        return false;
    }
    char chunk[8192];
    size_t n = 0;
    while ((n = input.Read(chunk, sizeof chunk)) > 0) {
        if (static_cast<int64_t>(body.size() + n) > maxBytes) {
            tooLarge = true; // it grew since
            return false;
        }
        body.append(chunk, n);
    }
    // Read gives 0 at the end and on an error alike; this tells them apart.
    return !input.Error();
}
