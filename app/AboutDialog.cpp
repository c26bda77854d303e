/*
 * Stacks the application's name, its version and an OK button in one centred column, and gives the
 * version label's text back to callers.
 */
#include "app/AboutDialog.h"

#include <wx/app.h>
#include <wx/button.h>
#include <wx/settings.h>
#include <wx/sizer.h>
#include <wx/stattext.h>

#include "update/UpdateCheck.h"

namespace {

// Arial where the system has it, else its own face: at that size either way.
wxFont ArialAt(int points)
{
    wxFont font = wxSystemSettings::GetFont(wxSYS_DEFAULT_GUI_FONT);
    wxFont arial = font;
    // SetFaceName fails when the face is not installed. It is tried on a copy, so a failure leaves
    // the default font as it was.
    if (arial.SetFaceName("Arial") && arial.IsOk())
        font = arial;
    font.SetPointSize(points);
    return font;
}

} // namespace

AboutDialog::AboutDialog(wxWindow* parent)
    : wxDialog(parent, wxID_ANY, wxEmptyString, wxDefaultPosition, wxDefaultSize, wxSTAY_ON_TOP | wxRAISED_BORDER)
{
    auto* sizer = new wxBoxSizer(wxVERTICAL);
    auto* nameLabel = new wxStaticText(this, wxID_ANY, wxTheApp->GetAppName(), wxDefaultPosition, wxDefaultSize, 0,
                                       "ID_STATICTEXT3");
    nameLabel->SetFont(ArialAt(21));
    sizer->Add(nameLabel, 0, wxALIGN_CENTER_HORIZONTAL);
    versionLabel = new wxStaticText(this, wxID_ANY, wxEmptyString, wxDefaultPosition, wxDefaultSize, 0,
                                    "ID_STATICTEXT1");
    versionLabel->SetFont(ArialAt(14));
    // The border is 5 horizontal dialog units turned into pixels, so it grows with the dialog's
    // font.
    sizer->Add(versionLabel, 0, wxALL | wxALIGN_CENTER_HORIZONTAL, ConvertDialogToPixels(wxSize(5, 0)).x);
    sizer->Add(new wxButton(this, wxID_OK), 0, wxALIGN_CENTER_HORIZONTAL);
    SetSizer(sizer);
    sizer->Fit(this);
    sizer->SetSizeHints(this);
    // The window was first fitted around an empty version label. Once the text is in, the layout
    // and the fit must be repeated or the label would be cut off.
    versionLabel->SetLabel(wxString::Format(_("Version %s"), GetProgramVersion()));
    sizer->Layout();
    sizer->Fit(this);
}

wxString AboutDialog::GetVersionText() const
{
    return versionLabel->GetLabel();
}
