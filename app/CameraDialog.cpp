/*
 * Lets the user pick a camera, a mode and the picture controls from one window. The camera list
 * has a fixed order on which the methods rely: the devices found, then the numbered inputs, then
 * the network stream as the last entry. Each pick refreshes the address field, the modes and the
 * control rows, asking the two listers about the picked device. The choices stay in the widgets
 * until GetChoice, GetMode and GetControls read them; only control settings that the current
 * camera lacks are carried in a member.
 */
#include "app/CameraDialog.h"

#include <wx/checkbox.h>
#include <wx/choice.h>
#include <wx/slider.h>
#include <wx/intl.h>
#include <wx/sizer.h>
#include <wx/stattext.h>
#include <wx/textctrl.h>

namespace {

#ifdef _WIN32
// DirectShow's inputs are offered by their numbers.
constexpr int NUMBERED_CAMERAS = 4;
#else
constexpr int NUMBERED_CAMERAS = 0;
#endif

// The loops go over this list and not over all rows, because exposure's row has null pointers.
constexpr CameraControlKind OFFERED[] = {CameraControlKind::Gain, CameraControlKind::Focus,
                                         CameraControlKind::WhiteBalance};

// Exposure leaves the switch and gets its label from the last line, so every path returns a text.
wxString ControlLabel(CameraControlKind kind)
{
    switch (kind) {
    case CameraControlKind::Gain:
        return _("Gain");
    case CameraControlKind::Focus:
        return _("Focus");
    case CameraControlKind::WhiteBalance:
        return _("White balance");
    case CameraControlKind::Exposure:
        break;
    }
    return _("Exposure");
}

} // namespace

CameraDialog::CameraDialog(wxWindow* parent, const CameraSource& current, std::vector<CameraDevice> found,
                           std::optional<CameraMode> currentMode, ModeLister lister,
                           CameraControlChoices currentControls, ControlLister controlLister)
    : wxDialog(parent, wxID_ANY, _("Camera settings"), wxDefaultPosition, wxDefaultSize,
               wxDEFAULT_DIALOG_STYLE | wxRESIZE_BORDER),
      devices(std::move(found)), modesOf(std::move(lister)), controlsOf(std::move(controlLister)),
      controlChoices(currentControls)
{
    wxArrayString entries;
    int chosen = -1;
    // The list passed in was moved into the member, so only the member may be read here.
    for (size_t i = 0; i < devices.size(); ++i) {
        entries.Add(wxString::FromUTF8(devices[i].name + " (" + devices[i].path + ")"));
        if (current.kind == CameraSource::Kind::Device && current.address == devices[i].path)
            chosen = static_cast<int>(i);
        // A camera stored by number is matched to the device whose path belongs to that number.
        if (current.kind == CameraSource::Kind::Index && devices[i].path == DevicePathOfIndex(current.index))
            chosen = static_cast<int>(i);
    }
    for (int n = 0; n < NUMBERED_CAMERAS; ++n) {
        // With 2 devices and 4 numbered inputs, the devices are entries 0 and 1, the inputs 2 to 5
        // and the stream 6. Camera 3 is then entry 2 + 3 = 5.
        entries.Add(wxString::Format(_("Camera %d"), n));
        if (current.kind == CameraSource::Kind::Index && current.index == n)
            chosen = static_cast<int>(devices.size()) + n;
    }
    entries.Add(_("Network stream"));
    const int streamEntry = static_cast<int>(entries.size()) - 1;
    // A stored camera that is not present falls back to the first entry, which is the stream
    // itself when nothing else is listed.
    if (current.kind == CameraSource::Kind::Stream || chosen < 0)
        chosen = current.kind == CameraSource::Kind::Stream || entries.size() == 1 ? streamEntry : 0;

    auto* top = new wxBoxSizer(wxVERTICAL);
    auto* grid = new wxFlexGridSizer(2, wxSize(8, 8));
    grid->AddGrowableCol(1);
    cameras = new wxChoice(this, wxID_ANY, wxDefaultPosition, wxDefaultSize, entries);
    address = new wxTextCtrl(this, wxID_ANY,
                             current.kind == CameraSource::Kind::Stream ? wxString::FromUTF8(current.address)
                                                                       : wxString());
    address->SetHint("http://host:8080/?action=stream");
    // Wide enough for a long numeric address, with 16 pixels for the field's own edges.
    address->SetMinSize(wxSize(address->GetTextExtent("http://192.168.100.100:8080/?action=stream").x + 16, -1));
    grid->Add(new wxStaticText(this, wxID_ANY, _("Camera")), 0, wxALIGN_CENTER_VERTICAL);
    grid->Add(cameras, 1, wxEXPAND);
    grid->Add(new wxStaticText(this, wxID_ANY, _("Stream address")), 0, wxALIGN_CENTER_VERTICAL);
    grid->Add(address, 1, wxEXPAND);
    modeList = new wxChoice(this, wxID_ANY);
    grid->Add(new wxStaticText(this, wxID_ANY, _("Mode")), 0, wxALIGN_CENTER_VERTICAL);
    grid->Add(modeList, 1, wxEXPAND);
    top->Add(grid, 0, wxEXPAND | wxALL, 10);
    // The rows must exist before ShowControls runs below, since it writes into their widgets.
    AddControlRows(top);
    if (devices.empty() && NUMBERED_CAMERAS == 0)
        top->Add(new wxStaticText(this, wxID_ANY, _("No video device was found: a network stream can be used")), 0,
                 wxLEFT | wxRIGHT, 10);
    top->Add(CreateStdDialogButtonSizer(wxOK | wxCANCEL), 0, wxEXPAND | wxALL, 10);
    SetSizerAndFit(top);
    cameras->SetSelection(chosen);
    // The mode chosen for the previous camera is dropped, because the new one may not have it. The
    // control settings are carried over by ShowControls.
    cameras->Bind(wxEVT_CHOICE, [this](wxCommandEvent&) {
        ShowAddress();
        ShowModes(std::nullopt);
        ShowControls();
    });
    // Setting the selection from code sends no event, so the first refresh is done by hand. Only
    // here is the current mode passed on.
    ShowAddress();
    ShowModes(currentMode);
    ShowControls();
    // The longest mode's text may be wider than the window was.
    GetSizer()->SetSizeHints(this);
}

