// Processes that keep a core busy each, as other programs on a busy
// computer do, for as long as the object lives.
#pragma once

#include <csignal>
#include <vector>

#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>

class BusyProcesses
{
public:
    explicit BusyProcesses(int count)
    {
        for (int i = 0; i < count; ++i) {
            const pid_t pid = fork();
            if (pid == 0) {
                // Gone with the process that started it, however that ends.
                prctl(PR_SET_PDEATHSIG, SIGKILL);
                for (volatile unsigned long n = 0;; n = n + 1) {
                }
            }
            if (pid > 0)
                pids.push_back(pid);
        }
    }
    ~BusyProcesses()
    {
        for (pid_t pid : pids) {
            kill(pid, SIGKILL);
            waitpid(pid, nullptr, 0);
        }
    }
    BusyProcesses(const BusyProcesses&) = delete;
    BusyProcesses& operator=(const BusyProcesses&) = delete;
    size_t Count() const { return pids.size(); }

private:
    std::vector<pid_t> pids;
};
