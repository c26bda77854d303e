// The tests' update server: a Python http.server of our own on the loopback
// address, with addresses that misbehave (tests/update/update_server.py).
#pragma once

#include <csignal>
#include <cstdio>
#include <string>

#include <fcntl.h>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>

class UpdateServer
{
public:
    // With a certificate and its key (PEM files) it speaks https.
    explicit UpdateServer(const std::string& folder, const std::string& certificate = "",
                          const std::string& key = "")
        : scheme(certificate.empty() ? "http" : "https")
    {
        int out[2];
        if (pipe(out) != 0)
            return;
        pid = fork();
        if (pid == 0) {
            dup2(out[1], 1);
            close(out[0]);
            // Nothing of the test's own output stays open in the server.
            const int quiet = open("/dev/null", O_WRONLY);
            dup2(quiet, 2);
            // A test that dies does not leave its server behind.
            prctl(PR_SET_PDEATHSIG, SIGTERM);
            if (certificate.empty())
                execl("/usr/bin/python3", "python3", TRACEWISE_SOURCE "/tests/update/update_server.py", folder.c_str(),
                      static_cast<char*>(nullptr));
            else
                execl("/usr/bin/python3", "python3", TRACEWISE_SOURCE "/tests/update/update_server.py", folder.c_str(),
                      certificate.c_str(), key.c_str(), static_cast<char*>(nullptr));
            _exit(127);
        }
        close(out[1]);
        FILE* f = fdopen(out[0], "r");
        if (f != nullptr && std::fscanf(f, "%d", &port) != 1)
            port = 0;
        if (f != nullptr)
            std::fclose(f);
    }
    ~UpdateServer()
    {
        if (pid > 0) {
            kill(pid, SIGTERM);
            waitpid(pid, nullptr, 0);
        }
    }
    std::string Url(const std::string& path) const
    {
        return scheme + "://127.0.0.1:" + std::to_string(port) + "/" + path;
    }
    int port = 0;

private:
    std::string scheme;
    pid_t pid = -1;
};

