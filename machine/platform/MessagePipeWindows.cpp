// Windows realisation: a message-mode named pipe opened for overlapped I/O
// and a named file mapping. A synchronous pipe handle serialises its I/O, so
// a reader waiting in ReadFile would hold up every write on the handle; with
// overlapped I/O the reader's pending read and other threads' writes proceed
// side by side.
#include "machine/platform/MessagePipe.h"

#include <atomic>
#include <vector>

#include <windows.h>

namespace {

std::string PipePath(const std::string& name)
{
    return "\\\\.\\pipe\\" + name;
}

std::string MappingName(const std::string& name)
{
    return "Local\\" + name;
}

// An event for one overlapped call, closed when the call is over.
struct Overlapped
{
    // The kernel uses this structure until the call completes, so it must not go out of scope
    // while an operation is pending; that is why the cancelling paths below wait.
    OVERLAPPED ov{};
    // One manual-reset event per call keeps a read and a write on the same handle from waking each
    // other's waits.
    Overlapped() { ov.hEvent = CreateEventA(nullptr, TRUE, FALSE, nullptr); }
    ~Overlapped()
    {
        if (ov.hEvent != nullptr)
            CloseHandle(ov.hEvent);
    }
};

// Writes one message; with a time-out, a write the peer does not take in
// time is cancelled and fails.
bool WriteWhole(HANDLE pipe, const void* data, size_t size, DWORD timeoutMs = INFINITE)
{
    if (pipe == INVALID_HANDLE_VALUE)
        return false;
    Overlapped call;
    DWORD written = 0;
    // FALSE with ERROR_IO_PENDING means the write has started, not failed. The byte count is left
    // null here and fetched by GetOverlappedResult.
    if (!WriteFile(pipe, data, static_cast<DWORD>(size), nullptr, &call.ov) &&
        GetLastError() != ERROR_IO_PENDING)
        return false;
    // A write that completed at once has also set the event, so both cases pass through this wait.
    if (WaitForSingleObject(call.ov.hEvent, timeoutMs) != WAIT_OBJECT_0) {
        // Cancels this one write only; a read pending on the same handle goes on. The wait after
        // it keeps the kernel from using call and data once this function has returned.
        CancelIoEx(pipe, &call.ov);
        GetOverlappedResult(pipe, &call.ov, &written, TRUE); // the cancel is through
        return false;
    }
    if (!GetOverlappedResult(pipe, &call.ov, &written, FALSE))
        return false;
    return written == size;
}

// Completes a read that reported ERROR_MORE_DATA: the rest of the message is
// read and dropped, and the whole message's length returned.
long DrainRest(HANDLE pipe, DWORD already)
{
    // For a 10000-byte message and a 264-byte buffer, already is 264; the loop then reads 4096,
    // 4096 and 1544 bytes and returns 10000.
    long total = already;
    std::vector<char> scratch(4096);
    for (;;) {
        Overlapped call;
        DWORD n = 0;
        BOOL ok = ReadFile(pipe, scratch.data(), static_cast<DWORD>(scratch.size()), nullptr, &call.ov);
        // A pending read is waited for; one that finished at once only needs its count fetched.
        // After ERROR_MORE_DATA the fetch fails with that same error, which is what the line below
        // picks up.
        if (!ok && GetLastError() == ERROR_IO_PENDING)
            ok = GetOverlappedResult(pipe, &call.ov, &n, TRUE);
        else if (ok || GetLastError() == ERROR_MORE_DATA)
            GetOverlappedResult(pipe, &call.ov, &n, FALSE);
        const DWORD error = ok ? ERROR_SUCCESS : GetLastError();
        // ERROR_MORE_DATA means the scratch buffer was filled and the message goes on; a read that
        // succeeds has reached its end.
        if (!ok && error != ERROR_MORE_DATA)
            return -1;
        total += n;
        if (ok)
            return total;
    }
}

} // namespace

std::string PipeSocketPath(const std::string& name)
{
    return PipePath(name);
}

// ---- client ----

struct MessagePipeClient::Handle
{
    std::atomic<HANDLE> pipe{INVALID_HANDLE_VALUE};
    // Stays set once signalled, so it ends the waiting read and also refuses every later read and
    // write until Open resets it.
    HANDLE shutdown = CreateEventA(nullptr, TRUE, FALSE, nullptr); // manual reset
    ~Handle() { CloseHandle(shutdown); }
};

MessagePipeClient::MessagePipeClient() : handle(std::make_unique<Handle>()) {}

MessagePipeClient::~MessagePipeClient()
{
    const HANDLE pipe = handle->pipe.exchange(INVALID_HANDLE_VALUE);
    if (pipe != INVALID_HANDLE_VALUE)
        CloseHandle(pipe);
}

