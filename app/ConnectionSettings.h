// Where each machine link finds its peer, as the Connection window edits
// them: GRBL's serial port and baud rate, LinuxCNC's server and passwords,
// Eding CNC's installation folder. Read from and written to the settings.
#pragma once

#include <wx/config.h>
#include <wx/string.h>

struct ConnectionSettings
{
    wxString grblPort;
    long grblBaud = 115200;
    wxString linuxcncHost;
    long linuxcncPort = 0;
    wxString linuxcncConnectPassword;
    wxString linuxcncEnablePassword;
    wxString edingFolder; // empty: the folder Eding CNC's installer registered

    static ConnectionSettings Read(const wxConfigBase& settings);
    void Write(wxConfigBase& settings) const;
    bool operator==(const ConnectionSettings& other) const;
    bool operator!=(const ConnectionSettings& other) const { return !(*this == other); }
};
