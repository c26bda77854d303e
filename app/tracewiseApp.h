// The application object: settings file, icon, main window, and the command
// left to run after the program has closed.
#pragma once

#include <wx/app.h>
#include <wx/icon.h>
#include <wx/string.h>

#include "app/StartOptions.h"
#include "update/UpdateHost.h"

class AutoPilot;
class WebUpdateDialog;
class tracewiseFrame;

class tracewiseApp : public wxApp, public UpdateHost
{
public:
    tracewiseApp() { SetUpdateHost(this); }
    ~tracewiseApp() override
    {
        if (GetUpdateHost() == this)
            SetUpdateHost(nullptr);
    }

    bool OnInit() override;
    int OnExit() override;
    int OnRun() override;
    void OnInitCmdLine(wxCmdLineParser& parser) override;
    bool OnCmdLineParsed(wxCmdLineParser& parser) override;

    const StartOptions& GetStartOptions() const { return startOptions; }
    void SetStartOptions(const StartOptions& options) { startOptions = options; }

    void CheckForUpdates();
    wxString GetUserDir() const override { return userDir; }
    wxString GetProgramDir() const override { return programDir; }
    void SetExitCommand(const wxString& command) override { exitCommand = command; }
    wxString GetExitCommand() const { return exitCommand; }

    tracewiseFrame* GetMainFrame() const { return mainFrame; }
    WebUpdateDialog* GetUpdateChecker() const { return updateChecker; }

protected:
    // Where the program's own files are: the directory of the executable.
    virtual wxString FindProgramDir() const;
    // Starts the exit command without waiting for it.
    virtual void LaunchExitCommand(const wxString& command);

private:
    // Writes the settings file and lets the settings go; a failure is reported.
    void SaveSettings();
    // Tells the user of a problem: on the error output, in the log pane while
    // there is one, and in a message box unless the run is unattended.
    void Report(const wxString& message);

    wxString exitCommand;
    wxString userDir;
    wxString programDir;
    tracewiseFrame* mainFrame = nullptr;
    StartOptions startOptions;
    AutoPilot* autoPilot = nullptr;
    WebUpdateDialog* updateChecker = nullptr;
    int exitStatus = 0; // of a run that ends without a window (--update)
    int runStatus = 0;  // what OnRun returned: the process's exit status
};

wxDECLARE_APP(tracewiseApp);

// The running application, or nullptr where there is none (tests without one).
tracewiseApp* RunningApp();

// Appends the platform's path separator unless the path already ends in one.
wxString WithTrailingSeparator(const wxString& path);
