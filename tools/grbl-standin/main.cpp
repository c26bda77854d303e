// grbl-standin: a controller of the GRBL family on a pseudo-terminal, so the
// program's GRBL link can be tried without a board. Prints the terminal's
// path on its first line and runs until it is ended (SIGTERM, SIGINT); at
// the end it says how many bytes a client sent beyond the receive buffer.
// usage: grbl-standin [--hal] [--link PATH] [--banner-delay MS] [--needs-homing]
//                     [--work-position] [--work-offset X,Y,Z] [--start X,Y,Z]
//                     [--accel MM_S2] [--max-rate MM_MIN] [--stuck-after-cancel]
//   --hal     grblHAL: 100 blocks, 1024 bytes, no restart when the port opens
//   --link    also make PATH a symbolic link to the terminal
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <thread>

#include <unistd.h>

#include "tools/grbl-standin/GrblStandIn.h"

namespace {

volatile std::sig_atomic_t stopSignal = 0;

void OnSignal(int)
{
    stopSignal = 1;
}

bool ReadTriple(const char* text, double out[3])
{
    return text != nullptr && std::sscanf(text, "%lf,%lf,%lf", &out[0], &out[1], &out[2]) == 3;
}

int Usage()
{
    std::fprintf(stderr, "usage: grbl-standin [--hal] [--link PATH] [--banner-delay MS] [--needs-homing] "
                         "[--work-position] [--work-offset X,Y,Z] [--start X,Y,Z] [--accel MM_S2] "
                         "[--max-rate MM_MIN] [--stuck-after-cancel]\n");
    return 2;
}

} // namespace

int main(int argc, char** argv)
{
    GrblStandInConfig config;
    std::string link;
    for (int i = 1; i < argc; ++i) {
        const std::string option = argv[i];
        const char* value = i + 1 < argc ? argv[i + 1] : nullptr;
        if (option == "--hal") {
            config.hal = true;
        } else if (option == "--needs-homing") {
            config.needsHoming = true;
        } else if (option == "--work-position") {
            config.reportWork = true;
        } else if (option == "--stuck-after-cancel") {
            config.stuckAfterCancel = true;
        } else if (option == "--link" && value != nullptr) {
            link = value;
            ++i;
        } else if (option == "--banner-delay" && value != nullptr) {
            config.bannerDelayMs = std::atoi(value);
            ++i;
        } else if (option == "--accel" && value != nullptr && std::atof(value) > 0) {
            config.accel = std::atof(value);
            ++i;
        } else if (option == "--max-rate" && value != nullptr && std::atof(value) > 0) {
            config.maxRate = std::atof(value);
            ++i;
        } else if (option == "--work-offset" && ReadTriple(value, config.workOffset)) {
            ++i;
        } else if (option == "--start" && ReadTriple(value, config.start)) {
            ++i;
        } else {
            return Usage();
        }
    }
    std::signal(SIGTERM, OnSignal);
    std::signal(SIGINT, OnSignal);
    GrblStandIn controller(config);
    std::string error;
    if (!controller.Start(error)) {
        std::fprintf(stderr, "grbl-standin: %s\n", error.c_str());
        return 1;
    }
    if (!link.empty()) {
        unlink(link.c_str());
        if (symlink(controller.PortPath().c_str(), link.c_str()) != 0) {
            std::fprintf(stderr, "grbl-standin: cannot link %s\n", link.c_str());
            return 1;
        }
    }
    std::printf("%s\n", controller.PortPath().c_str());
    std::fflush(stdout);
    while (!stopSignal)
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    controller.Stop();
    if (!link.empty())
        unlink(link.c_str());
    std::fprintf(stderr, "grbl-standin: %ld lines run, %ld bytes beyond the receive buffer\n", controller.LinesRun(),
                 controller.Overflows());
    return controller.Overflows() == 0 ? 0 : 3;
}
