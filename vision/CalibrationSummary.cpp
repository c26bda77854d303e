/*
 * Formats a calibration's angle and scale, with a delay the caller passes separately, as one
 * translated line, or asks for calibration first.
 */
#include "vision/CalibrationSummary.h"

#include <cmath>

#include <wx/intl.h>

#include "units/UnitTrans.h"
#include "vision/CameraCalibration.h"

wxString CalibrationSummary(const CameraCalibration& calibration, double delayMs, const wxString& when)
{
    if (!calibration.IsCalibrated())
        return _("Not calibrated: calibrate first");
    // Parsing "1" plus the unit's name gives the machine units in one display unit: if that is
    // 25.4, 8 px per machine unit shows as 203.200.
    const cUnitTrans& lengths = GetUnitTrans(UNIT_LENGTH);
    // Pixels per display unit: the scale is per machine unit.
    const double perUnit = calibration.GetScale() * lengths.FromString("1 " + lengths.GetUnitName(), 0);
    // The angle is held in radians, so it is converted to degrees here.
    const wxString figures = wxString::Format(_("%s°, %s px/%s, %s ms"), FormatFixed(calibration.GetAngle() * 180 / M_PI, 2),
                                              FormatFixed(perUnit, 3), lengths.GetUnitName(), FormatFixed(delayMs, 0));
    if (when.empty())
        return wxString::Format(_("Calibrated: %s"), figures);
    return wxString::Format(_("Calibrated %s: %s"), when, figures);
}