bool MessagePipeClient::Open(const std::string& name)
{
    // Shutdown only signals, so the old handle is still open and is closed here. No thread may be
    // inside Read or Write on it any more.
    const HANDLE old = handle->pipe.exchange(INVALID_HANDLE_VALUE);
    if (old != INVALID_HANDLE_VALUE)
        CloseHandle(old);
    const HANDLE pipe = CreateFileA(PipePath(name).c_str(), GENERIC_READ | GENERIC_WRITE, 0, nullptr,
                                    OPEN_EXISTING, FILE_FLAG_OVERLAPPED, nullptr);
    if (pipe == INVALID_HANDLE_VALUE)
        return false;
    // The client end of a pipe starts in byte mode. Without this switch, reads could join or split
    // messages and would not report ERROR_MORE_DATA.
    DWORD mode = PIPE_READMODE_MESSAGE;
    if (!SetNamedPipeHandleState(pipe, &mode, nullptr, nullptr)) {
        CloseHandle(pipe);
        return false;
    }
    // Reset before the new handle is published, since a write that found the event still set would
    // be refused. A failed Open leaves it set.
    ResetEvent(handle->shutdown);
    handle->pipe = pipe;
    return true;
}

void MessagePipeClient::Shutdown()
{
    SetEvent(handle->shutdown);
}

bool MessagePipeClient::Write(const void* data, size_t size)
{
    // The handle stays open after Shutdown, so the event has to be tested; a time-out of 0 looks
    // at it without waiting.
    if (WaitForSingleObject(handle->shutdown, 0) == WAIT_OBJECT_0)
        return false;
    return WriteWhole(handle->pipe.load(), data, size, WRITE_TIMEOUT_MS);
}

long MessagePipeClient::Read(void* buffer, size_t capacity)
{
    const HANDLE pipe = handle->pipe.load();
    if (pipe == INVALID_HANDLE_VALUE)
        return -1;
    Overlapped call;
    DWORD n = 0;
    BOOL ok = ReadFile(pipe, buffer, static_cast<DWORD>(capacity), nullptr, &call.ov);
    // Saved at once, because the calls below change the thread's last error.
    DWORD error = ok ? ERROR_SUCCESS : GetLastError();
    if (!ok && error == ERROR_IO_PENDING) {
        // Wait for the message or for Shutdown, whichever comes first.
        const HANDLE events[2] = {call.ov.hEvent, handle->shutdown};
        // Anything but the read's own event ends the call. The cancelled read is waited for, since
        // the kernel may write to the caller's buffer until it is through.
        if (WaitForMultipleObjects(2, events, FALSE, INFINITE) != WAIT_OBJECT_0) {
            CancelIoEx(pipe, &call.ov);
            GetOverlappedResult(pipe, &call.ov, &n, TRUE);
            return -1;
        }
        ok = GetOverlappedResult(pipe, &call.ov, &n, FALSE);
        error = ok ? ERROR_SUCCESS : GetLastError();
    } else {
        GetOverlappedResult(pipe, &call.ov, &n, FALSE);
    }
    // A message that arrives together with Shutdown is discarded, so after Shutdown the reader
    // sees only -1.
    if (WaitForSingleObject(handle->shutdown, 0) == WAIT_OBJECT_0)
        return -1;
    // An empty message also counts as the end, matching the POSIX side, where recv returns 0.
    if (ok)
        return n == 0 ? -1 : static_cast<long>(n);
    if (error == ERROR_MORE_DATA)
        return DrainRest(pipe, n);
    return -1;
}

// ---- server ----

struct MessagePipeServer::Handle
{
    HANDLE pipe = INVALID_HANDLE_VALUE;
    // A member rather than a local, because a pending connect outlives the WaitForClient call that
    // timed out on it.
    Overlapped connect;
    // True while ConnectNamedPipe is pending and the kernel holds connect.ov.
    bool connecting = false;
    std::atomic<bool> client{false};

    // Starts waiting for the next client on the pipe instance.
    void Listen()
    {
        ResetEvent(connect.ov.hEvent);
        if (ConnectNamedPipe(pipe, &connect.ov)) {
            client = true;
            return;
        }
        const DWORD error = GetLastError();
        // The client came between the pipe's creation and this call. No event will be signalled
        // for it, so it is noted here.
        if (error == ERROR_PIPE_CONNECTED)
            client = true;
        else
            connecting = error == ERROR_IO_PENDING;
    }
};

MessagePipeServer::MessagePipeServer() : handle(std::make_unique<Handle>()) {}

MessagePipeServer::~MessagePipeServer()
{
    Destroy();
}

bool MessagePipeServer::Create(const std::string& name)
{
    Destroy();
    // FILE_FLAG_FIRST_PIPE_INSTANCE makes this fail when another server already has the name, and
    // the limit of one instance means one client at a time.
    handle->pipe = CreateNamedPipeA(PipePath(name).c_str(),
                                    PIPE_ACCESS_DUPLEX | FILE_FLAG_OVERLAPPED | FILE_FLAG_FIRST_PIPE_INSTANCE,
                                    PIPE_TYPE_MESSAGE | PIPE_READMODE_MESSAGE | PIPE_WAIT | PIPE_REJECT_REMOTE_CLIENTS,
                                    1, 4096, 4096, 0, nullptr);
    if (handle->pipe == INVALID_HANDLE_VALUE)
        return false;
    handle->Listen();
    return true;
}

