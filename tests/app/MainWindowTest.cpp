/*
 * Starts and stops the whole program inside one test process and checks what its main window,
 * menus and settings file do over each session. The usual path is to write a settings file, call
 * StartProgram, drive the returned frame with menu choices or synthetic events, and read back its
 * widgets or the live wxConfigBase. Checks on stored settings come after StopProgram, because the
 * choices reach the file at exit. A DialogRecorder has to exist before the step whose messages it
 * should gather. The settings file and the test application object are shared between tests, so a
 * test that changes more than the fixture resets puts it back itself.
 */
#include <fstream>
#include <functional>
#include <sstream>
#include <string>

#include <gtest/gtest.h>
#include <wx/display.h>
#include <wx/config.h>
#include <wx/filename.h>
#include <wx/stdpaths.h>
#include <wx/datetime.h>
#include <wx/log.h>
#include <wx/stattext.h>
#include <wx/statusbr.h>
#include <wx/menu.h>
#include <wx/msgdlg.h>
#include <wx/testing.h>
#include <wx/textctrl.h>
#include <wx/tglbtn.h>

#include "app/FirstTraceGuide.h"
#include "app/WindowPlacement.h"
#include "app/tracewiseFrame.h"
#include "video/VideoEvents.h"
#include "vision/ImageProcessor.h"
#include "machine/linuxcnc/LinuxCNCMachine.h"
#include "tests/support/GuiTestSupport.h"
#include "geometry/PointData.h"

namespace {

// Binary mode keeps line ends as they are, so the result can be compared byte for byte with what
// was written. A file that cannot be opened gives an empty string, just like an empty file.
std::string ReadFileText(const wxString& path)
{
    std::ifstream in(path.utf8_string(), std::ios::binary);
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
}

void WriteFileText(const wxString& path, const std::string& text)
{
    // The temporary stream closes at the end of this statement, so the text is in the file before
    // the function returns.
    std::ofstream(path.utf8_string(), std::ios::binary) << text;
}

// Modes count from 0 but the window names from 1: mode 2 finds "ID_MODEBUTTON3". The result is
// null when no toggle button has that name, and the callers use it unchecked.
wxToggleButton* ViewButton(tracewiseFrame* frame, int mode)
{
    return dynamic_cast<wxToggleButton*>(
        wxWindow::FindWindowByName(wxString::Format("ID_MODEBUTTON%d", mode + 1), frame));
}

// Each test begins without a settings file. A program still running at the end is stopped even
// when a failed ASSERT left the test early, since TearDown runs then too.
class MainWindow : public testing::Test
{
protected:
    void SetUp() override { wxRemoveFile(TestSettingsFile()); }
    void TearDown() override
    {
        // Tests that ended the program themselves have no main frame left here, so the exit does
        // not run twice.
        if (wxGetApp().GetMainFrame() != nullptr)
            StopProgram();
    }
};

} // namespace

TEST_F(MainWindow, FirstStartHasTheDefaults)
{
    wxFileName::Rmdir(TestUserDir(), wxPATH_RMDIR_RECURSIVE); // no user directory yet
    // Asks wxStandardPaths for the folder rather than the test helper, so a file left where the
    // program's settings really live ends the test here.
    ASSERT_FALSE(wxFileName::FileExists(wxStandardPaths::Get().GetUserDataDir() + "/tracewise.ini"));
    tracewiseFrame* frame = StartProgram();
    ASSERT_NE(frame, nullptr);

    EXPECT_EQ(frame->GetTitle(), "tracewise");
    EXPECT_TRUE(frame->GetMach3Item()->IsChecked());
    EXPECT_FALSE(frame->GetEdingItem()->IsChecked());
    EXPECT_TRUE(frame->GetMetricItem()->IsChecked());
    EXPECT_FALSE(frame->GetInchItem()->IsChecked());
    // There is no outline to save yet, while Clear is available even with an empty drawing.
    EXPECT_FALSE(frame->GetSaveItem()->IsEnabled());
    EXPECT_TRUE(frame->GetClearItem()->IsEnabled());

    struct Pane
    {
        const char* name;
        const char* caption;
        int direction;
    } panes[] = {
        {"LogPane", "Log", wxAUI_DOCK_BOTTOM},
        {"VideoPane", "Image", wxAUI_DOCK_CENTER},
        {"ControlPanel", "Controls", wxAUI_DOCK_LEFT},
        {"MachinePane", "Machine", wxAUI_DOCK_BOTTOM},
    };
    for (const Pane& p : panes) {
        wxAuiPaneInfo& info = frame->GetPaneManager().GetPane(p.name);
        // GetPane answers an unknown name with an invalid pane info instead of failing, so this
        // has to come before the fields are compared.
        ASSERT_TRUE(info.IsOk()) << p.name;
        EXPECT_EQ(info.caption, p.caption);
        EXPECT_EQ(info.dock_direction, p.direction) << p.name;
        EXPECT_TRUE(info.IsShown()) << p.name;
    }
    // Of the four view buttons, just the one for mode 0 starts pressed.
    for (int mode = 0; mode < 4; ++mode)
        EXPECT_EQ(ViewButton(frame, mode)->GetValue(), mode == 0);
    EXPECT_EQ(frame->GetStatusBar()->GetName(), "ID_STATUSBAR1");
}

