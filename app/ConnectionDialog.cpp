/*
 * Edits the settings of three machine links and can try each one before the window is accepted.
 * The links are numbered 0 for GRBL, 1 for LinuxCNC and 2 for Eding CNC; the number ties a section
 * to its test and to its result label. GetSettings is the only reader of the fields, and the tests
 * use it too, so they try what is typed at that moment. Each test runs inside the button's handler
 * and holds up the window until it has written its answer.
 */
#include "app/ConnectionDialog.h"

#include <iterator>

#include <wx/button.h>
#include <wx/choice.h>
#include <wx/combobox.h>
#include <wx/filepicker.h>
#include <wx/intl.h>
#include <wx/sizer.h>
#include <wx/spinctrl.h>
#include <wx/statbox.h>
#include <wx/stattext.h>
#include <wx/textctrl.h>
#include <wx/utils.h>

#include "machine/grbl/GrblProbe.h"
#include "machine/linuxcnc/LinuxCNCLink.h"
#include "machine/platform/DynamicLibrary.h"
#include "machine/platform/SerialPort.h"

namespace {

wxStaticText* Label(wxWindow* parent, const wxString& text)
{
    return new wxStaticText(parent, wxID_ANY, text);
}

} // namespace

ConnectionDialog::ConnectionDialog(wxWindow* parent, const ConnectionSettings& settings,
                                   std::function<std::string(const std::string&)> grblAnswer)
    : wxDialog(parent, wxID_ANY, _("Connection"), wxDefaultPosition, wxDefaultSize,
               wxDEFAULT_DIALOG_STYLE | wxRESIZE_BORDER),
      runningGrbl(std::move(grblAnswer))
{
    auto* top = new wxBoxSizer(wxVERTICAL);
    // Builds what the three sections share: a titled box, a grid for the fields, a test button and
    // a result line. It returns the box as parent for the fields and the grid to place them in.
    auto section = [this, top](const wxString& title, int link) {
        auto* box = new wxStaticBoxSizer(wxVERTICAL, this, title);
        auto* grid = new wxFlexGridSizer(2, wxSize(8, 6));
        grid->AddGrowableCol(1);
        box->Add(grid, 0, wxEXPAND | wxALL, 4);
        auto* test = new wxButton(box->GetStaticBox(), wxID_ANY, _("Test connection"));
        // Kept under the link's number, where the test and GetTestResult find it.
        results[link] = new wxStaticText(box->GetStaticBox(), wxID_ANY, wxEmptyString);
        box->Add(test, 0, wxALL, 4);
        box->Add(results[link], 0, wxEXPAND | wxLEFT | wxRIGHT | wxBOTTOM, 4);
        top->Add(box, 0, wxEXPAND | wxALL, 6);
        // The number is captured by value, because the handler runs long after this helper has
        // returned.
        test->Bind(wxEVT_BUTTON, [this, link](wxCommandEvent&) {
            // Shows the waiting cursor until the handler returns.
            wxBusyCursor busy;
            if (link == 0)
                TestGrbl();
            else if (link == 1)
                TestLinuxCNC();
            else
                TestEding();
            // The answer may be longer than the window was.
            GetSizer()->SetSizeHints(this);
        });
        return std::make_pair(box->GetStaticBox(), grid);
    };

    auto [grblBox, grbl] = section("GRBL", 0);
    wxArrayString ports;
    // The ports found are only suggestions; the combo box also takes a typed name.
    for (const std::string& port : ListSerialPorts())
        ports.Add(wxString::FromUTF8(port));
    grblPort = new wxComboBox(grblBox, wxID_ANY, settings.grblPort, wxDefaultPosition, wxDefaultSize, ports);
    // Wide enough for a long device path, which would otherwise be cut off.
    grblPort->SetMinSize(wxSize(grblPort->GetTextExtent("/dev/serial/by-id/usb-1a86_USB2.0-Ser_-if00-port0").x,
                                -1));
    wxArrayString rates;
    // The entry selected when the stored rate is not in the list; a match in the loop replaces it.
    int chosen = 4;
    for (int i = 0; i < static_cast<int>(std::size(SERIAL_BAUD_RATES)); ++i) {
        rates.Add(wxString::Format("%d", SERIAL_BAUD_RATES[i]));
        if (SERIAL_BAUD_RATES[i] == settings.grblBaud)
            chosen = i;
    }
    grblBaud = new wxChoice(grblBox, wxID_ANY, wxDefaultPosition, wxDefaultSize, rates);
    grblBaud->SetSelection(chosen);
    grbl->Add(Label(grblBox, _("Serial port")), 0, wxALIGN_CENTER_VERTICAL);
    grbl->Add(grblPort, 1, wxEXPAND);
    grbl->Add(Label(grblBox, _("Baud rate")), 0, wxALIGN_CENTER_VERTICAL);
    grbl->Add(grblBaud, 0);

    auto [linuxcncBox, linuxcnc] = section("LinuxCNC", 1);
    linuxcncHost = new wxTextCtrl(linuxcncBox, wxID_ANY, settings.linuxcncHost);
    // The spin control keeps the port within 0 to 65535.
    linuxcncPort = new wxSpinCtrl(linuxcncBox, wxID_ANY, wxEmptyString, wxDefaultPosition, wxDefaultSize,
                                  wxSP_ARROW_KEYS, 0, 65535, static_cast<int>(settings.linuxcncPort));
    connectPassword = new wxTextCtrl(linuxcncBox, wxID_ANY, settings.linuxcncConnectPassword, wxDefaultPosition,
                                     wxDefaultSize, wxTE_PASSWORD);
    enablePassword = new wxTextCtrl(linuxcncBox, wxID_ANY, settings.linuxcncEnablePassword, wxDefaultPosition,
                                    wxDefaultSize, wxTE_PASSWORD);
    linuxcnc->Add(Label(linuxcncBox, _("Host")), 0, wxALIGN_CENTER_VERTICAL);
    linuxcnc->Add(linuxcncHost, 1, wxEXPAND);
    linuxcnc->Add(Label(linuxcncBox, _("Port")), 0, wxALIGN_CENTER_VERTICAL);
    linuxcnc->Add(linuxcncPort, 0);
    linuxcnc->Add(Label(linuxcncBox, _("Connect password")), 0, wxALIGN_CENTER_VERTICAL);
    linuxcnc->Add(connectPassword, 1, wxEXPAND);
    linuxcnc->Add(Label(linuxcncBox, _("Enable password")), 0, wxALIGN_CENTER_VERTICAL);
    linuxcnc->Add(enablePassword, 1, wxEXPAND);

    auto [edingBox, eding] = section("Eding CNC", 2);
    // The text field beside the button lets the folder be typed as well as browsed for.
    edingFolder = new wxDirPickerCtrl(edingBox, wxID_ANY, settings.edingFolder, _("Eding CNC's installation folder"),
                                      wxDefaultPosition, wxDefaultSize, wxDIRP_USE_TEXTCTRL);
    eding->Add(Label(edingBox, _("Installation folder")), 0, wxALIGN_CENTER_VERTICAL);
    eding->Add(edingFolder, 1, wxEXPAND);

    top->Add(CreateStdDialogButtonSizer(wxOK | wxCANCEL), 0, wxEXPAND | wxALL, 8);
    SetSizerAndFit(top);
}

