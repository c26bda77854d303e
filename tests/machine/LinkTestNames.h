// Names of pipes and shared blocks that no other test, run at the same
// time, uses.
#pragma once

#include <atomic>
#include <string>

#ifdef _WIN32
#include <process.h>
#define TEST_PROCESS_ID _getpid()
#else
#include <unistd.h>
#define TEST_PROCESS_ID getpid()
#endif

inline std::string UniqueLinkName(const std::string& base)
{
    static std::atomic<int> counter{0};
    return "tracewise-test-" + base + "-" + std::to_string(TEST_PROCESS_ID) + "-" + std::to_string(++counter);
}
