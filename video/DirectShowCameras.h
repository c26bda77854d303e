// The cameras DirectShow offers on Windows: the video inputs by their
// friendly names, in the system device enumerator's order (the order
// OpenCV's DirectShow back end numbers them in, so a camera's place in the
// list is the index it is opened by); the modes each one's capture pin
// offers (IAMStreamConfig); and its controls: exposure and focus through
// IAMCameraControl, gain and white balance through IAMVideoProcAmp. Off
// Windows there are none. The step from a pin's capabilities to modes is
// free of Windows and tested everywhere.
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "video/CameraControls.h"
#include "video/CameraModes.h"
#include "video/CameraSource.h"

// One media type a capture pin offers: its four-character code, size and the
// frame intervals it takes, in DirectShow's 100-nanosecond units.
struct StreamCapability
{
    std::string format;
    int width = 0;
    int height = 0;
    long long minInterval = 0; // the fastest
    long long maxInterval = 0; // the slowest
};

// The modes a pin's capabilities make, largest first, then fastest: each
// size at its fastest rate and at the usual rates down to its slowest.
// Media types a pin lists twice are one mode.
std::vector<CameraMode> ModesFromCapabilities(const std::vector<StreamCapability>& capabilities);

// The four-character code of a video subtype: a FOURCC subtype carries it in
// its first field (MJPG, YUY2, NV12); the uncompressed RGB subtypes, whose
// fields are no code, are named as OpenCV names them (RGB24 "BGR3" and
// RGB32 "BGR4"). Empty for a subtype of neither kind.
std::string SubtypeFourcc(unsigned long first, bool fourccFamily, bool rgb24, bool rgb32);

// The video inputs, each with its index as its path ("0", "1").
std::vector<CameraDevice> ListDirectShowCameras();
std::vector<CameraMode> ListDirectShowModes(int index);
// The controls of the input with the index (a filter of its own beside the
// capture's: a camera's settings go to the device whichever filter sets
// them); none when it has neither interface or cannot be made.
std::unique_ptr<CameraControlDevice> OpenDirectShowControls(int index);
CameraControlRanges ListDirectShowControls(int index);
