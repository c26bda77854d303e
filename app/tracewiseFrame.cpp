/*
 * Builds the main window and ties together the machine link, the run control, the video thread and
 * the panels that drive them. The constructor creates these in order of dependence, and the
 * destructor stops motion first, cuts the panels loose and frees the link only once the video
 * thread has ended. In between, events drive the window: a new frame is drawn and its rate shown,
 * and a finished job is passed to the controls, the hole survey or the user. The video thread is
 * reached through an atomic pointer that can be null, so methods load it and test it before use.
 * Settings live in the global configuration, and a change of machine, connection, units or
 * language is only stored for the next start.
 */
#include "app/tracewiseFrame.h"

#include <algorithm>
#include <cstdio>

#include <opencv2/imgproc.hpp>

#include <wx/config.h>
#include <wx/datetime.h>
#include <wx/dcclient.h>
#include <wx/display.h>
#include <wx/log.h>
#include <wx/menu.h>
#include <wx/msgdlg.h>
#include <wx/panel.h>
#include <wx/sizer.h>
#include <wx/stattext.h>
#include <wx/statusbr.h>
#include <wx/wrapsizer.h>
#include <wx/choicdlg.h>
#include <wx/progdlg.h>
#include <wx/textctrl.h>
#include <wx/tglbtn.h>

#include "app/AboutDialog.h"
#include "app/CameraDialog.h"
#include "app/ConnectionDialog.h"
#include "app/LinuxCNCSettings.h"
#include "machine/grbl/GrblMachine.h"
#include "app/FirstTraceGuide.h"
#include "vision/CalibrationSummary.h"
#include "controls/DrawingView.h"
#include "app/Language.h"
#include "app/MachineChoice.h"
#include "app/PictureFit.h"
#include "app/tracewiseApp.h"
#include "app/WindowPlacement.h"
#include "controls/ControlPanel.h"
#include "machine/Machine.h"
#include "controls/MachinePanel.h"
#include "units/UnitTrans.h"
#include "util/LogQueue.h"
#include "util/SimClock.h"
#include "video/DeviceCapabilities.h"
#include "video/RunControl.h"
#include "video/VideoEvents.h"
#include "video/VideoThread.h"
#include "video/VirtualCamera.h"

namespace {

// A translation must keep two %.1f, one %.0f and the %% exactly as they are, since RatesText
// searches for those conversions and fills them in this order: display, camera, load.
wxString RatesFormat()
{
    return _("Display %.1f FPS Video %.1f FPS CPU load %.0f%%");
}

// The rates with the decimal point the unit fields use: the translated
// format keeps the C library's conversions, given here as written numbers.
wxString RatesText(double display, double camera, double loadPercent)
{
    wxString format = RatesFormat();
    // Replace changes both occurrences. The %% stays in the format, where Format turns it into a
    // single percent sign.
    format.Replace("%.1f", "%s");
    format.Replace("%.0f", "%s");
    return wxString::Format(format, FormatFixed(display, 1), FormatFixed(camera, 1), FormatFixed(loadPercent, 0));
}

// The text's width in the bar's font plus a margin of 16 units that follows the display's scaling:
// where one unit is two pixels, the margin is 32.
int RatesFieldWidth(wxStatusBar* bar, const wxString& rates)
{
    return bar->GetTextExtent(rates).x + bar->FromDIP(16);
}

struct PaneCaption
{
    // Must equal the Name given to the pane in BuildPanes, as the constructor finds the pane by
    // it.
    const char* name;
    // Only marked for translation here; it is looked up with wxGetTranslation when used, after the
    // program has chosen its language.
    const char* caption;
};

// Each pane's caption, untranslated.
constexpr PaneCaption PANE_CAPTIONS[] = {
    {"LogPane", wxTRANSLATE("Log")},          {"VideoPane", wxTRANSLATE("Image")},
    {"ControlPanel", wxTRANSLATE("Controls")}, {"DrawingPane", wxTRANSLATE("Drawing")},
    {"MachinePane", wxTRANSLATE("Machine")},
};

} // namespace

