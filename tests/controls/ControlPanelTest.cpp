/*
 * Checks that the control pane, the mode box of the machine pane, the run control and the stored
 * settings agree with each other. A test starts the simulated program with some settings text,
 * sends the events a user's action would raise, and reads the value at the other end. Mode 0 is
 * Calibration and mode 1 Edge following; each keeps its own group of values, Controls0 and
 * Controls1. Those groups are read back from the settings after StopProgram.
 */
#include <functional>

#include <gtest/gtest.h>
#include <wx/button.h>
#include <wx/checkbox.h>
#include <wx/config.h>
#include <wx/radiobox.h>
#include <wx/slider.h>

#include "app/tracewiseFrame.h"
#include "controls/ControlPanel.h"
#include "controls/ToleranceControl.h"
#include "controls/MachinePanel.h"
#include "tests/support/GuiTestSupport.h"
#include "units/UnitCtrl.h"
#include "geometry/PointData.h"
#include "video/RunControl.h"
#include "video/VideoThread.h"

namespace {

class ControlPane : public testing::Test
{
protected:
    // The settings text decides the starting mode: with a calibration in it the pane begins in
    // mode 1, without one in mode 0.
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
        // Changing the selection raises no event in wxWidgets. The pane reacts to the event sent
        // below, and has done so when this returns.
        box->SetSelection(mode);
        wxCommandEvent event(wxEVT_RADIOBOX, box->GetId());
        event.SetInt(mode);
        event.SetEventObject(box);
        box->ProcessWindowEvent(event);
    }
    RunControl& Run() { return frame->GetRunControl(); }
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
    // No group is stored, so these are the built-in defaults. The run control must hold the same
    // numbers before any slider is touched.
    EXPECT_EQ(controls->GetServoGainSlider()->GetValue(), 50);
    EXPECT_EQ(controls->GetSmoothingSlider()->GetValue(), 20);
    EXPECT_EQ(controls->GetFeedRateSlider()->GetValue(), 10);
    EXPECT_EQ(controls->GetBrightnessSlider()->GetValue(), 50);
    EXPECT_EQ(controls->GetExposureSlider()->GetValue(), -1);
    EXPECT_EQ(controls->GetColourBox()->GetSelection(), 3);
    EXPECT_FALSE(controls->GetColourBox()->IsEnabled());
    EXPECT_EQ(Run().GetMode(), 0);
    EXPECT_EQ(Run().GetValue(CONTROL_SMOOTHING), 20);
    EXPECT_EQ(Run().GetValue(CONTROL_COLOUR), 3);
    EXPECT_EQ(Run().GetValue(CONTROL_BRIGHTNESS), 50);
    EXPECT_EQ(Run().GetValue(CONTROL_FEED_RATE), 10);
    EXPECT_EQ(Run().GetValue(CONTROL_EXPOSURE), -1);
}

TEST_F(ControlPane, EdgeFollowingNeedsACalibration)
{
    Start("");
    DialogRecorder dialogs;
    // The box already shows 1 when the pane's handler runs, so refusing also means going back to
    // 0, in the pane as in the run control.
    PickMode(1);
    ASSERT_EQ(dialogs.messages.size(), 1u);
    EXPECT_EQ(dialogs.messages[0], "You must calibrate the camera first");
    EXPECT_EQ(machine->GetMode(), 0);
    EXPECT_EQ(Run().GetMode(), 0);
    EXPECT_FALSE(controls->GetColourBox()->IsEnabled());
}

TEST_F(ControlPane, EachModeKeepsItsOwnValues)
{
    // The stored Calibration group holds colour 1, yet colour 3 is expected in that mode below.
    // The wxString is needed because two C strings cannot be joined with +.
    Start(wxString(CALIBRATED) + "[Controls0]\nColour=1\nSmoothing=5\n");
    ASSERT_EQ(machine->GetMode(), 1);
    EXPECT_TRUE(controls->GetColourBox()->IsEnabled());
    Drag(controls->GetSmoothingSlider(), 33);
    controls->GetColourBox()->SetSelection(1);
    // SetSelection raised no event, so this call carries the colour to the run control; the
    // slider's value went over with its own event.
    controls->ApplyControls();
    EXPECT_EQ(Run().GetValue(CONTROL_COLOUR), 1);

    PickMode(0);
    EXPECT_EQ(Run().GetMode(), 0);
    EXPECT_EQ(controls->GetSmoothingSlider()->GetValue(), 5);
    // Calibration shows White, locked, whatever its stored colour.
    EXPECT_EQ(controls->GetColourBox()->GetSelection(), 3);
    EXPECT_FALSE(controls->GetColourBox()->IsEnabled());
    EXPECT_EQ(Run().GetValue(CONTROL_COLOUR), 3);
    // Asked for mode 1 by name, the run control still has its 33, though the slider now shows the
    // 5 of mode 0.
    EXPECT_EQ(Run().GetValue(RunControl::MODE_EDGE_FOLLOWING, CONTROL_SMOOTHING), 33);

    PickMode(1);
    EXPECT_EQ(controls->GetSmoothingSlider()->GetValue(), 33);
    EXPECT_EQ(controls->GetColourBox()->GetSelection(), 1);
    EXPECT_EQ(Run().GetValue(CONTROL_COLOUR), 1);
    EXPECT_EQ(Run().GetValue(RunControl::MODE_CALIBRATION, CONTROL_COLOUR), 3);
}

