// What the system says of the key or mouse button a jog is held by, asked
// every time the jog would be renewed: a release the window never received
// (it went to another window, or was lost) must not leave the jog running.
#pragma once

enum class InputState
{
    Down,
    Up,
    // The system cannot tell (a key under Wayland): only the key's own
    // repeats show that it is held.
    Unknown
};

// A key by its wx key code.
InputState KeyState(int keyCode);
InputState LeftButtonState();
