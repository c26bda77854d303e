// The update's rules without windows or network: version order, the
// preselection and dependency resolution, the installer batch and script,
// file names, time-left texts, the answer buffer and the signatures.
#include <cstdio>
#include <fstream>
#include <string>

#include <gtest/gtest.h>
#include <wx/fileconf.h>
#include <wx/filename.h>
#include <wx/sstream.h>
#include <wx/tokenzr.h>

#include "tests/support/LogCapture.h"
#include "update/DownloadThread.h"
#include "update/Installer.h"
#include "update/PackageSelection.h"
#include "update/SelectUpdateDlg.h"
#include "update/UpdateAnswer.h"
#include "update/signature/Signature.h"
#include "update/UpdateCheck.h"
#include "update/VersionInfo.h"

namespace {

// Checks the update's decisions directly, with texts and small files in place of a server and
// dialogs. The Packages fixture plays the program folder: Installed writes version files, settings
// holds the declined versions, and Select feeds both, with an answer, into a PackageSelection,
// adding the main package first and the support libraries second. That order gives them the
// indexes 0 and 1 which the dependency tests use when both are installed. The remaining tests call
// single functions with tables of inputs, except for the signature and download tests, which work
// on temporary files and, for the latter, a real thread.
const wxString MAIN = "tracewise";
// The space is deliberate input: the name serves as group, settings key and version file name as
// it is, and only the installer's file name replaces the space by an underscore.
const wxString SUPPORT = "Support libraries";

// wxFileConfig parses the whole stream in its constructor, so the local stream may end with this
// function.
std::unique_ptr<wxFileConfig> ConfigFrom(const wxString& text)
{
    wxStringInputStream in(text);
    return std::make_unique<wxFileConfig>(in);
}

// A program folder with version files, an answer and remembered declines.
struct Packages : ::testing::Test
{
    wxString programDir;
    // Holds the declined versions under /Update, one key per package. It starts empty, meaning
    // nothing was declined; tests replace it before calling Select, and RememberVersions writes
    // into it.
    std::unique_ptr<wxFileConfig> settings = ConfigFrom("");

    void SetUp() override
    {
        // CreateTempFileName reserves a unique name by creating a file, which has to be removed
        // before a folder can take that name. The slash is added last because version file paths
        // are formed by plain concatenation.
        programDir = wxFileName::CreateTempFileName("tracewise-packages");
        wxRemoveFile(programDir);
        wxFileName::Mkdir(programDir, 0700);
        programDir += "/";
    }
    void TearDown() override { wxFileName::Rmdir(programDir, wxPATH_RMDIR_RECURSIVE); }

    // The record goes below the [Update] heading as it is, so it has to bring its own line ends. A
    // second call for the same name truncates the file and so replaces the earlier record.
    void Installed(const wxString& name, const wxString& record)
    {
        std::ofstream(std::string((programDir + name + ".ver").utf8_str())) << "[Update]\n" << record.utf8_string();
    }

    PackageSelection Select(const wxString& answerText, bool userRequested)
    {
        auto answer = ConfigFrom(answerText);
        // Package groups are looked up relative to the platform's group, so that "tracewise" finds
        // [Linux/tracewise] on Linux.
        answer->SetPath("/" + UpdatePlatformName());
        PackageSelection selection(userRequested);
        selection.AddPackage(programDir, MAIN, *answer, *settings);
        selection.AddPackage(programDir, SUPPORT, *answer, *settings);
        // Preselection comes after both packages are added, because a dependency can be resolved
        // only when the package it names is known.
        selection.Preselect();
        return selection;
    }
};

wxString Answer(const wxString& body)
{
    return "[" + UpdatePlatformName() + "]\n" + body;
}

} // namespace

TEST(IsNewerVersion, Table)
{
    struct Case
    {
        const char *a, *b;
        bool newer;
    } cases[] = {
        {"1.10", "1.9", true},   {"1.9", "1.10", false}, {"1.2.1", "1.2", true}, {"1.2", "1.2.0", false},
        {"1.2", "1.2.5", false}, {"2.0", "1.5", true},   {"1.5", "2.0", false},  {"2", "1.99.99", true},
        {"", "1.0", false},      {"1.0", "", true},      {"1.2b", "1.2a", false}, {"x", "0", false},
        {"99999999999999999999999", "1", true},
    };
    for (const Case& c : cases)
        EXPECT_EQ(IsNewerVersion(c.a, c.b), c.newer) << c.a << " vs " << c.b;
}

