// What a device in the list ListCameraDevices gives offers, by its path:
// asked of V4L2 on Linux and of DirectShow on Windows, where the path is the
// input's index. Free of wx.
#pragma once

#include <string>
#include <vector>

#include "video/CameraControls.h"
#include "video/CameraModes.h"

std::vector<CameraMode> ListDeviceModes(const std::string& path);
CameraControlRanges ListDeviceControls(const std::string& path);
