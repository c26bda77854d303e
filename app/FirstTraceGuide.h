// The road to a first traced outline, as the window shows it until the user
// has kept one: what is missing (a camera, the machine connection) and the
// next step, worked out from what the program knows now. Free of windows.
#pragma once

#include <vector>

#include <wx/string.h>

struct GuideState
{
    bool cameraOpen = false;
    bool machineConnected = false;
    bool calibrated = false;
    bool edgeFollowing = false; // the mode picked
    bool running = false;
};

// The lines to show, what is missing first.
std::vector<wxString> GuideLines(const GuideState& state);

// Whether the guide is still shown at start ("/Guide/Done" is set once an
// outline was kept, and cleared by Help, "Getting started").
constexpr const char* GUIDE_DONE_KEY = "/Guide/Done";
