// The drawing pane: kept outlines drawn, selected, deleted and brought back,
// and the camera's field of view framed.
#include <algorithm>
#include <cstdlib>

#include <gtest/gtest.h>
#include <wx/button.h>
#include <wx/dcmemory.h>

#include "controls/DrawingView.h"
#include "app/tracewiseFrame.h"
#include "tests/support/GuiTestSupport.h"
#include "tests/support/TestOutlines.h"
#include "video/VideoThread.h"

namespace {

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
        // The window manager sizes the window, and the panes follow, in their own time.
        ASSERT_TRUE(PumpUntil([this] {
            const wxSize size = view->GetCanvas()->GetClientSize();
            return size.x > 100 && size.y > 100;
        }, 10000));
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
    // Whether the colour is drawn round the point. A thin line that falls
    // between two rows of pixels is drawn in both at part strength: a pixel
    // counts when it is the colour blended with the white paper, by the same
    // share in every channel (a grey is not).
    bool DrawnIn(const wxImage& picture, const Coord2D& machine, const wxColour& colour)
    {
        const wxPoint at = view->CanvasPoint(machine);
        const int channels[3] = {colour.Red(), colour.Green(), colour.Blue()};
        auto blend = [&channels](const int pixel[3]) {
            double low = 2, high = -1;
            for (int i = 0; i < 3; ++i) {
                if (255 - channels[i] < 50)
                    continue;
                const double share = (255.0 - pixel[i]) / (255.0 - channels[i]);
                low = std::min(low, share);
                high = std::max(high, share);
            }
            return low >= 0.35 && high <= 1.25 && high - low <= 0.2;
        };
        for (int y = at.y - 2; y <= at.y + 2; ++y) {
            for (int x = at.x - 2; x <= at.x + 2; ++x) {
                if (x < 0 || y < 0 || x >= picture.GetWidth() || y >= picture.GetHeight())
                    continue;
                const int pixel[3] = {picture.GetRed(x, y), picture.GetGreen(x, y), picture.GetBlue(x, y)};
                if (blend(pixel))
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
    // With outlines kept, the view fits them and the camera's place.
    wxImage picture = Rendered();
    const wxPoint centre = view->CanvasPoint(Coord2D(0, 0));
    EXPECT_TRUE(wxRect(view->GetCanvas()->GetClientSize()).Contains(centre));
    EXPECT_TRUE(DrawnIn(picture, Coord2D(50, 10), kept)) << "the outlines still fill the view";

    // With nothing kept, it fits the camera's whole frame, drawn dashed:
    // most of the points along a side find it, none inside.
    frame->ClearDrawing();
    picture = Rendered();
    auto seenAlong = [&](const Coord2D& from, const Coord2D& to) {
        int seen = 0;
        for (int k = 0; k <= 20; ++k) {
            const double t = k / 20.0;
            seen += DrawnIn(picture, Coord2D(from.x + (to.x - from.x) * t, from.y + (to.y - from.y) * t), camera);
        }
        return seen;
    };
    EXPECT_GE(seenAlong(Coord2D(-40, -25), Coord2D(-40, 25)), 10) << "the frame's left side";
    EXPECT_GE(seenAlong(Coord2D(-35, 30), Coord2D(35, 30)), 10) << "its top";
    EXPECT_EQ(seenAlong(Coord2D(-30, 20), Coord2D(30, -20)), 0) << "inside it";
}

TEST_F(DrawingPane, AHoleIsDrawnAsAHoleOfItsPartWhichStatesItsAreaLessItsHoles)
{
    // A clockwise square in the large square is a hole of it.
    auto* hole = new PointData();
    for (const Coord2D& p : {Coord2D(35, 5), Coord2D(35, 15), Coord2D(45, 15), Coord2D(45, 5)})
        hole->Append(p);
    hole->closed = true;
    frame->AddToDrawing(hole);
    ASSERT_EQ(frame->GetDrawingCount(), 2) << "the hole joined its part";

    const wxImage picture = Rendered();
    auto colourAt = [&](const Coord2D& machine) {
        const wxPoint at = view->CanvasPoint(machine);
        return wxColour(picture.GetRed(at.x, at.y), picture.GetGreen(at.x, at.y), picture.GetBlue(at.x, at.y));
    };
    EXPECT_EQ(colourAt(Coord2D(40, 10)), *wxWHITE) << "the hole shows the paper";
    EXPECT_NE(colourAt(Coord2D(32, 2)), *wxWHITE) << "the part round it is tinted";
    EXPECT_TRUE(DrawnIn(picture, Coord2D(35, 10), kept)) << "the hole's edge";

    ClickAt(Coord2D(45, 10)); // on the hole's edge
    ASSERT_EQ(view->GetSelection(), 1) << "a click on a hole picks its part";
    const wxString text = view->GetSelectionText();
    EXPECT_TRUE(text.Contains("Outline 2: 20 mm x 20 mm")) << text;
    EXPECT_TRUE(text.Contains("area 300 mm")) << text;
    EXPECT_TRUE(text.Contains("holes: 1")) << text;
    EXPECT_TRUE(view->GetFindHolesButton()->IsEnabled());

    // A hole with no part round it is no part to look for holes in.
    auto* lone = new PointData();
    for (const Coord2D& p : {Coord2D(100, 0), Coord2D(100, 10), Coord2D(110, 10), Coord2D(110, 0)})
        lone->Append(p);
    lone->closed = true;
    frame->AddToDrawing(lone);
    ASSERT_EQ(frame->GetDrawingCount(), 3);
    ClickAt(Coord2D(105, 10));
    ASSERT_EQ(view->GetSelection(), 2);
    EXPECT_FALSE(view->GetFindHolesButton()->IsEnabled());
    EXPECT_FALSE(view->GetSelectionText().Contains("holes:"));
}

TEST_F(DrawingPane, SelectingAnOutlineMovesNoButtonUnderThePointer)
{
    const wxPoint before = view->GetDeleteButton()->GetPosition();
    const wxPoint findBefore = view->GetFindHolesButton()->GetPosition();
    ClickAt(Coord2D(50, 10));
    ASSERT_EQ(view->GetSelection(), 1);
    EXPECT_GE(view->GetSelectionText().Freq('\n'), 1) << "the selection's text takes more lines";
    EXPECT_EQ(view->GetDeleteButton()->GetPosition(), before);
    EXPECT_EQ(view->GetFindHolesButton()->GetPosition(), findBefore);
}
