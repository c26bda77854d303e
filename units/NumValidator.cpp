/*
 * Keeps one number in step between a text field, a program variable and a unit table. Typing is
 * parsed into current by OnText, Validate and TransferFromWindow copy current to the variable
 * behind bound, and TransferToWindow goes the other way. Gaining the focus shows the bare number;
 * losing it limits the number to its range and shows it with its unit. Every constructor leaves
 * bound non-null, pointing to the caller's double or to own, so the other methods use it
 * unchecked.
 */
#include "units/NumValidator.h"

#include <cmath>

#include <wx/config.h>
#include <wx/textctrl.h>
#include <wx/utils.h>

wxDEFINE_EVENT(wxEVT_VALIDATOR_CHANGED, wxCommandEvent);
wxDEFINE_EVENT(wxEVT_VALIDATOR_SET_FOCUS, wxCommandEvent);
wxDEFINE_EVENT(wxEVT_VALIDATOR_KILL_FOCUS, wxCommandEvent);

wxIMPLEMENT_DYNAMIC_CLASS(wxNumValidator, wxValidator);
wxIMPLEMENT_DYNAMIC_CLASS(wxConfigValidator, wxNumValidator);

void SendValidatorEvent(wxWindow* window, wxEventType type)
{
    // A window without a parent has nobody to tell, so the event is dropped.
    if (window == nullptr || window->GetParent() == nullptr)
        return;
    wxCommandEvent event(type, window->GetId());
    event.SetEventObject(window);
    window->GetParent()->GetEventHandler()->ProcessEvent(event);
}

wxNumValidator::wxNumValidator() : unitTable(&GetUnitTrans(UNIT_PLAIN4))
{
    bound = &own;
    BindHandlers();
}

wxNumValidator::wxNumValidator(double initialValue, double low, double high, int quantity)
    : own(initialValue), minimum(low), maximum(high), initial(initialValue), current(initialValue),
      unitTable(&GetUnitTrans(quantity))
{
    bound = &own;
    BindHandlers();
}

wxNumValidator::wxNumValidator(int* intValue, int low, int high, int quantity)
    : boundInt(intValue), own(intValue != nullptr ? *intValue : 0), minimum(low), maximum(high),
      unitTable(&GetUnitTrans(quantity))
{
    // bound can only point to a double, so own stands in for the int and WriteBound passes the
    // result on to *boundInt.
    bound = &own;
    initial = current = own;
    BindHandlers();
}

wxNumValidator::wxNumValidator(double* value, double low, double high, int quantity)
    : bound(value), minimum(low), maximum(high), unitTable(&GetUnitTrans(quantity))
{
    if (bound == nullptr) {
        bound = &own;
        own = 0;
    }
    current = *bound;
    // Limits current only: with a bound 15 and a range of 0 to 10, current becomes 10 while *bound
    // and initial stay 15.
    Clamp();
    initial = *bound;
    BindHandlers();
}

wxNumValidator::wxNumValidator(const wxNumValidator& other)
    : wxValidator(other), bound(other.bound), boundInt(other.boundInt), own(other.own),
      minimum(other.minimum), maximum(other.maximum), initial(other.initial), current(other.current),
      unitTable(other.unitTable)
{
    // A copy stands for its own storage where the original stood for its own.
    if (other.bound == &other.own)
        bound = &own;
    // Event bindings are not copied along with a validator, and SetValidator clones the one it is
    // given, so each copy has to bind its own.
    BindHandlers();
}

void wxNumValidator::BindHandlers()
{
    Bind(wxEVT_CHAR, &wxNumValidator::OnChar, this);
    Bind(wxEVT_SET_FOCUS, &wxNumValidator::OnSetFocus, this);
    Bind(wxEVT_KILL_FOCUS, &wxNumValidator::OnKillFocus, this);
    Bind(wxEVT_TEXT, &wxNumValidator::OnText, this);
}

wxTextCtrl* wxNumValidator::GetTextWindow() const
{
    // Null before a window is attached and for anything but a text control, so callers test the
    // result.
    return dynamic_cast<wxTextCtrl*>(GetWindow());
}

bool wxNumValidator::Clamp()
{
    if (current < minimum) {
        current = minimum;
        return true;
    }
    if (current > maximum) {
        current = maximum;
        return true;
    }
    return false;
}

void wxNumValidator::ShowValue()
{
    // ChangeValue sends no wxEVT_TEXT. Otherwise OnText would read the rounded text back, and
    // 1.23456 shown as 1.235 mm would become 1.235.
    if (wxTextCtrl* text = GetTextWindow())
        text->ChangeValue(unitTable->ToString(current, true));
}

double wxNumValidator::GetNumber()
{
    Clamp();
    return current;
}

void wxNumValidator::SetNumber(double v)
{
    if (v != current) {
        current = v;
        Clamp();
    }
    ShowValue();
}

void wxNumValidator::SetQuantity(int quantity)
{
    unitTable = &GetUnitTrans(quantity);
    ShowValue();
}