// The order matters: panes and menus exist before handlers are bound to them, the link before the
// run control that is given it, and both before the video thread. The panels get their links only
// when all of these are there.
tracewiseFrame::tracewiseFrame(wxWindow* parent, wxWindowID id, const StartOptions& options)
    : wxFrame(parent, id, wxEmptyString, wxDefaultPosition, wxDefaultSize,
              wxDEFAULT_FRAME_STYLE | wxFULL_REPAINT_ON_RESIZE),
      startOptions(options)
{
    SetClientSize(wxSize(400, 506));
    displayWatch.Start();
    if (const tracewiseApp* app = RunningApp(); app != nullptr && !options.Unattended())
        document.SetRecovery(DrawingRecovery((app->GetUserDir() + "recovery.dxf").utf8_string()));

    // The manager must be released again with UnInit before this window goes, which the destructor
    // does last.
    paneManager.SetManagedWindow(this);
    paneManager.SetFlags(wxAUI_MGR_DEFAULT);
    BuildPanes();
    paneManager.Update();
    BuildMenus();

    auto* statusBar = new wxStatusBar(this, wxID_ANY, wxSTB_DEFAULT_STYLE, "ID_STATUSBAR1");
    // The picture's rates, as wide as their text (ShowStatus keeps it so),
    // and the calibration in the rest: its summary is the longer text.
    const int widths[STATUS_FIELDS] = {RatesFieldWidth(statusBar, RatesText(30.0, 30.0, 10.0)),
                                       -1};
    const int styles[STATUS_FIELDS] = {wxSB_NORMAL, wxSB_NORMAL};
    statusBar->SetFieldsCount(STATUS_FIELDS, widths);
    statusBar->SetStatusStyles(STATUS_FIELDS, styles);
    SetStatusBar(statusBar);

    // Needs the view buttons and the menu items, whose generated ids it binds to.
    ConnectHandlers();

    wxConfigBase* config = wxConfigBase::Get();
    CreateMachineLink();
    runControl = std::make_unique<RunControl>(machine);
    runControl->LoadValues(*config);

    // Only a stored 1 selects inches; a missing key or any other value means metric. The menu item
    // is ticked to match.
    if (config->ReadLong("/Units", 0) == 1) {
        GetUnitTrans(UNIT_LENGTH).SetUnit(5);
        inchItem->Check(true);
    } else {
        GetUnitTrans(UNIT_LENGTH).SetUnit(0);
        metricItem->Check(true);
    }

    // The configuration's current path is shared by all its users, so it is put back to the root
    // after each section.
    config->SetPath("/");
    StartVideo();
    // Comes after StartVideo, which loads the thread's settings: the summary is made from the
    // thread's calibration.
    ShowCalibration();
    if (!startOptions.Unattended()) {
        guideTimer.Start(GUIDE_REFRESH_MS);
        UpdateGuide();
    }

    videoPanel->Bind(wxEVT_PAINT, &tracewiseFrame::OnVideoPaint, this);
    // From here on log messages go to the log pane. The target used before is remembered because
    // the destructor has to put it back.
    logTarget = new wxLogTextCtrl(logControl);
    previousLogTarget = wxLog::SetActiveTarget(logTarget);

    displayRate = DisplayRate();
    machinePanel->SetLinks(machine, runControl.get(), controlPanel);
    controlPanel->SetLinks(videoThread.load(), machinePanel, runControl.get());

    config->SetPath("/Window");
    const wxString perspective = config->Read("perspective", wxEmptyString);
    if (!perspective.empty()) {
        // The false postpones the layout, so the corrections below are made to the loaded panes
        // and all appear in the single Update.
        paneManager.LoadPerspective(perspective, false);
        // A layout saved before the drawing pane existed hides it.
        if (!perspective.Contains("name=DrawingPane"))
            paneManager.GetPane(drawingView).Show();
        // The saved layout holds the captions in the language it was saved
        // in: they are this start's again.
        for (const PaneCaption& pane : PANE_CAPTIONS)
            paneManager.GetPane(pane.name).Caption(wxGetTranslation(pane.caption));
        // The loaded layout brings its own pane sizes, so the minimums set in BuildPanes have to
        // be applied again.
        SizePanesToContent();
        paneManager.Update();
    }
    // A window that is on no display gives wxNOT_FOUND; the first display's work area is used
    // then.
    const int display = wxDisplay::GetFromWindow(this);
    const wxRect workArea = wxDisplay(display == wxNOT_FOUND ? 0u : static_cast<unsigned>(display)).GetClientArea();
    RestorePlacement("Main", this, config, FirstWindowSize(workArea));
    if (perspective.empty()) {
        // Docks sized on the first, small window: size them again for this one.
        paneManager.ResetDockSizes();
        paneManager.Update();
    }
    config->SetPath("/");
}

// Static, because the application asks for it at exit, when the window is already gone.
std::atomic<bool> tracewiseFrame::videoLeftRunning{false};


// After the stop, the panels lose their pointers before the objects behind them go away. The link
// is stopped and the run control's values are saved while both still exist; then the video thread
// is ended, and its outcome decides whether the link may be freed.
tracewiseFrame::~tracewiseFrame()
{
    // A job's or a jog's velocity must not outlive the program: the stop goes
    // out first, before anything waits.
    drawingView->StopLive();
    machinePanel->SetLinks(nullptr, nullptr, controlPanel);
    controlPanel->SetLinks(nullptr, nullptr, nullptr);
    runControl->Stop();
    if (machine != nullptr)
        machine->Stop();
    wxConfigBase* config = wxConfigBase::Get();
    config->SetPath("/");
    runControl->SaveValues(*config);
    // True also when there was no thread, so the link is freed in that case too.
    if (StopVideo()) {
        delete machine;
    } else {
        // The thread may still use the link when it wakes: the link is left
        // to the end of the process rather than freed under it.
        std::fprintf(stderr, "tracewise: the video thread did not end; the machine was told to stop\n");
        videoLeftRunning.store(true);
        (void)simClock.release(); // the link's tasks run on it
    }
    machine = nullptr;

    // The layout and the placement are saved while the panes are still managed, as UnInit ends
    // that.
    config->SetPath("/Window");
    config->Write("perspective", paneManager.SavePerspective());
    SavePlacement("Main", this, config);
    config->SetPath("/");

    // The old target goes back before the pane's target is deleted; otherwise the next log message
    // would go to a freed object.
    wxLog::SetActiveTarget(previousLogTarget);
    delete logTarget;
    logTarget = nullptr;
    paneManager.UnInit();
}

