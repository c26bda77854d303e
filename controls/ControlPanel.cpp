/*
 * Shows the image and motion settings of the current run mode and passes the user's changes on to
 * a RunControl, which holds a separate set of values for each mode. SetLinks connects the panel
 * and registers an observer; when the mode changes, LoadControls copies that mode's values into
 * the controls, and user input goes the other way through ApplyControls. Modes other than
 * calibration are refused by SelectMode until the video thread reports a calibration, whose scale
 * also feeds the tolerance control. The links are plain pointers that may be null.
 */
#include "controls/ControlPanel.h"

#include <wx/checkbox.h>
#include <wx/config.h>
#include <wx/msgdlg.h>
#include <wx/radiobox.h>
#include <wx/sizer.h>
#include <wx/slider.h>
#include <wx/stattext.h>

#include "controls/ToleranceControl.h"
#include "controls/MachinePanel.h"
#include "video/RunControl.h"
#include "video/VideoThread.h"

ControlPanel::ControlPanel(wxWindow* parent, wxWindowID id, const wxPoint& pos, const wxSize& size)
    : wxPanel(parent, id, pos, size, wxTAB_TRAVERSAL, "ID_PANEL2")
{
    auto* column = new wxBoxSizer(wxVERTICAL);
    auto* sliders = new wxFlexGridSizer(2, 2, 6);
    sliders->AddGrowableCol(1);
    column->Add(sliders, 0, wxEXPAND | wxALL, 5);
    // wxTRANSLATE only marks the text for the catalogue; AddSlider looks up the translation when
    // it builds the label.
    smoothingSlider = AddSlider(sliders, wxTRANSLATE("Smoothing"), "ID_STATICTEXT5", "ID_SLIDER5", CONTROL_SMOOTHING);
    exposureSlider =
        AddSlider(sliders, wxTRANSLATE("Exposure"), "ID_STATICTEXT3", "ID_SLIDER1", CONTROL_EXPOSURE, &exposureLabel);
    brightnessSlider = AddSlider(sliders, wxTRANSLATE("Brightness"), "ID_STATICTEXT6", "ID_SLIDER6", CONTROL_BRIGHTNESS);
    servoGainSlider = AddSlider(sliders, wxTRANSLATE("Servo gain"), "ID_STATICTEXT2", "ID_SLIDER7", CONTROL_SERVO_GAIN);
    feedRateSlider = AddSlider(sliders, wxTRANSLATE("Feed rate"), "ID_STATICTEXT1", "ID_SLIDER8", CONTROL_FEED_RATE);
    sliders->Add(new wxStaticText(this, wxID_ANY, _("Tolerance")), 0, wxALIGN_CENTER_VERTICAL);
    toleranceControl = new ToleranceControl(this);
    sliders->Add(toleranceControl, 1, wxEXPAND);

    const wxString colours[] = {_("Blue"), _("Green"), _("Red"), _("White")};
    colourBox = new wxRadioBox(this, wxID_ANY, _("Source colour"), wxDefaultPosition, wxDefaultSize, 4, colours, 2,
                               wxRA_SPECIFY_COLS, wxDefaultValidator, "ID_RADIOBOX3");
    colourBox->SetSelection(0);
    column->Add(colourBox, 0, wxEXPAND | wxALL, 5);

    showLinesBox = new wxCheckBox(this, wxID_ANY, _("Show lines"), wxDefaultPosition, wxDefaultSize, 0,
                                  wxDefaultValidator, "ID_CHECKBOX1");
    column->Add(showLinesBox, 0, wxALL, 5);
    SetSizer(column);

    // Every way of moving a slider (a drag, the keyboard, the wheel, a click on
    // the track) takes effect at once.
    for (wxSlider* slider : {smoothingSlider, exposureSlider, brightnessSlider, servoGainSlider, feedRateSlider}) {
        slider->Bind(wxEVT_SCROLL_THUMBTRACK, [this](wxScrollEvent&) { ApplyControls(); });
        slider->Bind(wxEVT_SLIDER, [this](wxCommandEvent&) { ApplyControls(); });
    }
    colourBox->Bind(wxEVT_RADIOBOX, [this](wxCommandEvent&) { ApplyControls(); });
    showLinesBox->Bind(wxEVT_CHECKBOX, [this](wxCommandEvent&) {
        if (videoThread != nullptr)
            videoThread->showLines.store(showLinesBox->GetValue());
    });
}

// The observer captures this panel, so it has to go before the panel does. The run control must
// therefore still exist here, or have been replaced through SetLinks.
ControlPanel::~ControlPanel()
{
    if (run != nullptr)
        run->RemoveObservers(this);
}

