// The camera: OpenCV's capture object, opened on device 0 with the sizes,
// rate and exposure settings the program asks for.
#pragma once

#include <opencv2/videoio.hpp>

#include "util/Clock.h"

class PicCapture : public cv::VideoCapture
{
public:
    PicCapture() = default;
    ~PicCapture() override = default;

    // Opens device 0, requests 640 x 480 at 30 frames per second with manual
    // exposure, and probes whether the camera takes exposure commands.
    bool OpenCamera();

    // Reads the next frame and the time it was captured, on clock: the
    // driver's own stamp of the frame where it keeps one on the same clock
    // (V4L2 stamps each buffer on the monotonic clock as the frame arrives),
    // else the time the frame was handed over. False when no frame came.
    virtual bool ReadStamped(cv::Mat& frame, const Clock& clock, long long& capturedUs);

    // The driver's stamp (in milliseconds) when it is on clock and recent,
    // else the time now: a stamp of another clock or from long ago is no
    // capture time.
    static long long ChooseCaptureTime(double driverStampMs, long long nowUs);

protected:
    // The device the camera is opened on; a camera rendered by the program
    // overrides this and needs no device.
    virtual bool OpenDevice();
};
