#include "video/VirtualCamera.h"

#include <algorithm>
#include <chrono>
#include <cmath>
#include <thread>
#include <vector>

#include <opencv2/imgproc.hpp>

namespace {
constexpr int NOISE_MARGIN = 32;
// The exposure is worked out in fixed point, in this many steps a grey level.
constexpr double FIXED_POINT = 16;
constexpr long long HISTORY_SPAN_US = 3000000;

long long WallUs()
{
    using namespace std::chrono;
    return duration_cast<microseconds>(steady_clock::now().time_since_epoch()).count();
}
} // namespace

VirtualCameraRig::VirtualCameraRig(VirtualScene sceneData, VirtualCameraOptions cameraOptions,
                                   PositionSource positionSource, Clock& timeSource)
    : scene(std::move(sceneData)), options(cameraOptions), source(std::move(positionSource)), clock(timeSource)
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

unsigned long long VirtualCameraRig::NextSeed()
{
    std::lock_guard<std::mutex> guard(optionsLock);
    return options.seed * 1000003ULL + connections++;
}

VirtualCameraOptions VirtualCameraRig::GetOptions() const
{
    std::lock_guard<std::mutex> guard(optionsLock);
    return options;
}

VirtualCamera::VirtualCamera(VirtualCameraRig& cameraRig)
    : rig(cameraRig), options(cameraRig.GetOptions()), noiseSource(cameraRig.NextSeed())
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
    vignette = factors;
    // A camera pixel collects the light of its whole area: the scene is
    // blurred once as much as a pixel's footprint on it (the spread of a box
    // that wide), and each frame then samples it once per pixel.
    const VirtualScene& scene = rig.GetScene();
    const double footprint = scene.pixelsPerUnit / options.pixelsPerUnit;
    // The lens blurs on top of the footprint: the two spreads add in squares.
    const double optical = std::max(0.0, options.opticalBlurPx) * footprint;
    const double sigma = std::sqrt(footprint * footprint / 12.0 + optical * optical);
    if (sigma >= 0.25)
        cv::GaussianBlur(scene.image, seenScene, cv::Size(), sigma);
    else
        seenScene = scene.image;
    if (options.noiseSigma > 0) {
        cv::Mat drawn(options.height + NOISE_MARGIN, options.width + NOISE_MARGIN, CV_32FC3);
        noiseSource.fill(drawn, cv::RNG::NORMAL, 0, options.noiseSigma * FIXED_POINT);
        drawn.convertTo(noiseField, CV_16SC3);
    }
    RecordPosition();
    sampler = rig.GetClock().Every(std::chrono::milliseconds(1), [this] { RecordPosition(); }, "tw-cam-history");
}

VirtualCamera::~VirtualCamera()
{
    sampler.reset();
}

bool VirtualCamera::OpenDevice()
{
    opened = rig.IsOnline();
    nextFrameUs = rig.GetClock().NowUs();
    return opened;
}

void VirtualCamera::RecordPosition()
{
    const Sample sample{rig.GetClock().NowUs(), rig.ReadPosition()};
    std::lock_guard<std::mutex> guard(historyLock);
    history.push_back(sample);
    while (!history.empty() && sample.timeUs - history.front().timeUs > HISTORY_SPAN_US)
        history.pop_front();
}

Coord3D VirtualCamera::PositionAt(long long whenUs)
{
    std::lock_guard<std::mutex> guard(historyLock);
    if (history.empty())
        return rig.ReadPosition();
    // The newest sample taken at or before `when`; the oldest if none is.
    for (auto it = history.rbegin(); it != history.rend(); ++it) {
        if (it->timeUs <= whenUs)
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
    // sampled at every camera pixel from the scene as the pixels integrate it.
    const double r = k / s;
    cv::Matx23d m(r * c, -r * sn, at.x - r * (c * cx - sn * cy), r * sn, r * c, at.y - r * (sn * cx + c * cy));
    cv::warpAffine(seenScene, work, m, cv::Size(options.width, options.height),
                   cv::INTER_LINEAR | cv::WARP_INVERSE_MAP, cv::BORDER_CONSTANT, scene.background);
    Expose(frame);
}

void VirtualCamera::Expose(cv::Mat& frame)
{
    const bool noisy = !noiseField.empty();
    const int dx = noisy ? noiseSource.uniform(0, NOISE_MARGIN) : 0;
    const int dy = noisy ? noiseSource.uniform(0, NOISE_MARGIN) : 0;
    if (lightGain != gain || light.empty()) {
        const cv::Mat factor = vignette * (gain * FIXED_POINT);
        cv::merge(std::vector<cv::Mat>{factor, factor, factor}, light);
        lightGain = gain;
    }
    // In sixteenths of a grey level, held to the 16-bit range: anything that
    // bright is white in the frame anyway.
    cv::multiply(work, light, exposed, 1.0, CV_16S);
    if (noisy)
        cv::add(exposed, noiseField(cv::Rect(dx, dy, work.cols, work.rows)), exposed);
    exposed.convertTo(frame, CV_8U, 1.0 / FIXED_POINT);
}

bool VirtualCamera::read(cv::OutputArray image)
{
    Clock& clock = rig.GetClock();
    const long long periodUs = std::llround(1e6 / std::max(options.fps, 1.0));
    while (rig.IsHung())
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    if (!opened || !rig.IsOnline()) {
        // An unplugged camera answers after about a frame period, with nothing.
        clock.WaitUntilUs(clock.NowUs() + periodUs);
        image.release();
        return false;
    }
    const long long now = clock.NowUs();
    if (nextFrameUs < now - periodUs)
        nextFrameUs = now; // fell behind: deliver at once and pace from here
    clock.WaitUntilUs(nextFrameUs);
    const long long delivered = nextFrameUs;
    nextFrameUs += periodUs;

    // The frame leaves when it is rendered: it shows the position the machine
    // had the latency before that moment. Rendering takes no time on a
    // lockstep clock.
    const double renderLead = clock.IsLockstep() ? 0.0 : renderSeconds;
    const long long shownAt = delivered - std::llround((options.latencyMs / 1000.0 - renderLead) * 1e6);
    lastCapturedUs = shownAt + std::llround(options.latencyMs * 1000.0);
    cv::Mat frame;
    const long long renderStart = WallUs();
    const Coord3D seenFrom = PositionAt(shownAt);
    renderer.Run([&] { Render(seenFrom, frame); });
    renderSeconds += ((WallUs() - renderStart) / 1e6 - renderSeconds) / 8;
    image.assign(frame);
    return true;
}

bool VirtualCamera::ReadStamped(cv::Mat& frame, const Clock&, long long& capturedUs)
{
    const bool got = read(frame) && !frame.empty();
    capturedUs = lastCapturedUs;
    return got;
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
