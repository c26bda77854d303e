// The program over the LinuxCNC link, run as a user starts it, with the
// virtual camera following LinuxCNC's real position: it calibrates, traces
// the built-in part and writes the DXF, with either kind of jog the link can
// steer by, and with work offsets set in LinuxCNC (which must change
// nothing: the program reads and moves in machine coordinates).
// tools/linuxcnc/with-linuxcnc --prepared runs this beside a switched-on,
// homed LinuxCNC simulation.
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
    // linuxcnc-sim's offsets arguments, or none.
    const char* offsets;
};

bool Sim(const std::string& what)
{
    return std::system((std::string(std::getenv("TRACEWISE_LINUXCNC_SIM")) + " " + what).c_str()) == 0;
}

class LinuxCNCLinkEndToEnd : public testing::TestWithParam<JogKind>
{
};

} // namespace

TEST_P(LinuxCNCLinkEndToEnd, CalibratesAndTracesThroughTheRealLinuxCNC)
{
    if (std::getenv("TRACEWISE_LINUXCNC_SIM") == nullptr)
        GTEST_SKIP() << "needs LinuxCNC: run through tools/linuxcnc/with-linuxcnc --prepared";
    const JogKind kind = GetParam();
    if (kind.offsets != nullptr)
        ASSERT_TRUE(Sim(std::string("offsets ") + kind.offsets));
    const auto runs = RunPrograms({{"--virtual-camera", "--auto-trace", "outline.dxf", "--timeout", "400"}},
                                  {std::string("MachineType=2\n[LinuxCNC]\n") + kind.setting + "\n"});
    ASSERT_EQ(runs[0].status, 0) << runs[0].output;
    EXPECT_NE(runs[0].Setting("/Calibration/Scale"), "");
    // The link took LinuxCNC's defaults into the user's settings.
    EXPECT_EQ(runs[0].Setting("/LinuxCNC/Port"), "5007");
    ExpectTracedOutline(runs[0].home + "/outline.dxf", VirtualScene::BuiltInPartOutline(),
                        std::string("built-in part over the LinuxCNC link with ") + kind.name);
    if (kind.offsets != nullptr)
        EXPECT_TRUE(Sim("offsets clear"));
}

INSTANTIATE_TEST_SUITE_P(Jogs, LinuxCNCLinkEndToEnd,
                         testing::Values(JogKind{"incremental jogs", "BoundedJogs=1", nullptr},
                                         JogKind{"continuous jogs", "BoundedJogs=0", nullptr},
                                         JogKind{"incremental jogs and G54 and G92 offsets", "BoundedJogs=1",
                                                 "50 30 -12 7"}),
                         [](const testing::TestParamInfo<JogKind>& info) {
                             if (info.param.offsets != nullptr)
                                 return "IncrementalWithWorkOffsets";
                             return std::string(info.param.setting).back() == '1' ? "Incremental" : "Continuous";
                         });
