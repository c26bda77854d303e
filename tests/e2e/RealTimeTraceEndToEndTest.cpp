// One unattended trace of the built-in part on the wall clock, as the
// interactive window runs: the camera, the machine's step and the delay-line
// sampler each on a thread of its own, paced by real time rather than
// stepped in lockstep. (Calibrations on the wall clock run over the hardware
// links' stand-ins.)
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "tests/e2e/EndToEnd.h"
#include "tests/e2e/OutlineCheck.h"
#include "video/VirtualScene.h"

TEST(RealTimeEndToEnd, TracesTheBuiltInPartOnTheWallClock)
{
    // The simulated camera's truth (3 degrees, 8 pixels a unit, 100 ms) as a
    // calibration would have stored it.
    const std::string stored = "[Calibration]\nScale=8\nAngle=0.0523599\nDelay=100\n";
    const auto runs =
        RunPrograms({{"--simulate", "--real-time", "--auto-trace", "outline.dxf", "--timeout", "300"}}, {stored});
    ASSERT_EQ(runs.size(), 1u);
    const ProgramRun& run = runs[0];
    ASSERT_EQ(run.status, 0) << run.output;
    EXPECT_EQ(run.output.find("Edge tracing failed"), std::string::npos) << run.output;
    // Only a lockstep run reports its simulated time.
    EXPECT_EQ(run.output.find("simulated "), std::string::npos) << run.output;
    ExpectTracedOutline(run.home + "/outline.dxf", VirtualScene::BuiltInPartOutline(), "wall clock", 8,
                        Pacing::WallClock);
}
