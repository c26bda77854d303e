// The camera: OpenCV's capture object, opened on device 0 with the sizes,
// rate and exposure settings the program asks for.
#pragma once

#include <opencv2/videoio.hpp>

class PicCapture : public cv::VideoCapture
{
public:
    PicCapture() = default;
    ~PicCapture() override = default;

    // Opens device 0, requests 640 x 480 at 30 frames per second with manual
    // exposure, and probes whether the camera takes exposure commands.
    bool OpenCamera();

protected:
    // The device the camera is opened on; a camera rendered by the program
    // overrides this and needs no device.
    virtual bool OpenDevice();
};
