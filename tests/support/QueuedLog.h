// Empties the log queue and returns its lines, for tests of what worker
// threads log.
#pragma once

#include <vector>

#include "util/LogQueue.h"

inline std::vector<wxString> DrainLogQueue()
{
    std::vector<wxString> lines;
    wxString text;
    while (LogQueue().Pop(text))
        lines.push_back(text);
    return lines;
}
