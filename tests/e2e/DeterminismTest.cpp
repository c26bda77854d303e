// A simulated run steps in lockstep on simulated time: the same options and
// seed give the same calibration and a byte-identical drawing, however busy
// the computer is.
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "tests/e2e/EndToEnd.h"
#include "tests/support/BusyProcesses.h"

namespace {

std::string FileText(const std::string& path)
{
    std::ifstream in(path, std::ios::binary);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
}

} // namespace

TEST(Determinism, TheSameSeedGivesTheSameCalibrationAndDrawingUnderLoad)
{
#if defined(TRACEWISE_SANITIZED)
    GTEST_SKIP() << "the normal build shows it; a sanitized run takes several times longer";
#endif
    const std::vector<std::string> traced = {"--simulate", "--auto-trace", "outline.dxf", "--timeout", "300"};
    std::vector<std::string> otherSeed = traced;
    otherSeed.insert(otherSeed.end(), {"--seed", "2"});

    const auto quiet = RunPrograms({traced});
    std::vector<ProgramRun> loaded;
    {
        BusyProcesses busy(2);
        ASSERT_EQ(busy.Count(), 2u);
        loaded = RunPrograms({traced, otherSeed});
    }
    const std::vector<ProgramRun> runs = {quiet[0], loaded[0], loaded[1]};
    for (const ProgramRun& run : runs)
        ASSERT_EQ(run.status, 0) << run.output;

    const std::string drawing = FileText(runs[0].home + "/outline.dxf");
    ASSERT_FALSE(drawing.empty());
    EXPECT_TRUE(drawing == FileText(runs[1].home + "/outline.dxf"))
        << "the drawing changed when the computer was busy";
    for (const char* key : {"/Calibration/Angle", "/Calibration/Scale", "/Calibration/Delay"})
        EXPECT_EQ(runs[0].Setting(key), runs[1].Setting(key)) << key;

    // The seed is what the noise comes from: another one gives another
    // (equally valid) drawing.
    EXPECT_FALSE(drawing == FileText(runs[2].home + "/outline.dxf")) << "the seed made no difference";
}
