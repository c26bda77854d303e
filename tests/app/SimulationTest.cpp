/*
 * Drives the whole program against a simulated machine and camera and checks that jogging, the
 * picture, the position fields and the run state agree. A test first calls Start(), which waits
 * for a picture, then sends key, button or radio box events and reads the results from the frame
 * and its machine panel. The picture is shared with the video thread, so it is read only under
 * pictureLock.
 */
#include <cmath>

#include <gtest/gtest.h>
#include <wx/button.h>
#include <wx/radiobox.h>
#include <wx/textctrl.h>
#include <wx/uiaction.h>

#include "app/tracewiseFrame.h"
#include "controls/ControlPanel.h"
#include "machine/Machine.h"
#include "controls/MachinePanel.h"
#include "tests/support/GuiTestSupport.h"
#include "units/UnitCtrl.h"
#include "units/UnitTrans.h"
#include "video/VideoThread.h"

namespace {

class Simulation : public testing::Test
{
protected:
    // Called by the test instead of from SetUp(), so that each test can choose the camera angle.
    // Scale=8 is what the jog test relies on when it converts units to pixels.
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
        // Held for the whole scan, because p refers to the shared picture and is not a copy.
        wxMutexLocker lock(thread->pictureLock);
        const wxImage& p = thread->picture;
        double sum = 0, count = 0;
        for (int y = 0; y < p.GetHeight(); y += 2)
            for (int x = 0; x < p.GetWidth(); x += 2)
                if (p.GetRed(x, y) < 100) {
                    sum += x;
                    ++count;
                }
        // Real positions are 0 or more, so -1 marks a picture without dark pixels.
        return count > 0 ? sum / count : -1;
    }
    void Click(wxButton* button)
    {
        // Hands the event straight to the button's handlers, so the effect is there on return,
        // without mouse or focus.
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
    Start(0);
    // Simulated keys go to whichever window has the focus, so the frame and a field in the panel
    // must have it first.
    frame->Raise();
    pane->GetPositionField(0)->SetFocus();
    PumpEvents(300);
    const double before = DarkCentreX();
    const wxString shownBefore = pane->GetPositionField(0)->GetValue();

    wxUIActionSimulator sim;
    sim.KeyDown(WXK_RIGHT);
    PumpEvents(600);
    sim.KeyUp(WXK_RIGHT);
    // Lets the motion end and later frames arrive before position and picture are compared.
    PumpEvents(600);

    const Coord3D at = frame->GetMachine()->GetPosition();
    EXPECT_GT(at.x, 2.0f);
    EXPECT_FLOAT_EQ(at.y, 0.0f);
    EXPECT_FALSE(frame->GetMachine()->IsMoving());
    const double after = DarkCentreX();
    // At least 2 units at 8 px each make 16 px; half of that, 8 px, is enough to pass.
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
    // SetSelection() sends no event in wxWidgets, so the radio box event is built and sent by
    // hand.
    modes->SetSelection(0);
    wxCommandEvent event(wxEVT_RADIOBOX, modes->GetId());
    event.SetInt(0);
    event.SetEventObject(modes);
    modes->ProcessWindowEvent(event);
    EXPECT_FALSE(frame->GetRunControl().IsRunning());
    EXPECT_EQ(run->GetLabel(), "Run");
    EXPECT_EQ(frame->GetRunControl().GetMode(), 0);
}
