// Replacing a file's contents safely, on POSIX and on Windows.
#pragma once

#include <string>

// Writes text to path (UTF-8) through a temporary file beside it, renamed into
// place only once every byte is on the device and the file is closed, so a
// failure leaves any earlier file untouched and no half-written one. False
// with the reason in `error` otherwise.
bool WriteFileReplacing(const std::string& path, const std::string& text, std::string& error);
