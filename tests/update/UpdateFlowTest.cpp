// The update as a user meets it, against a real HTTP server on the loopback
// address: the check, the selection dialog, the download with progress, the
// verified installers, the batch and script, and every way it can fail.
#include <algorithm>
#include <csignal>
#include <cstdio>
#include <fstream>
#include <sstream>
#include <string>

#include <gtest/gtest.h>
#include <fcntl.h>
#include <sys/prctl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>
#include <wx/button.h>
#include <wx/dir.h>
#include <wx/filename.h>
#include <wx/msgdlg.h>
#include <wx/textctrl.h>

#include "app/AboutDialog.h"
#include "app/tracewiseFrame.h"
#include "tests/support/GuiTestSupport.h"
#include "tests/support/UpdateServer.h"
#include "update/UnattendedUpdate.h"
#include "tests/support/QueuedLog.h"
#include "update/signature/Signature.h"
#include "update/UpdateCheck.h"
#include "update/UpdateProgress.h"
#include "update/SelectUpdateDlg.h"
#include "video/RunControl.h"

#include "tests/update/UpdateFlowFixture.h"

// Runs the program's update against a served folder and judges it by the recorded dialogs, the
// files left behind, the settings and the exit command. A test writes the installed version,
// offers and publishes a new one, and creates UpdateDialogs before the check, because the hook
// must be registered when the first dialog opens. Success closes the main window and sets an exit
// command that OnExit launches; failure leaves the window open and no batch. Between rounds the
// program is stopped and its leftovers are cleared, since a batch found at the next start changes
// what that start does.
TEST_F(UpdateFlow, ANewerVersionIsDownloadedVerifiedAndInstalledAfterTheProgramEnds)
{
    Installed(server->Url("update.ini"));
    // Slow enough to watch the progress dialog at work.
    Offer("slow/tracewise-setup.sh");
    // The padding is a shell comment, so it lengthens the download without changing what the
    // installer does.
    const std::string installer = FakeInstaller("main") + "# " + std::string(400000, '#') + "\n";
    Publish("tracewise-setup.sh", installer);
    UpdateDialogs dialogs(wxID_OK);
    dialogs.shotPrefix = "update";
    Check();
    EXPECT_EQ(dialogs.selections, 1);
    EXPECT_EQ(dialogs.progresses, 1);
    // The hook fills the labels once the installer itself is being downloaded. The size is
    // asserted first because both entries are indexed below.
    ASSERT_EQ(dialogs.progressLabels.size(), 2u);
    // The local name is made of package and version, not of the name in the address.
    EXPECT_EQ(dialogs.progressLabels[0], "Downloading tracewise-2.0.sh");
    EXPECT_TRUE(dialogs.progressLabels[1].StartsWith("Time remaining :")) << dialogs.progressLabels[1];
    EXPECT_TRUE(dialogs.messages.empty()) << dialogs.messages.front();
    EXPECT_EQ(GetTestApp().GetMainFrame(), nullptr) << "the program closes for the installation";

    const std::string batch = Slurp(UpdateDir() + "DoUpdate.bat");
    std::string installerPath = UpdateDir() + "tracewise-2.0.sh";
    std::replace(installerPath.begin(), installerPath.end(), '/', '\\'); // as the command interpreter reads it
    // Joining the folders can double a separator. Each pass removes one backslash, so a run of
    // three becomes two and then one, and the loop ends when no pair is left.
    for (size_t at; (at = installerPath.find("\\\\")) != std::string::npos;)
        installerPath.erase(at, 1);
    // The folder after /D= is unquoted and ends the line. Its closing slash matters: the fake
    // installer puts its file name directly behind it.
    EXPECT_NE(batch.find("\"" + installerPath + "\" /S /D=" + programDir + "\r\n"), std::string::npos) << batch;
    // The application ends and starts its exit command.
    GetTestApp().OnExit();
    ASSERT_EQ(GetTestApp().launched.size(), 1u);
    // The test runs this command itself further down, which leaves time to inspect the installer
    // and the folder before the script empties it.
    const wxString command = GetTestApp().launched[0];
    EXPECT_EQ(command, "/bin/sh \"" + UpdateDir() + "DoUpdate.sh\"");
    EXPECT_EQ(Slurp(UpdateDir() + "tracewise-2.0.sh"), installer);
    struct stat folder;
    ASSERT_EQ(stat(UpdateDir().c_str(), &folder), 0);
    // The mask drops the file type bits, so just the permissions are compared.
    EXPECT_EQ(folder.st_mode & 0777, 0700u) << "what is to be run is the user's alone";

    // The program ends; the script installs and empties the update folder.
    ASSERT_EQ(std::system(command.utf8_str()), 0);
    EXPECT_EQ(Slurp(programDir + "installed-main.txt"), "main\n");
    wxArrayString left;
    wxDir::GetAllFiles(UpdateDir(), &left, wxEmptyString, wxDIR_FILES | wxDIR_HIDDEN);
    EXPECT_TRUE(left.empty()) << left[0];
}

