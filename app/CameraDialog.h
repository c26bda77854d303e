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

#include "video/CameraModes.h"
#include "video/CameraSource.h"

class wxChoice;
class wxStaticText;
class wxTextCtrl;

class CameraDialog : public wxDialog
{
public:
    // The modes a device offers, asked of it when it is picked.
    using ModeLister = std::function<std::vector<CameraMode>(const std::string& path)>;

    CameraDialog(wxWindow* parent, const CameraSource& current, std::vector<CameraDevice> devices,
                 std::optional<CameraMode> currentMode = std::nullopt, ModeLister modesOf = nullptr);

    // The source chosen, as the setting stores it, and read; false with the
    // reason when the address cannot be taken.
    bool GetChoice(std::string& text, CameraSource& source, std::string& error) const;
    // The mode chosen for a device; none for its usual one (and for streams).
    std::optional<CameraMode> GetMode() const;

    wxChoice* GetCameraList() const { return cameras; }
    wxChoice* GetModeList() const { return modeList; }
    wxTextCtrl* GetAddressField() const { return address; }
    // Picks the entry as a click would.
    void Pick(int entry);

private:
    void ShowAddress();
    // Lists the picked device's modes, the current one chosen where it is there.
    void ShowModes(const std::optional<CameraMode>& wanted);

    std::vector<CameraDevice> devices;
    ModeLister modesOf;
    std::vector<CameraMode> modes; // of the picked device, as listed
    wxChoice* cameras = nullptr;
    wxChoice* modeList = nullptr;
    wxTextCtrl* address = nullptr;
};