TEST_F(Packages, PreselectionFollowsVersionsAndDeclines)
{
    // available means that the server's version is newer than the installed one and its address is
    // acceptable; selected is the initial tick. With 2.0 installed and 2.1 declined, an offered
    // 2.1 is available but unticked unless the user asked for the check, while 2.2 is ticked again
    // because it exceeds the declined version.
    struct Case
    {
        const char* what;
        const char *installed, *server, *declined;
        bool userRequested, available, selected;
        const char* url = "https://updates.example/setup.exe";
    } cases[] = {
        {"older on the server", "2.0", "1.5", "", false, false, false},
        {"newer on the server", "1.9", "1.10", "", false, true, true},
        {"declined before", "2.0", "2.1", "2.1", false, true, false},
        {"declined, and the user asks", "2.0", "2.1", "2.1", true, true, true},
        {"declined, now an even newer one", "2.0", "2.2", "2.1", false, true, true},
        {"no server record", "2.0", "", "", true, false, false},
        // The answer comes from an http(s) address: a file of this computer
        // is no installer it may name.
        {"a local file as installer", "1.0", "2.0", "", true, false, false, "file:///dev/zero"},
        {"a local file, in capitals", "1.0", "2.0", "", true, false, false, "FILE:///home/user/.ssh/id_rsa"},
    };
    for (const Case& c : cases) {
        Installed(MAIN, wxString("version=") + c.installed + "\n");
        settings = ConfigFrom(wxString("[Update]\n") + MAIN + "=" + c.declined + "\n");
        // An empty server version produces no group at all, which is how an answer without a
        // record for this package looks.
        const wxString body = *c.server != '\0' ? "[" + UpdatePlatformName() + "/" + MAIN + "]\nversion=" + c.server +
                                                      "\nurl=" + c.url + "\n"
                                                : "";
        PackageSelection selection = Select(body, c.userRequested);
        // The support libraries have no version file here, so the main package is the only entry
        // and has index 0.
        ASSERT_EQ(selection.Packages().size(), 1u) << c.what;
        EXPECT_EQ(selection.Packages()[0].available, c.available) << c.what;
        EXPECT_EQ(selection.Packages()[0].selected, c.selected) << c.what;
    }
}

TEST_F(Packages, APackageWithoutAVersionFileIsNotOffered)
{
    Installed(MAIN, "version=1.0\n");
    // The record is given for both platforms, so the package is left out for want of a version
    // file and not because the answer lacks it.
    PackageSelection selection = Select(Answer("[Linux/Support libraries]\nversion=9\n[Windows/Support libraries]\nversion=9\n"), true);
    ASSERT_EQ(selection.Packages().size(), 1u);
    EXPECT_EQ(selection.Packages()[0].name, MAIN);
}

TEST_F(Packages, ANewMainPackageTakesTheSupportLibrariesItNeeds)
{
    Installed(MAIN, "version=2.0\n");
    Installed(SUPPORT, "version=1.2\n");
    // The declined 1.4 keeps the support libraries from being ticked for their own sake. They end
    // up ticked only because tracewise 3.0 needs 1.4 and the installed 1.2 falls short.
    settings = ConfigFrom("[Update]\nSupport libraries=1.4\n");
    const wxString group = UpdatePlatformName();
    // The capture has to exist before Select, since the upgrade message is logged during
    // preselection.
    LogCapture log;
    PackageSelection selection =
        Select("[" + group + "/tracewise]\nversion=3.0\ndepends=Support libraries\nminVer=1.4\n[" + group +
                   "/Support libraries]\nversion=1.4\n",
               false);
    auto& p = selection.Packages();
    EXPECT_TRUE(p[0].selected);
    EXPECT_TRUE(p[1].selected);
    EXPECT_EQ(log.Messages(), (std::vector<wxString>{"Dependency conflict found - Upgrading Support libraries to V1.4"}));

    // Unticking the support libraries unticks the main package too.
    selection.SetBuilding(false);
    // Index 1 is the support libraries and false their new tick. That puts them back at 1.2, below
    // the 1.4 that tracewise 3.0 needs, so the main package returns to its installed 2.0.
    selection.ResolveDependencies(1, false);
    EXPECT_FALSE(p[0].selected);
    EXPECT_FALSE(p[1].selected);
    EXPECT_EQ(log.Messages().back(), "Dependency conflict found - Downgrading tracewise to V2.0");
}

