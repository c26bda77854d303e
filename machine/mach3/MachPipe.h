// The link's end of the Mach3 plug-in's pipe: commands are written from any
// thread, and a reader thread of its own queues the plug-in's replies.
#pragma once

#include <atomic>
#include <string>
#include <thread>

#include "machine/mach3/MachMessage.h"
#include "machine/platform/MessagePipe.h"
#include "util/RingBuffer.h"

constexpr const char* MACH_PIPE_NAME = "KerflineRemotePipe";
constexpr int MACH_REPLY_CAPACITY = 512;

class MachPipe
{
public:
    explicit MachPipe(std::string pipeName = MACH_PIPE_NAME);
    virtual ~MachPipe();
    MachPipe(const MachPipe&) = delete;
    MachPipe& operator=(const MachPipe&) = delete;

    // Opens the pipe and starts the reader; true at once while a reader still runs.
    bool Connect();
    void Close();
    // Fills in the length from the code and writes the message whole.
    bool Send(MachMessage& message);
    bool IsPipeOpen() const { return open.load(); }
    // Whether a write failed (and closed the pipe) since the last call.
    bool TakeWriteFailure() { return writeFailed.exchange(false); }
    bool PopReply(MachMessage& reply) { return replies.Pop(reply); }

protected:
    // Closes the pipe and waits for the reader to end.
    void StopReader();

private:
    void Entry();

    const std::string name;
    MessagePipeClient pipe;
    RingBuffer<MachMessage> replies;
    std::thread reader;
    std::atomic<bool> open{false};
    std::atomic<bool> readerRunning{false};
    std::atomic<bool> stopRequested{false};
    std::atomic<bool> writeFailed{false};
};
