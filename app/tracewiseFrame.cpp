#include "app/tracewiseFrame.h"

#include <cstdio>

#include <opencv2/imgproc.hpp>
#include <wx/config.h>
#include <wx/dcclient.h>
#include <wx/display.h>
#include <wx/filedlg.h>
#include <wx/log.h>
#include <wx/menu.h>
#include <wx/msgdlg.h>
#include <wx/panel.h>
#include <wx/sizer.h>
#include <wx/statusbr.h>
#include <wx/textctrl.h>
#include <wx/tglbtn.h>

#include "app/AboutDialog.h"
#include "app/CleanupDialog.h"
#include "app/DrawingView.h"
#include "app/DxfWriter.h"
#include "app/SaveOffsetChoice.h"
#include "app/SvgWriter.h"
#include "app/LinuxCNCSettings.h"
#include "app/PictureFit.h"
#include "controls/ControlPanel.h"
#include "machine/LinuxCNCMachine.h"
#include "machine/MachMachine.h"
#include "machine/Machine.h"
#include "machine/MachinePanel.h"
#include "machine/SimMachine.h"
#include "util/OutlineOffset.h"
#include "util/OutlineShape.h"
#include "util/SimClock.h"
#include "machine/USBCNCMachine.h"
#include "units/UnitTrans.h"
#include "util/LogQueue.h"
#include "video/RunControl.h"
#include "video/VideoEvents.h"
#include "video/VideoThread.h"
#include "video/VirtualCamera.h"
#include "app/WindowPlacement.h"
#include "app/tracewiseApp.h"

