#include "video/StreamPipeline.h"

#include <algorithm>
#include <cctype>
#include <cstring>

namespace {

// What an address may hold: letters, digits and RFC 3986's unreserved,
// reserved and percent characters.
bool AddressCharacter(unsigned char c)
{
    return std::isalnum(c) != 0 || std::strchr("-._~:/?#[]@!$&'()*+,;=%", c) != nullptr;
}

bool StartsWithNoCase(const std::string& text, const char* prefix)
{
    const size_t n = std::strlen(prefix);
    if (text.size() < n)
        return false;
    for (size_t i = 0; i < n; ++i)
        if (std::tolower(static_cast<unsigned char>(text[i])) != prefix[i])
            return false;
    return true;
}

} // namespace

std::optional<std::string> RtspPipeline(const std::string& address, int openTimeoutMs, int readTimeoutMs)
{
    if (!StartsWithNoCase(address, "rtsp://") && !StartsWithNoCase(address, "rtsps://"))
        return std::nullopt;
    if (!std::all_of(address.begin(), address.end(), [](char c) { return AddressCharacter(c); }))
        return std::nullopt;
    // Over TCP first, as the FFmpeg route asks for it; latency=0: the jitter
    // buffer holds nothing back. tcp-timeout bounds both the connection and
    // every wait for data on it (in microseconds).
    const long long timeoutUs = 1000LL * std::max(openTimeoutMs, readTimeoutMs);
    return "rtspsrc location=\"" + address + "\" latency=0 protocols=tcp tcp-timeout=" +
           std::to_string(timeoutUs) +
           " ! decodebin ! videoconvert ! video/x-raw,format=BGR ! appsink drop=true max-buffers=1 sync=false";
}
