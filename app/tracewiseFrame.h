// The main window: docking panes, menus, status bar, log, the machine link and
// the drawing of kept outlines.
#pragma once

#include <atomic>
#include <functional>
#include <memory>

#include <wx/aui/aui.h>
#include <wx/frame.h>
#include <wx/stopwatch.h>
#include <wx/timer.h>

#include "video/CameraChoice.h"
#include "app/DisplayRate.h"
#include "app/HoleSurvey.h"
#include "app/RunHost.h"
#include "drawing/DrawingDocument.h"
#include "app/StartOptions.h"
#include "util/GrowArray.h"
#include "geometry/PointData.h"

class wxLog;
class wxProgressDialog;
class wxMenuItem;
class wxPanel;
class wxStaticText;
class wxTextCtrl;
class wxToggleButton;
class wxDC;
class ControlPanel;
class DrawingView;
class Machine;
class MachinePanel;
class RunControl;
class VideoThread;
class SimClock;
class VirtualCameraRig;

// The pane manager, able to forget dock sizes worked out for the window's
// first, small size.
class PaneManager : public wxAuiManager
{
public:
    void ResetDockSizes()
    {
        for (size_t i = 0; i < m_docks.GetCount(); ++i)
            m_docks[i].size = 0;
    }
};

// The main window is the host of an unattended run (RunHost).
class tracewiseFrame : public wxFrame, public RunHost
{
public:
    tracewiseFrame(wxWindow* parent, wxWindowID id, const StartOptions& options = StartOptions());
    ~tracewiseFrame() override;

    void SelectViewMode(int mode);
    void ClearDrawing();
    // Writes the drawing, as SVG when the name ends in ".svg" and as DXF
    // otherwise, every outline grown by `offset` machine units (shrunk when
    // negative); on success the drawing is emptied. On failure the drawing
    // stays and `error` says why.
    bool SaveDrawingTo(const wxString& path, wxString& error, double offset = 0.0) override;
    // Asks where to save (SVG or DXF), saves and reports a failure. False
    // when nothing was saved.
    bool SaveDrawingAs(bool svg);
    // At start: offers back the outlines an earlier session left unsaved.
    void OfferRecovery();
    const DrawingRecovery& GetRecovery() const { return document.Recovery(); }
    void AddToDrawing(PointData* outline);
    // Takes an outline out of the drawing, kept for UndoDelete until the
    // next delete, clear or save.
    void DeleteOutline(int index);
    bool CanUndoDelete() const { return document.CanUndoDelete(); }
    void UndoDelete();
    const GrowArray<PointData>& GetDrawing() const { return document.Outlines(); }
    DrawingView* GetDrawingView() const { return drawingView; }
    int GetDrawingCount() const override { return document.Count(); }
    bool FindHoles(int index, wxString& error) override;
    bool IsFindingHoles() const { return holeSurvey.Active(); }
    // The smallest hole "Find holes" looks for, across, in machine units; 1
    // mm when not set.
    static constexpr const char* SMALLEST_HOLE_KEY = "/Holes/Smallest";
    double SmallestHole() const;
    int GetViewModeShown() const;

