/*
 * Copies the drawing's contours into shapes, paints them fitted to the canvas and turns clicks and
 * keys into a selection and into calls to the owner's callbacks. The owner has to call
 * DrawingChanged after it changes the drawing, because painting uses the copies while the area in
 * the info text is read from the drawing by the same index. Render computes the layout that
 * CanvasPoint and OnClick then use. A timer polls the live snapshot and repaints when its version
 * changes, until StopLive ends the polling.
 */
#include "controls/DrawingView.h"

#include <algorithm>
#include <cmath>

#include <wx/button.h>
#include <wx/dcbuffer.h>
#include <wx/dcgraph.h>
#include <wx/sizer.h>
#include <wx/wrapsizer.h>
#include <wx/stattext.h>

#include "units/UnitTrans.h"
#include "geometry/OutlineFit.h"
#include "geometry/PartContours.h"

namespace {

constexpr int MARGIN = 24;
const wxColour PAPER(255, 255, 255);
const wxColour KEPT(20, 60, 160);
const wxColour SELECTED(230, 110, 0);
const wxColour KEPT_FILL(226, 233, 248);
const wxColour SELECTED_FILL(252, 232, 212);
const wxColour TRACING(210, 30, 30);
const wxColour CAMERA(30, 150, 60);
const wxColour AXES(150, 150, 150);
const wxColour TEXT(60, 60, 60);

wxPoint Rounded(const Coord2D& p)
{
    return wxPoint(static_cast<int>(std::lround(p.x)), static_cast<int>(std::lround(p.y)));
}

} // namespace

// The drawing is held by reference, so it must outlive the view; the callbacks are moved into the
// member.
DrawingView::DrawingView(wxWindow* parent, const GrowArray<PointData>& drawing, Owner owner)
    : wxPanel(parent, wxID_ANY), drawing(drawing), owner(std::move(owner)), timer(this)
{
    info = new wxStaticText(this, wxID_ANY, wxEmptyString);
    // Room for a selected part's three lines from the start: the click that
    // selects must not move "Delete" under the pointer.
    info->SetMinSize(wxSize(-1, 3 * info->GetCharHeight()));
    deleteButton = new wxButton(this, wxID_ANY, _("Delete"));
    undoButton = new wxButton(this, wxID_ANY, _("Undo delete"));
    findHolesButton = new wxButton(this, wxID_ANY, _("Find holes"));
    // Keys have to reach the canvas for OnKey, and the fitted scale changes with the size, so a
    // resize repaints it whole.
    canvas = new wxPanel(this, wxID_ANY, wxDefaultPosition, wxSize(240, 180), wxWANTS_CHARS | wxFULL_REPAINT_ON_RESIZE);
    // wxAutoBufferedPaintDC in OnPaint requires this background style.
    canvas->SetBackgroundStyle(wxBG_STYLE_PAINT);

    // The buttons wrap onto a second row where a language's labels do not
    // fit side by side.
    auto* buttons = new wxWrapSizer(wxHORIZONTAL);
    buttons->Add(deleteButton, 0, wxRIGHT | wxBOTTOM, 4);
    buttons->Add(undoButton, 0, wxRIGHT | wxBOTTOM, 4);
    buttons->Add(findHolesButton, 0, wxBOTTOM, 4);
    auto* column = new wxBoxSizer(wxVERTICAL);
    column->Add(info, 0, wxEXPAND | wxALL, 4);
    column->Add(buttons, 0, wxEXPAND | wxLEFT | wxRIGHT, 4);
    column->Add(canvas, 1, wxEXPAND);
    SetSizer(column);

    canvas->Bind(wxEVT_PAINT, &DrawingView::OnPaint, this);
    canvas->Bind(wxEVT_LEFT_DOWN, &DrawingView::OnClick, this);
    canvas->Bind(wxEVT_KEY_DOWN, &DrawingView::OnKey, this);
    // this->owner is the member; a plain owner would name the constructor's parameter, which has
    // been moved from.
    deleteButton->Bind(wxEVT_BUTTON, [this](wxCommandEvent&) {
        if (selection >= 0 && this->owner.deleteOutline)
            this->owner.deleteOutline(selection);
    });
    undoButton->Bind(wxEVT_BUTTON, [this](wxCommandEvent&) {
        if (this->owner.undoDelete)
            this->owner.undoDelete();
    });
    findHolesButton->Bind(wxEVT_BUTTON, [this](wxCommandEvent&) {
        if (selection >= 0 && this->owner.findHoles)
            this->owner.findHoles(selection);
    });
    Bind(wxEVT_TIMER, &DrawingView::OnTimer, this);
    // A new width needs the text wrapped again; Skip leaves the sizer layout to the panel's own
    // handler.
    Bind(wxEVT_SIZE, [this](wxSizeEvent& event) {
        UpdateControls();
        event.Skip();
    });
    timer.Start(REFRESH_MS);
    DrawingChanged();
}

