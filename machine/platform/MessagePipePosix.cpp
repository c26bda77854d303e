// POSIX realisation: the pipe is a Unix-domain SOCK_SEQPACKET socket, which
// keeps message boundaries, and the block a POSIX shared-memory object. Both
// ends accept only a peer running as our own user.
#include "machine/platform/MessagePipe.h"

#include <atomic>
#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <cstring>

#include <fcntl.h>
#include <poll.h>
#include <sys/mman.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

namespace {

// False when the path does not fit; otherwise the address is zeroed first, so nothing undefined is
// passed to the kernel behind the path.
bool FillAddress(const std::string& name, sockaddr_un& address)
{
    const std::string path = PipeSocketPath(name);
    std::memset(&address, 0, sizeof address);
    address.sun_family = AF_UNIX;
    // The test is >= because the terminating zero needs a place too: with Linux's 108-byte
    // sun_path, 107 characters fit and 108 are refused.
    if (path.size() >= sizeof address.sun_path)
        return false;
    std::memcpy(address.sun_path, path.c_str(), path.size() + 1);
    return true;
}

// A message socket and the address it is to use for this pipe name; -1
// when the name does not fit or no socket can be made.
int NewSocket(const std::string& name, sockaddr_un& address)
{
    if (!FillAddress(name, address))
        return -1;
    return socket(AF_UNIX, SOCK_SEQPACKET | SOCK_CLOEXEC, 0);
}

// The kernel supplies the peer's user, so the peer cannot misstate it. It needs a connected
// socket, and a query that fails counts as a foreign user.
bool PeerIsOurUser(int fd)
{
    ucred peer{};
    socklen_t length = sizeof peer;
    return getsockopt(fd, SOL_SOCKET, SO_PEERCRED, &peer, &length) == 0 && peer.uid == geteuid();
}

// Waits until fd is readable: 1 readable, 0 timed out, -1 failed.
int WaitReadable(int fd, int timeoutMs)
{
    // A hang-up or socket error also makes poll return 1; the accept or receive that follows then
    // reports it.
    pollfd p{fd, POLLIN, 0};
    for (;;) {
        const int r = poll(&p, 1, timeoutMs);
        if (r < 0 && errno == EINTR)
            continue;
        return r < 0 ? -1 : (r == 0 ? 0 : 1);
    }
}

// A return of 0 from recv means the peer has ended the connection, and it becomes -1 like an
// error; the server's Read keeps 0 for "nothing came".
long ReceiveMessage(int fd, void* buffer, size_t capacity)
{
    for (;;) {
        // MSG_TRUNC makes recv return the message's real length: of 300 bytes read into a 264-byte
        // buffer, 264 are stored, the other 36 are dropped, and 300 is returned.
        const ssize_t n = recv(fd, buffer, capacity, MSG_TRUNC);
        if (n < 0 && errno == EINTR)
            continue;
        return n <= 0 ? -1 : static_cast<long>(n);
    }
}

// With timeoutMs >= 0 the send never blocks and the waiting is done in poll; the default of -1
// uses a plain blocking send with no limit.
bool SendMessage(int fd, const void* data, size_t size, int timeoutMs = -1)
{
    if (fd < 0)
        return false;
    // Fixed once before the loop, so that all retries share one time budget instead of each
    // starting a new one.
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
    for (;;) {
        // MSG_NOSIGNAL turns a vanished peer into an error instead of SIGPIPE. MSG_DONTWAIT
        // affects this call alone, so the socket stays blocking for a reader waiting in recv on
        // it.
        const ssize_t n = send(fd, data, size, MSG_NOSIGNAL | (timeoutMs >= 0 ? MSG_DONTWAIT : 0));
        if (n >= 0)
            return n == static_cast<ssize_t>(size);
        if (errno == EINTR)
            continue;
        if (errno != EAGAIN && errno != EWOULDBLOCK)
            return false;
        // The peer's queue is full: wait for room until the deadline.
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline -
                                                                                std::chrono::steady_clock::now());
        if (left.count() <= 0)
            return false;
        pollfd p{fd, POLLOUT, 0};
        // Room, time-out and interruption all go back to the send: it either succeeds or comes
        // round to the deadline check above.
        if (poll(&p, 1, static_cast<int>(left.count())) < 0 && errno != EINTR)
            return false;
    }
}

