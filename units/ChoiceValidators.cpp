/*
 * Carries values between program variables and wxWidgets controls. Each validator points at the
 * caller's variable, or at a member of its own when given none, so the transfers always have
 * somewhere to read and write. TransferToWindow sets the control from the variable;
 * TransferFromWindow and Validate store the control's state, so validating already changes the
 * variable. Both directions return false when the window is not the expected kind of control. A
 * window keeps a clone of the validator it is given, which is why the copy constructors take care
 * over pointers and event bindings.
 */
#include "units/ChoiceValidators.h"

#include <cmath>

#include <wx/checkbox.h>
#include <wx/radiobut.h>
#include <wx/slider.h>

#include "units/NumValidator.h"

// These let wxWidgets create the classes by name, which needs their default constructors.
wxIMPLEMENT_DYNAMIC_CLASS(wxRadioValidator, wxValidator);
wxIMPLEMENT_DYNAMIC_CLASS(wxSliderValidator, wxValidator);
wxIMPLEMENT_DYNAMIC_CLASS(wxCheckValidator, wxValidator);

// ---- radio button

wxRadioValidator::wxRadioValidator()
{
    bound = &own;
}

wxRadioValidator::wxRadioValidator(int* boundInt, int buttonValue) : bound(boundInt), value(buttonValue)
{
    if (bound == nullptr)
        bound = &own;
}

wxRadioValidator::wxRadioValidator(const wxRadioValidator& other)
    : wxValidator(other), bound(other.bound), own(other.own), value(other.value)
{
    // A validator bound to its own member must not leave its copy pointing into the original,
    // which may be destroyed first.
    if (other.bound == &other.own)
        bound = &own;
}

bool wxRadioValidator::TransferToWindow()
{
    auto* button = dynamic_cast<wxRadioButton*>(GetWindow());
    if (button == nullptr)
        return false;
    // Buttons of a group can share one variable, each with its own value: with the variable at 2,
    // only the button whose value is 2 is set.
    button->SetValue(*bound == value);
    return true;
}

bool wxRadioValidator::TransferFromWindow()
{
    auto* button = dynamic_cast<wxRadioButton*>(GetWindow());
    if (button == nullptr)
        return false;
    // A button that is not selected writes nothing; otherwise it would overwrite the choice stored
    // by another button of the group.
    if (button->GetValue())
        *bound = value;
    return true;
}

bool wxRadioValidator::Validate(wxWindow*)
{
    auto* button = dynamic_cast<wxRadioButton*>(GetWindow());
    if (button == nullptr)
        return false;
    // A disabled button leaves the variable alone here, even when it is selected.
    if (button->IsEnabled() && button->GetValue())
        *bound = value;
    return true;
}

void wxRadioValidator::SetChecked(bool on)
{
    *bound = on ? value : 0;
    TransferToWindow();
}

// ---- slider

wxSliderValidator::wxSliderValidator()
{
    bound = &own;
}

// The sign of the scale gives the direction and its size the range, so -200 means an inverted
// slider over 0 to 200.
wxSliderValidator::wxSliderValidator(double* boundValue, double sliderScale)
    : bound(boundValue), inverted(sliderScale < 0), scale(std::fabs(sliderScale))
{
    if (bound == nullptr) {
        bound = &own;
        own = 0;
    }
}

wxSliderValidator::wxSliderValidator(const wxSliderValidator& other)
    : wxValidator(other), bound(other.bound), own(other.own), inverted(other.inverted), scale(other.scale)
{
    if (other.bound == &other.own)
        bound = &own;
}

bool wxSliderValidator::TransferToWindow()
{
    auto* slider = dynamic_cast<wxSlider*>(GetWindow());
    if (slider == nullptr)
        return false;
    // With a scale of 200, a value of 50 gives 0.25 and slider position 25; inverted, it gives 75.
    double x = *bound / scale;
    if (inverted)
        x = 1 - x;
    slider->SetValue(static_cast<int>(x * 100));
    // SetValue sends no scroll event, so one is made by hand. Handlers that follow the thumb then
    // run before this method returns, just as when the user drags it.
    wxScrollEvent event(wxEVT_SCROLL_THUMBTRACK, slider->GetId(), slider->GetValue(), 0);
    event.SetEventObject(slider);
    slider->GetEventHandler()->ProcessEvent(event);
    return true;
}

bool wxSliderValidator::TransferFromWindow()
{
    auto* slider = dynamic_cast<wxSlider*>(GetWindow());
    if (slider == nullptr)
        return false;
    // A disabled slider counts as success and leaves the variable unchanged.
    if (!slider->IsEnabled())
        return true;
    // Undoes the mapping of TransferToWindow: position 75 on an inverted slider with scale 200
    // gives (1 - 0.75) * 200 = 50.
    const double position = slider->GetValue() / 100.0;
    *bound = inverted ? (1 - position) * scale : position * scale;
    return true;
}

