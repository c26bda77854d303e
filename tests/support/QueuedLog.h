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

// How many of the lines are exactly the text.
inline int Count(const std::vector<wxString>& lines, const wxString& text)
{
    int n = 0;
    for (const wxString& line : lines)
        n += line == text;
    return n;
}
