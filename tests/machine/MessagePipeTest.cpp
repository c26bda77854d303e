// The platform layer under the Mach3 link: message framing, wake-ups, the
// shared block, and (POSIX) refusal of peers run by another user.
#include <chrono>
#include <cstring>
#include <future>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "machine/platform/MessagePipe.h"
#include "tests/machine/LinkTestNames.h"

#ifndef _WIN32
#include <sys/mman.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <fcntl.h>
#endif

namespace {

using namespace std::chrono_literals;

// Gives each test a live connection under a name of its own. The order in SetUp matters: the
// client can open only a pipe that exists, and the server has to take the client before it can
// read from it. A failed step there keeps the test body from running.
struct Connected : ::testing::Test
{
    std::string name = UniqueLinkName("pipe");
    MessagePipeServer server;
    MessagePipeClient client;

    void SetUp() override
    {
        ASSERT_TRUE(server.Create(name));
        ASSERT_TRUE(client.Open(name));
        ASSERT_TRUE(server.WaitForClient(2000));
    }

    // A failed read gives an empty vector, so comparing it with the expected message fails
    // cleanly. The 1024 bytes are more than the longest message the tests send to the server.
    std::vector<unsigned char> ServerRead()
    {
        std::vector<unsigned char> buffer(1024);
        const long n = server.Read(buffer.data(), buffer.size(), 2000);
        buffer.resize(n > 0 ? static_cast<size_t>(n) : 0);
        return buffer;
    }
};

// Steps of 7 repeat only after 256 bytes, so lost or shifted bytes show, and different seeds tell
// messages apart. Seed 1 gives 1, 8, 15 and so on.
std::vector<unsigned char> Pattern(size_t size, unsigned char seed)
{
    std::vector<unsigned char> bytes(size);
    for (size_t i = 0; i < size; ++i)
        bytes[i] = static_cast<unsigned char>(seed + i * 7);
    return bytes;
}

} // namespace

TEST(MessagePipe, OpeningWhatDoesNotExistFails)
{
    MessagePipeClient client;
    EXPECT_FALSE(client.Open(UniqueLinkName("absent")));
    // A client whose Open failed must report errors at once, not wait for a peer.
    EXPECT_FALSE(client.Write("x", 1));
    char buffer[8];
    EXPECT_EQ(client.Read(buffer, sizeof buffer), -1);
    SharedBlock block;
    EXPECT_FALSE(block.Open(UniqueLinkName("absent"), 56));
    EXPECT_FALSE(block.IsOpen());
}

TEST_F(Connected, EveryWriteArrivesAsOneWholeMessage)
{
    const std::vector<std::vector<unsigned char>> sent = {Pattern(32, 1), Pattern(264, 2), Pattern(8, 3)};
    // All three are written before the first is read. On a plain byte stream one read could return
    // all 304 bytes together; here each read must return its own message.
    for (const auto& m : sent)
        ASSERT_TRUE(client.Write(m.data(), m.size()));
    for (const auto& m : sent)
        EXPECT_EQ(ServerRead(), m);

    const auto reply = Pattern(12, 9);
    ASSERT_TRUE(server.Write(reply.data(), reply.size()));
    std::vector<unsigned char> buffer(264);
    ASSERT_EQ(client.Read(buffer.data(), buffer.size()), 12);
    buffer.resize(12);
    EXPECT_EQ(buffer, reply);
}

TEST_F(Connected, AMessageLongerThanTheBufferReportsItsWholeLength)
{
    const auto longer = Pattern(300, 4);
    const auto next = Pattern(16, 5);
    ASSERT_TRUE(server.Write(longer.data(), longer.size()));
    ASSERT_TRUE(server.Write(next.data(), next.size()));
    std::vector<unsigned char> buffer(264);
    // A result above the buffer's 264 bytes is how the caller learns that the message was cut.
    EXPECT_EQ(client.Read(buffer.data(), buffer.size()), 300);
    // The rest of the long one is gone: the next read is the next message.
    ASSERT_EQ(client.Read(buffer.data(), buffer.size()), 16);
    EXPECT_TRUE(std::equal(next.begin(), next.end(), buffer.begin()));
}

