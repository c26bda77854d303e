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
    bool cameraGiven = false;   // --camera: this run's camera instead of the setting's
    std::string cameraSource;
    VirtualCameraOptions camera;
    std::string sceneFile;      // empty: the built-in scene
    double scenePixelsPerUnit = 10;
    std::string usbcncFolder;   // non-empty: the USBCNC library's folder, not the registry's

    // Unattended runs: calibrate (and trace) as a user would, then exit.
    bool autoCalibrate = false;
    std::string autoTraceFile;  // non-empty: trace and save the outline here
    bool update = false;        // check, download and schedule an update, no window
    bool markGiven = false;
    double markX = 0, markY = 0;
    bool startGiven = false;
    double startX = 0, startY = 0;
    double timeoutSeconds = 300;
    double soakMinutes = 0;     // > 0: trace again and again for this long
    bool findHoles = false;     // after the trace, find and keep every hole of the part
    double saveOffset = 0;      // machine units every saved outline grows by
    bool realTime = false;      // an unattended simulated run paced by the wall clock

    bool UsesVirtualCamera() const { return simulate || virtualCamera; }
    bool Unattended() const { return autoCalibrate || !autoTraceFile.empty(); }
    // An unattended simulated run steps its world in lockstep on simulated
    // time; what a person watches moves at machine speed, on the wall clock.
    bool Lockstep() const { return simulate && Unattended() && !realTime; }
};

// Describes the options to the parser, and reads them back; false with a
// message when a value is malformed.
void DescribeStartOptions(wxCmdLineParser& parser);
bool ReadStartOptions(const wxCmdLineParser& parser, StartOptions& options, wxString& error);