TEST_F(MainWindow, UnknownMachineTypeMeansMach3)
{
    // The known machine types are 0, 1 and 2, so 7 has to fall back to Mach3. Units=1 is valid and
    // must still give inches: one bad value does not discard the rest of the file.
    WriteSettingsFile("MachineType=7\nUnits=1\n");
    tracewiseFrame* frame = StartProgram();
    ASSERT_NE(frame, nullptr);
    EXPECT_TRUE(frame->GetMach3Item()->IsChecked());
    EXPECT_TRUE(frame->GetInchItem()->IsChecked());

    // Mach3 is what runs, so picking it again is no change.
    DialogRecorder dialogs;
    ChooseMenuItem(frame, frame->GetMach3Item());
    EXPECT_TRUE(dialogs.messages.empty());
}

TEST_F(MainWindow, ChangingMachineTypeOrUnitsAsksForARestartOnce)
{
    tracewiseFrame* frame = StartProgram();
    ASSERT_NE(frame, nullptr);
    const wxString restart = "You must restart for your change to take effect";

    // wxTEST_DIALOG fails when no message dialog opens during the menu choice, and answers the one
    // that does with OK.
    wxTEST_DIALOG(ChooseMenuItem(frame, frame->GetEdingItem()),
                  wxExpectModal<wxMessageDialog>(wxID_OK).Describe("restart message"));
    // The default of -1 tells a missing key from a stored 0, which is a real value for both
    // settings.
    EXPECT_EQ(wxConfigBase::Get()->ReadLong("/MachineType", -1), 1);

    {
        DialogRecorder dialogs;
        // Eding is already chosen and metric is the default, so neither choice changes anything
        // and no message may come.
        ChooseMenuItem(frame, frame->GetEdingItem());
        EXPECT_TRUE(dialogs.messages.empty());
        ChooseMenuItem(frame, frame->GetMetricItem());
        EXPECT_TRUE(dialogs.messages.empty());

        ChooseMenuItem(frame, frame->GetInchItem());
        // The size is asserted before the element is read, as an index past the end would crash
        // the test program instead of failing one test.
        ASSERT_EQ(dialogs.messages.size(), 1u);
        EXPECT_EQ(dialogs.messages[0], restart);
        EXPECT_EQ(wxConfigBase::Get()->ReadLong("/Units", -1), 1);

        ChooseMenuItem(frame, frame->GetLinuxCNCItem());
        ASSERT_EQ(dialogs.messages.size(), 2u);
        EXPECT_EQ(dialogs.messages[1], restart);
        EXPECT_EQ(wxConfigBase::Get()->ReadLong("/MachineType", -1), 2);
        ChooseMenuItem(frame, frame->GetLinuxCNCItem());
        EXPECT_EQ(dialogs.messages.size(), 2u);

        // Mach3 is what this session started with, yet the message comes again: what counts is the
        // change from the last choice, here from 2 to 0.
        ChooseMenuItem(frame, frame->GetMach3Item());
        ASSERT_EQ(dialogs.messages.size(), 3u);
        EXPECT_EQ(dialogs.messages[2], restart);
        EXPECT_EQ(wxConfigBase::Get()->ReadLong("/MachineType", -1), 0);
    }

    // The choices are stored in the settings file at exit.
    StopProgram();
    // The type went 0, 1, 2, 0 and the units 0, 1; the file holds the last of each.
    EXPECT_EQ(ReadStoredSetting("/MachineType"), "0");
    EXPECT_EQ(ReadStoredSetting("/Units"), "1");
}

