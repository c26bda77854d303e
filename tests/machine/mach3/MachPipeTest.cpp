// The Mach3 pipe's messages and the link's pipe end against the stand-in plug-in.
#include <chrono>
#include <cstring>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "machine/GCodeLine.h"
#include "machine/mach3/MachPipe.h"
#include "tests/machine/LinkTestNames.h"
#include "tools/mach3-standin/MachPluginStandIn.h"

namespace {

using namespace std::chrono_literals;

// The text begins at byte 8, after the four-byte length and the four-byte code. Reading it as a C
// string relies on a zero byte behind the text, which MoveLines checks.
std::string LineOf(const MachMessage& m)
{
    return reinterpret_cast<const char*>(m.bytes + 8);
}

// Length and code are given separately, so that pairs such as 12 and 2 can be made. The payload is
// not filled in.
MachMessage Reply(int32_t length, int32_t code)
{
    MachMessage m;
    m.SetLength(length);
    m.SetCode(code);
    return m;
}

// Tries the condition about every millisecond and returns false once the limit has passed. The
// condition is tried before the clock is read, so it runs at least once. The first success ends
// the loop, so a condition that pops a reply takes just one.
template <class Condition>
bool WaitFor(Condition condition, std::chrono::milliseconds limit = 3000ms)
{
    const auto end = std::chrono::steady_clock::now() + limit;
    while (!condition()) {
        if (std::chrono::steady_clock::now() > end)
            return false;
        std::this_thread::sleep_for(1ms);
    }
    return true;
}

} // namespace

TEST(MachMessage, MoveLines)
{
    // An unset axis is left out of the line, and an unset feed drops the F word and turns G1 into
    // G0: a target of X 3 alone without a feed gives "G0 X3.0000".
    struct Case
    {
        Coord3D target;
        float feed;
        const char* line;
    } cases[] = {
        {{10, -2.5f, AXIS_UNSET}, 600, "G1 X10.0000 Y-2.5000 F600.0000"},
        {{3, AXIS_UNSET, AXIS_UNSET}, AXIS_UNSET, "G0 X3.0000"},
        {{AXIS_UNSET, AXIS_UNSET, -1.25f}, 50, "G1 Z-1.2500 F50.0000"},
        {{0.5f, 0.25f, 2}, AXIS_UNSET, "G0 X0.5000 Y0.2500 Z2.0000"},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(GCodeMoveLine(c.target, c.feed), c.line);
        const MachMessage m = MachGCodeMessage(c.line);
        // The 8 header bytes and a payload of 256 make 264, whatever the length of the text.
        EXPECT_EQ(m.Length(), 264);
        EXPECT_EQ(m.Code(), 10);
        EXPECT_EQ(LineOf(m), c.line);
        // The rest of the payload is zero.
        for (size_t i = 8 + std::strlen(c.line); i < 264; ++i)
            ASSERT_EQ(m.bytes[i], 0) << c.line << " at " << i;
    }
}

TEST(MachMessage, VelocityCarriesThreeDoubles)
{
    // The doubles sit at bytes 8, 16 and 24, so the message ends at 8 + 3 * 8 = 32.
    const MachMessage m = MachVelocityMessage(120, 0, -7.5);
    EXPECT_EQ(m.Length(), 32);
    EXPECT_EQ(m.Code(), 4);
    EXPECT_EQ(m.Double(8), 120);
    EXPECT_EQ(m.Double(16), 0);
    EXPECT_EQ(m.Double(24), -7.5);
}

TEST(MachMessage, ReplyTexts)
{
    // The text depends on length and code together: code 2 is "Mach error" at length 8 but a
    // wrong-length report at length 12. The null rows have lengths other than 8 and 12, among them
    // those of a velocity (32) and of a line (264).
    struct Case
    {
        int32_t length, code;
        const char* text;
    } cases[] = {
        {8, 0, "Sent command not recognised"},
        {8, 1, "Mach command cache full"},
        {8, 2, "Mach error"},
        {8, 3, "Sent command size wrong"},
        {12, 2, "Received command is wrong length"},
        {8, 12, "Received command out of range"},
        {8, -1, "Received command out of range"},
        {16, 7, nullptr},
        {32, 4, nullptr},
        {264, 10, nullptr},
    };
    for (const Case& c : cases) {
        const char* text = MachReplyText(Reply(c.length, c.code));
        // EXPECT_STREQ takes two null pointers as equal, so the rows without a text need no branch
        // of their own.
        EXPECT_STREQ(text, c.text) << "length " << c.length << " code " << c.code;
    }
}

