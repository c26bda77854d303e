// The link to a machine run by Eding CNC's USBCNC software, through the
// vendor's client library, found through the installation's uninstall entry.
#pragma once

#include <string>

#include "machine/Machine.h"
#include "machine/usbcnc/USBCNCLink.h"

class USBCNCMachine : public Machine
{
public:
    // Finds the installation in the system registry.
    USBCNCMachine();
    // Finds it in the given registry (tests), or takes the given install
    // folder when it is not empty.
    USBCNCMachine(RegistryReader& registry, const std::string& installLocation);
    ~USBCNCMachine() override;

    void Notify() override;
    bool SetVelocity(const Coord3D& velocity) override;
    bool MoveTo(const Coord3D& target, float feed) override;
    bool AbortMove() override;
    bool IsConnected() override;
    bool IsMoving() override;
    bool IsLinkOpen() override;
    Coord3D GetPosition() override;

private:
    void Open(RegistryReader& registry, const std::string& installLocation);

    USBCNCLink link;
};
