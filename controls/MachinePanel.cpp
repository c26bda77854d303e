/*
 * Jogs the machine by button or arrow key, starts and stops runs, chooses the work mode and shows
 * the position. A held jog is kept in jogCode and jogSource: Jog sends the velocity, OnTimer
 * renews it while the input is still down, and StopHeldJog ends it where a release may have been
 * lost. SetLinks starts the timer and observes the run control; ShowRunState then follows its
 * state and blocks jogging during a run. The speed limit goes through ApplyMaxSpeed to both the
 * jog speed field and the machine.
 */
#include "controls/MachinePanel.h"

#include <wx/button.h>
#include <wx/config.h>
#include <wx/log.h>
#include <wx/radiobox.h>
#include <wx/sizer.h>
#include <wx/stattext.h>
#include <wx/tglbtn.h>
#include <wx/toplevel.h>

#include "controls/HeldInput.h"
#include "controls/ControlPanel.h"
#include "machine/Machine.h"
#include "units/NumValidator.h"
#include "units/UnitCtrl.h"
#include "units/UnitTrans.h"
#include "util/LogQueue.h"
#include "video/RunControl.h"

MachinePanel::MachinePanel(wxWindow* parent, wxWindowID id, const wxPoint& pos, const wxSize& size)
    : wxPanel(parent, id, pos, size, wxTAB_TRAVERSAL, "ID_PANEL3"), timer(this, wxNewId())
{
    // The bindings below need the controls to exist, and ConnectKeys reaches just the children
    // there at the time of its call.
    BuildControls();

    Bind(wxEVT_TIMER, &MachinePanel::OnTimer, this, timer.GetId());
    runButton->Bind(wxEVT_BUTTON, &MachinePanel::OnRunStop, this);
    modeBox->Bind(wxEVT_RADIOBOX, &MachinePanel::OnModeChanged, this);
    for (int code = JOG_X_MINUS; code <= JOG_Y_MINUS; ++code) {
        wxWindow* button = FindWindow(code);
        button->Bind(wxEVT_LEFT_DOWN, &MachinePanel::OnJogMouse, this);
        button->Bind(wxEVT_LEFT_UP, &MachinePanel::OnJogMouse, this);
        button->Bind(wxEVT_MOUSE_CAPTURE_LOST, [this](wxMouseCaptureLostEvent&) { StopHeldJog(); });
        button->Bind(wxEVT_LEAVE_WINDOW, [this](wxMouseEvent& event) {
            // A button released outside itself sends no release to it; a
            // jog held by a key goes on.
            if (!event.LeftIsDown() && jogSource == JogSource::Mouse)
                StopHeldJog();
            event.Skip();
        });
    }
    ConnectKeys(this);
    maxSpeed->Bind(wxEVT_VALIDATOR_CHANGED, [this](wxCommandEvent& event) {
        ApplyMaxSpeed();
        event.Skip();
    });
    maxSpeed->Bind(wxEVT_VALIDATOR_KILL_FOCUS, [this](wxCommandEvent& event) {
        ApplyMaxSpeed();
        event.Skip();
    });
    // Losing the focus, or the window being deactivated, loses the key release.
    if (wxWindow* top = wxGetTopLevelParent(this)) {
        top->Bind(wxEVT_ACTIVATE, [this](wxActivateEvent& event) {
            if (!event.GetActive())
                StopHeldJog();
            event.Skip();
        });
    }

    for (int axis = 0; axis < 3; ++axis)
        position[axis]->SetQuantity(UNIT_LENGTH);
    jogSpeed->SetQuantity(UNIT_FEED);
    maxSpeed->SetQuantity(UNIT_FEED);
    wxConfigBase* config = wxConfigBase::Get();
    double limit = config->ReadDouble("/Machine/MaxSpeed", RAPID_SPEED);
    // Negated so that a NaN from the settings fails the test too and falls back to RAPID_SPEED.
    if (!(limit >= MIN_JOG_SPEED && limit <= RAPID_SPEED))
        limit = RAPID_SPEED;
    maxSpeed->SetMin(MIN_JOG_SPEED);
    maxSpeed->SetMax(RAPID_SPEED);
    maxSpeed->SetNumber(limit);
    jogSpeed->SetMin(MIN_JOG_SPEED);
    jogSpeed->SetMax(limit);
    jogSpeed->SetNumber(config->ReadDouble("/Machine/JogFeed", 500));
    Enable(false);
}

