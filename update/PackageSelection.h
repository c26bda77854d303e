// Which packages to update: the newer server versions, the versions the user
// declined before, and the packages' requirements on each other's versions,
// kept consistent as the user ticks and unticks them. The dialog
// (SelectUpdateDlg) shows it; the rules live here, free of windows.
#pragma once

#include <functional>
#include <memory>
#include <vector>

#include <wx/string.h>

#include "update/VersionInfo.h"

class wxConfigBase;

// Where the answer came from, which sets what its installers must prove.
struct AnswerOrigin
{
    // The answer was signed, or this installation requires statements
    // anyway: each installer comes with a release statement. Otherwise with
    // the detached signature the earlier releases used, unless the server
    // has a statement for it all the same.
    bool signedAnswer = false;
    // The answer was read from update media on a local disk (a file:
    // address): only then may it name local files as installers.
    bool fromMedia = false;
};

class PackageSelection
{
public:
    // Told of a refused change (the conflict text) when the dialog is shown.
    using ConflictNotice = std::function<void(const wxString& text)>;

    PackageSelection(bool userRequested, ConflictNotice notice = nullptr);

    // Set before the packages are added.
    void SetOrigin(const AnswerOrigin& from) { origin = from; }

    // Adds the package when its version file exists in programDir; answer's
    // current path is the platform's group. settings holds what was declined.
    void AddPackage(const wxString& programDir, const wxString& name, wxConfigBase& answer, wxConfigBase& settings);
    // Settles the preselection; true when something is offered.
    bool Preselect();

    void ResolveDependencies(int index, bool select);
    void SetBuilding(bool on) { building = on; }
    bool IsBuilding() const { return building; }

    // Writes every available package's server version as declined.
    void RememberVersions(wxConfigBase& settings) const;
    // Writes as declined only the available packages the user left
    // unticked: after a failed download the others are offered again.
    void RememberUnselected(wxConfigBase& settings) const;

    std::vector<UpdateData>& Packages() { return packages; }
    const std::vector<UpdateData>& Packages() const { return packages; }
    int ResolveCount() const { return resolveCount; }

private:
    void SetSelected(int index, bool select, bool report);
    void ReportUpgrade(const UpdateData& p);
    void ReportConflict(const UpdateData& p, const UpdateData& q);

    std::vector<UpdateData> packages;
    int resolveCount = 0;
    bool building = true;
    bool userRequested;
    ConflictNotice notice;
    AnswerOrigin origin;
};

// The settings key that remembers a declined version.
wxString DeclinedVersionKey(const wxString& packageName);
// The group of the server's answer that holds this platform's packages.
wxString UpdatePlatformName();
