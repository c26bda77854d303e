/*
 * Runs the whole program inside a test process and replaces what would otherwise need a user. A
 * start writes the settings file and sets the start options before OnInit; a stop closes the main
 * window and waits for it to go before OnExit. No main loop runs, so events are handled only while
 * PumpEvents or PumpUntil is called. All of it works on one shared application object, whose start
 * options last until StopSimulation resets them. Two functions are the bodies of child processes,
 * which report to their parent by a word on standard output.
 */
#include "tests/support/GuiTestSupport.h"

#include <chrono>
#include <cstdlib>
#include <cstdio>
#include <string>
#include <thread>
#include <vector>

#include <fcntl.h>
#include <spawn.h>

#include <wx/utils.h>
#include <wx/fileconf.h>
#include <wx/filename.h>
#include <wx/menu.h>
#include <wx/msgdlg.h>
#include <wx/stdpaths.h>
#include <wx/wfstream.h>

#include "app/tracewiseFrame.h"
#include "video/VirtualCamera.h"

extern char** environ;

// An empty override means that the program's own search is used.
wxString TestApp::FindProgramDir() const
{
    if (!programDirOverride.empty())
        return programDirOverride;
    return tracewiseApp::FindProgramDir();
}

// The command is only recorded, not run. It is stored before the callback, which can therefore
// already find it in the list.
void TestApp::LaunchExitCommand(const wxString& command)
{
    launched.push_back(command);
    if (onLaunch)
        onLaunch();
}

// The cast holds because the test programs' main installs a TestApp as the application object.
TestApp& GetTestApp()
{
    return static_cast<TestApp&>(wxGetApp());
}

// Creates the folder when it is missing, parents included. 493 is octal 0755: 7 * 64 + 5 * 8 + 5.
wxString TestUserDir()
{
    const wxString dir = WithTrailingSeparator(wxStandardPaths::Get().GetUserDataDir());
    if (!wxFileName::DirExists(dir))
        wxFileName::Mkdir(dir, 493, wxPATH_MKDIR_FULL);
    return dir;
}

wxString TestSettingsFile()
{
    return TestUserDir() + wxTheApp->GetAppName() + ".ini";
}

void WriteSettingsFile(const wxString& text)
{
    wxFileName::Mkdir(TestUserDir(), 493, wxPATH_MKDIR_FULL);
    // Opening the stream empties an existing file, so the text replaces all earlier settings.
    wxFileOutputStream out(TestSettingsFile());
    const wxScopedCharBuffer utf8 = text.utf8_str();
    out.Write(utf8.data(), utf8.length());
}

// Opens the file afresh, so it shows what has reached the disk and not what the running program
// still holds in memory.
wxString ReadStoredSetting(const wxString& key, const wxString& fallback)
{
    wxFileConfig stored(wxEmptyString, wxEmptyString, TestSettingsFile(), wxEmptyString,
                        wxCONFIG_USE_LOCAL_FILE, wxConvAuto());
    return stored.Read(key, fallback);
}

tracewiseFrame* StartProgram()
{
    if (!wxGetApp().OnInit())
        return nullptr;
    PumpEvents(50);
    return wxGetApp().GetMainFrame();
}

void StopProgram()
{
    // A forced close cannot be vetoed by the window. wxWidgets destroys a closed frame later, from
    // the event loop, so events are pumped before OnExit. After five seconds OnExit runs in either
    // case.
    if (tracewiseFrame* frame = wxGetApp().GetMainFrame())
        frame->Close(true);
    PumpUntil([] { return wxGetApp().GetMainFrame() == nullptr; }, 5000);
    wxGetApp().OnExit();
    // Outlines a test left in the drawing are not offered to the next one.
    if (wxFileName::FileExists(TestUserDir() + "recovery.dxf"))
        wxRemoveFile(TestUserDir() + "recovery.dxf");
}

StartOptions SimulationOptions()
{
    StartOptions options;
    options.simulate = true;
    return options;
}

tracewiseFrame* StartSimulation(const wxString& settings, StartOptions options)
{
    // The old file goes first, so an empty settings text means a start without stored settings,
    // not with those of the previous test.
    wxRemoveFile(TestSettingsFile());
    if (!settings.empty())
        WriteSettingsFile(settings);
    wxGetApp().SetStartOptions(options);
    return StartProgram();
}

void StopSimulation()
{
    if (wxGetApp().GetMainFrame() != nullptr)
        StopProgram();
    // The options are reset even when the window is already gone, so that they do not reach the
    // next test.
    wxGetApp().SetStartOptions(StartOptions());
}

