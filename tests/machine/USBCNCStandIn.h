// Finds the stand-in cncapi.dll builds and reaches their test hooks.
#pragma once

#include <string>
#include <vector>

#include "machine/platform/DynamicLibrary.h"
#include "machine/platform/Registry.h"

#ifdef _WIN32
#include <windows.h>
#endif

// The folder the stand-in library of this variant was built into:
// "standin" (every call the link makes) or "standin-incomplete" (one call missing).
inline std::string StandInFolder(const std::string& variant)
{
#ifdef _WIN32
    // Beside the test program, wherever Wine or Windows runs it from.
    char path[MAX_PATH];
    const DWORD n = GetModuleFileNameA(nullptr, path, MAX_PATH);
    std::string dir(path, n);
    dir = dir.substr(0, dir.find_last_of("\\/"));
    return dir + "\\usbcnc-" + variant;
#else
    return std::string(TRACEWISE_BUILD_DIR) + "/usbcnc-" + variant;
#endif
}

// The hooks of the complete stand-in, loaded once more by the test: the
// same library as the link's, so the same simulated machine.
class StandInHooks
{
public:
    explicit StandInHooks(const std::string& variant = "standin")
    {
        library.Load(PathInFolder(StandInFolder(variant), "cncapi.dll"));
        Get("StandInReset", reset);
        Get("StandInSetState", setState);
        Get("StandInSetFailing", setFailing);
        Get("StandInCallCount", callCount);
        Get("StandInCallLog", callLog);
        Get("StandInClearCallLog", clearCallLog);
        Get("StandInLastTracking", lastTracking);
        Get("StandInLastLine", lastLine);
        Get("StandInOverlaps", overlaps);
        Get("StandInSetPosition", setPosition);
        if (reset != nullptr)
            reset();
    }
    bool Loaded() const { return reset != nullptr; }

    std::string CallLog()
    {
        char buffer[4096];
        callLog(buffer, sizeof buffer);
        return buffer;
    }
    std::string LastLine()
    {
        char buffer[300];
        lastLine(buffer, sizeof buffer);
        return buffer;
    }

    void (*reset)() = nullptr;
    void (*setState)(int) = nullptr;
    void (*setFailing)(const char*, int) = nullptr;
    int (*callCount)(const char*) = nullptr;
    int (*callLog)(char*, int) = nullptr;
    void (*clearCallLog)() = nullptr;
    void (*lastTracking)(double*, int*) = nullptr;
    int (*lastLine)(char*, int) = nullptr;
    int (*overlaps)() = nullptr;
    void (*setPosition)(double, double, double) = nullptr;

private:
    template <class Fn>
    void Get(const char* name, Fn& fn)
    {
        fn = reinterpret_cast<Fn>(library.Symbol(name));
    }
    DynamicLibrary library;
};

// A registry without Eding's installation: the link is given the stand-in's
// folder instead.
class EmptyRegistry : public RegistryReader
{
public:
    bool KeyExists(const std::string&) override { return false; }
    bool Subkeys(const std::string&, std::vector<std::string>&) override { return false; }
    bool ReadString(const std::string&, const std::string&, std::string&) override { return false; }
};
