// The Mach3 link: its wire examples against a silent plug-in that only
// records, and its connection handling and concurrency against the stand-in.
#include <chrono>
#include <cstring>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "machine/GCodeLine.h"
#include "machine/mach3/MachBlock.h"
#include "machine/mach3/MachMachine.h"
#include "tests/machine/LinkTestNames.h"
#include "tests/support/LogCapture.h"
#include "tests/support/QueuedLog.h"
#include "tools/mach3-standin/MachPluginStandIn.h"

namespace {

using namespace std::chrono_literals;

// A plug-in that serves the pipe and the block and does nothing else, so
// the test sees every byte and decides every flag.
struct SilentPlugin : ::testing::Test
{
    // The same two names go to the serving side below and to the link under test, which is how the
    // two find each other.
    std::string pipeName = UniqueLinkName("pipe"), blockName = UniqueLinkName("block");
    MessagePipeServer server;
    SharedBlock block;
    // Held by pointer so that SetUp can build it once the block and the pipe exist, and TearDown
    // can destroy it while the block is still there.
    std::unique_ptr<MachMachine> link;

    // The order matters: the block and both its flags are in place before the link's first tick,
    // because that tick is what opens the connection. WaitForClient then runs on the same thread
    // and finds the client already there. The log is drained last, so a test sees only the lines
    // it causes itself.
    void SetUp() override
    {
        ASSERT_TRUE(block.Create(blockName, MACH_BLOCK_SIZE));
        Flag(MACH_BLOCK_READY, 1);
        Flag(MACH_BLOCK_PIPE_ENABLE, 1);
        ASSERT_TRUE(server.Create(pipeName));
        link = std::make_unique<MachMachine>(pipeName, blockName);
        link->Notify();
        ASSERT_TRUE(server.WaitForClient(2000));
        ASSERT_TRUE(link->IsConnected());
        DrainLogQueue();
    }

    // The link goes first, as it uses the block; the block's name is removed only after this side
    // has closed it.
    void TearDown() override
    {
        link.reset();
        block.Close();
        SharedBlock::Remove(blockName);
    }

    // Offsets are in bytes from the start of the block. The link reads the same memory, so a flag
    // set here counts from its next look at it.
    void Flag(size_t offset, unsigned char value) { StoreShared<unsigned char>(block.Data() + offset, value); }
    unsigned char FlagAt(size_t offset) { return LoadShared<unsigned char>(block.Data() + offset); }

    // One read is taken as one message, of at most 1024 bytes. A time-out after 2 s or a failed
    // read gives an empty vector, so callers check the size before they pick fields out of it.
    std::vector<unsigned char> Next()
    {
        std::vector<unsigned char> bytes(1024);
        const long n = server.Read(bytes.data(), bytes.size(), 2000);
        bytes.resize(n > 0 ? static_cast<size_t>(n) : 0);
        return bytes;
    }

    // A reply starts with its length and its code, four bytes each. The length is also the number
    // of bytes sent, so it must be at least 8; whatever follows the header is zero.
    void SendReply(int32_t length, int32_t code)
    {
        std::vector<unsigned char> bytes(static_cast<size_t>(length), 0);
        std::memcpy(bytes.data(), &length, 4);
        std::memcpy(bytes.data() + 4, &code, 4);
        ASSERT_TRUE(server.Write(bytes.data(), bytes.size()));
    }
};

// The text starts after the 8-byte header and runs to its first zero byte, which must lie within
// the message. A bare header or an empty read gives an empty string.
std::string Text(const std::vector<unsigned char>& message)
{
    return message.size() > 8 ? std::string(reinterpret_cast<const char*>(message.data() + 8)) : "";
}

// Copied out rather than cast, so the offset need not be aligned. The caller makes sure that four
// bytes are there.
int32_t Int(const std::vector<unsigned char>& message, size_t offset)
{
    int32_t v = 0;
    std::memcpy(&v, message.data() + offset, 4);
    return v;
}

double Double(const std::vector<unsigned char>& message, size_t offset)
{
    double v = 0;
    std::memcpy(&v, message.data() + offset, 8);
    return v;
}

} // namespace

