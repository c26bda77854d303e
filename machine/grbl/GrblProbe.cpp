/*
 * Waits on a serial port for a banner, blocking the caller for up to about two banner waits plus
 * one second. When the first wait brings no banner, ProbeGrbl sends the reset byte and waits once
 * more, then asks for the build options. ReadUntil passes complete lines through ParseGrblLine and
 * leaves the bytes after the accepted line in `pending`, so the next wait starts with them.
 */
#include "machine/grbl/GrblProbe.h"

#include <chrono>

#include "machine/grbl/GrblReplies.h"
#include "machine/platform/SerialPort.h"

namespace {

using WallClock = std::chrono::steady_clock;

// Reads lines until `wanted` says yes or the time is up.
template <typename Wanted>
bool ReadUntil(SerialPort& port, std::string& pending, int timeoutMs, Wanted wanted)
{
    const auto end = WallClock::now() + std::chrono::milliseconds(timeoutMs);
    while (WallClock::now() < end) {
        size_t at;
        while ((at = pending.find('\n')) != std::string::npos) {
            const std::string line = pending.substr(0, at);
            pending.erase(0, at + 1);
            if (wanted(ParseGrblLine(line), line))
                return true;
        }
        if (port.Read(pending, 20) < 0)
            return false;
    }
    return false;
}

} // namespace

bool ProbeGrbl(const std::string& path, int baud, std::string& answer, int bannerWaitMs)
{
    SerialPort port;
    std::string reason;
    if (!port.Open(path, baud, reason)) {
        answer = reason;
        return false;
    }
    std::string pending, version;
    auto banner = [&](const GrblLine& line, const std::string&) {
        if (line.kind == GrblLineKind::Banner)
            version = line.text;
        return !version.empty();
    };
    if (!ReadUntil(port, pending, bannerWaitMs, banner)) {
        port.Write("\x18");
        if (!ReadUntil(port, pending, bannerWaitMs, banner)) {
            answer = "no GRBL controller answers on " + path;
            return false;
        }
    }
    int blocks = 15, bytes = 128;
    port.Write("$I\n");
    ReadUntil(port, pending, 1000, [&](const GrblLine& line, const std::string& text) {
        ParseGrblOptions(text, blocks, bytes);
        return line.kind == GrblLineKind::Ok || line.kind == GrblLineKind::Error;
    });
    answer = version + ", " + std::to_string(blocks) + " blocks, " + std::to_string(bytes) + " bytes";
    return true;
}
