// The per-user settings file: opened so that a damaged one never stops the
// program nor gets overwritten unseen, and saved with a report on failure.
#pragma once

#include <memory>

#include <wx/fileconf.h>
#include <wx/string.h>

// Opens the settings file at path. A file that cannot be read, or that holds
// lines the reader rejects, is moved aside to "<path>.bad" (or ".bad2", ...)
// so the user's text is kept, and the settings start from the defaults;
// problem then says what happened, otherwise it is left empty.
std::unique_ptr<wxFileConfig> OpenSettingsFile(const wxString& path, wxString& problem);

// Writes changed settings to their file (through a temporary file renamed
// into place); false with the reason when that failed.
bool SaveSettingsFile(wxFileConfig& config, wxString& error);
