// What the update needs of the program it updates: its folders and the
// command to run once the program has ended. The application implements it
// and registers itself; without a host (tests that run no application) the
// folders are empty and the command is dropped.
#pragma once

#include <wx/string.h>

class UpdateHost
{
public:
    virtual ~UpdateHost() = default;
    virtual wxString GetProgramDir() const = 0;
    virtual wxString GetUserDir() const = 0;
    virtual void SetExitCommand(const wxString& command) = 0;
};

// The host the update talks to; null for none.
void SetUpdateHost(UpdateHost* host);
UpdateHost* GetUpdateHost();

wxString UserDir();
wxString ProgramDir();
void SetExitCommand(const wxString& command);
