// Entry point of the GUI test programs: each runs with HOME pointing at a
// fresh temporary directory, so no test ever touches a real home, and with the
// application object initialised once for the whole process.
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include <gtest/gtest.h>
#include <wx/app.h>
#include <wx/debug.h>
#include <wx/filename.h>
#include <wx/init.h>
#include <wx/log.h>

#include "tests/support/GuiTestSupport.h"

// The program's own entry point defines this; the tests create a TestApp.
tracewiseApp& wxGetApp()
{
    return *static_cast<tracewiseApp*>(wxApp::GetInstance());
}

namespace {

void FailOnAssert(const wxString& file, int line, const wxString& func, const wxString& cond,
                  const wxString& msg)
{
    ADD_FAILURE() << "wx assertion at " << file << ":" << line << " in " << func << ": " << cond
                  << " " << msg;
}

bool HasArgument(int argc, char** argv, const char* argument)
{
    for (int i = 1; i < argc; ++i) {
        if (std::strcmp(argv[i], argument) == 0)
            return true;
    }
    return false;
}

} // namespace

int main(int argc, char** argv)
{
    testing::InitGoogleTest(&argc, argv);
    // Listing needs no display (the flag is gone from argv by now).
    if (GTEST_FLAG_GET(list_tests))
        return RUN_ALL_TESTS();

    // A test's child process shares its parent's home.
    const bool keeper = HasArgument(argc, argv, KEEP_OUTLINES_UNTIL_KILLED);
    const bool hung = HasArgument(argc, argv, CLOSE_WITH_THE_CAMERA_HUNG);
    const bool child = keeper || hung;
    char home[] = "/tmp/tracewise-test-home-XXXXXX";
    if (child && std::getenv("TRACEWISE_TEST_HOME") != nullptr)
        std::snprintf(home, sizeof home, "%s", std::getenv("TRACEWISE_TEST_HOME"));
    else if (mkdtemp(home) == nullptr)
        return 2;
    setenv("HOME", home, 1);
    setenv("XDG_CONFIG_HOME", (std::string(home) + "/.config").c_str(), 1);
    setenv("XDG_DATA_HOME", (std::string(home) + "/.local/share").c_str(), 1);
    setenv("NO_AT_BRIDGE", "1", 1);
    // The tests read the program's own texts; those that want another
    // language set it themselves.
    setenv("LC_ALL", "C.UTF-8", 1);
    unsetenv("LANGUAGE");

    int wxArgc = 1;
    char* wxArgv[] = {argv[0], nullptr};
    wxApp::SetInstance(new TestApp());
    if (!wxEntryStart(wxArgc, wxArgv))
        return 2;
    wxTheApp->SetAppName("tracewise");
    wxSetAssertHandler(FailOnAssert);
    // Messages logged outside a main window go to stderr, never to a message box.
    delete wxLog::SetActiveTarget(new wxLogStderr());

    if (keeper)
        KeepOutlinesUntilKilled(); // does not return
    if (hung) {
        CloseWithTheCameraHung();
        wxEntryCleanup();
        return 0;
    }

    const int result = RUN_ALL_TESTS();

    wxEntryCleanup();
    wxFileName::Rmdir(home, wxPATH_RMDIR_RECURSIVE);
    return result;
}
