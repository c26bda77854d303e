/*
 * Tests the machine pane by itself in a plain frame, linked to a fake machine that records the
 * velocities it is sent and to a real run control. Simulated keys and clicks go through the
 * system, so focus and releases behave as for a user, and events are pumped for their effect to
 * show. SetUp makes a settings file for the test and Build the window, so a test can write
 * settings in between. The pane stores its speeds when it is destroyed, so the settings must
 * outlive the frame.
 */
#include <chrono>
#include <cstdio>
#include <functional>

#include <gtest/gtest.h>
#include <wx/button.h>
#include <wx/fileconf.h>
#include <wx/frame.h>
#include <wx/radiobox.h>
#include <wx/sizer.h>
#include <wx/textctrl.h>
#include <wx/tglbtn.h>
#include <wx/uiaction.h>

#include "controls/MachinePanel.h"
#include "tests/support/FakeMachine.h"
#include "tests/support/GuiTestSupport.h"
#include "units/UnitCtrl.h"
#include "video/RunControl.h"

namespace {

class MachinePane : public testing::Test
{
protected:
    void SetUp() override
    {
        // A file left by an earlier test would bring its speeds into this one.
        wxRemoveFile(TestUserDir() + "pane.ini");
        config = new wxFileConfig(wxEmptyString, wxEmptyString, TestUserDir() + "pane.ini", wxEmptyString,
                                  wxCONFIG_USE_LOCAL_FILE);
        previousConfig = wxConfigBase::Set(config);
    }
    void Build()
    {
        frame = new wxFrame(nullptr, wxID_ANY, "pane", wxPoint(40, 40), wxSize(700, 250));
        pane = new MachinePanel(frame);
        // Lies outside the pane, so that a test can take the focus or the pointer away from it.
        other = new wxTextCtrl(frame, wxID_ANY, "elsewhere");
        auto* row = new wxBoxSizer(wxHORIZONTAL);
        row->Add(pane, 1, wxEXPAND);
        row->Add(other, 0);
        frame->SetSizer(row);
        frame->Show();
        frame->Raise();
        pane->SetLinks(&machine, &run, nullptr);
        PumpEvents(300);
    }
    void TearDown() override
    {
        // Null when a test has destroyed the window itself. Destroy only marks a top-level window
        // for deletion and the pumped events carry it out, so the pane is gone before its settings
        // are deleted.
        if (frame != nullptr) {
            frame->Destroy();
            PumpEvents(50);
        }
        // Set makes the previous config current again and returns the test's own, which nothing
        // else deletes.
        delete wxConfigBase::Set(previousConfig);
    }

    wxWindow* JogButton(int code) { return pane->FindWindow(code); }
    Coord3D LastVelocity()
    {
        const auto sent = machine.Velocities();
        // The value for "nothing sent" differs from a stop, which is all zeros, so a check for a
        // stop cannot pass on an empty list.
        return sent.empty() ? Coord3D(-1, -1, -1) : sent.back();
    }
    // Leaves the mouse button down, so a Release has to follow. The pause after the move lets the
    // button see the pointer arrive before the press.
    void PressOn(wxWindow* button)
    {
        wxUIActionSimulator sim;
        sim.MouseMove(button->GetScreenRect().GetPosition() + wxPoint(8, 8));
        PumpEvents(50);
        sim.MouseDown();
        PumpEvents(150);
    }
    // A real click: the focus moves as it does for a user.
    void ClickOn(wxWindow* window, wxPoint at = wxPoint(8, 8))
    {
        wxUIActionSimulator sim;
        sim.MouseMove(window->GetScreenRect().GetPosition() + at);
        PumpEvents(50);
        sim.MouseClick();
        PumpEvents(150);
    }
    // Looks from index `first` on, which a caller takes from the length of the list beforehand.
    // Zero velocities are stops and do not count as motion.
    bool AnyMotionSince(size_t first)
    {
        const auto sent = machine.Velocities();
        for (size_t i = first; i < sent.size(); ++i) {
            if (sent[i] != Coord3D())
                return true;
        }
        return false;
    }
    void Release()
    {
        wxUIActionSimulator sim;
        sim.MouseUp();
        PumpEvents(150);
    }
    void HoldKey(int key, int modifiers = wxMOD_NONE)
    {
        wxUIActionSimulator sim;
        sim.KeyDown(key, modifiers);
        PumpEvents(150);
    }
    // Needs the modifiers given to HoldKey, because the simulator presses and releases them along
    // with the key.
    void ReleaseKey(int key, int modifiers = wxMOD_NONE)
    {
        wxUIActionSimulator sim;
        sim.KeyUp(key, modifiers);
        PumpEvents(150);
    }

