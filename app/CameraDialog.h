// Camera, Camera settings...: which camera the program looks through, from
// the video devices present (by the names their drivers give) or a network
// stream's address. The rules (what a source is, which devices capture)
// live in video/CameraSource; this window only offers them.
#pragma once

#include <string>
#include <vector>

#include <wx/dialog.h>

#include "video/CameraSource.h"

class wxChoice;
class wxStaticText;
class wxTextCtrl;

class CameraDialog : public wxDialog
{
public:
    CameraDialog(wxWindow* parent, const CameraSource& current, std::vector<CameraDevice> devices);

    // The source chosen, as the setting stores it, and read; false with the
    // reason when the address cannot be taken.
    bool GetChoice(std::string& text, CameraSource& source, std::string& error) const;

    wxChoice* GetCameraList() const { return cameras; }
    wxTextCtrl* GetAddressField() const { return address; }
    // Picks the entry as a click would.
    void Pick(int entry);

private:
    void ShowAddress();

    std::vector<CameraDevice> devices;
    wxChoice* cameras = nullptr;
    wxTextCtrl* address = nullptr;
};