MachinePanel::~MachinePanel()
{
    timer.Stop();
    // The observer captured this pane, so it must not stay registered after the pane is gone.
    if (run != nullptr)
        run->RemoveObservers(this);
    // Get(false) creates no new config object while the pane is going; without one nothing is
    // saved.
    if (wxConfigBase* config = wxConfigBase::Get(false)) {
        config->Write("/Machine/JogFeed", jogSpeed->GetNumber());
        config->Write("/Machine/MaxSpeed", maxSpeed->GetNumber());
    }
}

void MachinePanel::ApplyMaxSpeed()
{
    const double limit = maxSpeed->GetNumber();
    // The limit is the upper bound of the jog field even with no machine linked; SetLinks calls
    // this again to hand it to a new link.
    jogSpeed->SetMax(limit);
    if (machine != nullptr)
        machine->SetMaxSpeed(static_cast<float>(limit));
}

void MachinePanel::BuildControls()
{
    auto* outer = new wxBoxSizer(wxHORIZONTAL);

    jogPanel = new wxPanel(this, wxID_ANY, wxDefaultPosition, wxDefaultSize, wxTAB_TRAVERSAL, "ID_PANEL1");
    auto* jogRow = new wxBoxSizer(wxHORIZONTAL);
    auto* grid = new wxFlexGridSizer(2, 2, 4);
    grid->AddGrowableCol(1);
    const char* axes[3] = {"X", "Y", "Z"};
    for (int axis = 0; axis < 3; ++axis) {
        grid->Add(new wxStaticText(jogPanel, wxID_ANY, wxGetTranslation(axes[axis]), wxDefaultPosition,
                                   wxDefaultSize, 0, wxString::Format("ID_STATICTEXT%d", axis + 1)),
                  0, wxALIGN_CENTER_VERTICAL);
        position[axis] = new wxUnitCtrl(jogPanel, wxID_ANY, wxEmptyString, wxDefaultPosition, wxSize(90, -1), 0,
                                        wxDefaultValidator, wxString::Format("ID_TEXTCTRL%d", axis + 1));
        grid->Add(position[axis], 1, wxEXPAND);
    }
    grid->AddSpacer(0);
    grid->AddSpacer(0);
    grid->Add(new wxStaticText(jogPanel, wxID_ANY, _("Jog speed"), wxDefaultPosition, wxDefaultSize, 0,
                               "ID_STATICTEXT6"),
              0, wxALIGN_CENTER_VERTICAL);
    jogSpeed = new wxUnitCtrl(jogPanel, wxID_ANY, wxEmptyString, wxDefaultPosition, wxSize(90, -1), 0,
                              wxDefaultValidator, "ID_TEXTCTRL7");
    grid->Add(jogSpeed, 1, wxEXPAND);
    grid->Add(new wxStaticText(jogPanel, wxID_ANY, _("Max speed"), wxDefaultPosition, wxDefaultSize, 0,
                               "ID_STATICTEXT7"),
              0, wxALIGN_CENTER_VERTICAL);
    maxSpeed = new wxUnitCtrl(jogPanel, wxID_ANY, wxEmptyString, wxDefaultPosition, wxSize(90, -1), 0,
                              wxDefaultValidator, "ID_TEXTCTRL8");
    maxSpeed->SetToolTip(_("The fastest the program may move the machine: set the machine's own limit"));
    grid->Add(maxSpeed, 1, wxEXPAND);
    // Wide enough for what they show, in any language and font.
    for (wxUnitCtrl* field : {position[0], position[1], position[2]})
        field->AskRoomFor("-00000.000 mm");
    for (wxUnitCtrl* field : {jogSpeed, maxSpeed})
        field->AskRoomFor("100000 mm/min");
    jogRow->Add(grid, 1, wxALIGN_CENTER_VERTICAL | wxALL, 4);

    auto* jogGrid = new wxGridSizer(3, 2, 2);
    // The jog code doubles as the window id, from which OnJogMouse reads the direction.
    auto jogButton = [this](int code, const wxString& label) {
        return new wxButton(jogPanel, code, label, wxDefaultPosition, wxSize(48, -1), wxWANTS_CHARS | wxBU_EXACTFIT);
    };
    rapidButton = new wxToggleButton(jogPanel, JOG_RAPID, _("Rapid"), wxDefaultPosition,
                                     jogPanel->ConvertDialogToPixels(wxSize(25, -1)), wxWANTS_CHARS);
    // Filled row by row, the spacers take the corners, which leaves a cross of direction buttons
    // round the Rapid button.
    jogGrid->AddSpacer(0);
    jogGrid->Add(jogButton(JOG_Y_PLUS, _("Y+")), 0, wxEXPAND);
    jogGrid->AddSpacer(0);
    jogGrid->Add(jogButton(JOG_X_MINUS, _("X-")), 0, wxEXPAND);
    jogGrid->Add(rapidButton, 0, wxEXPAND);
    jogGrid->Add(jogButton(JOG_X_PLUS, _("X+")), 0, wxEXPAND);
    jogGrid->AddSpacer(0);
    jogGrid->Add(jogButton(JOG_Y_MINUS, _("Y-")), 0, wxEXPAND);
    jogGrid->AddSpacer(0);
    jogRow->Add(jogGrid, 0, wxALIGN_CENTER_VERTICAL | wxALL, 4);
    jogPanel->SetSizer(jogRow);
    outer->Add(jogPanel, 1, wxEXPAND);

    auto* runPanel = new wxPanel(this, wxID_ANY, wxDefaultPosition, wxDefaultSize, wxTAB_TRAVERSAL, "ID_PANEL2");
    auto* runColumn = new wxBoxSizer(wxVERTICAL);
    runButton = new wxButton(runPanel, wxID_ANY, _("Run"), wxDefaultPosition, wxDefaultSize, 0,
                             wxDefaultValidator, "ID_BUTTON1");
    runColumn->Add(runButton, 0, wxEXPAND | wxALL, 4);
    // In the order of RunControl's modes.
    const wxString modes[] = {_("Calibration"), _("Edge following"), _("Measure hole")};
    modeBox = new wxRadioBox(runPanel, wxID_ANY, _("Mode"), wxDefaultPosition, wxDefaultSize, 3, modes, 1,
                             wxRA_SPECIFY_COLS, wxDefaultValidator, "ID_RADIOBOX2");
    modeBox->SetSelection(1);
    runColumn->Add(modeBox, 0, wxEXPAND | wxALL, 4);
    runPanel->SetSizer(runColumn);
    outer->Add(runPanel, 0, wxEXPAND);

    SetSizer(outer);
}

