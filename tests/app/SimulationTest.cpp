/*
 * Runs the whole application against its simulated machine and camera and checks what a user would
 * see when jogging, running, stopping and opening windows. The fixture's Start launches the
 * program, waits for a first picture and fills the pointers the tests use, so it comes first in
 * each test. Input goes in as simulated keys or hand-made events; results are read back from the
 * machine, the panes, the log and the camera picture. The video thread shares that picture, so it
 * is read under the thread's lock.
 */
#include <chrono>
#include <cmath>
#include <cstdio>
#include <functional>

#include <gtest/gtest.h>
#include <wx/button.h>
#include <wx/config.h>
#include <wx/radiobox.h>
#include <wx/textctrl.h>
#include <wx/uiaction.h>

#include "app/tracewiseFrame.h"
#include "controls/ControlPanel.h"
#include "machine/Machine.h"
#include "machine/sim/SimMachine.h"
#include "geometry/PointData.h"
#include "video/RunControl.h"
#include "controls/MachinePanel.h"
#include "tests/support/GuiTestSupport.h"
#include "units/UnitCtrl.h"
#include "units/UnitTrans.h"
#include "video/VideoThread.h"

namespace {

class Simulation : public testing::Test
{
protected:
    // Sets a scale of 8 pixels a unit and no camera latency, then waits up to 10 seconds for a
    // picture, so that a test can measure one at once.
    void Start(double cameraAngle = 3)
    {
        StartOptions options = SimulationOptions();
        options.camera.angleDegrees = cameraAngle;
        options.camera.latencyMs = 0;
        frame = StartSimulation("[Calibration]\nScale=8\n", options);
        ASSERT_NE(frame, nullptr);
        pane = frame->GetMachinePanel();
        thread = frame->GetVideoThread();
        ASSERT_TRUE(PumpUntil([this] { return PictureReady(); }, 10000));
    }
    void TearDown() override { StopSimulation(); }
    bool PictureReady()
    {
        wxMutexLocker lock(thread->pictureLock);
        return thread->picture.IsOk();
    }
    // Centre of the dark part in the picture, in pixels.
    double DarkCentreX()
    {
        wxMutexLocker lock(thread->pictureLock);
        const wxImage& p = thread->picture;
        double sum = 0, count = 0;
        // Every second pixel of every second row is sampled, and one with red below 100 counts as
        // dark. Dark samples at x = 10, 12 and 14 give 12; a picture with none gives -1, which no
        // column can be.
        for (int y = 0; y < p.GetHeight(); y += 2)
            for (int x = 0; x < p.GetWidth(); x += 2)
                if (p.GetRed(x, y) < 100) {
                    sum += x;
                    ++count;
                }
        return count > 0 ? sum / count : -1;
    }
    // The event is handled before this returns, so a test can check the outcome on its next line
    // without pumping events.
    void Click(wxButton* button)
    {
        wxCommandEvent event(wxEVT_BUTTON, button->GetId());
        event.SetEventObject(button);
        button->ProcessWindowEvent(event);
    }

    tracewiseFrame* frame = nullptr;
    MachinePanel* pane = nullptr;
    VideoThread* thread = nullptr;
};

} // namespace

