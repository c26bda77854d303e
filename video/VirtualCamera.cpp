#include "video/VirtualCamera.h"

#include <cmath>
#include <thread>

#include <opencv2/imgproc.hpp>

#include "machine/PeriodicSampler.h"

namespace {
constexpr int SUPERSAMPLE = 2;
constexpr auto HISTORY_SPAN = std::chrono::seconds(3);
} // namespace

VirtualCameraRig::VirtualCameraRig(VirtualScene sceneData, VirtualCameraOptions cameraOptions,
                                   PositionSource positionSource)
    : scene(std::move(sceneData)), options(cameraOptions), source(std::move(positionSource))
{
}

std::unique_ptr<PicCapture> VirtualCameraRig::Connect()
{
    return std::make_unique<VirtualCamera>(*this);
}

void VirtualCameraRig::SetFrameSize(int width, int height)
{
    std::lock_guard<std::mutex> guard(optionsLock);
    options.width = width;
    options.height = height;
}

VirtualCameraOptions VirtualCameraRig::GetOptions() const
{
    std::lock_guard<std::mutex> guard(optionsLock);
    return options;
}

VirtualCamera::VirtualCamera(VirtualCameraRig& cameraRig) : rig(cameraRig), options(cameraRig.GetOptions())
{
    // A radial fall-off towards the corners.
    cv::Mat factors(options.height, options.width, CV_32FC1);
    const double cx = (options.width - 1) / 2.0, cy = (options.height - 1) / 2.0;
    const double corner = cx * cx + cy * cy;
    for (int i = 0; i < options.height; ++i) {
        float* row = factors.ptr<float>(i);
        for (int j = 0; j < options.width; ++j) {
            const double r2 = ((j - cx) * (j - cx) + (i - cy) * (i - cy)) / corner;
            row[j] = static_cast<float>(1.0 - options.vignetting * r2);
        }
    }
    cv::merge(std::vector<cv::Mat>{factors, factors, factors}, vignette);
    RecordPosition();
    sampler = std::make_unique<PeriodicSampler>([this] { RecordPosition(); }, std::chrono::milliseconds(1));
}

VirtualCamera::~VirtualCamera()
{
    sampler.reset();
}

bool VirtualCamera::OpenDevice()
{
    opened = rig.IsOnline();
    nextFrame = std::chrono::steady_clock::now();
    return opened;
}

void VirtualCamera::RecordPosition()
{
    const Sample sample{std::chrono::steady_clock::now(), rig.ReadPosition()};
    std::lock_guard<std::mutex> guard(historyLock);
    history.push_back(sample);
    while (!history.empty() && sample.time - history.front().time > HISTORY_SPAN)
        history.pop_front();
}

Coord3D VirtualCamera::PositionAt(std::chrono::steady_clock::time_point when)
{
    std::lock_guard<std::mutex> guard(historyLock);
    if (history.empty())
        return rig.ReadPosition();
    // The newest sample taken at or before `when`; the oldest if none is.
    for (auto it = history.rbegin(); it != history.rend(); ++it) {
        if (it->time <= when)
            return it->position;
    }
    return history.front().position;
}

