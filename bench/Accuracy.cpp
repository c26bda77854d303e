// How exactly the program calibrates and traces, judged against the truth the
// virtual camera renders from. For every scene x camera truth x seed it runs a
// whole unattended calibration and trace in lockstep on simulated time, with
// no window (the video thread, the simulated machine and the virtual camera
// as the program runs them), keeps the outline as the window's Keep does, and
// measures it against the true edge. Prints one table: calibration errors and
// outline errors in camera pixels, each as median / 95th percentile / worst
// over the seeds, and the simulated and wall time.
//
// A run that has not closed its outline after 300 simulated seconds (a
// calibration and trace take about 100) counts as failed, with the phase it
// was in.
//
// --brightness B sets the Brightness control of edge following (0-100, 50
// by default) for every trace: how far the setting moves an outline.
//
// --log prints the program's log lines to the error stream, stamped with the
// run's time and the machine's position: what a calibration or trace that
// failed was doing.
//
// usage: accuracy [--seeds N] [--jobs J] [--scene NAME] [--truth K] [--brightness B] [--real-time] [--busy N] [--log]
#include <algorithm>
#include <atomic>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include <opencv2/imgproc.hpp>
#include <wx/event.h>
#include <wx/init.h>
#include <wx/log.h>

#include "machine/sim/SimMachine.h"
#include "tests/support/BusyProcesses.h"
#include "util/LogQueue.h"
#include "geometry/OutlineFit.h"
#include "geometry/PointData.h"
#include "util/SimClock.h"
#include "video/VideoEvents.h"
#include "video/VideoThread.h"
#include "video/VirtualCamera.h"
#include "video/VirtualScene.h"
#include "vision/ImageProcessor.h"