tracewiseFrame::tracewiseFrame(wxWindow* parent, wxWindowID id, const StartOptions& options)
    : wxFrame(parent, id, wxEmptyString, wxDefaultPosition, wxDefaultSize,
              wxDEFAULT_FRAME_STYLE | wxFULL_REPAINT_ON_RESIZE),
      startOptions(options)
{
    SetClientSize(wxSize(400, 506));
    displayWatch.Start();
    drawing.owns = true;
    if (const tracewiseApp* app = RunningApp(); app != nullptr && !options.Unattended())
        recovery = DrawingRecovery((app->GetUserDir() + "recovery.dxf").utf8_string());

    paneManager.SetManagedWindow(this);
    paneManager.SetFlags(wxAUI_MGR_DEFAULT);
    BuildPanes();
    paneManager.Update();
    BuildMenus();

    auto* statusBar = new wxStatusBar(this, wxID_ANY, wxSTB_DEFAULT_STYLE, "ID_STATUSBAR1");
    const int widths[1] = {-1};
    const int styles[1] = {wxSB_NORMAL};
    statusBar->SetFieldsCount(1, widths);
    statusBar->SetStatusStyles(1, styles);
    SetStatusBar(statusBar);

    ConnectHandlers();

    wxConfigBase* config = wxConfigBase::Get();
    CreateMachineLink();
    runControl = std::make_unique<RunControl>(machine);
    runControl->LoadValues(*config);

    if (config->ReadLong("/Units", 0) == 1) {
        GetUnitTrans(UNIT_LENGTH).SetUnit(5);
        inchItem->Check(true);
    } else {
        GetUnitTrans(UNIT_LENGTH).SetUnit(0);
        metricItem->Check(true);
    }

    config->SetPath("/");
    StartVideo();

    videoPanel->Bind(wxEVT_PAINT, &tracewiseFrame::OnVideoPaint, this);
    logTarget = new wxLogTextCtrl(logControl);
    previousLogTarget = wxLog::SetActiveTarget(logTarget);

    displayRate = DisplayRate();
    machinePanel->SetLinks(machine, runControl.get(), controlPanel);
    controlPanel->SetLinks(videoThread.load(), machinePanel, runControl.get());

    config->SetPath("/Window");
    const wxString perspective = config->Read("perspective", wxEmptyString);
    if (!perspective.empty()) {
        paneManager.LoadPerspective(perspective, true);
        // A layout saved before the drawing pane existed hides it.
        if (!perspective.Contains("name=DrawingPane")) {
            paneManager.GetPane(drawingView).Show();
            paneManager.Update();
        }
    }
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
    if (StopVideo()) {
        delete machine;
    } else {
        // The thread may still use the link when it wakes: the link is left
        // to the end of the process rather than freed under it.
        std::fprintf(stderr, "tracewise: the video thread did not end; the machine was told to stop\n");
        (void)simClock.release(); // the link's tasks run on it
    }
    machine = nullptr;

    config->SetPath("/Window");
    config->Write("perspective", paneManager.SavePerspective());
    SavePlacement("Main", this, config);
    config->SetPath("/");

    drawing.Clear();

    wxLog::SetActiveTarget(previousLogTarget);
    delete logTarget;
    logTarget = nullptr;
    paneManager.UnInit();
}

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
    imagePanel->SetMinSize(wxSize(2, 2));
    auto* column = new wxBoxSizer(wxVERTICAL);
    auto* buttonGrid = new wxGridSizer(4, 0, 0);
    const char* labels[4] = {"Original image", "Processed image", "Mask", "Mixed"};
    for (int mode = 0; mode < 4; ++mode) {
        viewButtons[mode] = new wxToggleButton(imagePanel, wxID_ANY, wxGetTranslation(labels[mode]),
                                               wxDefaultPosition, wxDefaultSize, 0, wxDefaultValidator,
                                               wxString::Format("ID_MODEBUTTON%d", mode + 1));
        buttonGrid->Add(viewButtons[mode], 0, wxEXPAND, 0); // fills its cell, so centred too
    }
    viewButtons[0]->SetValue(true);
    column->Add(buttonGrid, 0, wxEXPAND, 0);
    videoPanel = new wxPanel(imagePanel, wxID_ANY, wxDefaultPosition, wxDefaultSize, wxTAB_TRAVERSAL,
                             "ID_PANEL4");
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

    DrawingView::Owner owner;
    owner.deleteOutline = [this](int index) { DeleteOutline(index); };
    owner.canUndoDelete = [this] { return CanUndoDelete(); };
    owner.undoDelete = [this] { UndoDelete(); };
    owner.live = [this] {
        VideoThread* thread = videoThread.load();
        return thread != nullptr ? thread->GetLiveDrawing().Take() : LiveDrawing::Snapshot();
    };
    drawingView = new DrawingView(this, drawing, owner);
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
    paneManager.GetPane(logControl).dock_proportion = 80000;
}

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
    mach3Item = machineMenu->AppendRadioItem(wxID_ANY, _("Use Mach3"));
    edingItem = machineMenu->AppendRadioItem(wxID_ANY, _("Use Eding CNC"));
    linuxcncItem = machineMenu->AppendRadioItem(wxID_ANY, _("Use LinuxCNC"));
    machineMenu->AppendSeparator();
    metricItem = machineMenu->AppendRadioItem(wxID_ANY, _("Metric units"));
    inchItem = machineMenu->AppendRadioItem(wxID_ANY, _("Inch units"));
    menuBar->Append(machineMenu, _("Machine"));

    auto* helpMenu = new wxMenu();
    updateItem = helpMenu->Append(wxID_ANY, _("Check for updates"));
    helpMenu->AppendSeparator();
    aboutItem = helpMenu->Append(wxID_ANY, _("About\tF1"), _("Show info about this application"));
    menuBar->Append(helpMenu, _("Help"));

    SetMenuBar(menuBar);
    saveItem->Enable(false);
    saveSvgItem->Enable(false);
}

void tracewiseFrame::ConnectHandlers()
{
    for (int mode = 0; mode < 4; ++mode) {
        viewButtons[mode]->Bind(wxEVT_TOGGLEBUTTON,
                                [this, mode](wxCommandEvent&) { SelectViewMode(mode); });
    }
    Bind(VIDEO_FRAME_EVENT, &tracewiseFrame::OnVideoFrame, this);
    Bind(CAMERA_OPEN_EVENT, [this](wxCommandEvent& event) { controlPanel->EnableExposure(event.GetInt() != 0); });
    Bind(JOB_DONE_EVENT, &tracewiseFrame::OnJobDone, this);
    Bind(wxEVT_MENU, [this](wxCommandEvent&) { Close(false); }, quitItem->GetId());
    Bind(wxEVT_MENU, [this](wxCommandEvent&) { ChooseStoredValue("/MachineType", 0, 3); },
         mach3Item->GetId());
    Bind(wxEVT_MENU, [this](wxCommandEvent&) { ChooseStoredValue("/MachineType", 1, 3); },
         edingItem->GetId());
    Bind(wxEVT_MENU, [this](wxCommandEvent&) { ChooseStoredValue("/MachineType", 2, 3); },
         linuxcncItem->GetId());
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
}

