#include "video/VideoThread.h"

#include <wx/config.h>
#include <wx/intl.h>
#include <wx/time.h>

#include "machine/Machine.h"
#include "util/LogQueue.h"
#include "util/PerfTimer.h"
#include "util/ThreadName.h"
#include "video/FramePreparation.h"
#include "video/PicCapture.h"
#include "video/VideoEvents.h"
#include "vision/Calibrator.h"
#include "vision/EdgeFollower.h"
#include "vision/HoleMeasurer.h"
#include "vision/ImageProcessor.h"

namespace {

std::unique_ptr<PicCapture> OpenDeviceCamera()
{
    return std::make_unique<PicCapture>();
}

} // namespace

VideoThread::VideoThread(wxEvtHandler* eventTarget, std::atomic<VideoThread*>* back, Machine* link,
                         CameraFactory factory, VideoJobs jobs, RunControl* runControl)
    : wxThread(wxTHREAD_JOINABLE), target(eventTarget), machine(link),
      clock(link != nullptr ? link->GetClock() : Clock::Real()),
      cameraFactory(factory ? std::move(factory) : CameraFactory(OpenDeviceCamera)),
      ownRun(runControl == nullptr ? std::make_unique<RunControl>(link) : nullptr),
      run(runControl != nullptr ? runControl : ownRun.get()),
      edgeJob(std::move(jobs.edge)), calibrationJob(std::move(jobs.calibration)), holeJob(std::move(jobs.hole))
{
    if (!edgeJob)
        edgeJob = std::make_unique<EdgeFollower>();
    if (!calibrationJob)
        calibrationJob = std::make_unique<Calibrator>();
    if (!holeJob)
        holeJob = std::make_unique<HoleMeasurer>();
    if (back != nullptr)
        back->store(this);
    if (Create() == wxTHREAD_NO_ERROR)
        Run();
}

VideoThread::~VideoThread() = default;

void VideoThread::LoadSettings(wxConfigBase* config)
{
    config->SetPath("Calibration");
    bool valid = calibration.Load(config);
    double delay = config->ReadDouble("Delay", 0.0);
    if (!IsValidDelay(delay)) {
        valid = false;
        delay = 0.0;
    }
    if (!valid) {
        calibration.SetAngleScale(0.0, 1.0); // uncalibrated: it must be calibrated again
        QueueLogText(_("The stored calibration is not valid: calibrate the camera again"));
    }
    if (machine != nullptr)
        machine->SetDelay(delay);
    config->SetPath("..");
}

void VideoThread::SaveSettings(wxConfigBase* config)
{
    config->SetPath("Calibration");
    calibration.Save(config);
    if (machine != nullptr)
        config->Write("Delay", machine->GetDelay());
    config->SetPath("..");
}

PointData* VideoThread::GetOutline()
{
    if (run->IsRunning())
        return nullptr;
    return &outline;
}

bool VideoThread::PauseAndWait(int timeoutMs)
{
    paused.store(true);
    for (int waited = 0; inPass.load(); waited += 1) {
        if (waited >= timeoutMs)
            return false;
        wxMilliSleep(1);
    }
    return true;
}

void VideoThread::Post(const wxEventType& type, int value)
{
    if (target == nullptr)
        return;
    wxCommandEvent event(type, 0);
    event.SetInt(value);
    target->AddPendingEvent(event);
}

wxThread::ExitCode VideoThread::Entry()
{
    NameThisThread("tw-video");
    PerfTimer probe;
    if (probe.available) {
        while (!StopRequested())
            RunConnection();
    } else {
        QueueLogText(_("System does not support performance timer"));
    }
    ended.store(true);
    return nullptr;
}

bool VideoThread::Stop(std::atomic<VideoThread*>& backReference, int timeoutMs)
{
    VideoThread* thread = backReference.load();
    if (thread == nullptr)
        return true;
    thread->stopRequested.store(true);
    for (int waited = 0; !thread->ended.load(); waited += 1) {
        if (waited >= timeoutMs)
            return false;
        wxMilliSleep(1);
    }
    thread->Wait();
    backReference.store(nullptr);
    delete thread;
    return true;
}

bool VideoThread::StopRequested()
{
    return stopRequested.load() || TestDestroy();
}