// Creates the panes and hands them to the manager without laying them out; the constructor calls
// Update afterwards. The Name of a pane is its key in saved layouts, so changing one makes older
// layouts miss that pane.
void tracewiseFrame::BuildPanes()
{
    logControl = new wxTextCtrl(this, wxID_ANY, wxEmptyString, wxDefaultPosition, wxSize(136, 431),
                                wxTE_MULTILINE | wxTE_READONLY, wxDefaultValidator, "ID_TEXTCTRL1");
    paneManager.AddPane(logControl, wxAuiPaneInfo()
                                        .Name("LogPane")
                                        .Caption(_("Log"))
                                        .CloseButton(false)
                                        .Bottom()
                                        .BestSize(wxSize(136, 431)));

    imagePanel = new wxPanel(this, wxID_ANY, wxDefaultPosition, wxDefaultSize,
                             wxTAB_TRAVERSAL | wxFULL_REPAINT_ON_RESIZE, "ID_PANEL1");
    // Together with the pane's own minimum this lets the picture give way to the panes around it
    // when the window gets small.
    imagePanel->SetMinSize(wxSize(2, 2));
    auto* column = new wxBoxSizer(wxVERTICAL);
    // The view buttons wrap onto a second row where a language's labels do
    // not fit side by side.
    auto* buttonGrid = new wxWrapSizer(wxHORIZONTAL);
    // A label's position is its view mode, the number SelectViewMode stores for the video thread.
    const char* labels[4] = {wxTRANSLATE("Original image"), wxTRANSLATE("Processed image"), wxTRANSLATE("Mask"),
                             wxTRANSLATE("Mixed")};
    for (int mode = 0; mode < 4; ++mode) {
        viewButtons[mode] = new wxToggleButton(imagePanel, wxID_ANY, wxGetTranslation(labels[mode]),
                                               wxDefaultPosition, wxDefaultSize, 0, wxDefaultValidator,
                                               wxString::Format("ID_MODEBUTTON%d", mode + 1));
        buttonGrid->Add(viewButtons[mode], 1, wxEXPAND, 0);
    }
    viewButtons[0]->SetValue(true);
    column->Add(buttonGrid, 0, wxEXPAND, 0);
    guideText = new wxStaticText(imagePanel, wxID_ANY, wxEmptyString, wxDefaultPosition, wxDefaultSize, 0,
                                 "ID_GUIDE");
    column->Add(guideText, 0, wxEXPAND | wxALL, 4);
    // Stays hidden until UpdateGuide has something to say.
    guideText->Hide();
    videoPanel = new wxPanel(imagePanel, wxID_ANY, wxDefaultPosition, wxDefaultSize, wxTAB_TRAVERSAL,
                             "ID_PANEL4");
    // The proportion of 1 gives the picture all the height that the buttons and the guide leave.
    column->Add(videoPanel, 1, wxEXPAND, 0);
    imagePanel->SetSizer(column);
    column->Fit(imagePanel);
    column->SetSizeHints(imagePanel);
    paneManager.AddPane(imagePanel, wxAuiPaneInfo()
                                        .Name("VideoPane")
                                        .Caption(_("Image"))
                                        .CenterPane()
                                        .Resizable(false)
                                        .MinSize(wxSize(2, 2)));

    controlPanel = new ControlPanel(this, wxID_ANY, wxDefaultPosition, wxSize(273, 407));
    paneManager.AddPane(controlPanel, wxAuiPaneInfo()
                                          .Name("ControlPanel")
                                          .Caption(_("Controls"))
                                          .CloseButton(false)
                                          .CaptionVisible()
                                          .Left()
                                          .BestSize(wxSize(273, 407)));

    // The drawing view reaches the document and the video thread only through these callbacks.
    // They capture this window, which is the view's parent and so outlives it.
    DrawingView::Owner owner;
    owner.deleteOutline = [this](int index) { DeleteOutline(index); };
    owner.canUndoDelete = [this] { return CanUndoDelete(); };
    owner.undoDelete = [this] { UndoDelete(); };
    owner.findHoles = [this](int index) {
        wxString error;
        if (!FindHoles(index, error))
            wxMessageBox(error, _("Find holes"), wxOK | wxICON_INFORMATION, this);
    };
    // The pointer is loaded at each call, not captured, because the thread can end while the view
    // still asks; the view then gets an empty snapshot.
    owner.live = [this] {
        VideoThread* thread = videoThread.load();
        return thread != nullptr ? thread->GetLiveDrawing().Take() : LiveDrawing::Snapshot();
    };
    drawingView = new DrawingView(this, document.Outlines(), owner);
    paneManager.AddPane(drawingView, wxAuiPaneInfo()
                                         .Name("DrawingPane")
                                         .Caption(_("Drawing"))
                                         .CloseButton(false)
                                         .CaptionVisible()
                                         .Right()
                                         .BestSize(wxSize(300, 300))
                                         .MinSize(wxSize(200, 160)));

    machinePanel = new MachinePanel(this, wxID_ANY);
    paneManager.AddPane(machinePanel, wxAuiPaneInfo()
                                          .Name("MachinePane")
                                          .Caption(_("Machine"))
                                          .CloseButton(false)
                                          .CaptionVisible()
                                          .Bottom()
                                          .BestSize(machinePanel->GetBestSize()));
    // The machine pane needs more of the bottom row than the log does.
    paneManager.GetPane(machinePanel).dock_proportion = 150000;
    // If these two panes share the row alone, the machine pane gets 150000 of 230000 parts, about
    // 65 percent, and the log 35.
    paneManager.GetPane(logControl).dock_proportion = 80000;
    SizePanesToContent();
}