TEST_F(MainWindow, TheLinuxCNCChoiceStartsTheLinuxCNCLinkWithItsSettings)
{
    // Only the port is given, so the host and the password checked below can only come from the
    // defaults.
    WriteSettingsFile("MachineType=2\n[LinuxCNC]\nPort=5999\n");
    tracewiseFrame* frame = StartProgram();
    ASSERT_NE(frame, nullptr);
    EXPECT_TRUE(frame->GetLinuxCNCItem()->IsChecked());
    EXPECT_FALSE(frame->GetMach3Item()->IsChecked());
    // The menu tick shows the choice; the cast shows that the link object really is of that type.
    // It has to be checked while the frame exists.
    EXPECT_NE(dynamic_cast<LinuxCNCMachine*>(frame->GetMachine()), nullptr);
    StopProgram();
    // A value the user set is kept; the missing ones come from the defaults.
    EXPECT_EQ(ReadStoredSetting("/LinuxCNC/Port"), "5999");
    EXPECT_EQ(ReadStoredSetting("/LinuxCNC/Host"), "127.0.0.1");
    EXPECT_EQ(ReadStoredSetting("/LinuxCNC/EnablePassword"), "EMCTOO");
}

TEST_F(MainWindow, SettingsFileExistsAfterANormalExit)
{
    tracewiseFrame* frame = StartProgram();
    ASSERT_NE(frame, nullptr);
    // The window manager applies the first start's size in its own time.
    const int width = FirstWindowSize(wxDisplay(0u).GetClientArea()).x;
    // Stopping before the window has its first size would store some other width and fail the last
    // check.
    EXPECT_TRUE(PumpUntil([frame, width] { return frame->GetSize().x == width; }, 5000));
    EXPECT_TRUE(wxFileName::DirExists(TestUserDir()));
    StopProgram();
    EXPECT_TRUE(wxFileName::FileExists(TestUserDir() + "tracewise.ini"));
    // Only the presence of a layout is checked, as its text is wxAUI's own format.
    EXPECT_FALSE(ReadStoredSetting("/Window/perspective").empty());
    EXPECT_EQ(ReadStoredSetting("/Window/Main/Width"), wxString::Format("%d", width));
}

