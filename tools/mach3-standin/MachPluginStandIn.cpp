/*
 * Plays the server end of a pipe and a shared memory block, and simulates the machine behind them.
 * A worker thread takes messages from the pipe, turns them into a velocity or a queue of straight
 * moves, advances the position by the elapsed time, writes it to the block and then sends the
 * queued replies. Callers on other threads share the position, moves and message lists with it
 * under one lock. The block's flags can be set from outside only between a successful start and a
 * stop.
 */
#include "tools/mach3-standin/MachPluginStandIn.h"

#include <chrono>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <sstream>

namespace {

constexpr size_t MOVE_CACHE = 64;

} // namespace

MachPluginStandIn::MachPluginStandIn(std::string pipe, std::string blockNameGiven)
    : pipeName(std::move(pipe)), blockName(std::move(blockNameGiven))
{
}

MachPluginStandIn::~MachPluginStandIn()
{
    // The worker must have ended and the block be closed before its name is removed.
    Stop();
    SharedBlock::Remove(blockName);
}

bool MachPluginStandIn::Start()
{
    // Makes a second Start a restart: the old worker is joined before the pipe and block are
    // created again.
    Stop();
    if (!block.Create(blockName, MACH_BLOCK_SIZE))
        return false;
    if (!server.Create(pipeName)) {
        block.Close();
        return false;
    }
    {
        // The position goes into the block before the ready flag, so a client that waits for the
        // flag doesn't read an unset position.
        std::lock_guard<std::mutex> guard(lock);
        Publish();
    }
    StoreShared<unsigned char>(block.Data() + MACH_BLOCK_READY, 1);
    StoreShared<unsigned char>(block.Data() + MACH_BLOCK_PIPE_ENABLE, 1);
    StoreShared<unsigned char>(block.Data() + MACH_BLOCK_BUSY, 0);
    // Must be set before the thread starts, or Serve would find it false and return at once.
    running = true;
    worker = std::thread(&MachPluginStandIn::Serve, this);
    return true;
}

void MachPluginStandIn::Stop()
{
    // The worker uses the pipe and the block without checking them, so it is joined before either
    // goes. The lock is taken only after the join, since the worker needs it to finish its pass.
    // Position and received messages outlive a stop.
    running = false;
    if (worker.joinable())
        worker.join();
    server.Destroy();
    block.Close();
    std::lock_guard<std::mutex> guard(lock);
    velocity = Position();
    moves.clear();
    outgoing.clear();
}

void MachPluginStandIn::SetReady(bool ready)
{
    if (running)
        StoreShared<unsigned char>(block.Data() + MACH_BLOCK_READY, ready ? 1 : 0);
}

void MachPluginStandIn::SetReading(bool on)
{
    reading = on;
}

void MachPluginStandIn::SetPipeEnable(bool enable)
{
    if (running)
        StoreShared<unsigned char>(block.Data() + MACH_BLOCK_PIPE_ENABLE, enable ? 1 : 0);
}

void MachPluginStandIn::SetBusy(bool busy)
{
    if (running)
        StoreShared<unsigned char>(block.Data() + MACH_BLOCK_BUSY, busy ? 1 : 0);
}

bool MachPluginStandIn::Busy()
{
    return running && LoadShared<unsigned char>(block.Data() + MACH_BLOCK_BUSY) != 0;
}

void MachPluginStandIn::SendRaw(const std::vector<unsigned char>& bytes)
{
    // The bytes go out as they are, with no check of length or code, so malformed messages can be
    // sent too.
    std::lock_guard<std::mutex> guard(lock);
    outgoing.push_back(bytes);
}

size_t MachPluginStandIn::PendingReplies() const
{
    std::lock_guard<std::mutex> guard(lock);
    return outgoing.size();
}

void MachPluginStandIn::SetPosition(const Position& at)
{
    std::lock_guard<std::mutex> guard(lock);
    position = at;
    if (running)
        Publish();
}

MachPluginStandIn::Position MachPluginStandIn::GetPosition() const
{
    std::lock_guard<std::mutex> guard(lock);
    return position;
}

std::vector<std::vector<unsigned char>> MachPluginStandIn::Received() const
{
    std::lock_guard<std::mutex> guard(lock);
    return received;
}

void MachPluginStandIn::ClearReceived()
{
    std::lock_guard<std::mutex> guard(lock);
    received.clear();
}

void MachPluginStandIn::Serve()
{
    auto last = std::chrono::steady_clock::now();
    while (running) {
        if (!server.HasClient())
            server.WaitForClient(1);
        else if (!reading)
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        else {
            unsigned char bytes[1024];
            // Every message waiting, then the simulation steps once.
            for (long n; reading && (n = server.Read(bytes, sizeof bytes, 1)) > 0;)
                Handle(bytes, n);
        }
        // Time runs on without a client or with reading off, so queued moves continue. Replies
        // leave after Publish, so a client that has one finds the block already up to date.
        const auto now = std::chrono::steady_clock::now();
        std::lock_guard<std::mutex> guard(lock);
        Step(std::chrono::duration<double>(now - last).count());
        last = now;
        Publish();
        while (!outgoing.empty()) {
            server.Write(outgoing.front().data(), outgoing.front().size());
            outgoing.pop_front();
        }
    }
}