// Used after building the panes and again after loading a layout. It only changes the pane
// descriptions; the caller has to call Update for them to show.
void tracewiseFrame::SizePanesToContent()
{
    // A pane never gets less than its controls ask for in this start's
    // language, whatever a saved layout says: a squeezed pane cuts its fields.
    for (wxWindow* window : {static_cast<wxWindow*>(controlPanel), static_cast<wxWindow*>(machinePanel),
                             static_cast<wxWindow*>(drawingView)}) {
        wxAuiPaneInfo& pane = paneManager.GetPane(window);
        const wxSize content = window->GetBestSize();
        pane.MinSize(content);
        // A stored width of 273 grows to 310 if the controls ask for 310, but stays 273 if they
        // ask for 200. Only the minimum follows the content both ways.
        pane.BestSize(wxSize(std::max(pane.best_size.x, content.x), std::max(pane.best_size.y, content.y)));
    }
}

// The items get generated ids and are kept in members, so that ConnectHandlers can bind to them
// and other methods can tick or enable them.
void tracewiseFrame::BuildMenus()
{
    auto* menuBar = new wxMenuBar();

    auto* fileMenu = new wxMenu();
    saveItem = fileMenu->Append(wxID_ANY, _("Save"));
    saveSvgItem = fileMenu->Append(wxID_ANY, _("Save as SVG..."));
    clearItem = fileMenu->Append(wxID_ANY, _("Clear"));
    fileMenu->AppendSeparator();
    quitItem = fileMenu->Append(wxID_ANY, _("Quit\tAlt-F4"), _("Quit the application"));
    menuBar->Append(fileMenu, _("&File"));

    auto* machineMenu = new wxMenu();
    // Neighbouring radio items form one group in which a single item is ticked. The plain items
    // and separators after these four keep the unit items below in a group of their own.
    mach3Item = machineMenu->AppendRadioItem(wxID_ANY, _("Use Mach3"));
    edingItem = machineMenu->AppendRadioItem(wxID_ANY, _("Use Eding CNC"));
    linuxcncItem = machineMenu->AppendRadioItem(wxID_ANY, _("Use LinuxCNC"));
    grblItem = machineMenu->AppendRadioItem(wxID_ANY, _("Use GRBL"));
    machineMenu->AppendSeparator();
    connectionItem = machineMenu->Append(wxID_ANY, _("Connection..."));
    unlockItem = machineMenu->Append(wxID_ANY, _("Unlock (GRBL $X)"));
    homeItem = machineMenu->Append(wxID_ANY, _("Home (GRBL $H)"));
    machineMenu->AppendSeparator();
    metricItem = machineMenu->AppendRadioItem(wxID_ANY, _("Metric units"));
    inchItem = machineMenu->AppendRadioItem(wxID_ANY, _("Inch units"));
    menuBar->Append(machineMenu, _("Machine"));

    auto* cameraMenu = new wxMenu();
    cameraSettingsItem = cameraMenu->Append(wxID_ANY, _("Camera settings..."));
    menuBar->Append(cameraMenu, _("Camera"));

    auto* helpMenu = new wxMenu();
    updateItem = helpMenu->Append(wxID_ANY, _("Check for updates"));
    languageItem = helpMenu->Append(wxID_ANY, _("Language..."));
    gettingStartedItem = helpMenu->Append(wxID_ANY, _("Getting started"));
    helpMenu->AppendSeparator();
    aboutItem = helpMenu->Append(wxID_ANY, _("About\tF1"), _("Show info about this application"));
    menuBar->Append(helpMenu, _("Help"));

    SetMenuBar(menuBar);
    saveItem->Enable(false);
    saveSvgItem->Enable(false);
}