TEST_F(SilentPlugin, MovesAreOneGCodeLine)
{
    // The unset Z is left out of the line, and the feed makes it a G1 with an F word. Further
    // down, an unset feed gives a G0 without one.
    ASSERT_TRUE(link->MoveTo(Coord3D(10, -2.5f, AXIS_UNSET), 600));
    auto m = Next();
    ASSERT_EQ(m.size(), 264u);
    EXPECT_EQ(Int(m, 0), 264);
    EXPECT_EQ(Int(m, 4), 10);
    EXPECT_EQ(Text(m), "G1 X10.0000 Y-2.5000 F600.0000");
    EXPECT_TRUE(link->IsMoving());

    ASSERT_TRUE(link->MoveTo(Coord3D(3, AXIS_UNSET, AXIS_UNSET), AXIS_UNSET));
    EXPECT_EQ(Text(Next()), "G0 X3.0000");
}

TEST_F(SilentPlugin, AVelocityIsThreeDoublesAndSetsTheBusyByteUntilThePluginClearsIt)
{
    EXPECT_FALSE(link->IsMoving());
    ASSERT_TRUE(link->SetVelocity(Coord3D(120, 0, 0)));
    const auto m = Next();
    // The 8-byte header and three doubles of 8 bytes: 8 + 24 = 32, with X at 8, Y at 16 and Z at
    // 24.
    ASSERT_EQ(m.size(), 32u);
    EXPECT_EQ(Int(m, 0), 32);
    EXPECT_EQ(Int(m, 4), 4);
    EXPECT_EQ(Double(m, 8), 120);
    EXPECT_EQ(Double(m, 16), 0);
    EXPECT_EQ(Double(m, 24), 0);
    EXPECT_EQ(FlagAt(MACH_BLOCK_BUSY), 1);
    EXPECT_TRUE(link->IsMoving());
    // This plug-in acts on nothing, so the test clears the byte in its place, and IsMoving follows
    // at once without a tick.
    Flag(MACH_BLOCK_BUSY, 0);
    EXPECT_FALSE(link->IsMoving());
}

TEST_F(SilentPlugin, RepliesAreLoggedByTheirCodeAndLength)
{
    // Five replies, of which four log a line. Code 2 comes once with length 8 and once with 12, as
    // the length counts too.
    SendReply(8, 2);
    SendReply(12, 2);
    SendReply(8, 12);
    SendReply(16, 7);
    SendReply(8, 1);
    std::vector<wxString> logged;
    for (int tick = 0; tick < 200 && logged.size() < 4; ++tick) {
        std::this_thread::sleep_for(5ms);
        link->Notify();
        for (const wxString& line : DrainLogQueue())
            logged.push_back(line);
    }
    // One more tick after the fourth line: a reply that should have stayed silent would show up
    // here as a fifth and fail the comparison.
    std::this_thread::sleep_for(20ms);
    link->Notify();
    for (const wxString& line : DrainLogQueue())
        logged.push_back(line);
    EXPECT_EQ(logged, (std::vector<wxString>{"Mach error", "Received command is wrong length",
                                              "Received command out of range", "Mach command cache full"}));
}

TEST_F(SilentPlugin, WithoutTheReadyByteCommandsAreRefusedButTheLinkStaysReportedConnected)
{
    Flag(MACH_BLOCK_READY, 0);
    link->Notify();
    EXPECT_FALSE(link->IsConnected());
    EXPECT_FALSE(link->SetVelocity(Coord3D(1, 0, 0)));
    EXPECT_FALSE(link->MoveTo(Coord3D(1, 1, AXIS_UNSET), 100));
    // The connection state follows the open pipe, while IsConnected also needs the ready byte, so
    // the two differ here.
    EXPECT_EQ(link->GetConnectionState(), 1);
    EXPECT_TRUE(link->IsLinkOpen());
    EXPECT_EQ(FlagAt(MACH_BLOCK_BUSY), 0) << "a refused command leaves the busy byte alone";
}

TEST_F(SilentPlugin, WithoutThePipeEnableByteThePipeIsClosedOnEveryTick)
{
    Flag(MACH_BLOCK_PIPE_ENABLE, 0);
    for (int tick = 0; tick < 5; ++tick) {
        link->Notify();
        EXPECT_FALSE(link->IsLinkOpen()) << "tick " << tick;
        EXPECT_EQ(link->GetConnectionState(), 0) << "a closed pipe is no connection";
        EXPECT_FALSE(link->SetVelocity(Coord3D(1, 0, 0)));
        std::this_thread::sleep_for(10ms);
    }
    // A stop asked for while the pipe is closed is owed to the machine.
    EXPECT_FALSE(link->CommandVelocity(Coord3D()));
    EXPECT_TRUE(link->IsStopOwed());
    Flag(MACH_BLOCK_PIPE_ENABLE, 1);
    bool reopened = false;
    for (int tick = 0; tick < 50 && !reopened; ++tick) {
        std::this_thread::sleep_for(10ms);
        // The serving end still belongs to the client that closed its side; it is dropped before
        // each tick so that the link can connect anew.
        server.DropClient();
        link->Notify();
        reopened = link->IsLinkOpen();
    }
    EXPECT_TRUE(reopened);
    // ... and the link took it as soon as the pipe was back.
    EXPECT_FALSE(link->IsStopOwed());
}

