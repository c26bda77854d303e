// The few TCP calls the LinuxCNC link makes, on POSIX sockets and on Winsock:
// a LinuxCNC machine is reached over the network from either system.
#pragma once

#include <cstddef>

#ifdef _WIN32
#include <winsock2.h>
#include <ws2tcpip.h>
#else
#include <cerrno>
#include <fcntl.h>
#include <netdb.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>
#endif

namespace tcp {

#ifdef _WIN32
using Handle = SOCKET;
const Handle NONE = INVALID_SOCKET;

// Winsock must be started once per process before its first call.
inline void Start()
{
    static const bool started = [] {
        WSADATA data;
        return WSAStartup(MAKEWORD(2, 2), &data) == 0;
    }();
    (void)started;
}

inline Handle Open(int family, int type, int protocol)
{
    Start();
    const Handle s = socket(family, type, protocol);
    if (s != NONE) {
        u_long on = 1;
        ioctlsocket(s, FIONBIO, &on);
    }
    return s;
}

inline void Close(Handle s) { closesocket(s); }
inline bool ConnectPending() { return WSAGetLastError() == WSAEWOULDBLOCK; }
inline bool TryAgain() { return WSAGetLastError() == WSAEWOULDBLOCK || WSAGetLastError() == WSAEINTR; }
inline int Poll(Handle s, short events, int timeoutMs)
{
    WSAPOLLFD p{s, events, 0};
    return WSAPoll(&p, 1, timeoutMs);
}
inline long Send(Handle s, const char* data, size_t size) { return send(s, data, static_cast<int>(size), 0); }
inline long Receive(Handle s, char* data, size_t size) { return recv(s, data, static_cast<int>(size), 0); }
#else
using Handle = int;
const Handle NONE = -1;

inline void Start() {}

inline Handle Open(int family, int type, int protocol)
{
    const Handle s = socket(family, type | SOCK_CLOEXEC, protocol);
    if (s >= 0)
        fcntl(s, F_SETFL, fcntl(s, F_GETFL) | O_NONBLOCK);
    return s;
}

inline void Close(Handle s) { close(s); }
inline bool ConnectPending() { return errno == EINPROGRESS; }
inline bool TryAgain() { return errno == EAGAIN || errno == EINTR; }
inline int Poll(Handle s, short events, int timeoutMs)
{
    pollfd p{s, events, 0};
    return poll(&p, 1, timeoutMs);
}
// A peer that went away must not end the program with SIGPIPE.
inline long Send(Handle s, const char* data, size_t size) { return send(s, data, size, MSG_NOSIGNAL); }
inline long Receive(Handle s, char* data, size_t size) { return recv(s, data, size, 0); }
#endif

} // namespace tcp
