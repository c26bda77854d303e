// The "Machine" pane: where the machine is, jogging with buttons or the arrow
// keys, the machine's speed limit, and a view of the run state (the work mode
// and Run/Stop). A timer keeps the pane in step with the link and writes the
// lines worker threads queued for the log. While a job runs nothing here
// commands the machine but Stop.
#pragma once

#include <wx/panel.h>
#include <wx/timer.h>

#include "machine/Coord3D.h"

class ControlPanel;
class Machine;
class RunControl;
class wxButton;
class wxRadioBox;
class wxToggleButton;
class wxUnitCtrl;

class MachinePanel : public wxPanel
{
public:
    // Fixed window ids of the jog buttons; they double as jog codes.
    enum JogCode
    {
        JOG_X_MINUS = 1,
        JOG_Y_PLUS = 2,
        JOG_X_PLUS = 3,
        JOG_Y_MINUS = 4,
        JOG_RAPID = 5
    };
    // Rapid jogs go as fast as the machine may: its maximum speed.
    static constexpr float RAPID_SPEED = 100000.0f;
    static constexpr double MIN_JOG_SPEED = 1.0;

    MachinePanel(wxWindow* parent, wxWindowID id = wxID_ANY, const wxPoint& pos = wxDefaultPosition,
                 const wxSize& size = wxDefaultSize);
    ~MachinePanel() override;

    // The run control must outlive the link to it: unlink before it goes.
    void SetLinks(Machine* machine, RunControl* run, ControlPanel* controls);
    int GetMode() const;
    // Shows the run state; the run control calls it on every change.
    void ShowRunState();
    // Starts or stops a jog; refused while a job runs.
    void Jog(int code, bool pressed, bool rapid);

    wxButton* GetRunButton() const { return runButton; }
    wxRadioBox* GetModeBox() const { return modeBox; }
    wxPanel* GetJogPanel() const { return jogPanel; }
    wxUnitCtrl* GetJogSpeedField() const { return jogSpeed; }
    wxUnitCtrl* GetMaxSpeedField() const { return maxSpeed; }
    wxUnitCtrl* GetPositionField(int axis) const { return position[axis]; }
    wxToggleButton* GetRapidButton() const { return rapidButton; }
    bool IsJogging() const { return jogCode != 0; }
    // A held jog whose release can no longer arrive is stopped here.
    void StopHeldJog();

private:
    void BuildControls();
    void ConnectKeys(wxWindow* window);
    void OnKeyDown(wxKeyEvent& event);
    void OnKeyUp(wxKeyEvent& event);
    void OnJogMouse(wxMouseEvent& event);
    void OnRunStop(wxCommandEvent& event);
    void OnModeChanged(wxCommandEvent& event);
    void OnTimer(wxTimerEvent& event);
    void ApplyMaxSpeed();
    bool IsRunning() const;
    // The same, for a jog held by a key only: a mouse jog ends with its button.
    void StopKeyJog();
    // Renews a held jog while the system says its key or button is down.
    void RenewHeldJog();

    enum class JogSource
    {
        None,
        Mouse,
        Key
    };

    // 25 times a second: smooth to the eye, and a held jog is renewed (or
    // found released) well within the link's hold of a velocity
    // (Machine::HOLD_MS).
    static constexpr int REFRESH_MS = 40;
    wxTimer timer;
    Machine* machine = nullptr;
    RunControl* run = nullptr;
    ControlPanel* controlPanel = nullptr;
    bool lastConnected = false;
    Coord3D lastShown{1e17f, 1e17f, 1e17f};
    int jogCode = 0; // the jog held down, 0 for none
    JogSource jogSource = JogSource::None;

    wxPanel* jogPanel = nullptr;
    wxUnitCtrl* position[3] = {};
    wxUnitCtrl* jogSpeed = nullptr;
    wxUnitCtrl* maxSpeed = nullptr;
    wxToggleButton* rapidButton = nullptr;
    wxButton* runButton = nullptr;
    wxRadioBox* modeBox = nullptr;
};