namespace {

using Polygon = std::vector<cv::Point2d>;

// --log: the program's log lines, stamped with the run's own time.
bool printLog = false;

struct Scene
{
    std::string name;
    VirtualScene scene;
    Polygon truth;
    cv::Point2d mark;
    cv::Point2d start;
};

struct Truth
{
    double angleDegrees, pixelsPerUnit, latencyMs, fps, noise;
};

struct Result
{
    bool ok = false;
    std::string failure;
    double angleError = 0, scaleError = 0, delayError = 0; // degrees, %, ms
    double maxError = 0, meanError = 0, signedMean = 0, areaError = 0; // camera px, px, px, %
    double simulatedSeconds = 0, wallSeconds = 0;
    int lines = 0, arcs = 0; // of the kept outline
};

Polygon Circle(double radius, double cx = 0, double cy = 0, int n = 720)
{
    Polygon p;
    for (int i = 0; i < n; ++i)
        p.emplace_back(cx + radius * std::cos(2 * M_PI * i / n), cy + radius * std::sin(2 * M_PI * i / n));
    return p;
}

Polygon RoundedRectangle(double w, double h, double r)
{
    Polygon p;
    const double cx[] = {w / 2 - r, -w / 2 + r, -w / 2 + r, w / 2 - r};
    const double cy[] = {h / 2 - r, h / 2 - r, -h / 2 + r, -h / 2 + r};
    for (int q = 0; q < 4; ++q)
        for (int i = 0; i <= 30; ++i) {
            const double a = M_PI / 2 * q + M_PI / 2 * i / 30;
            p.emplace_back(cx[q] + r * std::cos(a), cy[q] + r * std::sin(a));
        }
    return p;
}

constexpr double SCENE_PPU = 10;
constexpr double MARK_DIAMETER = 4;

Scene Drawn(const std::string& name, const Polygon& part, double halfWidth, double top, double partBottom,
            cv::Point2d start)
{
    // The mark lies well below the part, out of sight of it, as on the
    // built-in scene.
    const cv::Point2d mark(0, partBottom - 120);
    Scene s{name, VirtualScene::Draw({part}, {{mark, MARK_DIAMETER}}, -halfWidth, halfWidth, mark.y - 50, top,
                                     SCENE_PPU),
            part, mark, start};
    return s;
}

std::vector<Scene> Scenes()
{
    std::vector<Scene> scenes;
    scenes.push_back({"built-in part", VirtualScene::BuiltIn(), VirtualScene::BuiltInPartOutline(),
                      VirtualScene::BuiltInMark(), VirtualScene::BuiltInStart()});
    scenes.push_back(Drawn("circle r25", Circle(25), 70, 60, -25, {-26, 0}));
    // Sharp convex corners (45 and 90 degrees) and concave ones (a square
    // notch and a V).
    const Polygon corners = {{-30, -20}, {-6, -20}, {-6, -8}, {6, -8}, {6, -20}, {30, -20}, {40, 0},
                             {30, 20},   {8, 20},   {0, 6},   {-8, 20}, {-30, 20}};
    scenes.push_back(Drawn("sharp corners", corners, 80, 60, -20, {-31, 0}));
    // Half again as wide and high as the picture at 8 pixels per unit.
    scenes.push_back(Drawn("larger than picture", RoundedRectangle(150, 100, 15), 110, 80, -50, {-76, 0}));
    // The built-in scene under light that falls from 110 % on the right to
    // 75 % on the left.
    Scene uneven{"unevenly lit table", VirtualScene::BuiltIn(), VirtualScene::BuiltInPartOutline(),
                 VirtualScene::BuiltInMark(), VirtualScene::BuiltInStart()};
    cv::Mat light(uneven.scene.image.size(), CV_32FC3);
    for (int i = 0; i < light.rows; ++i)
        for (int j = 0; j < light.cols; ++j) {
            const float f = static_cast<float>(0.75 + 0.35 * j / light.cols);
            light.at<cv::Vec3f>(i, j) = cv::Vec3f(f, f, f);
        }
    cv::Mat lit;
    uneven.scene.image.convertTo(lit, CV_32FC3);
    cv::multiply(lit, light, lit);
    lit.convertTo(uneven.scene.image, CV_8UC3);
    scenes.push_back(uneven);
    return scenes;
}

std::vector<Truth> Truths()
{
    return {
        {3, 8, 100, 30, 2},
        {-12, 6, 40, 60, 1},
        {25, 12, 200, 25, 4},
        {8, 10, 150, 30, 3},
    };
}

// Collects the video thread's events on the posting thread.
class Events : public wxEvtHandler
{
public:
    void QueueEvent(wxEvent* event) override
    {
        std::unique_ptr<wxEvent> owned(event);
        if (event->GetEventType() == JOB_DONE_EVENT) {
            std::lock_guard<std::mutex> guard(lock); // the world's thread posts, the driver reads
            results.push_back(static_cast<wxCommandEvent*>(event)->GetInt());
        }
    }
    bool Next(size_t& seen, int& result)
    {
        std::lock_guard<std::mutex> guard(lock);
        if (results.size() <= seen)
            return false;
        result = results[seen++];
        return true;
    }

private:
    std::mutex lock;
    std::vector<int> results;
};

// One unattended calibration and trace, decided every 50 ms of simulated
// time on the world's own thread, as the program's unattended runs do; or,
// on the real clock, every 50 ms of real time on the bench's thread.
class HeadlessRun
{
public:
    HeadlessRun(const Scene& s, const Truth& t, unsigned seed, int brightness, bool realTime)
        : scene(s), truth(t), traceBrightness(brightness), clock(realTime ? Clock::Real() : *NewWorld(world))
    {
        VirtualCameraOptions options;
        options.angleDegrees = t.angleDegrees;
        options.pixelsPerUnit = t.pixelsPerUnit;
        options.latencyMs = t.latencyMs;
        options.fps = t.fps;
        options.noiseSigma = t.noise;
        options.seed = seed;
        machine = std::make_unique<SimMachine>(clock);
        rig = std::make_unique<VirtualCameraRig>(scene.scene, options, [this] { return machine->GetPosition(); },
                                                 clock);
    }

