// The program over the LinuxCNC link, run as a user starts it, with the
// virtual camera following LinuxCNC's real position: it calibrates, traces
// the built-in part and writes the DXF, with either kind of jog the link can
// steer by. tools/linuxcnc/with-linuxcnc --prepared runs this beside a
// switched-on, homed LinuxCNC simulation.
#include <cstdlib>
#include <string>

#include <gtest/gtest.h>

#include "tests/e2e/EndToEnd.h"
#include "tests/e2e/OutlineCheck.h"
#include "video/VirtualScene.h"

namespace {

struct JogKind
{
    const char* name;
    const char* setting;
};

class LinuxCNCLinkEndToEnd : public testing::TestWithParam<JogKind>
{
};

} // namespace

TEST_P(LinuxCNCLinkEndToEnd, CalibratesAndTracesThroughTheRealLinuxCNC)
{
    if (std::getenv("TRACEWISE_LINUXCNC_SIM") == nullptr)
        GTEST_SKIP() << "needs LinuxCNC: run through tools/linuxcnc/with-linuxcnc --prepared";
    const JogKind kind = GetParam();
    const auto runs = RunPrograms({{"--virtual-camera", "--auto-trace", "outline.dxf", "--timeout", "400"}},
                                  {std::string("MachineType=2\n[LinuxCNC]\n") + kind.setting + "\n"});
    ASSERT_EQ(runs[0].status, 0) << runs[0].output;
    EXPECT_NE(runs[0].Setting("/Calibration/Scale"), "");
    // The link took LinuxCNC's defaults into the user's settings.
    EXPECT_EQ(runs[0].Setting("/LinuxCNC/Port"), "5007");
    ExpectTracedOutline(runs[0].home + "/outline.dxf", VirtualScene::BuiltInPartOutline(),
                        std::string("built-in part over the LinuxCNC link with ") + kind.name);
}

INSTANTIATE_TEST_SUITE_P(Jogs, LinuxCNCLinkEndToEnd,
                         testing::Values(JogKind{"incremental jogs", "BoundedJogs=1"},
                                         JogKind{"continuous jogs", "BoundedJogs=0"}),
                         [](const testing::TestParamInfo<JogKind>& info) {
                             return std::string(info.param.setting).back() == '1' ? "Incremental" : "Continuous";
                         });
