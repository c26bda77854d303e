// A camera whose frames are rendered from a scene instead of read from a
// device: it looks at the scene from the machine position, as a camera on the
// machine would, with its own scale, angle, latency, frame rate, noise and
// vignetting. It lets the program and its tests run without hardware.
#pragma once

#include <atomic>
#include <chrono>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>

#include "machine/Coord3D.h"
#include "video/PicCapture.h"
#include "video/VirtualScene.h"

class PeriodicSampler;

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
};

// Shared by every connection of the virtual camera: its truth, the scene, the
// machine position it looks from, and switches that tests use to unplug it.
class VirtualCameraRig
{
public:
    using PositionSource = std::function<Coord3D()>;

    VirtualCameraRig(VirtualScene scene, VirtualCameraOptions options, PositionSource source);

    // A factory for the video thread: each call is a new connection.
    std::unique_ptr<PicCapture> Connect();

    // While offline the camera neither opens nor delivers frames.
    void SetOnline(bool on) { online.store(on); }
    bool IsOnline() const { return online.load(); }
    // The frame size of the next connection.
    void SetFrameSize(int width, int height);

    const VirtualScene& GetScene() const { return scene; }
    VirtualCameraOptions GetOptions() const;
    Coord3D ReadPosition() const { return source(); }

private:
    VirtualScene scene;
    // Guards the options, which a test may change while a connection runs.
    mutable std::mutex optionsLock;
    VirtualCameraOptions options;
    PositionSource source;
    std::atomic<bool> online{true};
};

class VirtualCamera : public PicCapture
{
public:
    VirtualCamera(VirtualCameraRig& rig);
    ~VirtualCamera() override;

    bool isOpened() const override { return opened; }
    bool read(cv::OutputArray image) override;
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
    Coord3D PositionAt(std::chrono::steady_clock::time_point when);
    void RecordPosition();

    VirtualCameraRig& rig;
    VirtualCameraOptions options;
    bool opened = false;
    double exposure = 0;
    double autoExposure = 0;
    double requestedFps = 0;
    double gain = 1;
    double renderSeconds = 0.005; // smoothed time a frame takes to render
    std::chrono::steady_clock::time_point nextFrame;
    cv::Mat vignette;     // CV_32FC3 brightness factors
    cv::Mat noise;
    cv::Mat supersampled;
    cv::Mat work;

    struct Sample
    {
        std::chrono::steady_clock::time_point time;
        Coord3D position;
    };
    // The sampler thread appends while read() looks up the past.
    std::mutex historyLock;
    std::deque<Sample> history;
    std::unique_ptr<PeriodicSampler> sampler;
};