// Menu and timer events all arrive at this window, so each binding names the id it is meant for.
// It runs once, after the panes and menus are built.
void tracewiseFrame::ConnectHandlers()
{
    for (int mode = 0; mode < 4; ++mode) {
        // The mode is captured by value, so each button keeps its own number after the loop has
        // moved on.
        viewButtons[mode]->Bind(wxEVT_TOGGLEBUTTON,
                                [this, mode](wxCommandEvent&) { SelectViewMode(mode); });
    }
    Bind(VIDEO_FRAME_EVENT, &tracewiseFrame::OnVideoFrame, this);
    Bind(CAMERA_OPEN_EVENT, [this](wxCommandEvent& event) { controlPanel->EnableExposure(event.GetInt() != 0); });
    Bind(JOB_DONE_EVENT, &tracewiseFrame::OnJobDone, this);
    // Closing without force lets the close handler refuse.
    Bind(wxEVT_MENU, [this](wxCommandEvent&) { Close(false); }, quitItem->GetId());
    // The numbers 0 to 3 are the ones CreateMachineLink reads back at the next start, and 4 is how
    // many there are. A further machine needs a new number in both places and a higher count here.
    Bind(wxEVT_MENU, [this](wxCommandEvent&) { ChooseStoredValue("/MachineType", 0, 4); },
         mach3Item->GetId());
    Bind(wxEVT_MENU, [this](wxCommandEvent&) { ChooseStoredValue("/MachineType", 1, 4); },
         edingItem->GetId());
    Bind(wxEVT_MENU, [this](wxCommandEvent&) { ChooseStoredValue("/MachineType", 2, 4); },
         linuxcncItem->GetId());
    Bind(wxEVT_MENU, [this](wxCommandEvent&) { ChooseStoredValue("/MachineType", 3, 4); },
         grblItem->GetId());
    Bind(wxEVT_MENU, [this](wxCommandEvent&) { EditConnection(); }, connectionItem->GetId());
    Bind(wxEVT_MENU, [this](wxCommandEvent&) { ChooseCamera(); }, cameraSettingsItem->GetId());
    Bind(wxEVT_MENU, [this](wxCommandEvent&) {
        // With another kind of link the cast gives null and the command does nothing; the message
        // appears only when a GRBL link refuses.
        if (auto* grbl = dynamic_cast<GrblMachine*>(machine); grbl != nullptr && !grbl->Unlock())
            wxLogMessage("%s", _("GRBL: no controller is connected"));
    }, unlockItem->GetId());
    Bind(wxEVT_MENU, [this](wxCommandEvent&) {
        if (auto* grbl = dynamic_cast<GrblMachine*>(machine); grbl != nullptr && !grbl->Home())
            wxLogMessage("%s", _("GRBL: no controller is connected"));
    }, homeItem->GetId());
    Bind(wxEVT_MENU, [this](wxCommandEvent&) { ChooseStoredValue("/Units", 0); },
         metricItem->GetId());
    Bind(wxEVT_MENU, [this](wxCommandEvent&) { ChooseStoredValue("/Units", 1); },
         inchItem->GetId());
    Bind(wxEVT_MENU, [this](wxCommandEvent&) { ClearDrawing(); }, clearItem->GetId());
    Bind(wxEVT_MENU, [this](wxCommandEvent&) { SaveDrawingAs(false); }, saveItem->GetId());
    Bind(wxEVT_MENU, [this](wxCommandEvent&) { SaveDrawingAs(true); }, saveSvgItem->GetId());
    Bind(wxEVT_CLOSE_WINDOW, &tracewiseFrame::OnClose, this);
    Bind(wxEVT_MENU, [this](wxCommandEvent&) {
        // An update dialog is modal: it would keep the user from Stop.
        if (runControl->IsRunning()) {
            wxMessageBox(_("Stop the running job before checking for updates"), wxMessageBoxCaptionStr,
                         wxOK | wxCENTRE, this);
            return;
        }
        if (tracewiseApp* app = RunningApp())
            app->CheckForUpdates();
    }, updateItem->GetId());
    Bind(wxEVT_MENU, &tracewiseFrame::OnAbout, this, aboutItem->GetId());
    Bind(wxEVT_MENU, [this](wxCommandEvent&) { ChooseLanguage(); }, languageItem->GetId());
    Bind(wxEVT_MENU, [this](wxCommandEvent&) {
        // Clears the mark that the guide was finished and refreshes at once, without waiting for
        // the timer.
        wxConfigBase::Get()->Write(GUIDE_DONE_KEY, false);
        UpdateGuide();
    }, gettingStartedItem->GetId());
    // Two timers send the same event type to this window; the id keeps the guide's ticks apart
    // from the survey's.
    Bind(wxEVT_TIMER, [this](wxTimerEvent&) { UpdateGuide(); }, guideTimer.GetId());
    Bind(wxEVT_TIMER, [this](wxTimerEvent&) { ShowSurveyProgress(); }, surveyTimer.GetId());
}

// Ticks the menu item of the stored machine and creates the link for it. An unknown number ticks
// Mach3, the same fallback that ChooseStoredValue uses.
void tracewiseFrame::CreateMachineLink()
{
    const long machineType = wxConfigBase::Get()->ReadLong("/MachineType", 0);
    wxMenuItem* chosen = machineType == 1   ? edingItem
                          : machineType == 2 ? linuxcncItem
                          : machineType == 3 ? grblItem
                                             : mach3Item;
    chosen->Check(true);
    // Unlock and home are GRBL commands, so they stay disabled for other machines and in a
    // simulated run, even if GRBL is the stored choice.
    unlockItem->Enable(machineType == 3 && !startOptions.simulate);
    homeItem->Enable(machineType == 3 && !startOptions.simulate);
    // An unattended run's world waits at its start for the run's first
    // decision, so every run sees the same world from the same moment.
    if (startOptions.Lockstep())
        simClock = std::make_unique<SimClock>(true);
    const tracewiseApp* app = RunningApp();
    // The leading :: selects the free function; without it the name would find this method. The
    // clock is passed as a plain pointer, null outside a lockstep run. This window keeps owning
    // it, and it must live as long as the link, whose tasks run on it.
    machine = ::CreateMachineLink(startOptions, machineType, simClock.get(),
                                  app != nullptr ? app->GetProgramDir() : wxString());
}

void tracewiseFrame::StartVideo()
{
    const CameraFactory cameraFactory = CreateCameraFactory(startOptions, machine, cameraRig, cameraChoice);
    // The new object is not kept here: the thread is handed the address of videoThread, and
    // everyone reaches it through that pointer. It is tested below because it may be null.
    new VideoThread(this, &videoThread, machine, cameraFactory, VideoJobs(), runControl.get());
    if (VideoThread* thread = videoThread.load())
        thread->LoadSettings(wxConfigBase::Get());
}

// Ends the video thread and returns true when none is left. False means it did not end within the
// waiting time, and whatever it may still use must then not be freed.
bool tracewiseFrame::StopVideo()
{
    // The world waits for this window's decisions no more: the thread it
    // steps on has to end.
    if (simClock)
        simClock->ReleaseSupervisor();
    VideoThread* thread = videoThread.load();
    if (thread == nullptr)
        return true;
    // Saved before the stop, as the thread object must not be touched afterwards.
    thread->SaveSettings(wxConfigBase::Get());
    return VideoThread::Stop(videoThread, VIDEO_STOP_WAIT_MS);
}

