// The update as a user meets it, against a real HTTP server on the loopback
// address: the program's folder with its version file and the publisher's
// keys, a server folder the test publishes into (installers with release
// statements made by minisign, signed answers), and a hook that plays the
// user in the update's dialogs.
#pragma once

#include <chrono>
#include <ctime>
#include <cstdlib>
#include <fstream>
#include <functional>
#include <sstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>
#include <wx/button.h>
#include <wx/dir.h>
#include <wx/filename.h>
#include <wx/msgdlg.h>
#include <wx/textctrl.h>

#include "app/tracewiseFrame.h"
#include "tests/support/GuiTestSupport.h"
#include "tests/support/QueuedLog.h"
#include "tests/support/UpdateServer.h"
#include "update/SelectUpdateDlg.h"
#include "update/UpdateCheck.h"
#include "update/UpdateProgress.h"
#include "update/signature/Signature.h"


inline std::string Slurp(const std::string& path)
{
    std::ifstream in(path, std::ios::binary);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
}

inline void WriteFile(const std::string& path, const std::string& text)
{
    std::ofstream(path, std::ios::binary | std::ios::trunc) << text;
}

// Lets the update's own dialogs run, presses a button in the selection
// dialog, and answers and records message boxes.
class UpdateDialogs : public wxModalDialogHook
{
public:
    explicit UpdateDialogs(int press = wxID_OK, int messageAnswer = wxID_OK) : button(press), answer(messageAnswer)
    {
        Register();
    }
    ~UpdateDialogs() override { Unregister(); }

    std::vector<wxString> messages;
    std::vector<wxString> progressLabels; // file and time labels, once under way
    int selections = 0, progresses = 0;
    wxString shotPrefix;
    // When set, Cancel is pressed in the progress dialog this long after it
    // opens, and how long the selection dialog then took to end is measured.
    int cancelProgressAfterMs = -1;
    long long cancelAnsweredMs = -1;

protected:
    int Enter(wxDialog* dialog) override
    {
        if (auto* box = dynamic_cast<wxMessageDialog*>(dialog)) {
            messages.push_back(box->GetMessage());
            return answer;
        }
        if (dynamic_cast<SelectUpdateDlg*>(dialog) != nullptr) {
            ++selections;
            const int id = button;
            const wxString shot = shotPrefix;
            dialog->CallAfter([dialog, id, shot] {
                if (!shot.empty())
                    SaveWindowShot(dialog, shot + "-selection");
                wxWindow* target = id == wxID_ANY ? FindLaterButton(dialog) : dialog->FindWindow(id);
                wxCommandEvent click(wxEVT_BUTTON, target->GetId());
                click.SetEventObject(target);
                target->GetEventHandler()->ProcessEvent(click);
            });
            return wxID_NONE;
        }
        if (auto* progress = dynamic_cast<UpdateProgress*>(dialog)) {
            ++progresses;
            const wxString shot = shotPrefix;
            dialog->CallAfter([this, progress, shot] {
                if (cancelProgressAfterMs >= 0) {
                    PumpEvents(cancelProgressAfterMs);
                    cancelPressed = std::chrono::steady_clock::now();
                    wxWindow* cancel = progress->FindWindow(wxID_CANCEL);
                    wxCommandEvent click(wxEVT_BUTTON, wxID_CANCEL);
                    click.SetEventObject(cancel);
                    cancel->GetEventHandler()->ProcessEvent(click);
                    return;
                }
                // The statement comes first; the installer is what is watched.
                PumpUntil([progress] { return !progress->IsModal() ||
                                              (progress->GetFileLabel().StartsWith("Downloading tracewise-2.0.sh") &&
                                               !progress->GetFileLabel().EndsWith(".minisig")); },
                          10000);
                PumpEvents(700);
                if (!shot.empty())
                    SaveWindowShot(progress, shot + "-progress");
                progressLabels = {progress->GetFileLabel(), progress->GetTimeLabel()};
            });
        }
        return wxID_NONE;
    }
    void Exit(wxDialog* dialog) override
    {
        if (dynamic_cast<SelectUpdateDlg*>(dialog) != nullptr && cancelProgressAfterMs >= 0)
            cancelAnsweredMs = std::chrono::duration_cast<std::chrono::milliseconds>(
                                   std::chrono::steady_clock::now() - cancelPressed)
                                   .count();
    }

private:
    static wxWindow* FindLaterButton(wxWindow* dialog)
    {
        for (wxWindow* child : dialog->GetChildren())
            if (auto* b = dynamic_cast<wxButton*>(child); b != nullptr && b->GetLabel().Contains("later"))
                return b;
        return nullptr;
    }
    int button;
    int answer;
    std::chrono::steady_clock::time_point cancelPressed;
};