std::string SharedName(const std::string& name)
{
    return "/" + name;
}

} // namespace

// A variable that is set but empty counts as unset. Both ends work out the path for themselves, so
// they meet only if their environments agree: with XDG_RUNTIME_DIR=/run/user/1000, the name "P"
// gives /run/user/1000/P.
std::string PipeSocketPath(const std::string& name)
{
    const char* runtime = std::getenv("XDG_RUNTIME_DIR");
    std::string dir = runtime != nullptr && *runtime != '\0' ? runtime : "";
    if (dir.empty()) {
        const char* tmp = std::getenv("TMPDIR");
        dir = tmp != nullptr && *tmp != '\0' ? tmp : "/tmp";
    }
    return dir + "/" + name;
}

// ---- client ----

struct MessagePipeClient::Handle
{
    // Atomic because writers, the reader and Shutdown load it from different threads.
    std::atomic<int> fd{-1};
};

MessagePipeClient::MessagePipeClient() : handle(std::make_unique<Handle>()) {}

MessagePipeClient::~MessagePipeClient()
{
    const int fd = handle->fd.exchange(-1);
    if (fd >= 0)
        close(fd);
}

bool MessagePipeClient::Open(const std::string& name)
{
    // Shutdown leaves the old descriptor open, so it is released here. The caller must have seen
    // its reader end first, as MachPipe::Connect does by joining the thread.
    const int old = handle->fd.exchange(-1);
    if (old >= 0)
        close(old);
    sockaddr_un address;
    const int fd = NewSocket(name, address);
    if (fd < 0)
        return false;
    // The user can be checked only after connecting, and the descriptor is not stored until the
    // check has passed, so no message reaches a foreign server.
    if (connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 || !PeerIsOurUser(fd)) {
        close(fd);
        return false;
    }
    handle->fd = fd;
    return true;
}

void MessagePipeClient::Shutdown()
{
    // The descriptor is shut down but not closed: a waiting recv returns, while the number cannot
    // be given to another file that the reader would then read from.
    const int fd = handle->fd.load();
    if (fd >= 0)
        shutdown(fd, SHUT_RDWR);
}

bool MessagePipeClient::Write(const void* data, size_t size)
{
    // No lock is needed between threads: each send on a SOCK_SEQPACKET socket is one whole record.
    return SendMessage(handle->fd.load(), data, size, WRITE_TIMEOUT_MS);
}

long MessagePipeClient::Read(void* buffer, size_t capacity)
{
    const int fd = handle->fd.load();
    return fd < 0 ? -1 : ReceiveMessage(fd, buffer, capacity);
}

// ---- server ----

struct MessagePipeServer::Handle
{
    int listener = -1;
    std::atomic<int> client{-1};
    std::string path;
};

MessagePipeServer::MessagePipeServer() : handle(std::make_unique<Handle>()) {}

MessagePipeServer::~MessagePipeServer()
{
    Destroy();
}

bool MessagePipeServer::Create(const std::string& name)
{
    Destroy();
    sockaddr_un address;
    const int fd = NewSocket(name, address);
    if (fd < 0)
        return false;
    unlink(address.sun_path); // a socket left by a server that died
    // Only our own user may connect.
    const mode_t oldMask = umask(077);
    // bind creates the socket file under the mask, 0777 less 077 giving 0700. The mask belongs to
    // the whole process, so it is put back before the result is looked at.
    const bool bound = bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0;
    umask(oldMask);
    if (!bound || listen(fd, 4) != 0) {
        close(fd);
        return false;
    }
    handle->listener = fd;
    handle->path = address.sun_path;
    return true;
}

