#include "video/PicCapture.h"

#include <cmath>

#include <wx/intl.h>

#include "util/LogQueue.h"

bool PicCapture::OpenDevice()
{
    switch (source.kind) {
    case CameraSource::Kind::Stream:
        return open(source.address, cv::CAP_FFMPEG);
    case CameraSource::Kind::Device:
        return open(source.address, cv::CAP_V4L2);
    case CameraSource::Kind::Index:
        break;
    }
#ifdef _WIN32
    // DirectShow: the back end of OpenCV's that builds with MinGW.
    return open(source.index, cv::CAP_DSHOW);
#else
    return open(source.index, cv::CAP_V4L2);
#endif
}

bool PicCapture::OpenCamera()
{
    OpenDevice();
    if (!isOpened())
        return false;
    if (source.kind == CameraSource::Kind::Stream)
        return true; // a stream sends what it sends: nothing to ask of it

    // A frame waits in the driver's queue no longer than it must.
    set(cv::CAP_PROP_BUFFERSIZE, 1);
    set(cv::CAP_PROP_FRAME_WIDTH, 640);
    set(cv::CAP_PROP_FRAME_HEIGHT, 480);
    set(cv::CAP_PROP_FPS, 30);
    set(cv::CAP_PROP_AUTO_EXPOSURE, 0);

    if (set(cv::CAP_PROP_EXPOSURE, -1) && get(cv::CAP_PROP_EXPOSURE) == -1 &&
        set(cv::CAP_PROP_EXPOSURE, -5) && get(cv::CAP_PROP_EXPOSURE) == -5) {
        QueueLogText(_("Camera supports hardware exposure control"));
    }
    return true;
}

bool PicCapture::ReadStamped(cv::Mat& frame, const Clock& clock, long long& capturedUs)
{
    const bool got = read(frame) && !frame.empty();
#ifdef _WIN32
    // Windows' back ends give the stream's own position, not a time on our clock.
    const double driverStampMs = 0.0;
#else
    // A stream's position is its own time line, not a time on our clock.
    const double driverStampMs =
        clock.IsLockstep() || source.kind == CameraSource::Kind::Stream ? 0.0 : get(cv::CAP_PROP_POS_MSEC);
#endif
    capturedUs = ChooseCaptureTime(driverStampMs, clock.NowUs());
    return got;
}

long long PicCapture::ChooseCaptureTime(double driverStampMs, long long nowUs)
{
    // A frame waits in the driver's queue for a few frame periods at most.
    constexpr long long MAX_QUEUED_US = 1000000;
    if (!(driverStampMs > 0) || driverStampMs > 1e15)
        return nowUs;
    const long long stampUs = std::llround(driverStampMs * 1000.0);
    return stampUs <= nowUs && nowUs - stampUs <= MAX_QUEUED_US ? stampUs : nowUs;
}
