// The drawing pane: every kept outline in machine coordinates at a readable
// scale, with a scale bar and the machine's axes, the outline being traced
// and the camera's field of view as a frame. A click selects an outline,
// whose size the pane states; "Delete" takes it out of the drawing,
// "Undo delete" puts it back, and "Find holes" looks for the holes of the
// part selected.
#pragma once

#include <functional>
#include <vector>

#include <wx/panel.h>
#include <wx/timer.h>

#include "controls/DrawingLayout.h"
#include "util/GrowArray.h"
#include "geometry/OutlineShape.h"
#include "geometry/PointData.h"
#include "video/LiveDrawing.h"

class wxButton;
class wxDC;
class wxStaticText;

class DrawingView : public wxPanel
{
public:
    // What the view asks of the window that owns the drawing.
    struct Owner
    {
        std::function<void(int index)> deleteOutline;
        std::function<bool()> canUndoDelete;
        std::function<void()> undoDelete;
        // "Find holes" on the selected part.
        std::function<void(int index)> findHoles;
        // The video thread's live state; an empty snapshot without one.
        std::function<LiveDrawing::Snapshot()> live;
    };

    DrawingView(wxWindow* parent, const GrowArray<PointData>& drawing, Owner owner);

    // The drawing changed: shapes, selection and buttons follow it.
    void DrawingChanged();
    // The video thread is going: the view asks it for nothing more.
    void StopLive();
    // Selects outline index (-1: none).
    void Select(int index);
    int GetSelection() const { return selection; }
    wxString GetSelectionText() const;
    wxButton* GetDeleteButton() const { return deleteButton; }
    wxButton* GetUndoButton() const { return undoButton; }
    wxButton* GetFindHolesButton() const { return findHolesButton; }
    wxPanel* GetCanvas() const { return canvas; }
    // Where machine point p is on the canvas as last drawn.
    wxPoint CanvasPoint(const Coord2D& p) const;
    // Draws the view at the canvas's size (the paint handler, and tests that
    // look at the pixels).
    void Render(wxDC& dc, const wxSize& size);

    static constexpr int REFRESH_MS = 100;
    static constexpr int PICK_PIXELS = 6;

private:
    void OnPaint(wxPaintEvent& event);
    void OnClick(wxMouseEvent& event);
    void OnKey(wxKeyEvent& event);
    void OnTimer(wxTimerEvent& event);
    void UpdateControls();
    // The contour's screen points, arcs as chords a few pixels long.
    std::vector<wxPoint> CanvasPoints(const OutlineShape& shape) const;
    // A part tinted where it is solid, its outline and holes stroked.
    void DrawPart(wxDC& dc, size_t part, bool selected) const;
    void DrawAxes(wxDC& dc) const;
    void DrawScaleBar(wxDC& dc) const;

    const GrowArray<PointData>& drawing;
    Owner owner;
    // Each part's contours: its outline first, then its holes.
    std::vector<std::vector<OutlineShape>> parts;
    int selection = -1;
    LiveDrawing::Snapshot live;
    DrawingLayout layout;

    wxPanel* canvas = nullptr;
    wxStaticText* info = nullptr;
    wxString shownText; // the info's text before wrapping
    int wrapWidth = 0;
    wxButton* deleteButton = nullptr;
    wxButton* undoButton = nullptr;
    wxButton* findHolesButton = nullptr;
    wxTimer timer;
};
