// A camera whose frames are rendered from a scene instead of read from a
// device: it looks at the scene from the machine position, as a camera on the
// machine would, with its own scale, angle, latency, frame rate, noise and
// vignetting. It lets the program and its tests run without hardware.
#pragma once

#include <atomic>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>

#include "machine/Coord3D.h"
#include "util/Clock.h"
#include "util/DedicatedThread.h"
#include "video/PicCapture.h"
#include "video/VirtualScene.h"

struct VirtualCameraOptions
{
    int width = 640;
    int height = 480;
    double pixelsPerUnit = 8;
    double angleDegrees = 3;
    double latencyMs = 100;
    double fps = 30;
    double noiseSigma = 2;
    double vignetting = 0.12; // brightness lost in the corners
    // The lens's own blur, in camera pixels (sigma of a Gaussian): 0 for a
    // lens in focus, up to 2 for a soft one or a part's edge out of focus.
    double opticalBlurPx = 0;
    unsigned long long seed = 1; // of the sensor noise
};

// Shared by every connection of the virtual camera: its truth, the scene, the
// machine position it looks from, the clock it keeps time by (waiting for a
// frame on a lockstep clock is what steps the simulated world), and switches
// that tests use to unplug it.
class VirtualCameraRig
{
public:
    using PositionSource = std::function<Coord3D()>;

    VirtualCameraRig(VirtualScene scene, VirtualCameraOptions options, PositionSource source,
                     Clock& clock = Clock::Real());

    // A factory for the video thread: each call is a new connection.
    std::unique_ptr<PicCapture> Connect();

    // While offline the camera neither opens nor delivers frames.
    void SetOnline(bool on) { online.store(on); }
    bool IsOnline() const { return online.load(); }
    // While hung a read does not come back, whoever waits for it, as with a
    // camera driver that stopped answering.
    void SetHung(bool on) { hung.store(on); }
    bool IsHung() const { return hung.load(); }
    // The frame size of the next connection.
    void SetFrameSize(int width, int height);

    const VirtualScene& GetScene() const { return scene; }
    VirtualCameraOptions GetOptions() const;
    Coord3D ReadPosition() const { return source(); }
    Clock& GetClock() const { return clock; }
    // The noise seed of the next connection: each one draws other noise,
    // the same in every run with the same seed.
    unsigned long long NextSeed();

private:
    VirtualScene scene;
    // Guards the options, which a test may change while a connection runs,
    // and the count of connections.
    mutable std::mutex optionsLock;
    VirtualCameraOptions options;
    PositionSource source;
    Clock& clock;
    std::atomic<bool> online{true};
    std::atomic<bool> hung{false};
    unsigned long long connections = 0; // under optionsLock
};

class VirtualCamera : public PicCapture
{
public:
    VirtualCamera(VirtualCameraRig& rig);
    ~VirtualCamera() override;

    bool isOpened() const override { return opened; }
    bool read(cv::OutputArray image) override;
    // The stamp is the moment the frame is complete: the latency after the
    // moment it shows.
    bool ReadStamped(cv::Mat& frame, const Clock& clock, long long& capturedUs) override;
    cv::VideoCapture& operator>>(cv::Mat& image) override;
    bool set(int propId, double value) override;
    double get(int propId) const override;
    void release() override { opened = false; }

    // Renders the view from a machine position at a given exposure (exposed
    // for tests and benchmarks).
    void Render(const Coord3D& position, cv::Mat& frame);

protected:
    bool OpenDevice() override;

private:
    Coord3D PositionAt(long long whenUs);
    void RecordPosition();
    // frame = work x gain x vignette + noise, rounded to bytes.
    void Expose(cv::Mat& frame);

    VirtualCameraRig& rig;
    VirtualCameraOptions options;
    bool opened = false;
    double exposure = 0;
    double autoExposure = 0;
    double requestedFps = 0;
    double gain = 1;
    double renderSeconds = 0.005; // smoothed wall time a frame takes to render
    long long nextFrameUs = 0;
    long long lastCapturedUs = 0; // the stamp of the frame read last
    cv::RNG noiseSource;
    cv::Mat vignette;     // CV_32FC1 brightness factors
    cv::Mat light;        // CV_32FC3: the vignette times the gain it was made for, in fixed point
    double lightGain = 0;
    cv::Mat exposed;      // CV_16SC3, in fixed point
    // Sensor noise drawn once per connection, NOISE_MARGIN pixels larger than
    // the frame each way: every frame adds it from an offset of its own, so
    // each pixel's noise changes from frame to frame at a fraction of the
    // cost of drawing new noise.
    cv::Mat noiseField;   // CV_16SC3, in fixed point
    cv::Mat seenScene;    // the scene blurred by a pixel's footprint
    cv::Mat work;

    struct Sample
    {
        long long timeUs;
        Coord3D position;
    };
    // The sampler appends (on a thread of its own on the real clock) while
    // read() looks up the past.
    std::mutex historyLock;
    std::deque<Sample> history;
    std::unique_ptr<PeriodicTask> sampler;
    // Frames are rendered here, as a camera's driver delivers them from a
    // thread of its own: the simulated camera's work shows apart from the
    // program's.
    DedicatedThread renderer{"tw-cam-render"};
};
