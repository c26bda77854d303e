/*
 * Runs a machine through the link: Open settles the install folder and loads the library, Notify
 * keeps trying to connect, and the motion and status calls pass straight to the link, which does
 * the locking.
 */
#include "machine/usbcnc/USBCNCMachine.h"

#include <wx/intl.h>
#include <wx/log.h>

#include "util/LogQueue.h"

USBCNCMachine::USBCNCMachine()
{
    Open(SystemRegistry(), "");
}

USBCNCMachine::USBCNCMachine(RegistryReader& registry, const std::string& installLocation)
{
    Open(registry, installLocation);
}

void USBCNCMachine::Open(RegistryReader& registry, const std::string& installLocation)
{
    std::string location = installLocation;
    // A given folder skips the registry search, so no uninstall key is looked for or reported
    // missing.
    if (location.empty()) {
        const USBCNCInstall install = FindUSBCNCInstall(registry);
        // Queued for the log pane: the link is made before the window's log exists.
        if (!install.uninstallKeyFound)
            QueueLogText("Unable to find uninstall key");
        location = install.location;
    }
    Start(20);
    if (!link.Load(location))
        QueueLogText(_("Unable to find USBCNC"));
}

USBCNCMachine::~USBCNCMachine()
{
    // The sampler thread also calls the library, so both stops come before the unload.
    Stop();
    StopSampler();
    link.Unload();
}

void USBCNCMachine::Notify()
{
    // The state is reported before the retry, so a connection made here is reported at the next
    // call.
    ReportConnection(link.IsServerConnected());
    if (!link.IsServerConnected())
        link.TryConnect();
}

bool USBCNCMachine::SetVelocity(const Coord3D& velocity)
{
    return link.SetVelocity(velocity);
}

bool USBCNCMachine::MoveTo(const Coord3D& target, float feed)
{
    return link.MoveTo(target, feed);
}

bool USBCNCMachine::AbortMove()
{
    return link.AbortMove();
}

bool USBCNCMachine::IsConnected()
{
    return link.IsConnected();
}

bool USBCNCMachine::IsMoving()
{
    return link.IsMoving();
}

bool USBCNCMachine::IsLinkOpen()
{
    return link.IsServerConnected();
}

Coord3D USBCNCMachine::GetPosition()
{
    return link.GetPosition();
}