    wxFileConfig* config = nullptr;
    wxConfigBase* previousConfig = nullptr;
    FakeMachine machine;
    // Declared after the machine it points to, so it is constructed later and destroyed earlier.
    RunControl run{&machine};
    wxFrame* frame = nullptr;
    MachinePanel* pane = nullptr;
    wxTextCtrl* other = nullptr;
};

} // namespace

TEST_F(MachinePane, JogSpeedComesFromTheSettings)
{
    Build();
    EXPECT_DOUBLE_EQ(pane->GetJogSpeedField()->GetNumber(), 500);
    pane->GetJogSpeedField()->SetNumber(750);
    frame->Destroy();
    // Cleared so that TearDown does not destroy the frame a second time. The events pumped next
    // delete the window, and with that the pane stores its speed.
    frame = nullptr;
    PumpEvents(50);
    EXPECT_DOUBLE_EQ(config->ReadDouble("/Machine/JogFeed", 0), 750);

    config->Write("/Machine/JogFeed", 1200);
    Build();
    EXPECT_DOUBLE_EQ(pane->GetJogSpeedField()->GetNumber(), 1200);
}

TEST_F(MachinePane, HoldingAJogButtonJogsAndReleasingStops)
{
    Build();
    PressOn(JogButton(MachinePanel::JOG_X_PLUS));
    EXPECT_EQ(LastVelocity(), Coord3D(500, 0, 0));
    Release();
    EXPECT_EQ(LastVelocity(), Coord3D(0, 0, 0));

    // SetValue raises no event, so the pane has to look at the button's state when the jog begins.
    pane->GetRapidButton()->SetValue(true);
    PressOn(JogButton(MachinePanel::JOG_X_PLUS));
    EXPECT_EQ(LastVelocity(), Coord3D(MachinePanel::RAPID_SPEED, 0, 0));
    Release();
    EXPECT_EQ(LastVelocity(), Coord3D());
}

TEST_F(MachinePane, ArrowKeysJogFromAnyControlOfThePane)
{
    Build();
    // A text field uses the arrow keys to move its caret, so the pane has to take them before the
    // field does.
    pane->GetPositionField(0)->SetFocus();
    PumpEvents(100);
    struct Case
    {
        int key;
        int modifiers;
        Coord3D velocity;
    } cases[] = {
        {WXK_UP, wxMOD_NONE, {0, 500, 0}},
        {WXK_DOWN, wxMOD_NONE, {0, -500, 0}},
        {WXK_LEFT, wxMOD_NONE, {-500, 0, 0}},
        {WXK_RIGHT, wxMOD_SHIFT, {MachinePanel::RAPID_SPEED, 0, 0}},
    };
    for (const Case& c : cases) {
        HoldKey(c.key, c.modifiers);
        EXPECT_EQ(LastVelocity(), c.velocity) << c.key;
        ReleaseKey(c.key, c.modifiers);
        EXPECT_EQ(LastVelocity(), Coord3D()) << c.key;
    }
    // Other keys reach the focused control as usual.
    const size_t sent = machine.Velocities().size();
    wxUIActionSimulator sim;
    sim.Char('7');
    PumpEvents(150);
    // An unchanged count means that not even a stop was sent for this key.
    EXPECT_EQ(machine.Velocities().size(), sent);
    EXPECT_TRUE(pane->GetPositionField(0)->GetValue().Contains("7"));
}

