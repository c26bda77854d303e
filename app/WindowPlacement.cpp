/*
 * Stores a window's rectangle and maximised state in the configuration and puts them back later.
 * Restoring ends with a fit against the displays present now, since the stored position may lie on
 * one that is gone. The fit measures how much of the window each work area shows and moves it only
 * when no single display shows enough.
 */
#include "app/WindowPlacement.h"

#include <algorithm>

#include <wx/config.h>
#include <wx/display.h>
#include <wx/toplevel.h>

#include "util/GrowArray.h"

namespace {

// The displays the system reports, built afresh for every save or restore.
class DisplayList : public GrowArray<wxDisplay>
{
public:
    DisplayList()
    {
        owns = true;
        const unsigned count = wxDisplay::GetCount();
        for (unsigned i = 0; i < count; ++i)
            Add(new wxDisplay(i));
    }
};

// A missing key gives the fallback, but a stored text that is not a number gives 0.
int ReadIntText(wxConfigBase* config, const wxString& key, const wxString& fallback)
{
    long value = 0;
    if (!config->Read(key, fallback).ToLong(&value))
        return 0;
    return static_cast<int>(value);
}

wxScreenArea MeasureArea(const wxRect& r, const wxRect& c)
{
    wxScreenArea area;
    const int x = r.x, y = r.y, w = r.width, h = r.height;
    const int cx = c.x, cy = c.y, cw = c.width, ch = c.height;

    // Cuts off what hangs over the right edge, then the left. At x 1800 with width 400 on a work
    // area 0 to 1919 this gives 1919 - 1800 = 119.
    int vw = (x + w - 1 > cx + cw - 1) ? (cx + cw - 1) - x : w;
    if (x < cx)
        vw -= cx - x;
    if (vw < 0)
        return area; // the window misses this display

    // The window's top edge and the 20 pixels below it must lie within the work area's height.
    area.topVisible = y >= cy && y + 20 < cy + ch - 1;

    int vh = (y < cy) ? h - (cy - y) - 1 : h;
    if (y + h - 1 > cy + ch - 1)
        vh -= (y + h) - (cy + ch);
    if (vh >= 0) {
        area.visibleWidth = vw;
        area.visibleHeight = vh;
    }
    return area;
}

} // namespace

bool FitRectOnDisplays(wxRect& rect, const std::vector<wxRect>& workAreas)
{
    if (workAreas.empty())
        return false; // nowhere to move it to

    for (const wxRect& c : workAreas) {
        if (c.Contains(rect))
            return false;
    }

    GrowArray<wxScreenArea> areas;
    areas.owns = true;
    for (const wxRect& c : workAreas)
        areas.Add(new wxScreenArea(MeasureArea(rect, c)));

    // A window of 900 x 600 may stay if one display shows its top and more than 300 x 200 of it.
    const int w3 = rect.width / 3;
    const int h3 = rect.height / 3;
    for (int i = 0; i < areas.GetCount(); ++i) {
        const wxScreenArea* a = areas.Get(i);
        if (a->topVisible && a->visibleWidth > w3 && a->visibleHeight > h3)
            return false; // usable where it is
    }

    // If no display shows any of the window, the first one is taken; on a tie the earlier one
    // wins.
    int best = 0;
    long long bestProduct = 0;
    for (int i = 0; i < areas.GetCount(); ++i) {
        const wxScreenArea* a = areas.Get(i);
        const long long product = static_cast<long long>(a->visibleWidth) * a->visibleHeight;
        if (product > bestProduct) {
            bestProduct = product;
            best = i;
        }
    }

    const wxRect& a = workAreas[static_cast<size_t>(best)];
    int x = rect.x, y = rect.y;
    const int w = rect.width, h = rect.height;

    // Up to a third may hang over either side. With width 900 on 0 to 1919, x may run from -300 to
    // 1320; -850 becomes 0 and 1500 becomes 1920 - 900 - 1 = 1019.
    if (x < a.x - w3 || x + w - 1 > a.x + a.width + w3 - 1)
        x = (x <= a.x + (a.width - 1) / 2) ? a.x : a.x + a.width - w - 1;

    if (y < a.y || y + h3 > a.y + a.height - 1) {
        if (y < a.y + a.height / 2) {
            y = a.y;
        } else {
            y = a.y + a.height - h - 1;
            // A window taller than the work area would otherwise end up with its top above the
            // edge.
            if (y < a.y)
                y = a.y;
        }
    }

    rect = wxRect(x, y, w, h);
    return true;
}

bool FitOnScreen(wxTopLevelWindow* window)
{
    DisplayList displays;
    std::vector<wxRect> workAreas;
    for (int i = 0; i < displays.GetCount(); ++i)
        workAreas.push_back(displays.Get(i)->GetClientArea());

    wxRect rect = window->GetRect();
    if (!FitRectOnDisplays(rect, workAreas))
        return false;
    window->SetSize(rect, wxSIZE_AUTO);
    return true;
}

void SavePlacement(const wxString& name, wxTopLevelWindow* window, wxConfigBase* config)
{
    config->SetPath(name);
    config->Write("Maximized", window->IsMaximized());
    // The rectangle of a maximised or minimised window is not its normal one, so the last normal
    // one stays stored.
    if (!window->IsMaximized() && !window->IsIconized()) {
        const wxRect r = window->GetRect();
        config->Write("X", wxString::Format("%d", r.x));
        config->Write("Y", wxString::Format("%d", r.y));
        config->Write("Width", wxString::Format("%d", r.width));
        config->Write("Height", wxString::Format("%d", r.height));
    }
    // Goes up one level only, so name must be a single group below the current path for that path
    // to be restored.
    config->SetPath("..");
}

wxSize FirstWindowSize(const wxRect& workArea)
{
    // The lower limit is applied last and wins: a work area 1920 wide gives 1200, one 1024 wide
    // gives 921, and one 800 wide gives 800 rather than 720.
    const int width = std::max(800, std::min(1200, workArea.width * 9 / 10));
    const int height = std::max(600, std::min(820, workArea.height * 9 / 10));
    return wxSize(width, height);
}

bool RestorePlacement(const wxString& name, wxTopLevelWindow* window, wxConfigBase* config, const wxSize& firstSize)
{
    config->SetPath(name);
    const int height = ReadIntText(config, "Height", wxString::Format("%d", firstSize.y));
    const int width = ReadIntText(config, "Width", wxString::Format("%d", firstSize.x));
    const int y = ReadIntText(config, "Y", "0");
    const int x = ReadIntText(config, "X", "0");
    // The normal rectangle is set before maximising, so that the window has it to return to.
    window->SetSize(x, y, width, height, wxSIZE_AUTO);
    window->Maximize(config->ReadLong("Maximized", 0) != 0);
    config->SetPath("..");
    return FitOnScreen(window);
}