// An installer that writes a file into the folder given by /D=, as a real
// one installs into the program directory.
inline std::string FakeInstaller(const std::string& tag)
{
    return "#!/bin/sh\nfor a in \"$@\"; do case \"$a\" in /D=*) dir=\"${a#/D=}\";; esac; done\n"
           "[ \"$1\" = /S ] || exit 3\necho " + tag + " > \"${dir}installed-" + tag + ".txt\"\n";
}

struct UpdateFlow : ::testing::Test
{
    std::string programDir, serverDir, privateKey, secretKey;
    std::unique_ptr<UpdateServer> server;

    void SetUp() override
    {
        char p[] = "/tmp/tracewise-program-XXXXXX";
        char s[] = "/tmp/tracewise-server-XXXXXX";
        programDir = std::string(mkdtemp(p)) + "/";
        serverDir = mkdtemp(s);
        wxFileName::Mkdir(programDir + "Resources", 0700, wxPATH_MKDIR_FULL);
        // The publisher's keys: minisign's for statements and answers, and
        // the one of the detached signatures the earlier releases used.
        privateKey = serverDir + "-key.pem";
        secretKey = serverDir + "-minisign.key";
        std::string error;
        ASSERT_TRUE(MakeKeyPair(privateKey, programDir + "Resources/update-key.pem", error)) << error;
        ASSERT_EQ(std::system(("minisign -G -W -p '" + programDir + "Resources/update-key.pub' -s '" + secretKey +
                               "' > /dev/null").c_str()),
                  0);
        server = std::make_unique<UpdateServer>(serverDir);
        ASSERT_GT(server->port, 0);
        GetTestApp().programDirOverride = programDir;
        wxFileName::Rmdir(TestUserDir() + "/Update", wxPATH_RMDIR_RECURSIVE);
        DrainLogQueue();
    }

    void TearDown() override
    {
        StopSimulation();
        GetTestApp().programDirOverride.clear();
        GetTestApp().launched.clear();
        GetTestApp().SetExitCommand("");
        server.reset();
        wxFileName::Rmdir(programDir, wxPATH_RMDIR_RECURSIVE);
        wxFileName::Rmdir(serverDir, wxPATH_RMDIR_RECURSIVE);
        std::remove(privateKey.c_str());
        std::remove(secretKey.c_str());
        wxFileName::Rmdir(TestUserDir() + "/Update", wxPATH_RMDIR_RECURSIVE);
    }

    void Installed(const std::string& updateUrl, const std::string& version = "1.0")
    {
        WriteFile(programDir + "tracewise.ver", "[Update]\nupdateURL=" + updateUrl + "\nversion=" + version + "\n");
    }

    static long long Now() { return static_cast<long long>(std::time(nullptr)); }

