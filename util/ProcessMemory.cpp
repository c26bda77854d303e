/*
 * Scans the process's status file under /proc for a named field and returns its number, or -1 when
 * the file does not open or the field is not found.
 */
#include "util/ProcessMemory.h"

#include <cstdio>
#include <cstring>

namespace {

long StatusField(const char* name)
{
    std::FILE* status = std::fopen("/proc/self/status", "r");
    if (status == nullptr)
        return -1;
    char line[256];
    long value = -1;
    const size_t length = std::strlen(name);
    while (std::fgets(line, sizeof line, status) != nullptr) {
        // The colon must follow directly, so a longer field name with the same beginning does not
        // match.
        if (std::strncmp(line, name, length) == 0 && line[length] == ':') {
            std::sscanf(line + length + 1, "%ld", &value);
            break;
        }
    }
    std::fclose(status);
    return value;
}

} // namespace

long ResidentKiB()
{
    return StatusField("VmRSS");
}

long PeakResidentKiB()
{
    return StatusField("VmHWM");
}