    // Menu items and panes, for the handlers and the tests.
    wxMenuItem* GetSaveItem() const { return saveItem; }
    wxMenuItem* GetSaveSvgItem() const { return saveSvgItem; }
    wxMenuItem* GetClearItem() const { return clearItem; }
    wxMenuItem* GetQuitItem() const { return quitItem; }
    wxMenuItem* GetMach3Item() const { return mach3Item; }
    wxMenuItem* GetEdingItem() const { return edingItem; }
    wxMenuItem* GetLinuxCNCItem() const { return linuxcncItem; }
    wxMenuItem* GetGrblItem() const { return grblItem; }
    wxMenuItem* GetConnectionItem() const { return connectionItem; }
    wxMenuItem* GetCameraSettingsItem() const { return cameraSettingsItem; }
    wxMenuItem* GetMetricItem() const { return metricItem; }
    wxMenuItem* GetInchItem() const { return inchItem; }
    wxMenuItem* GetUpdateItem() const { return updateItem; }
    wxMenuItem* GetLanguageItem() const { return languageItem; }
    wxMenuItem* GetAboutItem() const { return aboutItem; }
    wxAuiManager& GetPaneManager() { return paneManager; }
    wxTextCtrl* GetLogControl() const { return logControl; }
    wxPanel* GetVideoPanel() const { return videoPanel; }
    const DisplayRate& GetDisplayRate() const { return displayRate; }
    Machine* GetMachine() const override { return machine; }
    VideoThread* GetVideoThread() const override { return videoThread.load(); }
    VirtualCameraRig* GetCameraRig() const { return cameraRig.get(); }
    // The simulated world's lockstep clock; null on the real clock.
    SimClock* GetSimClock() const override { return simClock.get(); }
    ControlPanel* GetControlPanel() const { return controlPanel; }
    // Told the result of every finished image job, after the window has
    // handled it (for unattended runs).
    void SetJobObserver(std::function<void(int)> observer) override { jobObserver = std::move(observer); }
    // Asks where "Save" writes; by default the file dialog. False when the
    // user cancelled.
    using PathChooser = std::function<bool(wxString& path)>;
    void SetSavePathChooser(PathChooser chooser) { savePathChooser = std::move(chooser); }
    // Asks whether a closed outline is kept; by default "Do you want to keep
    // this traced edge?".
    using KeepQuestion = std::function<bool()>;
    void SetKeepQuestion(KeepQuestion question) override { keepQuestion = std::move(question); }
    MachinePanel* GetMachinePanel() const { return machinePanel; }
    RunControl& GetRunControl() const override { return *runControl; }
    // The rest of what an unattended run needs: decisions on the GUI
    // thread, the window closing at the end, word that it has gone.
    void RunLater(std::function<void()> call) override { CallAfter(std::move(call)); }
    void EndSession() override;
    void SetGoneObserver(std::function<void()> observer) override;
    // How long closing waits for the video thread to end.
    static constexpr int VIDEO_STOP_WAIT_MS = 3000;
    // Whether a window closed leaving its video thread running past that
    // wait (a camera read that hangs): the process must end without it.
    static bool VideoThreadLeftRunning() { return videoLeftRunning.load(); }
    // Shows the window. Its first showing is laid out at a width of two
    // pixels while wx waits to learn the window manager's frame, which a
    // menu bar cannot take (GTK complains): the menu bar is shown once the
    // window is up.
    void ShowWithMenus();
    // Before a modal window opens: it takes the input Stop and a jog's
    // release would come through, so the running job and a held jog are
    // stopped first (and the log says so).
    void StopMotionForDialog();
    // Machine, Connection...: edits where each link finds its peer.
    void EditConnection();
    // Camera, Camera settings...: the camera to look through, at once.
    void ChooseCamera();
    // The calibration in the status bar's second field, as it stands now.
    void ShowCalibration();
    // Sets a status bar field's text, once the bar has room for it.
    void ShowStatus(int field, const wxString& text);
    static constexpr int STATUS_FIELDS = 2;
    // The guide to a first outline, above the picture until one was kept.
    void UpdateGuide();
    wxStaticText* GetGuideText() const { return guideText; }
    wxMenuItem* GetGettingStartedItem() const { return gettingStartedItem; }
    static constexpr const char* CALIBRATION_TIME_KEY = "/Calibration/Time";

private:
    void BuildPanes();
    void SizePanesToContent();
    void BuildMenus();
    void ConnectHandlers();
    // Stores a menu choice (0 .. choices - 1) and asks for a restart when it
    // changed.
    void ChooseStoredValue(const wxString& key, int value, int choices = 2);
    void CreateMachineLink();
    // Help, "Language": stored for the next start.
    void ChooseLanguage();
    void StartVideo();
    // False when the video thread did not end in time.
    bool StopVideo();
    void OnVideoPaint(wxPaintEvent& event);
    void OnVideoFrame(wxCommandEvent& event);
    void DrawCurrentPicture(wxDC& dc);
    void OnJobDone(wxCommandEvent& event);
    // Keeps the outline the last job closed; `ask`: whether the user is
    // asked first.
    void KeepTracedOutline(bool ask = true);
    void HoleSurveyJobDone(int result);
    void EndHoleSurvey();
    void ShowSurveyProgress();
    // Unsaved outlines: asks to save them (Save / Discard / Cancel); false
    // when the window is to stay open.
    bool AgreeToClose();
    void OnClose(wxCloseEvent& event);
    // Menus, the drawing pane and a recovery file that failed follow a
    // change of the drawing.
    void DrawingChanged();