    Result Run(double limitSeconds)
    {
        const auto wallStart = std::chrono::steady_clock::now();
        VirtualCameraRig* r = rig.get();
        new VideoThread(&events, &backReference, machine.get(), [r] { return r->Connect(); });
        thread = backReference.load();
        Result result;
        if (thread == nullptr) {
            result.failure = "no video thread";
            return result;
        }
        thread->GetCalibration().SetAngleScale(0.0, 1.0); // uncalibrated
        if (traceBrightness >= 0)
            thread->GetRunControl().SetValue(RunControl::MODE_EDGE_FOLLOWING, CONTROL_BRIGHTNESS, traceBrightness);
        machine->SetDelay(0);
        startMs = clock.NowMs();
        limitMs = startMs + static_cast<long long>(limitSeconds * 1000);
        if (world) {
            world->SetSupervisor(std::chrono::milliseconds(50), [this](SimClock::Done done) {
                Decide();
                done();
            });
            while (!finished.load())
                std::this_thread::sleep_for(std::chrono::milliseconds(5));
        } else {
            while (!finished.load()) {
                Decide();
                std::this_thread::sleep_for(std::chrono::milliseconds(50));
            }
        }
        result.simulatedSeconds = (clock.NowMs() - startMs) / 1000.0;
        result.failure = failure;
        if (failure.empty())
            Measure(result);
        if (!VideoThread::Stop(backReference, 10000)) {
            std::fprintf(stderr, "accuracy: the video thread did not end\n");
            std::_Exit(1); // the world it steps on cannot be freed under it
        }
        result.wallSeconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - wallStart).count();
        return result;
    }

private:
    enum class Phase { ToMark, AtMark, Calibrating, ToStart, AtStart, Tracing };
    static const char* PhaseName(Phase p)
    {
        const char* names[] = {"going to the mark", "at the mark", "calibrating", "going to the start",
                               "at the start", "tracing"};
        return names[static_cast<int>(p)];
    }

    void Decide()
    {
        if (finished.load())
            return;
        const long long now = clock.NowMs();
        if (now > limitMs)
            return Finish(std::string("timed out ") + PhaseName(phase));
        if (printLog) {
            wxString line;
            const Coord3D at = machine->GetPosition();
            while (LogQueue().Pop(line))
                std::fprintf(stderr, "%8.2f s  at %.2f, %.2f  %s\n", (now - startMs) / 1000.0, at.x, at.y,
                             line.utf8_str().data());
        }
        RunControl& run = thread->GetRunControl();
        int result = 0;
        const bool ended = events.Next(seenResults, result);
        switch (phase) {
        case Phase::ToMark:
        case Phase::ToStart: {
            const cv::Point2d to = phase == Phase::ToMark ? scene.mark : scene.start;
            if (!machine->IsMoving() &&
                machine->MoveTo(Coord3D(static_cast<float>(to.x), static_cast<float>(to.y), AXIS_UNSET), AXIS_UNSET))
                Enter(phase == Phase::ToMark ? Phase::AtMark : Phase::AtStart, now);
            break;
        }
        case Phase::AtMark:
        case Phase::AtStart: {
            const cv::Point2d at = phase == Phase::AtMark ? scene.mark : scene.start;
            const Coord3D p = machine->GetPosition();
            if (machine->IsMoving() || std::fabs(p.x - at.x) > 1e-3 || std::fabs(p.y - at.y) > 1e-3 ||
                now - phaseStart < 1000)
                break;
            const bool calibrate = phase == Phase::AtMark;
            run.SelectMode(calibrate ? RunControl::MODE_CALIBRATION : RunControl::MODE_EDGE_FOLLOWING);
            run.Start();
            Enter(calibrate ? Phase::Calibrating : Phase::Tracing, now);
            break;
        }
        case Phase::Calibrating:
            if (!ended)
                break;
            run.Stop();
            if (result != JOB_CALIBRATED)
                return Finish("calibration ended with " + std::to_string(result));
            // As the window does: edge following takes over the frames at
            // once, so it tracks the edge while the machine goes to the start.
            run.SelectMode(RunControl::MODE_EDGE_FOLLOWING);
            Enter(Phase::ToStart, now);
            break;
        case Phase::Tracing:
            if (!ended)
                break;
            run.Stop();
            Finish(result == JOB_OUTLINE_CLOSED ? "" : "trace ended with " + std::to_string(result));
            break;
        }
    }

    void Enter(Phase next, long long now)
    {
        phase = next;
        phaseStart = now;
    }

    void Finish(const std::string& why)
    {
        failure = why;
        if (world)
            world->ReleaseSupervisor();
        finished.store(true);
    }