void tracewiseFrame::CreateMachineLink()
{
    const long machineType = wxConfigBase::Get()->ReadLong("/MachineType", 0);
    if (machineType == 1)
        edingItem->Check(true);
    else if (machineType == 2)
        linuxcncItem->Check(true);
    else
        mach3Item->Check(true);
    if (startOptions.simulate) {
        // An unattended run's world waits at its start for the run's first
        // decision, so every run sees the same world from the same moment.
        if (startOptions.Lockstep())
            simClock = std::make_unique<SimClock>(true);
        machine = new SimMachine(simClock ? *simClock : Clock::Real());
    } else if (machineType == 1) {
        machine = new USBCNCMachine(SystemRegistry(), startOptions.usbcncFolder);
    } else if (machineType == 2) {
        const tracewiseApp* app = RunningApp();
        const wxString defaults = (app != nullptr ? app->GetProgramDir() : wxString()) + "Resources" +
                                  wxFILE_SEP_PATH + "linuxcnc.ini";
        machine = new LinuxCNCMachine(ReadLinuxCNCSettings(*wxConfigBase::Get(), defaults));
    } else {
        machine = new MachMachine();
    }
}

void tracewiseFrame::StartVideo()
{
    CameraFactory cameraFactory;
    if (startOptions.UsesVirtualCamera()) {
        VirtualScene scene;
        std::string error;
        if (startOptions.sceneFile.empty() ||
            !VirtualScene::Load(startOptions.sceneFile, startOptions.scenePixelsPerUnit, scene, error)) {
            if (!startOptions.sceneFile.empty())
                QueueLogText(wxString::FromUTF8(error) + " - " + _("using the built-in scene"));
            scene = VirtualScene::BuiltIn();
        }
        Machine* link = machine;
        cameraRig = std::make_unique<VirtualCameraRig>(
            std::move(scene), startOptions.camera,
            [link] { return link != nullptr ? link->GetPosition() : Coord3D(); },
            link != nullptr ? link->GetClock() : Clock::Real());
        VirtualCameraRig* rig = cameraRig.get();
        cameraFactory = [rig] { return rig->Connect(); };
    }
    new VideoThread(this, &videoThread, machine, cameraFactory, VideoJobs(), runControl.get());
    if (VideoThread* thread = videoThread.load())
        thread->LoadSettings(wxConfigBase::Get());
}

bool tracewiseFrame::StopVideo()
{
    // The world waits for this window's decisions no more: the thread it
    // steps on has to end.
    if (simClock)
        simClock->ReleaseSupervisor();
    VideoThread* thread = videoThread.load();
    if (thread == nullptr)
        return true;
    thread->SaveSettings(wxConfigBase::Get());
    return VideoThread::Stop(videoThread, VIDEO_STOP_WAIT_MS);
}

void tracewiseFrame::ChooseStoredValue(const wxString& key, int value, int choices)
{
    wxConfigBase* config = wxConfigBase::Get();
    // Values outside the choices mean the first one, as at start-up.
    long stored = config->ReadLong(key, 0);
    if (stored < 0 || stored >= choices)
        stored = 0;
    if (stored == value)
        return;
    wxMessageBox(_("You must restart for your change to take effect"), wxMessageBoxCaptionStr,
                 wxOK | wxCENTRE);
    config->Write(key, value);
}

void tracewiseFrame::SelectViewMode(int mode)
{
    for (int i = 0; i < 4; ++i)
        viewButtons[i]->SetValue(i == mode);
    if (VideoThread* thread = videoThread.load())
        thread->viewMode.store(mode);
}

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
    wxPaintDC dc(videoPanel);
    if (painting)
        return; // a paint arriving while one is drawn draws nothing
    painting = true;
    DrawCurrentPicture(dc);
    painting = false;
}

