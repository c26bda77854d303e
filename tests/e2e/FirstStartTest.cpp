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

// What the program printed on its console in its first seconds.
std::string FirstSecondsOfConsole(const std::string& locale)
{
    char home[] = "/tmp/tracewise-first-start-XXXXXX";
    if (mkdtemp(home) == nullptr)
        return "no home";
    const std::string console = std::string(home) + "/console.txt";
    std::vector<std::string> variables;
    for (char** e = environ; *e != nullptr; ++e) {
        const std::string v = *e;
        if (v.rfind("HOME=", 0) != 0 && v.rfind("LC_ALL=", 0) != 0 && v.rfind("LANGUAGE=", 0) != 0)
            variables.push_back(v);
    }
    variables.push_back(std::string("HOME=") + home);
    variables.push_back("LC_ALL=" + locale);
    std::vector<char*> environment;
    for (std::string& v : variables)
        environment.push_back(v.data());
    environment.push_back(nullptr);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 1, console.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    posix_spawn_file_actions_adddup2(&actions, 1, 2);
    std::string program = TRACEWISE_PROGRAM, option = "--simulate";
    char* arguments[] = {program.data(), option.data(), nullptr};
    pid_t child = -1;
    if (posix_spawn(&child, program.c_str(), &actions, nullptr, arguments, environment.data()) != 0)
        return "not started";
    posix_spawn_file_actions_destroy(&actions);
    std::this_thread::sleep_for(std::chrono::seconds(4));
    kill(child, SIGKILL);
    waitpid(child, nullptr, 0);
    std::ifstream in(console);
    std::stringstream text;
    text << in.rdbuf();
    std::system((std::string("rm -rf '") + home + "'").c_str());
    return text.str();
}

} // namespace

TEST(FirstStart, TheConsoleHoldsNoToolkitWarning)
{
    for (const char* locale : {"C.UTF-8", "de_DE.UTF-8"}) {
        SCOPED_TRACE(locale);
        const std::string console = FirstSecondsOfConsole(locale);
        EXPECT_EQ(console.find("Gtk-CRITICAL"), std::string::npos) << console;
        EXPECT_EQ(console.find("Gtk-WARNING"), std::string::npos) << console;
        EXPECT_EQ(console.find("*** BUG ***"), std::string::npos) << console;
        EXPECT_EQ(console.find("pixman"), std::string::npos) << console;
    }
}
