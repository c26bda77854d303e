// An update with no dialogs, for administrators and scripts (--update):
// asks the update server, downloads what is newer than what is installed,
// verifies it and leaves the installer batch to run when the program ends.
#pragma once

#include <wx/string.h>

enum UnattendedUpdateResult
{
    UPDATE_SCHEDULED = 0,
    UPDATE_FAILED = 1,
    UPDATE_NONE_AVAILABLE = 3,
};

// The result; for UPDATE_FAILED the reason in `reason`.
int RunUnattendedUpdate(wxString& reason);
