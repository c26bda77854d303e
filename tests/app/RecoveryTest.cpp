// What the user kept is never lost: the question at closing, in each of its
// answers, and the outlines of a session killed outright coming back.
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <string>
#include <vector>

#include <fcntl.h>
#include <gtest/gtest.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>
#include <wx/filename.h>
#include <wx/menu.h>
#include <wx/textctrl.h>

#include "app/tracewiseFrame.h"
#include "tests/support/GuiTestSupport.h"
#include "tests/support/TestOutlines.h"

// Each case keeps one outline, closes the window with one answer and checks window, saved file and
// recovery file together. The rule behind the table is that the recovery file goes only once the
// outlines are saved or discarded; in the other cases the window stays open and the file stays
// too.
TEST(ClosingTheWindow, UnsavedOutlinesAreSavedDiscardedOrKeptOpenAsTheUserAnswers)
{
    const wxString folder = TestUserDir() + "closing";
    // 493 is octal 0755.
    wxFileName::Mkdir(folder, 493, wxPATH_MKDIR_FULL);
    struct Case
    {
        const char* what;
        int answer;
        wxString savePath; // empty: the file dialog is cancelled
        bool closes;
        bool fileWritten;
        bool recoveryLeft;
    };
    // The failing save points into a folder that is never created. The cancel case has a usable
    // path, so a file appearing there would show a save nobody asked for.
    const Case cases[] = {
        {"save", wxID_YES, folder + "/saved.dxf", true, true, false},
        {"save, file dialog cancelled", wxID_YES, "", false, false, true},
        {"save that fails", wxID_YES, folder + "/missing/saved.dxf", false, false, true},
        {"discard", wxID_NO, "", true, false, false},
        {"cancel", wxID_CANCEL, folder + "/unused.dxf", false, false, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // A file left by an earlier run would pass for one written now.
        if (wxFileName::FileExists(c.savePath))
            wxRemoveFile(c.savePath);
        tracewiseFrame* frame = StartSimulation(wxEmptyString);
        ASSERT_NE(frame, nullptr);
        frame->AddToDrawing(Square(10));
        ASSERT_TRUE(wxFileName::FileExists(RecoveryFile())) << "a kept outline is written at once";
        // Takes the place of the file dialog: returning false means the user cancelled it.
        frame->SetSavePathChooser([&c](wxString& path) {
            path = c.savePath;
            return !path.empty();
        });
        {
            DialogRecorder dialogs(c.answer);
            // Without force the close can be refused, which is what the cases that stay open
            // depend on.
            frame->Close(false);
            PumpEvents(50);
            // At least one, because a save that fails may add a message of its own.
            ASSERT_GE(dialogs.messages.size(), 1u);
            EXPECT_EQ(dialogs.messages[0], "The kept outlines have not been saved. Save them before closing?");
        }
        // Asks the application rather than using frame, which points to a destroyed window once
        // the close went through.
        EXPECT_EQ(wxGetApp().GetMainFrame() == nullptr, c.closes);
        EXPECT_EQ(wxFileName::FileExists(c.savePath), c.fileWritten);
        EXPECT_EQ(wxFileName::FileExists(RecoveryFile()), c.recoveryLeft);
        if (!c.closes) {
            EXPECT_EQ(frame->GetDrawingCount(), 1);
            StopSimulation();
        } else {
            wxGetApp().OnExit(); // the window is gone: the program ends
            StopSimulation();
        }
    }
    // With nothing kept the window closes without a question.
    tracewiseFrame* frame = StartSimulation(wxEmptyString);
    // If a question did come, this answer would keep the window open, so both checks below would
    // fail.
    DialogRecorder dialogs(wxID_CANCEL);
    frame->Close(false);
    PumpEvents(50);
    EXPECT_TRUE(dialogs.messages.empty());
    EXPECT_EQ(wxGetApp().GetMainFrame(), nullptr);
    wxGetApp().OnExit();
    StopSimulation();
}

namespace {

// Runs this test program as a session that keeps two outlines and is then
// killed without closing anything.
void RunAKilledSession()
{
    const wxString output = TestUserDir() + "child-output.txt";
    // An old "kept" line would end the wait before the new child has kept anything.
    if (wxFileName::FileExists(output))
        wxRemoveFile(output);
    const pid_t child = SpawnThisTestProgram(KEEP_OUTLINES_UNTIL_KILLED, output);
    ASSERT_GT(child, 0);
    const bool kept = PumpUntil([&output] {
        std::ifstream in(output.utf8_string());
        std::string line;
        return std::getline(in, line) && line == "kept";
    }, 60000);
    // Killed before the assertions, so the child is ended and reaped even when the wait timed out.
    // SIGKILL cannot be caught, so none of the child's closing code runs.
    kill(child, SIGKILL);
    int status = 0;
    waitpid(child, &status, 0);
    ASSERT_TRUE(kept) << "the child session did not keep its outlines";
    // A child that ended by itself would not be a killed session, and what follows would prove
    // nothing.
    ASSERT_TRUE(WIFSIGNALED(status));
}

} // namespace

TEST(Recovery, TheOutlinesOfAKilledSessionComeBackWhenTheUserWantsThem)
{
    // A failed ASSERT inside the helper only leaves the helper; this macro makes it end the test
    // as well.
    ASSERT_NO_FATAL_FAILURE(RunAKilledSession());
    ASSERT_TRUE(wxFileName::FileExists(RecoveryFile()));
    {
        DialogRecorder restore(wxID_YES);
        tracewiseFrame* frame = StartSimulation(wxEmptyString);
        ASSERT_NE(frame, nullptr);
        // The restore goes through the event loop, so the count is polled until both outlines are
        // back.
        EXPECT_TRUE(PumpUntil([frame] { return frame->GetDrawingCount() == 2; }, 5000));
        ASSERT_EQ(restore.messages.size(), 1u);
        EXPECT_EQ(restore.messages[0], "Outlines kept in an earlier session were not saved. Restore them?");
        EXPECT_TRUE(frame->GetSaveItem()->IsEnabled());
        EXPECT_TRUE(frame->GetLogControl()->GetValue().Contains("Restored 2 outlines"));
        EXPECT_TRUE(wxFileName::FileExists(RecoveryFile())) << "restored outlines are still unsaved";
    }
    StopSimulation();

    // Declined, they are moved aside, and the next start asks nothing.
    ASSERT_NO_FATAL_FAILURE(RunAKilledSession());
    {
        DialogRecorder decline(wxID_NO);
        tracewiseFrame* frame = StartSimulation(wxEmptyString);
        PumpUntil([&decline] { return !decline.messages.empty(); }, 5000);
        // Gives the program time to act on the answer after the question was recorded.
        PumpEvents(50);
        EXPECT_EQ(decline.messages.size(), 1u);
        EXPECT_EQ(frame->GetDrawingCount(), 0);
        EXPECT_FALSE(wxFileName::FileExists(RecoveryFile()));
        EXPECT_TRUE(wxFileName::FileExists(TestUserDir() + "recovery-declined.dxf"));
        // A forced close cannot be refused. The frame is destroyed later, so the wait comes before
        // OnExit.
        frame->Close(true);
        PumpUntil([] { return wxGetApp().GetMainFrame() == nullptr; }, 5000);
        wxGetApp().OnExit();
    }
    DialogRecorder none(wxID_NO);
    StartSimulation(wxEmptyString);
    PumpEvents(100);
    EXPECT_TRUE(none.messages.empty());
    StopSimulation();
}
