// The update against a server (or a network in the middle) that attacks:
// each attack fails with a clear message, leaves no batch and no partial
// file, and the next good check installs. Statements and answers are made
// by the real minisign through the publisher's script.
#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <string>

#include <gtest/gtest.h>

#include "tests/update/UpdateFlowFixture.h"

namespace {

// Puts the updater in front of a server that misbehaves in one way at a time and checks what the
// user, the log, the settings and the update folder show afterwards. The first test walks a table:
// server folder and settings are cleared, the row arranges its attack, and the check runs with
// UpdateDialogs playing the user. The other two tests take one installation through successive
// checks. What the program remembers passes between runs through the settings file, which Check
// reads only when told to keep it.
const long long DAY = 86400;

// What the settings hold after an answer signed at `time` was accepted.
void AcceptedBefore(long long time)
{
    // Reaches the program only through Check(true), which starts it from this file; a plain
    // Check() starts with empty settings and forgets the time.
    WriteSettingsFile("[Update/AnswerTime]\ntracewise=" + std::to_string(time) + "\n");
}

} // namespace

TEST_F(UpdateFlow, AttacksFailWithAClearMessageAndTheNextGoodCheckInstalls)
{
    struct Case
    {
        const char* what;
        std::function<void(UpdateFlow&)> arrange;
        // Empty means that no message box may appear; otherwise one recorded message must contain
        // this text.
        std::string message; // a part of the message box ("URL/" is the server)
        std::string logged;  // a part of a log line, if any
        int cancelAfterMs = -1;
    } cases[] = {
        {"rollback: an old signed installer offered as the new version",
         [](UpdateFlow& f) {
             f.Offer("setup.sh");
             f.Publish("setup.sh", FakeInstaller("old"), UpdateFlow::Proof::Statement, "tracewise", "1.0");
         },
         "Download failed on file:\nURL/setup.sh", "is for tracewise 1.0, not for tracewise 2.0"},
        {"mix and match: another package's installer",
         [](UpdateFlow& f) {
             f.Offer("setup.sh");
             f.Publish("setup.sh", FakeInstaller("libraries"), UpdateFlow::Proof::Statement, "Support libraries", "2.0");
         },
         "Download failed on file:\nURL/setup.sh", "is for Support libraries 2.0"},
        {"a replayed old answer",
         [](UpdateFlow& f) {
             AcceptedBefore(Now() - DAY);
             // Signed three days ago, this answer is two days older than the one accepted
             // yesterday, so its valid signature does not save it.
             f.Offer("setup.sh", "Faster tracing.", Now() - 3 * DAY);
             f.Publish("setup.sh", FakeInstaller("main"));
         },
         "The update server's answer was refused:\nthe answer was signed on", "(an old answer replayed)"},
        {"an unsigned answer once the server signs",
         [](UpdateFlow& f) {
             AcceptedBefore(Now() - DAY);
             f.Offer("setup.sh", "Faster tracing.", 0);
             f.Publish("setup.sh", FakeInstaller("main"), UpdateFlow::Proof::Detached);
         },
         "The update server's answer was refused:\nthe answer is not signed", ""},
        {"a forged answer",
         [](UpdateFlow& f) {
             f.Offer("setup.sh");
             f.Publish("setup.sh", FakeInstaller("main"));
             // The section is added after Offer signed the file, so the signature covers the
             // shorter text.
             WriteFile(f.serverDir + "/update.ini", Slurp(f.serverDir + "/update.ini") + "[Linux/evil]\n");
         },
         "The update server's answer was refused:\nthe signature does not match", ""},
        {"a stale answer that withholds the new version",
         [](UpdateFlow& f) {
             // Version 1.0 equals the installed one, so no update is found. The settings hold no
             // earlier time in this row, so the answer is no replay; its age goes to the log.
             f.Offer("setup.sh", "", Now() - 40 * DAY, "1.0");
             f.Publish("setup.sh", FakeInstaller("main"));
         },
         "No updates found", "Updates may be withheld: the update server's answer is 40 days old"},
        {"environment names in the address",
         [](UpdateFlow& f) {
             setenv("TRACEWISE_TEST_SECRET", "s3cret", 1);
             // The address holds a colon, so Offer uses it as it stands. The message must show the
             // names unexpanded; s3cret in a request would hand the environment to the server.
             f.Offer(f.server->Url("$TRACEWISE_TEST_SECRET${TRACEWISE_TEST_SECRET}/setup.sh"));
             f.Publish("setup.sh", FakeInstaller("main"));
         },
         "Download failed on file:\nURL/$TRACEWISE_TEST_SECRET${TRACEWISE_TEST_SECRET}/setup.sh.minisig", ""},
        {"an installer named as the update's own script",
         [](UpdateFlow& f) {
             f.Offer("DoUpdate.sh");
             f.Publish("setup.sh", FakeInstaller("main"));
             f.Publish("DoUpdate.sh", FakeInstaller("evil"), UpdateFlow::Proof::None);
             // The copied proof is genuine but describes the bytes of setup.sh. BatchLeft, checked
             // below, would also notice a DoUpdate.sh kept under its own name.
             WriteFile(f.serverDir + "/DoUpdate.sh.minisig", Slurp(f.serverDir + "/setup.sh.minisig"));
         },
         "Download failed on file:\nURL/DoUpdate.sh", "not the one the release statement describes"},
        {"a local file named by an http answer",
         [](UpdateFlow& f) {
             f.Offer("file:///dev/zero");
         },
         "No updates found", "named a local file as the installer of tracewise: refused"},
        {"more bytes than the statement states",
         [](UpdateFlow& f) {
             f.Offer("setup.sh");
             f.Publish("setup.sh", FakeInstaller("main"));
             WriteFile(f.serverDir + "/setup.sh", FakeInstaller("main") + std::string(200000, '#'));
         },
         "Download failed on file:\nURL/setup.sh", "bytes allowed"},
        {"a slow drip, cancelled",
         [](UpdateFlow& f) {
             f.Offer("drip/setup.sh");
             // With 1000 extra bytes at a fifth of a second each, the transfer needs over 200
             // seconds, so Cancel at 1.5 seconds finds it unfinished.
             f.Publish("setup.sh", FakeInstaller("main") + std::string(1000, '#'));
         },
         "", "", 1500},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // Proofs of the row before must not stay beside new files. The publisher's keys survive,
        // since they lie next to the server folder and not in it.
        std::system(("rm -f '" + serverDir + "'/*").c_str());
        // Comes before arrange, which may store an accepted time in these settings.
        WriteSettingsFile("");
        Installed(server->Url("update.ini"));
        c.arrange(*this);
        UpdateDialogs dialogs(wxID_OK);
        dialogs.cancelProgressAfterMs = c.cancelAfterMs;
        Check(true);
        unsetenv("TRACEWISE_TEST_SECRET");
        std::string expected = c.message;
        const size_t at = expected.find("URL/");
        if (at != std::string::npos)
            expected.replace(at, 4, server->Url(""));
        if (expected.empty()) // offered, then cancelled: nothing more to say
            EXPECT_TRUE(dialogs.messages.empty()) << dialogs.messages.front();
        else
            EXPECT_TRUE(std::any_of(dialogs.messages.begin(), dialogs.messages.end(), [&](const wxString& m) {
                return m.utf8_string().find(expected) != std::string::npos;
            })) << (dialogs.messages.empty() ? wxString("no message") : dialogs.messages.front());
        if (!c.logged.empty())
            ExpectLogged(c.logged);
        if (c.cancelAfterMs >= 0) {
            // Half a second is the goal; the bound here leaves room for a
            // loaded or sanitized run and still fails on a wait for the
            // server (a fifth of a second per byte, 30 s of silence).
            std::printf("Cancel answered in %lld ms\n", dialogs.cancelAnsweredMs);
            // The value starts at -1 and is set when the selection dialog closes, so this fails if
            // that dialog never ended.
            EXPECT_GE(dialogs.cancelAnsweredMs, 0);
            EXPECT_LT(dialogs.cancelAnsweredMs, 2000);
        }
        EXPECT_FALSE(BatchLeft());
        const wxArrayString left = UpdateFolderFiles();
        // left[0] is evaluated only when the expectation fails, so an empty array is not indexed.
        EXPECT_TRUE(left.empty()) << "no partial or failed file: " << left[0];
        EXPECT_EQ(GetTestApp().GetExitCommand(), "");
        EXPECT_NE(GetTestApp().GetMainFrame(), nullptr) << "the program goes on";
        StopSimulation();
        // The key holds a declined version, and none is the fallback when nothing is stored. The
        // cancelled download must not pass for a decline either.
        EXPECT_EQ(ReadStoredSetting("/Update/tracewise", "none"), "none") << "an attack is no decline";
        GetTestApp().launched.clear();
        wxFileName::Rmdir(TestUserDir() + "/Update", wxPATH_RMDIR_RECURSIVE);
    }

    // After all that, the next good check installs.
    std::system(("rm -f '" + serverDir + "'/*").c_str());
    // The version file written by the last row, 1.0 at this server, still stands.
    Offer("setup.sh");
    Publish("setup.sh", FakeInstaller("main"));
    UpdateDialogs dialogs(wxID_OK);
    Check();
    EXPECT_TRUE(dialogs.messages.empty()) << dialogs.messages.front();
    ASSERT_TRUE(BatchLeft());
    ExpectInstalledAtExit();
}

