#include "units/UnitCtrl.h"

#include "units/NumValidator.h"

wxIMPLEMENT_DYNAMIC_CLASS(wxUnitCtrl, wxTextCtrl);

wxUnitCtrl::wxUnitCtrl(wxWindow* parent, wxWindowID id, const wxString& text, const wxPoint& pos,
                       const wxSize& size, long style, const wxValidator& validator, const wxString& name)
{
    Create(parent, id, text, pos, size, style, validator, name);
}

bool wxUnitCtrl::Create(wxWindow* parent, wxWindowID id, const wxString&, const wxPoint& pos, const wxSize& size,
                        long style, const wxValidator&, const wxString& name)
{
    // The text and validator passed in are replaced by the control's own.
    if (!wxTextCtrl::Create(parent, id, wxEmptyString, pos, size, style, wxDefaultValidator, name))
        return false;
    AttachValidator();
    return true;
}

void wxUnitCtrl::AttachValidator()
{
    // SetValidator clones this temporary, and the clone keeps the pointer to value.
    SetValidator(wxNumValidator(&value, -1e17, 1e17, UNIT_LENGTH));
}

wxValidator* wxUnitCtrl::GetValidator()
{
    if (wxTextCtrl::GetValidator() == nullptr)
        AttachValidator();
    return wxTextCtrl::GetValidator();
}

wxNumValidator* wxUnitCtrl::NumValidator()
{
    return dynamic_cast<wxNumValidator*>(GetValidator());
}

double wxUnitCtrl::GetNumber()
{
    wxNumValidator* v = NumValidator();
    // The validator's number includes typing that has not yet reached value.
    return v != nullptr ? v->GetNumber() : value;
}

void wxUnitCtrl::SetNumber(double v)
{
    // Stored here too, since TransferToWindow reloads from value, for example after a unit change,
    // and would bring back the old number.
    value = v;
    if (wxNumValidator* validator = NumValidator())
        validator->SetNumber(v);
}

void wxUnitCtrl::SetQuantity(int quantity)
{
    if (wxNumValidator* validator = NumValidator())
        validator->SetQuantity(quantity);
}

void wxUnitCtrl::SetMin(double v)
{
    if (wxNumValidator* validator = NumValidator())
        validator->SetMin(v);
}

void wxUnitCtrl::SetMax(double v)
{
    if (wxNumValidator* validator = NumValidator())
        validator->SetMax(v);
}

void wxUnitCtrl::AskRoomFor(const wxString& widest)
{
    // Before the field is first shown the toolkit does not know its inner
    // padding yet and reckons a few pixels short: one more digit covers it.
    SetMinSize(GetSizeFromTextSize(GetTextExtent(widest + "0").x));
}