// Shows the window with its menu bar hidden and brings the bar in on the first show event. A
// window already shown, or one without menus, is simply shown.
void tracewiseFrame::ShowWithMenus()
{
    wxMenuBar* menus = GetMenuBar();
    if (menus != nullptr && !IsShown()) {
        menus->Show(false);
        Bind(wxEVT_SHOW, [this, menus](wxShowEvent& event) {
            // The handler stays bound, but once the menus are visible later show events pass
            // through it without effect.
            if (event.IsShown() && !menus->IsShown()) {
                menus->Show(true);
                SendSizeEvent();
                // What came before the status bar had room.
                CallAfter([this] {
                    // ShowStatus remembered these texts even while the bar had no room for them,
                    // so they can be written now.
                    for (int field = 0; field < STATUS_FIELDS; ++field)
                        ShowStatus(field, statusTexts[field]);
                });
            }
            event.Skip();
        });
    }
    Show();
}

// Runs on each tick of the guide timer and whenever its state may have changed. The guide shows
// only in an attended run with a video thread, until it is marked as done.
void tracewiseFrame::UpdateGuide()
{
    VideoThread* thread = videoThread.load();
    const bool shown = !wxConfigBase::Get()->ReadBool(GUIDE_DONE_KEY, false) && thread != nullptr &&
                       !startOptions.Unattended();
    wxString text;
    if (shown) {
        GuideState state;
        // The watch restarts with each frame, so a small time means pictures are arriving. The
        // rate is tested too because the watch already runs from start-up, before any frame has
        // come.
        state.cameraOpen = displayWatch.Time() < CAMERA_QUIET_MS && displayRate.rate > 0;
        state.machineConnected = machine != nullptr && machine->GetConnectionState() != 0;
        state.calibrated = thread->GetCalibration().IsCalibrated();
        state.edgeFollowing = runControl->GetMode() == RunControl::MODE_EDGE_FOLLOWING;
        state.running = runControl->IsRunning();
        text = _("Getting started");
        for (const wxString& line : GuideLines(state))
            text += "\n" + line;
    }
    // When the label already holds this text and visibility, nothing is laid out again.
    if (shown == guideText->IsShown() && text == guideText->GetLabel())
        return;
    guideText->SetLabel(text);
    guideText->Show(shown);
    // The 8 is the 4 pixel border on both sides: a panel 600 wide wraps the text at 592. Below 208
    // the width stays at 200, so a narrow panel does not break the text into slivers.
    guideText->Wrap(std::max(200, imagePanel->GetClientSize().x - 8));
    imagePanel->Layout();
}

// Fills the second status field. It needs both the thread, which holds the calibration, and the
// link, which knows the delay; without either the field keeps its text.
void tracewiseFrame::ShowCalibration()
{
    VideoThread* thread = videoThread.load();
    if (thread == nullptr || machine == nullptr)
        return;
    ShowStatus(1, CalibrationSummary(thread->GetCalibration(), machine->GetDelay(),
                                     wxConfigBase::Get()->Read(CALIBRATION_TIME_KEY, wxEmptyString)));
}

void tracewiseFrame::ShowStatus(int field, const wxString& text)
{
    // Stored first, whether or not it can be drawn now, because ShowWithMenus writes these texts
    // again once the window is up.
    statusTexts[field] = text;
    if (field == 0) {
        const int width = RatesFieldWidth(GetStatusBar(), text);
        // Widths are set only when they really change, which spares the bar a new layout at each
        // update. The -1 gives the calibration field whatever remains.
        if (width != GetStatusBar()->GetStatusWidth(0)) {
            const int widths[STATUS_FIELDS] = {width, -1};
            GetStatusBar()->SetStatusWidths(STATUS_FIELDS, widths);
        }
    }
    // Before the window is up its status bar's fields have no room, and
    // redrawing one of them would pass a rectangle of negative size.
    wxRect room;
    if (GetStatusBar()->GetFieldRect(field, room) && room.width > 0 && room.height > 0)
        SetStatusText(text, field);
}

void tracewiseFrame::EndSession()
{
    // Put off until the current handler has returned, so the window is not closed under its
    // caller. The forced close cannot be refused.
    CallAfter([this] { Close(true); });
}

void tracewiseFrame::SetGoneObserver(std::function<void()> observer)
{
    Bind(wxEVT_DESTROY, [this, observer](wxWindowDestroyEvent& event) {
        // Destroy events of child windows can reach this handler too; only the window's own one
        // counts.
        if (event.GetEventObject() == this)
            observer();
        event.Skip();
    });
}

// Called before a modal dialog opens, since that would keep the user from the Stop button. A jog
// held down is ended in any case, as it can run without a job.
void tracewiseFrame::StopMotionForDialog()
{
    machinePanel->StopHeldJog();
    if (!runControl->IsRunning())
        return;
    runControl->Stop();
    wxLogMessage("%s", _("The running job was stopped"));
}

