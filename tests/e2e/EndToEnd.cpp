/*
 * Makes a temporary directory the home and working directory of each command line, runs it through
 * the shell and waits for it to end. Settings text is written there before the start, and the
 * printed output and stored settings are read from there afterwards. The directories are left in
 * place, since tests still read drawings from them after RunPrograms returns.
 */
#include "tests/e2e/EndToEnd.h"

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <sstream>

#include <sys/wait.h>
#include <unistd.h>
#include <wx/fileconf.h>
#include <wx/wfstream.h>

namespace {

// Closes and reopens the quotes around each apostrophe: it's becomes 'it'\''s'.
std::string Quote(const std::string& s)
{
    std::string quoted = "'";
    for (char c : s)
        quoted += c == '\'' ? std::string("'\\''") : std::string(1, c);
    return quoted + "'";
}

} // namespace

std::string ProgramRun::Setting(const std::string& key) const
{
    wxFileInputStream in(home + "/.tracewise/tracewise.ini");
    if (!in.IsOk())
        return "";
    wxFileConfig config(in);
    return config.Read(key, "").utf8_string();
}

std::vector<ProgramRun> RunPrograms(const std::vector<std::vector<std::string>>& argumentLists,
                                    const std::vector<std::string>& settings)
{
    std::vector<ProgramRun> runs(argumentLists.size());
    for (size_t i = 0; i < argumentLists.size(); ++i) {
        char dir[] = "/tmp/tracewise-e2e-XXXXXX";
        runs[i].home = mkdtemp(dir) ? dir : "/tmp";
        // The settings list may be shorter than the list of command lines.
        if (i < settings.size() && !settings[i].empty()) {
            std::system(("mkdir -p " + Quote(runs[i].home + "/.tracewise")).c_str());
            std::ofstream(runs[i].home + "/.tracewise/tracewise.ini") << settings[i];
        }
        std::string command = "cd " + Quote(runs[i].home) + " && HOME=" + Quote(runs[i].home) + " " +
                              Quote(TRACEWISE_PROGRAM);
        for (const std::string& a : argumentLists[i])
            command += " " + Quote(a);
        command += " > " + Quote(runs[i].home + "/output.txt") + " 2>&1";
        ProgramRun& run = runs[i];
        const int raw = std::system(command.c_str());
        // Gives -1 when the shell did not exit normally.
        run.status = WIFEXITED(raw) ? WEXITSTATUS(raw) : -1;
        std::ifstream in(run.home + "/output.txt");
        std::stringstream text;
        text << in.rdbuf();
        run.output = text.str();
    }
    return runs;
}
