// The application's name and installed version, from Help, About.
#pragma once

#include <wx/dialog.h>

class wxStaticText;

class AboutDialog : public wxDialog
{
public:
    explicit AboutDialog(wxWindow* parent);

    wxString GetVersionText() const;

private:
    wxStaticText* versionLabel = nullptr;
};
