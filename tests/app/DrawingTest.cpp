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
#include <wx/button.h>
#include <wx/dcmemory.h>
#include <wx/config.h>
#include <wx/file.h>
#include <wx/filename.h>
#include <wx/menu.h>
#include <wx/textctrl.h>

#include "app/DrawingView.h"
#include "app/DxfReader.h"
#include "app/SaveOffsetChoice.h"
#include "app/tracewiseFrame.h"
#include "tests/support/GuiTestSupport.h"
#include "util/OutlineShape.h"
#include "video/VideoEvents.h"
#include "video/VideoThread.h"

namespace {

class DrawingFlow : public testing::Test
{
protected:
    void SetUp() override
    {
        frame = StartSimulation("[Calibration]\nScale=8\n");
        ASSERT_NE(frame, nullptr);
        thread = frame->GetVideoThread();
        folder = TestUserDir() + "drawings";
        wxFileName::Mkdir(folder, 493, wxPATH_MKDIR_FULL);
    }
    void TearDown() override { StopSimulation(); }

    // A traced outline as the edge follower leaves it, then its job's end.
    void FinishTrace(int points, int result = 3)
    {
        PointData* outline = thread->GetOutline();
        ASSERT_NE(outline, nullptr);
        outline->Reset();
        for (int i = 0; i < points; ++i)
            outline->Append(Coord2D(i * 0.1, (i % 2) * 1.0));
        outline->closed = true;
        wxCommandEvent done(JOB_DONE_EVENT, 0);
        done.SetInt(result);
        frame->ProcessWindowEvent(done);
    }
    void Choose(wxMenuItem* item)
    {
        wxCommandEvent event(wxEVT_MENU, item->GetId());
        event.SetEventObject(frame);
        frame->ProcessWindowEvent(event);
    }
    bool Logged(const wxString& text) { return frame->GetLogControl()->GetValue().Contains(text); }
    // Answers the save question with a path, or cancels it with an empty one.
    void AnswerSaveWith(const wxString& path)
    {
        frame->SetSavePathChooser([this, path](wxString& chosen) {
            ++saveQuestions;
            chosen = path;
            return !path.empty();
        });
    }
    int saveQuestions = 0;

    tracewiseFrame* frame = nullptr;
    VideoThread* thread = nullptr;
    wxString folder;
};

} // namespace

TEST_F(DrawingFlow, KeptOutlineIsSavedAndTheDrawingEmptied)
{
    {
        DialogRecorder dialogs(wxID_YES);
        FinishTrace(50);
        ASSERT_EQ(dialogs.messages.size(), 1u);
        EXPECT_EQ(dialogs.messages[0], "Do you want to keep this traced edge?");
    }
    EXPECT_EQ(frame->GetDrawingCount(), 1);
    EXPECT_TRUE(frame->GetSaveItem()->IsEnabled());
    EXPECT_TRUE(Logged("Added one outline to drawing"));
    EXPECT_TRUE(Logged("points optimised down to"));
    EXPECT_FALSE(thread->paused.load());

    const wxString path = folder + "/part.dxf";
    {
        DialogRecorder dialogs(wxID_OK);
        AnswerSaveWith(path);
        Choose(frame->GetSaveItem());
        EXPECT_EQ(saveQuestions, 1);
        EXPECT_TRUE(dialogs.messages.empty());
    }
    EXPECT_TRUE(wxFileName::FileExists(path));
    EXPECT_EQ(frame->GetDrawingCount(), 0);
    EXPECT_FALSE(frame->GetSaveItem()->IsEnabled());
    EXPECT_TRUE(Logged("All outlines cleared"));
}

TEST_F(DrawingFlow, DeclinedShortOrOtherResultsAddNothing)
{
    {
        DialogRecorder no(wxID_NO);
        FinishTrace(50);
        EXPECT_EQ(no.messages.size(), 1u);
    }
    EXPECT_EQ(frame->GetDrawingCount(), 0);
    EXPECT_FALSE(frame->GetSaveItem()->IsEnabled());

    DialogRecorder dialogs(wxID_YES);
    FinishTrace(1); // a single point is not offered
    FinishTrace(50, 2); // the end of a calibration asks nothing
    EXPECT_TRUE(dialogs.messages.empty());
    FinishTrace(50, 1);
    ASSERT_EQ(dialogs.messages.size(), 1u);
    EXPECT_EQ(dialogs.messages[0], "Edge tracing failed");
    EXPECT_EQ(frame->GetDrawingCount(), 0);
}

