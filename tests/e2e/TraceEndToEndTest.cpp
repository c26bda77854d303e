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
#include "tests/e2e/OutlineCheck.h"
#include "video/VirtualScene.h"

namespace {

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
    // Every trace starts a unit off the edge, as a user jogs the camera to the
    // part before pressing Run. From farther away the follower's first points
    // are taken while the machine still rushes sideways onto the edge, where
    // the simulated machine's 20 ms position steps show up as a dent.
    std::vector<Case> cases = {
        {"built-in part", VirtualScene::BuiltInPartOutline(), {}, ""},
        {"circle", Circle(25), {"--scene", SaveScene(Circle(25), "circle"), "--scene-ppu", "10", "--start", "-26,0"}, ""},
        {"notched block", NotchedBlock(),
         {"--scene", SaveScene(NotchedBlock(), "notch"), "--scene-ppu", "10", "--start", "-31,0"}, ""},
    };
#if defined(TRACEWISE_SANITIZED)
    // A sanitized build looks for faults in the code paths, which are the
    // same for every part: the built-in one, calibrated first, covers them.
    cases.resize(1);
#endif
    auto commandFor = [](const Case& c) {
        std::vector<std::string> command = {"--simulate", "--auto-trace", "outline.dxf", "--timeout", "300"};
        command.insert(command.end(), c.arguments.begin(), c.arguments.end());
        return command;
    };
    // The built-in scene has a calibration mark and calibrates first. The
    // other scenes have none: they are traced with the calibration that run
    // measured, as a user calibrates once and then traces other parts. The
    // measured delay includes the program's own frame handling, which a
    // delay written down by hand would leave out.
    std::vector<ProgramRun> runs = RunPrograms({commandFor(cases[0])});
    ASSERT_EQ(runs[0].status, 0) << runs[0].output;
    const std::string calibrated = "[Calibration]\nAngle=" + runs[0].Setting("/Calibration/Angle") +
                                   "\nScale=" + runs[0].Setting("/Calibration/Scale") +
                                   "\nDelay=" + runs[0].Setting("/Calibration/Delay") + "\n";
    std::printf("calibration used for the other scenes:\n%s", calibrated.c_str());
    std::vector<std::vector<std::string>> commands;
    std::vector<std::string> settings;
    for (size_t i = 1; i < cases.size(); ++i) {
        commands.push_back(commandFor(cases[i]));
        settings.push_back(calibrated);
    }
    const auto others = RunPrograms(commands, settings);
    runs.insert(runs.end(), others.begin(), others.end());

    for (size_t i = 0; i < cases.size(); ++i) {
        ASSERT_EQ(runs[i].status, 0) << cases[i].name << ": " << runs[i].output;
        ExpectTracedOutline(runs[i].home + "/outline.dxf", cases[i].truth, cases[i].name, pixelsPerUnit,
                            Pacing::Lockstep);
    }
}

// Ten round-topped teeth between radii 20 and 25.
Polygon Gear()
{
    Polygon p;
    for (int i = 0; i < 1440; ++i) {
        const double angle = i * M_PI / 720;
        const double r = 22.5 + 2.5 * std::tanh(2.5 * std::cos(10 * angle)) / std::tanh(2.5);
        p.emplace_back(r * std::cos(angle), r * std::sin(angle));
    }
    return p;
}

TEST(TraceEndToEnd, AnOutlineSavedWithAnOffsetLiesThatFarFromTheTracedOne)
{
#if defined(TRACEWISE_SANITIZED)
    GTEST_SKIP() << "the offset's geometry is checked in the unit tests of every build";
#endif
    // Traced twice each, once saved as it is and once grown by 0.5: a
    // lockstep run traces the same outline every time.
    const std::string calibration = "[Calibration]\nAngle=0.0523599\nScale=8\nDelay=100\n";
    std::vector<std::vector<std::string>> commands;
    const std::vector<std::pair<const char*, std::string>> parts = {
        {"gear", SaveScene(Gear(), "gear")}, {"circle", SaveScene(Circle(25), "circle")}};
    for (const auto& part : parts) {
        for (const char* offset : {"0", "0.5"}) {
            commands.push_back({"--simulate", "--auto-trace", "outline.dxf", "--offset", offset, "--timeout", "300",
                                "--scene", part.second, "--scene-ppu", "10", "--start", "-26,0"});
        }
    }
    const auto runs = RunPrograms(commands, std::vector<std::string>(commands.size(), calibration));
    for (size_t i = 0; i < parts.size(); ++i) {
        const ProgramRun& plain = runs[2 * i];
        const ProgramRun& grown = runs[2 * i + 1];
        ASSERT_EQ(plain.status, 0) << parts[i].first << plain.output;
        ASSERT_EQ(grown.status, 0) << parts[i].first << grown.output;
        const auto traced = ReadDxfPolylines(plain.home + "/outline.dxf");
        const auto offset = ReadDxfPolylines(grown.home + "/outline.dxf");
        ASSERT_EQ(traced.size(), 1u) << parts[i].first;
        ASSERT_EQ(offset.size(), 1u) << parts[i].first;
        const Deviation d = Measure(offset[0], traced[0]);
        std::printf("%s grown by 0.5: every point %.4f to %.4f from the traced outline\n", parts[i].first, d.min,
                    d.max);
        EXPECT_NEAR(d.min, 0.5, 0.01) << parts[i].first;
        EXPECT_NEAR(d.max, 0.5, 0.01) << parts[i].first;
        EXPECT_GT(Area(offset[0]), Area(traced[0])) << parts[i].first;
    }
}

TEST(TraceEndToEnd, AnImpossibleStoredCalibrationIsMeasuredAgainBeforeTracing)
{
#if defined(TRACEWISE_SANITIZED)
    GTEST_SKIP() << "the calibration ranges are checked in the normal build";
#endif
    // A scale below zero would turn the servo around, a delay of 1e12 ms
    // would ask for a delay line of terabytes, a scale of 0 for endless
    // velocities: the program must take the camera as uncalibrated.
    const std::vector<std::string> stored = {"[Calibration]\nScale=-8\nAngle=0.05\nDelay=1e12\n",
                                             "[Calibration]\nScale=0\nAngle=0\nDelay=100\n"};
    const std::vector<std::string> command = {"--simulate", "--auto-trace", "outline.dxf", "--timeout", "300"};
    const auto runs = RunPrograms({command, command}, stored);
    for (size_t i = 0; i < runs.size(); ++i) {
        ASSERT_EQ(runs[i].status, 0) << stored[i] << runs[i].output;
        EXPECT_EQ(runs[i].output.find("Edge tracing failed"), std::string::npos) << stored[i] << runs[i].output;
        const double scale = std::stod(runs[i].Setting("/Calibration/Scale"));
        EXPECT_NEAR(scale, 8, 0.5) << stored[i];
        ExpectTracedOutline(runs[i].home + "/outline.dxf", VirtualScene::BuiltInPartOutline(), stored[i].c_str(), 8,
                            Pacing::Lockstep);
    }
}
