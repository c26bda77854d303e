// Where the LinuxCNC link finds its server and passwords: the user's settings
// ("/LinuxCNC"), which take any missing value from the program's defaults
// file (Resources/linuxcnc.ini) the first time.
#pragma once

#include <wx/config.h>
#include <wx/string.h>

#include "machine/linuxcnc/LinuxCNCLink.h"

LinuxCNCSettings ReadLinuxCNCSettings(wxConfigBase& settings, const wxString& defaultsFile);
