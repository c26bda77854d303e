#include "controls/HeldInput.h"

#include <wx/utils.h>

InputState KeyState(int keyCode)
{
#ifdef __WXGTK__
    // GTK answers for keys other than the modifiers only on X11.
    if (wxGetDisplayInfo().type != wxDisplayX11)
        return InputState::Unknown;
#endif
    return wxGetKeyState(static_cast<wxKeyCode>(keyCode)) ? InputState::Down : InputState::Up;
}

InputState LeftButtonState()
{
    return wxGetMouseState().LeftIsDown() ? InputState::Down : InputState::Up;
}