void DrawingView::DrawingChanged()
{
    // Entry i of parts mirrors entry i of the drawing, so one index serves the selection, the
    // callbacks and PartArea.
    parts.clear();
    for (int i = 0; i < drawing.GetCount(); ++i) {
        const PointData& part = *drawing.Get(i);
        parts.push_back({ShapeOf(part)});
        for (int h = 0; h < part.holes.GetCount(); ++h)
            parts.back().push_back(ShapeOf(*part.holes.Get(h)));
    }
    // The selection is an index, not a part: with three parts and 2 selected, losing one clears
    // it, while removing part 0 with 0 selected leaves the next part selected.
    if (selection >= static_cast<int>(parts.size()))
        selection = -1;
    UpdateControls();
    canvas->Refresh();
}

void DrawingView::StopLive()
{
    // With the callback cleared as well, a timer event already queued finds nothing to ask and
    // returns.
    timer.Stop();
    owner.live = nullptr;
    live = LiveDrawing::Snapshot();
}

void DrawingView::Select(int index)
{
    // Keeps selection either -1 or a valid index of parts, which the unchecked accesses elsewhere
    // rely on.
    selection = index >= 0 && index < static_cast<int>(parts.size()) ? index : -1;
    UpdateControls();
    canvas->Refresh();
}

wxString DrawingView::GetSelectionText() const
{
    if (parts.empty())
        return _("No outlines kept yet");
    if (selection < 0)
        return wxString::Format(_("%d outlines: click one to select it"), static_cast<int>(parts.size()));
    const OutlineShape& shape = parts[selection].front();
    Extents extents;
    extents.Add(shape);
    const cUnitTrans& lengths = GetUnitTrans(UNIT_LENGTH);
    // factor is the unit's size in machine units; the area below is divided by it twice, so with
    // 25.4 an area of 645.16 becomes 1.
    const UnitEntry& unit = lengths.GetEntry(lengths.GetUnit());
    const int holes = static_cast<int>(parts[selection].size()) - 1;
    // A part's area is what is left of it round its holes.
    const wxString area = FormatNumber(PartArea(*drawing.Get(selection)) / (unit.factor * unit.factor),
                                       lengths.GetDecimalPoint(), unit.decimals) +
                          " " + lengths.GetUnitName() + wxString::FromUTF8("\xC2\xB2");
    const wxString size = wxString::Format(_("Outline %d: %s x %s\nperimeter %s, area %s"), selection + 1,
                                           lengths.ToString(extents.Width(), true),
                                           lengths.ToString(extents.Height(), true),
                                           lengths.ToString(Perimeter(shape), true), area);
    if (holes == 0)
        return size;
    return size + wxString::Format(_(", holes: %d"), holes);
}

void DrawingView::UpdateControls()
{
    // shownText holds the text before Wrap breaks it into lines; comparing with the label instead
    // could relabel and lay out the pane needlessly.
    const wxString text = GetSelectionText();
    if (shownText != text || wrapWidth != GetClientSize().x) {
        // Wrapped to the pane, whose width the user sets.
        shownText = text;
        wrapWidth = GetClientSize().x;
        info->SetLabel(text);
        // 8 is the border of 4 on both sides; the floor of 80 keeps the width positive while the
        // pane has no real size yet, as Wrap takes a negative width as no wrapping.
        info->Wrap(std::max(80, wrapWidth - 8));
        Layout();
    }
    deleteButton->Enable(selection >= 0);
    // Only a part's outline has an inside to look over.
    findHolesButton->Enable(selection >= 0 && !IsHole(parts[static_cast<size_t>(selection)].front()) &&
                            parts[static_cast<size_t>(selection)].front().closed);
    undoButton->Enable(owner.canUndoDelete && owner.canUndoDelete());
}

wxPoint DrawingView::CanvasPoint(const Coord2D& p) const
{
    return Rounded(layout.ToScreen(p));
}

void DrawingView::OnTimer(wxTimerEvent&)
{
    // A hidden canvas leaves live.version as it was, so a change made meanwhile is still picked up
    // on the first tick after it is shown.
    if (!owner.live || !canvas->IsShownOnScreen())
        return;
    LiveDrawing::Snapshot now = owner.live();
    if (now.version == live.version)
        return;
    live = std::move(now);
    canvas->Refresh();
}