void tracewiseFrame::DrawCurrentPicture(wxDC& dc)
{
    VideoThread* thread = videoThread.load();
    if (thread == nullptr)
        return;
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
            const cv::Mat from(thread->picture.GetHeight(), thread->picture.GetWidth(), CV_8UC3,
                               thread->picture.GetData());
            cv::Mat to(fit.height, fit.width, CV_8UC3, shownPicture.GetData());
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

    long ms = displayWatch.Time();
    displayWatch.Start();
    displayRate.AddFrame(ms);
    VideoThread* thread = videoThread.load();
    if (displayRate.ChangedEnough() && thread != nullptr) {
        displayRate.MarkShown();
        SetStatusText(wxString::Format(_("Display %.1f FPS Video %.1f FPS CPU load %.0f%%"),
                                       displayRate.rate, thread->cameraFps.load(),
                                       thread->processLoad.load() * 100));
    }
}

void tracewiseFrame::OnJobDone(wxCommandEvent& event)
{
    controlPanel->OnJobFinished(event.GetInt());
    if (event.GetInt() == JOB_EDGE_LOST)
        wxMessageBox(_("Edge tracing failed"), wxMessageBoxCaptionStr, wxOK | wxCENTRE);
    else if (event.GetInt() == JOB_LINK_LOST)
        wxMessageBox(_("The machine link was lost: the job was stopped"), wxMessageBoxCaptionStr,
                     wxOK | wxCENTRE);
    else if (event.GetInt() == JOB_OUTLINE_CLOSED)
        KeepTracedOutline();
    if (jobObserver)
        jobObserver(event.GetInt());
}

void tracewiseFrame::KeepTracedOutline()
{
    VideoThread* thread = videoThread.load();
    if (thread == nullptr)
        return;
    PointData* traced = thread->GetOutline();
    if (traced == nullptr || traced->GetCount() < 2)
        return;
    const bool keep = keepQuestion ? keepQuestion()
                                   : wxMessageBox(_("Do you want to keep this traced edge?"), wxEmptyString,
                                                  wxYES_NO | wxICON_QUESTION, this) == wxYES;
    if (!keep)
        return;
    // No frame pass may touch the outline while it is copied.
    thread->PauseAndWait();
    auto* cleaned = new PointData();
    CleanupDialog progress;
    const double tolerance =
        KeepTolerance(wxConfigBase::Get()->ReadDouble(KEEP_TOLERANCE_KEY, 0.0), thread->GetCalibration().GetScale());
    if (cleaned->CleanFrom(*traced, tolerance, &progress))
        AddToDrawing(cleaned);
    else
        delete cleaned;
    thread->paused.store(false);
}

void tracewiseFrame::AddToDrawing(PointData* outline)
{
    drawing.Add(outline);
    wxLogMessage("%s", _("Added one outline to drawing"));
    DrawingChanged();
}

void tracewiseFrame::DrawingChanged()
{
    saveItem->Enable(drawing.GetCount() > 0);
    saveSvgItem->Enable(drawing.GetCount() > 0);
    KeepRecovery();
    drawingView->DrawingChanged();
}

void tracewiseFrame::DeleteOutline(int index)
{
    PointData* outline = drawing.Remove(index);
    if (outline == nullptr)
        return;
    lastDeleted.reset(outline);
    lastDeletedIndex = index;
    drawingView->Select(-1); // the index now names another outline
    wxLogMessage(_("Deleted outline %d"), index + 1);
    DrawingChanged();
}

void tracewiseFrame::UndoDelete()
{
    if (!lastDeleted)
        return;
    drawing.Insert(lastDeletedIndex, lastDeleted.release());
    wxLogMessage(_("Outline %d is back"), lastDeletedIndex + 1);
    DrawingChanged();
    drawingView->Select(lastDeletedIndex);
}

void tracewiseFrame::KeepRecovery()
{
    std::string error;
    if (recovery.Keep(drawing, error)) {
        recoveryFailed = false;
        return;
    }
    if (!recoveryFailed)
        wxLogWarning(_("The kept outlines could not be written to %s: %s"), wxString::FromUTF8(recovery.Path()),
                     wxString::FromUTF8(error));
    recoveryFailed = true;
}

