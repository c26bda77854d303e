// Every pane's texts fit, in each language the program speaks,
// in the smallest main window it allows and at its first-start size: no
// control is cut off by its pane, squeezed below what it asks for, or given
// a field too narrow for the value it shows.
#include <cstdlib>
#include <string>
#include <vector>

#include <gtest/gtest.h>
#include <wx/aui/aui.h>
#include <wx/button.h>
#include <wx/checkbox.h>
#include <wx/radiobox.h>
#include <wx/stattext.h>
#include <wx/statusbr.h>
#include <wx/textctrl.h>
#include <wx/tglbtn.h>

#include "app/tracewiseFrame.h"
#include "tests/support/GuiTestSupport.h"

namespace {

class SystemLocale
{
public:
    explicit SystemLocale(const char* name) { setenv("LC_ALL", name, 1); }
    ~SystemLocale() { setenv("LC_ALL", "C.UTF-8", 1); }
};

// A calibration of a whole 2027 day, and the window at its smallest.
#define CALIBRATED "[Calibration]\nScale=8.0021\nAngle=0.0524\nDelay=187.5\nTime=2027-12-28 22:58\n"
#define SMALLEST CALIBRATED "[Window/Main]\nX=0\nY=0\nWidth=800\nHeight=600\n"

const char* const LOCALES[] = {"C.UTF-8", "de_DE.UTF-8", "fr_FR.UTF-8", "nl_NL.UTF-8"};

wxString Describe(wxWindow* w)
{
    wxString label = w->GetLabel();
    if (auto* field = dynamic_cast<wxTextCtrl*>(w))
        label = field->GetValue();
    return wxString::Format("%s \"%s\"", w->GetName(), label);
}

bool Kept(wxWindow* w)
{
    return dynamic_cast<wxButton*>(w) != nullptr || dynamic_cast<wxToggleButton*>(w) != nullptr ||
           dynamic_cast<wxCheckBox*>(w) != nullptr || dynamic_cast<wxRadioBox*>(w) != nullptr ||
           dynamic_cast<wxTextCtrl*>(w) != nullptr ||
           (dynamic_cast<wxStaticText*>(w) != nullptr && !w->HasFlag(wxST_ELLIPSIZE_END));
}

// What does not fit of the controls shown inside `area` (a pane or a dialog).
void CollectMisfits(wxWindow* area, wxWindow* w, std::vector<wxString>& misfits)
{
    for (wxWindow* child : w->GetChildren()) {
        if (!child->IsShown() || child->IsTopLevel())
            continue;
        CollectMisfits(area, child, misfits);
        if (!Kept(child))
            continue;
        const wxRect box = area->GetScreenRect();
        const wxRect at = child->GetScreenRect();
        if (!box.Contains(at))
            misfits.push_back(Describe(child) + wxString::Format(" lies at %d,%d %dx%d, outside its %dx%d", at.x - box.x,
                                                                 at.y - box.y, at.width, at.height, box.width,
                                                                 box.height));
        // Multi-line texts and the wrapped guide give way by wrapping.
        const bool wraps = dynamic_cast<wxStaticText*>(child) != nullptr && child->GetLabel().Contains("\n");
        const wxSize asks = child->GetEffectiveMinSize();
        if (!wraps && (at.width < asks.x || at.height < asks.y))
            misfits.push_back(Describe(child) + wxString::Format(" is %dx%d, asks %dx%d", at.width, at.height,
                                                                 asks.x, asks.y));
        if (auto* field = dynamic_cast<wxTextCtrl*>(child); field != nullptr && !field->IsMultiLine()) {
            const int needs = field->GetSizeFromTextSize(field->GetTextExtent(field->GetValue()).x).x;
            if (at.width < needs)
                misfits.push_back(Describe(child) + wxString::Format(" is %d wide, its text needs %d", at.width, needs));
        }
    }
}

wxString Joined(const std::vector<wxString>& lines)
{
    wxString all;
    for (const wxString& line : lines)
        all += "\n  " + line;
    return all;
}

} // namespace

TEST(LayoutFit, EveryPaneShowsItsControlsWholeInEveryLanguageAtTheSmallestAndTheFirstWindow)
{
    struct Size
    {
        const char* what;
        const char* settings;
        bool savedLayout;
    } sizes[] = {
        {"800 x 600", SMALLEST, false},
        {"first start", CALIBRATED, false},
        {"800 x 600, an English start's layout", SMALLEST, true},
    };
    for (const char* name : LOCALES) {
        for (const Size& size : sizes) {
            SCOPED_TRACE(std::string(name) + ", " + size.what);
            tracewiseFrame* frame = nullptr;
            if (size.savedLayout) {
                // The layout an English start saved, with the panes sized for
                // its texts.
                ASSERT_NE(StartSimulation(size.settings), nullptr);
                StopProgram();
                const SystemLocale locale(name);
                frame = StartProgram();
            } else {
                const SystemLocale locale(name);
                frame = StartSimulation(size.settings);
            }
            ASSERT_NE(frame, nullptr);
            PumpEvents(400);
            std::vector<wxString> misfits;
            for (const char* pane : {"ControlPanel", "MachinePane", "DrawingPane", "VideoPane"}) {
                wxWindow* window = frame->GetPaneManager().GetPane(pane).window;
                ASSERT_NE(window, nullptr) << pane;
                std::vector<wxString> here;
                CollectMisfits(window, window, here);
                for (const wxString& m : here)
                    misfits.push_back(wxString(pane) + ": " + m);
            }
            // The status bar's texts: the picture's rates and the calibration.
            wxStatusBar* status = frame->GetStatusBar();
            for (int field = 0; field < status->GetFieldsCount(); ++field) {
                wxRect room;
                ASSERT_TRUE(status->GetFieldRect(field, room));
                const wxString text = status->GetStatusText(field);
                if (status->GetTextExtent(text).x > room.width)
                    misfits.push_back(wxString::Format("status field %d \"%s\" is %d wide, needs %d", field, text,
                                                       room.width, status->GetTextExtent(text).x));
            }
            EXPECT_TRUE(misfits.empty()) << "window " << frame->GetSize().x << "x" << frame->GetSize().y
                                         << Joined(misfits);
            StopSimulation();
        }
    }
}