TEST_F(Simulation, JoggingRightMovesThePictureLeftAndTheFieldsFollow)
{
    // With the camera at angle 0, a move along x shifts the picture straight sideways, which is
    // what DarkCentreX measures.
    Start(0);
    frame->Raise();
    pane->GetPositionField(0)->SetFocus();
    PumpEvents(300);
    const double before = DarkCentreX();
    const wxString shownBefore = pane->GetPositionField(0)->GetValue();

    wxUIActionSimulator sim;
    sim.KeyDown(WXK_RIGHT);
    PumpEvents(600);
    sim.KeyUp(WXK_RIGHT);
    // Time for the machine to come to rest and for a later picture to arrive, since both are
    // checked below.
    PumpEvents(600);

    const Coord3D at = frame->GetMachine()->GetPosition();
    EXPECT_GT(at.x, 2.0f);
    EXPECT_FLOAT_EQ(at.y, 0.0f);
    EXPECT_FALSE(frame->GetMachine()->IsMoving());
    const double after = DarkCentreX();
    // Two units at 8 pixels are 16 pixels, and half of that is asked for to leave some room: from
    // a centre at 320, the new one must lie below 312.
    EXPECT_LT(after, before - 8 * 2.0 * 0.5); // content moved left by about 8 px per unit
    EXPECT_NE(pane->GetPositionField(0)->GetValue(), shownBefore);
    EXPECT_NEAR(GetUnitTrans(UNIT_LENGTH).FromString(pane->GetPositionField(0)->GetValue(), 0), at.x, 0.05);
    EXPECT_TRUE(frame->GetLogControl()->GetValue().Contains("Camera opened and running..."));
    SaveWindowShot(frame, "simulation-jogged");
}

TEST_F(Simulation, RunAndStopWithTheJogPanelLockedWhileRunning)
{
    Start();
    wxButton* run = pane->GetRunButton();
    ASSERT_TRUE(pane->GetJogPanel()->IsEnabled());
    Click(run);
    EXPECT_EQ(run->GetLabel(), "Stop");
    EXPECT_FALSE(pane->GetJogPanel()->IsEnabled());
    EXPECT_TRUE(frame->GetRunControl().IsRunning());
    Click(run);
    EXPECT_EQ(run->GetLabel(), "Run");
    EXPECT_TRUE(pane->GetJogPanel()->IsEnabled());
    EXPECT_FALSE(frame->GetRunControl().IsRunning());

    // A mode change while running stops the job.
    Click(run);
    ASSERT_TRUE(frame->GetRunControl().IsRunning());
    wxRadioBox* modes = pane->GetModeBox();
    // SetSelection raises no event in wxWidgets, so the radio box event is sent by hand.
    modes->SetSelection(0);
    wxCommandEvent event(wxEVT_RADIOBOX, modes->GetId());
    event.SetInt(0);
    event.SetEventObject(modes);
    modes->ProcessWindowEvent(event);
    EXPECT_FALSE(frame->GetRunControl().IsRunning());
    EXPECT_EQ(run->GetLabel(), "Run");
    EXPECT_EQ(frame->GetRunControl().GetMode(), 0);
}

namespace {

// How long the simulated machine kept moving after `from`.
long long MovedOnMs(SimMachine& sim, std::chrono::steady_clock::time_point from)
{
    // Waits at most 3 seconds for the actual speed to reach zero and the motion to end. The result
    // counts from `from`, so it includes whatever the caller did in between, such as showing a
    // dialog.
    PumpUntil([&] { return sim.GetSpeed() == Coord3D() && !sim.IsMoving(); }, 3000);
    return std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - from).count();
}

} // namespace

