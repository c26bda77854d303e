// How old a network camera's frames are when the program has them, and how
// much that varies, per kind of stream (MJPEG over HTTP, JPEG and H.264
// over RTSP) and picture size: the outside camera (tools/outside-camera, a
// process of its own) draws the moment it encodes each frame into the
// frame, and the program's own capture reads the stream as the program does
// (a reader thread that keeps only the newest).
// Both keep time by the monotonic clock. The age measured is what the
// calibration's delay adds to the camera's own exposure and read-out.
// usage: camera_latency [--frames N] [--fps F]
#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "tests/support/OutsideCamera.h"
#include "util/Clock.h"
#include "video/PicCapture.h"
#include "video/VirtualScene.h"

namespace {

double Percentile(std::vector<double> values, double p)
{
    std::sort(values.begin(), values.end());
    return values[static_cast<size_t>(p * (values.size() - 1) + 0.5)];
}

} // namespace

int main(int argc, char** argv)
{
    int frames = 300;
    std::string fps = "30";
    for (int i = 1; i + 1 < argc; i += 2) {
        if (std::strcmp(argv[i], "--frames") == 0)
            frames = std::max(10, std::atoi(argv[i + 1]));
        else if (std::strcmp(argv[i], "--fps") == 0)
            fps = argv[i + 1];
    }
    std::printf("%-12s %-10s %-8s %-8s %-30s %s\n", "stream", "size", "frames", "fps",
                "age ms (p5 / median / p95 / worst)", "spread ms (p95 - p5)");
    const VirtualScene scene = VirtualScene::BuiltIn();
    const struct
    {
        const char* name;
        std::vector<std::string> arguments;
    } kinds[] = {{"MJPEG/HTTP", {}}, {"JPEG/RTSP", {"--rtsp", "jpeg"}}, {"H.264/RTSP", {"--rtsp", "h264"}}};
    for (const auto& kind : kinds) {
        for (const char* size : {"640x480", "1280x720", "1920x1080"}) {
            std::vector<std::string> arguments = {"--position=0,0", "--size", size, "--fps", fps,
                                                  "--stamp", "--latency-ms", "0"};
            arguments.insert(arguments.end(), kind.arguments.begin(), kind.arguments.end());
            OutsideCamera camera(scene, arguments);
            if (camera.Url().empty()) {
                std::fprintf(stderr, "the outside camera did not start: %s\n", camera.Output().c_str());
                return 1;
            }
            CameraSource source;
            std::string error;
            ParseCameraSource(camera.Url(), source, error);
            PicCapture capture(source);
            if (!capture.OpenCamera()) {
                std::fprintf(stderr, "cannot open %s\n", camera.Url().c_str());
                return 1;
            }
            std::vector<double> ages;
            const Clock& clock = Clock::Real();
            const long long started = clock.NowUs();
            long long last = 0;
            // The first frames come from a stream just opened: skip a second.
            for (int n = 0; static_cast<int>(ages.size()) < frames && n < frames * 4; ++n) {
                cv::Mat frame;
                long long arrived = 0, stamped = 0;
                if (!capture.ReadStamped(frame, clock, arrived) || frame.empty() || !ReadFrameStamp(frame, stamped))
                    continue;
                if (arrived - started < 1000000 || stamped == last)
                    continue;
                last = stamped;
                ages.push_back((arrived - stamped) / 1000.0);
            }
            if (ages.empty()) {
                std::fprintf(stderr, "no stamped frame came over %s at %s\n", kind.name, size);
                return 1;
            }
            const double seconds = (clock.NowUs() - started) / 1e6 - 1.0;
            std::printf("%-12s %-10s %-8zu %-8.1f %5.1f / %5.1f / %5.1f / %5.1f          %.1f\n", kind.name, size,
                        ages.size(), ages.size() / seconds, Percentile(ages, 0.05), Percentile(ages, 0.5),
                        Percentile(ages, 0.95), Percentile(ages, 1.0), Percentile(ages, 0.95) - Percentile(ages, 0.05));
        }
    }
    return 0;
}
