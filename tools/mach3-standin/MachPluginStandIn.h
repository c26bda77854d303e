// A stand-in for the plug-in that runs inside Mach3: it serves the pipe and
// the shared block, and moves a simulated machine under the velocity and
// G-code commands it receives. Tests drive it directly; tools/mach3-standin
// runs it as a program so the link can be tried without Mach3.
#pragma once

#include <atomic>
#include <deque>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "machine/mach3/MachBlock.h"
#include "machine/mach3/MachMessage.h"
#include "machine/mach3/MachPipe.h"
#include "machine/platform/MessagePipe.h"

class MachPluginStandIn
{
public:
    struct Position
    {
        double x = 0, y = 0, z = 0;
    };

    MachPluginStandIn(std::string pipeName = MACH_PIPE_NAME, std::string blockName = MACH_BLOCK_NAME);
    ~MachPluginStandIn();

    // Creates the pipe and the block (ready and pipe enable set) and serves them.
    bool Start();
    // Goes away: the connection and the pipe disappear, and the block stops
    // changing (a client that mapped it keeps it, as on Windows).
    void Stop();
    bool IsRunning() const { return running.load(); }
    bool HasClient() const { return server.HasClient(); }

    void SetReady(bool ready);
    // A plug-in that hangs: it stops reading the pipe (the machine goes on
    // with what it was told) until reading is switched on again.
    void SetReading(bool reading);
    void SetPipeEnable(bool enable);
    void SetBusy(bool busy);
    bool Busy();
    // Sends these bytes to the link as one message, as they are.
    void SendRaw(const std::vector<unsigned char>& bytes);
    // Messages handed to SendRaw or answered but not yet written.
    size_t PendingReplies() const;
    void SetPosition(const Position& at);
    Position GetPosition() const;
    // Every message received, in order, as received.
    std::vector<std::vector<unsigned char>> Received() const;
    void ClearReceived();
    // Rapid moves (G0) run at this feed, in units per minute.
    static constexpr double RAPID_FEED = 3000;

private:
    struct Move
    {
        double x, y, z, feed;
    };

    void Serve();
    void Handle(const unsigned char* bytes, long n);
    bool ParseLine(const std::string& line);
    void Reply(int code);
    void Step(double seconds);
    void Publish();

    const std::string pipeName, blockName;
    MessagePipeServer server;
    SharedBlock block;
    std::thread worker;
    std::atomic<bool> running{false};
    std::atomic<bool> reading{true};

    // Guards what the test's thread and the serving thread both touch: the
    // simulated machine, the move queue, the outgoing replies and the record.
    mutable std::mutex lock;
    Position position;
    Position velocity; // units per minute
    std::deque<Move> moves;
    double modalFeed = 1000;
    std::deque<std::vector<unsigned char>> outgoing;
    std::vector<std::vector<unsigned char>> received;
};
