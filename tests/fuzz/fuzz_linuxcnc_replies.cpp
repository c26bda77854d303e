// What LinuxCNC's linuxcncrsh server sends, delivered in pieces of any size:
// the lines come out without their ends, never empty, never longer than the
// limit, and whatever a line holds, reading it as an answer gives finite
// numbers or nothing.
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "machine/linuxcnc/LinuxCNCReplies.h"
#include "tests/fuzz/FuzzCheck.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size < 1)
        return 0;
    // The first byte sets the size of the pieces the stream arrives in.
    const size_t piece = 1 + data[0] % 64;
    const char* stream = reinterpret_cast<const char*>(data + 1);
    const size_t length = size - 1;
    ReplySplitter splitter;
    std::vector<std::string> lines;
    for (size_t at = 0; at < length; at += piece)
        splitter.Feed(stream + at, std::min(piece, length - at), lines);
    FUZZ_CHECK(splitter.Pending() <= ReplySplitter::MAX_LINE);
    for (const std::string& line : lines) {
        FUZZ_CHECK(!line.empty() && line.size() <= ReplySplitter::MAX_LINE);
        FUZZ_CHECK(line.find_first_of("\r\n") == std::string::npos);
        std::vector<double> values;
        if (ReadGetNumbers(line, "abs_act_pos", values)) {
            FUZZ_CHECK(!values.empty());
            for (double v : values)
                FUZZ_CHECK(std::isfinite(v));
        }
        const std::string word = ReadGetWord(line, "program_status");
        FUZZ_CHECK(word.find_first_of(" \t") == std::string::npos);
        const std::string text = ReadGetText(line, "error");
        FUZZ_CHECK(text.size() < line.size());
        const int reply = ReadSetReply(line, "jog");
        FUZZ_CHECK(reply >= -1 && reply <= 1);
    }
    return 0;
}