bool wxSliderValidator::Validate(wxWindow*)
{
    return TransferFromWindow();
}

void wxSliderValidator::SetNumber(double v)
{
    *bound = v;
    TransferToWindow();
}

// ---- check box

wxCheckValidator::wxCheckValidator()
{
    boundBool = &ownBool;
    Bind(wxEVT_CHECKBOX, &wxCheckValidator::OnClick, this);
}

// Only the pointer that belongs to the mode is set; the other two stay null, so every access has
// to go by mode.
wxCheckValidator::wxCheckValidator(bool* value) : boundBool(value ? value : &ownBool), mode(MODE_BOOL)
{
    Bind(wxEVT_CHECKBOX, &wxCheckValidator::OnClick, this);
}

wxCheckValidator::wxCheckValidator(int* value) : boundInt(value ? value : &ownInt), mode(MODE_INT)
{
    Bind(wxEVT_CHECKBOX, &wxCheckValidator::OnClick, this);
}

wxCheckValidator::wxCheckValidator(double* value) : boundDouble(value ? value : &ownDouble), mode(MODE_DOUBLE)
{
    Bind(wxEVT_CHECKBOX, &wxCheckValidator::OnClick, this);
}

wxCheckValidator::wxCheckValidator(const wxCheckValidator& other)
    : wxValidator(other), boundBool(other.boundBool), boundInt(other.boundInt), boundDouble(other.boundDouble),
      ownBool(other.ownBool), ownInt(other.ownInt), ownDouble(other.ownDouble), mode(other.mode)
{
    // Each pointer is checked because any one may refer to the original's own storage. Null
    // pointers match none of these and stay null.
    if (other.boundBool == &other.ownBool)
        boundBool = &ownBool;
    if (other.boundInt == &other.ownInt)
        boundInt = &ownInt;
    if (other.boundDouble == &other.ownDouble)
        boundDouble = &ownDouble;
    // Bindings are not copied with the object, and the clone is the one that the window uses.
    Bind(wxEVT_CHECKBOX, &wxCheckValidator::OnClick, this);
}

bool wxCheckValidator::TransferToWindow()
{
    auto* box = dynamic_cast<wxCheckBox*>(GetWindow());
    if (box == nullptr)
        return false;
    // For the number modes, any value other than zero shows as ticked.
    bool ticked = false;
    switch (mode) {
    case MODE_BOOL:
        ticked = *boundBool;
        break;
    case MODE_INT:
        ticked = *boundInt != 0;
        break;
    default:
        ticked = *boundDouble != 0;
        break;
    }
    box->SetValue(ticked);
    return true;
}

bool wxCheckValidator::TransferFromWindow()
{
    auto* box = dynamic_cast<wxCheckBox*>(GetWindow());
    if (box == nullptr)
        return false;
    if (!box->IsEnabled())
        return true;
    const bool ticked = box->GetValue();
    // Ticked is stored as 1 in the number modes, so a variable holding 5 becomes 1 after a round
    // trip.
    switch (mode) {
    case MODE_BOOL:
        *boundBool = ticked;
        break;
    case MODE_INT:
        *boundInt = ticked ? 1 : 0;
        break;
    default:
        *boundDouble = ticked ? 1.0 : 0.0;
        break;
    }
    return true;
}

bool wxCheckValidator::Validate(wxWindow*)
{
    return TransferFromWindow();
}

void wxCheckValidator::SetBool(bool v)
{
    // In another mode boundBool is null, so the call must end here. SetInt and SetDouble guard
    // their pointers the same way.
    if (mode != MODE_BOOL)
        return;
    // The change event goes out only when the value differs, while the control is refreshed either
    // way.
    if (v != *boundBool)
        SendValidatorEvent(GetWindow(), wxEVT_VALIDATOR_CHANGED);
    *boundBool = v;
    TransferToWindow();
}

void wxCheckValidator::SetInt(int v)
{
    if (mode != MODE_INT)
        return;
    if (v != *boundInt)
        SendValidatorEvent(GetWindow(), wxEVT_VALIDATOR_CHANGED);
    *boundInt = v;
    TransferToWindow();
}

void wxCheckValidator::SetDouble(double v)
{
    if (mode != MODE_DOUBLE)
        return;
    if (v != *boundDouble)
        SendValidatorEvent(GetWindow(), wxEVT_VALIDATOR_CHANGED);
    *boundDouble = v;
    TransferToWindow();
}

// Announces a click by the user. The variable is not written here; that waits for
// TransferFromWindow or Validate.
void wxCheckValidator::OnClick(wxCommandEvent& event)
{
    SendValidatorEvent(GetWindow(), wxEVT_VALIDATOR_CHANGED);
    // Lets the click go on to the window's other handlers.
    event.Skip();
}
