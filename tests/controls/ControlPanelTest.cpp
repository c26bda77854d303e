#include <gtest/gtest.h>
#include <wx/button.h>
#include <wx/checkbox.h>
#include <wx/config.h>
#include <wx/radiobox.h>
#include <wx/slider.h>

#include "app/tracewiseFrame.h"
#include "controls/ControlPanel.h"
#include "machine/MachinePanel.h"
#include "tests/support/GuiTestSupport.h"
#include "video/VideoThread.h"

namespace {

class ControlPane : public testing::Test
{
protected:
    void Start(const wxString& settings)
    {
        frame = StartSimulation(settings);
        ASSERT_NE(frame, nullptr);
        controls = frame->GetControlPanel();
        machine = frame->GetMachinePanel();
        thread = frame->GetVideoThread();
        ASSERT_NE(thread, nullptr);
    }
    void TearDown() override { StopSimulation(); }

    // What a user's choice in the machine pane's mode box does.
    void PickMode(int mode)
    {
        wxRadioBox* box = machine->GetModeBox();
        box->SetSelection(mode);
        wxCommandEvent event(wxEVT_RADIOBOX, box->GetId());
        event.SetInt(mode);
        event.SetEventObject(box);
        box->ProcessWindowEvent(event);
    }
    // What dragging a slider's thumb does.
    void Drag(wxSlider* slider, int value)
    {
        slider->SetValue(value);
        wxScrollEvent event(wxEVT_SCROLL_THUMBTRACK, slider->GetId(), value, wxHORIZONTAL);
        event.SetEventObject(slider);
        slider->ProcessWindowEvent(event);
    }

    tracewiseFrame* frame = nullptr;
    ControlPanel* controls = nullptr;
    MachinePanel* machine = nullptr;
    VideoThread* thread = nullptr;
};

const char* CALIBRATED = "[Calibration]\nScale=8\nAngle=0.05\n";

} // namespace

TEST_F(ControlPane, DefaultsWithoutStoredGroupsAndCalibrationFirst)
{
    Start("");
    // Never calibrated: the machine pane starts in Calibration.
    EXPECT_EQ(machine->GetMode(), 0);
    EXPECT_EQ(controls->GetServoGainSlider()->GetValue(), 50);
    EXPECT_EQ(controls->GetSmoothingSlider()->GetValue(), 20);
    EXPECT_EQ(controls->GetFeedRateSlider()->GetValue(), 10);
    EXPECT_EQ(controls->GetBrightnessSlider()->GetValue(), 50);
    EXPECT_EQ(controls->GetExposureSlider()->GetValue(), -1);
    EXPECT_EQ(controls->GetColourBox()->GetSelection(), 3);
    EXPECT_FALSE(controls->GetColourBox()->IsEnabled());
    EXPECT_EQ(thread->mode.load(), 0);
    EXPECT_EQ(thread->smoothing.load(), 20);
    EXPECT_EQ(thread->sourceColour.load(), 3);
    EXPECT_EQ(thread->brightnessOffset.load(), 0);
    EXPECT_FLOAT_EQ(thread->feedRate.load(), 10);
    EXPECT_EQ(thread->exposure.load(), -1);
}

TEST_F(ControlPane, EdgeFollowingNeedsACalibration)
{
    Start("");
    DialogRecorder dialogs;
    PickMode(1);
    ASSERT_EQ(dialogs.messages.size(), 1u);
    EXPECT_EQ(dialogs.messages[0], "You must calibrate the camera first");
    EXPECT_EQ(machine->GetMode(), 0);
    EXPECT_EQ(thread->mode.load(), 0);
    EXPECT_FALSE(controls->GetColourBox()->IsEnabled());
}

