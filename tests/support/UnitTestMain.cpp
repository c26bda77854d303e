// Entry point of the tests that need no display: the toolkit's base library
// is initialised (timers, threads, strings) without any window.
#include <cstdlib>

#include <gtest/gtest.h>
#include <opencv2/core/utility.hpp>
#include <wx/init.h>
#include <wx/log.h>

int main(int argc, char** argv)
{
    testing::InitGoogleTest(&argc, argv);
    wxInitializer toolkit;
    if (!toolkit.IsOk())
        return 2;
    wxLog::SetActiveTarget(new wxLogStderr());
#if defined(__SANITIZE_THREAD__)
    // OpenCV's worker pool (TBB, not instrumented) allocates in its workers
    // what the calling thread frees once the work has joined: a handover
    // ThreadSanitizer cannot see. OpenCV works on the calling thread here,
    // as it does in the program's window.
    cv::setNumThreads(0);
#endif
    const int result = RUN_ALL_TESTS();
#if defined(__SANITIZE_THREAD__)
    // The toolkit's thread module destroys its internal mutexes at exit, after
    // the threads that used them; that ordering is not visible to
    // ThreadSanitizer (uninstrumented library). Leave without destroying
    // them; every test has run and reported by now.
    std::_Exit(result);
#endif
    return result;
}
