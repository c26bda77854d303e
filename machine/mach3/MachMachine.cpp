#include "machine/mach3/MachMachine.h"

#include "machine/GCodeLine.h"
#include "machine/mach3/MachBlock.h"
#include "util/LogQueue.h"

MachMachine::MachMachine(const std::string& pipeName, const std::string& blockName)
    : MachPipe(pipeName), blockName(blockName)
{
    Start(50);
}

MachMachine::~MachMachine()
{
    // The timer stops first because a tick could map the block again, and the sampler stops before
    // the block that positions are read from is closed.
    Stop();
    StopSampler();
    block.Close();
    StopReader();
}

void MachMachine::Notify()
{
    // The block, once mapped, stays mapped until the link goes.
    if (!block.IsOpen() && !block.Open(blockName, MACH_BLOCK_SIZE)) {
        ReportConnection(false);
        return;
    }
    if (TakeWriteFailure()) {
        // Reported before it is opened again: the machine may run on with
        // what it was told last, and the stop is owed until the pipe is back.
        ReportConnection(false);
        return;
    }
    if (!IsPipeOpen() && !MachPipe::Connect()) {
        ReportConnection(false);
        return;
    }
    if (LoadShared<unsigned char>(block.Data() + MACH_BLOCK_PIPE_ENABLE) == 0) {
        // Mach3 took the pipe away: nothing can be commanded, so a stop asked
        // for now is owed until the pipe is back.
        Close();
        ReportConnection(false);
        return;
    }
    ReportConnection(true);

    MachMessage reply;
    while (PopReply(reply)) {
        if (const char* text = MachReplyText(reply))
            QueueLogText(text);
    }
}

bool MachMachine::SendCommand(MachMessage& message)
{
    if (!IsConnected())
        return false;
    // Set before sending, so IsMoving can report motion from the moment the command goes out.
    StoreShared<unsigned char>(block.Data() + MACH_BLOCK_BUSY, 1);
    return Send(message);
}

bool MachMachine::SetVelocity(const Coord3D& velocity)
{
    MachMessage message = MachVelocityMessage(velocity.x, velocity.y, velocity.z);
    return SendCommand(message);
}

bool MachMachine::MoveTo(const Coord3D& target, float feed)
{
    MachMessage message = MachGCodeMessage(GCodeMoveLine(target, feed));
    return SendCommand(message);
}

bool MachMachine::IsConnected()
{
    return block.IsOpen() && LoadShared<unsigned char>(block.Data() + MACH_BLOCK_READY) != 0 && IsPipeOpen();
}

bool MachMachine::IsMoving()
{
    // Needs the block alone, so it still answers while the pipe is closed.
    return block.IsOpen() && LoadShared<unsigned char>(block.Data() + MACH_BLOCK_BUSY) != 0;
}

bool MachMachine::IsLinkOpen()
{
    // The pipe alone counts here; IsConnected also wants the block and its ready byte.
    return IsPipeOpen();
}

Coord3D MachMachine::GetPosition()
{
    // With no block mapped there is no memory to read, so a default coordinate is returned.
    if (!block.IsOpen())
        return Coord3D();
    const unsigned char* data = block.Data();
    return Coord3D(static_cast<float>(LoadShared<double>(data + MACH_BLOCK_X)),
                   static_cast<float>(LoadShared<double>(data + MACH_BLOCK_Y)),
                   static_cast<float>(LoadShared<double>(data + MACH_BLOCK_Z)));
}