void MessagePipeServer::Destroy()
{
    if (handle->pipe == INVALID_HANDLE_VALUE)
        return;
    // The pending connect must be over before the handle and its OVERLAPPED can go.
    if (handle->connecting) {
        CancelIoEx(handle->pipe, &handle->connect.ov);
        DWORD n = 0;
        GetOverlappedResult(handle->pipe, &handle->connect.ov, &n, TRUE);
    }
    handle->connecting = false;
    handle->client = false;
    CloseHandle(handle->pipe);
    handle->pipe = INVALID_HANDLE_VALUE;
}

bool MessagePipeServer::WaitForClient(int timeoutMs)
{
    if (handle->client)
        return true;
    if (handle->pipe == INVALID_HANDLE_VALUE)
        return false;
    // Needed after a connect that failed; otherwise Create or DropClient has already started
    // listening.
    if (!handle->connecting)
        handle->Listen();
    if (handle->client)
        return true;
    // After a time-out the connect stays pending, and the next call goes on waiting for the same
    // one.
    if (!handle->connecting ||
        WaitForSingleObject(handle->connect.ov.hEvent, static_cast<DWORD>(timeoutMs)) != WAIT_OBJECT_0)
        return false;
    DWORD n = 0;
    handle->connecting = false;
    // The event is also set when the connect fails, so only the result tells whether there is a
    // client.
    handle->client = GetOverlappedResult(handle->pipe, &handle->connect.ov, &n, FALSE) != FALSE;
    return handle->client;
}

bool MessagePipeServer::HasClient() const
{
    return handle->client;
}

void MessagePipeServer::DropClient()
{
    if (!handle->client)
        return;
    handle->client = false;
    // Disconnecting discards what the client has not read yet, so this first waits until it has
    // read everything or gone.
    FlushFileBuffers(handle->pipe);
    DisconnectNamedPipe(handle->pipe);
    // The one pipe instance is used again, and a client may already be connected when this
    // returns.
    handle->Listen();
}

long MessagePipeServer::Read(void* buffer, size_t capacity, int timeoutMs)
{
    if (!handle->client)
        return -1;
    const DWORD start = GetTickCount();
    for (;;) {
        DWORD available = 0;
        // Peeking first means no read is left pending at a time-out. A failed peek means the
        // client has gone.
        if (!PeekNamedPipe(handle->pipe, nullptr, 0, nullptr, &available, nullptr)) {
            DropClient();
            return -1;
        }
        if (available > 0)
            break;
        // The unsigned difference stays right when the tick count wraps: from 0xFFFFFFF0 to 0x10
        // it gives 32 ms.
        if (GetTickCount() - start >= static_cast<DWORD>(timeoutMs))
            return 0;
        Sleep(1);
    }
    Overlapped call;
    DWORD n = 0;
    BOOL ok = ReadFile(handle->pipe, buffer, static_cast<DWORD>(capacity), nullptr, &call.ov);
    if (!ok && GetLastError() == ERROR_IO_PENDING)
        ok = GetOverlappedResult(handle->pipe, &call.ov, &n, TRUE);
    else
        GetOverlappedResult(handle->pipe, &call.ov, &n, FALSE);
    if (ok)
        return static_cast<long>(n);
    // The message was longer than the buffer; the client is kept, and the rest is drained so that
    // the next read starts at a new message.
    if (GetLastError() == ERROR_MORE_DATA)
        return DrainRest(handle->pipe, n);
    DropClient();
    return -1;
}

bool MessagePipeServer::Write(const void* data, size_t size)
{
    return handle->client && WriteWhole(handle->pipe, data, size);
}

// ---- shared block ----

struct SharedBlock::Handle
{
    HANDLE mapping = nullptr;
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
    return Map(name, size, true);
}

bool SharedBlock::Map(const std::string& name, size_t size, bool create)
{
    Close();
    // INVALID_HANDLE_VALUE asks for memory backed by the paging file instead of a disk file. If
    // the name already exists, the existing mapping is opened with the size it has.
    handle->mapping = create ? CreateFileMappingA(INVALID_HANDLE_VALUE, nullptr, PAGE_READWRITE, 0,
                                                  static_cast<DWORD>(size), MappingName(name).c_str())
                             : OpenFileMappingA(FILE_MAP_ALL_ACCESS, FALSE, MappingName(name).c_str());
    if (handle->mapping == nullptr)
        return false;
    data = static_cast<unsigned char*>(MapViewOfFile(handle->mapping, FILE_MAP_ALL_ACCESS, 0, 0, size));
    if (data.load() == nullptr) {
        // Releases the mapping handle; data is null here, so no view is unmapped.
        Close();
        return false;
    }
    return true;
}

void SharedBlock::Remove(const std::string&)
{
    // A mapping disappears with its last handle.
}

void SharedBlock::Close()
{
    if (data != nullptr)
        UnmapViewOfFile(data.load());
    data = nullptr;
    if (handle->mapping != nullptr)
        CloseHandle(handle->mapping);
    handle->mapping = nullptr;
}