void tracewiseFrame::ChooseCamera()
{
    StopMotionForDialog();
    CameraDialog dialog(this, cameraChoice.Get(), ListCameraDevices(), cameraChoice.GetMode(), ListDeviceModes,
                        StoredCameraControls(*wxConfigBase::Get()), ListDeviceControls);
    std::string text, error;
    CameraSource source;
    // An invalid entry shows its reason and opens the same dialog again with what was typed.
    // Cancelling ends the loop with nothing stored.
    while (dialog.ShowModal() == wxID_OK) {
        if (!dialog.GetChoice(text, source, error)) {
            wxMessageBox(wxString::FromUTF8(error), _("Camera settings"), wxOK | wxICON_WARNING, this);
            continue;
        }
        const std::optional<CameraMode> mode = dialog.GetMode();
        wxConfigBase::Get()->Write("/Camera/Source", wxString::FromUTF8(text));
        // An empty text is stored when no mode was picked, which also replaces a mode chosen
        // earlier.
        wxConfigBase::Get()->Write("/Camera/Mode", mode ? wxString::FromUTF8(ModeSetting(*mode)) : wxString());
        StoreCameraControls(*wxConfigBase::Get(), dialog.GetControls());
        // Written to disk now, not only when the program ends.
        wxConfigBase::Get()->Flush();
        cameraChoice.SetControls(dialog.GetControls());
        if (startOptions.UsesVirtualCamera()) {
            wxLogMessage("%s", _("The virtual camera is in use: the camera chosen is opened when the program runs "
                                 "with the real camera"));
        } else {
            // Unlike the machine and the language, the camera changes without a restart: the
            // choice object set here is the one the camera factory was created with in StartVideo.
            cameraChoice.Set(source, mode);
            wxLogMessage(_("Camera chosen: %s"),
                         wxString::FromUTF8(source.Describe() + (mode ? ", " + mode->Describe() : std::string())));
        }
        return;
    }
}

void tracewiseFrame::EditConnection()
{
    StopMotionForDialog();
    wxConfigBase* config = wxConfigBase::Get();
    // LinuxCNC's defaults, shown as the values they are.
    if (const tracewiseApp* app = RunningApp())
        ReadLinuxCNCSettings(*config, app->GetProgramDir() + "Resources" + wxFILE_SEP_PATH + "linuxcnc.ini");
    // Kept for comparison, so that confirming the dialog without a change neither writes anything
    // nor asks for a restart.
    const ConnectionSettings before = ConnectionSettings::Read(*config);
    auto* grbl = dynamic_cast<GrblMachine*>(machine);
    const std::string heldPort = ReadGrblSettings(*config).port;
    // For the port in the stored settings the dialog gets the description from the link already
    // running; any other port, or a link that is not GRBL, gives an empty text.
    ConnectionDialog dialog(this, before, [grbl, heldPort](const std::string& port) {
        return grbl != nullptr && port == heldPort ? grbl->Describe() : std::string();
    });
    if (dialog.ShowModal() != wxID_OK || dialog.GetSettings() == before)
        return;
    dialog.GetSettings().Write(*config);
    wxMessageBox(_("You must restart for your change to take effect"), wxMessageBoxCaptionStr, wxOK | wxCENTRE);
}

// Stores a menu choice for the next start; nothing running is switched over. The comparison is
// with the stored value, not the one in use, so choosing another item and then the first again
// writes twice.
void tracewiseFrame::ChooseStoredValue(const wxString& key, int value, int choices)
{
    wxConfigBase* config = wxConfigBase::Get();
    // Values outside the choices mean the first one, as at start-up.
    long stored = config->ReadLong(key, 0);
    // With four machines a stored 7 counts as 0: choosing Mach3 then changes nothing, while
    // choosing GRBL writes 3.
    if (stored < 0 || stored >= choices)
        stored = 0;
    if (stored == value)
        return;
    StopMotionForDialog();
    wxMessageBox(_("You must restart for your change to take effect"), wxMessageBoxCaptionStr,
                 wxOK | wxCENTRE);
    config->Write(key, value);
}

// The list is filled in the order of LANGUAGE_CHOICES, with entry 0 standing for the system's
// language, so a selected row is directly the index of its code.
void tracewiseFrame::ChooseLanguage()
{
    wxArrayString names;
    names.Add(_("System default"));
    // Starts at 1 because entry 0 was added above as a translated text; the other names are shown
    // as the table has them.
    for (int i = 1; i < LANGUAGE_CHOICE_COUNT; ++i)
        names.Add(wxString::FromUTF8(LANGUAGE_CHOICES[i].name));
    wxConfigBase* config = wxConfigBase::Get();
    const int stored = LanguageChoiceIndex(config->Read(LANGUAGE_KEY, wxEmptyString));
    StopMotionForDialog();
    wxSingleChoiceDialog dialog(this, _("The language of the program's texts:"), _("Language"), names);
    dialog.SetSelection(stored);
    dialog.SetSize(dialog.FromDIP(wxSize(320, 340))); // every language in sight
    if (dialog.ShowModal() != wxID_OK || dialog.GetSelection() == stored)
        return;
    config->Write(LANGUAGE_KEY, wxString(LANGUAGE_CHOICES[dialog.GetSelection()].code));
    wxMessageBox(_("You must restart for your change to take effect"), wxMessageBoxCaptionStr, wxOK | wxCENTRE);
}

// Makes the four toggle buttons act as one choice. Setting every button also presses the current
// one again if the user clicked it off, and SetValue sends no event that would lead back here.
void tracewiseFrame::SelectViewMode(int mode)
{
    for (int i = 0; i < 4; ++i)
        viewButtons[i]->SetValue(i == mode);
    if (VideoThread* thread = videoThread.load())
        thread->viewMode.store(mode);
}