void VideoThread::RunConnection()
{
    std::unique_ptr<PicCapture> camera;
    try {
        camera = cameraFactory();
        if (!camera || !camera->OpenCamera()) {
            if (camera && !missingLogged)
                QueueLogText(wxString::Format(_("The camera (%s) could not be opened; it is tried again until it is there"),
                                              wxString::FromUTF8(camera->GetSource().Describe())));
            missingLogged = camera != nullptr;
            camera.reset();
            clock.WaitUntilUs(clock.NowUs() + 500000); // a simulated world goes on meanwhile
            return;
        }
        missingLogged = false;
        exposureControl.store(true);
        Post(CAMERA_OPEN_EVENT, exposureControl.load() ? 1 : 0);
        QueueLogText(_("Camera opened and running..."));

        cv::Mat frame;
        camera->read(frame);
        if (frame.empty()) {
            QueueLogText(_("Failed to read from camera"));
            return;
        }
        for (ImageProcessor* job : Jobs())
            job->Start(frame, &outline, machine, &calibration);
        grey.create(frame.rows, frame.cols, CV_8UC1);
        mask.create(frame.rows, frame.cols, CV_8UC1);
        cameraFps.store(0.0);

        PerfTimer timer(&clock);
        const bool replaced = RunFrameLoop(*camera, frame, timer);
        StopJobMotion();
        if (replaced) {
            QueueLogText(_("Another camera was chosen: opening it"));
        } else if (!StopRequested()) {
            if (machine != nullptr)
                QueueLogText(_("Lost connection to camera"));
            else
                clock.WaitUntilUs(clock.NowUs() + 500000); // nothing to steer: wait for a link
        }
    } catch (const cv::Exception& e) {
        StopJobMotion();
        QueueLogText(wxString::FromUTF8(e.what() != nullptr ? e.what() : ""));
    }
    inPass.store(false);
    grey.release();
    mask.release();
}

bool VideoThread::RunFrameLoop(PicCapture& camera, cv::Mat& frame, PerfTimer& timer)
{
    bool exposureApplied = false;
    int appliedExposure = 0;
    while (!StopRequested() && machine != nullptr) {
        if (camera.Replaced()) {
            inPass.store(false);
            return true;
        }
        const int wantedExposure = run->GetValue(CONTROL_EXPOSURE);
        camera.ApplyControls(wantedExposure, run->IsRunning());
        if (!camera.ControlsExposure() && (!exposureApplied || wantedExposure != appliedExposure)) {
            camera.set(cv::CAP_PROP_EXPOSURE, wantedExposure / 10.0);
            appliedExposure = wantedExposure;
            exposureApplied = true;
        }

        if (paused.load()) {
            wxMilliSleep(20);
            continue;
        }

        const double waited = timer.Elapsed(false);
        long long capturedUs = 0;
        if (!camera.ReadStamped(frame, clock, capturedUs))
            break;
        const double period = timer.Elapsed(true);
        if (period > 0) {
            const double load = processLoad.load();
            processLoad.store(load + (waited / period - load) / 15);
            const double fps = cameraFps.load();
            cameraFps.store(fps + (1 / period - fps) / 5);
        }

        if (!EnterPass())
            continue;
        ProcessFrame(frame, capturedUs);
        inPass.store(false);
        if (!clock.IsLockstep())
            wxMilliSleep(2);
    }
    inPass.store(false);
    return false;
}

bool VideoThread::EnterPass()
{
    for (;;) {
        // Announce the pass before looking at paused, so a window that sets
        // paused and then sees no pass under way knows none will start.
        inPass.store(true);
        if (!paused.load())
            return true;
        inPass.store(false);
        // A live camera's frame goes stale while paused. A lockstep world
        // stands still meanwhile, so its frame is kept: every frame of a
        // simulated run is processed, however long the window holds it.
        if (!clock.IsLockstep() || StopRequested())
            return false;
        wxMilliSleep(1);
    }
}

bool VideoThread::ShowsThisFrame()
{
    if (!clock.IsLockstep())
        return true;
    const long long now = wxGetLocalTimeMillis().GetValue();
    if (now - lastShownWallMs < DISPLAY_INTERVAL_MS)
        return false;
    lastShownWallMs = now;
    return true;
}

