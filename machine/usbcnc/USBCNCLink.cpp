/*
 * Finds the controller software through the registry, loads its client library and turns
 * velocities and straight moves into calls to it. Load comes first, then TryConnect, then
 * commands; callLock keeps calls into the library apart, and the methods ending in Locked expect
 * it to be held. Velocities use the library's tracking mode, remembered in trackingStarted, while
 * a move is sent as one G-code line. A move stopped by AbortMove stays paused in the controller,
 * noted in movePaused, until a later command or Unload ends it.
 */
#include "machine/usbcnc/USBCNCLink.h"

#include <chrono>
#include <thread>

#include "machine/GCodeLine.h"

namespace {

// The first key is where 64-bit Windows lists 32-bit programs; the second is used when that one
// does not exist.
const char* const UNINSTALL_KEYS[2] = {"SOFTWARE\\Wow6432Node\\Microsoft\\Windows\\CurrentVersion\\Uninstall",
                                       "SOFTWARE\\Microsoft\\Windows\\CurrentVersion\\Uninstall"};

bool StartsWith(const std::string& s, const char* prefix)
{
    return s.rfind(prefix, 0) == 0;
}

// Fn is deduced from the pointer passed in and the cast is unchecked, so the name and the
// pointer's type must belong together.
template <class Fn>
bool Resolve(const DynamicLibrary& library, const char* name, Fn& fn)
{
    fn = reinterpret_cast<Fn>(library.Symbol(name));
    return fn != nullptr;
}

} // namespace

// The result can be partly filled: uninstallKeyFound without a location means the key exists but
// no suitable entry was read.
USBCNCInstall FindUSBCNCInstall(RegistryReader& registry)
{
    USBCNCInstall install;
    const std::string key = registry.KeyExists(UNINSTALL_KEYS[0]) ? UNINSTALL_KEYS[0] : UNINSTALL_KEYS[1];
    if (!registry.KeyExists(key))
        return install;
    install.uninstallKeyFound = true;
    std::vector<std::string> subkeys;
    if (!registry.Subkeys(key, subkeys))
        return install;
    std::string chosen;
    for (const std::string& name : subkeys) {
        // A 4.02 entry wins wherever it stands in the list, so the search goes on after a 4.01
        // entry, of which the first is kept.
        if (StartsWith(name, "CNC4.02")) {
            chosen = name;
            break;
        }
        if (StartsWith(name, "CNC4.01") && chosen.empty())
            chosen = name;
    }
    if (chosen.empty())
        return install;
    const std::string entry = key + "\\" + chosen;
    std::string publisher;
    if (registry.ReadString(entry, "Publisher", publisher) && publisher == "EDING CNC B.V.")
        registry.ReadString(entry, "InstallLocation", install.location);
    return install;
}

bool USBCNCLink::Load(const std::string& location)
{
    std::lock_guard<std::mutex> guard(callLock);
    if (location.empty() || !library.Load(PathInFolder(location, USBCNC_LIBRARY_NAME)))
        return false;
    // The return value tells only that the library loaded; ready tells whether all the functions
    // were found. The chain stops at the first missing one, so no pointer may be used unless ready
    // is set.
    ready = Resolve(library, "CncSetTrackingVelocity", setTrackingVelocity) &&
            Resolve(library, "CncStartVelocityTracking", startVelocityTracking) &&
            Resolve(library, "CncStopTracking", stopTracking) &&
            Resolve(library, "CncRunSingleLine", runSingleLine) &&
            Resolve(library, "CncGetWorkPosition", getWorkPosition) &&
            Resolve(library, "CncIsServerConnected", isServerConnected) &&
            Resolve(library, "CncConnectServer", connectServer) && Resolve(library, "CncGetState", getState) &&
            Resolve(library, "CncGetJointConfig", getJointConfig) && Resolve(library, "CncPauseJob", pauseJob) &&
            Resolve(library, "CncAbortJob", abortJob);
    return true;
}

void USBCNCLink::Unload()
{
    std::lock_guard<std::mutex> guard(callLock);
    if (ready && movePaused) {
        // A paused line would refuse the next program's commands: ended
        // once the machine stands, which a smooth stop takes moments for.
        for (int i = 0; i < 100 && StateLocked() >= CNC_STATE_MOVING; ++i)
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        // The loop gives up after 100 waits of 10 ms, about a second. If the machine still moves
        // then, this call does nothing.
        EndPausedMoveLocked();
    }
    ready = false;
    serverConnected = false;
    library.Unload();
}

