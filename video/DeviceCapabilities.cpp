/*
 * Picks the platform's back end at compile time; on Windows atoi reads the index, so a path
 * without a leading number means input 0.
 */
#include "video/DeviceCapabilities.h"

#include <cstdlib>

#include "video/DirectShowCameras.h"

std::vector<CameraMode> ListDeviceModes(const std::string& path)
{
#ifdef _WIN32
    return ListDirectShowModes(std::atoi(path.c_str()));
#else
    return ListV4L2Modes(path);
#endif
}

CameraControlRanges ListDeviceControls(const std::string& path)
{
#ifdef _WIN32
    return ListDirectShowControls(std::atoi(path.c_str()));
#else
    return ListV4L2Controls(path);
#endif
}