TEST_F(MachinePane, AHeldJogStopsWhenTheFocusLeavesThePane)
{
    Build();
    pane->GetPositionField(1)->SetFocus();
    PumpEvents(100);
    HoldKey(WXK_RIGHT);
    ASSERT_EQ(LastVelocity(), Coord3D(500, 0, 0));
    other->SetFocus(); // the key release will go elsewhere
    PumpEvents(150);
    EXPECT_EQ(LastVelocity(), Coord3D());
    // Lets go of the simulated key, which would otherwise stay down for the tests that follow.
    ReleaseKey(WXK_RIGHT);
    EXPECT_TRUE(pane->IsJogging() == false);
}

TEST_F(MachinePane, PaneFollowsTheConnectionState)
{
    Build();
    EXPECT_TRUE(PumpUntil([this] { return pane->IsEnabled(); }, 1000)); // state 100 counts as connected
    machine.ReportConnection(false);
    EXPECT_TRUE(PumpUntil([this] { return !pane->IsEnabled(); }, 1000));
    machine.ReportConnection(true);
    EXPECT_TRUE(PumpUntil([this] { return pane->IsEnabled(); }, 1000));
}

TEST_F(MachinePane, PositionFieldsShowTheDelayedPositionOnChange)
{
    Build();
    machine.SetPosition(Coord3D(12.5f, -3, 1));
    machine.SetDelay(0);
    EXPECT_TRUE(PumpUntil([this] { return pane->GetPositionField(0)->GetValue() == "12.5 mm"; }, 1000));
    EXPECT_EQ(pane->GetPositionField(1)->GetValue(), "-3 mm");
    EXPECT_EQ(pane->GetPositionField(2)->GetValue(), "1 mm");
    // Unchanged positions are not written again: a typed text stays.
    pane->GetPositionField(2)->ChangeValue("typed");
    // Time for the pane to update; had it written the same position again, the text would be back
    // to "1 mm".
    PumpEvents(100);
    EXPECT_EQ(pane->GetPositionField(2)->GetValue(), "typed");
}

TEST_F(MachinePane, UnlinkingStopsAHeldJog)
{
    Build();
    pane->Jog(MachinePanel::JOG_Y_MINUS, true, false);
    ASSERT_EQ(LastVelocity(), Coord3D(0, -500, 0));
    // The stop has to reach the old machine before the link is dropped, as afterwards the pane has
    // no machine to send it to.
    pane->SetLinks(nullptr, nullptr, nullptr);
    EXPECT_EQ(LastVelocity(), Coord3D());
    pane->Jog(MachinePanel::JOG_Y_MINUS, true, false); // no machine: nothing is sent
    EXPECT_EQ(LastVelocity(), Coord3D());
}

TEST_F(MachinePane, TheFirstClickOnAJogButtonJogsWhateverHadTheFocus)
{
    Build();
    // Each focus source is given the focus by a click, as a user does.
    struct Source
    {
        const char* name;
        std::function<void()> focus;
    };
    // Rapid and Run are clicked twice, which leaves Rapid off and the run stopped. Otherwise the
    // expected 500 would be the rapid speed, or the jog buttons would be locked by the running
    // job.
    const Source sources[] = {
        {"jog speed", [this] { ClickOn(pane->GetJogSpeedField()); }},
        {"max speed", [this] { ClickOn(pane->GetMaxSpeedField()); }},
        {"rapid", [this] { ClickOn(pane->GetRapidButton()); ClickOn(pane->GetRapidButton()); }},
        {"another jog button", [this] { ClickOn(JogButton(MachinePanel::JOG_Y_PLUS)); }},
        {"run button", [this] { ClickOn(pane->GetRunButton()); ClickOn(pane->GetRunButton()); }},
        {"mode box", [this] { ClickOn(pane->GetModeBox(), wxPoint(20, pane->GetModeBox()->GetSize().y - 14)); }},
    };
    for (const Source& source : sources) {
        source.focus();
        ASSERT_FALSE(run.IsRunning()) << source.name;
        PressOn(JogButton(MachinePanel::JOG_X_PLUS));
        PumpEvents(300);
        EXPECT_EQ(LastVelocity(), Coord3D(500, 0, 0)) << source.name;
        EXPECT_TRUE(pane->IsJogging()) << source.name;
        Release();
        EXPECT_EQ(LastVelocity(), Coord3D()) << source.name;
    }
}

