#include "video/PicCapture.h"

#include <cmath>

#include <wx/intl.h>

#include "util/LogQueue.h"
#include "video/DirectShowCameras.h"
#include "video/StreamPipeline.h"

namespace {

// How long a stream may take to open, and to send its next frame before the
// connection counts as lost.
constexpr int STREAM_OPEN_TIMEOUT_MS = 5000;
constexpr int STREAM_READ_TIMEOUT_MS = 2000;

} // namespace

PicCapture::~PicCapture()
{
    reader.reset();
    keeper.reset();
    controls.reset();
}

void PicCapture::ApplyControls(int exposureSlider, bool jobRunning)
{
    if (keeper)
        keeper->Apply(ControlChoices(), exposureSlider, jobRunning);
}

bool PicCapture::OpenDevice()
{
    switch (source.kind) {
    case CameraSource::Kind::Stream:
        // RTSP through GStreamer where it can, for its decoders' short delay.
        if (const auto pipeline = RtspPipeline(source.address, STREAM_OPEN_TIMEOUT_MS, STREAM_READ_TIMEOUT_MS)) {
            if (open(*pipeline, cv::CAP_GSTREAMER))
                return true;
        }
        return open(source.address, cv::CAP_FFMPEG,
                    {cv::CAP_PROP_OPEN_TIMEOUT_MSEC, STREAM_OPEN_TIMEOUT_MS, cv::CAP_PROP_READ_TIMEOUT_MSEC,
                     STREAM_READ_TIMEOUT_MS});
    case CameraSource::Kind::Device:
        return OpenV4L2(source.address, [this] { return open(source.address, cv::CAP_V4L2); });
    case CameraSource::Kind::Index:
        break;
    }
#ifdef _WIN32
    // DirectShow: the back end of OpenCV's that builds with MinGW.
    if (!mode)
        mode = ChooseDefaultMode(ListDirectShowModes(source.index));
    if (!open(source.index, cv::CAP_DSHOW))
        return false;
    AdoptControls(OpenDirectShowControls(source.index));
    return true;
#else
    return OpenV4L2("/dev/video" + std::to_string(source.index), [this] { return open(source.index, cv::CAP_V4L2); });
#endif
}

bool PicCapture::OpenV4L2(const std::string& path, const std::function<bool()>& openDevice)
{
    // With no mode chosen, the one worth taking of those the device offers.
    if (!mode)
        mode = ChooseDefaultMode(ListV4L2Modes(path));
    if (!openDevice())
        return false;
    AdoptControls(OpenV4L2Controls(path));
    return true;
}

void PicCapture::AdoptControls(std::unique_ptr<CameraControlDevice> device)
{
    keeper.reset();
    controls = std::move(device);
    if (controls)
        keeper = std::make_unique<CameraControlKeeper>(*controls);
}

bool PicCapture::OpenCamera()
{
    OpenDevice();
    if (!isOpened())
        return false;
    if (source.kind == CameraSource::Kind::Stream) {
        // A stream sends what it sends: nothing to ask of it, and every
        // frame is read as it comes.
        reader = std::make_unique<NewestFrameReader>([this](cv::Mat& frame) { return cv::VideoCapture::read(frame); });
        return true;
    }

    // A frame waits in the driver's queue no longer than it must.
    set(cv::CAP_PROP_BUFFERSIZE, 1);
    if (mode && mode->format.size() == 4)
        set(cv::CAP_PROP_FOURCC, cv::VideoWriter::fourcc(mode->format[0], mode->format[1], mode->format[2],
                                                         mode->format[3]));
    set(cv::CAP_PROP_FRAME_WIDTH, mode ? mode->width : 640);
    set(cv::CAP_PROP_FRAME_HEIGHT, mode ? mode->height : 480);
    set(cv::CAP_PROP_FPS, mode ? mode->fps : 30);
    set(cv::CAP_PROP_AUTO_EXPOSURE, 0);

    if (set(cv::CAP_PROP_EXPOSURE, -1) && get(cv::CAP_PROP_EXPOSURE) == -1 &&
        set(cv::CAP_PROP_EXPOSURE, -5) && get(cv::CAP_PROP_EXPOSURE) == -5) {
        QueueLogText(_("Camera supports hardware exposure control"));
    }
    return true;
}

bool PicCapture::read(cv::OutputArray image)
{
    if (!reader)
        return cv::VideoCapture::read(image);
    cv::Mat frame;
    long long arrivedUs = 0;
    if (!reader->TakeNewer(frame, arrivedUs, STREAM_READ_TIMEOUT_MS))
        return false;
    frame.copyTo(image);
    return true;
}

bool PicCapture::set(int propId, double value)
{
    return reader ? false : cv::VideoCapture::set(propId, value);
}

bool PicCapture::ReadStamped(cv::Mat& frame, const Clock& clock, long long& capturedUs)
{
    if (reader) {
        // Stamped as it arrived, on the real clock the hardware runs on.
        long long arrivedUs = 0;
        const bool got = reader->TakeNewer(frame, arrivedUs, STREAM_READ_TIMEOUT_MS);
        capturedUs = clock.IsLockstep() ? clock.NowUs() : arrivedUs;
        return got;
    }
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