void DrawingView::OnPaint(wxPaintEvent&)
{
    wxAutoBufferedPaintDC paint(canvas);
    wxGCDC dc(paint);
    Render(dc, canvas->GetClientSize());
}

void DrawingView::Render(wxDC& dc, const wxSize& size)
{
    Extents shown;
    for (const auto& part : parts)
        shown.Add(part.front());
    for (const Coord2D& p : live.trace)
        shown.Add(p);
    // Where the camera is stays in view; its frame, which an uncalibrated
    // camera makes hundreds of units wide, may reach past the edges.
    if (live.hasView) {
        // Corners 0 and 2 lie opposite each other: (0, 0) and (40, 30) give the centre (20, 15).
        shown.Add(Coord2D((live.view[0].x + live.view[2].x) / 2, (live.view[0].y + live.view[2].y) / 2));
        if (parts.empty() && live.trace.empty()) {
            for (const Coord2D& corner : live.view)
                shown.Add(corner);
        }
    }
    // Everything drawn below goes through this layout, so it has to be set first; it stays for the
    // next click.
    layout = FitLayout(shown, size.x, size.y, MARGIN);

    dc.SetBackground(wxBrush(PAPER));
    dc.Clear();
    DrawAxes(dc);
    for (size_t i = 0; i < parts.size(); ++i)
        DrawPart(dc, i, static_cast<int>(i) == selection);
    dc.SetBrush(*wxTRANSPARENT_BRUSH);
    if (live.trace.size() >= 2) {
        std::vector<wxPoint> points;
        for (const Coord2D& p : live.trace)
            points.push_back(CanvasPoint(p));
        dc.SetPen(wxPen(TRACING, 2));
        dc.DrawLines(static_cast<int>(points.size()), points.data());
    }
    if (live.hasView) {
        // The fifth point repeats the first, since 4 % 4 is 0, and closes the frame.
        wxPoint corners[5];
        for (int i = 0; i < 5; ++i)
            corners[i] = CanvasPoint(live.view[i % 4]);
        dc.SetPen(wxPen(CAMERA, 1, wxPENSTYLE_SHORT_DASH));
        dc.DrawLines(5, corners);
    }
    DrawScaleBar(dc);
}

void DrawingView::DrawPart(wxDC& dc, size_t part, bool selected) const
{
    const std::vector<OutlineShape>& contours = parts[part];
    std::vector<std::vector<wxPoint>> outlines;
    for (const OutlineShape& contour : contours) {
        // A contour with fewer than two vertices has no line to draw, and CanvasPoints reads
        // vertex 0 without a check.
        if (contour.vertices.size() >= 2)
            outlines.push_back(CanvasPoints(contour));
    }
    if (outlines.empty())
        return;
    // The solid part tinted: by the even-odd rule its holes stay paper.
    if (contours.front().closed) {
        // The contours go into one run of points split by counts: an outline and a hole of five
        // points each give counts of 5 and 5 over ten points.
        std::vector<int> counts;
        std::vector<wxPoint> points;
        for (const auto& outline : outlines) {
            counts.push_back(static_cast<int>(outline.size()));
            points.insert(points.end(), outline.begin(), outline.end());
        }
        dc.SetPen(*wxTRANSPARENT_PEN);
        dc.SetBrush(wxBrush(selected ? SELECTED_FILL : KEPT_FILL));
        // (A graphics context draws a poly-polygon of two or more only.)
        if (counts.size() == 1)
            dc.DrawPolygon(counts[0], points.data(), 0, 0, wxODDEVEN_RULE);
        else
            dc.DrawPolyPolygon(static_cast<int>(counts.size()), counts.data(), points.data(), 0, 0,
                               wxODDEVEN_RULE);
    }
    // The lines go over the tint, so the fill cannot cover half their width.
    dc.SetBrush(*wxTRANSPARENT_BRUSH);
    dc.SetPen(wxPen(selected ? SELECTED : KEPT, selected ? 3 : 2));
    for (const auto& outline : outlines)
        dc.DrawLines(static_cast<int>(outline.size()), outline.data());
}