// The names are declared first because the plug-in and the pipe are built from them. Members are
// destroyed in reverse, so the pipe goes before the plug-in it talks to.
struct PipeToStandIn : ::testing::Test
{
    std::string pipeName = UniqueLinkName("pipe"), blockName = UniqueLinkName("block");
    MachPluginStandIn plugin{pipeName, blockName};
    MachPipe pipe{pipeName};

    void SetUp() override
    {
        ASSERT_TRUE(plugin.Start());
        ASSERT_TRUE(pipe.Connect());
        // The plug-in may notice the client later than Connect returns, and tests that begin with
        // SendRaw need a client to write to.
        ASSERT_TRUE(WaitFor([this] { return plugin.HasClient(); }));
    }
};

TEST_F(PipeToStandIn, SendFillsTheLengthFromTheCode)
{
    MachMessage m = MachVelocityMessage(120, 0, 0);
    // A wrong length on purpose: the 32 bytes that arrive show that Send set the field again from
    // code 4.
    m.SetLength(999);
    ASSERT_TRUE(pipe.Send(m));
    ASSERT_TRUE(WaitFor([this] { return plugin.Received().size() == 1; }));
    const auto got = plugin.Received()[0];
    ASSERT_EQ(got.size(), 32u);
    EXPECT_EQ(std::memcmp(got.data(), MachVelocityMessage(120, 0, 0).bytes, 32), 0);

    // Code 12 is refused by Send itself, so the caller learns of it from the result and not from a
    // reply.
    MachMessage outOfRange;
    outOfRange.SetCode(12);
    EXPECT_FALSE(pipe.Send(outOfRange));
}

TEST_F(PipeToStandIn, RepliesAreQueuedWhoseLengthMatchesWhatWasRead)
{
    // A message whose length field disagrees with its size is dropped; the
    // reply that follows it is queued.
    std::vector<unsigned char> disagreeing(12, 0);
    // The fields are little-endian: these bytes read as length 8 and code 2, while 12 bytes are
    // written.
    disagreeing[0] = 8;
    disagreeing[4] = 2;
    plugin.SendRaw(disagreeing);
    plugin.SendRaw(std::vector<unsigned char>{8, 0, 0, 0, 3, 0, 0, 0});
    MachMessage reply;
    ASSERT_TRUE(WaitFor([&] { return pipe.PopReply(reply); }));
    // Code 3 was written second, so finding it first in the queue shows that the code 2 message
    // was dropped.
    EXPECT_EQ(reply.Code(), 3);
    EXPECT_EQ(reply.Length(), 8);
    // Gives a second reply time to arrive, so that the empty queue below means something.
    std::this_thread::sleep_for(50ms);
    EXPECT_FALSE(pipe.PopReply(reply));
}

TEST_F(PipeToStandIn, ThePluginAnswersUnknownCodesAndWrongSizes)
{
    MachMessage reserved;
    reserved.SetCode(7); // accepted and ignored
    ASSERT_TRUE(pipe.Send(reserved));
    MachMessage line = MachGCodeMessage("M3 S1000"); // not a move it knows
    ASSERT_TRUE(pipe.Send(line));
    // Code 7 draws no reply, so the first one to come belongs to the line, and the queue is empty
    // after it.
    MachMessage reply;
    ASSERT_TRUE(WaitFor([&] { return pipe.PopReply(reply); }));
    EXPECT_STREQ(MachReplyText(reply), "Mach error");
    EXPECT_FALSE(pipe.PopReply(reply));
}

TEST_F(PipeToStandIn, ThePluginGoingAwayClosesThePipeAndAConnectAfterItsReturnReopens)
{
    plugin.Stop();
    // The pipe notices the lost plug-in with some delay, so the state is waited for before Send is
    // expected to fail.
    ASSERT_TRUE(WaitFor([this] { return !pipe.IsPipeOpen(); }));
    MachMessage m = MachVelocityMessage(1, 2, 3);
    EXPECT_FALSE(pipe.Send(m));
    // A connect has to be seen failing first. Only then does the success after Start show that the
    // plug-in's return made it possible.
    ASSERT_TRUE(WaitFor([this] { return !pipe.Connect(); }));
    ASSERT_TRUE(plugin.Start());
    ASSERT_TRUE(pipe.Connect());
    ASSERT_TRUE(pipe.Send(m));
    // One message and not two: the Send that failed while the plug-in was away is not delivered
    // later.
    ASSERT_TRUE(WaitFor([this] { return plugin.Received().size() == 1; }));
}