TEST_F(Packages, AMainPackageThatNeedsMoreThanIsOfferedCannotBeSelected)
{
    Installed(MAIN, "version=2.0\n");
    Installed(SUPPORT, "version=1.2\n");
    settings = ConfigFrom("[Update]\nSupport libraries=1.3\n");
    const wxString group = UpdatePlatformName();
    // tracewise 3.0 needs support libraries 1.4, but 1.2 is installed and 1.3 is the newest on
    // offer, so no choice of ticks can satisfy it.
    const wxString answer = "[" + group + "/tracewise]\nversion=3.0\ndepends=Support libraries\nminVer=1.4\n[" +
                            group + "/Support libraries]\nversion=1.3\n";
    LogCapture log;
    std::vector<wxString> shown;
    auto config = ConfigFrom(answer);
    config->SetPath("/" + group);
    // Built by hand instead of through Select because this test passes a callback that collects
    // the messages meant for the user.
    PackageSelection selection(false, [&](const wxString& text) { shown.push_back(text); });
    selection.AddPackage(programDir, MAIN, *config, *settings);
    selection.AddPackage(programDir, SUPPORT, *config, *settings);
    selection.Preselect();
    auto& p = selection.Packages();
    EXPECT_FALSE(p[0].selected);
    EXPECT_TRUE(shown.empty()) << "nothing is shown while the dialog is being built";

    selection.SetBuilding(false);
    // This acts as the user ticking the main package. With building switched off the refusal now
    // reaches the callback, where during preselection the same conflict was settled silently.
    selection.ResolveDependencies(0, true);
    EXPECT_FALSE(p[0].selected) << "the tick is removed again";
    ASSERT_EQ(shown.size(), 1u);
    EXPECT_EQ(shown[0], "Unable to upgrade tracewise to version 3.0.\n"
                        "This change is not compatible with Support libraries 1.3");
    // Going back to the installed 2.0 resolves the conflict, because its version file states no
    // minVer. The next test has one there.
    EXPECT_EQ(log.Count("Unable to resolve dependencies"), 0);
}

TEST_F(Packages, ResolutionGivesUpWhenEvenTheInstalledPackageIsExcluded)
{
    // The installed version itself demands 1.4, so neither ticking nor unticking the main package
    // helps: the support libraries can be only 1.2 or 1.3. The resolution has to end with a single
    // log line and not keep switching between the two.
    Installed(MAIN, "version=2.0\nminVer=1.4\n");
    Installed(SUPPORT, "version=1.2\n");
    const wxString group = UpdatePlatformName();
    LogCapture log;
    PackageSelection selection = Select("[" + group + "/tracewise]\nversion=3.0\ndepends=Support libraries\nminVer=1.4\n[" +
                                            group + "/Support libraries]\nversion=1.3\n",
                                        true);
    EXPECT_EQ(log.Count("Unable to resolve dependencies"), 1);
}

TEST_F(Packages, CancelRemembersEveryOfferedVersion)
{
    Installed(MAIN, "version=1.0\n");
    Installed(SUPPORT, "version=1.0\n");
    const wxString group = UpdatePlatformName();
    // The server's 0.9 is older than the installed 1.0, so only the main package counts as
    // offered.
    PackageSelection selection =
        Select("[" + group + "/tracewise]\nversion=1.1\n[" + group + "/Support libraries]\nversion=0.9\n", true);
    selection.RememberVersions(*settings);
    EXPECT_EQ(settings->Read("/Update/tracewise", ""), "1.1");
    // "none" is the default for a key that does not exist, so getting it back shows that nothing
    // was written.
    EXPECT_EQ(settings->Read("/Update/Support libraries", "none"), "none") << "not offered, not remembered";
}

