// The local message pipe between the program and the Mach3 plug-in, and the
// plug-in's shared block, behind a small interface with one realisation per
// platform: a Windows named pipe and file mapping, or on POSIX systems a
// Unix-domain SOCK_SEQPACKET socket and a POSIX shared-memory object. Every
// write is one whole message and every read returns one whole message.
#pragma once

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>

// The client end, used by the link.
class MessagePipeClient
{
public:
    MessagePipeClient();
    ~MessagePipeClient();
    MessagePipeClient(const MessagePipeClient&) = delete;
    MessagePipeClient& operator=(const MessagePipeClient&) = delete;

    // Connects to an existing pipe of that name; false when there is none, or
    // (POSIX) when the serving process belongs to another user.
    bool Open(const std::string& name);
    // Ends the connection: a read waiting in another thread returns -1. The
    // handle itself is released by the next Open or by the destructor, once
    // no thread can still be inside Read.
    void Shutdown();
    // Writes one message; safe to call from several threads at once. A peer
    // that stops reading fills the pipe: the write then gives up after
    // WRITE_TIMEOUT_MS and fails, so no caller (a stop among them) waits on
    // it for longer.
    bool Write(const void* data, size_t size);
    static constexpr int WRITE_TIMEOUT_MS = 200;
    // Waits for the next message. Returns its length (a message longer than
    // the buffer is read whole and its length returned, the rest dropped),
    // or -1 when the connection ended or failed.
    long Read(void* buffer, size_t capacity);

private:
    struct Handle;
    std::unique_ptr<Handle> handle;
};

// The serving end, used by the stand-in plug-in; one client at a time.
class MessagePipeServer
{
public:
    MessagePipeServer();
    ~MessagePipeServer();
    MessagePipeServer(const MessagePipeServer&) = delete;
    MessagePipeServer& operator=(const MessagePipeServer&) = delete;

    bool Create(const std::string& name);
    void Destroy();
    // Accepts a waiting client, waiting at most timeoutMs; true when one is connected.
    bool WaitForClient(int timeoutMs);
    bool HasClient() const;
    void DropClient();
    // Reads one message, waiting at most timeoutMs: its length, 0 when none
    // came, -1 when the client went away (the client is then dropped).
    long Read(void* buffer, size_t capacity, int timeoutMs);
    bool Write(const void* data, size_t size);

private:
    struct Handle;
    std::unique_ptr<Handle> handle;
};

// A named block of shared memory of a fixed size.
class SharedBlock
{
public:
    SharedBlock();
    ~SharedBlock();
    SharedBlock(const SharedBlock&) = delete;
    SharedBlock& operator=(const SharedBlock&) = delete;

    // Opens an existing block and maps its first size bytes; false when it
    // does not exist, is smaller, or (POSIX) belongs to another user.
    bool Open(const std::string& name, size_t size);
    // Creates the block for the serving side, or takes over an existing one.
    bool Create(const std::string& name, size_t size);
    // Removes the name of a block (POSIX; on Windows a block goes with its
    // last handle). Mappings already made stay valid.
    static void Remove(const std::string& name);
    void Close();
    bool IsOpen() const { return data != nullptr; }
    unsigned char* Data() const { return data.load(); }

private:
    bool Map(const std::string& name, size_t size, bool create);

    struct Handle;
    std::unique_ptr<Handle> handle;
    // Read by the sampler thread while the link's tick maps the block.
    std::atomic<unsigned char*> data{nullptr};
};

// Relaxed atomic access to fields of a shared block, which another process
// writes while we read.
template <class T>
inline T LoadShared(const unsigned char* at)
{
    T value;
    __atomic_load(reinterpret_cast<const T*>(at), &value, __ATOMIC_RELAXED);
    return value;
}

template <class T>
inline void StoreShared(unsigned char* at, T value)
{
    __atomic_store(reinterpret_cast<T*>(at), &value, __ATOMIC_RELAXED);
}

// Where the POSIX realisation puts the socket of a pipe name: the user's
// runtime directory, else the temporary directory.
std::string PipeSocketPath(const std::string& name);
