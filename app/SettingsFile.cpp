#include "app/SettingsFile.h"

#include <wx/file.h>
#include <wx/filename.h>
#include <wx/log.h>
#include <wx/sstream.h>

namespace {

// Collects what the settings reader and writer report, instead of letting it
// pop up on its own with no word of the consequence.
class CollectedErrors : public wxLog
{
public:
    CollectedErrors() { previous = wxLog::SetActiveTarget(this); }
    ~CollectedErrors() override { wxLog::SetActiveTarget(previous); }
    CollectedErrors(const CollectedErrors&) = delete;
    CollectedErrors& operator=(const CollectedErrors&) = delete;

    wxString text;

protected:
    void DoLogTextAtLevel(wxLogLevel level, const wxString& message) override
    {
        if (level > wxLOG_Warning)
            return;
        if (!text.empty())
            text += "\n";
        text += message;
    }

private:
    wxLog* previous = nullptr;
};

// Why the file at path cannot be taken as settings, or "" when it can.
wxString ReadProblem(const wxString& path)
{
    if (!wxFileName::Exists(path))
        return wxEmptyString;
    if (!wxFileName::FileExists(path))
        return _("it is not a file");
    wxString contents;
    {
        wxLogNull quiet; // the reason is given below
        wxFile file;
        if (!file.Open(path) || !file.ReadAll(&contents, wxConvAuto()))
            return _("it cannot be read");
    }
    CollectedErrors errors;
    wxFileConfig probe(wxEmptyString, wxEmptyString, path, wxEmptyString, wxCONFIG_USE_LOCAL_FILE, wxConvAuto());
    return errors.text;
}

wxString FreeAsidePath(const wxString& path)
{
    wxString aside = path + ".bad";
    for (int n = 2; wxFileName::Exists(aside); ++n)
        aside = wxString::Format("%s.bad%d", path, n);
    return aside;
}

} // namespace

std::unique_ptr<wxFileConfig> OpenSettingsFile(const wxString& path, wxString& problem)
{
    problem.clear();
    const wxString reason = ReadProblem(path);
    if (!reason.empty()) {
        const wxString aside = FreeAsidePath(path);
        if (wxRename(path, aside) != 0) {
            // It stays where it is, untouched: this session's settings live
            // in memory only, since saving would overwrite it.
            problem = wxString::Format(_("The settings file %s could not be used (%s) and could not be moved "
                                         "aside. The program starts with the default settings and will not "
                                         "save them."),
                                       path, reason);
            wxStringInputStream nothing(wxEmptyString);
            return std::make_unique<wxFileConfig>(nothing, wxConvAuto());
        }
        problem = wxString::Format(_("The settings file %s could not be used (%s). The program starts with the "
                                     "default settings; the old file was kept as %s."),
                                   path, reason, aside);
    }
    return std::make_unique<wxFileConfig>(wxEmptyString, wxEmptyString, path, wxEmptyString,
                                          wxCONFIG_USE_LOCAL_FILE, wxConvAuto());
}

bool SaveSettingsFile(wxFileConfig& config, wxString& error)
{
    CollectedErrors errors;
    if (config.Flush())
        return true;
    error = errors.text.empty() ? wxString(_("the file could not be written")) : errors.text;
    return false;
}
