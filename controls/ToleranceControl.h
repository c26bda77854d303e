// The outline tolerance: how far a kept outline's lines and arcs may stray
// from the traced edge. "Auto" follows the calibration (half a camera pixel);
// otherwise the user's length, shown in the current length unit. Every
// change is stored at once, where keeping an outline reads it.
#pragma once

#include <wx/panel.h>

class wxCheckBox;
class wxUnitCtrl;

class ToleranceControl : public wxPanel
{
public:
    // The range a chosen tolerance is held to, in millimetres.
    static constexpr double MINIMUM = 0.0005;
    static constexpr double MAXIMUM = 5.0;

    explicit ToleranceControl(wxWindow* parent);

    // The calibrated scale the automatic tolerance follows.
    void SetScale(double pixelsPerUnit);

    wxCheckBox* GetAutoBox() const { return autoBox; }
    wxUnitCtrl* GetField() const { return field; }

private:
    void ShowChoice();
    void StoreTyped();
    void Store(double value);

    double chosen = 0.0; // 0: automatic
    double scale = 0.0;
    wxCheckBox* autoBox = nullptr;
    wxUnitCtrl* field = nullptr;
};
