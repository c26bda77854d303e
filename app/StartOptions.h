// How the program was asked to start: with the configured machine link and
// camera, or with the simulated machine and the virtual camera.
#pragma once

#include <string>

#include <wx/string.h>

#include "video/VirtualCamera.h"

class wxCmdLineParser;

struct StartOptions
{
    bool simulate = false;      // simulated machine and virtual camera
    bool virtualCamera = false; // virtual camera over the configured link
    VirtualCameraOptions camera;
    std::string sceneFile;      // empty: the built-in scene
    double scenePixelsPerUnit = 10;

    bool UsesVirtualCamera() const { return simulate || virtualCamera; }
};

// Describes the options to the parser, and reads them back; false with a
// message when a value is malformed.
void DescribeStartOptions(wxCmdLineParser& parser);
bool ReadStartOptions(const wxCmdLineParser& parser, StartOptions& options, wxString& error);