// Reads the mode from the buttons, so it answers even without a video thread; -1 means none is
// pressed.
int tracewiseFrame::GetViewModeShown() const
{
    for (int i = 0; i < 4; ++i) {
        if (viewButtons[i]->GetValue())
            return i;
    }
    return -1;
}

void tracewiseFrame::OnVideoPaint(wxPaintEvent&)
{
    // Created before the early return on purpose: a paint event needs its paint DC, or the area
    // stays invalid and the event may come again and again.
    wxPaintDC dc(videoPanel);
    if (painting)
        return; // a paint arriving while one is drawn draws nothing
    painting = true;
    DrawCurrentPicture(dc);
    painting = false;
}

// Draws the thread's latest picture, scaled to the panel, for both paint events and new frames.
// The lock covers only the scaling into this window's own copy; the slower drawing happens after
// it is released.
void tracewiseFrame::DrawCurrentPicture(wxDC& dc)
{
    VideoThread* thread = videoThread.load();
    if (thread == nullptr)
        return;
    // Trying instead of waiting keeps the window responsive, at the price of one picture not
    // drawn.
    if (thread->pictureLock.TryLock() != wxMUTEX_NO_ERROR)
        return; // the video thread is storing a picture; the next event draws
    PictureFit fit;
    if (dc.IsOk() && thread->picture.IsOk()) {
        const wxSize client = videoPanel->GetClientSize();
        fit = FitPicture(client.x, client.y, thread->picture.GetWidth(), thread->picture.GetHeight());
        if (fit.valid) {
            // Scaled by OpenCV, many pixels at a time, into a picture kept
            // from frame to frame: the window's share of a live frame.
            if (!shownPicture.IsOk() || shownPicture.GetWidth() != fit.width ||
                shownPicture.GetHeight() != fit.height)
                shownPicture.Create(fit.width, fit.height, false);
            // Both matrices are only views of the images' own memory, three bytes per pixel
            // without gaps between rows, so nothing is copied. They must not be used once the
            // images change size or the lock is gone.
            const cv::Mat from(thread->picture.GetHeight(), thread->picture.GetWidth(), CV_8UC3,
                               thread->picture.GetData());
            cv::Mat to(fit.height, fit.width, CV_8UC3, shownPicture.GetData());
            // The target already has the requested size and type, so resize writes straight into
            // shownPicture and allocates nothing.
            cv::resize(from, to, to.size(), 0, 0, cv::INTER_NEAREST);
        }
    }
    thread->pictureLock.Unlock();
    if (fit.valid)
        dc.DrawBitmap(wxBitmap(shownPicture), fit.x, fit.y, false);
}

void tracewiseFrame::OnVideoFrame(wxCommandEvent&)
{
    wxClientDC dc(videoPanel);
    DrawCurrentPicture(dc);

    // The time since the previous frame, read before the restart: 40 ms between frames corresponds
    // to 25 a second. UpdateGuide uses the same watch to notice that pictures have stopped.
    long ms = displayWatch.Time();
    displayWatch.Start();
    displayRate.AddFrame(ms);
    VideoThread* thread = videoThread.load();
    // The status text is rewritten only when the rate has moved enough, not for every frame.
    if (displayRate.ChangedEnough() && thread != nullptr) {
        displayRate.MarkShown();
        // The load is kept as a fraction, so 0.25 is shown as 25 percent.
        ShowStatus(0, RatesText(displayRate.rate, thread->cameraFps.load(), thread->processLoad.load() * 100));
    }
}

// The event's number is the job's result. The control panel hears of it first, then the survey or
// the user, and the observer last, when a closed outline has been kept and a calibration recorded.
void tracewiseFrame::OnJobDone(wxCommandEvent& event)
{
    controlPanel->OnJobFinished(event.GetInt());
    // While a hole survey runs, its jobs' results belong to it: the messages, the keeping of an
    // outline and the observer below are skipped.
    if (holeSurvey.Active()) {
        HoleSurveyJobDone(event.GetInt());
        return;
    }
    if (event.GetInt() == JOB_EDGE_LOST)
        wxMessageBox(_("Edge tracing failed"), wxMessageBoxCaptionStr, wxOK | wxCENTRE);
    else if (event.GetInt() == JOB_LINK_LOST)
        wxMessageBox(_("The machine link was lost: the job was stopped"), wxMessageBoxCaptionStr,
                     wxOK | wxCENTRE);
    else if (event.GetInt() == JOB_HOLE_NOT_MEASURED && !startOptions.Unattended())
        wxMessageBox(_("The hole could not be measured: the log says why"), wxMessageBoxCaptionStr,
                     wxOK | wxCENTRE);
    else if (event.GetInt() == JOB_OUTLINE_CLOSED)
        KeepTracedOutline();
    if (event.GetInt() == JOB_CALIBRATED) {
        // Stored before ShowCalibration, which reads this time back for its summary.
        wxConfigBase::Get()->Write(CALIBRATION_TIME_KEY, wxDateTime::Now().Format("%Y-%m-%d %H:%M"));
        ShowCalibration();
    if (!startOptions.Unattended()) {
        guideTimer.Start(GUIDE_REFRESH_MS);
        UpdateGuide();
    }
    }
    if (jobObserver)
        jobObserver(event.GetInt());
}

void tracewiseFrame::OnAbout(wxCommandEvent&)
{
    // The dialog is modal, so motion is stopped even for this one.
    StopMotionForDialog();
    AboutDialog dialog(this);
    dialog.CentreOnParent(wxBOTH);
    dialog.ShowModal();
}
