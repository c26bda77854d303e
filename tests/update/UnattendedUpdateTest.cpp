// `--update` as a scheduled task runs it: the program itself, copied into an
// installation folder of its own, against the loopback server that the
// publisher's script publishes to. Whatever the server does, the process
// ends by itself within seconds, says why on standard error and by its exit
// status, and leaves no batch, no file and no "declined" record behind.
#include <chrono>
#include <csignal>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <string>
#include <thread>
#include <vector>

#include <fcntl.h>
#include <gtest/gtest.h>
#include <spawn.h>
#include <sys/wait.h>

#include "tests/update/UpdateFlowFixture.h"
#include "update/UnattendedUpdate.h"

// Handed to posix_spawn so that the program sees this process's environment, including a variable
// that a row has just set.
extern char** environ;

namespace {

// In seconds, like the signing times it is added to or taken from.
const long long DAY = 86400;

// If ended is false, the program did not start or was killed at the limit. A status of -1 means
// there was no normal exit; real exit statuses are 0 to 255, so the two cannot be confused.
struct Outcome
{
    bool ended = false;
    int status = -1;
    std::string out, err;
    double seconds = 0;
};

// Runs the real program as a child process and judges it from outside, by exit status, output and
// the files it leaves. The server, the keys and the publishing helpers come from UpdateFlow.
struct UnattendedUpdate : UpdateFlow
{
    // The program runs from the installation folder, as an installed one does.
    Outcome RunUpdate(int limitSeconds = 30)
    {
        const std::string program = programDir + "tracewise";
        // Overwriting is needed because several rows run in the same installation folder.
        std::filesystem::copy_file(TRACEWISE_PROGRAM, program, std::filesystem::copy_options::overwrite_existing);
        const std::string out = programDir + "stdout.txt", err = programDir + "stderr.txt";
        // Standard input is empty, so a read from it ends at once instead of waiting. Output goes
        // to files, not pipes: the loop below only polls, and a child filling an unread pipe would
        // block. Truncating removes what the row before wrote.
        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
        posix_spawn_file_actions_addopen(&actions, 1, out.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
        posix_spawn_file_actions_addopen(&actions, 2, err.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
        // posix_spawn takes non-const char pointers, so the arguments live in strings that outlast
        // the call; the list must end in a null pointer.
        std::string path = program, option = "--update";
        char* arguments[] = {path.data(), option.data(), nullptr};
        pid_t child = -1;
        Outcome outcome;
        const auto started = std::chrono::steady_clock::now();
        if (posix_spawn(&child, program.c_str(), &actions, nullptr, arguments, environ) != 0)
            return outcome;
        posix_spawn_file_actions_destroy(&actions);
        int status = 0;
        // WNOHANG makes waitpid return 0 while the child still runs, so the time limit is checked
        // about every 20 ms. The steady clock keeps a change of the system time out of the
        // measurement.
        while (std::chrono::steady_clock::now() - started < std::chrono::seconds(limitSeconds)) {
            if (waitpid(child, &status, WNOHANG) == child) {
                outcome.ended = true;
                break;
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
        }
        // Past the limit the child is killed and then waited for, so no zombie stays. Its status
        // now reports a signal, which the line below turns into -1.
        if (!outcome.ended) {
            kill(child, SIGKILL);
            waitpid(child, &status, 0);
        }
        outcome.seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - started).count();
        outcome.status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
        outcome.out = Slurp(out);
        outcome.err = Slurp(err);
        return outcome;
    }

    // The program the installer batch starts again once it has installed.
    void EndRestartedProgram()
    {
        // pgrep -f compares whole command lines. The anchors match the program started without
        // arguments, but neither a run with "--update" nor the shell that carries this pattern in
        // its own command line.
        const std::string pattern = "'^" + programDir + "tracewise$'";
        // The batch may not have started the program yet, so this waits for it to appear before
        // killing it, and then for it to be gone. If nothing was restarted, the first wait runs
        // out and pkill finds nothing.
        PumpUntil([&pattern] { return std::system(("pgrep -f " + pattern + " > /dev/null").c_str()) == 0; }, 3000);
        std::system(("pkill -KILL -f " + pattern).c_str());
        PumpUntil([&pattern] { return std::system(("pgrep -f " + pattern + " > /dev/null").c_str()) != 0; }, 3000);
    }
    void TearDown() override
    {
        // Comes before the base class cleans up, because the pattern needs the installation
        // folder's name.
        EndRestartedProgram();
        UpdateFlow::TearDown();
    }

    // What a refused update leaves: nothing to run, nothing kept, nothing declined.
    void ExpectNothingLeft()
    {
        EXPECT_FALSE(BatchLeft());
        const wxArrayString left = UpdateFolderFiles();
        // The streamed part is evaluated only when the check fails, which means the list has an
        // entry, so left[0] is not read from an empty list.
        EXPECT_TRUE(left.empty()) << "no partial or failed file: " << left[0];
        EXPECT_EQ(ReadStoredSetting("/Update/tracewise", "none"), "none") << "a refusal is no decline";
    }
};

// One scenario: arrange changes the server, the settings or the installation after RunRows has
// reset them, and the other fields say how the run must end.
struct Row
{
    const char* what;
    std::function<void(UnattendedUpdate&)> arrange;
    int status;
    std::string said; // a part of standard error (or, for a success, of standard output)
};

// The rows of one test share a single fixture, so SetUp does not run between them and the state is
// reset here by hand. Whatever this reset leaves out, such as the key files, carries over from row
// to row.
void RunRows(UnattendedUpdate& f, const std::vector<Row>& rows)
{
    for (const Row& row : rows) {
        SCOPED_TRACE(row.what);
        // The asterisk stands outside the quotes so that the shell expands it.
        std::system(("rm -f '" + f.serverDir + "'/*").c_str());
        std::remove((f.programDir + "Support libraries.ver").c_str());
        // An answer time or a StatementSeen mark stored by an earlier run would change how the
        // next answer is judged. Rows that need such a setting write it themselves in arrange.
        WriteSettingsFile("");
        f.Installed(f.server->Url("update.ini"));
        wxFileName::Rmdir(TestUserDir() + "/Update", wxPATH_RMDIR_RECURSIVE);
        row.arrange(f);
        const Outcome outcome = f.RunUpdate();
        // Later rows would otherwise pass the variable on to their own child.
        unsetenv("TRACEWISE_TEST_SECRET");
        std::printf("%s: status %d after %.1f s\n", row.what, outcome.status, outcome.seconds);
        // A run that had to be killed ends the whole list, since its status and output say nothing
        // useful.
        ASSERT_TRUE(outcome.ended) << "waited for a person: " << outcome.err;
        // Stricter than the 30 s at which RunUpdate kills: a run of 25 s ends by itself but still
        // fails here.
        EXPECT_LT(outcome.seconds, 20.0);
        EXPECT_EQ(outcome.status, row.status) << outcome.err << outcome.out;
        // Success is reported on standard output. For failures and for "none available" the reason
        // is looked for on standard error.
        const std::string& text = row.status == UPDATE_SCHEDULED ? outcome.out : outcome.err;
        EXPECT_NE(text.find(row.said), std::string::npos) << "'" << row.said << "' not in:\n" << text;
        if (row.status == UPDATE_FAILED)
            EXPECT_NE(outcome.err.find("tracewise: the update failed: "), std::string::npos) << outcome.err;
        if (row.status == UPDATE_SCHEDULED) {
            // The batch runs as the program ends, installs, and starts the
            // program again, which this test then ends.
            EXPECT_TRUE(PumpUntil([&f] { return wxFileExists(f.programDir + "installed-main.txt"); }, 10000));
            f.EndRestartedProgram();
            // Were this marker left behind, the wait of the next successful row would be satisfied
            // at once by the old file.
            std::remove((f.programDir + "installed-main.txt").c_str());
        } else {
            f.ExpectNothingLeft();
        }
    }
}

// An answer that offers the support libraries as well, signed.
void OfferBoth(UpdateFlow& f, const std::string& librariesVersion)
{
    WriteFile(f.serverDir + "/update.ini", "[Linux/tracewise]\nversion=2.0\nurl=" + f.server->Url("setup.sh") +
                                               "\n[Linux/Support libraries]\nversion=" + librariesVersion +
                                               "\nurl=" + f.server->Url("libs.sh") + "\n");
    // The signature covers the whole file, so signing comes after the last section is written.
    ASSERT_EQ(f.SignUpdate("answer", f.serverDir + "/update.ini", UpdateFlow::Now()), 0);
}

} // namespace

TEST_F(UnattendedUpdate, EveryRefusalEndsTheRunBySelfWithItsReasonAndLeavesNothing)
{
    RunRows(*this, {
        {"rollback: an old signed installer offered as the new version",
         [](UnattendedUpdate& f) {
             // The offer is for 2.0 while the statement below, properly signed, names 1.0. It is
             // the comparison of the two versions that refuses it.
             f.Offer("setup.sh");
             f.Publish("setup.sh", FakeInstaller("old"), UpdateFlow::Proof::Statement, "tracewise", "1.0");
         },
         UPDATE_FAILED, "is for tracewise 1.0, not for tracewise 2.0"},
        {"mix and match: another package's installer",
         [](UnattendedUpdate& f) {
             f.Offer("setup.sh");
             f.Publish("setup.sh", FakeInstaller("libraries"), UpdateFlow::Proof::Statement, "Support libraries",
                       "2.0");
         },
         UPDATE_FAILED, "is for Support libraries 2.0"},
        {"a replayed old answer",
         [](UnattendedUpdate& f) {
             // The stored time says that an answer signed one day ago was already accepted; the
             // one offered below is three days old and so goes back in time.
             WriteSettingsFile("[Update/AnswerTime]\ntracewise=" + std::to_string(UpdateFlow::Now() - DAY) + "\n");
             f.Offer("setup.sh", "Faster tracing.", UpdateFlow::Now() - 3 * DAY);
             f.Publish("setup.sh", FakeInstaller("main"));
         },
         UPDATE_FAILED, "(an old answer replayed)"},
        {"an answer signed ahead of the clock",
         [](UnattendedUpdate& f) {
             f.Offer("setup.sh", "Faster tracing.", UpdateFlow::Now() + 30 * DAY);
             f.Publish("setup.sh", FakeInstaller("main"));
         },
         UPDATE_FAILED, "later than this computer's clock"},
        {"an unsigned answer once the server signs",
         [](UnattendedUpdate& f) {
             // A stored answer time shows that this server has signed before. The 0 passed as
             // signing time below leaves the answer unsigned.
             WriteSettingsFile("[Update/AnswerTime]\ntracewise=" + std::to_string(UpdateFlow::Now() - DAY) + "\n");
             f.Offer("setup.sh", "Faster tracing.", 0);
             f.Publish("setup.sh", FakeInstaller("main"), UpdateFlow::Proof::Detached);
         },
         UPDATE_FAILED, "the answer is not signed"},
        {"a forged answer",
         [](UnattendedUpdate& f) {
             f.Offer("setup.sh");
             f.Publish("setup.sh", FakeInstaller("main"));
             // Written after Offer has signed the answer, so the signature on the server belongs
             // to the shorter text.
             WriteFile(f.serverDir + "/update.ini", Slurp(f.serverDir + "/update.ini") + "[Linux/evil]\n");
         },
         UPDATE_FAILED, "the signature does not match"},
        {"a stale answer that withholds the new version",
         [](UnattendedUpdate& f) {
             // The answer is genuine and names the installed version, so there is nothing to
             // install and the status is not a failure. Its age of 40 days is what brings the
             // warning.
             f.Offer("setup.sh", "", UpdateFlow::Now() - 40 * DAY, "1.0");
             f.Publish("setup.sh", FakeInstaller("main"));
         },
         UPDATE_NONE_AVAILABLE, "Updates may be withheld: the update server's answer is 40 days old"},
        {"environment names in the address",
         [](UnattendedUpdate& f) {
             // The child inherits the variable, so an expanded address would contain "s3cret". The
             // expected message shows the names still as written.
             setenv("TRACEWISE_TEST_SECRET", "s3cret", 1);
             f.Offer(f.server->Url("$TRACEWISE_TEST_SECRET${TRACEWISE_TEST_SECRET}/setup.sh"));
             f.Publish("setup.sh", FakeInstaller("main"));
         },
         UPDATE_FAILED, "$TRACEWISE_TEST_SECRET${TRACEWISE_TEST_SECRET}/setup.sh.minisig"},
        {"an installer named as the update's own script",
         [](UnattendedUpdate& f) {
             f.Offer("DoUpdate.sh");
             f.Publish("setup.sh", FakeInstaller("main"));
             f.Publish("DoUpdate.sh", FakeInstaller("evil"), UpdateFlow::Proof::None);
             // A genuine statement for other bytes: it describes setup.sh, so the file offered
             // here does not match its hash.
             WriteFile(f.serverDir + "/DoUpdate.sh.minisig", Slurp(f.serverDir + "/setup.sh.minisig"));
         },
         UPDATE_FAILED, "not the one the release statement describes"},
        {"a local file named by an http answer",
         [](UnattendedUpdate& f) { f.Offer("file:///dev/zero"); },
         UPDATE_NONE_AVAILABLE, "named a local file as the installer of tracewise: refused"},
        {"more bytes than the statement states",
         [](UnattendedUpdate& f) {
             f.Offer("setup.sh");
             f.Publish("setup.sh", FakeInstaller("main"));
             // The statement still gives the size of the short installer. That size caps the
             // download, so the fetch stops with the "bytes allowed" message instead of taking in
             // the extra 200000 bytes.
             WriteFile(f.serverDir + "/setup.sh", FakeInstaller("main") + std::string(200000, '#'));
         },
         UPDATE_FAILED, "bytes allowed"},
        {"another package's answer speaks for this one",
         [](UnattendedUpdate& f) {
             // The libraries' own server claims tracewise 3.0; only the
             // program's own answer counts for the program.
             f.Offer("setup.sh");
             // This statement would fit the 3.0 claimed by the libraries' answer. The expected
             // refusal compares it with 2.0, which shows that the program's own answer was the one
             // used.
             f.Publish("setup.sh", FakeInstaller("old"), UpdateFlow::Proof::Statement, "tracewise", "3.0");
             WriteFile(f.programDir + "Support libraries.ver",
                       "[Update]\nupdateURL=" + f.server->Url("libs.ini") + "\nversion=1.0\n");
             WriteFile(f.serverDir + "/libs.ini", "[Linux/tracewise]\nversion=3.0\nurl=" + f.server->Url("setup.sh") +
                                                       "\n[Linux/Support libraries]\nversion=1.0\n");
             ASSERT_EQ(f.SignUpdate("answer", f.serverDir + "/libs.ini", UpdateFlow::Now()), 0);
         },
         UPDATE_FAILED, "is for tracewise 3.0, not for tracewise 2.0"},
        {"the transition: an unsigned answer with an old statement",
         [](UnattendedUpdate& f) {
             // Withholding the answer's signature does not bring back the
             // detached signature while the server states its releases.
             f.Offer("setup.sh", "Faster tracing.", 0);
             f.Publish("setup.sh", FakeInstaller("old"), UpdateFlow::Proof::Statement, "tracewise", "1.0");
             std::string error;
             // This detached signature is valid, and the first row of the next test shows one
             // being accepted when no statement exists. Here the statement for 1.0 must still
             // decide.
             ASSERT_TRUE(SignFile(f.serverDir + "/setup.sh", f.privateKey, f.serverDir + "/setup.sh.sig", error));
         },
         UPDATE_FAILED, "is for tracewise 1.0, not for tracewise 2.0"},
        // Last: it takes the detached key away for the rows after it.
        {"a minisign-only installation and detached signatures",
         [](UnattendedUpdate& f) {
             // RunRows does not put this key back. Without it the detached signature cannot be
             // used, so the run fails on the statement that was never published.
             std::remove((f.programDir + "Resources/update-key.pem").c_str());
             f.Offer("setup.sh", "Faster tracing.", 0);
             f.Publish("setup.sh", FakeInstaller("main"), UpdateFlow::Proof::Detached);
         },
         UPDATE_FAILED, "setup.sh.minisig"}, // the statement it requires
    });
}

TEST_F(UnattendedUpdate, GoodUpdatesInstallWithoutAPersonInTheTransitionAndWhenBothVersionFilesNameOneAnswer)
{
    RunRows(*this, {
        {"today's server: an unsigned answer and detached signatures",
         [](UnattendedUpdate& f) {
             // Works only because the settings were emptied: with a stored answer time, the same
             // unsigned answer is refused in the test above.
             f.Offer("setup.sh", "Faster tracing.", 0);
             f.Publish("setup.sh", FakeInstaller("main"), UpdateFlow::Proof::Detached);
         },
         UPDATE_SCHEDULED, "An update was downloaded and is installed now that the program ends"},
        {"an unsigned answer whose installer is stated",
         [](UnattendedUpdate& f) {
             f.Offer("setup.sh", "Faster tracing.", 0);
             f.Publish("setup.sh", FakeInstaller("main"));
         },
         UPDATE_SCHEDULED, "An update was downloaded"},
        {"both version files name the same answer",
         [](UnattendedUpdate& f) {
             // Both installed packages now ask the same address. The answer offers the libraries
             // at 1.0, the version already installed, so only the program itself has an update.
             WriteFile(f.programDir + "Support libraries.ver",
                       "[Update]\nupdateURL=" + f.server->Url("update.ini") + "\nversion=1.0\n");
             OfferBoth(f, "1.0");
             f.Publish("setup.sh", FakeInstaller("main"));
         },
         UPDATE_SCHEDULED, "An update was downloaded"},
    });
    // The first statement seen ends the transition for this installation.
    EXPECT_EQ(ReadStoredSetting("/Update/StatementSeen"), "1");
}

TEST_F(UnattendedUpdate, ADrippingServerIsGivenUpWithinAMinute)
{
    Installed(server->Url("update.ini"));
    Offer("drip/setup.sh");
    // The drip address sends a byte every fifth of a second, so the 4000 added bytes alone would
    // take 800 s. Only the lowest-rate rule can end this run inside a minute.
    Publish("setup.sh", FakeInstaller("main") + std::string(4000, '#'));
    // The default limit of 30 s would kill the program just as its own 30 s of measuring the rate
    // ran out.
    const Outcome outcome = RunUpdate(90);
    std::printf("a dripping server: status %d after %.1f s\n", outcome.status, outcome.seconds);
    ASSERT_TRUE(outcome.ended);
    EXPECT_LT(outcome.seconds, 60.0);
    EXPECT_EQ(outcome.status, UPDATE_FAILED);
    EXPECT_NE(outcome.err.find("the server sent less than 256 bytes a second for 30 s"), std::string::npos)
        << outcome.err;
    ExpectNothingLeft();
}
