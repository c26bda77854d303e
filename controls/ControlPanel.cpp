#include "controls/ControlPanel.h"

#include <wx/checkbox.h>
#include <wx/config.h>
#include <wx/msgdlg.h>
#include <wx/radiobox.h>
#include <wx/sizer.h>
#include <wx/slider.h>
#include <wx/stattext.h>

#include "machine/MachinePanel.h"
#include "video/VideoThread.h"

ControlPanel::ControlPanel(wxWindow* parent, wxWindowID id, const wxPoint& pos, const wxSize& size)
    : wxPanel(parent, id, pos, size, wxTAB_TRAVERSAL, "ID_PANEL2")
{
    auto* column = new wxBoxSizer(wxVERTICAL);
    auto* sliders = new wxFlexGridSizer(2, 2, 6);
    sliders->AddGrowableCol(1);
    column->Add(sliders, 0, wxEXPAND | wxALL, 5);
    smoothingSlider = AddSlider(sliders, "Smoothing", "ID_STATICTEXT5", "ID_SLIDER5", 0, 100, 0);
    exposureSlider = AddSlider(sliders, "Exposure", "ID_STATICTEXT3", "ID_SLIDER1", -100, 50, -10, &exposureLabel);
    brightnessSlider = AddSlider(sliders, "Brightness", "ID_STATICTEXT6", "ID_SLIDER6", 0, 100, 0);
    servoGainSlider = AddSlider(sliders, "Servo gain", "ID_STATICTEXT2", "ID_SLIDER7", 0, 100, 0);
    feedRateSlider = AddSlider(sliders, "Feed rate", "ID_STATICTEXT1", "ID_SLIDER8", 0, 100, 0);

    const wxString colours[] = {_("Blue"), _("Green"), _("Red"), _("White")};
    colourBox = new wxRadioBox(this, wxID_ANY, _("Source colour"), wxDefaultPosition, wxDefaultSize, 4, colours, 2,
                               wxRA_SPECIFY_COLS, wxDefaultValidator, "ID_RADIOBOX3");
    colourBox->SetSelection(0);
    column->Add(colourBox, 0, wxEXPAND | wxALL, 5);

    showLinesBox = new wxCheckBox(this, wxID_ANY, _("Show lines"), wxDefaultPosition, wxDefaultSize, 0,
                                  wxDefaultValidator, "ID_CHECKBOX1");
    column->Add(showLinesBox, 0, wxALL, 5);
    SetSizer(column);

    for (wxSlider* slider : {smoothingSlider, exposureSlider, brightnessSlider, servoGainSlider, feedRateSlider})
        slider->Bind(wxEVT_SCROLL_THUMBTRACK, [this](wxScrollEvent&) { ApplyControls(); });
    colourBox->Bind(wxEVT_RADIOBOX, [this](wxCommandEvent&) { ApplyControls(); });
    showLinesBox->Bind(wxEVT_CHECKBOX, [this](wxCommandEvent&) {
        if (videoThread != nullptr)
            videoThread->showLines.store(showLinesBox->GetValue());
    });
}

ControlPanel::~ControlPanel()
{
    SaveControls();
}

wxSlider* ControlPanel::AddSlider(wxSizer* column, const char* label, const char* labelName,
                                  const char* sliderName, int minimum, int maximum, int value,
                                  wxStaticText** labelOut)
{
    auto* text = new wxStaticText(this, wxID_ANY, wxGetTranslation(label), wxDefaultPosition, wxDefaultSize, 0,
                                  labelName);
    column->Add(text, 0, wxALIGN_CENTER_VERTICAL);
    auto* slider = new wxSlider(this, wxID_ANY, value, minimum, maximum, wxDefaultPosition, wxDefaultSize,
                                wxSL_HORIZONTAL, wxDefaultValidator, sliderName);
    slider->SetMinSize(wxSize(120, -1));
    column->Add(slider, 1, wxEXPAND);
    if (labelOut != nullptr)
        *labelOut = text;
    return slider;
}

