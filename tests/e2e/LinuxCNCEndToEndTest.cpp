// The program over the LinuxCNC link, run as a user starts it, with the
// virtual camera following LinuxCNC's real position: it calibrates, traces
// the built-in part and writes the DXF. tools/linuxcnc/with-linuxcnc
// --prepared runs this beside a switched-on, homed LinuxCNC simulation.
#include <cstdlib>

#include <gtest/gtest.h>

#include "tests/e2e/EndToEnd.h"
#include "tests/e2e/OutlineCheck.h"
#include "video/VirtualScene.h"

TEST(LinuxCNCLinkEndToEnd, CalibratesAndTracesThroughTheRealLinuxCNC)
{
    if (std::getenv("TRACEWISE_LINUXCNC_SIM") == nullptr)
        GTEST_SKIP() << "needs LinuxCNC: run through tools/linuxcnc/with-linuxcnc --prepared";
    const auto runs = RunPrograms({{"--virtual-camera", "--auto-trace", "outline.dxf", "--timeout", "400"}},
                                  {"MachineType=2\n"});
    ASSERT_EQ(runs[0].status, 0) << runs[0].output;
    EXPECT_NE(runs[0].Setting("/Calibration/Scale"), "");
    // The link took LinuxCNC's defaults into the user's settings.
    EXPECT_EQ(runs[0].Setting("/LinuxCNC/Port"), "5007");
    ExpectTracedOutline(runs[0].home + "/outline.dxf", VirtualScene::BuiltInPartOutline(),
                        "built-in part over the LinuxCNC link");
}
