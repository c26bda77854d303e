/*
 * Runs the camera script as a child process and finds out where it serves by reading what it
 * prints. The constructor writes the scene into a fresh temporary folder, forks, and reads the
 * child's joined output and error streams from a pipe until the address line is complete. Each way
 * of failing leaves the address empty, and whatever was read stays in the output text. The
 * destructor undoes these steps in order. The stamp reader stands apart and needs only a frame.
 */
#include "tests/support/OutsideCamera.h"

#include <chrono>
#include <csignal>
#include <cstdlib>

#include <opencv2/imgcodecs.hpp>
#include <poll.h>
#include <sys/wait.h>
#include <unistd.h>

namespace {

constexpr const char* ADDRESS_LINE = "serving on ";
// outside-camera.py's draw_stamp: bits in blocks along the top rows.
constexpr int STAMP_BITS = 48;
constexpr int STAMP_BLOCK = 12;
constexpr int START_TIMEOUT_MS = 20000;

} // namespace

OutsideCamera::OutsideCamera(const VirtualScene& scene, const std::vector<std::string>& arguments)
{
    char dir[] = "/tmp/tracewise-camera-XXXXXX";
    if (mkdtemp(dir) == nullptr)
        return;
    folder = dir;
    const std::string picture = folder + "/scene.png";
    if (!cv::imwrite(picture, scene.image)) {
        output = "cannot write " + picture;
        return;
    }
    std::vector<std::string> argv = {"/usr/bin/python3", std::string(TRACEWISE_SOURCE) + "/tools/outside-camera/outside-camera.py",
                                     "--scene", picture, "--scene-ppu", std::to_string(scene.pixelsPerUnit),
                                     "--origin=" + std::to_string(scene.origin.x) + "," + std::to_string(scene.origin.y)};
    argv.insert(argv.end(), arguments.begin(), arguments.end());
    int pipeFds[2];
    if (pipe(pipeFds) != 0)
        return;
    pid = fork();
    if (pid == 0) {
        dup2(pipeFds[1], STDOUT_FILENO);
        dup2(pipeFds[1], STDERR_FILENO);
        close(pipeFds[0]);
        close(pipeFds[1]);
        // LinuxCNC's module finds the shared tool table under HOME.
        if (const char* home = std::getenv("TRACEWISE_LINUXCNC_HOME"))
            setenv("HOME", home, 1);
        std::vector<char*> raw;
        for (std::string& a : argv)
            raw.push_back(a.data());
        raw.push_back(nullptr);
        execv(raw[0], raw.data());
        _exit(127);
    }
    // With the parent's copy of the write end closed, a child that dies ends the pipe, so the read
    // below returns 0 instead of waiting out the timeout.
    close(pipeFds[1]);
    outputFd = pipeFds[0];
    if (pid < 0)
        return;
    // Read until the camera says where it serves, or gives up.
    const auto until = std::chrono::steady_clock::now() + std::chrono::milliseconds(START_TIMEOUT_MS);
    while (std::chrono::steady_clock::now() < until) {
        pollfd p{outputFd, POLLIN, 0};
        if (poll(&p, 1, 100) <= 0)
            continue;
        char buffer[512];
        const ssize_t got = read(outputFd, buffer, sizeof buffer);
        if (got <= 0)
            break;
        output.append(buffer, static_cast<size_t>(got));
        // The line may arrive in pieces, so the whole text so far is searched, and an address
        // counts only once its newline is there.
        const size_t at = output.find(ADDRESS_LINE);
        const size_t end = at == std::string::npos ? at : output.find('\n', at);
        if (end != std::string::npos) {
            url = output.substr(at + std::char_traits<char>::length(ADDRESS_LINE),
                                end - at - std::char_traits<char>::length(ADDRESS_LINE));
            return;
        }
    }
}

OutsideCamera::~OutsideCamera()
{
    // A pid of -1 must not reach kill, which would signal every process it may. Waiting reaps the
    // child before its folder goes.
    if (pid > 0) {
        kill(pid, SIGTERM);
        waitpid(pid, nullptr, 0);
    }
    if (outputFd >= 0)
        close(outputFd);
    if (!folder.empty())
        std::system(("rm -rf '" + folder + "'").c_str());
}

bool ReadFrameStamp(const cv::Mat& frame, long long& micros)
{
    if (frame.type() != CV_8UC3 || frame.cols < STAMP_BITS * STAMP_BLOCK || frame.rows < STAMP_BLOCK)
        return false;
    micros = 0;
    for (int bit = 0; bit < STAMP_BITS; ++bit) {
        // Samples the green value at the block's centre: row 6, column 6 for bit 0 and column 570
        // for bit 47.
        const cv::Vec3b pixel = frame.at<cv::Vec3b>(STAMP_BLOCK / 2, bit * STAMP_BLOCK + STAMP_BLOCK / 2);
        if (pixel[1] > 80 && pixel[1] < 175)
            return false;
        // The highest bit comes first: blocks bright, dark, bright give 1, 2, 5.
        micros = micros * 2 + (pixel[1] >= 128 ? 1 : 0);
    }
    return true;
}
