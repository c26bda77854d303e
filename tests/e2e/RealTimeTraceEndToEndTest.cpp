// One unattended calibration and trace of the built-in part on the wall
// clock, as the interactive window runs: the camera, the machine's step and
// the delay-line sampler each on a thread of its own, paced by real time
// rather than stepped in lockstep.
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "tests/e2e/EndToEnd.h"
#include "tests/e2e/OutlineCheck.h"
#include "video/VirtualScene.h"

TEST(RealTimeEndToEnd, CalibratesAndTracesTheBuiltInPartOnTheWallClock)
{
    // No usable calibration is stored, so the run measures one first.
    const std::string stored = "[Calibration]\nScale=0\nAngle=0\nDelay=100\n";
    const auto runs =
        RunPrograms({{"--simulate", "--real-time", "--auto-trace", "outline.dxf", "--timeout", "300"}}, {stored});
    ASSERT_EQ(runs.size(), 1u);
    const ProgramRun& run = runs[0];
    ASSERT_EQ(run.status, 0) << run.output;
    EXPECT_EQ(run.output.find("Edge tracing failed"), std::string::npos) << run.output;
    // Only a lockstep run reports its simulated time.
    EXPECT_EQ(run.output.find("simulated "), std::string::npos) << run.output;
    EXPECT_NEAR(std::stod(run.Setting("/Calibration/Scale")), 8, 0.5);
    ExpectTracedOutline(run.home + "/outline.dxf", VirtualScene::BuiltInPartOutline(), "wall clock", 8,
                        Pacing::WallClock);
}
