// The program over its machine links, against stand-ins for the software
// that runs the machine: a whole unattended calibration and trace each.
#include <chrono>
#include <csignal>
#include <cstdlib>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include "tests/e2e/EndToEnd.h"
#include "tests/e2e/OutlineCheck.h"
#include "video/VirtualScene.h"

namespace {

// A runtime directory of the test's own, where the program and the stand-in
// meet, so nothing of the user's is touched.
class RuntimeDir
{
public:
    RuntimeDir()
    {
        // mkdtemp writes the unique name over the X's, so this has to be a writable array and not
        // a pointer to a literal.
        char dir[] = "/tmp/tracewise-runtime-XXXXXX";
        path = mkdtemp(dir) ? dir : "/tmp";
        const char* old = std::getenv("XDG_RUNTIME_DIR");
        // Unset and empty are different states of the variable, and getenv tells them apart only
        // by null. The flag lets the destructor unset what was unset before.
        hadOld = old != nullptr;
        saved = hadOld ? old : "";
        // A child process inherits the environment as it is when it starts, so this object must
        // exist before the Peer that is to use the directory.
        setenv("XDG_RUNTIME_DIR", path.c_str(), 1);
    }
    ~RuntimeDir()
    {
        if (hadOld)
            setenv("XDG_RUNTIME_DIR", saved.c_str(), 1);
        else
            unsetenv("XDG_RUNTIME_DIR");
        std::system(("rm -rf '" + path + "'").c_str());
    }
    std::string path;

private:
    bool hadOld = false;
    std::string saved;
};

// A stand-in program running beside the test, stopped at the end.
class Peer
{
public:
    // The argv entries point into the strings of the by-value parameter, which live until the
    // constructor returns. That is long enough, as the fork gives the child its own copy of them.
    explicit Peer(const char* program, std::vector<std::string> arguments = {})
    {
        std::vector<char*> argv{const_cast<char*>(program)};
        for (std::string& argument : arguments)
            argv.push_back(argument.data());
        argv.push_back(nullptr);
        pid = fork();
        if (pid == 0) {
            freopen("/dev/null", "r", stdin);
            freopen("/dev/null", "w", stdout);
            execv(program, argv.data());
            // Reached only when execv fails. _exit ends the child at once, without running the
            // test program's exit handlers or flushing its copied buffers a second time.
            _exit(127);
        }
    }
    // Ends the peer and returns its exit status (-1 when it did not exit).
    int End()
    {
        int status = 0;
        if (pid <= 0)
            return -1;
        // The status is a number only when the peer catches SIGTERM and exits by itself. A peer
        // that the signal kills gives -1, which a test expecting 0 reports as a failure.
        kill(pid, SIGTERM);
        waitpid(pid, &status, 0);
        // The process is reaped now and its number may be given to another one, so the destructor
        // must not signal it again.
        pid = -1;
        return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    }
    ~Peer()
    {
        if (pid > 0) {
            kill(pid, SIGTERM);
            int status = 0;
            waitpid(pid, &status, 0);
        }
    }

private:
    pid_t pid = -1;
};

bool WaitForFile(const std::string& path)
{
    struct stat info;
    // 500 tries 10 ms apart wait about five seconds. Any kind of file counts, as only its presence
    // is asked for.
    for (int i = 0; i < 500; ++i) {
        if (stat(path.c_str(), &info) == 0)
            return true;
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    return false;
}

} // namespace

TEST(Mach3LinkEndToEnd, CalibratesAndTracesThroughTheStandInPlugin)
{
    RuntimeDir runtime;
    Peer plugin(TRACEWISE_MACH3_STANDIN);
    ASSERT_TRUE(WaitForFile(runtime.path + "/KerflineRemotePipe")) << "the stand-in plug-in did not start";
    const auto runs = RunPrograms({{"--virtual-camera", "--auto-trace", "outline.dxf", "--timeout", "400"}});
    ASSERT_EQ(runs[0].status, 0) << runs[0].output;
    EXPECT_NE(runs[0].Setting("/Calibration/Scale"), "");
    ExpectTracedOutline(runs[0].home + "/outline.dxf", VirtualScene::BuiltInPartOutline(),
                        "built-in part over the Mach3 link");
}

TEST(USBCNCLinkEndToEnd, CalibratesAndTracesThroughTheStandInLibrary)
{
    const auto runs = RunPrograms({{"--virtual-camera", "--usbcnc-folder", TRACEWISE_USBCNC_STANDIN_DIR,
                                    "--auto-trace", "outline.dxf", "--timeout", "400"}},
                                  {"MachineType=1\n"});
    ASSERT_EQ(runs[0].status, 0) << runs[0].output;
    EXPECT_NE(runs[0].Setting("/Calibration/Scale"), "");
    ExpectTracedOutline(runs[0].home + "/outline.dxf", VirtualScene::BuiltInPartOutline(),
                        "built-in part over the USBCNC link");
}

TEST(GrblLinkEndToEnd, CalibratesAndTracesThroughTheStandInControllerAsGrblAndAsGrblHAL)
{
    for (bool hal : {false, true}) {
        SCOPED_TRACE(hal ? "grblHAL" : "grbl 1.1");
        // Made anew in each round, so that the second round's WaitForFile cannot be satisfied by
        // the port of the first.
        RuntimeDir runtime;
        const std::string port = runtime.path + "/grbl-port";
        std::vector<std::string> arguments{"--link", port, "--banner-delay", "500"};
        if (hal)
            arguments.push_back("--hal");
        Peer controller(TRACEWISE_GRBL_STANDIN, arguments);
        ASSERT_TRUE(WaitForFile(port)) << "the stand-in controller did not start";
        const auto runs = RunPrograms({{"--virtual-camera", "--auto-trace", "outline.dxf", "--timeout", "400"}},
                                      {"MachineType=3\n[GRBL]\nPort=" + port + "\n"});
        ASSERT_EQ(runs[0].status, 0) << runs[0].output;
        EXPECT_NE(runs[0].Setting("/Calibration/Scale"), "");
        ExpectTracedOutline(runs[0].home + "/outline.dxf", VirtualScene::BuiltInPartOutline(),
                            hal ? "built-in part over the GRBL link (grblHAL)" : "built-in part over the GRBL link (grbl)");
        // A link that counts characters never sends beyond the receive buffer.
        EXPECT_EQ(controller.End(), 0) << "the link overran the controller's receive buffer";
    }
}
