/*
 * Edits one length with a checkbox and a unit field, where a chosen value of 0 stands for Auto.
 * User events go through Store, which limits the value and writes it to the configuration, while
 * ShowChoice carries the choice and the scale back to the two controls.
 */
#include "controls/ToleranceControl.h"

#include <algorithm>
#include <cmath>

#include <wx/checkbox.h>
#include <wx/config.h>
#include <wx/sizer.h>

#include "units/NumValidator.h"
#include "units/UnitCtrl.h"
#include "geometry/PointData.h"

ToleranceControl::ToleranceControl(wxWindow* parent) : wxPanel(parent, wxID_ANY)
{
    auto* row = new wxBoxSizer(wxHORIZONTAL);
    field = new wxUnitCtrl(this, wxID_ANY, wxEmptyString, wxDefaultPosition, wxSize(80, -1));
    field->AskRoomFor("0.00000 mm");
    field->SetQuantity(UNIT_LENGTH);
    field->SetMin(MINIMUM);
    field->SetMax(MAXIMUM);
    row->Add(field, 1, wxALIGN_CENTER_VERTICAL);
    autoBox = new wxCheckBox(this, wxID_ANY, _("Auto"));
    row->Add(autoBox, 0, wxALIGN_CENTER_VERTICAL | wxLEFT, 6);
    SetSizer(row);
    const wxString tip = _("How far a kept outline's lines and arcs may stray from the traced edge. "
                           "Auto: half a camera pixel at the calibrated scale.");
    field->SetToolTip(tip);
    autoBox->SetToolTip(tip);

    const double stored = wxConfigBase::Get()->ReadDouble(KEEP_TOLERANCE_KEY, 0.0);
    // A missing, non-finite or non-positive entry means Auto; a stored 7 comes out as 5.
    chosen = std::isfinite(stored) && stored > 0 ? std::clamp(stored, MINIMUM, MAXIMUM) : 0.0;
    ShowChoice();

    autoBox->Bind(wxEVT_CHECKBOX, [this](wxCommandEvent& event) {
        // Leaving Auto starts from the tolerance Auto had.
        Store(event.IsChecked() ? 0.0 : KeepTolerance(0.0, scale));
        ShowChoice();
    });
    // The field's validator reports to this panel, its parent.
    Bind(wxEVT_VALIDATOR_CHANGED, [this](wxCommandEvent&) { StoreTyped(); });
    Bind(wxEVT_VALIDATOR_KILL_FOCUS, [this](wxCommandEvent&) {
        // The validator holds the value to its range after this event.
        CallAfter([this] { StoreTyped(); });
    });
}

void ToleranceControl::SetScale(double pixelsPerUnit)
{
    scale = pixelsPerUnit;
    ShowChoice();
}

void ToleranceControl::ShowChoice()
{
    const bool automatic = chosen <= 0;
    autoBox->SetValue(automatic);
    field->Enable(!automatic);
    // With 0 as the choice, the disabled field shows the tolerance that Auto gives at this scale.
    field->SetNumber(KeepTolerance(chosen, scale));
}

// The deferred call can run after Auto was ticked; without the check, the automatic figure on
// display would be stored as a chosen length.
void ToleranceControl::StoreTyped()
{
    // A typed tolerance is never Auto, however small.
    if (!autoBox->GetValue())
        Store(std::max(field->GetNumber(), MINIMUM));
}

void ToleranceControl::Store(double value)
{
    // Zero has to bypass the clamp, which would lift it to 0.0005 and so turn Auto off.
    chosen = value > 0 ? std::clamp(value, MINIMUM, MAXIMUM) : 0.0;
    wxConfigBase::Get()->Write(KEEP_TOLERANCE_KEY, chosen);
}