TEST_F(ControlPane, EachModeKeepsItsOwnValues)
{
    Start(wxString(CALIBRATED) + "[Controls0]\nColour=1\nSmoothing=5\n");
    ASSERT_EQ(machine->GetMode(), 1);
    EXPECT_TRUE(controls->GetColourBox()->IsEnabled());
    Drag(controls->GetSmoothingSlider(), 33);
    controls->GetColourBox()->SetSelection(1);
    controls->ApplyControls();
    EXPECT_EQ(thread->sourceColour.load(), 1);

    PickMode(0);
    EXPECT_EQ(thread->mode.load(), 0);
    EXPECT_EQ(controls->GetSmoothingSlider()->GetValue(), 5);
    // Calibration shows White, locked, whatever its stored colour.
    EXPECT_EQ(controls->GetColourBox()->GetSelection(), 3);
    EXPECT_FALSE(controls->GetColourBox()->IsEnabled());
    EXPECT_EQ(thread->sourceColour.load(), 3);
    EXPECT_EQ(wxConfigBase::Get()->ReadLong("/Controls1/Smoothing", 0), 33);

    PickMode(1);
    EXPECT_EQ(controls->GetSmoothingSlider()->GetValue(), 33);
    EXPECT_EQ(controls->GetColourBox()->GetSelection(), 1);
    EXPECT_EQ(thread->sourceColour.load(), 1);
    EXPECT_EQ(wxConfigBase::Get()->ReadLong("/Controls0/Colour", 0), 3);
}

TEST_F(ControlPane, SlidersReachTheVideoThreadAtOnce)
{
    Start(CALIBRATED);
    struct Case
    {
        int brightness;
        int offset;
    } cases[] = {{50, 0}, {0, 50}, {100, -50}};
    for (const Case& c : cases) {
        Drag(controls->GetBrightnessSlider(), c.brightness);
        EXPECT_EQ(thread->brightnessOffset.load(), c.offset) << c.brightness;
    }
    Drag(controls->GetServoGainSlider(), 77);
    EXPECT_EQ(thread->servoGain.load(), 77);
    Drag(controls->GetFeedRateSlider(), 42);
    EXPECT_FLOAT_EQ(thread->feedRate.load(), 42);
    Drag(controls->GetExposureSlider(), -60);
    EXPECT_EQ(thread->exposure.load(), -60);

    wxCheckBox* lines = controls->GetShowLinesBox();
    lines->SetValue(true);
    wxCommandEvent click(wxEVT_CHECKBOX, lines->GetId());
    click.SetInt(1);
    click.SetEventObject(lines);
    lines->ProcessWindowEvent(click);
    EXPECT_TRUE(thread->showLines.load());
}

TEST_F(ControlPane, EndOfACalibrationSwitchesToEdgeFollowing)
{
    Start(CALIBRATED);
    PickMode(0);
    machine->SetRunning(true);
    EXPECT_TRUE(thread->running.load());
    controls->OnJobFinished(JOB_CALIBRATED);
    EXPECT_FALSE(thread->running.load());
    EXPECT_EQ(machine->GetMode(), 1);
    EXPECT_EQ(thread->mode.load(), 1);

    // The end of an edge-following job leaves the mode alone.
    machine->SetRunning(true);
    controls->OnJobFinished(JOB_OUTLINE_CLOSED);
    EXPECT_EQ(machine->GetMode(), 1);
    EXPECT_EQ(machine->GetRunButton()->GetLabel(), "Run");
}

TEST_F(ControlPane, ACalibrationEndedByALostLinkStaysInCalibration)
{
    Start(CALIBRATED);
    PickMode(0);
    machine->SetRunning(true);
    controls->OnJobFinished(JOB_LINK_LOST);
    EXPECT_FALSE(thread->running.load());
    EXPECT_EQ(machine->GetMode(), 0);
    EXPECT_EQ(machine->GetRunButton()->GetLabel(), "Run");
}

TEST_F(ControlPane, AnUncalibratedStartKeepsTheStoredEdgeFollowingValues)
{
    // Starting in Calibration must not store the pane's creation values as
    // the Edge following group.
    Start("[Controls1]\ntmp=70\nSmoothing=12\nFeed=30\n");
    ASSERT_EQ(machine->GetMode(), 0);
    StopProgram();
    EXPECT_EQ(ReadStoredSetting("/Controls1/tmp"), "70");
    EXPECT_EQ(ReadStoredSetting("/Controls1/Smoothing"), "12");
    EXPECT_EQ(ReadStoredSetting("/Controls1/Feed"), "30");
    EXPECT_EQ(ReadStoredSetting("/Controls0/tmp"), "50");
}
