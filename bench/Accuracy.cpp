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
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <thread>
#include <vector>

#include <opencv2/core.hpp>
#include <wx/init.h>
#include <wx/log.h>

#include "bench/HeadlessRun.h"
#include "tests/support/BusyProcesses.h"
#include "tests/support/ShapeCorpus.h"

namespace {

using namespace accuracy;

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

Polygon Reversed(Polygon p)
{
    std::reverse(p.begin(), p.end());
    return p;
}

// A slot: a stadium of this length and width, lying along X.
Polygon Slot(double length, double width, double cx, double cy)
{
    Polygon p;
    const double r = width / 2, half = length / 2 - r;
    for (int end = 0; end < 2; ++end)
        for (int i = 0; i <= 90; ++i) {
            const double a = -M_PI / 2 + M_PI * end + M_PI * i / 90;
            p.emplace_back(cx + (end == 0 ? half : -half) + r * std::cos(a), cy + r * std::sin(a));
        }
    return p;
}

// A plate of 280 x 200 units with holes of every kind a part has: a round
// one, a slot, a square one with rounded corners, a small one and one larger
// than the picture at every camera truth. One scene per contour, each traced
// from a start just off its edge (inside a hole, 1.5 units from its edge).
void AddHoledPlate(std::vector<Scene>& scenes)
{
    auto moved = [](Polygon p, double dx, double dy) {
        for (cv::Point2d& q : p)
            q += cv::Point2d(dx, dy);
        return p;
    };
    struct Contour
    {
        const char* name;
        Polygon edge;
        cv::Point2d start;
    };
    const std::vector<Contour> holes = {
        {"holed plate: round", Circle(20, -90, 50), {-108.5, 50}},
        {"holed plate: slot", Slot(50, 12, -10, 60), {-33.5, 60}},
        {"holed plate: square", moved(RoundedRectangle(40, 40, 5), 70, 55), {51.5, 55}},
        {"holed plate: small", Circle(3, -110, -60), {-111.5, -60}},
        {"holed plate: large", moved(RoundedRectangle(150, 90, 12), 20, -40), {-53.5, -40}},
    };
    std::vector<Polygon> cutOut;
    for (const Contour& hole : holes)
        cutOut.push_back(Reversed(hole.edge));
    const Polygon plate = RoundedRectangle(280, 200, 4);
    scenes.push_back(Drawn("holed plate: outside", plate, 200, 160, -100, {-141, 0}, SCENE_PPU, cutOut));
    const Scene outside = scenes.back();
    for (const Contour& hole : holes) {
        Scene s = outside;
        s.name = hole.name;
        s.truth = hole.edge;
        s.truthIsHole = true;
        s.start = hole.start;
        scenes.push_back(s);
    }
    // Those that fit in the picture measured from still pictures too, as
    // Find holes does, the camera started over the hole off its middle.
    for (const Contour& hole : holes) {
        if (std::string(hole.name).find("large") != std::string::npos)
            continue;
        Scene s = outside;
        s.name = std::string(hole.name) + " (measured)";
        s.truth = hole.edge;
        s.truthIsHole = true;
        s.measured = true;
        cv::Point2d middle(0, 0);
        for (const cv::Point2d& p : hole.edge)
            middle += p * (1.0 / hole.edge.size());
        s.start = middle + cv::Point2d(0.5, -0.3);
        scenes.push_back(s);
    }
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
    // The built-in part under light as users have it: seen through a soft
    // lens, casting a soft shadow to the lower right, and with a polished
    // bevel along its edge that catches the light.
    auto builtIn = [](const char* name) {
        return Scene{name, VirtualScene::BuiltIn(), VirtualScene::BuiltInPartOutline(), VirtualScene::BuiltInMark(),
                     VirtualScene::BuiltInStart()};
    };
    Scene blurred = builtIn("lens blur 2 px");
    blurred.opticalBlurPx = 2;
    scenes.push_back(blurred);
    Scene shadow = builtIn("soft shadow");
    shadow.scene.AddShadow({0.8, -0.8}, 0.6, 0.45);
    scenes.push_back(shadow);
    // Parts narrower than the rays reach (50 pixels): a bar 2 units wide
    // with round ends, one 3 wide with square ends and a neck to 2, and a
    // plate with two slots 2 units wide and 7 deep.
    scenes.push_back(Drawn("thin bar, round ends", corpus::Bar(30, 2, true, 0), 50, 40, -1, {0, -1.8}, 40));
    scenes.push_back(Drawn("thin bar with a neck", corpus::Bar(24, 3, false, 0.5), 50, 40, -1.5, {-6, -2.3}, 40));
    const Polygon slotted = {{-15, -8}, {-7, -8}, {-7, -1}, {-5, -1}, {-5, -8}, {5, -8}, {5, -1},
                             {7, -1},   {7, -8},  {15, -8}, {15, 8},  {-15, 8}};
    scenes.push_back(Drawn("narrow slots", slotted, 50, 50, -8, {-16, 0}));
    Scene rim = builtIn("bright rim");
    rim.scene.AddRim(0.25, 235);
    scenes.push_back(rim);
    // A small disc, the small hole's size as a part: how much of a small
    // hole's error is its size's.
    scenes.push_back(Drawn("small disc r3", Circle(3), 50, 40, -3, {-4, 0}, 40));
    AddHoledPlate(scenes);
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
    std::printf("%-20s %-26s | %-20s %-20s %-17s | %-17s %-17s %-20s %-20s %-17s %-9s | %4s %9s %7s\n", "scene",
                "truth (deg px/u ms fps sd)", "angle", "scale", "delay", "max", "mean", "signed offset", "area",
                "centre", "lines/arcs", "fail", "simulated", "wall");
    for (const Scene& scene : scenes) {
        if (!onlyScene.empty() && scene.name.find(onlyScene) == std::string::npos)
            continue;
        for (size_t t = 0; t < truths.size(); ++t) {
            if (onlyTruth >= 0 && static_cast<int>(t) != onlyTruth)
                continue;
            // A long outline takes longer to go round.
            const double limit = std::max(300.0, 100 + corpus::Perimeter(scene.truth) / 2);
            std::vector<Result> results(seeds);
            std::atomic<int> next{0};
            std::vector<std::thread> workers;
            for (int j = 0; j < jobs; ++j)
                workers.emplace_back([&] {
                    for (int k; (k = next.fetch_add(1)) < seeds;)
                        results[k] =
                            Run(scene, truths[t], static_cast<unsigned>(k + 1), brightness, realTime, limit);
                });
            for (auto& w : workers)
                w.join();
            std::vector<double> angle, scale, delay, max, mean, offset, area, centre;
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
                centre.push_back(r.centreError);
                mostLines = std::max(mostLines, r.lines);
                mostArcs = std::max(mostArcs, r.arcs);
            }
            const Truth& tr = truths[t];
            char truthText[96];
            std::snprintf(truthText, sizeof truthText, "%g %g %g %g %g", tr.angleDegrees, tr.pixelsPerUnit,
                          tr.latencyMs, tr.fps, tr.noise);
            char entities[32];
            std::snprintf(entities, sizeof entities, "%d/%d", mostLines, mostArcs);
            std::printf("%-20s %-26s | %-20s %-20s %-17s | %-17s %-17s %-20s %-20s %-17s %-9s | %4d %8.0fs %6.0fs\n",
                        scene.name.c_str(), truthText, Spread(angle, "%+.3f").c_str(),
                        Spread(scale, "%+.3f").c_str(), Spread(delay, "%+.0f").c_str(),
                        Spread(max, "%.2f").c_str(), Spread(mean, "%.2f").c_str(),
                        Spread(offset, "%+.2f").c_str(), Spread(area, "%+.2f").c_str(),
                        Spread(centre, "%.2f").c_str(), entities, failed, simulated, wall);
            if (!firstFailure.empty())
                std::printf("    first failure: %s\n", firstFailure.c_str());
            std::fflush(stdout);
        }
    }
    return 0;
}