void MachinePanel::ConnectKeys(wxWindow* window)
{
    // Key events go to the focused window and do not travel up to its parents, so every descendant
    // gets its own handlers.
    window->Bind(wxEVT_KEY_DOWN, &MachinePanel::OnKeyDown, this);
    window->Bind(wxEVT_KEY_UP, &MachinePanel::OnKeyUp, this);
    window->Bind(wxEVT_KILL_FOCUS, [this](wxFocusEvent& event) {
        // Focus moving out of the pane loses the key release of a held
        // arrow. A click moves the focus without naming where to, so an
        // unnamed destination is looked up once the focus has settled.
        wxWindow* next = event.GetWindow();
        if (next != nullptr && next != this && !IsDescendant(next))
            StopKeyJog();
        else if (next == nullptr && jogSource == JogSource::Key)
            CallAfter([this] {
                // By now the focus has settled; null means no window of this program has it, which
                // counts as having left the pane.
                wxWindow* focus = wxWindow::FindFocus();
                if (focus == nullptr || (focus != this && !IsDescendant(focus)))
                    StopKeyJog();
            });
        event.Skip();
    });
    for (wxWindow* child : window->GetChildren())
        ConnectKeys(child);
}

void MachinePanel::SetLinks(Machine* link, RunControl* runControl, ControlPanel* controls)
{
    if (link != machine)
        StopHeldJog(); // the old link must not keep a jog running
    // Replaced after the stop, because StopHeldJog commands the old link, which therefore must
    // still exist while a jog is held.
    machine = link;
    // Dropping the old observer first also keeps a repeated call with the same run control from
    // registering twice.
    if (run != nullptr)
        run->RemoveObservers(this);
    run = runControl;
    if (run != nullptr)
        run->AddObserver(this, [this] { ShowRunState(); });
    controlPanel = controls;
    if (machine != nullptr) {
        ApplyMaxSpeed();
        timer.Start(REFRESH_MS, wxTIMER_CONTINUOUS);
    } else {
        timer.Stop();
    }
    ShowRunState();
}