TEST_F(ControlPane, SlidersReachTheRunControlAtOnceHoweverTheyMove)
{
    Start(CALIBRATED);
    // A drag reports the thumb's track; the keyboard, the wheel and a click on
    // the track report only the new value.
    const auto moves = {
        std::function<void(wxSlider*, int)>([this](wxSlider* slider, int value) { Drag(slider, value); }),
        std::function<void(wxSlider*, int)>([](wxSlider* slider, int value) {
            slider->SetValue(value);
            wxCommandEvent event(wxEVT_SLIDER, slider->GetId());
            event.SetInt(value);
            event.SetEventObject(slider);
            slider->ProcessWindowEvent(event);
        }),
    };
    // The second way of moving uses values 3 higher, as with equal ones it would pass on what the
    // first way had left. Brightness goes to 20 and then 23, smoothing to 9 and then 12, and the
    // last of each is what must be stored.
    int offset = 0;
    for (const auto& move : moves) {
        move(controls->GetBrightnessSlider(), 20 + offset);
        EXPECT_EQ(Run().GetValue(CONTROL_BRIGHTNESS), 20 + offset);
        move(controls->GetServoGainSlider(), 77 + offset);
        EXPECT_EQ(Run().GetValue(CONTROL_SERVO_GAIN), 77 + offset);
        move(controls->GetFeedRateSlider(), 42 + offset);
        EXPECT_EQ(Run().GetValue(CONTROL_FEED_RATE), 42 + offset);
        move(controls->GetExposureSlider(), -60 + offset);
        EXPECT_EQ(Run().GetValue(CONTROL_EXPOSURE), -60 + offset);
        move(controls->GetSmoothingSlider(), 9 + offset);
        EXPECT_EQ(Run().GetValue(CONTROL_SMOOTHING), 9 + offset);
        offset += 3;
    }
    StopProgram();
    EXPECT_EQ(ReadStoredSetting("/Controls1/Smoothing"), "12");
    EXPECT_EQ(ReadStoredSetting("/Controls1/Brightness"), "23");
}

TEST_F(ControlPane, ShowLinesReachesTheVideoThread)
{
    Start(CALIBRATED);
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
    Run().Start();
    EXPECT_TRUE(Run().IsRunning());
    // Reports the end directly, with no calibration measured. The run is still on here, so the
    // handler has to stop it as well as change the mode.
    controls->OnJobFinished(JOB_CALIBRATED);
    EXPECT_FALSE(Run().IsRunning());
    EXPECT_EQ(machine->GetMode(), 1);
    EXPECT_EQ(Run().GetMode(), 1);

    // The end of an edge-following job leaves the mode alone.
    Run().Start();
    controls->OnJobFinished(JOB_OUTLINE_CLOSED);
    EXPECT_EQ(machine->GetMode(), 1);
    EXPECT_EQ(machine->GetRunButton()->GetLabel(), "Run");
}

TEST_F(ControlPane, ACalibrationEndedByALostLinkStaysInCalibration)
{
    Start(CALIBRATED);
    PickMode(0);
    Run().Start();
    // The same call as after a success, with another reason: the run ends, but the switch to mode
    // 1 must not happen.
    controls->OnJobFinished(JOB_LINK_LOST);
    EXPECT_FALSE(Run().IsRunning());
    EXPECT_EQ(machine->GetMode(), 0);
    EXPECT_EQ(machine->GetRunButton()->GetLabel(), "Run");
}

TEST_F(ControlPane, AnUncalibratedStartKeepsTheStoredEdgeFollowingValues)
{
    // Starting in Calibration must not store the pane's creation values as
    // the Edge following group.
    Start("[Controls1]\ntmp=70\nSmoothing=12\nFeed=30\n");
    ASSERT_EQ(machine->GetMode(), 0);
    // Group 1 must come out of the program's end as it went in. Group 0 was not stored, so it gets
    // the default servo gain of 50, whose key is tmp.
    StopProgram();
    EXPECT_EQ(ReadStoredSetting("/Controls1/tmp"), "70");
    EXPECT_EQ(ReadStoredSetting("/Controls1/Smoothing"), "12");
    EXPECT_EQ(ReadStoredSetting("/Controls1/Feed"), "30");
    EXPECT_EQ(ReadStoredSetting("/Controls0/tmp"), "50");
}

