// What the window says of the camera's calibration, in the display's length
// unit: "Calibrated 2026-12-18 11:20: 3.00°, 8.002 px/mm, 100 ms", or that
// the camera must be calibrated first.
#pragma once

#include <wx/string.h>

class CameraCalibration;

// `when` is the calibration's time as stored ("" when it is not known).
wxString CalibrationSummary(const CameraCalibration& calibration, double delayMs, const wxString& when);