    // The server offers version 2.0 whose installer is at installerPath (an
    // address of the server, or a whole address), in an answer signed at
    // signedAt (0: not signed).
    void Offer(const std::string& installerPath, const std::string& notes = "Faster tracing.",
               long long signedAt = Now(), const std::string& version = "2.0")
    {
        const std::string url = installerPath.find(':') != std::string::npos ? installerPath : server->Url(installerPath);
        WriteFile(serverDir + "/update.ini", "[Linux/tracewise]\nversion=" + version + "\nurl=" + url + "\nnotes=" + notes + "\n");
        std::remove((serverDir + "/update.ini.minisig").c_str());
        if (signedAt != 0) {
            ASSERT_EQ(SignUpdate("answer", serverDir + "/update.ini", signedAt), 0);
        }
    }

    enum class Proof { Statement, Detached, None };

    // Publishes an installer with its proof: a release statement for package
    // and version, or the detached signature of the earlier releases.
    void Publish(const std::string& name, const std::string& content, Proof proof = Proof::Statement,
                 const std::string& package = "tracewise", const std::string& version = "2.0")
    {
        WriteFile(serverDir + "/" + name, content);
        std::string error;
        if (proof == Proof::Detached) {
            ASSERT_TRUE(SignFile(serverDir + "/" + name, privateKey, serverDir + "/" + name + ".sig", error)) << error;
        }
        if (proof == Proof::Statement) {
            ASSERT_EQ(SignUpdate("release", serverDir + "/" + name, Now(), "'" + package + "' '" + version + "'"), 0);
        }
    }

    // The publisher's script, as the README tells a publisher to use it.
    int SignUpdate(const std::string& what, const std::string& file, long long signedAt, const std::string& more = "")
    {
        return std::system(("TRACEWISE_SIGNING_TIME=" + std::to_string(signedAt) + " " TRACEWISE_SOURCE
                            "/scripts/sign-update " + what + " '" + secretKey + "' '" + file + "' " + more +
                            " > /dev/null")
                               .c_str());
    }

    // Starts the program and runs a check as the Help menu does.
    // With keepSettings the settings of the run before stay (what was
    // declined, the newest answer accepted); else the program starts afresh.
    void Check(bool keepSettings = false)
    {
        ASSERT_NE(StartSimulation(keepSettings ? wxString::FromUTF8(Slurp(TestSettingsFile().utf8_string()))
                                               : wxString()),
                  nullptr);
        GetTestApp().CheckForUpdates();
        WebUpdateDialog* checker = GetTestApp().GetUpdateChecker();
        ASSERT_TRUE(PumpUntil([checker] { return !checker->IsBusy(); }, 90000));
        PumpEvents(100);
    }

    std::string UpdateDir() const { return TestUserDir().utf8_string() + "/Update/"; }
    bool BatchLeft() const { return wxFileExists(UpdateDir() + "DoUpdate.bat") || wxFileExists(UpdateDir() + "DoUpdate.sh"); }
    // The log pane of the running program comes to hold text.
    void ExpectLogged(const std::string& text)
    {
        tracewiseFrame* frame = GetTestApp().GetMainFrame();
        ASSERT_NE(frame, nullptr);
        EXPECT_TRUE(PumpUntil([&] { return frame->GetLogControl()->GetValue().Contains(text); }, 3000))
            << text << " not in:\n" << frame->GetLogControl()->GetValue();
    }

    // The program, closed for an installation, ends; its batch installs.
    void ExpectInstalledAtExit(const std::string& tag = "main")
    {
        GetTestApp().OnExit();
        ASSERT_EQ(GetTestApp().launched.size(), 1u);
        ASSERT_EQ(std::system(GetTestApp().launched[0].utf8_str()), 0);
        EXPECT_EQ(Slurp(programDir + "installed-" + tag + ".txt"), tag + "\n");
    }

    // What is left in the update folder.
    wxArrayString UpdateFolderFiles() const
    {
        wxArrayString left;
        if (wxDirExists(UpdateDir()))
            wxDir::GetAllFiles(UpdateDir(), &left, wxEmptyString, wxDIR_FILES | wxDIR_HIDDEN);
        return left;
    }
};

