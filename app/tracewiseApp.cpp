#include "app/tracewiseApp.h"

#include <cstdio>
#include <cstdlib>

#include <opencv2/core/utility.hpp>
#include <wx/cmdline.h>
#include <wx/fileconf.h>
#include <wx/filename.h>
#include <wx/image.h>
#include <wx/log.h>
#include <wx/msgdlg.h>
#include <wx/stdpaths.h>
#include <wx/utils.h>
#include <wx/crt.h>

#include "app/AutoPilot.h"
#include "app/Language.h"
#include "app/SettingsFile.h"
#include "app/tracewiseFrame.h"
#include "video/RunControl.h"
#include "update/UnattendedUpdate.h"
#include "update/UpdateCheck.h"

wxString WithTrailingSeparator(const wxString& path)
{
    if (!path.empty() && wxFileName::IsPathSeparator(path.Last()))
        return path;
    return path + wxFILE_SEP_PATH;
}

wxString tracewiseApp::FindProgramDir() const
{
    return wxFileName(wxStandardPaths::Get().GetExecutablePath()).GetPath();
}

void tracewiseApp::LaunchExitCommand(const wxString& command)
{
    wxExecute(command, wxEXEC_ASYNC);
}

void tracewiseApp::OnInitCmdLine(wxCmdLineParser& parser)
{
    wxApp::OnInitCmdLine(parser);
    DescribeStartOptions(parser);
}

bool tracewiseApp::OnCmdLineParsed(wxCmdLineParser& parser)
{
    if (!wxApp::OnCmdLineParsed(parser))
        return false;
    wxString error;
    if (!ReadStartOptions(parser, startOptions, error)) {
        parser.Usage();
        std::fprintf(stderr, "%s\n", error.utf8_str().data());
        return false;
    }
    return true;
}

bool tracewiseApp::OnInit()
{
    if (!wxApp::OnInit())
        return false;
    // A run without a person (a scheduled --update, an unattended
    // calibration or trace) must never wait for one: what is logged outside
    // the window's log pane goes to standard error, never to a message box.
    if (startOptions.update || startOptions.Unattended())
        delete wxLog::SetActiveTarget(new wxLogStderr());
    // A live frame's work is a millisecond or two: OpenCV's worker threads
    // would spend more time spinning while they wait for the next frame than
    // they save, so each frame is worked on by the thread that asks for it.
    // A lockstep run, which wants its frames as fast as they come, keeps them.
    if (!startOptions.Lockstep())
        cv::setNumThreads(0);
    // No window of this program handles idle events: after each of the
    // thirty pictures a second the toolkit would otherwise offer one to every
    // control.
    wxIdleEvent::SetMode(wxIDLE_PROCESS_SPECIFIED);

    userDir = WithTrailingSeparator(wxStandardPaths::Get().GetUserDataDir());
    programDir = WithTrailingSeparator(FindProgramDir());
    {
        wxLogNull quiet; // a directory that cannot be made is not fatal here
        wxFileName::Mkdir(userDir, 493, wxPATH_MKDIR_FULL);
    }

    wxString settingsProblem;
    delete wxConfigBase::Set(OpenSettingsFile(userDir + GetAppName() + ".ini", settingsProblem).release());

    ApplyUserLanguage(programDir, wxConfigBase::Get()->Read(LANGUAGE_KEY, wxEmptyString));
    if (startOptions.update) {
        // No window: the result is the exit status, the reason on stderr;
        // a scheduled installer batch runs at exit, as after the dialogs.
        wxString reason;
        exitStatus = RunUnattendedUpdate(reason);
        if (exitStatus == UPDATE_SCHEDULED)
            std::printf("An update was downloaded and is installed now that the program ends\n");
        else if (exitStatus == UPDATE_NONE_AVAILABLE)
            std::printf("No update is available\n");
        else
            // Narrow, as the log writes it: a wide write to a stream that
            // took narrow text is lost.
            std::fprintf(stderr, "tracewise: the update failed: %s\n", reason.utf8_str().data());
        std::fflush(stdout);
        CallAfter([this] { ExitMainLoop(); });
        return true;
    }
    wxInitAllImageHandlers();

    wxIcon icon;
    const wxString iconPath = programDir + "Resources" + wxFILE_SEP_PATH + "Bitmaps" +
                              wxFILE_SEP_PATH + "icon.ico";
    if (wxFileName::FileExists(iconPath)) {
        wxLogNull quiet; // an unreadable icon leaves the window without one
        icon.LoadFile(iconPath, wxBITMAP_TYPE_ICO);
    }

    mainFrame = new tracewiseFrame(nullptr, wxID_ANY, startOptions);
    mainFrame->Bind(wxEVT_DESTROY, [this](wxWindowDestroyEvent& event) {
        if (event.GetEventObject() == mainFrame)
            mainFrame = nullptr;
        event.Skip();
    });
    mainFrame->ShowWithMenus();
    SetTopWindow(mainFrame);
    if (icon.IsOk())
        mainFrame->SetIcon(icon);
    mainFrame->SetTitle(GetAppName());
    updateChecker = new WebUpdateDialog(mainFrame);
    updateChecker->SetJobRunning([this] { return mainFrame != nullptr && mainFrame->GetRunControl().IsRunning(); });
    if (!settingsProblem.empty())
        Report(settingsProblem);
    if (startOptions.Unattended())
        autoPilot = new AutoPilot(*mainFrame, startOptions);
    else
        updateChecker->CheckForUpdates(false);
    // Once the window is up: the question is about what it will show.
    if (!startOptions.Unattended()) {
        tracewiseFrame* frame = mainFrame;
        frame->CallAfter([frame] { frame->OfferRecovery(); });
    }
    return true;
}

