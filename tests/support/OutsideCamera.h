// The camera of tools/outside-camera run as a process of its own beside a
// test: it follows LinuxCNC's position and serves MJPEG on loopback. Ends
// with the object.
#pragma once

#include <string>
#include <vector>

#include <opencv2/core.hpp>

#include "video/VirtualScene.h"

class OutsideCamera
{
public:
    // Writes the scene where the camera reads it and starts the camera with
    // the given extra arguments; Url() is empty when it did not start.
    OutsideCamera(const VirtualScene& scene, const std::vector<std::string>& arguments);
    ~OutsideCamera();
    OutsideCamera(const OutsideCamera&) = delete;
    OutsideCamera& operator=(const OutsideCamera&) = delete;

    const std::string& Url() const { return url; }
    // What the camera printed besides its address, for a failing test.
    const std::string& Output() const { return output; }

private:
    int pid = -1;
    int outputFd = -1;
    std::string folder;
    std::string url;
    std::string output;
};

// The moment the camera encoded a frame, on the monotonic clock, in
// microseconds: the stamp --stamp draws into its top rows. False when the
// frame holds none (a block neither dark nor bright).
bool ReadFrameStamp(const cv::Mat& frame, long long& micros);