TEST_F(Connected, AWaitingReadHoldsUpNoWrite)
{
    // The launch policy forces a thread; by default the read could be put off until get() and
    // would never be waiting.
    auto reading = std::async(std::launch::async, [this] {
        std::vector<unsigned char> buffer(264);
        return client.Read(buffer.data(), buffer.size());
    });
    std::this_thread::sleep_for(50ms); // the reader is now waiting
    const auto command = Pattern(32, 6);
    auto writing = std::async(std::launch::async, [&] { return client.Write(command.data(), command.size()); });
    // Fails if reading and writing share one lock, since the reader would hold it until a reply
    // came.
    ASSERT_EQ(writing.wait_for(2s), std::future_status::ready) << "the write waited for the read";
    EXPECT_TRUE(writing.get());
    EXPECT_EQ(ServerRead(), command);
    const auto reply = Pattern(8, 7);
    // Releases the reader too, whose future would otherwise wait for it when destroyed.
    ASSERT_TRUE(server.Write(reply.data(), reply.size()));
    ASSERT_EQ(reading.wait_for(2s), std::future_status::ready);
    EXPECT_EQ(reading.get(), 8);
}

TEST_F(Connected, ShutdownWakesAWaitingReaderAndRefusesWrites)
{
    auto reading = std::async(std::launch::async, [this] {
        std::vector<unsigned char> buffer(264);
        return client.Read(buffer.data(), buffer.size());
    });
    std::this_thread::sleep_for(50ms);
    // Called from another thread than the one blocked in Read, which has to return -1 without any
    // message arriving.
    client.Shutdown();
    ASSERT_EQ(reading.wait_for(2s), std::future_status::ready);
    EXPECT_EQ(reading.get(), -1);
    EXPECT_FALSE(client.Write("12345678", 8));
}

TEST_F(Connected, TheServerGoingAwayEndsTheClientsRead)
{
    auto reading = std::async(std::launch::async, [this] {
        std::vector<unsigned char> buffer(264);
        return client.Read(buffer.data(), buffer.size());
    });
    std::this_thread::sleep_for(50ms);
    server.Destroy();
    ASSERT_EQ(reading.wait_for(2s), std::future_status::ready);
    EXPECT_EQ(reading.get(), -1);
    // And it can come back under the same name.
    ASSERT_TRUE(server.Create(name));
    // The same client object is opened again, so a lost connection must leave nothing behind that
    // stops it.
    ASSERT_TRUE(client.Open(name));
    EXPECT_TRUE(server.WaitForClient(2000));
}

TEST_F(Connected, AWriteThePeerDoesNotTakeGivesUpAfterItsTimeOut)
{
    // The server never reads: the pipe fills, and then a write fails in
    // bounded time instead of waiting for ever.
    const auto message = Pattern(264, 3);
    bool failed = false;
    // Writes succeed while the pipe has room, so the number that fit is not fixed; 20000 only
    // bounds the loop. Each write is timed, and the one that fails must have waited its full
    // time-out, give or take the margins.
    for (int i = 0; i < 20000 && !failed; ++i) {
        const auto started = std::chrono::steady_clock::now();
        failed = !client.Write(message.data(), message.size());
        const auto took = std::chrono::steady_clock::now() - started;
        ASSERT_LT(took, std::chrono::milliseconds(MessagePipeClient::WRITE_TIMEOUT_MS + 500)) << "write " << i;
        if (failed) {
            EXPECT_GE(took, std::chrono::milliseconds(MessagePipeClient::WRITE_TIMEOUT_MS - 20));
        }
    }
    EXPECT_TRUE(failed);
    // What was written before is still there for a peer that reads again.
    EXPECT_EQ(ServerRead(), message);
}

TEST(MessagePipe, TheClientGoingAwayIsSeenByTheServer)
{
    const std::string name = UniqueLinkName("pipe");
    MessagePipeServer server;
    ASSERT_TRUE(server.Create(name));
    {
        // Leaving this scope destroys the client, and that alone closes its end.
        MessagePipeClient client;
        ASSERT_TRUE(client.Open(name));
        ASSERT_TRUE(server.WaitForClient(2000));
    }
    std::vector<unsigned char> buffer(64);
    EXPECT_EQ(server.Read(buffer.data(), buffer.size(), 2000), -1);
    // The server drops the lost client by itself, which leaves room for the next without another
    // Create.
    EXPECT_FALSE(server.HasClient());
    // The next client is served.
    MessagePipeClient next;
    ASSERT_TRUE(next.Open(name));
    EXPECT_TRUE(server.WaitForClient(2000));
}

