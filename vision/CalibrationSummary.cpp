#include "vision/CalibrationSummary.h"

#include <cmath>

#include <wx/intl.h>

#include "units/UnitTrans.h"
#include "vision/CameraCalibration.h"

namespace {

// A fixed number of decimals, with the decimal point the unit tables use.
wxString Fixed(double value, int decimals)
{
    wxString text = wxString::FromCDouble(value, decimals);
    text.Replace(".", wxString(GetUnitTrans(UNIT_LENGTH).GetDecimalPoint()));
    return text;
}

} // namespace

wxString CalibrationSummary(const CameraCalibration& calibration, double delayMs, const wxString& when)
{
    if (!calibration.IsCalibrated())
        return _("Not calibrated: calibrate first");
    const cUnitTrans& lengths = GetUnitTrans(UNIT_LENGTH);
    // Pixels per display unit: the scale is per machine unit.
    const double perUnit = calibration.GetScale() * lengths.FromString("1 " + lengths.GetUnitName(), 0);
    const wxString figures = wxString::Format(_("%s°, %s px/%s, %s ms"), Fixed(calibration.GetAngle() * 180 / M_PI, 2),
                                              Fixed(perUnit, 3), lengths.GetUnitName(), Fixed(delayMs, 0));
    if (when.empty())
        return wxString::Format(_("Calibrated: %s"), figures);
    return wxString::Format(_("Calibrated %s: %s"), when, figures);
}
