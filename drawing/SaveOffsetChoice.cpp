/*
 * Keeps the save offset in the configuration as a switch and a distance. The dialog's controls are
 * filled from both, the typed text is stored back through StoreSaveOffset, and ChosenSaveOffset
 * gives the value in force.
 */
#include "drawing/SaveOffsetChoice.h"

#include <cmath>

#include <wx/config.h>
#include <wx/intl.h>
#include <wx/log.h>

#include "units/UnitTrans.h"

double ChosenSaveOffset(const wxConfigBase& config)
{
    if (!config.ReadBool(SAVE_OFFSET_ON_KEY, false))
        return 0.0;
    const double offset = config.ReadDouble(SAVE_OFFSET_KEY, 0.0);
    // The stored value is checked again on reading, as the configuration may hold anything: 1000
    // passes, 1000.5 or a NaN gives 0.
    return std::isfinite(offset) && std::fabs(offset) <= SAVE_OFFSET_LIMIT ? offset : 0.0;
}

bool StoreSaveOffset(wxConfigBase& config, bool on, const wxString& typed)
{
    // Stored before the text is checked, so a rejected distance still leaves the switch as the
    // user set it.
    config.Write(SAVE_OFFSET_ON_KEY, on);
    // Unit tables read text without a number as 0: a distance has a digit.
    const bool hasDigit = typed.find_first_of("0123456789") != wxString::npos;
    const double offset = GetUnitTrans(UNIT_LENGTH).FromString(typed, 0.0);
    if (!hasDigit || !std::isfinite(offset) || std::fabs(offset) > SAVE_OFFSET_LIMIT)
        return false;
    config.Write(SAVE_OFFSET_KEY, offset);
    return true;
}

void SaveOffsetChoice::AddCustomControls(wxFileDialogCustomize& customizer)
{
    check = customizer.AddCheckBox(_("Grow every outline by (a minus shrinks)"));
    check->SetValue(config.ReadBool(SAVE_OFFSET_ON_KEY, false));
    distance = customizer.AddTextCtrl();
    distance->SetValue(GetUnitTrans(UNIT_LENGTH).ToString(config.ReadDouble(SAVE_OFFSET_KEY, 0.0), true));
}

void SaveOffsetChoice::TransferDataFromCustomControls()
{
    const wxString typed = distance->GetValue();
    // Asked after the store, so the warning names the offset now in force.
    if (!StoreSaveOffset(config, check->GetValue(), typed))
        wxLogWarning(_("\"%s\" is not a distance: the outlines are grown by %s"), typed,
                     GetUnitTrans(UNIT_LENGTH).ToString(ChosenSaveOffset(config), true));
}