void wxNumValidator::SetMin(double v)
{
    minimum = v;
    // Redraws only if the new limit moved the value; otherwise the text in the field stays as it
    // is.
    if (Clamp())
        ShowValue();
}

void wxNumValidator::SetMax(double v)
{
    maximum = v;
    if (Clamp())
        ShowValue();
}

void wxNumValidator::WriteBound()
{
    *bound = current;
    if (boundInt != nullptr)
        *boundInt = static_cast<int>(current);
}

bool wxNumValidator::Validate(wxWindow*)
{
    wxTextCtrl* text = GetTextWindow();
    if (text == nullptr || unitTable == nullptr)
        return false;
    // A disabled field passes without touching the variable.
    if (!text->IsEnabled())
        return true;
    WriteBound();
    return true;
}

bool wxNumValidator::TransferToWindow()
{
    if (GetTextWindow() == nullptr)
        return false;
    // For an int field bound points to own, so own has to be refreshed before it is read.
    if (boundInt != nullptr)
        own = *boundInt;
    current = *bound;
    ShowValue();
    return true;
}

bool wxNumValidator::TransferFromWindow()
{
    if (GetTextWindow() == nullptr)
        return false;
    Clamp();
    WriteBound();
    return true;
}

void wxNumValidator::OnChar(wxKeyEvent& event)
{
    const int key = event.GetKeyCode();
    wxWindow* window = GetWindow();
    if (key == WXK_TAB || key == WXK_RETURN || key == WXK_NUMPAD_ENTER) {
        if (window != nullptr) {
            // The key event's own modifiers first: the pointer state can lag behind.
            const bool backwards = event.ShiftDown() || wxGetMouseState().ShiftDown();
            window->Navigate(backwards ? wxNavigationKeyEvent::IsBackward : wxNavigationKeyEvent::IsForward);
        }
        // Returning without Skip swallows the key, so the text control itself never handles Tab or
        // Enter.
        return;
    }
    if (key == WXK_ESCAPE) {
        current = initial;
        ShowValue();
        return;
    }
    const bool edits = key == WXK_BACK || (key >= 32 && key <= 127) || (key >= WXK_LEFT && key <= WXK_DOWN) ||
                       (key >= WXK_NUMPAD0 && key <= 340);
    if (edits && !event.ControlDown())
        event.Skip();
}

void wxNumValidator::OnSetFocus(wxFocusEvent& event)
{
    event.Skip();
    if (wxTextCtrl* text = GetTextWindow()) {
        text->ChangeValue(unitTable->ToString(current, false));
        text->SelectAll();
        // The toolkit places the caret after this handler; select again then.
        text->CallAfter([text] { text->SelectAll(); });
    }
    SendValidatorEvent(GetWindow(), wxEVT_VALIDATOR_SET_FOCUS);
}

void wxNumValidator::OnKillFocus(wxFocusEvent& event)
{
    event.Skip();
    // Processed before the two calls below, so a value or limit set by the parent's handler is
    // still clamped and shown.
    SendValidatorEvent(GetWindow(), wxEVT_VALIDATOR_KILL_FOCUS);
    Clamp();
    ShowValue();
}

void wxNumValidator::OnText(wxCommandEvent& event)
{
    event.Skip();
    wxTextCtrl* text = GetTextWindow();
    if (text == nullptr)
        return;
    const wxString typed = text->GetValue();
    // Typing over a selection first reports the emptied text; the value
    // follows what the user types, not that passing state.
    if (typed.empty())
        return;
    const double before = current;
    // The range is not applied while typing: with a minimum of 10, the first digit of 15 would at
    // once turn into 10.
    current = unitTable->FromString(typed, current);
    // Numbers are compared, not texts, so going from 2 to 2.0 sends nothing.
    if (current != before)
        SendValidatorEvent(GetWindow(), wxEVT_VALIDATOR_CHANGED);
}

// The base gets 0.0 and not 0, because a plain 0 also converts to a pointer and would make the
// choice of constructor ambiguous.
wxConfigValidator::wxConfigValidator(const wxString& settingsKey, double fallback, double low, double high,
                                     int quantity)
    : wxNumValidator(0.0, low, high, quantity), key(settingsKey)
{
    // Get(true) creates a config object if there is none yet; a missing key yields fallback.
    wxConfigBase* config = wxConfigBase::Get(true);
    const double v = config != nullptr ? config->ReadDouble(key, fallback) : fallback;
    current = own = v;
    *bound = v;
    ShowValue();
}

bool wxConfigValidator::TransferFromWindow()
{
    const bool transferred = wxNumValidator::TransferFromWindow();
    wxConfigBase* config = wxConfigBase::Get(false);
    if (config == nullptr)
        return true;
    // The base class returns before its own Clamp when no text control is attached, so the limit
    // is applied here as well.
    Clamp();
    config->Write(key, current);
    return transferred;
}