// Adds the label first and the slider second, which fills one row of the two-column grid. The
// range and starting value come from RunControl, and labelOut is filled only for a caller that
// needs the label later. Both windows belong to the panel as their parent.
wxSlider* ControlPanel::AddSlider(wxSizer* column, const char* label, const char* labelName,
                                  const char* sliderName, ControlValue which, wxStaticText** labelOut)
{
    auto* text = new wxStaticText(this, wxID_ANY, wxGetTranslation(label), wxDefaultPosition, wxDefaultSize, 0,
                                  labelName);
    column->Add(text, 0, wxALIGN_CENTER_VERTICAL);
    auto* slider = new wxSlider(this, wxID_ANY, RunControl::Default(which), RunControl::Minimum(which),
                                RunControl::Maximum(which), wxDefaultPosition, wxDefaultSize,
                                wxSL_HORIZONTAL, wxDefaultValidator, sliderName);
    slider->SetMinSize(wxSize(120, -1));
    column->Add(slider, 1, wxEXPAND);
    if (labelOut != nullptr)
        *labelOut = text;
    return slider;
}

int ControlPanel::GetMode() const
{
    return run != nullptr ? run->GetMode() : RunControl::MODE_EDGE_FOLLOWING;
}

// Without a video thread this is false, so SelectMode then lets only calibration through.
bool ControlPanel::IsCalibrated() const
{
    return videoThread != nullptr && videoThread->GetCalibration().IsCalibrated();
}

void ControlPanel::SetLinks(VideoThread* thread, MachinePanel* pane, RunControl* runControl)
{
    if (run != nullptr)
        run->RemoveObservers(this);
    videoThread = thread;
    machinePanel = pane;
    run = runControl;
    // Matches no loaded mode until LoadControls records the real one.
    shownMode = -1;
    if (run == nullptr)
        return;
    // Reloads only on a change of mode, so a notification arriving while ApplyControls is halfway
    // through cannot overwrite sliders it has yet to store.
    run->AddObserver(this, [this] {
        if (run->GetMode() != shownMode)
            LoadControls();
    });
    if (thread != nullptr && !IsCalibrated())
        run->SelectMode(RunControl::MODE_CALIBRATION); // never calibrated: calibrate first
    // Needed even when the mode stayed the same, since the observer would then load nothing.
    LoadControls();
}

void ControlPanel::LoadControls()
{
    ShowCalibratedScale();
    if (run == nullptr)
        return;
    const int mode = run->GetMode();
    shownMode = mode;
    servoGainSlider->SetValue(run->GetValue(mode, CONTROL_SERVO_GAIN));
    smoothingSlider->SetValue(run->GetValue(mode, CONTROL_SMOOTHING));
    feedRateSlider->SetValue(run->GetValue(mode, CONTROL_FEED_RATE));
    brightnessSlider->SetValue(run->GetValue(mode, CONTROL_BRIGHTNESS));
    exposureSlider->SetValue(run->GetValue(mode, CONTROL_EXPOSURE));
    colourBox->SetSelection(run->GetValue(mode, CONTROL_COLOUR));
    // Calibration works on the grey image: the colour is locked to white.
    colourBox->Enable(mode != RunControl::MODE_CALIBRATION);
}

// Stores the whole set whichever control moved, so one handler serves them all. Setting sliders
// from LoadControls raises no wx events and does not lead back here.
void ControlPanel::ApplyControls()
{
    if (run == nullptr)
        return;
    const int mode = run->GetMode();
    run->SetValue(mode, CONTROL_SERVO_GAIN, servoGainSlider->GetValue());
    run->SetValue(mode, CONTROL_SMOOTHING, smoothingSlider->GetValue());
    run->SetValue(mode, CONTROL_FEED_RATE, feedRateSlider->GetValue());
    run->SetValue(mode, CONTROL_BRIGHTNESS, brightnessSlider->GetValue());
    run->SetValue(mode, CONTROL_EXPOSURE, exposureSlider->GetValue());
    if (mode != RunControl::MODE_CALIBRATION)
        run->SetValue(mode, CONTROL_COLOUR, colourBox->GetSelection());
}

void ControlPanel::SelectMode(int mode)
{
    if (run == nullptr)
        return;
    // For example, asking for edge following while uncalibrated selects calibration instead. The
    // machine panel is refreshed before the message box, which blocks until it is dismissed.
    if (mode != RunControl::MODE_CALIBRATION && !IsCalibrated()) {
        run->SelectMode(RunControl::MODE_CALIBRATION);
        if (machinePanel != nullptr)
            machinePanel->ShowRunState(); // its mode box shows the refused choice
        wxMessageBox(_("You must calibrate the camera first"), wxMessageBoxCaptionStr, wxOK | wxCENTRE);
        return;
    }
    run->SelectMode(mode);
}

void ControlPanel::ShowCalibratedScale()
{
    if (IsCalibrated())
        toleranceControl->SetScale(videoThread->GetCalibration().GetScale());
}

// The new scale is shown even without a run control, as it comes from the video thread. Any result
// stops the run, and the stop comes before the mode switch. Only a successful calibration moves on
// to edge following, and only if calibration is still the selected mode.
void ControlPanel::OnJobFinished(int result)
{
    if (result == JOB_CALIBRATED)
        ShowCalibratedScale();
    if (run == nullptr)
        return;
    run->Stop();
    if (result == JOB_CALIBRATED && run->GetMode() == RunControl::MODE_CALIBRATION)
        run->SelectMode(RunControl::MODE_EDGE_FOLLOWING);
}

void ControlPanel::EnableExposure(bool on)
{
    exposureSlider->Enable(on);
    exposureLabel->Enable(on);
}
