#include "machine/mach3/MachPipe.h"

MachPipe::MachPipe(std::string pipeName) : name(std::move(pipeName))
{
    replies.Resize(MACH_REPLY_CAPACITY);
}

MachPipe::~MachPipe()
{
    StopReader();
}

bool MachPipe::Connect()
{
    if (readerRunning.load())
        return true;
    // The reader has ended: nothing can be inside a read of the old handle.
    if (reader.joinable())
        reader.join();
    if (stopRequested.load() || !pipe.Open(name))
        return false;
    open = true;
    readerRunning = true;
    reader = std::thread(&MachPipe::Entry, this);
    return true;
}

void MachPipe::Close()
{
    // The exchange lets just one of several closing threads shut the connection down.
    if (open.exchange(false))
        pipe.Shutdown();
}

bool MachPipe::Send(MachMessage& message)
{
    const int length = MachMessageLength(message.Code());
    if (length < 0 || !open.load())
        return false;
    message.SetLength(length);
    if (!pipe.Write(message.bytes, static_cast<size_t>(length))) {
        // A plug-in that stopped reading, or went: the pipe is given up.
        writeFailed = true;
        Close();
        return false;
    }
    return true;
}

void MachPipe::StopReader()
{
    stopRequested = true;
    Close();
    if (reader.joinable())
        reader.join();
}

void MachPipe::Entry()
{
    while (!stopRequested.load() && open.load()) {
        unsigned char buffer[MACH_MESSAGE_MAX];
        const long n = pipe.Read(buffer, sizeof buffer);
        if (n <= 0) {
            Close();
            break;
        }
        MachMessage message;
        if (TakeMachReply(buffer, n, message))
            replies.Push(message); // a full queue drops it
    }
    // Cleared last, since Connect takes it as leave to join this thread and reopen the pipe.
    readerRunning = false;
}
