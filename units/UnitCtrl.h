// A text field for a number with a unit: it carries its own number validator
// bound to its own value.
#pragma once

#include <wx/textctrl.h>

class wxNumValidator;

class wxUnitCtrl : public wxTextCtrl
{
public:
    wxUnitCtrl() = default;
    wxUnitCtrl(wxWindow* parent, wxWindowID id, const wxString& value = wxEmptyString,
               const wxPoint& pos = wxDefaultPosition, const wxSize& size = wxDefaultSize, long style = 0,
               const wxValidator& validator = wxDefaultValidator, const wxString& name = wxTextCtrlNameStr);

    bool Create(wxWindow* parent, wxWindowID id, const wxString& value = wxEmptyString,
                const wxPoint& pos = wxDefaultPosition, const wxSize& size = wxDefaultSize, long style = 0,
                const wxValidator& validator = wxDefaultValidator, const wxString& name = wxTextCtrlNameStr);

    // Attaches the validator on first request, so code that walks the windows, such as
    // cUnitTrans::RefreshControls, finds one here.
    wxValidator* GetValidator() override;

    double GetNumber();
    void SetNumber(double v);
    void SetQuantity(int quantity);
    void SetMin(double v);
    void SetMax(double v);
    // Asks for room to show `widest`, the longest text the field shows.
    void AskRoomFor(const wxString& widest);

private:
    // Null if a validator of another type has been set.
    wxNumValidator* NumValidator();
    void AttachValidator();

    // In the quantity's internal unit. The validator keeps this member's address.
    double value = 0;

    wxDECLARE_DYNAMIC_CLASS(wxUnitCtrl);
};
