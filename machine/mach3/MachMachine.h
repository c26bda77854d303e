// The link to a machine run by Mach3, through the plug-in's pipe and shared
// block. It reconnects by itself: every 50 ms tick opens whatever is missing.
#pragma once

#include <string>

#include "machine/mach3/MachBlock.h"
#include "machine/Machine.h"
#include "machine/mach3/MachPipe.h"
#include "machine/platform/MessagePipe.h"

class MachMachine : public Machine, public MachPipe
{
public:
    // The names are the plug-in's; tests give their own.
    explicit MachMachine(const std::string& pipeName = MACH_PIPE_NAME,
                         const std::string& blockName = MACH_BLOCK_NAME);
    ~MachMachine() override;

    void Notify() override;
    bool SetVelocity(const Coord3D& velocity) override;
    bool MoveTo(const Coord3D& target, float feed) override;
    bool IsConnected() override;
    bool IsMoving() override;
    bool IsLinkOpen() override;
    Coord3D GetPosition() override;

private:
    bool SendCommand(MachMessage& message);

    const std::string blockName;
    SharedBlock block;
};