    void Measure(Result& result)
    {
        if (!thread->PauseAndWait()) {
            result.failure = "the video thread did not pause";
            return;
        }
        const double scale = thread->GetCalibration().GetScale();
        result.angleError = thread->GetCalibration().GetAngle() * 180 / M_PI - truth.angleDegrees;
        result.scaleError = (scale / truth.pixelsPerUnit - 1) * 100;
        result.delayError = machine->GetDelay() - truth.latencyMs;
        // Kept as the window keeps a traced outline.
        PointData kept;
        PointData* traced = thread->GetOutline();
        if (traced == nullptr || !kept.CleanFrom(*traced, PointData::KEEP_TOLERANCE_PX / scale) || kept.GetCount() < 2) {
            result.failure = "no outline to keep";
            return;
        }
        // Arcs are measured as points every 0.02 units along them.
        Polygon outline;
        const int n = kept.GetCount();
        for (int i = 0; i < n; ++i) {
            const Coord2D& a = *kept.GetPoint(i);
            const Coord2D& b = *kept.GetPoint((i + 1) % n);
            const double bulge = kept.GetBulge(i);
            (bulge == 0 ? result.lines : result.arcs)++;
            const int steps = bulge == 0 ? 1 : std::max(2, static_cast<int>(SegmentLength(a, b, bulge) / 0.02));
            for (int k = 0; k < steps; ++k) {
                const Coord2D p = PointOnSegment(a, b, bulge, static_cast<double>(k) / steps);
                outline.emplace_back(p.x, p.y);
            }
        }
        MeasureOutline(outline, result);
        result.ok = true;
    }

    void MeasureOutline(const Polygon& outline, Result& result) const
    {
        std::vector<cv::Point2f> truthContour;
        for (const cv::Point2d& p : scene.truth)
            truthContour.emplace_back(static_cast<float>(p.x), static_cast<float>(p.y));
        // Signed distances (outside the part positive) sampled every 0.02
        // units along the outline.
        double sum = 0, signedSum = 0, worst = 0;
        long samples = 0;
        for (size_t i = 0; i < outline.size(); ++i) {
            const cv::Point2d a = outline[i], b = outline[(i + 1) % outline.size()];
            const int steps = std::max(1, static_cast<int>(cv::norm(b - a) / 0.02));
            for (int k = 0; k < steps; ++k) {
                const cv::Point2d q = a + (b - a) * (static_cast<double>(k) / steps);
                const double d = -cv::pointPolygonTest(truthContour, cv::Point2f(q), true);
                sum += std::fabs(d);
                signedSum += d;
                worst = std::max(worst, std::fabs(d));
                ++samples;
            }
        }
        const double px = truth.pixelsPerUnit;
        result.maxError = worst * px;
        result.meanError = sum / samples * px;
        result.signedMean = signedSum / samples * px;
        std::vector<cv::Point2f> traced;
        for (const cv::Point2d& p : outline)
            traced.emplace_back(static_cast<float>(p.x), static_cast<float>(p.y));
        result.areaError = (cv::contourArea(traced) / cv::contourArea(truthContour) - 1) * 100;
    }

    static SimClock* NewWorld(std::unique_ptr<SimClock>& world)
    {
        world = std::make_unique<SimClock>(true);
        return world.get();
    }

    const Scene& scene;
    Truth truth;
    const int traceBrightness;
    std::unique_ptr<SimClock> world; // none on the real clock
    Clock& clock;
    std::unique_ptr<SimMachine> machine;
    std::unique_ptr<VirtualCameraRig> rig;
    Events events;
    std::atomic<VideoThread*> backReference{nullptr};
    VideoThread* thread = nullptr;
    // The driver's state, touched only on the world's thread until finished.
    Phase phase = Phase::ToMark;
    long long phaseStart = 0;
    long long startMs = 0;
    long long limitMs = 0;
    size_t seenResults = 0;
    std::string failure;
    std::atomic<bool> finished{false};
};


// Median, 95th percentile and worst of |values| kept signed as they are.
std::string Spread(std::vector<double> values, const char* format)
{
    if (values.empty())
        return "-";
    std::sort(values.begin(), values.end(), [](double a, double b) { return std::fabs(a) < std::fabs(b); });
    auto pick = [&](double q) { return values[std::min(values.size() - 1, static_cast<size_t>(q * values.size()))]; };
    char text[96];
    std::string f = std::string(format) + "/" + format + "/" + format;
    std::snprintf(text, sizeof text, f.c_str(), pick(0.5), pick(0.95), values.back());
    return text;
}

} // namespace

