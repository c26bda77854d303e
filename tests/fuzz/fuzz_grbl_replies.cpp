// What a GRBL-family controller sends on its serial port, one line at a
// time: whatever the line holds, it is read as one kind; a status report
// gives a known state and finite positions, buffers and feed, or nothing;
// the planner's and the receive buffer's sizes read from it are positive.
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <string>

#include "machine/grbl/GrblReplies.h"
#include "tests/fuzz/FuzzCheck.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    const std::string line(reinterpret_cast<const char*>(data), size);
    const GrblLine parsed = ParseGrblLine(line);
    FUZZ_CHECK(std::isfinite(parsed.value));
    FUZZ_CHECK(parsed.text.size() <= line.size());
    GrblStatus status;
    if (ParseGrblStatus(line, status)) {
        FUZZ_CHECK(parsed.kind == GrblLineKind::Status);
        FUZZ_CHECK(!status.state.empty());
        FUZZ_CHECK(status.hasMachine || status.hasWork);
        for (int i = 0; i < 3; ++i)
            FUZZ_CHECK(std::isfinite(status.machine[i]) && std::isfinite(status.work[i]) &&
                       std::isfinite(status.offset[i]));
        FUZZ_CHECK(std::isfinite(status.feed));
    }
    int blocks = 0, bytes = 0;
    if (ParseGrblOptions(line, blocks, bytes))
        FUZZ_CHECK(blocks > 0 && bytes > 0);
    if (parsed.kind == GrblLineKind::Error)
        FUZZ_CHECK(!GrblErrorMeaning(parsed.code).empty());
    if (parsed.kind == GrblLineKind::Alarm)
        FUZZ_CHECK(!GrblAlarmMeaning(parsed.code).empty());
    return 0;
}
