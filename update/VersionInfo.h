// Package version records: the installed one from a package's version file,
// and the update server's.
#pragma once

#include <wx/string.h>

#include <memory>

class wxConfigBase;
class wxFileConfig;
class wxInputStream;

struct VersionInfo
{
    wxString version;
    wxString depends;
    wxString maxVer;
    wxString minVer;
    wxString url;
    wxString notes;
    bool exists = false;
};

// Settings read from the update server or from a package's version file.
// What they say is taken literally: a value such as "$HOME" or "${PATH}" is
// never replaced by the user's environment (which an address would then
// carry to the server).
std::unique_ptr<wxFileConfig> ReadLiteralConfig(wxInputStream& in);

// Reads the record in group (relative to the current path) and returns to
// the current path. Missing keys stay empty.
void ReadVersionInfo(wxConfigBase& config, const wxString& group, VersionInfo& info);

// Whether dotted version a is higher than b ('1.10' > '1.9', '1.2.1' > '1.2',
// '1.2' is not > '1.2.0').
bool IsNewerVersion(const wxString& a, const wxString& b);

struct UpdateData
{
    VersionInfo local;
    VersionInfo server;
    wxString name;
    wxString downloadPath;
    bool selected = true;
    bool available = false;
    // Its installer comes with a release statement (else with a detached
    // signature, as from a server that does not sign its answers yet; a
    // release statement the server has all the same is then required).
    bool statement = false;
    int listIndex = -1;

    // The record the package will have if the user confirms.
    const VersionInfo& Resulting() const { return selected ? server : local; }
};
