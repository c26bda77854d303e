#include "update/PackageSelection.h"

#include <wx/config.h>
#include <wx/fileconf.h>
#include <wx/filename.h>
#include <wx/intl.h>
#include <wx/log.h>
#include <wx/wfstream.h>

constexpr int RESOLVE_LIMIT = 100;

wxString DeclinedVersionKey(const wxString& packageName)
{
    return "/Update/" + packageName;
}

wxString UpdatePlatformName()
{
#ifdef __WINDOWS__
    return "Windows";
#else
    return "Linux";
#endif
}

PackageSelection::PackageSelection(bool requested, ConflictNotice conflictNotice)
    : userRequested(requested), notice(std::move(conflictNotice))
{
}

void PackageSelection::AddPackage(const wxString& programDir, const wxString& name, wxConfigBase& answer,
                                  wxConfigBase& settings)
{
    const wxString path = programDir + name + ".ver";
    // A package without a readable .ver file gets no entry at all.
    if (!wxFileName::FileExists(path))
        return;
    wxFileInputStream in(path);
    if (!in.IsOk())
        return;
    const std::unique_ptr<wxFileConfig> versionFile = ReadLiteralConfig(in);
    UpdateData p;
    ReadVersionInfo(*versionFile, "/Update", p.local);
    ReadVersionInfo(answer, name, p.server);
    p.name = name;
    const wxString remembered = settings.Read(DeclinedVersionKey(name), wxEmptyString);
    p.available = IsNewerVersion(p.server.version, p.local.version);
    // An answer from an http(s) address may not name a file of this computer
    // (a device that never ends, a key) as an installer.
    p.statement = origin.signedAnswer;
    // This has to precede the selection below, which depends on available. SetSelected also leaves
    // an unavailable package alone, so no dependency can select it later.
    if (p.available && p.server.url.Lower().StartsWith("file:") && !origin.fromMedia) {
        wxLogMessage("The update server named a local file as the installer of %s: refused", name);
        p.available = false;
    }
    // With 2.1 remembered, an offer of 2.1 stays available but unselected, while 2.2 is selected
    // again. A requested check ignores the remembered version.
    p.selected = p.available && (userRequested || IsNewerVersion(p.server.version, remembered));
    packages.push_back(p);
}

bool PackageSelection::Preselect()
{
    for (size_t i = 0; i < packages.size(); ++i) {
        ResolveDependencies(static_cast<int>(i), packages[i].selected);
        // Stops at the first package still selected once its dependencies are settled; those after
        // it change only through that recursion.
        if (packages[i].selected)
            return true;
    }
    return false;
}

void PackageSelection::ResolveDependencies(int index, bool select)
{
    resolveCount = 0;
    SetSelected(index, select, false);
    // The limit is reached by too many steps or set outright by SetSelected when no choice fits,
    // so this one test reports both.
    if (resolveCount >= RESOLVE_LIMIT)
        wxLogMessage("%s", _("Unable to resolve dependencies"));
}

