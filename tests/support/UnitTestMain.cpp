// Entry point of the tests that need no display: the toolkit's base library
// is initialised (timers, threads, strings) without any window.
#include <gtest/gtest.h>
#include <wx/init.h>
#include <wx/log.h>

int main(int argc, char** argv)
{
    testing::InitGoogleTest(&argc, argv);
    wxInitializer toolkit;
    if (!toolkit.IsOk())
        return 2;
    wxLog::SetActiveTarget(new wxLogStderr());
    return RUN_ALL_TESTS();
}