void VideoThread::ProcessFrame(cv::Mat& frame, long long capturedUs)
{
    if (grey.rows != frame.rows || grey.cols != frame.cols) {
        // The camera changed its picture size: the jobs' geometry is the old
        // picture's, so they start again on the new one, as on a new camera.
        StopJobMotion();
        for (ImageProcessor* job : Jobs())
            job->Start(frame, &outline, machine, &calibration);
        grey.create(frame.rows, frame.cols, CV_8UC1);
        mask.create(frame.rows, frame.cols, CV_8UC1);
    }
    // The epoch before the state: a run stopped after this reading refuses
    // this frame's velocities; one stopped before it shows as not running.
    const unsigned epoch = machine->GetMotionEpoch();
    const RunControl::State state = run->GetState();
    const int mode = state.mode;
    ImageProcessor* job = mode == RunControl::MODE_CALIBRATION   ? calibrationJob.get()
                          : mode == RunControl::MODE_HOLE_MEASURE ? holeJob.get()
                                                                  : edgeJob.get();
    currentJob.store(job);
    // A job the mode switched away from must not leave its velocity behind.
    for (ImageProcessor* other : Jobs()) {
        if (other != job && other->velocityActive)
            other->CommandVelocity(Coord2D(0, 0));
    }

    const int colour = run->GetValue(mode, CONTROL_COLOUR);
    const int smoothing = run->GetValue(mode, CONTROL_SMOOTHING);
    const int brightnessOffset = 50 - run->GetValue(mode, CONTROL_BRIGHTNESS);
    const bool byRegions = job->PreparesItsOwnRegions();
    if (byRegions) {
        regions.Begin(frame, grey, mask, colour, smoothing, brightnessOffset);
        job->SetRegionPreparer([this](const cv::Rect& region) { regions.Prepare(region); });
    } else {
        MakeGrey(frame, grey, colour);
        BlurGrey(grey, smoothing);
        const int mean = calibration.ApplyLighting(grey);
        MakeMask(grey, mask, MaskThreshold(mean, brightnessOffset));
    }

    // Where the machine was when the camera took this frame, however late
    // it is processed.
    const Coord3D delayed = machine->PositionSeenAt(capturedUs);
    // A run whose end was reported runs no more, though the window may not
    // have stopped it yet.
    bool isRunning = state.running && state.run != endedRun;
    if (isRunning && machine->GetConnectionState() == 0) {
        // The link went while a job ran: the job ends here, and the machine,
        // which may still be moving on the last command, is stopped when the
        // link is back.
        isRunning = false;
        endedRun = state.run;
        StopJobMotion();
        machine->StopWhenReconnected();
        QueueLogText(_("The machine link was lost: the job was stopped"));
        Post(JOB_DONE_EVENT, JOB_LINK_LOST);
    }
    job->runEpoch = epoch;
    job->SetFrameTime(capturedUs);
    job->SetMachinePosition(Coord2D(delayed.x, delayed.y), isRunning);

    job->SetGreyPicture(grey, BlurKernelSize(smoothing));
    const int code = job->Process(mask, run->GetValue(mode, CONTROL_FEED_RATE), isRunning,
                                  run->GetValue(mode, CONTROL_SERVO_GAIN));
    if (job->velocityActive)
        machine->RefreshVelocity(); // this thread is alive and still steering
    if (code != 0 && isRunning) {
        endedRun = state.run;
        job->CommandVelocity(Coord2D(0, 0));
        Post(JOB_DONE_EVENT, code);
    }
    const double halfWidth = frame.cols / 2.0;
    const double halfHeight = frame.rows / 2.0;
    // The last run's outline is not shown as this one's: only once this
    // run's own has begun.
    live.Publish(outline, isRunning && code == 0 && job == edgeJob.get() && job->OutlineBegun(),
                 {job->ImageToMachine(Coord2D(-halfWidth, -halfHeight)),
                  job->ImageToMachine(Coord2D(halfWidth, -halfHeight)),
                  job->ImageToMachine(Coord2D(halfWidth, halfHeight)),
                  job->ImageToMachine(Coord2D(-halfWidth, halfHeight))});

    if (ShowsThisFrame())
        HandOver(frame, *job, byRegions);
}

void VideoThread::HandOver(const cv::Mat& frame, ImageProcessor& job, bool byRegions)
{
    if (pictureLock.TryLock() != wxMUTEX_NO_ERROR)
        return; // the window is drawing; this frame is not shown
    const int mode = viewMode.load();
    if (byRegions && mode != VIEW_ORIGINAL)
        regions.PrepareWhole();
    if (!picture.IsOk() || picture.GetWidth() != frame.cols || picture.GetHeight() != frame.rows)
        picture.Create(frame.cols, frame.rows, false);
    // The view is made straight into the picture the window draws.
    cv::Mat view(frame.rows, frame.cols, CV_8UC3, picture.GetData());
    PrepareView(frame, grey, mask, mode, view);
    job.DrawOverlay(view);
    if (showLines.load())
        job.DrawLines(view);
    pictureLock.Unlock();
    Post(VIDEO_FRAME_EVENT, 0);
}

void VideoThread::StopJobMotion()
{
    // A machine under velocity control must not run on when the pictures
    // that steer it stop coming.
    for (ImageProcessor* job : Jobs()) {
        if (job->velocityActive)
            job->CommandVelocity(Coord2D(0, 0));
    }
}