TEST_F(MainWindow, AnUnusableSettingsFileIsKeptAsideAndTheDefaultsApply)
{
    struct Case
    {
        const char* what;
        // Puts the unusable thing at the settings path just before the start; asideIsFolder then
        // tells which kind must turn up under the ".bad" name.
        std::function<void()> arrange;
        bool asideIsFolder;
    } cases[] = {
        {"lines the reader rejects", [] { WriteSettingsFile("Units=1\n[Window\nnot a setting at all\n"); }, false},
        {"a folder in its place", [] { wxFileName::Mkdir(TestSettingsFile(), 0700); }, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        {
            // The silence ends with this block. It must not last into StartProgram, because the
            // log pane is searched for a message below.
            wxLogNull quiet; // whichever of them is not there
            wxRemoveFile(TestSettingsFile());
            wxFileName::Rmdir(TestSettingsFile() + ".bad", wxPATH_RMDIR_RECURSIVE);
            wxRemoveFile(TestSettingsFile() + ".bad");
        }
        c.arrange();
        if (!c.asideIsFolder) {
            // Shows that the bad file was really written. Without it, a failed write would look
            // like a first start with no settings.
            ASSERT_FALSE(ReadFileText(TestSettingsFile()).empty());
        }

        // Created before the start, because the message about the settings comes while the program
        // starts.
        DialogRecorder dialogs;
        tracewiseFrame* frame = StartProgram();
        ASSERT_NE(frame, nullptr);
        ASSERT_EQ(dialogs.messages.size(), 1u);
        EXPECT_TRUE(dialogs.messages[0].Contains("default settings")) << dialogs.messages[0];
        EXPECT_TRUE(dialogs.messages[0].Contains(TestSettingsFile() + ".bad")) << dialogs.messages[0];
        EXPECT_TRUE(frame->GetLogControl()->GetValue().Contains("could not be used"));
        // The rejected text begins with Units=1, which would mean inches. Metric shows that not
        // even its readable first line was used.
        EXPECT_TRUE(frame->GetMetricItem()->IsChecked()) << "the default units";
        StopProgram();

        // The user's text is kept, and good settings were written.
        if (c.asideIsFolder)
            EXPECT_TRUE(wxFileName::DirExists(TestSettingsFile() + ".bad"));
        else
            EXPECT_EQ(ReadFileText(TestSettingsFile() + ".bad"), "Units=1\n[Window\nnot a setting at all\n");
        // Reads from the original path, so in the folder case it also shows that the folder was
        // moved out of the way.
        EXPECT_FALSE(ReadStoredSetting("/Window/perspective").empty());
        EXPECT_TRUE(dialogs.messages.size() == 1u) << "nothing more at exit: " << dialogs.messages.back();
    }
    // The last case leaves a folder behind, and the fixture's SetUp removes only the settings file
    // itself.
    wxFileName::Rmdir(TestSettingsFile() + ".bad", wxPATH_RMDIR_RECURSIVE);
}

TEST_F(MainWindow, SettingsThatCannotBeWrittenAtExitAreReported)
{
    tracewiseFrame* frame = StartProgram();
    ASSERT_NE(frame, nullptr);
    // Something takes the file's place while the program runs (a folder that
    // holds a file, so no file can be renamed onto it).
    wxRemoveFile(TestSettingsFile());
    ASSERT_TRUE(wxFileName::Mkdir(TestSettingsFile(), 0700));
    WriteFileText(TestSettingsFile() + "/inside", "x");
    // The report comes during the exit, so the recorder has to be there before StopProgram.
    DialogRecorder dialogs;
    StopProgram();
    ASSERT_EQ(dialogs.messages.size(), 1u);
    EXPECT_TRUE(dialogs.messages[0].StartsWith("The settings could not be saved:")) << dialogs.messages[0];
    // SetUp's wxRemoveFile cannot remove a folder with a file in it, so the next test would
    // otherwise start with this obstacle in place.
    wxFileName::Rmdir(TestSettingsFile(), wxPATH_RMDIR_RECURSIVE);
}

TEST_F(MainWindow, LayoutAndPlacementSurviveARestart)
{
    tracewiseFrame* frame = StartProgram();
    ASSERT_NE(frame, nullptr);
    // The pane starts at the bottom, so finding it at the right after the restart can only come
    // from the stored layout.
    frame->GetPaneManager().GetPane("MachinePane").Right();
    frame->GetPaneManager().Update();
    frame->SetSize(120, 90, 900, 700);
    PumpEvents(200);
    // Keeps the rectangle the window really got, not the one asked for, so a window manager that
    // adjusts the request does not fail the test.
    const wxRect placed = frame->GetRect();
    StopProgram();

    frame = StartProgram();
    ASSERT_NE(frame, nullptr);
    PumpEvents(200);
    EXPECT_EQ(frame->GetPaneManager().GetPane("MachinePane").dock_direction, wxAUI_DOCK_RIGHT);
    EXPECT_EQ(frame->GetRect(), placed);
}

TEST_F(MainWindow, MaximisedExitKeepsTheLastNormalGeometry)
{
    // These are the normal bounds that must outlive the maximised exit. If the maximised size were
    // stored instead, Width would no longer read 700.
    WriteSettingsFile("[Window/Main]\nMaximized=0\nX=50\nY=60\nWidth=700\nHeight=500\n");
    tracewiseFrame* frame = StartProgram();
    ASSERT_NE(frame, nullptr);
    frame->Maximize(true);
    // Maximising takes effect through the event loop. Stopping at once could save the window while
    // it is still in its normal state.
    PumpUntil([frame] { return frame->IsMaximized(); }, 2000);
    StopProgram();
    EXPECT_EQ(ReadStoredSetting("/Window/Main/Maximized"), "1");
    EXPECT_EQ(ReadStoredSetting("/Window/Main/X"), "50");
    EXPECT_EQ(ReadStoredSetting("/Window/Main/Width"), "700");
    EXPECT_EQ(ReadStoredSetting("/Window/Main/Height"), "500");
}

TEST_F(MainWindow, IconIsLoadedFromTheProgramDirectory)
{
    tracewiseFrame* frame = StartProgram();
    ASSERT_NE(frame, nullptr);
    EXPECT_FALSE(frame->GetIcons().IsEmpty());
}

TEST_F(MainWindow, MissingIconDoesNotStopStartUp)
{
    // Points the program at a new, empty folder, so there is no icon to load.
    GetTestApp().programDirOverride = TestUserDir() + "no-resources";
    wxFileName::Mkdir(GetTestApp().programDirOverride);
    tracewiseFrame* frame = StartProgram();
    ASSERT_NE(frame, nullptr);
    EXPECT_TRUE(frame->GetIcons().IsEmpty());
    EXPECT_TRUE(frame->IsShown());
    // The override was set without a final slash, so the program directory has to gain one on the
    // way.
    EXPECT_TRUE(wxGetApp().GetProgramDir().EndsWith("/"));
    // The test application object outlives this test; later starts need the real directory again
    // to find their icon.
    GetTestApp().programDirOverride.clear();
}

TEST_F(MainWindow, ExitCommandRunsOnceAfterTheWindowAndBeforeTheSettingsGo)
{
    ASSERT_NE(StartProgram(), nullptr);
    bool windowGone = false, settingsAlive = false;
    // Runs at the moment of the launch and notes what still exists then, since after StopProgram
    // the order could no longer be seen.
    GetTestApp().onLaunch = [&] {
        windowGone = wxGetApp().GetMainFrame() == nullptr;
        // Get(false) does not create a configuration on demand. A plain Get() could make a new one
        // and hide that the settings were already gone.
        settingsAlive = wxConfigBase::Get(false) != nullptr;
    };
    wxGetApp().SetExitCommand("run-the-update");
    StopProgram();
    ASSERT_EQ(GetTestApp().launched.size(), 1u);
    EXPECT_EQ(GetTestApp().launched[0], "run-the-update");
    EXPECT_TRUE(windowGone);
    EXPECT_TRUE(settingsAlive);
    // The callback refers to local variables of this test and must not outlive them.
    GetTestApp().onLaunch = nullptr;

    // With no exit command nothing is started.
    ASSERT_NE(StartProgram(), nullptr);
    StopProgram();
    // The list carries over from the first run, so a count still at 1 means the second exit
    // launched nothing and the old command was not kept.
    EXPECT_EQ(GetTestApp().launched.size(), 1u);
}

TEST_F(MainWindow, ViewButtonsKeepExactlyOnePressed)
{
    tracewiseFrame* frame = StartProgram();
    ASSERT_NE(frame, nullptr);
    // SetValue sends no event, so the toggle and the event a real click causes are made
    // separately, in the same order.
    auto press = [frame](int mode) {
        wxToggleButton* button = ViewButton(frame, mode);
        button->SetValue(!button->GetValue()); // what a click does to the toggle
        wxCommandEvent event(wxEVT_TOGGLEBUTTON, button->GetId());
        event.SetEventObject(button);
        button->ProcessWindowEvent(event);
    };
    press(2);
    for (int mode = 0; mode < 4; ++mode)
        EXPECT_EQ(ViewButton(frame, mode)->GetValue(), mode == 2);
    // The simulated click first releases button 2, so the handler has to press it again; otherwise
    // no view would be selected.
    press(2); // pressing the pressed one leaves it pressed
    EXPECT_EQ(frame->GetViewModeShown(), 2);
    EXPECT_TRUE(ViewButton(frame, 2)->GetValue());
    press(3);
    EXPECT_EQ(frame->GetViewModeShown(), 3);
    EXPECT_FALSE(ViewButton(frame, 2)->GetValue());
}

TEST_F(MainWindow, LogPaneShowsLoggedMessages)
{
    tracewiseFrame* frame = StartProgram();
    ASSERT_NE(frame, nullptr);
    // The "%s" keeps the text from being taken as a format string.
    wxLogMessage("%s", "a line for the log pane");
    EXPECT_TRUE(frame->GetLogControl()->GetValue().Contains("a line for the log pane"));
    StopProgram();
    // Nothing logged after the window has gone may reach the destroyed control.
    wxLogMessage("%s", "after the window");
}

TEST_F(MainWindow, QuitClosesTheWindow)
{
    tracewiseFrame* frame = StartProgram();
    ASSERT_NE(frame, nullptr);
    // FindMenuItem gives an id and FindItem turns it into the item; a label that is not found ends
    // as null and is caught below.
    wxMenuItem* quit = frame->GetMenuBar()->FindItem(frame->GetMenuBar()->FindMenuItem("&File", "Quit"));
    ASSERT_NE(quit, nullptr);
    ChooseMenuItem(frame, quit);
    // A closed frame is destroyed later by the event loop, so the main frame does not go away
    // within the menu call itself.
    EXPECT_TRUE(PumpUntil([] { return wxGetApp().GetMainFrame() == nullptr; }, 3000));
    // StopProgram was not used, so the exit step is run by hand; TearDown then finds no frame and
    // leaves it alone.
    wxGetApp().OnExit();
}

TEST_F(MainWindow, TheStatusBarSaysWhetherAndHowTheCameraIsCalibrated)
{
    tracewiseFrame* frame = StartSimulation("");
    ASSERT_NE(frame, nullptr);
    PumpUntil([frame] { return !frame->GetStatusBar()->GetStatusText(1).empty(); }, 3000);
    EXPECT_EQ(frame->GetStatusBar()->GetStatusText(1), "Not calibrated: calibrate first");
    StopSimulation();

    // The angle is stored in radians: 0.0523599 * 180 / pi gives the 3.00° expected below, and the
    // scale 8.0021 is shown as 8.002.
    frame = StartSimulation("[Calibration]\nScale=8.0021\nAngle=0.0523599\nDelay=100\nTime=2026-12-18 11:20\n");
    ASSERT_NE(frame, nullptr);
    PumpUntil([frame] { return !frame->GetStatusBar()->GetStatusText(1).empty(); }, 3000);
    EXPECT_EQ(frame->GetStatusBar()->GetStatusText(1),
              wxString::FromUTF8("Calibrated 2026-12-18 11:20: 3.00°, 8.002 px/mm, 100 ms"));
    // A calibration just finished is shown with its time.
    wxCommandEvent done(JOB_DONE_EVENT, 0);
    // The event's integer says which job ended, so the handler can be tested without running a
    // calibration.
    done.SetInt(JOB_CALIBRATED);
    frame->ProcessWindowEvent(done);
    // Only the date is compared, because the minute could change between the event and this line.
    const wxString now = wxDateTime::Now().Format("%Y-%m-%d");
    EXPECT_TRUE(frame->GetStatusBar()->GetStatusText(1).StartsWith("Calibrated " + now))
        << frame->GetStatusBar()->GetStatusText(1);
    StopSimulation();
}

TEST_F(MainWindow, AGuideLeadsToTheFirstOutlineAndComesBackFromTheHelpMenu)
{
    tracewiseFrame* frame = StartSimulation("");
    ASSERT_NE(frame, nullptr);
    wxStaticText* guide = frame->GetGuideText();
    // With no stored calibration the first step offered is to calibrate.
    ASSERT_TRUE(PumpUntil([guide] { return guide->IsShown() && guide->GetLabel().Contains("Next: pick Calibration"); },
                          3000))
        << guide->GetLabel();
    // Camera and machine are there in the simulation: nothing is missing.
    ASSERT_TRUE(PumpUntil([guide] { return !guide->GetLabel().Contains("No camera"); }, 3000)) << guide->GetLabel();
    EXPECT_FALSE(guide->GetLabel().Contains("No machine connection"));
    StopSimulation();

    frame = StartSimulation("[Calibration]\nScale=8\n");
    // The earlier text control went with its window, so the pointer is fetched again from the new
    // frame.
    guide = frame->GetGuideText();
    ASSERT_TRUE(PumpUntil([guide] { return guide->GetLabel().Contains("Next: pick Edge following"); }, 3000))
        << guide->GetLabel();
    // The first kept outline: the road is known now.
    auto* square = new PointData();
    // Three corners are enough, as the closed flag joins the last to the first.
    for (const Coord2D& p : {Coord2D(0, 0), Coord2D(10, 0), Coord2D(10, 10)})
        square->Append(p);
    square->closed = true;
    frame->AddToDrawing(square);
    EXPECT_FALSE(guide->IsShown());
    // The default is false, so true means the key was really written when the outline was kept.
    EXPECT_EQ(wxConfigBase::Get()->ReadBool(GUIDE_DONE_KEY, false), true);
    ChooseMenuItem(frame, frame->GetGettingStartedItem());
    // The menu shows the guide again although the done key is set; the key does not lock it away.
    EXPECT_TRUE(guide->IsShown());
    // Empties the drawing so that the exit meets no unsaved outline.
    frame->ClearDrawing();
    StopSimulation();
}
