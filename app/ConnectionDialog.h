// Machine, Connection...: where each link finds its peer, with a "Test
// connection" per link that says what answered (or why nothing did).
// Passwords are typed into fields that do not show them.
#pragma once

#include <functional>
#include <string>

#include <wx/dialog.h>

#include "app/ConnectionSettings.h"

class wxChoice;
class wxComboBox;
class wxDirPickerCtrl;
class wxSpinCtrl;
class wxStaticText;
class wxTextCtrl;

class ConnectionDialog : public wxDialog
{
public:
    // `grblAnswer` answers for the port the running GRBL link holds (empty
    // when it holds another or none): that port cannot be opened twice.
    ConnectionDialog(wxWindow* parent, const ConnectionSettings& settings,
                     std::function<std::string(const std::string& port)> grblAnswer);

    ConnectionSettings GetSettings() const;
    // What the last test said, for the link's row: 0 GRBL, 1 LinuxCNC, 2 Eding CNC.
    wxString GetTestResult(int link) const;
    void TestGrbl();
    void TestLinuxCNC();
    void TestEding();

    wxComboBox* GetGrblPortField() const { return grblPort; }
    wxTextCtrl* GetConnectPasswordField() const { return connectPassword; }

private:
    wxComboBox* grblPort = nullptr;
    wxChoice* grblBaud = nullptr;
    wxTextCtrl* linuxcncHost = nullptr;
    wxSpinCtrl* linuxcncPort = nullptr;
    wxTextCtrl* connectPassword = nullptr;
    wxTextCtrl* enablePassword = nullptr;
    wxDirPickerCtrl* edingFolder = nullptr;
    wxStaticText* results[3] = {};
    std::function<std::string(const std::string&)> runningGrbl;
};