TEST(SharedBlock, BothSidesSeeTheSameBytes)
{
    const std::string name = UniqueLinkName("block");
    SharedBlock served, mapped;
    ASSERT_TRUE(served.Create(name, 56));
    ASSERT_TRUE(mapped.Open(name, 56));
    // One value goes each way, so both mappings are shown to be writable and to share the same
    // bytes.
    StoreShared<double>(served.Data() + 8, -2.5);
    StoreShared<unsigned char>(mapped.Data() + 50, 1);
    EXPECT_EQ(LoadShared<double>(mapped.Data() + 8), -2.5);
    EXPECT_EQ(LoadShared<unsigned char>(served.Data() + 50), 1);

    // A server that starts again takes over the block its client still maps.
    served.Close();
    // Create has to take up the existing memory. With a fresh block under the same name, the
    // client would keep reading the old one and never see the 7.0.
    ASSERT_TRUE(served.Create(name, 56));
    StoreShared<double>(served.Data(), 7.0);
    EXPECT_EQ(LoadShared<double>(mapped.Data()), 7.0);
    served.Close();
    mapped.Close();
    // Closing leaves the named block in place, as the restart above relies on, so the test has to
    // remove it.
    SharedBlock::Remove(name);
}

#ifndef _WIN32
// Another user's process must not be able to pose as the plug-in. These need
// root, to act as another user.
TEST(PeerCheck, ABlockOwnedByAnotherUserIsRefused)
{
    if (geteuid() != 0)
        GTEST_SKIP() << "needs root to hand the block to another user";
    const std::string name = UniqueLinkName("foreign-block");
    const int fd = shm_open(("/" + name).c_str(), O_RDWR | O_CREAT | O_EXCL, 0666);
    ASSERT_GE(fd, 0);
    // The size is the one Open asks for, so only the owner sets this block apart from a good one.
    ASSERT_EQ(ftruncate(fd, 56), 0);
    ASSERT_EQ(fchown(fd, 65534, 65534), 0);
    close(fd);
    SharedBlock block;
    EXPECT_FALSE(block.Open(name, 56));
    SharedBlock::Remove(name);
}

TEST(PeerCheck, APipeServedByAnotherUserIsRefused)
{
    if (geteuid() != 0)
        GTEST_SKIP() << "needs root to serve as another user";
    char dir[] = "/tmp/tracewise-peer-XXXXXX";
    ASSERT_NE(mkdtemp(dir), nullptr);
    // mkdtemp makes the directory for its owner alone, but the child has to create its socket
    // there as another user.
    chmod(dir, 0777);
    const char* oldRuntime = std::getenv("XDG_RUNTIME_DIR");
    // Copied, because the setenv below may invalidate the pointer from getenv.
    const std::string savedRuntime = oldRuntime != nullptr ? oldRuntime : "";
    // Set before the fork, so that both processes work out the same socket path.
    setenv("XDG_RUNTIME_DIR", dir, 1);
    const std::string name = UniqueLinkName("foreign-pipe");
    // The child writes a byte here once it listens. Opening any sooner would fail because there is
    // no server, and the test would pass for the wrong reason.
    int ready[2];
    ASSERT_EQ(pipe(ready), 0);
    const pid_t child = fork();
    // The child changes its group first, as it loses the right to do so once it has given up root.
    if (child == 0) {
        // The other user's server: accepts and holds the connection.
        if (setgid(65534) != 0 || setuid(65534) != 0)
            _exit(2);
        const int fd = socket(AF_UNIX, SOCK_SEQPACKET, 0);
        sockaddr_un address{};
        address.sun_family = AF_UNIX;
        std::snprintf(address.sun_path, sizeof address.sun_path, "%s", PipeSocketPath(name).c_str());
        umask(0);
        if (bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 || listen(fd, 1) != 0)
            _exit(3);
        (void)!write(ready[1], "r", 1);
        const int peer = accept(fd, nullptr, nullptr);
        // Holds the connection open, so the client's refusal cannot come from a peer that hung up.
        sleep(2);
        close(peer);
        // Leaves without running the exit handlers or flushing the buffers that the child copied
        // from the test program.
        _exit(0);
    }
    char signal = 0;
    ASSERT_EQ(read(ready[0], &signal, 1), 1);
    MessagePipeClient client;
    EXPECT_FALSE(client.Open(name));
    // Cuts the child's sleep short; waitpid then collects it so that no zombie remains.
    kill(child, SIGTERM);
    int status = 0;
    waitpid(child, &status, 0);
    if (oldRuntime != nullptr)
        setenv("XDG_RUNTIME_DIR", savedRuntime.c_str(), 1);
    else
        unsetenv("XDG_RUNTIME_DIR");
    std::system((std::string("rm -rf ") + dir).c_str());
}
#endif