bool USBCNCLink::TryConnect()
{
    // Answered without the lock. The flag stays set until Unload, so a server lost later shows
    // only in the state that IsConnectedLocked reads.
    if (serverConnected.load())
        return true;
    std::lock_guard<std::mutex> guard(callLock);
    if (!ready)
        return false;
    if (connectServer("") == CNC_CONNECTED && isServerConnected() != 0)
        serverConnected = true;
    return serverConnected.load();
}

int USBCNCLink::StateLocked()
{
    return getState();
}

bool USBCNCLink::IsConnectedLocked()
{
    return serverConnected.load() && StateLocked() >= CNC_STATE_READY;
}

bool USBCNCLink::IsConnected()
{
    std::lock_guard<std::mutex> guard(callLock);
    return IsConnectedLocked();
}

bool USBCNCLink::IsMoving()
{
    std::lock_guard<std::mutex> guard(callLock);
    if (!serverConnected.load())
        return false;
    // Moving implies connected and ready: 6 and above is also 2 and above.
    return StateLocked() >= CNC_STATE_MOVING;
}

bool USBCNCLink::SetVelocity(const Coord3D& v)
{
    std::lock_guard<std::mutex> guard(callLock);
    if (!ready)
        return false;
    getJointConfig(0);
    const bool moving = v.x != 0 || v.y != 0 || v.z != 0;
    if (!moving) {
        // Whatever we believe of the tracking: a refused velocity update
        // may have left the last one running.
        trackingStarted = false;
        // The stop is sent even without a connection, but success is reported only with one.
        return stopTracking() == 0 && IsConnectedLocked();
    }
    if (!IsConnectedLocked()) {
        if (trackingStarted)
            stopTracking();
        trackingStarted = false;
        return false;
    }
    if (!trackingStarted) {
        // Has to come before tracking starts, as a paused line would refuse the new command.
        EndPausedMoveLocked();
        if (startVelocityTracking() != 0)
            return false;
        trackingStarted = true;
    }
    // Rates per minute become rates per second: 600 is passed as 10. The flags select only the
    // axes with a velocity other than zero.
    if (setTrackingVelocity(v.x / 60.0, v.y / 60.0, v.z / 60.0, 0, 0, 0, v.x != 0, v.y != 0, v.z != 0, 0, 0, 0) ==
        0)
        return true;
    // Tracking is started again with the next velocity; the last one taken
    // may still run, which a stop ends whatever this flag says.
    trackingStarted = false;
    return false;
}

void USBCNCLink::EndPausedMoveLocked()
{
    // An abort stops at once, so it waits for a machine at rest; until then movePaused stays set
    // and a later call tries again.
    if (movePaused && StateLocked() < CNC_STATE_MOVING) {
        abortJob();
        movePaused = false;
    }
}

bool USBCNCLink::MoveTo(const Coord3D& target, float feed)
{
    std::lock_guard<std::mutex> guard(callLock);
    if (!IsConnectedLocked() || StateLocked() >= CNC_STATE_MOVING)
        return false;
    EndPausedMoveLocked();
    char line[256] = {};
    const std::string text = GCodeMoveLine(target, feed);
    // Copies at most 255 characters, so the zero-filled array keeps its terminator.
    text.copy(line, sizeof line - 1);
    return runSingleLine(line) == 0;
}

bool USBCNCLink::AbortMove()
{
    std::lock_guard<std::mutex> guard(callLock);
    if (!ready)
        return false;
    // Tracking is not stopped here; a zero velocity given to SetVelocity does that.
    if (trackingStarted || StateLocked() < CNC_STATE_MOVING)
        return true; // no line's move under way
    if (pauseJob() != 0)
        return false;
    // The pause leaves the line unfinished, so the next command has to end it first.
    movePaused = true;
    return true;
}

Coord3D USBCNCLink::GetPosition()
{
    // Without a connection the caller gets a default position, not an error; IsConnected tells the
    // two apart.
    if (!serverConnected.load())
        return Coord3D();
    std::lock_guard<std::mutex> guard(callLock);
    const CNC_CART_DOUBLE p = getWorkPosition();
    return Coord3D(static_cast<float>(p.x), static_cast<float>(p.y), static_cast<float>(p.z));
}
