// The program in the user's language: menus from the catalogs, number fields
// that take the locale's decimal comma, and files that keep the point.
#include <cstdlib>
#include <string>

#include <gtest/gtest.h>
#include <wx/checkbox.h>
#include <wx/config.h>
#include <wx/file.h>
#include <wx/menu.h>
#include <wx/statusbr.h>

#include "app/Language.h"
#include "app/tracewiseFrame.h"
#include "controls/ControlPanel.h"
#include "controls/ToleranceControl.h"
#include "tests/support/GuiTestSupport.h"
#include "tests/support/TestOutlines.h"
#include "units/UnitCtrl.h"
#include "units/UnitTrans.h"
#include "geometry/PointData.h"

namespace {

// The system's locale for one program run, as a user's session sets it.
class SystemLocale
{
public:
    explicit SystemLocale(const char* name) { setenv("LC_ALL", name, 1); }
    ~SystemLocale() { setenv("LC_ALL", "C.UTF-8", 1); }
};

} // namespace

TEST(Language, TheProgramSpeaksTheSystemsLanguageAndReadsItsDecimalComma)
{
    struct Case
    {
        const char* locale;
        const char* fileMenu;
        const char* save;
        const char* helpMenu;
    };
    const Case cases[] = {
        {"de_DE.UTF-8", "Datei", "Speichern", "Hilfe"},
        {"nl_NL.UTF-8", "Bestand", "Opslaan", "Help"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.locale);
        const SystemLocale locale(c.locale);
        tracewiseFrame* frame = StartSimulation("[Calibration]\nScale=8\n");
        ASSERT_NE(frame, nullptr);
        EXPECT_EQ(frame->GetMenuBar()->GetMenuLabelText(0), wxString::FromUTF8(c.fileMenu));
        const wxMenuBar* menus = frame->GetMenuBar();
        EXPECT_EQ(menus->GetMenuLabelText(menus->GetMenuCount() - 1), wxString::FromUTF8(c.helpMenu));
        EXPECT_EQ(frame->GetSaveItem()->GetItemLabelText(), wxString::FromUTF8(c.save));
        // The picture's rates in the status bar are written with the comma.
        ASSERT_TRUE(PumpUntil([frame] { return !frame->GetStatusBar()->GetStatusText(0).empty(); }, 10000));
        const wxString rates = frame->GetStatusBar()->GetStatusText(0);
        EXPECT_TRUE(rates.Contains(",") && !rates.Contains(".")) << rates;

        // "1,5" typed in a millimetre field is one and a half millimetres,
        // shown again with the comma; a point is taken as well.
        ToleranceControl* tolerance = frame->GetControlPanel()->GetToleranceControl();
        wxCheckBox* automatic = tolerance->GetAutoBox();
        automatic->SetValue(false);
        wxCommandEvent untick(wxEVT_CHECKBOX, automatic->GetId());
        untick.SetEventObject(automatic);
        automatic->ProcessWindowEvent(untick);
        tolerance->GetField()->SetValue("1,5");
        EXPECT_DOUBLE_EQ(wxConfigBase::Get()->ReadDouble(KEEP_TOLERANCE_KEY, -1), 1.5);
        EXPECT_EQ(GetUnitTrans(UNIT_LENGTH).ToString(1.5, true), "1,5 mm");
        tolerance->GetField()->SetValue("0.25");
        EXPECT_DOUBLE_EQ(wxConfigBase::Get()->ReadDouble(KEEP_TOLERANCE_KEY, -1), 0.25);
        tolerance->GetField()->SetValue("1,5");

        // The drawing keeps its points.
        frame->AddToDrawing(SquareAt(1.5, 0, 10));
        const wxString path = TestUserDir() + "drawing-" + c.locale + ".dxf";
        frame->SetSavePathChooser([&path](wxString& chosen) {
            chosen = path;
            return true;
        });
        ASSERT_TRUE(frame->SaveDrawingAs(false));
        wxFile file(path);
        wxString text;
        file.ReadAll(&text);
        EXPECT_TRUE(text.Contains(" 10\n1.500000\n")) << text;
        EXPECT_FALSE(text.Contains("1,5"));
        StopSimulation();
        // And so does the settings file.
        EXPECT_EQ(ReadStoredSetting("/Drawing/Tolerance"), "1.5");
    }
}

TEST(Language, TheLanguageChoiceIsKnownByItsCode)
{
    EXPECT_EQ(LanguageChoiceIndex(""), 0);
    EXPECT_EQ(LanguageChoiceIndex("de"), 2);
    EXPECT_STREQ(LANGUAGE_CHOICES[LanguageChoiceIndex("fr")].code, "fr");
    EXPECT_EQ(LanguageChoiceIndex("klingon"), 0) << "an unknown code is the system's language";
}

TEST(Language, PaneCaptionsAreInTheLanguageOfThisStartNotOfTheSavedLayout)
{
    {
        const SystemLocale german("de_DE.UTF-8");
        ASSERT_NE(StartSimulation(""), nullptr);
        StopProgram(); // the layout is saved with German captions
    }
    tracewiseFrame* frame = StartProgram();
    ASSERT_NE(frame, nullptr);
    wxAuiManager& panes = frame->GetPaneManager();
    EXPECT_EQ(panes.GetPane("ControlPanel").caption, "Controls");
    EXPECT_EQ(panes.GetPane("DrawingPane").caption, "Drawing");
    EXPECT_EQ(panes.GetPane("LogPane").caption, "Log");
    EXPECT_EQ(panes.GetPane("MachinePane").caption, "Machine");
    EXPECT_EQ(panes.GetPane("VideoPane").caption, "Image");
    StopSimulation();
}