int main(int argc, char** argv)
{
    int seeds = 10;
    int jobs = 1;
    std::string onlyScene;
    int onlyTruth = -1;
    int brightness = -1;
    bool realTime = false;
    int busy = 0;
    for (int i = 1; i < argc; ++i) {
        if (!std::strcmp(argv[i], "--real-time")) {
            realTime = true;
            continue;
        }
        if (!std::strcmp(argv[i], "--log")) {
            printLog = true;
            continue;
        }
        if (i + 1 >= argc)
            break;
        if (!std::strcmp(argv[i], "--seeds"))
            seeds = std::max(1, std::atoi(argv[i + 1]));
        else if (!std::strcmp(argv[i], "--jobs"))
            jobs = std::max(1, std::atoi(argv[i + 1]));
        else if (!std::strcmp(argv[i], "--scene"))
            onlyScene = argv[i + 1];
        else if (!std::strcmp(argv[i], "--truth"))
            onlyTruth = std::atoi(argv[i + 1]);
        else if (!std::strcmp(argv[i], "--brightness"))
            brightness = std::clamp(std::atoi(argv[i + 1]), 0, 100);
        else if (!std::strcmp(argv[i], "--busy"))
            busy = std::max(0, std::atoi(argv[i + 1]));
        ++i;
    }
    // Runs on the real clock one at a time: they would load each other.
    if (realTime)
        jobs = 1;
    const BusyProcesses load(busy);
    wxInitializer toolkit;
    if (!toolkit.IsOk())
        return 2;
    wxLog::EnableLogging(false);

    const std::vector<Scene> scenes = Scenes();
    const std::vector<Truth> truths = Truths();
    std::printf("Errors in camera pixels (angle in degrees, scale in %%, delay in ms, area in %%), each "
                "median/95th percentile/worst over %d seeds; signed offset: + outside the part; lines/arcs: the most "
                "any seed kept.\n\n",
                seeds);
    std::printf("%-20s %-26s | %-20s %-20s %-17s | %-17s %-17s %-20s %-20s %-9s | %4s %9s %7s\n", "scene",
                "truth (deg px/u ms fps sd)", "angle", "scale", "delay", "max", "mean", "signed offset", "area",
                "lines/arcs", "fail", "simulated", "wall");
    for (const Scene& scene : scenes) {
        if (!onlyScene.empty() && scene.name.find(onlyScene) == std::string::npos)
            continue;
        for (size_t t = 0; t < truths.size(); ++t) {
            if (onlyTruth >= 0 && static_cast<int>(t) != onlyTruth)
                continue;
            std::vector<Result> results(seeds);
            std::atomic<int> next{0};
            std::vector<std::thread> workers;
            for (int j = 0; j < jobs; ++j)
                workers.emplace_back([&] {
                    for (int k; (k = next.fetch_add(1)) < seeds;)
                        results[k] =
                            HeadlessRun(scene, truths[t], static_cast<unsigned>(k + 1), brightness, realTime).Run(300);
                });
            for (auto& w : workers)
                w.join();
            std::vector<double> angle, scale, delay, max, mean, offset, area;
            double simulated = 0, wall = 0;
            int failed = 0, mostLines = 0, mostArcs = 0;
            std::string firstFailure;
            for (const Result& r : results) {
                simulated += r.simulatedSeconds;
                wall += r.wallSeconds;
                if (!r.ok) {
                    ++failed;
                    if (firstFailure.empty())
                        firstFailure = r.failure;
                    continue;
                }
                angle.push_back(r.angleError);
                scale.push_back(r.scaleError);
                delay.push_back(r.delayError);
                max.push_back(r.maxError);
                mean.push_back(r.meanError);
                offset.push_back(r.signedMean);
                area.push_back(r.areaError);
                mostLines = std::max(mostLines, r.lines);
                mostArcs = std::max(mostArcs, r.arcs);
            }
            const Truth& tr = truths[t];
            char truthText[96];
            std::snprintf(truthText, sizeof truthText, "%g %g %g %g %g", tr.angleDegrees, tr.pixelsPerUnit,
                          tr.latencyMs, tr.fps, tr.noise);
            char entities[32];
            std::snprintf(entities, sizeof entities, "%d/%d", mostLines, mostArcs);
            std::printf("%-20s %-26s | %-20s %-20s %-17s | %-17s %-17s %-20s %-20s %-9s | %4d %8.0fs %6.0fs\n",
                        scene.name.c_str(), truthText, Spread(angle, "%+.3f").c_str(),
                        Spread(scale, "%+.3f").c_str(), Spread(delay, "%+.0f").c_str(),
                        Spread(max, "%.2f").c_str(), Spread(mean, "%.2f").c_str(),
                        Spread(offset, "%+.2f").c_str(), Spread(area, "%+.2f").c_str(), entities, failed, simulated,
                        wall);
            if (!firstFailure.empty())
                std::printf("    first failure: %s\n", firstFailure.c_str());
            std::fflush(stdout);
        }
    }
    return 0;
}
