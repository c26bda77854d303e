// The USBCNC link's dealings with Eding CNC's client library: finding the
// installation, loading the library and resolving its calls, connecting,
// and the commands. Every call into the library is made under one lock.
#pragma once

#include <atomic>
#include <mutex>
#include <string>

#include "machine/usbcnc/CncApi.h"
#include "machine/Coord3D.h"
#include "machine/platform/DynamicLibrary.h"
#include "machine/platform/Registry.h"

constexpr const char* USBCNC_LIBRARY_NAME = "cncapi.dll";

struct USBCNCInstall
{
    bool uninstallKeyFound = false;
    std::string location; // empty when no installation was found
};

// Looks for the installation among the uninstall entries: a "CNC4.02..."
// entry wins over "CNC4.01..." ones, of which the first enumerated counts;
// its publisher must be exactly "EDING CNC B.V.".
USBCNCInstall FindUSBCNCInstall(RegistryReader& registry);

class USBCNCLink
{
public:
    // Loads the library in the install folder and resolves its calls;
    // false when it is missing. IsReady tells whether every call was found.
    bool Load(const std::string& location);
    bool IsReady() const { return ready; }

    // Tries to connect while not connected; whether it is.
    bool TryConnect();
    bool IsServerConnected() const { return serverConnected.load(); }

    // A zero velocity always reaches the control as CncStopTracking,
    // whatever the link believes about tracking.
    bool SetVelocity(const Coord3D& unitsPerMinute);
    bool MoveTo(const Coord3D& target, float feed);
    // Brings a move under way to a smooth stop (CncPauseJob); the paused
    // line is ended (CncAbortJob) before the next command, once at rest.
    bool AbortMove();
    bool IsConnected();
    bool IsMoving();
    Coord3D GetPosition();
    void Unload();

private:
    bool IsConnectedLocked();
    int StateLocked();
    // Ends a move paused by AbortMove, so the control takes commands again.
    void EndPausedMoveLocked();

    DynamicLibrary library;
    // The library is called from the GUI, video and sampler threads; it must
    // not be entered twice at once.
    std::mutex callLock;
    bool ready = false;
    std::atomic<bool> serverConnected{false};
    bool trackingStarted = false; // under callLock
    bool movePaused = false;      // under callLock

    CncSetTrackingVelocityFn setTrackingVelocity = nullptr;
    CncStartVelocityTrackingFn startVelocityTracking = nullptr;
    CncStopTrackingFn stopTracking = nullptr;
    CncRunSingleLineFn runSingleLine = nullptr;
    CncGetWorkPositionFn getWorkPosition = nullptr;
    CncIsServerConnectedFn isServerConnected = nullptr;
    CncConnectServerFn connectServer = nullptr;
    CncGetStateFn getState = nullptr;
    CncGetJointConfigFn getJointConfig = nullptr;
    CncPauseJobFn pauseJob = nullptr;
    CncAbortJobFn abortJob = nullptr;
};
