/*
 * Converts the UTF-8 path to UTF-16, writes the text to a new temporary file beside the target,
 * flushes and closes it, then moves it over the target. Each failure after creation deletes the
 * temporary file.
 */
#include "drawing/ReplaceFile.h"

#include <atomic>

#include <windows.h>

namespace {

// The first call only measures, the second converts. With the length passed explicitly no
// terminator is counted.
std::wstring Wide(const std::string& utf8)
{
    const int length = MultiByteToWideChar(CP_UTF8, 0, utf8.data(), static_cast<int>(utf8.size()), nullptr, 0);
    std::wstring wide(static_cast<size_t>(length), L'\0');
    MultiByteToWideChar(CP_UTF8, 0, utf8.data(), static_cast<int>(utf8.size()), wide.data(), length);
    return wide;
}

// Call it straight after the failure: a later API call, even the clean-up's own, may replace the
// code. System messages end in a line break, trimmed here; without a message the number is given.
std::string LastError()
{
    const DWORD code = GetLastError();
    char text[512] = "";
    FormatMessageA(FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS, nullptr, code, 0, text, sizeof text,
                   nullptr);
    std::string reason(text);
    while (!reason.empty() && (reason.back() == '\n' || reason.back() == '\r' || reason.back() == ' '))
        reason.pop_back();
    return reason.empty() ? "Windows error " + std::to_string(code) : reason;
}

} // namespace

bool WriteFileReplacing(const std::string& path, const std::string& text, std::string& error)
{
    // A name of this process's own: two saves never share a temporary file.
    static std::atomic<unsigned> serial{0};
    const std::wstring target = Wide(path);
    const std::wstring temporary = target + L"." + std::to_wstring(GetCurrentProcessId()) + L"-" +
                                   std::to_wstring(serial.fetch_add(1)) + L".tmp";
    // CREATE_NEW fails when the name exists, so a leftover file is not overwritten.
    HANDLE file = CreateFileW(temporary.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_NEW, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (file == INVALID_HANDLE_VALUE) {
        error = LastError();
        return false;
    }
    const char* data = text.data();
    size_t left = text.size();
    bool written = true;
    while (left > 0 && written) {
        DWORD chunk = 0;
        // WriteFile counts in 32 bits: 2.5 GiB goes out as pieces of 1, 1 and 0.5 GiB.
        const DWORD wanted = left > (1u << 30) ? (1u << 30) : static_cast<DWORD>(left);
        written = WriteFile(file, data, wanted, &chunk, nullptr) != 0 && chunk > 0;
        data += chunk;
        left -= chunk;
    }
    // The data must be on the device before the old file is replaced.
    if (!written || !FlushFileBuffers(file)) {
        error = LastError();
        CloseHandle(file);
        DeleteFileW(temporary.c_str());
        return false;
    }
    if (!CloseHandle(file)) {
        error = LastError();
        DeleteFileW(temporary.c_str());
        return false;
    }
    // Without the replace flag the move fails when the target exists; write-through returns only
    // once the move is on the disk.
    if (!MoveFileExW(temporary.c_str(), target.c_str(), MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH)) {
        error = LastError();
        DeleteFileW(temporary.c_str());
        return false;
    }
    return true;
}
