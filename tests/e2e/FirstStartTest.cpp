// The program's first start, as a new user meets it on a display: the window
// comes up without the toolkit complaining on the console about a layout it
// cannot satisfy, in English and in the longer texts of German.
#include <chrono>
#include <csignal>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>
#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

extern char** environ;

namespace {

struct Start
{
    std::string home, console;
    pid_t pid = -1;
};

// Starts the program in a home of its own, its console going to a file.
Start StartProgram(const std::string& locale)
{
    Start start;
    char home[] = "/tmp/tracewise-first-start-XXXXXX";
    if (mkdtemp(home) == nullptr)
        return start;
    start.home = home;
    start.console = start.home + "/console.txt";
    std::vector<std::string> variables;
    for (char** e = environ; *e != nullptr; ++e) {
        const std::string v = *e;
        if (v.rfind("HOME=", 0) != 0 && v.rfind("LC_ALL=", 0) != 0 && v.rfind("LANGUAGE=", 0) != 0)
            variables.push_back(v);
    }
    variables.push_back("HOME=" + start.home);
    variables.push_back("LC_ALL=" + locale);
    std::vector<char*> environment;
    for (std::string& v : variables)
        environment.push_back(v.data());
    environment.push_back(nullptr);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 1, start.console.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    posix_spawn_file_actions_adddup2(&actions, 1, 2);
    std::string program = TRACEWISE_PROGRAM, option = "--simulate";
    char* arguments[] = {program.data(), option.data(), nullptr};
    if (posix_spawn(&start.pid, program.c_str(), &actions, nullptr, arguments, environment.data()) != 0)
        start.pid = -1;
    posix_spawn_file_actions_destroy(&actions);
    return start;
}

// Ends it and returns what it printed.
std::string EndProgram(const Start& start)
{
    if (start.pid > 0) {
        kill(start.pid, SIGKILL);
        waitpid(start.pid, nullptr, 0);
    }
    std::ifstream in(start.console);
    std::stringstream text;
    text << in.rdbuf();
    std::system(("rm -rf '" + start.home + "'").c_str());
    return text.str();
}

} // namespace

TEST(FirstStart, TheConsoleHoldsNoToolkitWarning)
{
    // Several at once, as on a busy desktop: the window manager is slow to
    // answer, and pictures arrive before a window is up.
    std::vector<Start> starts;
    for (const char* locale : {"C.UTF-8", "de_DE.UTF-8", "C.UTF-8", "fr_FR.UTF-8", "nl_NL.UTF-8"})
        starts.push_back(StartProgram(locale));
    std::this_thread::sleep_for(std::chrono::seconds(6));
    for (const Start& start : starts) {
        ASSERT_GT(start.pid, 0);
        const std::string console = EndProgram(start);
        EXPECT_EQ(console.find("Gtk-CRITICAL"), std::string::npos) << console;
        EXPECT_EQ(console.find("Gtk-WARNING"), std::string::npos) << console;
        EXPECT_EQ(console.find("*** BUG ***"), std::string::npos) << console;
        EXPECT_EQ(console.find("pixman"), std::string::npos) << console;
    }
}