TEST_F(UpdateFlow, FailuresSayWhatWentWrongAndLeaveNoBatch)
{
    struct Case
    {
        const char* what;
        // Runs after the version file is written, so a row can replace that file to point the
        // program at another address.
        std::function<void(UpdateFlow&)> arrange;
        std::string message; // the message box
        std::string logged;  // a queued log line that must appear, if any
    } cases[] = {
        {"a tampered installer",
         [](UpdateFlow& f) {
             f.Offer("setup.sh");
             f.Publish("setup.sh", FakeInstaller("main"));
             // Both tags have four letters, so the swapped installer is exactly as long as the
             // signed one. The size cannot give it away; the content has to.
             WriteFile(f.serverDir + "/setup.sh", FakeInstaller("evil"));
         },
         "Download failed on file:\nURL/setup.sh", ""},
        {"a missing signature",
         [](UpdateFlow& f) {
             f.Offer("setup.sh");
             f.Publish("setup.sh", FakeInstaller("main"), UpdateFlow::Proof::None);
         },
         "Download failed on file:\nURL/setup.sh.minisig", ""},
        {"an empty installer",
         [](UpdateFlow& f) {
             f.Offer("setup.sh");
             // The statement is properly signed for zero bytes, so the refusal comes from what it
             // states and not from a bad signature.
             f.Publish("setup.sh", "");
         },
         "Download failed on file:\nURL/setup.sh", "the release statement states an empty installer"},
        {"fewer bytes than announced",
         [](UpdateFlow& f) {
             f.Publish("setup.sh", FakeInstaller("main"));
             f.Offer("short/setup.sh");
         },
         // The announced size is over what the statement states.
         "Download failed on file:\nURL/short/setup.sh", "bytes allowed"},
        {"a connection dropped mid-download",
         [](UpdateFlow& f) {
             f.Publish("setup.sh", FakeInstaller("main") + std::string(100000, '#'));
             f.Offer("drop/setup.sh");
         },
         "Download failed on file:\nURL/drop/setup.sh", "DOWNLOAD ABORTED"},
        {"more bytes than announced",
         [](UpdateFlow& f) {
             f.Publish("setup.sh", FakeInstaller("main") + std::string(100000, '#'));
             f.Offer("over/setup.sh");
         },
         "Download failed on file:\nURL/over/setup.sh", ""},
        {"an unreachable server", [](UpdateFlow& f) { f.Installed("http://127.0.0.1:9/update.ini"); },
         "Unable to connect to update server", ""},
        {"a malformed address", [](UpdateFlow& f) { f.Installed("http//no host here"); },
         "Unable to connect to update server", "Malformed update server URL:http//no host here"},
        {"a garbage answer", [](UpdateFlow& f) { f.Installed(f.server->Url("garbage")); }, "No updates found", ""},
        {"a very large answer", [](UpdateFlow& f) { f.Installed(f.server->Url("huge")); },
         "Unable to connect to update server", "Update server answer too large"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        std::system(("rm -f '" + serverDir + "'/*").c_str());
        Installed(server->Url("update.ini"));
        c.arrange(*this);
        UpdateDialogs dialogs(wxID_OK);
        Check();
        std::string expected = c.message;
        const size_t at = expected.find("URL/");
        if (at != std::string::npos)
            expected.replace(at, 4, server->Url(""));
        // The whole message must match here, not just a part of it.
        EXPECT_NE(std::find(dialogs.messages.begin(), dialogs.messages.end(), wxString(expected)),
                  dialogs.messages.end())
            << (dialogs.messages.empty() ? wxString("no message") : dialogs.messages.front());
        // The machine pane moves queued lines into the log pane.
        if (!c.logged.empty())
            ExpectLogged(c.logged);
        EXPECT_FALSE(BatchLeft());
        EXPECT_FALSE(wxFileName::FileExists(UpdateDir() + "tracewise-2.0.sh")) << "no partial or failed file";
        EXPECT_EQ(GetTestApp().GetExitCommand(), "");
        EXPECT_NE(GetTestApp().GetMainFrame(), nullptr) << "the program goes on";
        StopSimulation();
        EXPECT_EQ(ReadStoredSetting("/Update/tracewise", "none"), "none") << "a failed download is no decline";
        GetTestApp().launched.clear();
        wxFileName::Rmdir(TestUserDir() + "/Update", wxPATH_RMDIR_RECURSIVE);
        // Lines still queued from this row would otherwise reach the next program's log pane and
        // could satisfy its expectation.
        DrainLogQueue();
    }

    // After all that, the next check finds and fetches the update.
    std::system(("rm -f '" + serverDir + "'/*").c_str());
    // Needed again because the last row pointed the version file at the huge answer.
    Installed(server->Url("update.ini"));
    Offer("setup.sh");
    Publish("setup.sh", FakeInstaller("main"));
    UpdateDialogs dialogs(wxID_OK);
    Check();
    EXPECT_EQ(dialogs.selections, 1);
    EXPECT_TRUE(dialogs.messages.empty()) << dialogs.messages.front();
    EXPECT_TRUE(BatchLeft());
    EXPECT_EQ(Slurp(UpdateDir() + "tracewise-2.0.sh"), FakeInstaller("main"));
    // The program closed for the installation: the application ends.
    EXPECT_EQ(GetTestApp().GetMainFrame(), nullptr);
    GetTestApp().OnExit();
    EXPECT_EQ(GetTestApp().launched.size(), 1u);
}

TEST_F(UpdateFlow, CancelRemembersTheVersionAndTheNextAutomaticCheckDoesNotOfferIt)
{
    Installed(server->Url("update.ini"));
    Offer("setup.sh");
    Publish("setup.sh", FakeInstaller("main"));
    {
        UpdateDialogs dialogs(wxID_CANCEL);
        Check();
        EXPECT_EQ(dialogs.selections, 1);
        EXPECT_TRUE(dialogs.messages.empty()) << "an update was offered: " << dialogs.messages.front();
    }
    // The version stored is the one offered, 2.0, not the installed 1.0.
    EXPECT_EQ(ReadStoredSetting("/Update/tracewise"), "2.0");
    StopSimulation();
    // "Ask me later" remembers nothing.
    WriteSettingsFile("");
    {
        // wxID_ANY tells the hook to look for the button whose label contains "later" instead of
        // one with a given id.
        UpdateDialogs dialogs(wxID_ANY);
        Check();
        EXPECT_EQ(dialogs.selections, 1);
        EXPECT_TRUE(dialogs.messages.empty()) << dialogs.messages.front();
    }
    EXPECT_EQ(ReadStoredSetting("/Update/tracewise"), "");
}

// Each row lays a batch, a script, an installer and a proof into the update folder by hand, then
// starts the program and answers its question. The update may run again only if the user agrees
// and the installers still verify under the names they have.
TEST_F(UpdateFlow, ALeftOverBatchIsRunAgainOnlyWhenItsInstallersVerifyOrElseDeleted)
{
    Installed(server->Url("update.ini"));
    const std::string updateDir = UpdateDir();
    Publish("setup.sh", FakeInstaller("main"));
    struct Case
    {
        const char* what;
        int answer;
        std::string installer; // what lies in the update folder by now
        bool runs;
        std::string name = "tracewise-2.0.sh"; // and under which name
        std::string extra = "";                // a further file beside it, if any
    };
    // Only the second row has both a yes and a folder that verifies. In the renamed row bytes and
    // proof still match, but the statement speaks of tracewise while the file name claims the
    // support libraries.
    const Case cases[] = {
        {"declined", wxID_NO, FakeInstaller("main"), false},
        {"verified again", wxID_YES, FakeInstaller("main"), true},
        {"changed since", wxID_YES, FakeInstaller("evil"), false},
        {"renamed as another package's", wxID_YES, FakeInstaller("main"), false, "Support_libraries-2.0.sh"},
        // A file named as a proof, but the proof of no file there, is an
        // installer all the same, and does not verify.
        {"a further file named as a signature", wxID_YES, FakeInstaller("main"), false, "tracewise-2.0.sh",
         "evil.sig"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // The folder is not emptied between rows; with the full path flag an existing folder is no
        // error.
        wxFileName::Mkdir(updateDir, 0700, wxPATH_MKDIR_FULL);
        WriteFile(updateDir + "DoUpdate.bat", "@echo off\r\n");
        // Whatever the stored script says, it is not what runs.
        WriteFile(updateDir + "DoUpdate.sh", "touch '" + updateDir + "changed-script-ran'\n");
        WriteFile(updateDir + c.name, c.installer);
        // The proof is the one made for the main installer, whatever installer the row puts beside
        // it.
        WriteFile(updateDir + c.name + ".minisig", Slurp(serverDir + "/setup.sh.minisig"));
        if (!c.extra.empty())
            WriteFile(updateDir + c.extra, FakeInstaller("evil"));
        // The question comes up during the start, so the hook has to be in place before it. Cancel
        // is for a selection dialog, the row's answer for message boxes.
        UpdateDialogs dialogs(wxID_CANCEL, c.answer);
        // The check at start-up finds the batch first.
        StartSimulation("");
        PumpEvents(200);
        ASSERT_FALSE(dialogs.messages.empty());
        EXPECT_EQ(dialogs.messages.front(), "A failed update has been detected.\nDo you want to try running it again?");
        if (c.runs) {
            EXPECT_EQ(GetTestApp().GetExitCommand(), "/bin/sh \"" + updateDir + "DoUpdate.sh\"");
            // The window closes through the event loop, so its end is waited for.
            EXPECT_TRUE(PumpUntil([] { return GetTestApp().GetMainFrame() == nullptr; }, 5000));
            EXPECT_TRUE(wxFileExists(updateDir + "DoUpdate.bat"));
            EXPECT_EQ(dialogs.selections, 0) << "the check stops there";
            GetTestApp().OnExit();
            EXPECT_EQ(GetTestApp().launched, std::vector<wxString>{"/bin/sh \"" + updateDir + "DoUpdate.sh\""});
            // Written anew from the installers that verified.
            const std::string script = Slurp(updateDir + "DoUpdate.sh");
            EXPECT_EQ(script.find("changed-script-ran"), std::string::npos) << script;
            EXPECT_NE(script.find("'" + updateDir + c.name + "' /S"), std::string::npos) << script;
            // The stored batch held just its first line, so finding the longer text at position 0
            // shows that it was rewritten.
            EXPECT_EQ(Slurp(updateDir + "DoUpdate.bat").find("@echo off\r\necho Installing files"), 0u);
        } else {
            EXPECT_FALSE(wxFileExists(updateDir + "DoUpdate.bat"));
            EXPECT_FALSE(wxFileExists(updateDir + "DoUpdate.sh"));
            EXPECT_EQ(GetTestApp().GetExitCommand(), "");
            EXPECT_NE(GetTestApp().GetMainFrame(), nullptr);
        }
        // A refusal by the user deletes the files without a further word; the second message
        // belongs to a yes that failed verification.
        if (c.answer == wxID_YES && !c.runs) {
            ASSERT_GE(dialogs.messages.size(), 2u);
            EXPECT_EQ(dialogs.messages[1], "The files of the failed update did not verify again and were removed");
            EXPECT_FALSE(wxFileExists(updateDir + c.name)) << "nothing is left to run";
        }
        StopSimulation();
        // Left set, the exit command of the row that runs would fail the next row's check for an
        // empty one.
        GetTestApp().SetExitCommand("");
        GetTestApp().launched.clear();
    }
}

TEST_F(UpdateFlow, TheAboutBoxShowsTheInstalledVersion)
{
    for (const std::string version : {"2.1.4", ""}) {
        // The second round removes the version file altogether, to cover a program folder that has
        // none.
        if (version.empty())
            wxRemoveFile(programDir + "tracewise.ver");
        else
            Installed("", version);
        tracewiseFrame* frame = StartSimulation("");
        ASSERT_NE(frame, nullptr);
        // The window manager places and sizes the main window first.
        PumpUntil([frame] { return frame->IsShownOnScreen() && frame->GetScreenRect().width > 200; }, 5000);
        {
            // Lives in an inner block so that the dialog is gone before its parent window is
            // closed.
            AboutDialog about(frame);
            about.CentreOnParent(wxBOTH);
            const wxRect aboutRect = about.GetScreenRect(), frameRect = frame->GetScreenRect();
            // Compares centres. Halving whole numbers drops half a pixel, for example 100 + 301 /
            // 2 gives 250 instead of 250.5, and the tolerance of 2 absorbs this.
            EXPECT_NEAR(aboutRect.x + aboutRect.width / 2, frameRect.x + frameRect.width / 2, 2);
            EXPECT_NEAR(aboutRect.y + aboutRect.height / 2, frameRect.y + frameRect.height / 2, 2);
            about.Show();
            if (!version.empty())
                SaveWindowShot(&about, "about");
            // Without a version file the text is "Version " with its trailing space.
            EXPECT_EQ(about.GetVersionText(), "Version " + version);
            // At its sizes whether or not the system has Arial.
            EXPECT_EQ(about.FindWindow("ID_STATICTEXT3")->GetFont().GetPointSize(), 21);
            EXPECT_EQ(about.FindWindow("ID_STATICTEXT1")->GetFont().GetPointSize(), 14);
            about.Hide();
        }
        StopSimulation();
    }
}

TEST_F(UpdateFlow, AnAnswerWaitsForTheRunningJobAndTheMenuRefusesACheckDuringOne)
{
    Installed(server->Url("update.ini"));
    Offer("setup.sh");
    Publish("setup.sh", FakeInstaller("main"));
    UpdateDialogs dialogs(wxID_CANCEL);
    // Started directly and not through Check, which waits until the checker is idle; here it has
    // to stay busy while the job runs.
    tracewiseFrame* frame = StartSimulation("");
    ASSERT_NE(frame, nullptr);
    RunControl& run = frame->GetRunControl();

    // A check under way when a job starts: its dialogs wait for the job's end.
    GetTestApp().CheckForUpdates();
    // No events are pumped between asking and starting the job, so the answer cannot open a dialog
    // before the job runs.
    run.Start();
    PumpEvents(3000);
    EXPECT_EQ(dialogs.selections, 0) << "a modal dialog over a running job";
    // Still busy means that the answer is being held back, not dropped; the selection after Stop
    // confirms it.
    EXPECT_TRUE(GetTestApp().GetUpdateChecker()->IsBusy());
    run.Stop();
    WebUpdateDialog* checker = GetTestApp().GetUpdateChecker();
    ASSERT_TRUE(PumpUntil([checker] { return !checker->IsBusy(); }, 10000));
    EXPECT_EQ(dialogs.selections, 1);

    // Asked for from the menu during a job: refused with a word why.
    run.Start();
    // The comparison below is with the complete list, so earlier messages must go.
    dialogs.messages.clear();
    wxCommandEvent menu(wxEVT_MENU, frame->GetUpdateItem()->GetId());
    // The handler runs inside this call, so the refusal is already recorded when it returns.
    frame->ProcessWindowEvent(menu);
    EXPECT_EQ(dialogs.messages, std::vector<wxString>{"Stop the running job before checking for updates"});
    EXPECT_FALSE(checker->IsBusy());
    run.Stop();
}

// Covers the update that runs without asking. The hook is there to catch any dialog that opens by
// mistake, and the result code has to agree with the files and the exit command left behind.
TEST_F(UpdateFlow, AnUpdateWithoutDialogsSaysByItsResultWhatHappened)
{
    struct Case
    {
        const char* what;
        std::string installed;    // the installed version
        std::string served;       // the installer the server gives
        int result;
        std::string reason;       // a part of it
    };
    // In the first row the installed version equals the offered 2.0, so even a good installer is
    // not fetched.
    const Case cases[] = {
        {"nothing newer", "2.0", FakeInstaller("main"), UPDATE_NONE_AVAILABLE, ""},
        {"a tampered installer", "1.0", FakeInstaller("evil"), UPDATE_FAILED, "did not verify"},
        {"a newer version", "1.0", FakeInstaller("main"), UPDATE_SCHEDULED, ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        std::system(("rm -f '" + serverDir + "'/*").c_str());
        Installed(server->Url("update.ini"), c.installed);
        Offer("setup.sh");
        Publish("setup.sh", FakeInstaller("main"));
        // Replaces the installer after it was signed. Two rows write the same bytes back, so the
        // proof fails to match only in the tampered one.
        WriteFile(serverDir + "/setup.sh", c.served);
        UpdateDialogs dialogs(wxID_OK);
        // The program's start sets its folders; --update runs from there.
        ASSERT_NE(StartSimulation(""), nullptr);
        wxString reason;
        EXPECT_EQ(RunUnattendedUpdate(reason), c.result);
        // An empty reason is contained in any text, so the rows without one check nothing here.
        EXPECT_TRUE(reason.Contains(c.reason)) << reason;
        EXPECT_TRUE(dialogs.messages.empty()) << "no dialog: " << dialogs.messages.front();
        EXPECT_EQ(dialogs.selections, 0);
        const bool scheduled = c.result == UPDATE_SCHEDULED;
        // The batch, the installer and the exit command stand or fall together: present when the
        // update was scheduled, absent otherwise.
        EXPECT_EQ(BatchLeft(), scheduled);
        EXPECT_EQ(wxFileExists(UpdateDir() + "tracewise-2.0.sh"), scheduled) << "nothing unverified is left";
        EXPECT_EQ(GetTestApp().GetExitCommand().empty(), !scheduled);
        // Cleared before the program is stopped, so that nothing scheduled in this row carries
        // over.
        GetTestApp().SetExitCommand("");
        StopSimulation();
        GetTestApp().launched.clear();
        wxFileName::Rmdir(TestUserDir() + "/Update", wxPATH_RMDIR_RECURSIVE);
    }
}
