// The update server's answer and the installed version files, as the update
// check reads them: any text is read, the packages offered are chosen and
// their dependencies resolved without end, and only an available package is
// ever selected.
#include <cstddef>
#include <cstdint>
#include <fstream>
#include <string>

#include <wx/fileconf.h>
#include <wx/init.h>
#include <wx/log.h>
#include <wx/mstream.h>

#include "tests/fuzz/FuzzCheck.h"
#include "update/PackageSelection.h"

namespace {

std::string programDir;

void WriteVersionFile(const std::string& name, const std::string& text)
{
    std::ofstream(programDir + name + ".ver", std::ios::binary | std::ios::trunc) << text;
}

} // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***)
{
    static wxInitializer toolkit;
    wxLog::EnableLogging(false);
    char folder[] = "/tmp/tracewise-fuzz-XXXXXX";
    programDir = std::string(mkdtemp(folder)) + "/";
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    // The answer, then the two version files, split by "====" lines.
    const std::string input(reinterpret_cast<const char*>(data), size);
    std::string parts[3];
    size_t at = 0;
    for (int i = 0; i < 3; ++i) {
        const size_t end = i < 2 ? input.find("\n====\n", at) : std::string::npos;
        parts[i] = input.substr(at, end == std::string::npos ? std::string::npos : end - at);
        if (end == std::string::npos)
            break;
        at = end + 6;
    }
    WriteVersionFile("tracewise", parts[1]);
    WriteVersionFile("Support libraries", parts[2]);

    wxMemoryInputStream answerText(parts[0].data(), parts[0].size());
    wxFileConfig answer(answerText);
    wxMemoryInputStream noSettings("", 0);
    wxFileConfig settings(noSettings);
    for (const bool userRequested : {false, true}) {
        PackageSelection selection(userRequested, [](const wxString&) {});
        selection.AddPackage(programDir, "tracewise", answer, settings);
        selection.AddPackage(programDir, "Support libraries", answer, settings);
        selection.Preselect();
        const int count = static_cast<int>(selection.Packages().size());
        for (int i = 0; i < count; ++i)
            for (const bool select : {true, false, true})
                selection.ResolveDependencies(i, select);
        for (const UpdateData& p : selection.Packages())
            FUZZ_CHECK(!p.selected || p.available);
        selection.RememberVersions(settings);
    }
    return 0;
}
