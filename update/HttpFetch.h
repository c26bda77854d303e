// Fetching an address over HTTP or HTTPS with libcurl, chunk by chunk: each
// wait for the server is bounded, a server that drips its bytes slower than
// a lowest rate is given up, the whole transfer has a deadline, a body
// may be capped, and a cancel is seen within a tenth of a second even while
// the server sends nothing.
#pragma once

#include <cstdint>
#include <functional>
#include <string>

// Whether the text is an http or https address that can be fetched.
bool IsWellFormedUrl(const std::string& url);

struct FetchOptions
{
    bool failOnHttpError = false; // an error status fails instead of giving its page
    long timeoutSeconds = 30;     // for connecting, and for a server slower than the lowest rate
    long lowestBytesPerSecond = 256; // a transfer slower than this for timeoutSeconds is given up
    long deadlineSeconds = 120;   // for the whole transfer
    int64_t maxBytes = 0;         // a longer body fails; 0: no cap
    std::function<bool()> cancelled; // asked about ten times a second
    std::string caFile;           // certificates that vouch for https servers; empty: the system's
};

// The protocols a redirect may lead to: an https address (whatever the case
// of its scheme) only to https.
const char* RedirectProtocols(const std::string& url);

// Fetches url. onSize is told the announced size (0 when none) once the
// headers are in; onData gets each chunk and returns false to stop. True when
// the whole body arrived; otherwise false with the reason.
bool FetchUrl(const std::string& url, const FetchOptions& options, const std::function<void(int64_t)>& onSize,
              const std::function<bool(const char*, size_t)>& onData, std::string& error);
