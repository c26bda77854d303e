// A simulated run steps in lockstep on simulated time: the same options and
// seed give the same calibration and a byte-identical drawing, however busy
// the computer is.
#include <csignal>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include "tests/e2e/EndToEnd.h"

namespace {

// Processes that keep a core each busy until the object goes.
class BusyProcesses
{
public:
    explicit BusyProcesses(int count)
    {
        for (int i = 0; i < count; ++i) {
            const pid_t pid = fork();
            if (pid == 0) {
                for (volatile unsigned long n = 0;; n = n + 1) {
                }
            }
            if (pid > 0)
                pids.push_back(pid);
        }
    }
    ~BusyProcesses()
    {
        for (pid_t pid : pids) {
            kill(pid, SIGKILL);
            waitpid(pid, nullptr, 0);
        }
    }
    size_t Count() const { return pids.size(); }

private:
    std::vector<pid_t> pids;
};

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