void PackageSelection::SetSelected(int index, bool select, bool report)
{
    // Packages that depend on each other could otherwise switch back and forth without end.
    if (resolveCount >= RESOLVE_LIMIT)
        return;
    ++resolveCount;
    // The reference stays valid through the recursion only because nothing adds to the list
    // meanwhile.
    UpdateData& p = packages[static_cast<size_t>(index)];
    if (!p.available)
        return;
    p.selected = select;
    if (report)
        ReportUpgrade(p);
    for (size_t qi = 0; qi < packages.size(); ++qi) {
        if (static_cast<int>(qi) == index)
            continue;
        UpdateData& q = packages[qi];
        const int qIndex = static_cast<int>(qi);
        // Records are taken afresh after every step that may change a selection.
        if (q.Resulting().depends == p.name) {
            // q needs at least minVer of p. If p falls back to 1.5 and q needs 2.0, q is
            // deselected first, as its installed version may ask for less. If q still needs 2.0, p
            // is selected again; if the server offers only 1.8, neither choice of p fits and the
            // resolution ends.
            if (!q.Resulting().minVer.empty() && IsNewerVersion(q.Resulting().minVer, p.Resulting().version)) {
                if (q.selected)
                    SetSelected(qIndex, false, true);
                if (!select && IsNewerVersion(q.Resulting().minVer, p.Resulting().version)) {
                    // Reported before the reversal, because the text takes its direction and
                    // version from p's current selection.
                    ReportConflict(p, q);
                    p.selected = true;
                    if (IsNewerVersion(q.Resulting().minVer, p.server.version))
                        resolveCount = RESOLVE_LIMIT;
                }
            }
            // The mirror case: p is too new for q, so q is upgraded first in case its new version
            // allows more. If not, p goes back to its installed version.
            if (!q.Resulting().maxVer.empty() && IsNewerVersion(p.Resulting().version, q.Resulting().maxVer)) {
                if (!q.selected)
                    SetSelected(qIndex, true, true);
                if (select && IsNewerVersion(p.Resulting().version, q.Resulting().maxVer)) {
                    ReportConflict(p, q);
                    p.selected = false;
                    if (IsNewerVersion(p.local.version, q.Resulting().maxVer))
                        resolveCount = RESOLVE_LIMIT;
                }
            }
        }
        // Now the other direction, with p's own requirements on q: a q that is too old is
        // upgraded, one that is too new is downgraded, and p's change is undone if that does not
        // help.
        if (p.Resulting().depends == q.name) {
            if (!p.Resulting().minVer.empty() && IsNewerVersion(p.Resulting().minVer, q.Resulting().version)) {
                if (!q.selected)
                    SetSelected(qIndex, true, true);
                if (select && IsNewerVersion(p.Resulting().minVer, q.Resulting().version)) {
                    ReportConflict(p, q);
                    p.selected = false;
                    // If even p's installed version needs a newer q, going back solves nothing.
                    if (IsNewerVersion(p.local.minVer, q.Resulting().version))
                        resolveCount = RESOLVE_LIMIT;
                }
            }
            if (!p.Resulting().maxVer.empty() && IsNewerVersion(q.Resulting().version, p.Resulting().maxVer)) {
                if (q.selected)
                    SetSelected(qIndex, false, true);
                if (!select && IsNewerVersion(q.Resulting().version, p.Resulting().maxVer)) {
                    ReportConflict(p, q);
                    p.selected = true;
                    if (IsNewerVersion(q.Resulting().version, p.server.maxVer))
                        resolveCount = RESOLVE_LIMIT;
                }
            }
        }
    }
}

void PackageSelection::ReportUpgrade(const UpdateData& p)
{
    const wxString text = p.selected ? _("Dependency conflict found - Upgrading %s to V%s")
                                     : _("Dependency conflict found - Downgrading %s to V%s");
    wxLogMessage(text, p.name, p.Resulting().version);
}

void PackageSelection::ReportConflict(const UpdateData& p, const UpdateData& q)
{
    const wxString text = wxString::Format(_("Unable to %s %s to version %s.\nThis change is not compatible with %s %s"),
                                           p.selected ? "upgrade" : "downgrade", p.name, p.Resulting().version,
                                           q.name, q.Resulting().version);
    wxLogMessage("%s", text);
    // While the list is being built a conflict is only logged; the notice may also be empty.
    if (!building && notice)
        notice(text);
}

void PackageSelection::RememberVersions(wxConfigBase& settings) const
{
    // Includes selected packages, unlike RememberUnselected, which stores just the offers left
    // out.
    for (const UpdateData& p : packages)
        if (p.available)
            settings.Write(DeclinedVersionKey(p.name), p.server.version);
    settings.Flush();
}

void PackageSelection::RememberUnselected(wxConfigBase& settings) const
{
    for (const UpdateData& p : packages)
        if (p.available && !p.selected)
            settings.Write(DeclinedVersionKey(p.name), p.server.version);
    settings.Flush();
}
