/*
 * Moves the connection values of the three links between the configuration store and a plain
 * struct that can be edited and compared as a copy. Read and Write use the same seven keys, so
 * what one stores the other finds again.
 */
#include "app/ConnectionSettings.h"

ConnectionSettings ConnectionSettings::Read(const wxConfigBase& settings)
{
    ConnectionSettings read;
    read.grblPort = settings.Read("/GRBL/Port", wxEmptyString);
    // A missing entry gives the struct's own default. ReadGrblSettings falls back to the same
    // 115200, so the two have to change together.
    read.grblBaud = settings.ReadLong("/GRBL/Baud", 115200);
    read.linuxcncHost = settings.Read("/LinuxCNC/Host", wxEmptyString);
    read.linuxcncPort = settings.ReadLong("/LinuxCNC/Port", 0);
    read.linuxcncConnectPassword = settings.Read("/LinuxCNC/ConnectPassword", wxEmptyString);
    read.linuxcncEnablePassword = settings.Read("/LinuxCNC/EnablePassword", wxEmptyString);
    read.edingFolder = settings.Read("/EdingCNC/Folder", wxEmptyString);
    return read;
}

void ConnectionSettings::Write(wxConfigBase& settings) const
{
    settings.Write("/GRBL/Port", grblPort);
    settings.Write("/GRBL/Baud", grblBaud);
    settings.Write("/LinuxCNC/Host", linuxcncHost);
    settings.Write("/LinuxCNC/Port", linuxcncPort);
    settings.Write("/LinuxCNC/ConnectPassword", linuxcncConnectPassword);
    settings.Write("/LinuxCNC/EnablePassword", linuxcncEnablePassword);
    settings.Write("/EdingCNC/Folder", edingFolder);
    // Entries may sit in memory until now; this asks the store to make them permanent at once.
    settings.Flush();
}

// A field added to the struct must be added here too, or a change to it alone compares as equal;
// operator!= is built on this.
bool ConnectionSettings::operator==(const ConnectionSettings& o) const
{
    return grblPort == o.grblPort && grblBaud == o.grblBaud && linuxcncHost == o.linuxcncHost &&
           linuxcncPort == o.linuxcncPort && linuxcncConnectPassword == o.linuxcncConnectPassword &&
           linuxcncEnablePassword == o.linuxcncEnablePassword && edingFolder == o.edingFolder;
}
