// The program as a user runs it with a real camera: a camera in a process of
// its own (tools/outside-camera) follows LinuxCNC's real position and serves
// MJPEG over HTTP or H.264 over RTSP on loopback, and the program reads it as
// a network stream over the LinuxCNC link: it calibrates, traces the built-in
// part and writes the DXF.
// The camera is given what real ones do, a little at a time.
// tools/linuxcnc/with-linuxcnc --prepared runs this beside a switched-on,
// homed LinuxCNC simulation.
#include <cstdlib>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "tests/e2e/EndToEnd.h"
#include "tests/e2e/OutlineCheck.h"
#include "tests/support/OutsideCamera.h"
#include "video/VirtualScene.h"

namespace {

struct CameraKind
{
    const char* name;
    std::vector<std::string> arguments;
};

// The camera's truth, the same for every kind: the program finds it by
// calibrating.
const std::vector<std::string> TRUTH = {"--ppu", "8", "--angle", "3", "--latency-ms", "60", "--fps", "30"};

class OutsideCameraEndToEnd : public testing::TestWithParam<CameraKind>
{
};

std::string TestName(size_t index)
{
    const char* const names[] = {"Compressed", "RollingShutterBlurAndDistortion", "H264OverRtsp"};
    return names[index];
}

} // namespace

TEST_P(OutsideCameraEndToEnd, CalibratesAndTracesThroughAStreamFromACameraOfItsOwn)
{
    if (std::getenv("TRACEWISE_LINUXCNC_SIM") == nullptr)
        GTEST_SKIP() << "needs LinuxCNC: run through tools/linuxcnc/with-linuxcnc --prepared";
    std::vector<std::string> arguments = TRUTH;
    arguments.insert(arguments.end(), GetParam().arguments.begin(), GetParam().arguments.end());
    OutsideCamera camera(VirtualScene::BuiltIn(), arguments);
    ASSERT_FALSE(camera.Url().empty()) << camera.Output();
    const auto runs = RunPrograms({{"--camera", camera.Url(), "--auto-trace", "outline.dxf", "--timeout", "400"}},
                                  {"MachineType=2\n[LinuxCNC]\nBoundedJogs=1\n"});
    ASSERT_EQ(runs[0].status, 0) << runs[0].output << camera.Output();
    std::printf("calibrated: %s, %s px/unit, delay %s ms\n", runs[0].Setting("/Calibration/Angle").c_str(),
                runs[0].Setting("/Calibration/Scale").c_str(), runs[0].Setting("/Calibration/Delay").c_str());
    ExpectTracedOutline(runs[0].home + "/outline.dxf", VirtualScene::BuiltInPartOutline(),
                        std::string("built-in part seen by an outside camera with ") + GetParam().name, 8,
                        Pacing::Lockstep);
}

INSTANTIATE_TEST_SUITE_P(
    Cameras, OutsideCameraEndToEnd,
    testing::Values(CameraKind{"JPEG, noise and jitter", {"--jpeg-quality", "85", "--noise", "2", "--jitter-ms", "4"}},
                    CameraKind{"a rolling shutter, motion blur and barrel distortion as well",
                               {"--jpeg-quality", "85", "--noise", "2", "--jitter-ms", "4", "--rolling-shutter-ms",
                                "25", "--exposure-ms", "8", "--barrel", "0.02"}},
                    // As an IP camera serves it: H.264 over RTSP.
                    CameraKind{"H.264 over RTSP", {"--rtsp", "h264", "--noise", "2", "--jitter-ms", "4"}}),
    [](const testing::TestParamInfo<CameraKind>& info) { return TestName(info.index); });