void tracewiseApp::CheckForUpdates()
{
    if (updateChecker != nullptr)
        updateChecker->CheckForUpdates(true);
}

int tracewiseApp::OnRun()
{
    const int status = wxApp::OnRun();
    if (startOptions.update)
        runStatus = exitStatus;
    else if (autoPilot != nullptr && !(autoPilot->Finished() && autoPilot->Succeeded()))
        runStatus = 1;
    else
        runStatus = status;
    return runStatus;
}

int tracewiseApp::OnExit()
{
    delete autoPilot;
    autoPilot = nullptr;
    delete updateChecker;
    updateChecker = nullptr;
    if (!exitCommand.empty()) {
        LaunchExitCommand(exitCommand);
        exitCommand.clear();
    }
    SaveSettings();
    const int result = wxApp::OnExit();
    if (tracewiseFrame::VideoThreadLeftRunning()) {
        // The toolkit's clean-up would wait for that thread for as long as
        // it hangs. The machine was told to stop and the settings are
        // written: nothing is left to do but go.
        std::fflush(nullptr);
        std::_Exit(runStatus);
    }
    return result;
}

void tracewiseApp::SaveSettings()
{
    std::unique_ptr<wxConfigBase> config(wxConfigBase::Set(nullptr));
    auto* file = dynamic_cast<wxFileConfig*>(config.get());
    wxString error;
    if (file != nullptr && !SaveSettingsFile(*file, error))
        Report(wxString::Format(_("The settings could not be saved: %s"), error));
    wxLogNull quiet; // the closing write would only repeat a failure reported above
    config.reset();
}

void tracewiseApp::Report(const wxString& message)
{
    std::fprintf(stderr, "tracewise: %s\n", message.utf8_str().data());
    if (mainFrame != nullptr)
        wxLogWarning("%s", message);
    if (!startOptions.Unattended())
        wxMessageBox(message, GetAppName(), wxOK | wxICON_WARNING, mainFrame);
}

tracewiseApp* RunningApp()
{
    return dynamic_cast<tracewiseApp*>(wxTheApp);
}