void MachPluginStandIn::Handle(const unsigned char* bytes, long n)
{
    // Held for the whole message; ParseLine and Reply rely on it and must not lock again, as the
    // mutex isn't recursive.
    std::lock_guard<std::mutex> guard(lock);
    received.emplace_back(bytes, bytes + std::min<long>(n, 1024));
    if (n < 8) {
        Reply(3);
        return;
    }
    MachMessage m;
    std::memcpy(m.bytes, bytes, static_cast<size_t>(std::min<long>(n, MACH_MESSAGE_MAX)));
    const int expected = MachMessageLength(m.Code());
    if (expected < 0) {
        Reply(0);
        return;
    }
    // The length in the header, the length for the code and the bytes that arrived must all agree.
    if (m.Length() != expected || n != expected) {
        Reply(3);
        return;
    }
    if (m.Code() == MACH_CODE_VELOCITY) {
        velocity = {m.Double(8), m.Double(16), m.Double(24)};
        // A stop ends the moves as well: it is the link's only way to end one.
        if (velocity.x == 0 && velocity.y == 0 && velocity.z == 0)
            moves.clear();
        if (moves.empty())
            StoreShared<unsigned char>(block.Data() + MACH_BLOCK_BUSY, 0);
    } else if (m.Code() == MACH_CODE_GCODE) {
        const char* text = reinterpret_cast<const char*>(m.bytes + 8);
        // The text may fill its field without a terminating zero, so the search for one is
        // bounded.
        const std::string line(text, strnlen(text, MACH_MESSAGE_MAX - 8));
        if (moves.size() >= MOVE_CACHE)
            Reply(1);
        else if (!ParseLine(line))
            Reply(2);
    } else if (m.Code() <= 3) {
        Reply(0); // replies are ours to send, not to receive
    }
}

bool MachPluginStandIn::ParseLine(const std::string& line)
{
    std::istringstream words(line);
    std::string word;
    if (!(words >> word) || (word != "G0" && word != "G1"))
        return false;
    const bool rapid = word == "G0";
    // Axes a line leaves out keep the end of the last queued move, not the current position: from
    // 0,0,0, "G1 X10 F600" then "G1 Y5" ends at 10,5,0, still at feed 600.
    Position target = moves.empty() ? position : Position{moves.back().x, moves.back().y, moves.back().z};
    double feed = modalFeed;
    while (words >> word) {
        char* end = nullptr;
        const double value = std::strtod(word.c_str() + 1, &end);
        // A lone letter such as "X" would otherwise parse as 0.
        if (word.size() < 2 || *end != '\0' || !std::isfinite(value))
            return false;
        switch (word[0]) {
        case 'X': target.x = value; break;
        case 'Y': target.y = value; break;
        case 'Z': target.z = value; break;
        case 'F':
            if (value <= 0)
                return false;
            feed = value;
            break;
        default: return false;
        }
    }
    // Stored only once the whole line has parsed, so a refused line changes nothing. An F on a G0
    // line is checked but neither used nor kept.
    if (!rapid)
        modalFeed = feed;
    moves.push_back({target.x, target.y, target.z, rapid ? RAPID_FEED : feed});
    // Drops any earlier velocity, which would otherwise take over again when the moves run out.
    velocity = Position();
    return true;
}

void MachPluginStandIn::Reply(int code)
{
    // The code must have a known length: a negative one would become a huge size here.
    std::vector<unsigned char> reply(static_cast<size_t>(MachMessageLength(code)), 0);
    MachMessage m;
    m.SetLength(static_cast<int32_t>(reply.size()));
    m.SetCode(code);
    std::memcpy(reply.data(), m.bytes, reply.size());
    outgoing.push_back(reply);
}

void MachPluginStandIn::Step(double seconds)
{
    if (!moves.empty()) {
        const Move& move = moves.front();
        const double dx = move.x - position.x, dy = move.y - position.y, dz = move.z - position.z;
        const double distance = std::sqrt(dx * dx + dy * dy + dz * dz);
        const double step = move.feed / 60 * seconds;
        // Feeds are per minute: 600 over 0.01 s gives a step of 0.1. A shorter remainder lands
        // exactly on the target, and the time left over isn't passed to the next move. A move of
        // no length also ends here, which keeps the division below from dividing by zero.
        if (distance <= step) {
            position = {move.x, move.y, move.z};
            moves.pop_front();
            if (moves.empty())
                StoreShared<unsigned char>(block.Data() + MACH_BLOCK_BUSY, 0);
        } else {
            position.x += dx / distance * step;
            position.y += dy / distance * step;
            position.z += dz / distance * step;
        }
        return;
    }
    position.x += velocity.x / 60 * seconds;
    position.y += velocity.y / 60 * seconds;
    position.z += velocity.z / 60 * seconds;
}

void MachPluginStandIn::Publish()
{
    unsigned char* data = block.Data();
    if (data == nullptr)
        return;
    StoreShared<double>(data + MACH_BLOCK_X, position.x);
    StoreShared<double>(data + MACH_BLOCK_Y, position.y);
    StoreShared<double>(data + MACH_BLOCK_Z, position.z);
}