// Collects the fields into a new object and leaves the settings passed to the constructor
// untouched. Spaces around the port and host names are removed, while passwords are taken exactly
// as typed, since a space may belong to them.
ConnectionSettings ConnectionDialog::GetSettings() const
{
    ConnectionSettings settings;
    settings.grblPort = grblPort->GetValue().Strip(wxString::both);
    const int rate = grblBaud->GetSelection();
    // The list's position is turned back into a rate through the same table that filled it; with
    // nothing selected the rate is 115200.
    settings.grblBaud = rate >= 0 ? SERIAL_BAUD_RATES[rate] : 115200;
    settings.linuxcncHost = linuxcncHost->GetValue().Strip(wxString::both);
    settings.linuxcncPort = linuxcncPort->GetValue();
    settings.linuxcncConnectPassword = connectPassword->GetValue();
    settings.linuxcncEnablePassword = enablePassword->GetValue();
    settings.edingFolder = edingFolder->GetPath();
    return settings;
}

wxString ConnectionDialog::GetTestResult(int link) const
{
    // A number outside 0 to 2 gives an empty text instead of reading past the labels. Before the
    // first test the label is empty too.
    return link >= 0 && link < 3 ? results[link]->GetLabel() : wxString();
}

void ConnectionDialog::TestGrbl()
{
    const ConnectionSettings settings = GetSettings();
    const std::string port = settings.grblPort.utf8_string();
    // The callback is asked first, when there is one. A text from it counts as the answer, and the
    // port is probed only when it returns none.
    std::string answer = runningGrbl ? runningGrbl(port) : std::string();
    bool answered = !answer.empty();
    // The probe gets the same string to fill, and it is shown either way: after success as the
    // answer, after failure as the reason.
    if (!answered)
        answered = ProbeGrbl(port, static_cast<int>(settings.grblBaud), answer);
    results[0]->SetLabel(answered ? wxString::Format(_("Answered: %s"), wxString::FromUTF8(answer))
                                  : wxString::Format(_("No answer: %s"), wxString::FromUTF8(answer)));
}

void ConnectionDialog::TestLinuxCNC()
{
    const ConnectionSettings settings = GetSettings();
    LinuxCNCSettings link;
    link.host = settings.linuxcncHost.utf8_string();
    link.port = static_cast<int>(settings.linuxcncPort);
    link.connectPassword = settings.linuxcncConnectPassword.utf8_string();
    link.enablePassword = settings.linuxcncEnablePassword.utf8_string();
    // A link of its own, used for this test alone and destroyed when the method returns. It is
    // opened with the host, port and both passwords now in the fields.
    LinuxCNCLink probe;
    std::string reason;
    if (!probe.Open(link, reason)) {
        results[1]->SetLabel(wxString::Format(_("No answer: %s"), wxString::FromUTF8(reason)));
    } else {
        std::string machine;
        // The machine's name is only extra information: opening the link already counts as an
        // answer, and the name stays empty if none is filled in.
        probe.GetWord("machine", machine);
        results[1]->SetLabel(wxString::Format(_("Answered: linuxcncrsh at %s:%ld, machine %s"), settings.linuxcncHost,
                                              settings.linuxcncPort, wxString::FromUTF8(machine)));
    }
}

void ConnectionDialog::TestEding()
{
    const wxString folder = GetSettings().edingFolder;
    // The library object is local, so it serves this test only.
    DynamicLibrary library;
    // The test is whether the library loads from the chosen folder and exports CncConnectServer.
    // That function is looked up but not called, so a good result says nothing about a running
    // server.
    const std::string path = PathInFolder(folder.utf8_string(), "cncapi.dll");
    // An empty folder is a valid choice and is reported as such, without trying to load anything.
    if (folder.empty())
        results[2]->SetLabel(_("No folder chosen: the one Eding CNC's installer registered is used"));
    else if (library.Load(path) && library.Symbol("CncConnectServer") != nullptr)
        results[2]->SetLabel(wxString::Format(_("Answered: %s loads"), wxString::FromUTF8(path)));
    else
        results[2]->SetLabel(wxString::Format(_("No answer: %s does not load"), wxString::FromUTF8(path)));
}