void VirtualCamera::Render(const Coord3D& position, cv::Mat& frame)
{
    const VirtualScene& scene = rig.GetScene();
    const double k = scene.pixelsPerUnit;
    const double s = options.pixelsPerUnit;
    const double a = options.angleDegrees * M_PI / 180.0;
    const double c = std::cos(a), sn = std::sin(a);
    const double cx = options.width / 2, cy = options.height / 2;
    const cv::Point2d at = scene.ToPicture(position.x, position.y);

    // Scene picture point seen at camera offset (px, py):
    //   sx = at.x + (k/s)(cos a px - sin a py), sy = at.y + (k/s)(sin a px + cos a py)
    // evaluated on a grid SUPERSAMPLE times finer, whose pixel (u, v) is
    // camera coordinate (u + 0.5) / SUPERSAMPLE - 0.5.
    const double r = k / s;
    const double step = 1.0 / SUPERSAMPLE, offset = 0.5 / SUPERSAMPLE - 0.5;
    cv::Matx23d m(r * c * step, -r * sn * step, at.x + r * (c * (offset - cx) - sn * (offset - cy)),
                  r * sn * step, r * c * step, at.y + r * (sn * (offset - cx) + c * (offset - cy)));
    cv::warpAffine(scene.image, supersampled, m,
                   cv::Size(options.width * SUPERSAMPLE, options.height * SUPERSAMPLE),
                   cv::INTER_LINEAR | cv::WARP_INVERSE_MAP, cv::BORDER_CONSTANT, scene.background);
    cv::resize(supersampled, work, cv::Size(options.width, options.height), 0, 0, cv::INTER_AREA);

    work.convertTo(work, CV_32FC3, gain);
    cv::multiply(work, vignette, work);
    if (options.noiseSigma > 0) {
        noise.create(work.size(), CV_32FC3);
        cv::randn(noise, cv::Scalar::all(0), cv::Scalar::all(options.noiseSigma));
        work += noise;
    }
    work.convertTo(frame, CV_8UC3);
}

bool VirtualCamera::read(cv::OutputArray image)
{
    const auto period = std::chrono::duration_cast<std::chrono::steady_clock::duration>(
        std::chrono::duration<double>(1.0 / std::max(options.fps, 1.0)));
    if (!opened || !rig.IsOnline()) {
        // An unplugged camera answers after about a frame period, with nothing.
        std::this_thread::sleep_for(period);
        image.release();
        return false;
    }
    const auto now = std::chrono::steady_clock::now();
    if (nextFrame < now - period)
        nextFrame = now; // fell behind: deliver at once and pace from here
    std::this_thread::sleep_until(nextFrame);
    const auto delivered = nextFrame;
    nextFrame += period;

    // The frame leaves when it is rendered: it shows the position the machine
    // had the latency before that moment.
    const auto shownAt = delivered - std::chrono::duration_cast<std::chrono::steady_clock::duration>(
                                         std::chrono::duration<double>(options.latencyMs / 1000.0 - renderSeconds));
    cv::Mat frame;
    const auto renderStart = std::chrono::steady_clock::now();
    Render(PositionAt(shownAt), frame);
    const double took = std::chrono::duration<double>(std::chrono::steady_clock::now() - renderStart).count();
    renderSeconds += (took - renderSeconds) / 8;
    image.assign(frame);
    return true;
}

cv::VideoCapture& VirtualCamera::operator>>(cv::Mat& image)
{
    read(image);
    return *this;
}

bool VirtualCamera::set(int propId, double value)
{
    switch (propId) {
    case cv::CAP_PROP_FRAME_WIDTH:
    case cv::CAP_PROP_FRAME_HEIGHT:
        return true; // accepted; the sensor delivers its own size
    case cv::CAP_PROP_FPS:
        requestedFps = value;
        return true;
    case cv::CAP_PROP_AUTO_EXPOSURE:
        autoExposure = value;
        return true;
    case cv::CAP_PROP_EXPOSURE:
        exposure = value;
        // Every four units of exposure double the light; 0 shows the scene as drawn.
        gain = std::pow(2.0, std::clamp(value, -20.0, 20.0) / 4.0);
        return true;
    default:
        return false;
    }
}

double VirtualCamera::get(int propId) const
{
    switch (propId) {
    case cv::CAP_PROP_FRAME_WIDTH:
        return options.width;
    case cv::CAP_PROP_FRAME_HEIGHT:
        return options.height;
    case cv::CAP_PROP_FPS:
        return options.fps;
    case cv::CAP_PROP_AUTO_EXPOSURE:
        return autoExposure;
    case cv::CAP_PROP_EXPOSURE:
        return exposure;
    default:
        return 0;
    }
}