// Repeats the event handler's steps, since SetSelection does not trigger it.
void CameraDialog::Pick(int entry)
{
    cameras->SetSelection(entry);
    ShowAddress();
    ShowModes(std::nullopt);
    ShowControls();
}

void CameraDialog::AddControlRows(wxSizer* into)
{
    auto* grid = new wxFlexGridSizer(4, wxSize(8, 6));
    grid->AddGrowableCol(2);
    for (const CameraControlKind kind : OFFERED) {
        // Rows are indexed by the kind's value, not by its place in the list of offered kinds, so
        // all methods find the same row.
        ControlRow& row = rows[static_cast<size_t>(kind)];
        row.automatic = new wxCheckBox(this, wxID_ANY, _("Automatic"));
        // A provisional range; ShowControls sets the camera's own.
        row.slider = new wxSlider(this, wxID_ANY, 0, 0, 1);
        row.slider->SetMinSize(wxSize(FromDIP(200), -1));
        row.state = new wxStaticText(this, wxID_ANY, _("Not offered by this camera"));
        grid->Add(new wxStaticText(this, wxID_ANY, ControlLabel(kind)), 0, wxALIGN_CENTER_VERTICAL);
        grid->Add(row.automatic, 0, wxALIGN_CENTER_VERTICAL);
        grid->Add(row.slider, 1, wxEXPAND);
        grid->Add(row.state, 0, wxALIGN_CENTER_VERTICAL);
        // The kind is captured by value and the row looked up anew, as the loop's variables are
        // gone when the event comes. The slider can be moved only while automatic is off.
        row.automatic->Bind(wxEVT_CHECKBOX, [this, kind](wxCommandEvent&) {
            ControlRow& r = rows[static_cast<size_t>(kind)];
            r.slider->Enable(!r.automatic->GetValue());
        });
        row.slider->Bind(wxEVT_SLIDER, [this, kind](wxCommandEvent&) {
            ControlRow& r = rows[static_cast<size_t>(kind)];
            r.state->SetLabel(wxString::Format("%d", r.slider->GetValue()));
        });
    }
    into->Add(grid, 0, wxEXPAND | wxLEFT | wxRIGHT, 10);
    into->Add(new wxStaticText(this, wxID_ANY,
                               _("Exposure is set with the Exposure slider. While a job runs, every automatic is "
                                 "held where it stands.")),
              0, wxALL, 10);
}