TEST_F(MachinePane, AKeyJogGoesOnWhileThePointerCrossesTheJogButtons)
{
    Build();
    pane->GetPositionField(0)->SetFocus();
    PumpEvents(100);
    HoldKey(WXK_RIGHT);
    ASSERT_EQ(LastVelocity(), Coord3D(500, 0, 0));
    const size_t sent = machine.Velocities().size();
    wxUIActionSimulator sim;
    // The pointer enters each button and then leaves it for the other control. One button goes the
    // same way as the held key and two do not; none may send a stop or a new velocity, so the
    // count must stay the same.
    for (int code : {MachinePanel::JOG_X_MINUS, MachinePanel::JOG_Y_PLUS, MachinePanel::JOG_X_PLUS}) {
        sim.MouseMove(JogButton(code)->GetScreenRect().GetPosition() + wxPoint(8, 8));
        PumpEvents(80);
        sim.MouseMove(other->GetScreenRect().GetPosition() + wxPoint(8, 8));
        PumpEvents(80);
    }
    EXPECT_EQ(machine.Velocities().size(), sent) << "the jog stuttered";
    EXPECT_TRUE(pane->IsJogging());
    ReleaseKey(WXK_RIGHT);
    EXPECT_EQ(LastVelocity(), Coord3D());
}

TEST_F(MachinePane, WhileAJobRunsNoKeyMovesTheMachineAndArrowsNeverChangeTheMode)
{
    Build();
    // The Run button has the focus after the click that starts the run.
    ClickOn(pane->GetRunButton());
    ASSERT_TRUE(run.IsRunning());
    ASSERT_EQ(pane->GetRunButton()->GetLabel(), "Stop");
    const int mode = pane->GetModeBox()->GetSelection();
    // Counted after the run has begun, so whatever its start sent is left out. Later stops are
    // allowed; a velocity other than zero fails.
    const size_t sent = machine.Velocities().size();
    for (int modifiers : {wxMOD_NONE, wxMOD_SHIFT}) {
        for (int key : {WXK_LEFT, WXK_UP, WXK_RIGHT, WXK_DOWN}) {
            HoldKey(key, modifiers);
            EXPECT_FALSE(AnyMotionSince(sent)) << key;
            ReleaseKey(key, modifiers);
        }
    }
    EXPECT_TRUE(run.IsRunning());

    // Stop, then the arrows in the mode box jog but never move its selection.
    ClickOn(pane->GetRunButton());
    ASSERT_FALSE(run.IsRunning());
    EXPECT_EQ(LastVelocity(), Coord3D()) << "Stop commands a stop";
    wxRadioBox* box = pane->GetModeBox();
    // A click on the choice of the mode that ran.
    int row = -1;
    // Goes down the box pixel by pixel to the first point on the wanted choice, then 4 pixels
    // further to land inside it and not on its edge: a hit at y = 30 gives 34. GetItemFromPoint
    // takes screen coordinates, hence the conversion.
    for (int y = 0; y < box->GetSize().y && row < 0; ++y) {
        if (box->GetItemFromPoint(box->ClientToScreen(wxPoint(20, y))) == mode)
            row = y + 4;
    }
    ASSERT_GE(row, 0) << "no choice of mode " << mode << " in the mode box";
    ClickOn(box, wxPoint(20, row));
    ASSERT_EQ(box->GetSelection(), mode);
    // Arrow keys normally move the selection of a radio box, so the pane must catch them before
    // the box does.
    for (int key : {WXK_UP, WXK_DOWN, WXK_LEFT, WXK_RIGHT}) {
        HoldKey(key);
        ReleaseKey(key);
        EXPECT_EQ(box->GetSelection(), mode) << key;
        EXPECT_EQ(run.GetMode(), mode) << key;
    }
}