int MachinePanel::GetMode() const
{
    return modeBox->GetSelection();
}

bool MachinePanel::IsRunning() const
{
    return run != nullptr && run->IsRunning();
}

void MachinePanel::ShowRunState()
{
    const bool running = IsRunning();
    // The run control decides the mode; SetSelection sends no event, so this does not come back
    // through OnModeChanged.
    if (run != nullptr && modeBox->GetSelection() != run->GetMode())
        modeBox->SetSelection(run->GetMode());
    if (running) {
        // A jog still held when the run starts is ended, or the timer would go on renewing it
        // during the run.
        StopHeldJog();
        runButton->SetLabel(_("Stop"));
        // Disabling the panel covers the mouse; arrow keys pressed elsewhere in the pane are
        // refused by the IsRunning checks.
        jogPanel->Enable(false);
    } else {
        runButton->SetLabel(_("Run"));
        jogPanel->Enable(machine != nullptr && machine->GetConnectionState() != 0);
    }
}

void MachinePanel::Jog(int code, bool pressed, bool rapid)
{
    if (machine == nullptr)
        return;
    // A release goes through even during a run, so ShowRunState can end a held jog with the state
    // already running.
    if (pressed && IsRunning())
        return; // only Stop commands the machine while a job runs
    // Starts at zero and sets one axis: JOG_Y_MINUS at speed 500 gives y = -500, and a release
    // leaves it all zero, which commands a stop whichever code it names.
    Coord3D velocity;
    if (pressed) {
        const float speed = rapid ? RAPID_SPEED : static_cast<float>(jogSpeed->GetNumber());
        switch (code) {
        case JOG_X_MINUS:
            velocity.x = -speed;
            break;
        case JOG_Y_PLUS:
            velocity.y = speed;
            break;
        case JOG_X_PLUS:
            velocity.x = speed;
            break;
        case JOG_Y_MINUS:
            velocity.y = -speed;
            break;
        default:
            break;
        }
    }
    // 0 stands for no jog, so no direction code may be 0. The callers set the source for a press
    // after this returns.
    jogCode = pressed ? code : 0;
    if (!pressed)
        jogSource = JogSource::None;
    machine->CommandVelocity(velocity);
}

void MachinePanel::StopHeldJog()
{
    // Without a held jog nothing is sent, so the paths that call this as a precaution do not
    // command the machine.
    if (jogCode != 0)
        Jog(jogCode, false, false);
}

void MachinePanel::RenewHeldJog()
{
    // Called with a jog held, which implies a linked machine: Jog refuses to start one without a
    // link, and SetLinks stops it before changing the link.
    InputState held = InputState::Unknown;
    // The key is worked back from the code, the reverse of OnKeyDown: code 3 is WXK_LEFT + 2, the
    // right arrow.
    if (jogSource == JogSource::Mouse)
        held = LeftButtonState();
    else if (jogSource == JogSource::Key)
        held = KeyState(WXK_LEFT + jogCode - 1);
    if (held == InputState::Down)
        machine->RefreshVelocity();
    else if (held == InputState::Up)
        StopHeldJog(); // released where this pane could not hear it
    // Unknown: only the key's repeats renew it; without them the watchdog
    // ends it within its hold.
}