    PaneManager paneManager;
    wxTextCtrl* logControl = nullptr;
    wxPanel* imagePanel = nullptr;
    wxToggleButton* viewButtons[4] = {};
    wxPanel* videoPanel = nullptr;
    ControlPanel* controlPanel = nullptr;
    MachinePanel* machinePanel = nullptr;
    DrawingView* drawingView = nullptr;

    wxMenuItem* saveItem = nullptr;
    wxMenuItem* saveSvgItem = nullptr;
    wxMenuItem* clearItem = nullptr;
    wxMenuItem* quitItem = nullptr;
    wxMenuItem* mach3Item = nullptr;
    wxMenuItem* edingItem = nullptr;
    wxMenuItem* linuxcncItem = nullptr;
    wxMenuItem* grblItem = nullptr;
    wxMenuItem* connectionItem = nullptr;
    wxMenuItem* unlockItem = nullptr;
    wxMenuItem* homeItem = nullptr;
    wxMenuItem* cameraSettingsItem = nullptr;
    wxMenuItem* metricItem = nullptr;
    wxMenuItem* inchItem = nullptr;
    wxMenuItem* updateItem = nullptr;
    wxMenuItem* languageItem = nullptr;
    wxMenuItem* aboutItem = nullptr;
    wxMenuItem* gettingStartedItem = nullptr;
    wxStaticText* guideText = nullptr;
    wxString statusTexts[STATUS_FIELDS];
    // The guide follows the camera, the link and the run twice a second.
    wxTimer guideTimer{this};
    HoleSurvey holeSurvey;
    std::unique_ptr<wxProgressDialog> surveyDialog;
    wxTimer surveyTimer{this};
    static constexpr int SURVEY_REFRESH_MS = 200;
    static constexpr int GUIDE_REFRESH_MS = 500;
    // No picture for this long counts as no camera.
    static constexpr long CAMERA_QUIET_MS = 2000;
    void OnAbout(wxCommandEvent& event);

    StartOptions startOptions;
    // Outlives the machine and the camera rig, whose tasks run on it.
    std::unique_ptr<SimClock> simClock;
    Machine* machine = nullptr;
    std::unique_ptr<RunControl> runControl;
    // Cleared by the video thread when it ends; the window polls it on exit.
    std::atomic<VideoThread*> videoThread{nullptr};
    std::unique_ptr<VirtualCameraRig> cameraRig;
    // The real camera chosen; it outlives the video thread that opens it.
    CameraChoice cameraChoice;

    std::function<void(int)> jobObserver;
    PathChooser savePathChooser;
    KeepQuestion keepQuestion;
    DrawingDocument document;
    bool recoveryFailed = false; // reported once, not at every outline
    wxImage shownPicture; // the last picture drawn, at the window's size
    wxStopWatch displayWatch;
    DisplayRate displayRate;
    bool painting = false;

    wxLog* logTarget = nullptr;
    wxLog* previousLogTarget = nullptr;
    static std::atomic<bool> videoLeftRunning;
};
