// Camera, Camera settings...: which camera the program looks through, from
// the video devices present (by the names their drivers give) or a network
// stream's address. The rules (what a source is, which devices capture)
// live in video/CameraSource; this window only offers them.
#pragma once

#include <functional>
#include <optional>
#include <string>
#include <vector>

#include <wx/dialog.h>

#include "video/CameraControls.h"
#include "video/CameraModes.h"
#include "video/CameraSource.h"

class wxCheckBox;
class wxChoice;
class wxSlider;
class wxStaticText;
class wxTextCtrl;

class CameraDialog : public wxDialog
{
public:
    // The modes a device offers, asked of it when it is picked.
    using ModeLister = std::function<std::vector<CameraMode>(const std::string& path)>;
    // The controls a device offers, asked of it when it is picked.
    using ControlLister = std::function<CameraControlRanges(const std::string& path)>;

    CameraDialog(wxWindow* parent, const CameraSource& current, std::vector<CameraDevice> devices,
                 std::optional<CameraMode> currentMode = std::nullopt, ModeLister modesOf = nullptr,
                 CameraControlChoices currentControls = {}, ControlLister controlsOf = nullptr);

    // The source chosen, as the setting stores it, and read; false with the
    // reason when the address cannot be taken.
    bool GetChoice(std::string& text, CameraSource& source, std::string& error) const;
    // The mode chosen for a device; none for its usual one (and for streams).
    std::optional<CameraMode> GetMode() const;
    // Gain, focus and white balance as chosen; a control the picked camera
    // does not offer keeps the choice it had.
    CameraControlChoices GetControls() const;

    wxChoice* GetCameraList() const { return cameras; }
    wxChoice* GetModeList() const { return modeList; }
    wxTextCtrl* GetAddressField() const { return address; }
    wxCheckBox* GetAutomaticBox(CameraControlKind kind) const { return rows[static_cast<size_t>(kind)].automatic; }
    wxSlider* GetControlSlider(CameraControlKind kind) const { return rows[static_cast<size_t>(kind)].slider; }
    // Picks the entry as a click would.
    void Pick(int entry);

private:
    void ShowAddress();
    // Lists the picked device's modes, the current one chosen where it is there.
    void ShowModes(const std::optional<CameraMode>& wanted);
    // Shows the picked device's controls, set as chosen.
    void ShowControls();
    void AddControlRows(wxSizer* into);

    std::vector<CameraDevice> devices;
    ModeLister modesOf;
    std::vector<CameraMode> modes; // of the picked device, as listed
    ControlLister controlsOf;
    CameraControlChoices controlChoices;
    CameraControlRanges ranges; // of the picked device
    // One row per control the window offers (gain, focus, white balance);
    // exposure's row stays empty: the Exposure slider sets it.
    struct ControlRow
    {
        wxCheckBox* automatic = nullptr;
        wxSlider* slider = nullptr;
        wxStaticText* state = nullptr;
    };
    std::array<ControlRow, CAMERA_CONTROL_KINDS> rows;
    wxChoice* cameras = nullptr;
    wxChoice* modeList = nullptr;
    wxTextCtrl* address = nullptr;
};