TEST_F(DrawingFlow, CancelledOrFailedSaveKeepsTheDrawing)
{
    {
        DialogRecorder yes(wxID_YES);
        FinishTrace(50);
    }
    ASSERT_EQ(frame->GetDrawingCount(), 1);
    AnswerSaveWith("");
    Choose(frame->GetSaveItem());
    EXPECT_EQ(frame->GetDrawingCount(), 1);
    EXPECT_TRUE(frame->GetSaveItem()->IsEnabled());

    // A folder that does not exist cannot take the file.
    {
        DialogRecorder dialogs(wxID_OK);
        AnswerSaveWith(folder + "/missing/part.dxf");
        Choose(frame->GetSaveItem());
        ASSERT_EQ(dialogs.messages.size(), 1u);
        EXPECT_TRUE(dialogs.messages[0].StartsWith("Unable to open file. Is it write protected?"));
        EXPECT_TRUE(dialogs.messages[0].Contains("missing/part.dxf"));
        EXPECT_EQ(dialogs.captions[0], "Error");
    }
    EXPECT_EQ(frame->GetDrawingCount(), 1);
    EXPECT_TRUE(frame->GetSaveItem()->IsEnabled());
    EXPECT_FALSE(Logged("All outlines cleared"));

    Choose(frame->GetClearItem());
    EXPECT_EQ(frame->GetDrawingCount(), 0);
    EXPECT_FALSE(frame->GetSaveItem()->IsEnabled());
}

TEST_F(DrawingFlow, SaveAsSvgWritesAPictureAndEmptiesTheDrawing)
{
    EXPECT_FALSE(frame->GetSaveSvgItem()->IsEnabled());
    {
        DialogRecorder yes(wxID_YES);
        FinishTrace(50);
    }
    ASSERT_TRUE(frame->GetSaveSvgItem()->IsEnabled());
    AnswerSaveWith(folder + "/part"); // the file dialog's name without its ending
    Choose(frame->GetSaveSvgItem());
    wxFile file(folder + "/part.svg");
    ASSERT_TRUE(file.IsOpened());
    wxString text;
    file.ReadAll(&text);
    EXPECT_TRUE(text.StartsWith("<?xml")) << text;
    EXPECT_TRUE(text.Contains("<path ")) << text;
    EXPECT_EQ(frame->GetDrawingCount(), 0);
    EXPECT_FALSE(frame->GetSaveItem()->IsEnabled());
    EXPECT_FALSE(frame->GetSaveSvgItem()->IsEnabled());
}

namespace {

PointData* Square(double size)
{
    auto* square = new PointData();
    for (const Coord2D& p : {Coord2D(0, 0), Coord2D(size, 0), Coord2D(size, size), Coord2D(0, size)})
        square->Append(p);
    square->closed = true;
    return square;
}

wxString RecoveryFile()
{
    return TestUserDir() + "recovery.dxf";
}

} // namespace