void KeepOutlinesUntilKilled()
{
    tracewiseFrame* frame = StartSimulation(wxEmptyString);
    for (int size : {10, 20}) {
        auto* square = new PointData();
        for (const Coord2D& p : {Coord2D(0, 0), Coord2D(size, 0), Coord2D(size, size), Coord2D(0, size)})
            square->Append(p);
        square->closed = true;
        frame->AddToDrawing(square);
    }
    std::printf("kept\n");
    // Output to a file is buffered, and this process never ends by itself, so without the flush
    // the parent would not see the word.
    std::fflush(stdout);
    for (;;)
        PumpEvents(100);
}

// Runs at least one round, even for zero milliseconds. Idle work is called by hand since no main
// loop does it, and the short sleep keeps the wait from taking a whole core.
void PumpEvents(int milliseconds)
{
    const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(milliseconds);
    do {
        wxTheApp->ProcessPendingEvents();
        wxTheApp->Yield(true);
        wxTheApp->ProcessIdle();
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
    } while (std::chrono::steady_clock::now() < end);
}

// The condition is tried before the clock, so one that already holds succeeds even with no time
// allowed.
bool PumpUntil(const std::function<bool()>& condition, int timeoutMs)
{
    const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
    while (!condition()) {
        if (std::chrono::steady_clock::now() >= end)
            return false;
        PumpEvents(5);
    }
    return true;
}

DialogRecorder::DialogRecorder(int code) : answer(code)
{
    Register();
}

DialogRecorder::~DialogRecorder()
{
    Unregister();
}

// A wxWidgets modal hook: an answer other than wxID_NONE becomes the dialog's result, and the
// dialog is not shown. Each call adds to both lists, so a message and its caption share an index.
int DialogRecorder::Enter(wxDialog* dialog)
{
    if (onEnter)
        onEnter(dialog);
    if (auto* box = dynamic_cast<wxMessageDialog*>(dialog))
        messages.push_back(box->GetMessage());
    else
        messages.push_back(dialog->GetTitle());
    captions.push_back(dialog->GetTitle());
    return answer;
}

void DialogRecorder::Exit(wxDialog*) {}

void CloseWithTheCameraHung()
{
    tracewiseFrame* frame = StartSimulation(wxEmptyString);
    // The camera is hung only once the video thread exists and has had time to run, so that the
    // close below meets a hang in the middle of work.
    PumpUntil([frame] { return frame->GetVideoThread() != nullptr; }, 5000);
    PumpEvents(300);
    frame->GetCameraRig()->SetHung(true);
    PumpEvents(300);
    std::printf("hung\n");
    std::fflush(stdout);
    StopProgram();
}

// Starts this same executable with one argument and its standard output sent to a file. Returns
// the child's process id, which the caller has to wait for, or -1 if the start failed.
int SpawnThisTestProgram(const char* argument, const wxString& output)
{
    const std::string outputPath = output.utf8_string();
    const std::string homeVariable = std::string("TRACEWISE_TEST_HOME=") + std::getenv("HOME");
    std::vector<char*> environment;
    for (char** e = environ; *e != nullptr; ++e)
        environment.push_back(*e);
    // Only the pointer is stored, so homeVariable has to live until after the spawn. It lets the
    // child use this process's home instead of making its own.
    environment.push_back(const_cast<char*>(homeVariable.c_str()));
    environment.push_back(nullptr);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 1, outputPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    char program[] = "/proc/self/exe";
    std::string copy = argument;
    char* arguments[] = {program, copy.data(), nullptr};
    pid_t child = -1;
    if (posix_spawn(&child, program, &actions, nullptr, arguments, environment.data()) != 0)
        child = -1;
    posix_spawn_file_actions_destroy(&actions);
    return child;
}

void ChooseMenuItem(tracewiseFrame* frame, wxMenuItem* item)
{
    // A checkable item is set on before the event, as a handler may read its state. This never
    // switches one off.
    if (item->IsCheckable())
        item->Check(true);
    wxCommandEvent event(wxEVT_MENU, item->GetId());
    event.SetEventObject(frame);
    frame->ProcessWindowEvent(event);
}

void SaveWindowShot(wxWindow* window, const wxString& name)
{
    wxString folder;
    if (!wxGetEnv("TRACEWISE_SHOTS", &folder) || folder.empty())
        return;
    // The picture is cut out of the whole screen, so a window lying above this one would be in it.
    // The pause lets the painting reach the screen.
    window->Raise();
    window->Update();
    PumpEvents(300);
    const wxRect rect = window->GetScreenRect();
    // The X server's own picture of the screen, as a user would see it.
    wxExecute(wxString::Format("import -window root -crop %dx%d+%d+%d %s/%s.png", rect.width, rect.height,
                               rect.x, rect.y, folder, name),
              wxEXEC_SYNC);
}
