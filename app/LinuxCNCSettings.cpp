/*
 * Copies missing connection values from the defaults file into the user's settings, then reads the
 * link's settings from the user's settings alone.
 */
#include "app/LinuxCNCSettings.h"

#include <memory>

#include <wx/fileconf.h>
#include <wx/filename.h>
#include <wx/log.h>
#include <wx/wfstream.h>

LinuxCNCSettings ReadLinuxCNCSettings(wxConfigBase& settings, const wxString& defaultsFile)
{
    std::unique_ptr<wxFileConfig> defaults;
    if (wxFileName::FileExists(defaultsFile)) {
        wxLogNull quiet; // an unreadable defaults file leaves the values empty
        wxFileInputStream in(defaultsFile);
        if (in.IsOk())
            defaults = std::make_unique<wxFileConfig>(in);
    }
    static const char* const KEYS[] = {"Host", "Port", "ConnectPassword", "EnablePassword"};
    for (const char* key : KEYS) {
        const wxString path = wxString("/LinuxCNC/") + key;
        wxString value;
        // HasEntry asks whether the entry exists, so one the user has emptied stays empty. Once
        // copied, a value no longer follows changes in the defaults file.
        if (!settings.HasEntry(path) && defaults && defaults->Read(path, &value))
            settings.Write(path, value);
    }
    LinuxCNCSettings link;
    link.host = settings.Read("/LinuxCNC/Host", wxEmptyString).utf8_string();
    link.port = static_cast<int>(settings.ReadLong("/LinuxCNC/Port", 0));
    link.connectPassword = settings.Read("/LinuxCNC/ConnectPassword", wxEmptyString).utf8_string();
    link.enablePassword = settings.Read("/LinuxCNC/EnablePassword", wxEmptyString).utf8_string();
    // Not among KEYS, so the defaults file has no say: bounded jogs are on unless the user's
    // settings turn them off.
    link.boundedJogs = settings.ReadBool("/LinuxCNC/BoundedJogs", true);
    return link;
}