TEST_F(UpdateFlow, AServerThatDoesNotSignYetIsHeardUntilItSigns)
{
    // Today's server: an unsigned answer, installers with detached signatures.
    Installed(server->Url("update.ini"));
    Offer("setup.sh", "Faster tracing.", 0);
    Publish("setup.sh", FakeInstaller("main"), UpdateFlow::Proof::Detached);
    {
        UpdateDialogs dialogs(wxID_OK);
        Check();
        EXPECT_TRUE(dialogs.messages.empty()) << dialogs.messages.front();
        EXPECT_TRUE(BatchLeft());
    }
    // The update is scheduled but not run here. The recorded command, the exit command and the
    // folder are cleared, or the next start would find the batch and ask about a failed update.
    GetTestApp().OnExit();
    GetTestApp().launched.clear();
    GetTestApp().SetExitCommand("");
    wxFileName::Rmdir(TestUserDir() + "/Update", wxPATH_RMDIR_RECURSIVE);
    EXPECT_EQ(ReadStoredSetting("/Update/AnswerTime/tracewise", "none"), "none");

    // It starts signing: its signing time is remembered.
    const long long signedAt = Now() - 60;
    Offer("setup.sh", "Faster tracing.", signedAt);
    Publish("setup.sh", FakeInstaller("main"));
    {
        UpdateDialogs dialogs(wxID_CANCEL);
        Check(true);
        EXPECT_EQ(dialogs.selections, 1);
    }
    StopSimulation();
    // The signing time lies a minute before the check, so this tells it apart from the time of the
    // check. It is kept although the user declined the update.
    EXPECT_EQ(ReadStoredSetting("/Update/AnswerTime/tracewise"), std::to_string(signedAt));

    // From then on nothing unsigned is heard.
    Offer("setup.sh", "Faster tracing.", 0);
    Publish("setup.sh", FakeInstaller("main"), UpdateFlow::Proof::Detached);
    {
        UpdateDialogs dialogs(wxID_OK);
        // Keeping the settings is what carries the signing time over; the same unsigned answer
        // passed in the first check.
        Check(true);
        EXPECT_EQ(dialogs.selections, 0);
        EXPECT_EQ(dialogs.messages,
                  std::vector<wxString>{"The update server's answer was refused:\nthe answer is not signed"});
    }
    EXPECT_FALSE(BatchLeft());
}