void MachinePanel::StopKeyJog()
{
    // A jog held by the mouse survives a focus change, since the button still gets its own
    // release.
    if (jogSource == JogSource::Key)
        StopHeldJog();
}

void MachinePanel::OnJogMouse(wxMouseEvent& event)
{
    auto* button = dynamic_cast<wxWindow*>(event.GetEventObject());
    if (button != nullptr) {
        if (event.LeftDown()) {
            Jog(button->GetId(), true, rapidButton->GetValue());
            // Jog may have refused, with jogCode still 0; the source is marked just when a jog is
            // held.
            if (jogCode != 0)
                jogSource = JogSource::Mouse;
        } else if (jogCode != 0 && jogSource == JogSource::Mouse) {
            Jog(button->GetId(), false, rapidButton->GetValue());
        }
    }
    event.Skip();
}

void MachinePanel::OnKeyDown(wxKeyEvent& event)
{
    const int key = event.GetKeyCode();
    // The four arrow codes run left, up, right, down, and the jog codes must follow that order
    // from 1: the up arrow gives 2, which has to be JOG_Y_PLUS.
    if (key >= WXK_LEFT && key <= WXK_DOWN) {
        // Taken here whatever has the focus, so an arrow never moves the
        // mode box's selection either.
        const int code = key - WXK_LEFT + 1;
        if (jogSource == JogSource::Key && jogCode == code) {
            // The key's auto-repeat: still held. Where nothing else could
            // tell, the watchdog may have ended the jog before the repeats
            // began: it goes on again.
            if (machine->GetCommandedVelocity() == Coord3D())
                Jog(code, true, event.ShiftDown());
            else
                machine->RefreshVelocity();
        } else if (!IsRunning() && jogSource != JogSource::Mouse) {
            // A second arrow pressed while another is held takes over the jog; it does not add a
            // diagonal.
            Jog(code, true, event.ShiftDown());
            if (jogCode != 0)
                jogSource = JogSource::Key;
        }
        return;
    }
    event.Skip();
}

void MachinePanel::OnKeyUp(wxKeyEvent& event)
{
    const int key = event.GetKeyCode();
    if (key >= WXK_LEFT && key <= WXK_DOWN) {
        // Releasing either of two held arrows stops the jog; if the other one still repeats,
        // OnKeyDown starts it again.
        if (jogSource == JogSource::Key)
            Jog(key - WXK_LEFT + 1, false, false);
        return;
    }
    event.Skip();
}

void MachinePanel::OnRunStop(wxCommandEvent&)
{
    if (run == nullptr)
        return;
    // The button's label is left to ShowRunState, which the run control's observer calls.
    if (run->IsRunning())
        run->Stop();
    else
        run->Start();
}

void MachinePanel::OnModeChanged(wxCommandEvent&)
{
    if (run == nullptr)
        return;
    const int wanted = modeBox->GetSelection();
    // With a control panel the choice goes through it, since edge following is subject to its need
    // for a calibrated camera; without one the run control is set directly.
    if (controlPanel != nullptr)
        controlPanel->SelectMode(wanted);
    else
        run->SelectMode(wanted);
}

void MachinePanel::OnTimer(wxTimerEvent&)
{
    if (machine == nullptr) {
        timer.Stop();
        return;
    }
    // Renewed on every tick while held, because the watchdog ends a jog that is not.
    if (jogCode != 0)
        RenewHeldJog();
    const bool connected = machine->GetConnectionState() != 0;
    if (connected != lastConnected) {
        lastConnected = connected;
        Enable(connected);
        if (!connected)
            StopHeldJog();
        ShowRunState();
    }
    const Coord3D delayed = machine->GetDelayedPosition();
    if (delayed != lastShown) {
        lastShown = delayed;
        position[0]->SetNumber(delayed.x);
        position[1]->SetNumber(delayed.y);
        position[2]->SetNumber(delayed.z);
    }
    wxString text;
    // Empties the queue on each tick, so messages wait while no machine is linked; passed through
    // %s, a percent sign in the text is printed as it stands.
    while (LogQueue().Pop(text))
        wxLogMessage("%s", text);
}
