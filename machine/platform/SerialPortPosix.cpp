/*
 * Drives a serial line through a non-blocking termios descriptor, with poll bounding the waits.
 * Open configures a descriptor completely before storing it in the atomic fd, where -1 means
 * closed; Read and Write each take one copy of it and work on that. Write and Close share
 * writeLock, so Close waits for a write in progress, while Read takes no lock and cannot hold up a
 * writer. Listing the ports needs no open port, as it only reads directories.
 */
#include "machine/platform/SerialPort.h"

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <cstring>
#include <mutex>

#include <dirent.h>
#include <fcntl.h>
#include <poll.h>
#include <termios.h>
#include <unistd.h>

namespace {

// B0 stands for an unsupported rate, which Open tests before it touches the device. The two
// highest rates exist only where the platform defines them.
speed_t SpeedOf(int baud)
{
    switch (baud) {
    case 9600: return B9600;
    case 19200: return B19200;
    case 38400: return B38400;
    case 57600: return B57600;
    case 115200: return B115200;
    case 230400: return B230400;
#ifdef B460800
    case 460800: return B460800;
#endif
#ifdef B921600
    case 921600: return B921600;
#endif
    default: return B0;
    }
}

// Sorted because readdir promises no order. A directory that cannot be opened gives an empty list,
// not an error.
std::vector<std::string> Entries(const std::string& dir, const std::string& prefix)
{
    std::vector<std::string> names;
    if (DIR* d = opendir(dir.c_str())) {
        while (dirent* entry = readdir(d)) {
            const std::string name = entry->d_name;
            if (name != "." && name != ".." && name.rfind(prefix, 0) == 0)
                names.push_back(dir + "/" + name);
        }
        closedir(d);
    }
    std::sort(names.begin(), names.end());
    return names;
}

} // namespace

struct SerialPort::Handle
{
    // Read on the port's reading thread while another writes or closes.
    std::atomic<int> fd{-1};
    // Keeps each write whole when a stop and a jog are written at once.
    std::mutex writeLock;
};

SerialPort::SerialPort() : handle(std::make_unique<Handle>()) {}

SerialPort::~SerialPort()
{
    Close();
}

bool SerialPort::Open(const std::string& path, int baud, std::string& reason)
{
    Close();
    const speed_t speed = SpeedOf(baud);
    if (speed == B0) {
        reason = "unsupported baud rate " + std::to_string(baud);
        return false;
    }
    // O_NONBLOCK keeps the open from waiting for a carrier and leaves later waiting to poll.
    // O_NOCTTY stops the port from becoming the controlling terminal.
    const int fd = open(path.c_str(), O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0) {
        reason = path + ": " + std::strerror(errno);
        return false;
    }
    termios settings{};
    if (tcgetattr(fd, &settings) != 0) {
        // The reason is built before close, which may change errno.
        reason = path + " is not a serial port: " + std::strerror(errno);
        close(fd);
        return false;
    }
    cfmakeraw(&settings);
    // CLOCAL ignores the modem control lines, and CREAD turns the receiver on.
    settings.c_cflag |= CLOCAL | CREAD;
    settings.c_cflag &= ~(CSTOPB | PARENB | CRTSCTS);
    settings.c_iflag &= ~(IXON | IXOFF | IXANY);
    settings.c_cc[VMIN] = 0;
    settings.c_cc[VTIME] = 0;
    cfsetispeed(&settings, speed);
    cfsetospeed(&settings, speed);
    if (tcsetattr(fd, TCSANOW, &settings) != 0) {
        reason = path + ": " + std::strerror(errno);
        close(fd);
        return false;
    }
    // Drops bytes queued in either direction before the new settings applied.
    tcflush(fd, TCIOFLUSH);
    handle->fd = fd;
    return true;
}

void SerialPort::Close()
{
    std::lock_guard<std::mutex> guard(handle->writeLock);
    // The exchange lets only one caller see the old descriptor, so a repeated Close does nothing.
    const int fd = handle->fd.exchange(-1);
    if (fd >= 0)
        close(fd);
}

bool SerialPort::IsOpen() const
{
    return handle->fd >= 0;
}

long SerialPort::Read(std::string& into, int timeoutMs)
{
    const int fd = handle->fd;
    if (fd < 0)
        return -1;
    pollfd waiting{fd, POLLIN, 0};
    const int ready = poll(&waiting, 1, timeoutMs);
    if (ready < 0)
        return errno == EINTR ? 0 : -1;
    if (ready == 0)
        return 0;
    // POLLIN is tested first, so bytes that arrived together with a hang-up are still read before
    // -1 is reported.
    if ((waiting.revents & POLLIN) == 0)
        return (waiting.revents & (POLLHUP | POLLERR | POLLNVAL)) != 0 ? -1 : 0;
    char buffer[4096];
    const ssize_t got = read(fd, buffer, sizeof buffer);
    if (got < 0)
        return errno == EAGAIN || errno == EINTR ? 0 : -1;
    if (got == 0)
        return -1; // the other end went
    into.append(buffer, static_cast<size_t>(got));
    return got;
}

bool SerialPort::Write(const std::string& bytes)
{
    std::lock_guard<std::mutex> guard(handle->writeLock);
    const int fd = handle->fd;
    if (fd < 0)
        return false;
    // One deadline covers the whole write, not each part: after 150 ms, a further wait gets at
    // most 50 ms.
    const auto giveUp = std::chrono::steady_clock::now() + std::chrono::milliseconds(WRITE_TIMEOUT_MS);
    size_t done = 0;
    while (done < bytes.size()) {
        const ssize_t wrote = write(fd, bytes.data() + done, bytes.size() - done);
        if (wrote > 0) {
            done += static_cast<size_t>(wrote);
            continue;
        }
        if (wrote < 0 && errno != EAGAIN && errno != EINTR)
            return false;
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(giveUp - std::chrono::steady_clock::now());
        if (left.count() <= 0)
            return false;
        pollfd waiting{fd, POLLOUT, 0};
        // The result is not needed: the loop tries the write again, and the deadline decides when
        // to stop.
        poll(&waiting, 1, static_cast<int>(left.count()));
    }
    return true;
}

std::vector<std::string> ListSerialPorts()
{
    std::vector<std::string> ports = Entries("/dev/serial/by-id", "");
    for (const char* prefix : {"ttyUSB", "ttyACM"}) {
        const auto found = Entries("/dev", prefix);
        ports.insert(ports.end(), found.begin(), found.end());
    }
    return ports;
}