void CameraDialog::ShowControls()
{
    // Whatever the rows showed for the device picked before is its choice.
    controlChoices = GetControls();
    const int entry = cameras->GetSelection();
    // Replaced only after GetControls has run: it needs the old ranges to know which rows held a
    // real choice. An entry that is no found device keeps empty ranges, so all its rows are
    // disabled.
    ranges = CameraControlRanges();
    if (controlsOf && entry >= 0 && entry < static_cast<int>(devices.size()))
        ranges = controlsOf(devices[static_cast<size_t>(entry)].path);
    for (const CameraControlKind kind : OFFERED) {
        const size_t k = static_cast<size_t>(kind);
        ControlRow& row = rows[k];
        const std::optional<CameraControlRange>& range = ranges[k];
        if (!range) {
            // The cleared box does not lose the user's choice: GetControls skips rows without a
            // range and returns the remembered setting.
            row.automatic->SetValue(false);
            row.automatic->Disable();
            row.slider->Disable();
            row.state->SetLabel(_("Not offered by this camera"));
            continue;
        }
        const CameraControlSetting& chosen = controlChoices[k];
        // A choice of automatic carried over to a camera without it becomes manual, with the
        // slider at that camera's default.
        const bool automatic = chosen.automatic && range->hasAuto;
        // A slider needs a maximum above its minimum, so a control fixed at 5 gets the range 5 to
        // 6.
        row.slider->SetRange(range->minimum, std::max(range->minimum + 1, range->maximum));
        // A manual value from another camera is brought into this one's range; for an automatic
        // control the default is shown.
        row.slider->SetValue(ClampToControl(chosen.automatic ? range->defaultValue : chosen.value, *range));
        row.automatic->SetValue(automatic);
        row.automatic->Enable(range->hasAuto);
        row.slider->Enable(!automatic);
        row.state->SetLabel(wxString::Format("%d", row.slider->GetValue()));
    }
    Layout();
}

CameraControlChoices CameraDialog::GetControls() const
{
    // Starts from the remembered settings and overwrites those whose rows are in use. On the
    // constructor's first refresh no range is known yet, so the settings passed in come back
    // unchanged.
    CameraControlChoices choices = controlChoices;
    for (const CameraControlKind kind : OFFERED) {
        const size_t k = static_cast<size_t>(kind);
        if (!ranges[k])
            continue;
        choices[k].automatic = rows[k].automatic->GetValue();
        choices[k].value = rows[k].slider->GetValue();
    }
    return choices;
}

void CameraDialog::ShowModes(const std::optional<CameraMode>& wanted)
{
    const int entry = cameras->GetSelection();
    modes.clear();
    // Numbered inputs and the stream have no path to ask about, so their mode list stays empty and
    // is disabled below.
    if (modesOf && entry >= 0 && entry < static_cast<int>(devices.size()))
        modes = modesOf(devices[static_cast<size_t>(entry)].path);
    const std::optional<CameraMode> recommended = ChooseDefaultMode(modes);
    modeList->Clear();
    // With no mode chosen the program takes the recommended one where the
    // camera lists its modes.
    modeList->Append(recommended ? wxString(_("Recommended")) : wxString(_("Usual (640x480, 30 fps)")));
    // Entry 0 stands for no chosen mode, so mode i is at entry i + 1. A wanted mode that the
    // device does not list leaves entry 0 selected.
    int selection = 0;
    for (size_t i = 0; i < modes.size(); ++i) {
        wxString text = wxString::FromUTF8(modes[i].Describe());
        if (recommended && modes[i] == *recommended)
            text += " " + wxString(_("(recommended)"));
        modeList->Append(text);
        if (wanted && modes[i] == *wanted)
            selection = static_cast<int>(i) + 1;
    }
    modeList->SetSelection(selection);
    modeList->Enable(!modes.empty());
}

// Undoes the shift of ShowModes: entry 3 is modes[2], and entry 0 or no selection gives none.
std::optional<CameraMode> CameraDialog::GetMode() const
{
    const int entry = modeList->GetSelection();
    if (entry <= 0 || entry > static_cast<int>(modes.size()))
        return std::nullopt;
    return modes[static_cast<size_t>(entry) - 1];
}

void CameraDialog::ShowAddress()
{
    // The address can be typed only while the last entry, the stream, is selected.
    address->Enable(cameras->GetSelection() == static_cast<int>(cameras->GetCount()) - 1);
}

bool CameraDialog::GetChoice(std::string& text, CameraSource& source, std::string& error) const
{
    // The position in the list decides the kind of text: a device's path, an input's number or the
    // typed address. With 2 devices and 4 numbered inputs, entry 4 gives "2".
    const int entry = cameras->GetSelection();
    if (entry < static_cast<int>(devices.size()))
        text = devices[static_cast<size_t>(std::max(entry, 0))].path;
    else if (entry < static_cast<int>(devices.size()) + NUMBERED_CAMERAS)
        text = std::to_string(entry - static_cast<int>(devices.size()));
    else
        text = address->GetValue().Strip(wxString::both).utf8_string();
    // An empty address is caught here to give its own reason; other errors come from the parser,
    // which also fills the source.
    if (entry == static_cast<int>(cameras->GetCount()) - 1 && text.empty()) {
        error = "a network stream needs its address";
        return false;
    }
    return ParseCameraSource(text, source, error);
}
