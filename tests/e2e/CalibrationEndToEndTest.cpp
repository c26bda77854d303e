// Calibrations of the simulated machine through the virtual camera with three
// different truths, run the way a user starts them.
#include <cmath>
#include <cstdio>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "tests/e2e/EndToEnd.h"

namespace {

struct Truth
{
    double angleDegrees;
    double pixelsPerUnit;
    double latencyMs;
};

} // namespace

TEST(CalibrationEndToEnd, RecoversAngleScaleAndDelay)
{
#if defined(TRACEWISE_SANITIZED)
    // A sanitized build looks for faults in the code paths, which the
    // built-in part's trace (calibrated first) runs through as well.
    GTEST_SKIP() << "the accuracy of the calibration belongs to the normal build";
#endif
    const std::vector<Truth> truths = {{3, 8, 100}, {-12, 6, 60}, {25, 12, 180}};
    std::vector<std::vector<std::string>> commands;
    for (const Truth& t : truths)
        commands.push_back({"--simulate", "--auto-calibrate", "--timeout", "280", "--cam-angle",
                            std::to_string(t.angleDegrees), "--cam-ppu", std::to_string(t.pixelsPerUnit),
                            "--cam-delay", std::to_string(t.latencyMs)});
    const auto runs = RunPrograms(commands);

    for (size_t i = 0; i < runs.size(); ++i) {
        const Truth& t = truths[i];
        const ProgramRun& run = runs[i];
        ASSERT_EQ(run.status, 0) << run.output;
        const double angle = std::stod(run.Setting("/Calibration/Angle")) * 180 / M_PI;
        const double scale = std::stod(run.Setting("/Calibration/Scale"));
        const double delay = std::stod(run.Setting("/Calibration/Delay"));
        std::printf("truth %g deg %g px/unit %g ms: angle error %+.4f deg, scale error %+.4f %%, delay error %+.1f ms\n",
                    t.angleDegrees, t.pixelsPerUnit, t.latencyMs, angle - t.angleDegrees,
                    (scale / t.pixelsPerUnit - 1) * 100, delay - t.latencyMs);
        EXPECT_NEAR(angle, t.angleDegrees, 0.2);
        EXPECT_NEAR(scale, t.pixelsPerUnit, t.pixelsPerUnit * 0.003);
        // The sweeps see the delay through frames 33 ms apart; in lockstep
        // no processing lag adds to it, however busy the computer is.
        EXPECT_NEAR(delay, t.latencyMs, 12);
    }
}

TEST(CalibrationEndToEnd, GivesUpWithAMessageWhenThereIsNoMark)
{
    // A mark position where the table is empty: the calibration cannot start.
    const auto runs = RunPrograms({{"--simulate", "--auto-calibrate", "--mark", "200,200", "--timeout", "8"}});
    EXPECT_NE(runs[0].status, 0);
    EXPECT_NE(runs[0].output.find("timed out"), std::string::npos) << runs[0].output;
}