TEST_F(SilentPlugin, PositionComesFromTheBlock)
{
    // The block holds doubles and Coord3D floats. These values are exact in both, so they can be
    // compared for equality.
    StoreShared<double>(block.Data() + MACH_BLOCK_X, 12.5);
    StoreShared<double>(block.Data() + MACH_BLOCK_Y, -3.25);
    StoreShared<double>(block.Data() + MACH_BLOCK_Z, 1.0);
    EXPECT_EQ(link->GetPosition(), Coord3D(12.5f, -3.25f, 1.0f));
}

TEST(MachMachine, WithoutABlockEverythingIsOffAndTheConnectionIsReportedOnce)
{
    LogCapture log;
    MachMachine link(UniqueLinkName("pipe"), UniqueLinkName("block"));
    link.Notify();
    link.Notify();
    EXPECT_EQ(link.GetPosition(), Coord3D());
    EXPECT_FALSE(link.IsMoving());
    EXPECT_FALSE(link.IsConnected());
    EXPECT_FALSE(link.SetVelocity(Coord3D(1, 0, 0)));
    EXPECT_EQ(link.GetConnectionState(), 0);
    EXPECT_EQ(log.Count("Not connected to machine"), 1);
}

TEST(MachMachine, ConnectsWhenThePluginAppearsAndAgainAfterItReturns)
{
    LogCapture log;
    const std::string pipeName = UniqueLinkName("pipe"), blockName = UniqueLinkName("block");
    MachMachine link(pipeName, blockName);
    // A tick with no plug-in there logs the first "Not connected to machine", which the count of 2
    // further down includes.
    link.Notify();
    MachPluginStandIn plugin(pipeName, blockName);
    ASSERT_TRUE(plugin.Start());
    link.Notify(); // the first tick after it appeared
    EXPECT_TRUE(link.IsConnected());
    EXPECT_EQ(log.Count("Connected to machine"), 1);

    plugin.SetPosition({4, 5, 6});
    EXPECT_EQ(link.GetPosition(), Coord3D(4, 5, 6));

    plugin.Stop();
    // The loss may take some ticks to be noticed, so the link is ticked until it reports it, at
    // most 100 times.
    for (int tick = 0; tick < 100 && link.GetConnectionState() != 0; ++tick) {
        std::this_thread::sleep_for(5ms);
        link.Notify();
    }
    EXPECT_EQ(log.Count("Not connected to machine"), 2); // at start, and now
    EXPECT_FALSE(link.IsConnected());

    ASSERT_TRUE(plugin.Start());
    link.Notify();
    EXPECT_TRUE(link.IsConnected());
    EXPECT_EQ(log.Count("Connected to machine"), 2);
    // Half a unit at 600 a minute is 50 ms of travel, well within the 1.5 s allowed below. Z is
    // unset and stays at 6.
    ASSERT_TRUE(link.MoveTo(Coord3D(4.5f, 5, AXIS_UNSET), 600));
    for (int i = 0; i < 300 && link.IsMoving(); ++i)
        std::this_thread::sleep_for(5ms);
    EXPECT_FALSE(link.IsMoving());
    EXPECT_EQ(link.GetPosition(), Coord3D(4.5f, 5, 6));
}

