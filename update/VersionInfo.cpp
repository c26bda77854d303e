/*
 * Reads version records from wxWidgets config data and compares dotted version numbers part by
 * part.
 */
#include "update/VersionInfo.h"

#include <wx/config.h>
#include <wx/fileconf.h>
#include <wx/tokenzr.h>

std::unique_ptr<wxFileConfig> ReadLiteralConfig(wxInputStream& in)
{
    auto config = std::make_unique<wxFileConfig>(in);
    // Expansion happens when a value is read, not while the stream is parsed, so switching it off
    // here is early enough.
    config->SetExpandEnvVars(false);
    return config;
}

void ReadVersionInfo(wxConfigBase& config, const wxString& group, VersionInfo& info)
{
    // A copy, since SetPath changes the path that GetPath refers to.
    const wxString remembered = config.GetPath();
    config.SetPath(group);
    info.exists = false;
    info.version = config.Read("version", wxEmptyString);
    info.depends = config.Read("depends", wxEmptyString);
    info.maxVer = config.Read("maxVer", wxEmptyString);
    info.minVer = config.Read("minVer", wxEmptyString);
    info.url = config.Read("url", wxEmptyString);
    config.Read("exists", &info.exists, false);
    info.notes = config.Read("notes", wxEmptyString);
    config.SetPath(remembered);
}

namespace {

// The leading decimal digits of a part, 0 when there are none. Parts too long
// for a number count as the largest.
unsigned long long PartNumber(const wxString& part)
{
    unsigned long long n = 0;
    for (wxUniChar c : part) {
        if (c < '0' || c > '9')
            break;
        // Checked before multiplying, so that n * 10 + 9 still fits. Two overlong parts therefore
        // count as equal.
        if (n > (~0ULL - 9) / 10)
            return ~0ULL;
        n = n * 10 + static_cast<unsigned>(c.GetValue() - '0');
    }
    return n;
}

} // namespace

bool IsNewerVersion(const wxString& a, const wxString& b)
{
    // The '\0' turns off wxSplit's escape character, so a backslash stays part of the text.
    const wxArrayString aParts = wxSplit(a, '.', '\0');
    const wxArrayString bParts = wxSplit(b, '.', '\0');
    for (size_t i = 0; i < aParts.size(); ++i) {
        const unsigned long long x = PartNumber(aParts[i]);
        // A part b lacks counts as 0: '2.0.1' against '2.0' compares 1 with 0.
        const unsigned long long y = i < bParts.size() ? PartNumber(bParts[i]) : 0;
        if (x != y)
            return x > y;
    }
    return false;
}