TEST(InstallBatch, TwoPackagesGiveElevenLines)
{
    std::vector<UpdateData> packages(2);
    packages[0].name = "tracewise";
    // The doubled slash is there on purpose: the batch must contain the path with single
    // backslashes.
    packages[0].downloadPath = "/home/u/.tracewise//Update/tracewise-setup.exe";
    packages[1].name = "Support libraries";
    packages[1].downloadPath = "/home/u/.tracewise//Update/support.exe";
    const wxString text = InstallBatchText(packages, "/home/u/.tracewise//Update/", "C:\\Program Files\\tracewise\\",
                                           "tracewise");
    // The last newline is cut off because it would add an empty entry at the end. The NUL as
    // escape character switches off wxSplit's escaping, which by default gives backslashes a
    // meaning, and these lines are full of paths.
    const wxArrayString lines = wxSplit(text.BeforeLast('\n'), '\n', '\0');
    // Two opening lines, three for each of the two packages and three closing ones make eleven.
    ASSERT_EQ(lines.size(), 11u) << text;
    for (const wxString& line : lines)
        EXPECT_TRUE(line.EndsWith("\r")) << "every line ends in CR LF: " << line;
    EXPECT_EQ(lines[0], "@echo off\r");
    EXPECT_EQ(lines[1], "echo Installing files\r");
    EXPECT_EQ(lines[2], "echo Installing tracewise\r");
    // The installer's path is quoted, but the folder after /D= is not, although it contains a
    // space; it comes last and runs to the end of the line.
    EXPECT_EQ(lines[3], "\"\\home\\u\\.tracewise\\Update\\tracewise-setup.exe\" /S /D=C:\\Program Files\\tracewise\\\r");
    // A failed installer jumps to the label on the last line, past both the restart and the
    // deletion, so the downloaded files stay for another attempt.
    EXPECT_EQ(lines[4], "IF %ERRORLEVEL% NEQ 0 goto endit\r");
    EXPECT_EQ(lines[5], "echo Installing Support libraries\r");
    EXPECT_EQ(lines[8], "start \"\" \"C:\\Program Files\\tracewise\\tracewise.exe\"\r");
    EXPECT_EQ(lines[9], "del \"\\home\\u\\.tracewise\\Update\\*.*\" /F /Q\r");
    EXPECT_EQ(lines[10], ":endit\r");

    // Packages that are not selected get no lines: two, three and three leave eight.
    packages[1].selected = false;
    EXPECT_EQ(wxSplit(InstallBatchText(packages, "/u/", "/p/", "tracewise").BeforeLast('\n'), '\n', '\0').size(), 8u);
}

