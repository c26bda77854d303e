// What the Mach3 plug-in's pipe delivers: a stream of reads of any length
// and content. Each read is taken as a reply or dropped; a reply taken is as
// long as it says, and its meaning is one of the known texts or nothing.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string>

#include "machine/mach3/MachMessage.h"
#include "tests/fuzz/FuzzCheck.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    // The stream: a length byte-pair (which may exceed what follows, as the
    // pipe reports a too-long message's whole length), then the read's bytes.
    size_t at = 0;
    while (at + 2 <= size) {
        const long reported = static_cast<long>(data[at]) | (static_cast<long>(data[at + 1] & 1) << 8);
        at += 2;
        unsigned char buffer[MACH_MESSAGE_MAX] = {};
        const size_t available = std::min<size_t>({size - at, sizeof buffer, static_cast<size_t>(reported)});
        std::memcpy(buffer, data + at, available);
        at += available;
        MachMessage reply;
        if (!TakeMachReply(buffer, reported, reply))
            continue;
        FUZZ_CHECK(reply.Length() == reported);
        FUZZ_CHECK(reported >= 8 && reported <= MACH_MESSAGE_MAX);
        if (const char* text = MachReplyText(reply))
            FUZZ_CHECK(std::strlen(text) > 0 && std::strlen(text) < 64);
        else
            FUZZ_CHECK(reply.Code() >= 4 && reply.Code() <= 11 && reply.Length() == MachMessageLength(reply.Code()));
    }
    return 0;
}
