#include <cstdlib>

#include <wx/init.h>

#include "app/tracewiseApp.h"

wxIMPLEMENT_APP_NO_MAIN(tracewiseApp);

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
