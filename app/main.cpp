#include <cstdlib>

#include <wx/init.h>
#ifdef _WIN32
#include <windows.h>
#endif

#include "app/tracewiseApp.h"

wxIMPLEMENT_APP_NO_MAIN(tracewiseApp);

#ifdef _WIN32
// wxWidgets reads the command line itself, in full Unicode.
int WINAPI WinMain(HINSTANCE instance, HINSTANCE previous, LPSTR, int show)
{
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
    return wxEntry(argc, argv);
}
#endif
