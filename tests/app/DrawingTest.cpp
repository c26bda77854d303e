// Keeping a traced outline and saving the drawing, as DXF, as SVG and grown
// by an offset.
#include <cmath>
#include <string>

#include <gtest/gtest.h>
#include <wx/config.h>
#include <wx/file.h>
#include <wx/filename.h>
#include <wx/menu.h>
#include <wx/textctrl.h>

#include "drawing/DxfReader.h"
#include "drawing/SaveOffsetChoice.h"
#include "app/tracewiseFrame.h"
#include "tests/support/GuiTestSupport.h"
#include "tests/support/TestOutlines.h"
#include "geometry/OutlineShape.h"
#include "video/VideoEvents.h"
#include "video/VideoThread.h"

namespace {

// Gives each test a running simulation and a folder to save in. FinishTrace imitates the end of a
// trace, Choose a menu command and AnswerSaveWith the file dialog, so the tests need neither a
// real trace nor a real file question.
class DrawingFlow : public testing::Test
{
protected:
    void SetUp() override
    {
        // A stored scale makes the program start out calibrated.
        frame = StartSimulation("[Calibration]\nScale=8\n");
        ASSERT_NE(frame, nullptr);
        thread = frame->GetVideoThread();
        folder = TestUserDir() + "drawings";
        // 493 is octal 755: full access for the owner, reading and entering for the others.
        wxFileName::Mkdir(folder, 493, wxPATH_MKDIR_FULL);
    }
    void TearDown() override { StopSimulation(); }

    // A traced outline as the edge follower leaves it, then its job's end.
    void FinishTrace(int points, int result = 3)
    {
        PointData* outline = thread->GetOutline();
        ASSERT_NE(outline, nullptr);
        // The thread's outline is reused, so the points of an earlier call are dropped first.
        outline->Reset();
        // The points zigzag between y 0 and 1 in steps of 0.1 along x; point 3, for example, lies
        // at (0.3, 1.0).
        for (int i = 0; i < points; ++i)
            outline->Append(Coord2D(i * 0.1, (i % 2) * 1.0));
        outline->closed = true;
        wxCommandEvent done(JOB_DONE_EVENT, 0);
        // The result decides what the frame does: 3 offers the outline for keeping, 2 is the end
        // of a calibration, and 1 reports a failed trace.
        done.SetInt(result);
        // The event is handled before this call returns, so the caller can check dialogs and
        // drawing at once.
        frame->ProcessWindowEvent(done);
    }
    void Choose(wxMenuItem* item)
    {
        // The command goes straight to the frame without opening a menu, so a test that cares
        // whether the item is enabled must check that itself.
        wxCommandEvent event(wxEVT_MENU, item->GetId());
        event.SetEventObject(frame);
        frame->ProcessWindowEvent(event);
    }
    bool Logged(const wxString& text) { return frame->GetLogControl()->GetValue().Contains(text); }
    // Answers the save question with a path, or cancels it with an empty one.
    void AnswerSaveWith(const wxString& path)
    {
        // The chooser stays set for later saves and captures the fixture, whose counter shows how
        // often a path was asked for.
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
    // The end of a trace, its question included, must not leave the video thread paused.
    EXPECT_FALSE(thread->paused.load());

    const wxString path = folder + "/part.dxf";
    {
        DialogRecorder dialogs(wxID_OK);
        AnswerSaveWith(path);
        Choose(frame->GetSaveItem());
        EXPECT_EQ(saveQuestions, 1);
        // A successful save shows no message; the recorder would have caught one.
        EXPECT_TRUE(dialogs.messages.empty());
    }
    EXPECT_TRUE(wxFileName::FileExists(path));
    // Saving empties the drawing, which in turn disables the save command.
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
    // Even with 50 usable points a failed trace offers nothing to keep: the only message is the
    // failure.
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
    // An empty path makes the chooser return false, as a cancelled file dialog does.
    AnswerSaveWith("");
    Choose(frame->GetSaveItem());
    EXPECT_EQ(frame->GetDrawingCount(), 1);
    EXPECT_TRUE(frame->GetSaveItem()->IsEnabled());

    // A folder that does not exist cannot take the file.
    {
        DialogRecorder dialogs(wxID_OK);
        // SetUp creates only the drawings folder, so opening a file below "missing" fails.
        AnswerSaveWith(folder + "/missing/part.dxf");
        Choose(frame->GetSaveItem());
        ASSERT_EQ(dialogs.messages.size(), 1u);
        EXPECT_TRUE(dialogs.messages[0].StartsWith("Unable to open file. Is it write protected?"));
        EXPECT_TRUE(dialogs.messages[0].Contains("missing/part.dxf"));
        EXPECT_EQ(dialogs.captions[0], "Error");
    }
    EXPECT_EQ(frame->GetDrawingCount(), 1);
    EXPECT_TRUE(frame->GetSaveItem()->IsEnabled());
    // The log shows that the drawing was not cleared at any time, beyond the count being right at
    // the end.
    EXPECT_FALSE(Logged("All outlines cleared"));

    Choose(frame->GetClearItem());
    EXPECT_EQ(frame->GetDrawingCount(), 0);
    EXPECT_FALSE(frame->GetSaveItem()->IsEnabled());
}

TEST_F(DrawingFlow, SaveAsSvgWritesAPictureAndEmptiesTheDrawing)
{
    // With an empty drawing there is nothing to save as a picture either.
    EXPECT_FALSE(frame->GetSaveSvgItem()->IsEnabled());
    {
        DialogRecorder yes(wxID_YES);
        FinishTrace(50);
    }
    ASSERT_TRUE(frame->GetSaveSvgItem()->IsEnabled());
    // The path has no ending, yet the file is looked for as part.svg, so saving has to add it.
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

TEST_F(DrawingFlow, ARememberedOffsetGrowsEveryOutlineInTheSavedFile)
{
    // The offset is put straight into the program's configuration, where the save has to find it
    // without asking.
    wxConfigBase::Get()->Write(SAVE_OFFSET_ON_KEY, true);
    wxConfigBase::Get()->Write(SAVE_OFFSET_KEY, 1.0);
    // The 10 by 10 square has an area of 100. Growing it by 1 adds a 10 by 1 strip on each of four
    // sides, 40 in all, and four quarter circles of radius 1 at the corners, together pi: about
    // 143.14.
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
    // The file is read back into outlines, so the check is on the geometry and not on the text.
    ASSERT_TRUE(ReadDxfOutlines(text.utf8_string(), saved, error)) << error;
    ASSERT_EQ(saved.GetCount(), 1);
    // The 10 x 10 square, one unit wider all round with rounded corners.
    EXPECT_NEAR(Area(ShapeOf(*saved.Get(0))), 100 + 40 + M_PI, 1e-3);
    EXPECT_TRUE(Logged("Saved with every outline grown by 1 mm"));
    EXPECT_EQ(frame->GetDrawingCount(), 0);
    // The configuration is shared through wxConfigBase::Get, so the offset is switched off again
    // once the test is through.
    wxConfigBase::Get()->Write(SAVE_OFFSET_ON_KEY, false);
}
