// Helpers for tests that drive the real application and its windows under a
// (virtual) display: a test application, event pumping, dialog answering.
#pragma once

#include <functional>
#include <vector>

#include <wx/dialog.h>
#include <wx/window.h>
#include <wx/modalhook.h>
#include <wx/string.h>

#include "app/tracewiseApp.h"

class tracewiseFrame;

// The application under test: the real start-up and shut-down, with the
// program directory and the exit command's launch observable.
class TestApp : public tracewiseApp
{
public:
    wxString programDirOverride;
    std::vector<wxString> launched;
    std::function<void()> onLaunch;

    // Tests set the start options themselves; the command line is the test
    // runner's.
    bool OnCmdLineParsed(wxCmdLineParser&) override { return true; }

protected:
    wxString FindProgramDir() const override;
    void LaunchExitCommand(const wxString& command) override;
};

TestApp& GetTestApp();

// The per-user directory and settings file of this test process (HOME points
// at a fresh temporary directory).
wxString TestUserDir();
wxString TestSettingsFile();
// Writes the settings file before the program starts.
void WriteSettingsFile(const wxString& text);
// Reads a key from the settings file as it is on disk.
wxString ReadStoredSetting(const wxString& key, const wxString& fallback = wxEmptyString);

// Runs the application's start-up and returns its main window.
tracewiseFrame* StartProgram();
// Closes the main window as the user would and runs the application's exit.
void StopProgram();
// Starts the program in simulation mode on a settings file holding `settings`
// (none when empty); the options default to the plain simulation.
StartOptions SimulationOptions();
tracewiseFrame* StartSimulation(const wxString& settings, StartOptions options = SimulationOptions());
// Stops a program still running and forgets the start options.
void StopSimulation();

// With this argument a GUI test program, instead of running tests, starts the
// simulation in the home named by TRACEWISE_TEST_HOME, keeps two outlines,
// prints "kept" and waits to be killed: a session that ends without closing.
constexpr const char* KEEP_OUTLINES_UNTIL_KILLED = "--keep-outlines-until-killed";
[[noreturn]] void KeepOutlinesUntilKilled();
// With this argument it starts the simulation there, makes the camera's
// reads hang, prints "hung" and closes the window as the user would: the
// process must end by itself.
constexpr const char* CLOSE_WITH_THE_CAMERA_HUNG = "--close-with-the-camera-hung";
void CloseWithTheCameraHung();
// Runs this test program again with one of the arguments above, in this
// test's home, its standard output going to `output`; its process id.
int SpawnThisTestProgram(const char* argument, const wxString& output);

// Chooses a menu item of the main window as a click on it does.
void ChooseMenuItem(tracewiseFrame* frame, wxMenuItem* item);

// Processes events for about the given time.
void PumpEvents(int milliseconds);
// Processes events until the condition holds or the time is up.
bool PumpUntil(const std::function<bool()>& condition, int timeoutMs);

// With TRACEWISE_SHOTS set to a folder, saves a picture of the window there
// as NAME.png, for looking at what a test drove the program to show.
void SaveWindowShot(wxWindow* window, const wxString& name);

// Answers every modal dialog with a fixed code and remembers what it showed.
class DialogRecorder : public wxModalDialogHook
{
public:
    explicit DialogRecorder(int answer = wxID_OK);
    ~DialogRecorder() override;

    std::vector<wxString> messages;
    std::vector<wxString> captions;
    // Called as each dialog would appear, before it is answered.
    std::function<void(wxDialog*)> onEnter;


protected:
    int Enter(wxDialog* dialog) override;
    void Exit(wxDialog* dialog) override;

private:
    int answer;
};
