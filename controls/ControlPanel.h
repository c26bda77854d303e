// The "Controls" pane: the sliders, background colour and "Show lines" box
// that steer image processing and the edge-following servo, and the outline
// tolerance that keeping a traced edge fits within. It shows the
// current work mode's values of the run control and writes every change into
// it at once; the video thread uses them from its next frame.
#pragma once

#include <wx/panel.h>

#include "video/RunControl.h"

class MachinePanel;
class ToleranceControl;
class VideoThread;
class wxCheckBox;
class wxRadioBox;
class wxSlider;
class wxStaticText;

class ControlPanel : public wxPanel
{
public:
    ControlPanel(wxWindow* parent, wxWindowID id = wxID_ANY, const wxPoint& pos = wxDefaultPosition,
                 const wxSize& size = wxDefaultSize);
    ~ControlPanel() override;

    // The run control must outlive the link to it: unlink before it goes.
    void SetLinks(VideoThread* thread, MachinePanel* pane, RunControl* run);
    // Shows the current mode's values.
    void LoadControls();
    // Writes the controls into the current mode's values.
    void ApplyControls();
    // Selects a work mode; edge following needs a calibrated camera.
    void SelectMode(int mode);
    // The run ends; a finished calibration moves on to edge following.
    void OnJobFinished(int result);
    void EnableExposure(bool on);

    int GetMode() const;
    wxSlider* GetSmoothingSlider() const { return smoothingSlider; }
    wxSlider* GetExposureSlider() const { return exposureSlider; }
    wxSlider* GetBrightnessSlider() const { return brightnessSlider; }
    wxSlider* GetServoGainSlider() const { return servoGainSlider; }
    wxSlider* GetFeedRateSlider() const { return feedRateSlider; }
    wxRadioBox* GetColourBox() const { return colourBox; }
    wxCheckBox* GetShowLinesBox() const { return showLinesBox; }
    ToleranceControl* GetToleranceControl() const { return toleranceControl; }

private:
    // A slider over the value's range.
    wxSlider* AddSlider(wxSizer* column, const char* label, const char* labelName, const char* sliderName,
                        ControlValue which, wxStaticText** labelOut = nullptr);
    bool IsCalibrated() const;
    // The automatic outline tolerance follows the calibration.
    void ShowCalibratedScale();

    int shownMode = -1;
    VideoThread* videoThread = nullptr;
    MachinePanel* machinePanel = nullptr;
    RunControl* run = nullptr;

    wxSlider* smoothingSlider = nullptr;
    wxSlider* exposureSlider = nullptr;
    wxStaticText* exposureLabel = nullptr;
    wxSlider* brightnessSlider = nullptr;
    wxSlider* servoGainSlider = nullptr;
    wxSlider* feedRateSlider = nullptr;
    wxRadioBox* colourBox = nullptr;
    wxCheckBox* showLinesBox = nullptr;
    ToleranceControl* toleranceControl = nullptr;
};