TEST_F(ControlPane, TheOutlineToleranceFollowsTheCalibrationUntilTheUserSetsOne)
{
    Start(CALIBRATED);
    ToleranceControl* tolerance = controls->GetToleranceControl();
    wxCheckBox* automatic = tolerance->GetAutoBox();
    wxUnitCtrl* field = tolerance->GetField();
    // The fallback of -1 tells a missing key from a stored 0, which stands for Auto.
    auto stored = [] { return wxConfigBase::Get()->ReadDouble(KEEP_TOLERANCE_KEY, -1); };
    auto click = [automatic](bool on) {
        automatic->SetValue(on);
        wxCommandEvent event(wxEVT_CHECKBOX, automatic->GetId());
        event.SetInt(on);
        event.SetEventObject(automatic);
        automatic->ProcessWindowEvent(event);
    };
    // Auto: half a camera pixel at 8 pixels a millimetre, shown, not edited.
    EXPECT_TRUE(automatic->GetValue());
    EXPECT_FALSE(field->IsEnabled());
    EXPECT_DOUBLE_EQ(field->GetNumber(), 0.0625);

    // Leaving Auto keeps that tolerance as the user's own.
    click(false);
    EXPECT_TRUE(field->IsEnabled());
    EXPECT_DOUBLE_EQ(stored(), 0.0625);
    // Typed values are stored at once, in the field's unit, held to the range.
    field->SetValue("0.02");
    EXPECT_DOUBLE_EQ(stored(), 0.02);
    field->SetValue("0.001 inch");
    // 0.001 inch x 25.4 is 0.0254 mm: the stored number is in the field's unit, not in the one
    // typed.
    EXPECT_DOUBLE_EQ(stored(), 0.0254);
    // A stored 0 would mean Auto, so a typed 0 has to be raised to the minimum.
    field->SetValue("0");
    EXPECT_DOUBLE_EQ(stored(), ToleranceControl::MINIMUM);

    // Back to Auto, which follows a new calibration.
    click(true);
    EXPECT_EQ(stored(), 0);
    // The scale goes from 8 to 10 pixels a millimetre, so half a pixel becomes 0.5 / 10 = 0.05;
    // the 0.05 passed here is the angle. The scale has to be set first, since the field is
    // expected to follow once the job is reported finished.
    thread->GetCalibration().SetAngleScale(0.05, 10);
    controls->OnJobFinished(JOB_CALIBRATED);
    EXPECT_DOUBLE_EQ(field->GetNumber(), 0.05);
    EXPECT_FALSE(field->IsEnabled());
}

TEST_F(ControlPane, StoredValuesTheSlidersNeverAllowedAreHeldToTheirRangesAndSavedAsShown)
{
    Start(wxString(CALIBRATED) +
          "[Controls1]\nSmoothing=400000\ntmp=-7\nFeed=999\nBrightness=-3\nExposure=900\n"
          "[Controls0]\nSmoothing=-50\nExposure=-4000\n");
    // Each stored number is pulled to the nearer end of its range: smoothing 400000 to 100, servo
    // gain (key tmp) -7 to 0, exposure 900 to 50 and -4000 to -100.
    const struct
    {
        int mode;
        ControlValue which;
        int held;
    } cases[] = {
        {1, CONTROL_SMOOTHING, 100}, {1, CONTROL_SERVO_GAIN, 0}, {1, CONTROL_FEED_RATE, 100},
        {1, CONTROL_BRIGHTNESS, 0},  {1, CONTROL_EXPOSURE, 50},  {0, CONTROL_SMOOTHING, 0},
        {0, CONTROL_EXPOSURE, -100},
    };
    for (const auto& c : cases)
        EXPECT_EQ(Run().GetValue(c.mode, c.which), c.held) << RunControl::Key(c.which) << " in mode " << c.mode;
    // What runs is what the pane shows.
    EXPECT_EQ(controls->GetSmoothingSlider()->GetValue(), Run().GetValue(CONTROL_SMOOTHING));
    EXPECT_EQ(controls->GetFeedRateSlider()->GetValue(), Run().GetValue(CONTROL_FEED_RATE));
    // A value set from elsewhere is held too.
    Run().SetValue(1, CONTROL_SERVO_GAIN, 5000);
    // The gain ends at 100, and SetValue applies that limit just as loading does.
    EXPECT_EQ(Run().GetValue(1, CONTROL_SERVO_GAIN), 100);
    StopProgram();
    // The held values replace the stored ones, so the next start reads numbers within range.
    EXPECT_EQ(ReadStoredSetting("/Controls1/Smoothing"), "100");
    EXPECT_EQ(ReadStoredSetting("/Controls1/Feed"), "100");
    EXPECT_EQ(ReadStoredSetting("/Controls0/Exposure"), "-100");
}
