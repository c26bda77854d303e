// The "Controls" pane: the sliders, background colour and "Show lines" box
// that steer image processing and the edge-following servo. It keeps one set
// of values per work mode in the settings file and writes them into the video
// thread, which uses them from its next frame.
#pragma once

#include <wx/panel.h>

class MachinePanel;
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

    void SetLinks(VideoThread* thread, MachinePanel* pane);
    void LoadControls();
    void SaveControls();
    void ApplyControls();
    void OnModeChanged();
    // The run ends; a finished calibration moves on to edge following.
    void OnJobFinished(int result);
    void EnableExposure(bool on);

    int GetMode() const { return mode; }
    wxSlider* GetSmoothingSlider() const { return smoothingSlider; }
    wxSlider* GetExposureSlider() const { return exposureSlider; }
    wxSlider* GetBrightnessSlider() const { return brightnessSlider; }
    wxSlider* GetServoGainSlider() const { return servoGainSlider; }
    wxSlider* GetFeedRateSlider() const { return feedRateSlider; }
    wxRadioBox* GetColourBox() const { return colourBox; }
    wxCheckBox* GetShowLinesBox() const { return showLinesBox; }

private:
    wxSlider* AddSlider(wxSizer* column, const char* label, const char* labelName, const char* sliderName,
                        int minimum, int maximum, int value, wxStaticText** labelOut = nullptr);
    wxString GroupPath() const;

    int mode = 1;
    // The controls hold a mode's stored values only once they were loaded;
    // before that their creation values must not overwrite the stored ones.
    bool loaded = false;
    VideoThread* videoThread = nullptr;
    MachinePanel* machinePanel = nullptr;

    wxSlider* smoothingSlider = nullptr;
    wxSlider* exposureSlider = nullptr;
    wxStaticText* exposureLabel = nullptr;
    wxSlider* brightnessSlider = nullptr;
    wxSlider* servoGainSlider = nullptr;
    wxSlider* feedRateSlider = nullptr;
    wxRadioBox* colourBox = nullptr;
    wxCheckBox* showLinesBox = nullptr;
};
