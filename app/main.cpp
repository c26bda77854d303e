#include <cstdio>
#include <cstdlib>

#include <wx/debug.h>
#include <wx/init.h>
#ifdef _WIN32
#include <windows.h>
#endif

#include "app/tracewiseApp.h"

wxIMPLEMENT_APP_NO_MAIN(tracewiseApp);

namespace {

#ifdef NDEBUG
// In a release build a failed check of the toolkit's is said on standard
// error and the program goes on: trapping (which a Windows without a
// debugger turns into an unhandled breakpoint) would end it, machine link
// and drawing with it, over what is mostly a harmless slip.
void SayAssertion(const wxString& file, int line, const wxString& function, const wxString& condition,
                  const wxString& message)
{
    std::fprintf(stderr, "tracewise: a check failed at %s:%d in %s: %s %s\n", file.utf8_str().data(), line,
                 function.utf8_str().data(), condition.utf8_str().data(), message.utf8_str().data());
}
#endif

void InstallAssertHandler()
{
#ifdef NDEBUG
    wxSetAssertHandler(SayAssertion);
#endif
}

} // namespace

#ifdef _WIN32
// wxWidgets reads the command line itself, in full Unicode.
int WINAPI WinMain(HINSTANCE instance, HINSTANCE previous, LPSTR, int show)
{
    InstallAssertHandler();
    return wxEntry(instance, previous, nullptr, show);
}
#else
int main(int argc, char** argv)
{
#if defined(__linux__)
    // The program draws with cairo and never with OpenGL; without this the
    // toolkit loads the OpenGL driver at start-up (with Mesa some 50 MB)
    // only to look at its visuals. A user's own setting is kept.
    setenv("GDK_GL", "disable", 0);
#endif
    InstallAssertHandler();
    return wxEntry(argc, argv);
}
#endif