void tracewiseFrame::OfferRecovery()
{
    if (!recovery.HasOutlines())
        return;
    wxMessageDialog question(this, _("Outlines kept in an earlier session were not saved. Restore them?"),
                             wxEmptyString, wxYES_NO | wxICON_QUESTION);
    question.SetYesNoLabels(_("Restore"), _("Discard"));
    if (question.ShowModal() != wxID_YES) {
        std::string error;
        if (recovery.SetAside(error))
            wxLogMessage(_("The outlines not restored were moved to %s"),
                         wxString::FromUTF8(recovery.DeclinedPath()));
        else
            wxLogWarning("%s: %s", wxString::FromUTF8(recovery.Path()), wxString::FromUTF8(error));
        return;
    }
    std::string error;
    const int before = drawing.GetCount();
    if (!recovery.Restore(drawing, error)) {
        wxMessageBox(wxString::Format(_("The kept outlines could not be restored: %s"), wxString::FromUTF8(error)),
                     _("Error"), wxOK | wxICON_ERROR, this);
        return; // the file stays for another try
    }
    wxLogMessage(_("Restored %d outlines"), drawing.GetCount() - before);
    DrawingChanged();
}

bool tracewiseFrame::SaveDrawingAs(bool svg)
{
    wxString path;
    if (savePathChooser) {
        if (!savePathChooser(path))
            return false;
    } else {
        wxFileDialog dialog(this, svg ? _("Save drawing as SVG") : _("Save drawing"), wxEmptyString,
                            wxEmptyString, svg ? _("SVG files|*.svg") : _("DXF files|*.dxf"),
                            wxFD_SAVE | wxFD_OVERWRITE_PROMPT);
        SaveOffsetChoice offsetChoice(*wxConfigBase::Get());
        dialog.SetCustomizeHook(offsetChoice);
        if (dialog.ShowModal() != wxID_OK)
            return false;
        path = dialog.GetPath();
    }
    if (svg && !path.Lower().EndsWith(".svg"))
        path += ".svg";
    wxString error;
    if (!SaveDrawingTo(path, error, ChosenSaveOffset(*wxConfigBase::Get()))) {
        wxMessageBox(error, _("Error"), wxOK | wxICON_ERROR);
        return false;
    }
    return true;
}

bool tracewiseFrame::SaveDrawingTo(const wxString& path, wxString& error, double offset)
{
    GrowArray<PointData> offsetDrawing;
    offsetDrawing.owns = true;
    if (offset != 0) {
        for (int i = 0; i < drawing.GetCount(); ++i) {
            auto* moved = new PointData();
            FillFrom(*moved, OffsetOutline(ShapeOf(*drawing.Get(i)), offset));
            offsetDrawing.Add(moved);
        }
    }
    const GrowArray<PointData>& saved = offset != 0 ? offsetDrawing : drawing;
    const cUnitTrans& lengths = GetUnitTrans(UNIT_LENGTH);
    const std::string text = path.Lower().EndsWith(".svg")
                                 ? DrawingToSvg(saved)
                                 : DrawingToDxf(saved, FileUnitForDisplay(lengths.GetEntry(lengths.GetUnit()).factor));
    std::string reason;
    if (!WriteFileReplacing(path.utf8_string(), text, reason)) {
        error = "Unable to open file. Is it write protected?\n" + path + ": " + wxString::FromUTF8(reason);
        return false;
    }
    if (offset != 0)
        wxLogMessage(_("Saved with every outline grown by %s"), lengths.ToString(offset, true));
    drawing.Clear();
    lastDeleted.reset();
    wxLogMessage("%s", _("All outlines cleared"));
    DrawingChanged();
    return true;
}

void tracewiseFrame::ClearDrawing()
{
    drawing.Clear();
    lastDeleted.reset();
    DrawingChanged();
}

bool tracewiseFrame::AgreeToClose()
{
    if (drawing.GetCount() == 0 || startOptions.Unattended())
        return true;
    wxMessageDialog question(this, _("The kept outlines have not been saved. Save them before closing?"),
                             wxEmptyString, wxYES_NO | wxCANCEL | wxICON_QUESTION);
    question.SetYesNoCancelLabels(_("Save"), _("Discard"), _("Cancel"));
    const int answer = question.ShowModal();
    if (answer == wxID_YES)
        return SaveDrawingAs(false);
    if (answer == wxID_NO) {
        ClearDrawing();
        return true;
    }
    return false;
}

void tracewiseFrame::OnClose(wxCloseEvent& event)
{
    // A close that cannot be refused leaves the outlines to the recovery file.
    if (event.CanVeto() && !AgreeToClose()) {
        event.Veto();
        return;
    }
    event.Skip();
}

void tracewiseFrame::OnAbout(wxCommandEvent&)
{
    AboutDialog dialog(this);
    dialog.CentreOnParent(wxBOTH);
    dialog.ShowModal();
}
