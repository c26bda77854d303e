// One frame's preparation at 640 x 480 (grey by conversion, blur with
// smoothing 20, lighting correction, threshold, mixed view) against a bare
// OpenCV baseline doing the same steps with library calls only. Prints the
// ratio of the two; the goal is at most 1.3.
#include <cstdio>

#include <benchmark/benchmark.h>
#include <opencv2/core/utility.hpp>
#include <opencv2/imgproc.hpp>

#include "video/FramePreparation.h"
#include "video/VirtualCamera.h"
#include "vision/CameraCalibration.h"

namespace {

cv::Mat SampleFrame()
{
    VirtualCameraOptions options;
    VirtualCameraRig rig(VirtualScene::BuiltIn(), options, [] { return Coord3D(20, 5, 0); });
    VirtualCamera camera(rig);
    cv::Mat frame;
    camera.Render(Coord3D(20, 5, 0), frame);
    return frame;
}

const cv::Mat& Frame()
{
    static const cv::Mat frame = SampleFrame();
    return frame;
}

void Ours(benchmark::State& state)
{
    CameraCalibration calibration;
    cv::Mat frame, grey, mask, view;
    for (auto _ : state) {
        Frame().copyTo(frame);
        MakeGrey(frame, grey, 3);
        BlurGrey(grey, 20);
        const int mean = calibration.ApplyLighting(grey);
        MakeMask(grey, mask, MaskThreshold(mean, 0));
        PrepareView(frame, grey, mask, VIEW_MIXED, view);
        benchmark::DoNotOptimize(view.data);
    }
}

void Baseline(benchmark::State& state)
{
    cv::Mat lighting(480, 640, CV_8UC1, cv::Scalar(255));
    cv::Mat frame, grey, mask, darken;
    for (auto _ : state) {
        Frame().copyTo(frame);
        cv::cvtColor(frame, grey, cv::COLOR_BGR2GRAY);
        cv::GaussianBlur(grey, grey, cv::Size(11, 11), 0);
        cv::multiply(grey, lighting, grey, 1.0 / 256);
        const int mean = static_cast<int>(cv::mean(grey)[0]);
        cv::threshold(grey, mask, (mean + 127) / 2, 255, cv::THRESH_BINARY);
        cv::cvtColor(frame, frame, cv::COLOR_BGR2RGB);
        cv::compare(mask, 128, darken, cv::CMP_LT);
        cv::subtract(frame, cv::Scalar::all(50), frame, darken);
        benchmark::DoNotOptimize(frame.data);
    }
}

// The virtual camera's rendering of one frame, which a real camera does not
// cost the program; on one thread, as the program shows a live picture.
void Render(benchmark::State& state)
{
    cv::setNumThreads(0);
    VirtualCameraOptions options;
    VirtualCameraRig rig(VirtualScene::BuiltIn(), options, [] { return Coord3D(20, 5, 0); });
    VirtualCamera camera(rig);
    cv::Mat frame;
    float x = 20;
    for (auto _ : state) {
        camera.Render(Coord3D(x, 5, 0), frame);
        x += 0.01f;
        benchmark::DoNotOptimize(frame.data);
    }
    cv::setNumThreads(-1);
}

BENCHMARK(Ours)->Unit(benchmark::kMicrosecond);
BENCHMARK(Render)->Unit(benchmark::kMicrosecond);
BENCHMARK(Baseline)->Unit(benchmark::kMicrosecond);

// Keeps the per-iteration times to print their ratio at the end.
class RatioReporter : public benchmark::ConsoleReporter
{
public:
    void ReportRuns(const std::vector<Run>& runs) override
    {
        ConsoleReporter::ReportRuns(runs);
        for (const Run& run : runs) {
            if (run.benchmark_name() == "Ours")
                ours = run.GetAdjustedRealTime();
            else if (run.benchmark_name() == "Baseline")
                baseline = run.GetAdjustedRealTime();
        }
    }
    double ours = 0, baseline = 0;
};

} // namespace

int main(int argc, char** argv)
{
    benchmark::Initialize(&argc, argv);
    RatioReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    if (reporter.baseline > 0)
        std::printf("Frame preparation: %.2f x the OpenCV baseline (goal: at most 1.30)\n",
                    reporter.ours / reporter.baseline);
    benchmark::Shutdown();
    return 0;
}
