// Saving and restoring a top-level window's position, size and maximised
// state, with a fit that pulls a window lost off-screen back onto a display.
#pragma once

#include <vector>

#include <wx/gdicmn.h>
#include <wx/string.h>

class wxConfigBase;
class wxDisplay;
class wxTopLevelWindow;

// What one display shows of the window being fitted.
struct wxScreenArea
{
    int visibleWidth = 0;
    int visibleHeight = 0;
    bool topVisible = false;
};

void SavePlacement(const wxString& name, wxTopLevelWindow* window, wxConfigBase* config);
// A window never placed before gets `firstSize` at the top left.
bool RestorePlacement(const wxString& name, wxTopLevelWindow* window, wxConfigBase* config,
                      const wxSize& firstSize = wxSize(800, 600));
// The size a main window gets at its first start: room for every pane, up to
// most of the work area, never less than 800 x 600.
wxSize FirstWindowSize(const wxRect& workArea);
bool FitOnScreen(wxTopLevelWindow* window);

// The fit itself, on a window rectangle and the displays' work areas in display
// order. Moves rect (never resizing it) and returns true when the window was
// not visible enough where it was.
bool FitRectOnDisplays(wxRect& rect, const std::vector<wxRect>& workAreas);