TEST_F(Simulation, EveryModalWindowOpensOnlyOnceTheRunAndItsMotionHaveStopped)
{
    Start();
    auto* sim = dynamic_cast<SimMachine*>(frame->GetMachine());
    ASSERT_NE(sim, nullptr);
    struct Case
    {
        const char* what;
        std::function<void()> open;
    } cases[] = {
        {"About", [this] { ChooseMenuItem(frame, frame->GetAboutItem()); }},
        {"Save", [this] { frame->SaveDrawingAs(false); }},
        {"Save as SVG", [this] { frame->SaveDrawingAs(true); }},
        {"Language", [this] { ChooseMenuItem(frame, frame->GetLanguageItem()); }},
        {"the machine menu's Eding CNC", [this] { ChooseMenuItem(frame, frame->GetEdingItem()); }},
        {"the machine menu's Connection", [this] { ChooseMenuItem(frame, frame->GetConnectionItem()); }},
        {"the camera menu's Camera settings", [this] { ChooseMenuItem(frame, frame->GetCameraSettingsItem()); }},
        {"the unit's inch", [this] { ChooseMenuItem(frame, frame->GetInchItem()); }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        RunControl& run = frame->GetRunControl();
        ASSERT_TRUE(run.Start());
        // A velocity of the run, as its job commands each frame.
        ASSERT_TRUE(sim->CommandVelocity(Coord3D(600, 0, 0), Machine::HOLD_MS, sim->GetMotionEpoch()));
        ASSERT_TRUE(PumpUntil([&] { return sim->GetSpeed().x == 600; }, 1000)); // at full speed
        ASSERT_TRUE(run.IsRunning());
        // These starting values are ones the checks below reject, so the test cannot pass unless a
        // dialog was seen.
        bool runningAtDialog = true;
        Coord3D commandedAtDialog(-1, -1, -1);
        int dialogs = 0;
        DialogRecorder recorder(wxID_CANCEL);
        recorder.onEnter = [&](wxDialog*) {
            // Just the first dialog counts, as a later one would open with the run already
            // stopped. The commanded velocity is read and not the speed, because the machine may
            // still be slowing down.
            if (dialogs++ == 0) {
                runningAtDialog = run.IsRunning();
                commandedAtDialog = sim->GetCommandedVelocity();
            }
        };
        const auto opened = std::chrono::steady_clock::now();
        c.open();
        EXPECT_GE(dialogs, 1);
        EXPECT_FALSE(runningAtDialog);
        EXPECT_EQ(commandedAtDialog, Coord3D());
        std::printf("%s opened during a run: the machine moved on %lld ms\n", c.what, MovedOnMs(*sim, opened));
        EXPECT_TRUE(frame->GetLogControl()->GetValue().Contains("The running job was stopped"));
    }
    // The menu choices above can change the machine type and the units; both go back to 0 so that
    // later tests do not inherit them.
    wxConfigBase::Get()->Write("/MachineType", 0);
    wxConfigBase::Get()->Write("/Units", 0);
}

TEST_F(Simulation, ClosingTheWindowDuringATraceStopsTheMachineBeforeItAsksAboutUnsavedOutlines)
{
    Start();
    auto* sim = dynamic_cast<SimMachine*>(frame->GetMachine());
    ASSERT_NE(sim, nullptr);
    auto* kept = new PointData();
    for (const Coord2D& p : {Coord2D(0, 0), Coord2D(10, 0), Coord2D(10, 10)})
        kept->Append(p);
    // A closed triangle, kept but not saved, gives the frame a reason to ask on closing.
    kept->closed = true;
    frame->AddToDrawing(kept);
    RunControl& run = frame->GetRunControl();
    run.SelectMode(RunControl::MODE_EDGE_FOLLOWING);
    ASSERT_TRUE(run.Start());
    ASSERT_TRUE(sim->CommandVelocity(Coord3D(0, 600, 0), Machine::HOLD_MS, sim->GetMotionEpoch()));
    ASSERT_TRUE(PumpUntil([&] { return sim->GetSpeed().y == 600; }, 1000));

    bool runningAtQuestion = true;
    Coord3D commandedAtQuestion(-1, -1, -1);
    DialogRecorder recorder(wxID_CANCEL);
    recorder.onEnter = [&](wxDialog*) {
        runningAtQuestion = run.IsRunning();
        commandedAtQuestion = sim->GetCommandedVelocity();
    };
    const auto closed = std::chrono::steady_clock::now();
    // Without force the close can be refused, so a cancelled question leaves the window and its
    // outline in place.
    frame->Close(false);
    ASSERT_EQ(recorder.messages.size(), 1u);
    EXPECT_EQ(recorder.messages[0], "The kept outlines have not been saved. Save them before closing?");
    EXPECT_FALSE(runningAtQuestion);
    EXPECT_EQ(commandedAtQuestion, Coord3D());
    std::printf("the window closed during a trace: the machine moved on %lld ms\n", MovedOnMs(*sim, closed));
    EXPECT_EQ(frame->GetDrawingCount(), 1) << "cancelled: nothing lost";
    // Leaves nothing unsaved to ask about when TearDown ends the program.
    frame->ClearDrawing();
}
