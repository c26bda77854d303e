/*
 * Drives a COM port with overlapped Win32 calls, so that a wait can be bounded: an operation is
 * started, and if it is still pending Finish waits for its event or cancels it. Open stores the
 * handle in the atomic port only once it is configured, and INVALID_HANDLE_VALUE means closed.
 * Read and Write create an event for each call, so a reader and a writer do not share one. Write
 * and Close also share writeLock, which Read does not take.
 */
#include "machine/platform/SerialPort.h"

#include <atomic>
#include <mutex>

#include <windows.h>

namespace {

// Reads the calling thread's last error, so it has to run before another API call replaces it;
// Open therefore builds its reason before CloseHandle. The line break that ends system messages is
// removed.
std::string LastError()
{
    char text[256] = {};
    FormatMessageA(FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS, nullptr, GetLastError(), 0, text,
                   sizeof text, nullptr);
    std::string reason = text;
    while (!reason.empty() && (reason.back() == '\n' || reason.back() == '\r'))
        reason.pop_back();
    return reason;
}

// COM10 and up open only through the device namespace.
std::string DevicePath(const std::string& name)
{
    // COM12 becomes \\.\COM12; a name that already has the prefix is left alone.
    return name.rfind("\\\\.\\", 0) == 0 ? name : "\\\\.\\" + name;
}

// Waits for an overlapped operation up to timeoutMs; cancels it otherwise.
bool Finish(HANDLE port, OVERLAPPED& op, DWORD timeoutMs, DWORD& transferred)
{
    transferred = 0;
    if (WaitForSingleObject(op.hEvent, timeoutMs) != WAIT_OBJECT_0) {
        CancelIo(port);
        // The wait after the cancel is needed because the system may use op and the caller's
        // buffer until the operation has ended, and both are on the caller's stack. CancelIo
        // reaches only this thread's operations, so a reader's timeout does not cancel another
        // thread's write.
        GetOverlappedResult(port, &op, &transferred, TRUE);
        return false;
    }
    return GetOverlappedResult(port, &op, &transferred, FALSE) != 0;
}

} // namespace

struct SerialPort::Handle
{
    std::atomic<HANDLE> port{INVALID_HANDLE_VALUE};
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
    // Windows takes any rate; the list keeps a setting meaning the same on both.
    bool known = false;
    for (int rate : SERIAL_BAUD_RATES)
        known = known || rate == baud;
    if (!known) {
        reason = "unsupported baud rate " + std::to_string(baud);
        return false;
    }
    // The share mode of 0 makes the open exclusive: it fails while another program holds the port.
    HANDLE port = CreateFileA(DevicePath(path).c_str(), GENERIC_READ | GENERIC_WRITE, 0, nullptr, OPEN_EXISTING,
                              FILE_FLAG_OVERLAPPED, nullptr);
    if (port == INVALID_HANDLE_VALUE) {
        reason = path + ": " + LastError();
        return false;
    }
    DCB dcb{};
    // GetCommState needs the length set first. It then fills in the current settings, so fields
    // not assigned below keep their values.
    dcb.DCBlength = sizeof dcb;
    if (!GetCommState(port, &dcb)) {
        reason = path + " is not a serial port: " + LastError();
        CloseHandle(port);
        return false;
    }
    dcb.BaudRate = static_cast<DWORD>(baud);
    dcb.ByteSize = 8;
    dcb.Parity = NOPARITY;
    dcb.StopBits = ONESTOPBIT;
    dcb.fBinary = TRUE;
    dcb.fOutxCtsFlow = FALSE;
    dcb.fOutxDsrFlow = FALSE;
    dcb.fOutX = FALSE;
    dcb.fInX = FALSE;
    // DTR and RTS are held on while the port is open and take no part in flow control.
    dcb.fDtrControl = DTR_CONTROL_ENABLE;
    dcb.fRtsControl = RTS_CONTROL_ENABLE;
    // The zeroed write timeouts set no limit in the driver; Write gets its limit from Finish.
    COMMTIMEOUTS timeouts{};
    timeouts.ReadIntervalTimeout = MAXDWORD; // a read returns what is there
    if (!SetCommState(port, &dcb) || !SetCommTimeouts(port, &timeouts)) {
        reason = path + ": " + LastError();
        CloseHandle(port);
        return false;
    }
    PurgeComm(port, PURGE_RXCLEAR | PURGE_TXCLEAR);
    handle->port.store(port);
    return true;
}

void SerialPort::Close()
{
    std::lock_guard<std::mutex> guard(handle->writeLock);
    const HANDLE port = handle->port.exchange(INVALID_HANDLE_VALUE);
    if (port != INVALID_HANDLE_VALUE)
        CloseHandle(port);
}

bool SerialPort::IsOpen() const
{
    return handle->port.load() != INVALID_HANDLE_VALUE;
}

long SerialPort::Read(std::string& into, int timeoutMs)
{
    const HANDLE port = handle->port.load();
    if (port == INVALID_HANDLE_VALUE)
        return -1;
    // Waits for a byte, then reads what is there.
    OVERLAPPED op{};
    op.hEvent = CreateEventA(nullptr, TRUE, FALSE, nullptr);
    SetCommMask(port, EV_RXCHAR);
    DWORD events = 0;
    DWORD ignored = 0;
    if (!WaitCommEvent(port, &events, &op)) {
        if (GetLastError() != ERROR_IO_PENDING) {
            CloseHandle(op.hEvent);
            return -1;
        }
        if (!Finish(port, op, static_cast<DWORD>(timeoutMs), ignored)) {
            CloseHandle(op.hEvent);
            return 0;
        }
    }
    char buffer[4096];
    // The event now serves a second operation, so it starts unsignalled again.
    ResetEvent(op.hEvent);
    DWORD got = 0;
    // A read that completes at once fills got directly; a pending one gets 50 ms. Zero bytes is a
    // valid result, since the event may belong to bytes an earlier read already took.
    const bool read = ReadFile(port, buffer, sizeof buffer, &got, &op) != 0 ||
                      (GetLastError() == ERROR_IO_PENDING && Finish(port, op, 50, got));
    CloseHandle(op.hEvent);
    if (!read)
        return -1;
    into.append(buffer, got);
    return static_cast<long>(got);
}

bool SerialPort::Write(const std::string& bytes)
{
    std::lock_guard<std::mutex> guard(handle->writeLock);
    const HANDLE port = handle->port.load();
    if (port == INVALID_HANDLE_VALUE)
        return false;
    OVERLAPPED op{};
    op.hEvent = CreateEventA(nullptr, TRUE, FALSE, nullptr);
    DWORD wrote = 0;
    const bool done = WriteFile(port, bytes.data(), static_cast<DWORD>(bytes.size()), &wrote, &op) != 0 ||
                      (GetLastError() == ERROR_IO_PENDING && Finish(port, op, WRITE_TIMEOUT_MS, wrote));
    CloseHandle(op.hEvent);
    // False does not mean that nothing was sent: a cancelled write may have passed on part of the
    // bytes.
    return done && wrote == bytes.size();
}

std::vector<std::string> ListSerialPorts()
{
    std::vector<std::string> ports;
    char target[512];
    for (int i = 1; i <= 256; ++i) {
        const std::string name = "COM" + std::to_string(i);
        // Only the name is looked up and nothing is opened, so a port in use is listed too.
        if (QueryDosDeviceA(name.c_str(), target, sizeof target) != 0)
            ports.push_back(name);
    }
    return ports;
}