void MessagePipeServer::Destroy()
{
    DropClient();
    // The path is removed only while this object holds a listener, so a repeated Destroy cannot
    // delete another server's socket.
    if (handle->listener >= 0) {
        close(handle->listener);
        handle->listener = -1;
        unlink(handle->path.c_str());
    }
}

bool MessagePipeServer::WaitForClient(int timeoutMs)
{
    // While one client is held no other is accepted; further ones wait in the listener's queue.
    if (HasClient())
        return true;
    if (handle->listener < 0 || WaitReadable(handle->listener, timeoutMs) != 1)
        return false;
    const int fd = accept4(handle->listener, nullptr, nullptr, SOCK_CLOEXEC);
    if (fd < 0)
        return false;
    if (!PeerIsOurUser(fd)) {
        close(fd);
        return false;
    }
    handle->client = fd;
    return true;
}

bool MessagePipeServer::HasClient() const
{
    return handle->client.load() >= 0;
}

void MessagePipeServer::DropClient()
{
    // The exchange lets just one caller obtain the descriptor, so it is closed once even if two
    // drop the client together.
    const int fd = handle->client.exchange(-1);
    if (fd >= 0)
        close(fd);
}

long MessagePipeServer::Read(void* buffer, size_t capacity, int timeoutMs)
{
    const int fd = handle->client.load();
    if (fd < 0)
        return -1;
    const int ready = WaitReadable(fd, timeoutMs);
    if (ready == 0)
        return 0;
    const long n = ready < 0 ? -1 : ReceiveMessage(fd, buffer, capacity);
    if (n < 0)
        DropClient();
    return n;
}

bool MessagePipeServer::Write(const void* data, size_t size)
{
    return SendMessage(handle->client.load(), data, size);
}

// ---- shared block ----

struct SharedBlock::Handle
{
    int fd = -1;
    size_t size = 0;
};

SharedBlock::SharedBlock() : handle(std::make_unique<Handle>()) {}

SharedBlock::~SharedBlock()
{
    Close();
}

bool SharedBlock::Open(const std::string& name, size_t size)
{
    return Map(name, size, false);
}

bool SharedBlock::Create(const std::string& name, size_t size)
{
    // An existing block of ours is taken over, as a Windows mapping still
    // held open by a client would be: a client that mapped it before keeps
    // seeing the same block.
    return Map(name, size, true);
}

bool SharedBlock::Map(const std::string& name, size_t size, bool create)
{
    Close();
    const int fd = shm_open(SharedName(name).c_str(), O_RDWR | O_CLOEXEC | (create ? O_CREAT : 0), 0600);
    if (fd < 0)
        return false;
    struct stat info;
    // A newly created object has size 0 and so counts as small. The size matters because touching
    // mapped pages beyond the object's end raises SIGBUS.
    const bool small = fstat(fd, &info) != 0 || info.st_size < static_cast<off_t>(size);
    // Only a block of our own user's is used; a creator grows a small one.
    if (info.st_uid != geteuid() || (small && (!create || ftruncate(fd, static_cast<off_t>(size)) != 0))) {
        close(fd);
        return false;
    }
    void* view = mmap(nullptr, size, PROT_READ | PROT_WRITE, MAP_SHARED, fd, 0);
    if (view == MAP_FAILED) {
        close(fd);
        return false;
    }
    handle->fd = fd;
    handle->size = size;
    // Stored last, because the sampler thread takes a non-null pointer as a block ready for
    // reading.
    data = static_cast<unsigned char*>(view);
    return true;
}

void SharedBlock::Remove(const std::string& name)
{
    shm_unlink(SharedName(name).c_str());
}

void SharedBlock::Close()
{
    // No other thread may still be using the pointer here; ~MachMachine stops the sampler before
    // it closes the block. munmap needs the size that Map recorded.
    if (data != nullptr)
        munmap(data.load(), handle->size);
    data = nullptr;
    if (handle->fd >= 0)
        close(handle->fd);
    handle->fd = -1;
}
