// What the update needs of the application: its folders and the command to
// run once it has ended. Empty (and ignored) without a running application.
#pragma once

#include <wx/string.h>

#include "app/tracewiseApp.h"

inline wxString UserDir()
{
    tracewiseApp* app = RunningApp();
    return app != nullptr ? app->GetUserDir() : wxString();
}

inline wxString ProgramDir()
{
    tracewiseApp* app = RunningApp();
    return app != nullptr ? app->GetProgramDir() : wxString();
}

inline void SetExitCommand(const wxString& command)
{
    if (tracewiseApp* app = RunningApp())
        app->SetExitCommand(command);
}
