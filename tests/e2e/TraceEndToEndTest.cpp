// Unattended traces of three parts through the virtual camera, run the way a
// user starts them: the DXF written must follow the true edge closely.
#include <cmath>
#include <cstdio>
#include <fstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>
#include <opencv2/imgcodecs.hpp>

#include "tests/e2e/EndToEnd.h"
#include "video/VirtualScene.h"

namespace {

using Polygon = std::vector<cv::Point2d>;

std::vector<Polygon> ReadDxfPolylines(const std::string& path)
{
    std::ifstream in(path);
    std::vector<std::string> lines;
    for (std::string line; std::getline(in, line);)
        lines.push_back(line);
    std::vector<Polygon> polylines;
    for (size_t i = 0; i + 1 < lines.size(); ++i) {
        if (lines[i] == "POLYLINE")
            polylines.emplace_back();
        else if (lines[i] == " 10" && !polylines.empty() && i + 3 < lines.size() && lines[i + 2] == " 20")
            polylines.back().emplace_back(std::stod(lines[i + 1]), std::stod(lines[i + 3]));
    }
    return polylines;
}

double Area(const Polygon& p)
{
    double twice = 0;
    for (size_t i = 0; i < p.size(); ++i) {
        const cv::Point2d& a = p[i];
        const cv::Point2d& b = p[(i + 1) % p.size()];
        twice += a.x * b.y - b.x * a.y;
    }
    return std::fabs(twice) / 2;
}

double SegmentDistance(cv::Point2d a, cv::Point2d b, cv::Point2d p)
{
    const cv::Point2d d = b - a;
    const double l = d.dot(d);
    const double t = l == 0 ? 0 : std::clamp((p - a).dot(d) / l, 0.0, 1.0);
    return cv::norm(p - (a + t * d));
}

double BoundaryDistance(const Polygon& shape, cv::Point2d p)
{
    double best = 1e300;
    for (size_t i = 0; i < shape.size(); ++i)
        best = std::min(best, SegmentDistance(shape[i], shape[(i + 1) % shape.size()], p));
    return best;
}

struct Deviation
{
    double max = 0, mean = 0;
};

// Distances from points along the traced polygon to the true edge.
Deviation Measure(const Polygon& traced, const Polygon& truth)
{
    Deviation d;
    double sum = 0;
    int samples = 0;
    for (size_t i = 0; i < traced.size(); ++i) {
        const cv::Point2d a = traced[i], b = traced[(i + 1) % traced.size()];
        const int steps = std::max(1, static_cast<int>(cv::norm(b - a) / 0.05));
        for (int k = 0; k < steps; ++k) {
            const double dist = BoundaryDistance(truth, a + (b - a) * (static_cast<double>(k) / steps));
            d.max = std::max(d.max, dist);
            sum += dist;
            ++samples;
        }
    }
    d.mean = samples > 0 ? sum / samples : 1e300;
    return d;
}

Polygon Circle(double radius)
{
    Polygon p;
    for (int i = 0; i < 720; ++i)
        p.emplace_back(radius * std::cos(i * M_PI / 360), radius * std::sin(i * M_PI / 360));
    return p;
}

Polygon NotchedBlock()
{
    return {{-30, -20}, {-6, -20}, {-6, -8}, {6, -8}, {6, -20}, {30, -20}, {30, 20}, {-30, 20}};
}

std::string SaveScene(const Polygon& part, const std::string& name)
{
    const VirtualScene scene = VirtualScene::Draw({part}, {}, -60, 60, -45, 45, 10);
    const std::string path = "/tmp/tracewise-scene-" + name + ".png";
    cv::imwrite(path, scene.image);
    return path;
}

struct Case
{
    const char* name;
    Polygon truth;
    std::vector<std::string> arguments;
    std::string settings;
};

} // namespace

TEST(TraceEndToEnd, OutlinesFollowTheTrueEdge)
{
    const double pixelsPerUnit = 8; // the virtual camera's default
    // A camera calibrated to the virtual camera's truth, for the scenes that
    // have no calibration mark; the built-in scene calibrates first.
    const std::string calibrated = "[Calibration]\nAngle=0.05235987755982988\nScale=8\nDelay=100\n";
    std::vector<Case> cases = {
        {"built-in part", VirtualScene::BuiltInPartOutline(), {}, ""},
        {"circle", Circle(25), {"--scene", SaveScene(Circle(25), "circle"), "--scene-ppu", "10", "--start", "-29,0"},
         calibrated},
        {"notched block", NotchedBlock(),
         {"--scene", SaveScene(NotchedBlock(), "notch"), "--scene-ppu", "10", "--start", "-34,0"}, calibrated},
    };
    std::vector<std::vector<std::string>> commands;
    std::vector<std::string> settings;
    for (Case& c : cases) {
        std::vector<std::string> command = {"--simulate", "--auto-trace", "outline.dxf", "--timeout", "300"};
        command.insert(command.end(), c.arguments.begin(), c.arguments.end());
        commands.push_back(command);
        settings.push_back(c.settings);
    }
    const auto runs = RunPrograms(commands, settings);

    for (size_t i = 0; i < cases.size(); ++i) {
        const Case& c = cases[i];
        const ProgramRun& run = runs[i];
        ASSERT_EQ(run.status, 0) << c.name << ": " << run.output;
        const std::string dxf = run.home + "/outline.dxf";
        const auto polylines = ReadDxfPolylines(dxf);
        ASSERT_EQ(polylines.size(), 1u) << c.name;
        const Polygon& traced = polylines[0];
        const Deviation d = Measure(traced, c.truth);
        const double areaError = Area(traced) / Area(c.truth) - 1;
        std::printf("%s: %zu vertices, max deviation %.2f px, mean %.2f px, area %+.2f %%\n", c.name,
                    traced.size(), d.max * pixelsPerUnit, d.mean * pixelsPerUnit, areaError * 100);
#ifdef TRACEWISE_SANITIZED
        // A sanitized program runs several times slower, which moves the
        // servo's timing; there the whole loop is checked, the accuracy
        // bounds belong to the normal build.
        EXPECT_LE(d.max * pixelsPerUnit, 8.0) << c.name;
        EXPECT_LT(std::fabs(areaError), 0.05) << c.name;
#else
        EXPECT_LE(d.max * pixelsPerUnit, 4.0) << c.name;
        EXPECT_LT(d.mean * pixelsPerUnit, 1.5) << c.name;
        EXPECT_LT(std::fabs(areaError), 0.03) << c.name;
#endif
        // A strict, widely used reader opens and audits the file.
        EXPECT_EQ(std::system(("/usr/bin/python3 " + std::string(TRACEWISE_SOURCE) + "/tests/e2e/check_dxf.py " + dxf).c_str()),
                  0)
            << c.name;
    }
}