TEST_F(UpdateFlow, UpdateMediaOnALocalDiskMayNameLocalInstallersButOnlyRegularFiles)
{
    // The server folder as update media: the version file names its answer.
    Installed("file://" + serverDir + "/update.ini");
    Publish("setup.sh", FakeInstaller("main"));
    Offer("file:///dev/zero");
    {
        UpdateDialogs dialogs(wxID_OK);
        Check();
        // Unlike in the http case above, the local address is not refused at once: the answer is
        // itself a local file, so the update is offered.
        EXPECT_EQ(dialogs.selections, 1);
        ASSERT_FALSE(dialogs.messages.empty());
        // The proof is fetched before the installer, so the failure names the missing signature
        // and the endless device is not read.
        EXPECT_EQ(dialogs.messages.front(), "Download failed on file:\nfile:///dev/zero.minisig");
        EXPECT_FALSE(BatchLeft());
        EXPECT_TRUE(UpdateFolderFiles().empty());
    }
    StopSimulation();

    Offer("file://" + serverDir + "/setup.sh");
    {
        UpdateDialogs dialogs(wxID_OK);
        Check();
        EXPECT_TRUE(dialogs.messages.empty()) << dialogs.messages.front();
        ASSERT_TRUE(BatchLeft());
    }
    ExpectInstalledAtExit();
}
