// Validators that bind a radio button, a 0..100 slider and a check box to
// program variables.
#pragma once

#include <wx/validate.h>

// Ties one button to one value of an int, which the other buttons of a group can share.
class wxRadioValidator : public wxValidator
{
public:
    wxRadioValidator();
    // The variable is not owned and must outlive the validator and its clones. Null selects own
    // instead.
    wxRadioValidator(int* boundInt, int value);
    wxRadioValidator(const wxRadioValidator& other);

    // wxWidgets calls this when a validator is attached to a window, so the copy has to work on
    // its own.
    wxObject* Clone() const override { return new wxRadioValidator(*this); }
    bool Validate(wxWindow* parent) override;
    bool TransferToWindow() override;
    bool TransferFromWindow() override;
    void SetChecked(bool on);

private:
    int* bound = nullptr;
    // Storage used when no variable was given; bound then points here.
    int own = 0;
    int value = 0;

    wxDECLARE_DYNAMIC_CLASS(wxRadioValidator);
};

// Maps slider positions 0 to 100 onto 0 to scale.
class wxSliderValidator : public wxValidator
{
public:
    wxSliderValidator();
    // A negative scale runs the slider the other way.
    wxSliderValidator(double* boundValue, double scale);
    wxSliderValidator(const wxSliderValidator& other);

    wxObject* Clone() const override { return new wxSliderValidator(*this); }
    bool Validate(wxWindow* parent) override;
    bool TransferToWindow() override;
    bool TransferFromWindow() override;
    // Stores the value and moves the slider, which also sends a thumb-track event.
    void SetNumber(double v);

private:
    double* bound = nullptr;
    double own = 0;
    bool inverted = false;
    // Held without its sign, which inverted keeps.
    double scale = 1;

    wxDECLARE_DYNAMIC_CLASS(wxSliderValidator);
};

// Binds a check box to a bool, an int or a double; the constructor chosen fixes the mode.
class wxCheckValidator : public wxValidator
{
public:
    enum Mode
    {
        MODE_BOOL = 0,
        MODE_INT = 1,
        MODE_DOUBLE = 2
    };

    wxCheckValidator();
    explicit wxCheckValidator(bool* boundBool);
    explicit wxCheckValidator(int* boundInt);
    explicit wxCheckValidator(double* boundDouble);
    wxCheckValidator(const wxCheckValidator& other);

    wxObject* Clone() const override { return new wxCheckValidator(*this); }
    bool Validate(wxWindow* parent) override;
    bool TransferToWindow() override;
    bool TransferFromWindow() override;
    // Each setter does nothing unless the validator was built for its type.
    void SetBool(bool v);
    void SetInt(int v);
    void SetDouble(double v);

private:
    void OnClick(wxCommandEvent& event);

    // Only the pointer matching mode is non-null.
    bool* boundBool = nullptr;
    int* boundInt = nullptr;
    double* boundDouble = nullptr;
    bool ownBool = false;
    int ownInt = 0;
    double ownDouble = 0;
    int mode = MODE_BOOL;

    wxDECLARE_DYNAMIC_CLASS(wxCheckValidator);
};
