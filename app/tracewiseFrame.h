// The main window: docking panes, menus, status bar, log, the machine link and
// the drawing of kept outlines.
#pragma once

#include <atomic>

#include <wx/aui/aui.h>
#include <wx/frame.h>
#include <wx/stopwatch.h>

#include "app/DisplayRate.h"
#include "util/GrowArray.h"
#include "util/PointData.h"

class wxLog;
class wxMenuItem;
class wxPanel;
class wxTextCtrl;
class wxToggleButton;
class wxDC;

class tracewiseFrame : public wxFrame
{
public:
    tracewiseFrame(wxWindow* parent, wxWindowID id);
    ~tracewiseFrame() override;

    void SelectViewMode(int mode);
    void ClearDrawing();
    int GetDrawingCount() const { return drawing.GetCount(); }
    int GetViewModeShown() const;

    // Menu items and panes, for the handlers and the tests.
    wxMenuItem* GetSaveItem() const { return saveItem; }
    wxMenuItem* GetClearItem() const { return clearItem; }
    wxMenuItem* GetMach3Item() const { return mach3Item; }
    wxMenuItem* GetEdingItem() const { return edingItem; }
    wxMenuItem* GetMetricItem() const { return metricItem; }
    wxMenuItem* GetInchItem() const { return inchItem; }
    wxMenuItem* GetUpdateItem() const { return updateItem; }
    wxMenuItem* GetAboutItem() const { return aboutItem; }
    wxAuiManager& GetPaneManager() { return paneManager; }
    wxTextCtrl* GetLogControl() const { return logControl; }
    wxPanel* GetVideoPanel() const { return videoPanel; }
    const DisplayRate& GetDisplayRate() const { return displayRate; }

private:
    void BuildPanes();
    void BuildMenus();
    void ConnectHandlers();
    void ChooseStoredValue(const wxString& key, int value);
    void OnVideoPaint(wxPaintEvent& event);
    void DrawCurrentPicture(wxDC& dc);

    wxAuiManager paneManager;
    wxTextCtrl* logControl = nullptr;
    wxPanel* imagePanel = nullptr;
    wxToggleButton* viewButtons[4] = {};
    wxPanel* videoPanel = nullptr;
    wxPanel* controlPanel = nullptr;
    wxPanel* machinePanel = nullptr;

    wxMenuItem* saveItem = nullptr;
    wxMenuItem* clearItem = nullptr;
    wxMenuItem* quitItem = nullptr;
    wxMenuItem* mach3Item = nullptr;
    wxMenuItem* edingItem = nullptr;
    wxMenuItem* metricItem = nullptr;
    wxMenuItem* inchItem = nullptr;
    wxMenuItem* updateItem = nullptr;
    wxMenuItem* aboutItem = nullptr;

    GrowArray<PointData> drawing;
    wxStopWatch displayWatch;
    DisplayRate displayRate;
    bool painting = false;

    wxLog* logTarget = nullptr;
    wxLog* previousLogTarget = nullptr;
};