TEST(MachMachine, CommandsFromTwoThreadsWhileTheSamplerReadsNeverTear)
{
    const std::string pipeName = UniqueLinkName("pipe"), blockName = UniqueLinkName("block");
    MachPluginStandIn plugin(pipeName, blockName);
    ASSERT_TRUE(plugin.Start());
    MachMachine link(pipeName, blockName);
    link.Notify();
    ASSERT_TRUE(link.IsConnected());
    link.SetDelay(5); // starts the 1 ms sampler on the block
    constexpr int PER_THREAD = 300;
    std::thread jog([&] {
        for (int i = 0; i < PER_THREAD; ++i)
            link.SetVelocity(Coord3D(static_cast<float>(i), 0, 0));
    });
    std::thread job([&] {
        for (int i = 0; i < PER_THREAD; ++i)
            link.MoveTo(Coord3D(static_cast<float>(i), 1, AXIS_UNSET), 6000);
    });
    // This thread plays the timer, so ticks run while the two others write.
    for (int i = 0; i < 50; ++i) {
        link.Notify();
        std::this_thread::sleep_for(2ms);
    }
    jog.join();
    job.join();
    const auto end = std::chrono::steady_clock::now() + 10s;
    while (plugin.Received().size() < 2 * PER_THREAD && std::chrono::steady_clock::now() < end)
        std::this_thread::sleep_for(5ms);
    const auto received = plugin.Received();
    ASSERT_EQ(received.size(), 2u * PER_THREAD);
    // Each thread numbers its messages through X, from 0 to 299. The threads may interleave in any
    // way, but each one's own numbers must arrive in order with none lost, so each kind has its
    // own counter.
    int velocity = 0, move = 0;
    for (const auto& m : received) {
        // A message cut short or run into another would disagree with the length it carries.
        ASSERT_EQ(static_cast<int32_t>(m.size()), Int(m, 0));
        if (Int(m, 4) == 4)
            ASSERT_EQ(Double(m, 8), velocity++);
        else
            ASSERT_EQ(Text(m), GCodeMoveLine(Coord3D(static_cast<float>(move++), 1, AXIS_UNSET), 6000));
    }
    // Which position comes back depends on timing, so only its being finite is checked.
    const Coord3D delayed = link.GetDelayedPosition();
    EXPECT_TRUE(std::isfinite(delayed.x) && std::isfinite(delayed.y));
}

TEST(MachMachine, APluginThatStopsReadingBlocksNoStopAndTheStopIsOwedUntilItReadsAgain)
{
    LogCapture log;
    const std::string pipeName = UniqueLinkName("pipe"), blockName = UniqueLinkName("block");
    MachPluginStandIn plugin(pipeName, blockName);
    ASSERT_TRUE(plugin.Start());
    MachMachine link(pipeName, blockName);
    link.Notify();
    ASSERT_TRUE(link.IsConnected());

    plugin.SetReading(false);
    // Velocities as a job sends them, until the full pipe refuses one.
    bool refused = false;
    // With nobody reading, the pipe fills up after a number of messages that depends on its
    // buffer, hence a loop up to a refusal and not a fixed count.
    for (int i = 0; i < 5000 && !refused; ++i) {
        const auto sent = std::chrono::steady_clock::now();
        refused = !link.CommandVelocity(Coord3D(600, 0, 0));
        EXPECT_LT(std::chrono::steady_clock::now() - sent, 1s) << "a write waited past its time-out";
    }
    ASSERT_TRUE(refused);
    EXPECT_TRUE(link.IsStopOwed()) << "the machine runs on with what it was told";
    const auto asked = std::chrono::steady_clock::now();
    // The stop cannot be delivered either, but the caller must hear so quickly and not wait for
    // the plug-in.
    EXPECT_FALSE(link.EndMotion());
    EXPECT_LT(std::chrono::steady_clock::now() - asked, 300ms);
    link.Notify();
    EXPECT_EQ(link.GetConnectionState(), 0);
    EXPECT_EQ(log.Count("Not connected to machine"), 1);

    // Read again, the plug-in gets the owed stop.
    plugin.SetReading(true);
    const auto end = std::chrono::steady_clock::now() + 5s;
    // X of the newest velocity received, or -1 if there is none: 600 while only the job's
    // velocities have arrived, 0 once the stop has.
    auto lastVelocity = [&] {
        double v = -1;
        for (const auto& m : plugin.Received())
            if (m.size() >= 32 && Int(m, 4) == MACH_CODE_VELOCITY)
                v = Double(m, 8);
        return v;
    };
    // Both are waited for: the link may be rid of the stop as soon as it is written, before the
    // plug-in has read its way through the velocities queued ahead of it.
    while ((link.IsStopOwed() || lastVelocity() != 0) && std::chrono::steady_clock::now() < end) {
        link.Notify();
        std::this_thread::sleep_for(10ms);
    }
    EXPECT_FALSE(link.IsStopOwed());
    EXPECT_EQ(lastVelocity(), 0);
    EXPECT_TRUE(link.IsConnected());
}