TEST_F(PipeToStandIn, AFullReplyQueueDropsTheRest)
{
    // Nothing is popped while these are sent, so the queue can only fill. Popping in between would
    // free room and raise the count.
    for (int i = 0; i < 600; ++i)
        plugin.SendRaw(std::vector<unsigned char>{8, 0, 0, 0, 2, 0, 0, 0});
    // Every reply is written, and the reader has a moment to take them in.
    ASSERT_TRUE(WaitFor([this] { return plugin.PendingReplies() == 0; }, 10000ms));
    std::this_thread::sleep_for(300ms);
    int queued = 0;
    MachMessage reply;
    while (pipe.PopReply(reply))
        ++queued;
    EXPECT_EQ(queued, MACH_REPLY_CAPACITY - 1);
}

TEST_F(PipeToStandIn, CommandsFromTwoThreadsNeverInterleave)
{
    constexpr int PER_THREAD = 400;
    // The values carry the index, so the receiver can check them: i = 3 is sent as 3, -3 and 1.5.
    // Results of Send are not looked at here, since a lost message shows as a total below 800.
    auto velocities = [this] {
        for (int i = 0; i < PER_THREAD; ++i) {
            MachMessage m = MachVelocityMessage(i, -i, 0.5 * i);
            pipe.Send(m);
        }
    };
    auto moves = [this] {
        for (int i = 0; i < PER_THREAD; ++i) {
            // Steps of 0.001 stay distinct in the four decimals of a line, so each index has its
            // own text.
            MachMessage m = MachGCodeMessage(GCodeMoveLine(Coord3D(i * 0.001f, 0, AXIS_UNSET), 600));
            pipe.Send(m);
        }
    };
    std::thread a(velocities), b(moves);
    a.join();
    b.join();
    ASSERT_TRUE(WaitFor([this] { return plugin.Received().size() == 2 * PER_THREAD; }, 10000ms))
        << plugin.Received().size();
    // One counter for each sender. How the two streams mix is left open, but each must keep its
    // own order.
    int velocity = 0, line = 0;
    for (const auto& bytes : plugin.Received()) {
        MachMessage m;
        // The copy is capped at the size of a message, so an oversized one cannot write past m;
        // the next check then compares its real size with its length field.
        std::memcpy(m.bytes, bytes.data(), std::min<size_t>(bytes.size(), sizeof m.bytes));
        ASSERT_EQ(static_cast<int>(bytes.size()), m.Length());
        if (m.Code() == 4) {
            // Each velocity arrives whole and in the order sent.
            ASSERT_EQ(m.Double(8), velocity);
            ASSERT_EQ(m.Double(16), -velocity);
            ASSERT_EQ(m.Double(24), 0.5 * velocity);
            ++velocity;
        } else {
            ASSERT_EQ(m.Code(), 10);
            ASSERT_EQ(LineOf(m), GCodeMoveLine(Coord3D(line * 0.001f, 0, AXIS_UNSET), 600));
            ++line;
        }
    }
    EXPECT_EQ(velocity, PER_THREAD);
    EXPECT_EQ(line, PER_THREAD);
}

TEST(MachPluginStandIn, AnswersUnknownCodesAndWrongSizes)
{
    const std::string pipeName = UniqueLinkName("pipe"), blockName = UniqueLinkName("block");
    MachPluginStandIn plugin(pipeName, blockName);
    ASSERT_TRUE(plugin.Start());
    // A bare client is used because MachPipe's Send corrects the length and refuses code 12, so
    // such messages would not reach the plug-in through it.
    MessagePipeClient raw;
    ASSERT_TRUE(raw.Open(pipeName));
    struct Case
    {
        std::vector<unsigned char> sent;
        int32_t replyCode;
    } cases[] = {
        {{8, 0, 0, 0, 12, 0, 0, 0}, 0},                  // unknown code
        {{10, 0, 0, 0, 4, 0, 0, 0, 0, 0}, 3},            // velocity with the wrong length
        {{32, 0, 0, 0, 4, 0, 0, 0, 0, 0, 0, 0}, 3},      // length field and size disagree
    };
    // Each reply is read before the next message is written, so it belongs to its own case.
    for (const Case& c : cases) {
        ASSERT_TRUE(raw.Write(c.sent.data(), c.sent.size()));
        MachMessage reply;
        ASSERT_EQ(raw.Read(reply.bytes, sizeof reply.bytes), 8);
        EXPECT_EQ(reply.Code(), c.replyCode);
    }
}
