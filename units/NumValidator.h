// Validators that tie number fields to program variables through a unit table:
// the field shows the value in the table's current unit, reads every edit
// back, filters keys and keeps the value inside its range.
#pragma once

#include <wx/event.h>
#include <wx/validate.h>

#include "units/UnitTrans.h"

// Sent to the field's parent: the value changed through typing or a click.
wxDECLARE_EVENT(wxEVT_VALIDATOR_CHANGED, wxCommandEvent);
// Sent to the field's parent when a number field gains or loses the focus.
wxDECLARE_EVENT(wxEVT_VALIDATOR_SET_FOCUS, wxCommandEvent);
wxDECLARE_EVENT(wxEVT_VALIDATOR_KILL_FOCUS, wxCommandEvent);

// Sends one of the validator events for a window to its parent, at once.
void SendValidatorEvent(wxWindow* window, wxEventType type);

class wxNumValidator : public wxValidator
{
public:
    wxNumValidator();
    wxNumValidator(double initial, double minimum, double maximum, int quantity);
    wxNumValidator(int* boundInt, int minimum, int maximum, int quantity);
    wxNumValidator(double* boundValue, double minimum, double maximum, int quantity);
    wxNumValidator(const wxNumValidator& other);

    wxObject* Clone() const override { return new wxNumValidator(*this); }
    bool Validate(wxWindow* parent) override;
    bool TransferToWindow() override;
    bool TransferFromWindow() override;

    bool Clamp();
    void ShowValue();
    double GetNumber();
    void SetNumber(double v);
    void SetQuantity(int quantity);
    void SetMin(double v);
    void SetMax(double v);

    const cUnitTrans* GetUnitTable() const { return unitTable; }
    double GetCurrent() const { return current; }
    double GetInitial() const { return initial; }

protected:
    void OnChar(wxKeyEvent& event);
    void OnSetFocus(wxFocusEvent& event);
    void OnKillFocus(wxFocusEvent& event);
    void OnText(wxCommandEvent& event);
    class wxTextCtrl* GetTextWindow() const;
    void WriteBound();

    double* bound = nullptr;
    int* boundInt = nullptr;
    double own = 0;
    double minimum = -1e17;
    double maximum = 1e17;
    double initial = 0;
    double current = 0;
    cUnitTrans* unitTable = nullptr;

private:
    void BindHandlers();

    wxDECLARE_DYNAMIC_CLASS(wxNumValidator);
};

// A number validator whose value also lives under one key of the settings file.
class wxConfigValidator : public wxNumValidator
{
public:
    wxConfigValidator() = default;
    wxConfigValidator(const wxString& key, double fallback, double minimum, double maximum, int quantity);
    wxConfigValidator(const wxConfigValidator& other) = default;

    wxObject* Clone() const override { return new wxConfigValidator(*this); }
    bool TransferFromWindow() override;

    const wxString& GetKey() const { return key; }

private:
    wxString key;

    wxDECLARE_DYNAMIC_CLASS(wxConfigValidator);
};
