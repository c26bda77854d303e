// Runs the real program as a user's command line would, each run with a home
// directory of its own, and reads back what it stored.
#pragma once

#include <string>
#include <vector>

struct ProgramRun
{
    std::string home;    // the run's own home directory
    std::string output;  // what the program printed
    int status = -1;

    // A stored setting from the run's settings file ("" when absent).
    std::string Setting(const std::string& key) const;
};

// Runs every command line, one after the other: a run on the wall clock
// (hardware links, --real-time) must not be starved by another's. A run's
// settings file starts with the given text, when there is one.
std::vector<ProgramRun> RunPrograms(const std::vector<std::vector<std::string>>& argumentLists,
                                    const std::vector<std::string>& settings = {});