wxString ControlPanel::GroupPath() const
{
    return wxString::Format("/Controls%i", mode);
}

void ControlPanel::SetLinks(VideoThread* thread, MachinePanel* pane)
{
    if (thread != nullptr && pane != nullptr && thread->GetCalibration().GetScale() == 1.0)
        pane->SetMode(0); // never calibrated: calibrate first
    videoThread = thread;
    machinePanel = pane;
    LoadControls();
    ApplyControls();
}

void ControlPanel::LoadControls()
{
    if (machinePanel == nullptr)
        return;
    if (machinePanel->GetMode() != mode) {
        SaveControls();
        mode = machinePanel->GetMode();
    }
    wxConfigBase* config = wxConfigBase::Get();
    config->SetPath(GroupPath());
    servoGainSlider->SetValue(config->ReadLong("tmp", 50));
    smoothingSlider->SetValue(config->ReadLong("Smoothing", 20));
    feedRateSlider->SetValue(config->ReadLong("Feed", 10));
    brightnessSlider->SetValue(config->ReadLong("Brightness", 50));
    exposureSlider->SetValue(config->ReadLong("Exposure", -1));
    const long colour = config->ReadLong("Colour", 3);
    colourBox->SetSelection(colour >= 0 && colour < 4 ? static_cast<int>(colour) : 3);
    config->SetPath("/");
    loaded = true;
    ApplyControls();
}

void ControlPanel::SaveControls()
{
    wxConfigBase* config = wxConfigBase::Get(false);
    if (config == nullptr || !loaded)
        return;
    config->SetPath(GroupPath());
    config->Write("tmp", servoGainSlider->GetValue());
    config->Write("Smoothing", smoothingSlider->GetValue());
    config->Write("Feed", feedRateSlider->GetValue());
    config->Write("Brightness", brightnessSlider->GetValue());
    config->Write("Colour", colourBox->GetSelection());
    config->Write("Exposure", exposureSlider->GetValue());
    config->SetPath("/");
}

void ControlPanel::ApplyControls()
{
    if (videoThread == nullptr)
        return;
    const int paneMode = machinePanel != nullptr ? machinePanel->GetMode() : mode;
    videoThread->mode.store(paneMode);
    videoThread->servoGain.store(servoGainSlider->GetValue());
    videoThread->smoothing.store(smoothingSlider->GetValue());
    videoThread->feedRate.store(static_cast<float>(feedRateSlider->GetValue()));
    videoThread->brightnessOffset.store(50 - brightnessSlider->GetValue());
    videoThread->sourceColour.store(colourBox->GetSelection());
    videoThread->exposure.store(exposureSlider->GetValue());
    if (paneMode == 0) {
        // Calibration works on the grey image: the colour is locked to white.
        colourBox->SetSelection(3);
        colourBox->Enable(false);
        videoThread->sourceColour.store(3);
    } else {
        colourBox->Enable(true);
        videoThread->sourceColour.store(colourBox->GetSelection());
    }
}

void ControlPanel::OnModeChanged()
{
    if (videoThread == nullptr)
        return;
    videoThread->running.store(false);
    if (videoThread->GetCalibration().GetScale() == 1.0 && machinePanel != nullptr &&
        machinePanel->GetMode() != 0) {
        machinePanel->SetMode(0);
        wxMessageBox(_("You must calibrate the camera first"), wxMessageBoxCaptionStr, wxOK | wxCENTRE);
    }
    LoadControls();
}

void ControlPanel::OnJobFinished(int result)
{
    if (videoThread == nullptr)
        return;
    if (machinePanel != nullptr)
        machinePanel->SetRunning(false);
    videoThread->running.store(false);
    if (result == JOB_CALIBRATED && machinePanel != nullptr && machinePanel->GetMode() == 0) {
        machinePanel->SetMode(1);
        LoadControls();
    }
}

void ControlPanel::EnableExposure(bool on)
{
    exposureSlider->Enable(on);
    exposureLabel->Enable(on);
}
