// mach3-standin: serves the Mach3 plug-in's pipe and shared block with a
// simulated machine, so the program's Mach3 link can be tried without Mach3.
// Commands on standard input, one per line:
//   ready 0|1      the ready byte
//   enable 0|1     the pipe-enable byte
//   reply HEX...   send these bytes as one message (e.g. "reply 08000000 02000000")
//   away MS        go away for MS milliseconds, then come back
//   reading 0|1    stop reading the pipe (a plug-in that hangs), or read again
//   position       print the position
//   quit
#include <chrono>
#include <csignal>
#include <cstdio>
#include <iostream>
#include <sstream>
#include <string>
#include <thread>

#ifndef _WIN32
#include <poll.h>
#include <unistd.h>
#endif

#include "tools/mach3-standin/MachPluginStandIn.h"

namespace {

volatile std::sig_atomic_t stopSignal = 0;

void OnSignal(int)
{
    stopSignal = 1;
}

std::vector<unsigned char> ParseHex(std::istringstream& words)
{
    std::string hex, word;
    while (words >> word)
        hex += word;
    std::vector<unsigned char> bytes;
    for (size_t i = 0; i + 1 < hex.size(); i += 2)
        bytes.push_back(static_cast<unsigned char>(std::stoi(hex.substr(i, 2), nullptr, 16)));
    return bytes;
}

bool Execute(MachPluginStandIn& plugin, const std::string& line)
{
    std::istringstream words(line);
    std::string command;
    words >> command;
    int value = 0;
    try {
        if (command == "ready" && words >> value)
            plugin.SetReady(value != 0);
        else if (command == "enable" && words >> value)
            plugin.SetPipeEnable(value != 0);
        else if (command == "reading" && words >> value)
            plugin.SetReading(value != 0);
        else if (command == "reply")
            plugin.SendRaw(ParseHex(words));
        else if (command == "away" && words >> value) {
            plugin.Stop();
            std::this_thread::sleep_for(std::chrono::milliseconds(value));
            if (!plugin.Start())
                std::fprintf(stderr, "mach3-standin: cannot serve again\n");
        } else if (command == "position") {
            const auto at = plugin.GetPosition();
            std::printf("X %.4f Y %.4f Z %.4f\n", at.x, at.y, at.z);
        } else if (command == "quit")
            return false;
        else if (!command.empty())
            std::fprintf(stderr, "mach3-standin: unknown command '%s'\n", command.c_str());
    } catch (const std::exception&) {
        std::fprintf(stderr, "mach3-standin: bad command '%s'\n", line.c_str());
    }
    std::fflush(stdout);
    return true;
}

} // namespace

int main()
{
    std::signal(SIGINT, OnSignal);
    std::signal(SIGTERM, OnSignal);
    MachPluginStandIn plugin;
    if (!plugin.Start()) {
        std::fprintf(stderr, "mach3-standin: cannot create the pipe %s or the shared block\n",
                     PipeSocketPath(MACH_PIPE_NAME).c_str());
        return 1;
    }
    std::printf("mach3-standin: serving %s\n", PipeSocketPath(MACH_PIPE_NAME).c_str());
    std::fflush(stdout);
#ifdef _WIN32
    // Windows' console input cannot be polled alongside a signal: the lines
    // are read as they come, and once the input ends the pipe is served until
    // the process is stopped.
    bool quit = false;
    for (std::string line; !quit && stopSignal == 0 && std::getline(std::cin, line);) {
        if (!line.empty() && line.back() == '\r')
            line.pop_back();
        quit = !Execute(plugin, line);
    }
    while (!quit && stopSignal == 0)
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
#else
    bool inputOpen = true;
    std::string pending;
    while (stopSignal == 0) {
        if (!inputOpen) {
            std::this_thread::sleep_for(std::chrono::milliseconds(100));
            continue;
        }
        pollfd p{STDIN_FILENO, POLLIN, 0};
        if (poll(&p, 1, 100) <= 0)
            continue;
        char buffer[512];
        const ssize_t n = read(STDIN_FILENO, buffer, sizeof buffer);
        if (n <= 0) {
            inputOpen = false; // no more commands: serve until stopped
            continue;
        }
        pending.append(buffer, static_cast<size_t>(n));
        for (size_t end; (end = pending.find('\n')) != std::string::npos;) {
            const std::string line = pending.substr(0, end);
            pending.erase(0, end + 1);
            if (!Execute(plugin, line))
                stopSignal = 1;
        }
    }
#endif
    plugin.Stop();
    return 0;
}
