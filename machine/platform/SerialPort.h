// A serial port (a USB serial adapter, an Arduino-class board, a
// pseudo-terminal) opened raw at a baud rate, behind one interface with a
// realisation per platform: termios on POSIX, the Win32 communications API
// on Windows. Reads wait a bounded time; writes give up after
// WRITE_TIMEOUT_MS, so no caller (a stop among them) waits on a peer that
// stopped reading for longer.
#pragma once

#include <cstddef>
#include <memory>
#include <string>
#include <vector>

// The rates a port is opened at; 115200 is GRBL's.
inline constexpr int SERIAL_BAUD_RATES[] = {9600, 19200, 38400, 57600, 115200, 230400, 460800, 921600};

class SerialPort
{
public:
    SerialPort();
    ~SerialPort();
    SerialPort(const SerialPort&) = delete;
    SerialPort& operator=(const SerialPort&) = delete;

    // Opens the port raw at one of SERIAL_BAUD_RATES, 8 data
    // bits, no parity, one stop bit, no flow control; false with the
    // system's reason when it cannot.
    bool Open(const std::string& path, int baud, std::string& reason);
    void Close();
    bool IsOpen() const;
    // Waits up to timeoutMs for bytes and appends what came; -1 when the
    // port failed or went (a USB adapter pulled out), else the count.
    long Read(std::string& into, int timeoutMs);
    // Writes every byte or fails; safe to call from several threads at once.
    bool Write(const std::string& bytes);
    static constexpr int WRITE_TIMEOUT_MS = 200;

private:
    struct Handle;
    std::unique_ptr<Handle> handle;
};

// The serial ports present, as paths a user recognises: on Linux the stable
// /dev/serial/by-id names first, then /dev/ttyUSB* and /dev/ttyACM*; on
// Windows COM1..COM256 that exist.
std::vector<std::string> ListSerialPorts();