TEST_F(MachinePane, JogSpeedsStayWithinTheMaximumSpeedAndKeepTheirFraction)
{
    // The stored jog speed lies above the stored maximum, so 1234.5 must come in as 1000.
    config->Write("/Machine/JogFeed", 1234.5);
    config->Write("/Machine/MaxSpeed", 1000.0);
    Build();
    EXPECT_DOUBLE_EQ(pane->GetMaxSpeedField()->GetNumber(), 1000);
    EXPECT_DOUBLE_EQ(pane->GetJogSpeedField()->GetNumber(), 1000) << "held to the maximum";
    EXPECT_FLOAT_EQ(machine.GetMaxSpeed(), 1000);
    // Rapid goes as fast as the machine may, no faster.
    pane->Jog(MachinePanel::JOG_X_MINUS, true, true);
    EXPECT_EQ(LastVelocity(), Coord3D(-1000, 0, 0));
    pane->Jog(MachinePanel::JOG_X_MINUS, false, false);

    // With the maximum raised, 0.25 is still lifted to the lower limit of 1. 12.75 lies between
    // the limits and must survive saving and loading with its fraction.
    pane->GetMaxSpeedField()->SetNumber(5000);
    pane->GetJogSpeedField()->SetNumber(0.25);
    EXPECT_DOUBLE_EQ(pane->GetJogSpeedField()->GetNumber(), 1) << "at least one unit a minute";
    pane->GetJogSpeedField()->SetNumber(12.75);
    frame->Destroy();
    frame = nullptr;
    PumpEvents(50);
    EXPECT_DOUBLE_EQ(config->ReadDouble("/Machine/JogFeed", 0), 12.75);
    EXPECT_DOUBLE_EQ(config->ReadDouble("/Machine/MaxSpeed", 0), 5000);
    Build();
    EXPECT_DOUBLE_EQ(pane->GetJogSpeedField()->GetNumber(), 12.75);
}

TEST_F(MachinePane, AJogWhoseReleaseWasLostEndsWithinTheWatchdogsHold)
{
    // The press reaches the pane, but no key or button is down by the time
    // the jog would be renewed: its release went somewhere this pane could
    // not hear.
    struct Case
    {
        const char* what;
        std::function<void()> press;
    } cases[] = {
        {"key",
         [this] {
             // A hand-made event leaves the system's key state alone, unlike HoldKey, so the key
             // never counts as down.
             wxKeyEvent down(wxEVT_KEY_DOWN);
             down.m_keyCode = WXK_RIGHT;
             down.SetEventObject(pane);
             pane->ProcessWindowEvent(down);
         }},
        {"mouse button",
         [this] {
             wxWindow* button = JogButton(MachinePanel::JOG_X_PLUS);
             wxMouseEvent down(wxEVT_LEFT_DOWN);
             down.SetEventObject(button);
             button->ProcessWindowEvent(down);
         }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // The second case goes on with the window of the first, which must therefore have ended
        // its jog.
        if (frame == nullptr)
            Build();
        c.press();
        ASSERT_EQ(LastVelocity(), Coord3D(500, 0, 0));
        const auto pressed = std::chrono::steady_clock::now();
        // Waits longer than the limit checked below, so that a late stop is still measured and
        // printed.
        EXPECT_TRUE(PumpUntil([this] { return machine.GetCommandedVelocity() == Coord3D(); }, 2000));
        const auto ms =
            std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - pressed).count();
        std::printf("a jog whose %s release was lost ran %lld ms\n", c.what, static_cast<long long>(ms));
        // A commanded velocity lasts HOLD_MS unless it is renewed; the extra 100 ms allow for the
        // event loop.
        EXPECT_LE(ms, Machine::HOLD_MS + 100);
        EXPECT_FALSE(pane->IsJogging());
    }
}

TEST_F(MachinePane, SpeedsArePlainNumbersWithTheirUnit)
{
    Build();
    // With no settings stored these are the defaults, and 100000 is shown without a thousands
    // separator or an exponent.
    EXPECT_EQ(pane->GetMaxSpeedField()->GetValue(), "100000 mm/min");
    EXPECT_EQ(pane->GetJogSpeedField()->GetValue(), "500 mm/min");
}