TEST(ClosingTheWindow, UnsavedOutlinesAreSavedDiscardedOrKeptOpenAsTheUserAnswers)
{
    const wxString folder = TestUserDir() + "closing";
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
    const Case cases[] = {
        {"save", wxID_YES, folder + "/saved.dxf", true, true, false},
        {"save, file dialog cancelled", wxID_YES, "", false, false, true},
        {"save that fails", wxID_YES, folder + "/missing/saved.dxf", false, false, true},
        {"discard", wxID_NO, "", true, false, false},
        {"cancel", wxID_CANCEL, folder + "/unused.dxf", false, false, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        if (wxFileName::FileExists(c.savePath))
            wxRemoveFile(c.savePath);
        tracewiseFrame* frame = StartSimulation(wxEmptyString);
        ASSERT_NE(frame, nullptr);
        frame->AddToDrawing(Square(10));
        ASSERT_TRUE(wxFileName::FileExists(RecoveryFile())) << "a kept outline is written at once";
        frame->SetSavePathChooser([&c](wxString& path) {
            path = c.savePath;
            return !path.empty();
        });
        {
            DialogRecorder dialogs(c.answer);
            frame->Close(false);
            PumpEvents(50);
            ASSERT_GE(dialogs.messages.size(), 1u);
            EXPECT_EQ(dialogs.messages[0], "The kept outlines have not been saved. Save them before closing?");
        }
        EXPECT_EQ(wxGetApp().GetMainFrame() == nullptr, c.closes);
        EXPECT_EQ(wxFileName::FileExists(c.savePath), c.fileWritten);
        EXPECT_EQ(wxFileName::FileExists(RecoveryFile()), c.recoveryLeft);
        if (!c.closes) {
            EXPECT_EQ(frame->GetDrawingCount(), 1);
        }
        StopSimulation();
    }
    // With nothing kept the window closes without a question.
    tracewiseFrame* frame = StartSimulation(wxEmptyString);
    DialogRecorder dialogs(wxID_CANCEL);
    frame->Close(false);
    PumpEvents(50);
    EXPECT_TRUE(dialogs.messages.empty());
    EXPECT_EQ(wxGetApp().GetMainFrame(), nullptr);
    StopSimulation();
}

namespace {

// Runs this test program as a session that keeps two outlines and is then
// killed without closing anything.
void RunAKilledSession()
{
    const std::string output = (TestUserDir() + "child-output.txt").utf8_string();
    std::remove(output.c_str());
    const std::string homeVariable = std::string("TRACEWISE_TEST_HOME=") + std::getenv("HOME");
    std::vector<char*> environment;
    for (char** e = environ; *e != nullptr; ++e)
        environment.push_back(*e);
    environment.push_back(const_cast<char*>(homeVariable.c_str()));
    environment.push_back(nullptr);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 1, output.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    char program[] = "/proc/self/exe";
    char argument[64];
    std::snprintf(argument, sizeof argument, "%s", KEEP_OUTLINES_UNTIL_KILLED);
    char* arguments[] = {program, argument, nullptr};
    pid_t child = 0;
    ASSERT_EQ(posix_spawn(&child, program, &actions, nullptr, arguments, environment.data()), 0);
    posix_spawn_file_actions_destroy(&actions);
    const bool kept = PumpUntil([&output] {
        std::ifstream in(output);
        std::string line;
        return std::getline(in, line) && line == "kept";
    }, 60000);
    kill(child, SIGKILL);
    int status = 0;
    waitpid(child, &status, 0);
    ASSERT_TRUE(kept) << "the child session did not keep its outlines";
    ASSERT_TRUE(WIFSIGNALED(status));
}

} // namespace

TEST(Recovery, TheOutlinesOfAKilledSessionComeBackWhenTheUserWantsThem)
{
    ASSERT_NO_FATAL_FAILURE(RunAKilledSession());
    ASSERT_TRUE(wxFileName::FileExists(RecoveryFile()));
    {
        DialogRecorder restore(wxID_YES);
        tracewiseFrame* frame = StartSimulation(wxEmptyString);
        ASSERT_NE(frame, nullptr);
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
        PumpEvents(50);
        EXPECT_EQ(decline.messages.size(), 1u);
        EXPECT_EQ(frame->GetDrawingCount(), 0);
        EXPECT_FALSE(wxFileName::FileExists(RecoveryFile()));
        EXPECT_TRUE(wxFileName::FileExists(TestUserDir() + "recovery-declined.dxf"));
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

namespace {

PointData* SquareAt(double x, double y, double size)
{
    PointData* square = Square(size);
    for (int i = 0; i < square->GetCount(); ++i) {
        square->GetPoint(i)->x += x;
        square->GetPoint(i)->y += y;
    }
    return square;
}

class DrawingPane : public testing::Test
{
protected:
    void SetUp() override
    {
        frame = StartSimulation("[Calibration]\nScale=8\n");
        ASSERT_NE(frame, nullptr);
        view = frame->GetDrawingView();
        ASSERT_NE(view, nullptr);
        EXPECT_TRUE(frame->GetPaneManager().GetPane("DrawingPane").IsShown());
        frame->AddToDrawing(SquareAt(0, 0, 10));
        frame->AddToDrawing(SquareAt(30, 0, 20));
    }
    void TearDown() override { StopSimulation(); }

    // Draws the view at its canvas's size and returns the picture.
    wxImage Rendered()
    {
        const wxSize size = view->GetCanvas()->GetClientSize();
        wxBitmap bitmap(size);
        wxMemoryDC dc(bitmap);
        view->Render(dc, size);
        dc.SelectObject(wxNullBitmap);
        return bitmap.ConvertToImage();
    }
    void ClickAt(const Coord2D& machine)
    {
        Rendered(); // the layout the click is read with
        const wxPoint at = view->CanvasPoint(machine);
        wxMouseEvent click(wxEVT_LEFT_DOWN);
        click.SetPosition(at);
        click.SetEventObject(view->GetCanvas());
        view->GetCanvas()->ProcessWindowEvent(click);
    }
    void Press(wxButton* button)
    {
        wxCommandEvent event(wxEVT_BUTTON, button->GetId());
        event.SetEventObject(button);
        button->ProcessWindowEvent(event);
    }
    // The strongest blue round the point, against the red in it.
    bool DrawnIn(const wxImage& picture, const Coord2D& machine, const wxColour& colour)
    {
        const wxPoint at = view->CanvasPoint(machine);
        for (int y = at.y - 2; y <= at.y + 2; ++y) {
            for (int x = at.x - 2; x <= at.x + 2; ++x) {
                if (x < 0 || y < 0 || x >= picture.GetWidth() || y >= picture.GetHeight())
                    continue;
                const int r = picture.GetRed(x, y), g = picture.GetGreen(x, y), b = picture.GetBlue(x, y);
                if (std::abs(r - colour.Red()) < 60 && std::abs(g - colour.Green()) < 60 &&
                    std::abs(b - colour.Blue()) < 60)
                    return true;
            }
        }
        return false;
    }

    tracewiseFrame* frame = nullptr;
    DrawingView* view = nullptr;
    const wxColour kept{20, 60, 160};
    const wxColour selected{230, 110, 0};
};

} // namespace

TEST_F(DrawingPane, KeptOutlinesAreDrawnAndAClickSelectsOneAndStatesItsSize)
{
    ASSERT_GT(view->GetCanvas()->GetClientSize().x, 100);
    wxImage picture = Rendered();
    EXPECT_TRUE(DrawnIn(picture, Coord2D(5, 0), kept)) << "the small square's lower side";
    EXPECT_TRUE(DrawnIn(picture, Coord2D(50, 10), kept)) << "the large square's right side";
    EXPECT_FALSE(DrawnIn(picture, Coord2D(40, 10), kept)) << "inside the large square";
    EXPECT_TRUE(view->GetSelectionText().Contains("2 outlines"));

    ClickAt(Coord2D(50, 10));
    EXPECT_EQ(view->GetSelection(), 1);
    EXPECT_TRUE(view->GetDeleteButton()->IsEnabled());
    const wxString text = view->GetSelectionText();
    EXPECT_TRUE(text.Contains("Outline 2: 20 mm x 20 mm")) << text;
    EXPECT_TRUE(text.Contains("perimeter 80 mm")) << text;
    EXPECT_TRUE(text.Contains("area 400 mm")) << text;
    picture = Rendered();
    EXPECT_TRUE(DrawnIn(picture, Coord2D(50, 10), selected));
    EXPECT_TRUE(DrawnIn(picture, Coord2D(5, 0), kept));

    ClickAt(Coord2D(20, 5)); // between the outlines
    EXPECT_EQ(view->GetSelection(), -1);
    EXPECT_FALSE(view->GetDeleteButton()->IsEnabled());
}

TEST_F(DrawingPane, DeleteTakesTheSelectedOutlineOutAndUndoPutsItBack)
{
    EXPECT_FALSE(view->GetUndoButton()->IsEnabled());
    ClickAt(Coord2D(0, 5));
    ASSERT_EQ(view->GetSelection(), 0);
    Press(view->GetDeleteButton());
    ASSERT_EQ(frame->GetDrawingCount(), 1);
    EXPECT_EQ(frame->GetDrawing().Get(0)->GetPoint(0)->x, 30) << "the other outline stays";
    EXPECT_EQ(view->GetSelection(), -1);
    EXPECT_TRUE(view->GetUndoButton()->IsEnabled());
    EXPECT_FALSE(DrawnIn(Rendered(), Coord2D(5, 0), kept));
    // What is deleted is gone from the recovery file too.
    GrowArray<PointData> recovered;
    recovered.owns = true;
    std::string error;
    ASSERT_TRUE(frame->GetRecovery().Restore(recovered, error)) << error;
    EXPECT_EQ(recovered.GetCount(), 1);

    Press(view->GetUndoButton());
    ASSERT_EQ(frame->GetDrawingCount(), 2);
    EXPECT_EQ(frame->GetDrawing().Get(0)->GetPoint(0)->x, 0) << "back in its place";
    EXPECT_EQ(view->GetSelection(), 0);
    EXPECT_FALSE(view->GetUndoButton()->IsEnabled()) << "one delete, one undo";
    EXPECT_TRUE(DrawnIn(Rendered(), Coord2D(5, 0), selected));

    // The Delete key does what the button does; a clear forgets the undo.
    wxKeyEvent key(wxEVT_KEY_DOWN);
    key.m_keyCode = WXK_DELETE;
    key.SetEventObject(view->GetCanvas());
    view->GetCanvas()->ProcessWindowEvent(key);
    EXPECT_EQ(frame->GetDrawingCount(), 1);
    frame->ClearDrawing();
    EXPECT_FALSE(view->GetUndoButton()->IsEnabled());
    EXPECT_TRUE(view->GetSelectionText().Contains("No outlines kept yet"));
}

TEST_F(DrawingPane, TheCameraSFieldOfViewIsFramedWhereTheMachineIs)
{
    const wxColour camera(30, 150, 60);
    // The calibration says 8 pixels a unit: a 640 x 480 picture sees 80 x 60
    // units round the machine's position (0, 0), turned by the stored angle 0.
    ASSERT_TRUE(PumpUntil([this] { return frame->GetVideoThread()->GetLiveDrawing().Take().hasView; }, 5000));
    PumpEvents(2 * DrawingView::REFRESH_MS);
    const wxImage picture = Rendered();
    EXPECT_TRUE(DrawnIn(picture, Coord2D(-40, 10), camera) || DrawnIn(picture, Coord2D(-40, 12), camera))
        << "the frame's left side";
    EXPECT_TRUE(DrawnIn(picture, Coord2D(-20, 30), camera) || DrawnIn(picture, Coord2D(-22, 30), camera))
        << "its top";
    EXPECT_FALSE(DrawnIn(picture, Coord2D(-20, 20), camera)) << "inside it";
}

TEST_F(DrawingFlow, ARememberedOffsetGrowsEveryOutlineInTheSavedFile)
{
    wxConfigBase::Get()->Write(SAVE_OFFSET_ON_KEY, true);
    wxConfigBase::Get()->Write(SAVE_OFFSET_KEY, 1.0);
    frame->AddToDrawing(Square(10));
    const wxString path = folder + "/grown.dxf";
    AnswerSaveWith(path);
    Choose(frame->GetSaveItem());
    wxFile file(path);
    ASSERT_TRUE(file.IsOpened());
    wxString text;
    file.ReadAll(&text);
    GrowArray<PointData> saved;
    saved.owns = true;
    std::string error;
    ASSERT_TRUE(ReadDxfOutlines(text.utf8_string(), saved, error)) << error;
    ASSERT_EQ(saved.GetCount(), 1);
    // The 10 x 10 square, one unit wider all round with rounded corners.
    EXPECT_NEAR(Area(ShapeOf(*saved.Get(0))), 100 + 40 + M_PI, 1e-3);
    EXPECT_TRUE(Logged("Saved with every outline grown by 1 mm"));
    EXPECT_EQ(frame->GetDrawingCount(), 0);
    wxConfigBase::Get()->Write(SAVE_OFFSET_ON_KEY, false);
}