std::vector<wxPoint> DrawingView::CanvasPoints(const OutlineShape& shape) const
{
    std::vector<wxPoint> points{CanvasPoint(shape.vertices[0])};
    for (int i = 0; i < shape.SegmentCount(); ++i) {
        const Coord2D& a = shape.vertices[i];
        const Coord2D b = shape.SegmentEnd(i);
        if (shape.bulges[i] != 0) {
            // An arc as short chords, a few pixels each.
            const double pixels = SegmentLength(a, b, shape.bulges[i]) * layout.pixelsPerUnit;
            // An arc of 90 pixels gets 30 chords and one of 10 pixels the minimum of 8; 720 bounds
            // the number of points for a very long arc.
            const int steps = std::clamp(static_cast<int>(pixels / 3), 8, 720);
            for (int k = 1; k < steps; ++k)
                points.push_back(CanvasPoint(PointOnSegment(a, b, shape.bulges[i], static_cast<double>(k) / steps)));
        }
        points.push_back(CanvasPoint(b));
    }
    return points;
}

void DrawingView::DrawAxes(wxDC& dc) const
{
    // The machine's axes through its origin, where that is in view.
    const wxPoint origin = CanvasPoint(Coord2D(0, 0));
    dc.SetPen(wxPen(AXES, 1, wxPENSTYLE_DOT));
    if (origin.y >= 0 && origin.y < layout.height)
        dc.DrawLine(0, origin.y, layout.width, origin.y);
    if (origin.x >= 0 && origin.x < layout.width)
        dc.DrawLine(origin.x, 0, origin.x, layout.height);
    // And which way they run, in the top left corner.
    const wxPoint corner(12, 48);
    dc.SetPen(wxPen(AXES, 2));
    dc.DrawLine(corner, corner + wxPoint(28, 0));
    dc.DrawLine(corner, corner - wxPoint(0, 28));
    dc.SetTextForeground(TEXT);
    dc.SetFont(GetFont());
    dc.DrawText("X", corner + wxPoint(31, -8));
    dc.DrawText("Y", corner - wxPoint(4, 28 + dc.GetCharHeight()));
}

void DrawingView::DrawScaleBar(wxDC& dc) const
{
    const cUnitTrans& lengths = GetUnitTrans(UNIT_LENGTH);
    const UnitEntry& unit = lengths.GetEntry(lengths.GetUnit());
    const double units = ScaleBarUnits(layout.pixelsPerUnit, unit.factor, layout.width / 3.0);
    if (units <= 0)
        return;
    // Back from display units to pixels: with 2 pixels per unit, a factor of 25.4 and a 600 pixel
    // view, the bar is 2 units and 101.6 pixels long, rounded to 102.
    const int length = static_cast<int>(std::lround(units * unit.factor * layout.pixelsPerUnit));
    const wxPoint left(12, layout.height - 12);
    dc.SetPen(wxPen(TEXT, 2));
    dc.DrawLine(left, left + wxPoint(length, 0));
    // A line's end pixel is not drawn, so ending at 1 makes the tick reach the bar.
    dc.DrawLine(left + wxPoint(0, -5), left + wxPoint(0, 1));
    dc.DrawLine(left + wxPoint(length, -5), left + wxPoint(length, 1));
    dc.SetTextForeground(TEXT);
    dc.SetFont(GetFont());
    const wxString label = wxString::Format("%g %s", units, lengths.GetUnitName());
    dc.DrawText(label, left + wxPoint(length + 6, -dc.GetCharHeight() + 2));
}

void DrawingView::OnClick(wxMouseEvent& event)
{
    canvas->SetFocus();
    const Coord2D at = layout.ToMachine(Coord2D(event.GetX(), event.GetY()));
    // A click on a hole's edge picks the part it belongs to.
    std::vector<OutlineShape> contours;
    // Runs parallel to contours: a part with two holes followed by a plain one gives 0, 0, 0, 1,
    // so picked contour 3 is part 1.
    std::vector<int> owners;
    for (size_t i = 0; i < parts.size(); ++i) {
        for (const OutlineShape& contour : parts[i]) {
            contours.push_back(contour);
            owners.push_back(static_cast<int>(i));
        }
    }
    // The reach is fixed on the screen: 6 pixels at 2 pixels per unit are 3 machine units.
    const int picked = PickOutline(contours, at, PICK_PIXELS / layout.pixelsPerUnit);
    // A click that hits nothing clears the selection.
    Select(picked < 0 ? -1 : owners[static_cast<size_t>(picked)]);
}

void DrawingView::OnKey(wxKeyEvent& event)
{
    // With no selection the key is passed on like any other.
    if ((event.GetKeyCode() == WXK_DELETE || event.GetKeyCode() == WXK_BACK) && selection >= 0 &&
        owner.deleteOutline) {
        owner.deleteOutline(selection);
        return;
    }
    event.Skip();
}