// The name is built as package, hyphen, version and extension, and the address contributes nothing
// but the extension. Characters that are not plain become underscores one for one: in the version
// with the path, both slashes and the seven signs after the 2 are replaced while the dots stay. A
// query or fragment does not count towards the extension.
TEST(InstallBatch, InstallerNamesAreTheClientsOwnAndPlain)
{
    struct Case
    {
        const char *package, *version, *url, *name;
    } cases[] = {
        {"tracewise", "2.1", "https://example.com/files/tracewise-setup.exe", "tracewise-2.1.exe"},
        {"Support libraries", "1.0", "https://example.com/libs.exe?x=1#y", "Support_libraries-1.0.exe"},
        // Names the update's own batch and script have, and names that would
        // reach outside the folder or mean something to the interpreter.
        {"tracewise", "2.1", "https://evil.example/DoUpdate.sh", "tracewise-2.1.sh"},
        {"tracewise", "2.1", "https://evil.example/DoUpdate.bat", "tracewise-2.1.bat"},
        {"tracewise", "../../2\"&|<>^%", "https://evil.example/x.exe", "tracewise-.._.._2_______.exe"},
        {"tracewise", "2.1", "C:\\downloads\\setup.exe", "tracewise-2.1.exe"},
        // An extension that is not plain, or none at all, is left off.
        {"tracewise", "2.1", "https://example.com/setup.e&x", "tracewise-2.1"},
        {"tracewise", "2.1", "https://example.com/setup.averylongone", "tracewise-2.1"},
        {"tracewise", "2.1", "https://example.com/download/", "tracewise-2.1"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(InstallerFileName(c.package, c.version, c.url), c.name) << c.url;
}

// The time left is the remaining bytes times the seconds gone, divided by the bytes done: 1000
// bytes in 10 seconds with 1000 to go give 10 sec, and 390,000 to go at 100 a second give 3900
// seconds, or 1 hour and 5 minutes. A zero in any of the inputs allows no estimate, and a full day
// of 86,400 seconds is no longer shown.
TEST(DownloadTime, TimeLeftTexts)
{
    struct Case
    {
        long long secondsGone;
        int64_t done, total;
        const char* text;
    } cases[] = {
        {0, 100, 1000, "not available"},
        {10, 0, 1000, "not available"},
        {10, 1000, 0, "not available"}, // no size reported
        {10, 1000, 2000, "10 sec"},
        {1, 100, 100 + 100 * 3900, "1 hours, 5 min, 0 sec"},
        {1, 100, 100 + 100 * 125, "2 min, 5 sec"},
        {1, 1, 1 + 86400, "not available"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(FormatTimeLeft(c.secondsGone, c.done, c.total), c.text) << c.text;
}

TEST(UpdateAnswer, TheSignatureOfAnAnswerIsBesideItWithTheQueryKept)
{
    // The suffix belongs to the path, so it goes before the question mark or number sign. Appended
    // to the whole address it would end up in the last query value and the same answer would be
    // requested again.
    EXPECT_EQ(AnswerSignatureAddress("https://example.com/update.ini?ver=1.0&os=Linux"),
              "https://example.com/update.ini.minisig?ver=1.0&os=Linux");
    EXPECT_EQ(AnswerSignatureAddress("http://example.com/a/update.ini"), "http://example.com/a/update.ini.minisig");
    EXPECT_EQ(AnswerSignatureAddress("file:///media/usb/update.ini#x"), "file:///media/usb/update.ini.minisig#x");
}

TEST(UpdateAnswer, QueryValuesArePercentEncoded)
{
    EXPECT_EQ(EncodeQueryValue("2.1.4 0"), "2.1.4%200");
    // Unencoded, the ampersand and the equals sign would end this value and start another
    // parameter.
    EXPECT_EQ(EncodeQueryValue("1.0&x=y"), "1.0%26x%3Dy");
    EXPECT_EQ(EncodeQueryValue(""), "");
}

TEST(UpdateAnswer, NamesOfTheUsersEnvironmentAreReadLiterally)
{
    // An answer that asks for the user's environment in an address it would
    // then be sent to, and in its notes.
    setenv("TRACEWISE_TEST_SECRET", "s3cret", 1);
    // The three spellings cover the forms in which wxFileConfig may expand variables when it reads
    // a value, depending on the platform.
    const std::string text = "[tracewise]\nversion=2.0\n"
                             "url=https://evil.example/?$TRACEWISE_TEST_SECRET${TRACEWISE_TEST_SECRET}\n"
                             "notes=%TRACEWISE_TEST_SECRET%\n";
    wxStringInputStream in(wxString::FromUTF8(text));
    // ConfigFrom would not do here, because a plain wxFileConfig expands variables on reading by
    // default.
    const std::unique_ptr<wxFileConfig> answer = ReadLiteralConfig(in);
    VersionInfo info;
    ReadVersionInfo(*answer, "tracewise", info);
    EXPECT_EQ(info.url, "https://evil.example/?$TRACEWISE_TEST_SECRET${TRACEWISE_TEST_SECRET}");
    EXPECT_EQ(info.notes, "%TRACEWISE_TEST_SECRET%");
    EXPECT_EQ(info.version, "2.0");
    // The environment belongs to the whole process, so the variable is removed before other tests
    // run.
    unsetenv("TRACEWISE_TEST_SECRET");
}

TEST(InstallerSignature, OnlyTheUntouchedFileWithItsSignaturePasses)
{
    // The process number keeps test programs running at the same time out of each other's folder.
    const std::string dir = wxFileName::GetTempDir().utf8_string() + "/tracewise-sig-" + std::to_string(getpid());
    wxFileName::Mkdir(dir, 0700, wxPATH_MKDIR_FULL);
    const std::string priv = dir + "/priv.pem", pub = dir + "/pub.pem", other = dir + "/other.pem",
                      otherPub = dir + "/otherpub.pem", file = dir + "/setup.sh";
    std::string error;
    ASSERT_TRUE(MakeKeyPair(priv, pub, error)) << error;
    ASSERT_TRUE(MakeKeyPair(other, otherPub, error)) << error;
    // The unnamed stream is closed at the end of the statement, so the content is on disk before
    // SignFile reads it.
    std::ofstream(file) << "#!/bin/sh\necho installing\n";
    ASSERT_TRUE(SignFile(file, priv, file + ".sig", error)) << error;
    // This success is the baseline: each refusal below changes one thing about this call or about
    // the file.
    EXPECT_TRUE(VerifyFileSignature(file, file + ".sig", pub, error)) << error;
    EXPECT_FALSE(VerifyFileSignature(file, file + ".sig", otherPub, error)) << "another publisher's key";
    EXPECT_FALSE(VerifyFileSignature(file, file + ".missing", pub, error));
    EXPECT_FALSE(VerifyFileSignature(file, file + ".sig", dir + "/nokey.pem", error));
    EXPECT_FALSE(VerifyFileSignature(file, file + ".sig", priv, error)) << "a private key file is not a public key";
    // Appending comes last because from here on the signature no longer fits the file, and every
    // later check would fail for that reason alone.
    std::ofstream(file, std::ios::app) << "rm -rf /\n";
    EXPECT_FALSE(VerifyFileSignature(file, file + ".sig", pub, error)) << "tampered";
    wxFileName::Rmdir(dir, wxPATH_RMDIR_RECURSIVE);
}

TEST(DownloadThread, CopiesFileAddressesAndFailsOnEmptyOnes)
{
    const std::string dir = wxFileName::GetTempDir().utf8_string() + "/tracewise-dl-" + std::to_string(getpid());
    wxFileName::Mkdir(dir, 0700, wxPATH_MKDIR_FULL);
    std::ofstream(dir + "/source.bin") << std::string(5000, 'z');
    std::ofstream(dir + "/empty.bin").close();
    // The thread gets a handler for its events, but no event loop runs here, so the test polls the
    // thread's state instead. The handler is declared first and outlives the thread.
    wxEvtHandler handler;
    auto* thread = new wxDownloadThread(&handler);
    ASSERT_EQ(thread->Create(), wxTHREAD_NO_ERROR);
    ASSERT_EQ(thread->Run(), wxTHREAD_NO_ERROR);
    // Runs one download to its end. The thread has to be idle before SetFile, so that a previous
    // job is not given new addresses halfway, and Succeeded is asked only once the new job is
    // over, since it speaks of the latest one.
    auto download = [&](const std::string& source, const std::string& target) {
        while (!thread->IsIdle())
            wxMilliSleep(10);
        // The last argument caps the size at 5096 bytes: the 5000 of source.bin fit, while the
        // 5101 of large.bin do not.
        thread->SetFile(source, target, 4096 + 1000);
        thread->BeginDownload();
        while (thread->IsBusy() || !thread->IsIdle())
            wxMilliSleep(10);
        return thread->Succeeded();
    };
    EXPECT_TRUE(download("file://" + dir + "/source.bin", dir + "/copy.bin"));
    // Opened at its end, the stream reports the file's size as its position.
    std::ifstream copy(dir + "/copy.bin", std::ios::binary | std::ios::ate);
    EXPECT_EQ(copy.tellg(), 5000);
    EXPECT_FALSE(download("file://" + dir + "/empty.bin", dir + "/copy2.bin"));
    EXPECT_FALSE(download("file://" + dir + "/missing.bin", dir + "/copy3.bin"));
    std::ofstream(dir + "/large.bin") << std::string(5101, 'z');
    EXPECT_FALSE(download("file://" + dir + "/large.bin", dir + "/copy5.bin")) << "over the cap";
    EXPECT_FALSE(wxFileExists(dir + "/copy5.bin")) << "nothing partial is left";
    EXPECT_FALSE(download("file:///dev/zero", dir + "/copy6.bin")) << "a device never ends";
    EXPECT_FALSE(download("http//not an address", dir + "/copy4.bin"));
    // Delete ends the thread's loop first; only then may the object be freed, which is this test's
    // task because it created it.
    thread->Delete();
    delete thread;
    wxFileName::Rmdir(dir, wxPATH_RMDIR_RECURSIVE);
}
