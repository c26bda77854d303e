#include "video/VideoThread.h"

#include <cstring>

#include <wx/config.h>
#include <wx/intl.h>

#include "machine/Machine.h"
#include "util/LogQueue.h"
#include "util/PerfTimer.h"
#include "video/FramePreparation.h"
#include "video/PicCapture.h"
#include "video/VideoEvents.h"
#include "vision/Calibrator.h"
#include "vision/EdgeFollower.h"
#include "vision/ImageProcessor.h"

namespace {

std::unique_ptr<PicCapture> OpenDeviceCamera()
{
    return std::make_unique<PicCapture>();
}

} // namespace

VideoThread::VideoThread(wxEvtHandler* eventTarget, std::atomic<VideoThread*>* back, Machine* link,
                         CameraFactory factory, VideoJobs jobs)
    : wxThread(wxTHREAD_DETACHED), target(eventTarget), backReference(back), machine(link),
      cameraFactory(factory ? std::move(factory) : CameraFactory(OpenDeviceCamera)),
      edgeJob(std::move(jobs.edge)), calibrationJob(std::move(jobs.calibration))
{
    if (!edgeJob)
        edgeJob = std::make_unique<EdgeFollower>();
    if (!calibrationJob)
        calibrationJob = std::make_unique<Calibrator>();
    if (back != nullptr)
        back->store(this);
    if (Create() == wxTHREAD_NO_ERROR)
        Run();
}

VideoThread::~VideoThread() = default;

void VideoThread::LoadSettings(wxConfigBase* config)
{
    config->SetPath("Calibration");
    calibration.Load(config);
    if (machine != nullptr)
        machine->SetDelay(config->ReadDouble("Delay", 0.0));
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
    if (running.load())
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
    PerfTimer probe;
    if (probe.available) {
        while (!TestDestroy())
            RunConnection();
    } else {
        QueueLogText(_("System does not support performance timer"));
    }
    std::atomic<VideoThread*>* back = backReference.exchange(nullptr);
    if (back != nullptr)
        back->store(nullptr);
    return nullptr;
}

void VideoThread::RunConnection()
{
    std::unique_ptr<PicCapture> camera;
    try {
        camera = cameraFactory();
        if (!camera || !camera->OpenCamera()) {
            camera.reset();
            wxMilliSleep(500);
            return;
        }
        exposureControl.store(true);
        Post(CAMERA_OPEN_EVENT, exposureControl.load() ? 1 : 0);
        QueueLogText(_("Camera opened and running..."));

        cv::Mat frame;
        camera->read(frame);
        if (frame.empty()) {
            QueueLogText(_("Failed to read from camera"));
            return;
        }
        edgeJob->Start(frame, &outline, machine, &calibration);
        calibrationJob->Start(frame, &outline, machine, &calibration);
        grey.create(frame.rows, frame.cols, CV_8UC1);
        mask.create(frame.rows, frame.cols, CV_8UC1);
        cameraFps.store(0.0);

        PerfTimer timer;
        RunFrameLoop(*camera, frame, timer);
        StopJobMotion();
        if (!TestDestroy()) {
            if (machine != nullptr)
                QueueLogText(_("Lost connection to camera"));
            else
                wxMilliSleep(500); // nothing to steer: wait for a link
        }
    } catch (const cv::Exception& e) {
        StopJobMotion();
        QueueLogText(wxString::FromUTF8(e.what() != nullptr ? e.what() : ""));
    }
    inPass.store(false);
    grey.release();
    mask.release();
}

void VideoThread::RunFrameLoop(PicCapture& camera, cv::Mat& frame, PerfTimer& timer)
{
    bool exposureApplied = false;
    int appliedExposure = 0;
    while (!TestDestroy() && machine != nullptr) {
        const int wantedExposure = exposure.load();
        if (!exposureApplied || wantedExposure != appliedExposure) {
            camera.set(cv::CAP_PROP_EXPOSURE, wantedExposure / 10.0);
            appliedExposure = wantedExposure;
            exposureApplied = true;
        }

        // Announce the pass before looking at paused, so a window that sets
        // paused and then sees no pass under way knows none will start.
        inPass.store(true);
        if (paused.load()) {
            inPass.store(false);
            wxMilliSleep(20);
            continue;
        }

        currentJob.store(mode.load() == 0 ? calibrationJob.get() : edgeJob.get());

        const double waited = timer.Elapsed(false);
        camera >> frame;
        if (frame.empty())
            break;
        const double period = timer.Elapsed(true);
        if (period > 0) {
            const double load = processLoad.load();
            processLoad.store(load + (waited / period - load) / 15);
            const double fps = cameraFps.load();
            cameraFps.store(fps + (1 / period - fps) / 5);
        }

        ProcessFrame(frame);
        inPass.store(false);
        wxMilliSleep(2);
    }
    inPass.store(false);
}

void VideoThread::ProcessFrame(cv::Mat& frame)
{
    if (grey.rows != frame.rows || grey.cols != frame.cols) {
        grey.create(frame.rows, frame.cols, CV_8UC1);
        mask.create(frame.rows, frame.cols, CV_8UC1);
    }
    ImageProcessor* job = currentJob.load();
    MakeGrey(frame, grey, sourceColour.load());
    BlurGrey(grey, smoothing.load());
    const int mean = calibration.ApplyLighting(grey);

    const Coord3D delayed = machine->GetDelayedPosition();
    bool isRunning = running.load();
    if (!isRunning) {
        linkLossPosted = false;
    } else if (linkLossPosted || machine->GetConnectionState() == 0) {
        // The link went while a job ran: the job ends here (it sees itself
        // stopped below, until the window ends the run, even if the link is
        // back by then), and the machine, which may still be moving on the
        // last command, is stopped when the link is back.
        isRunning = false;
        if (!linkLossPosted) {
            linkLossPosted = true;
            StopJobMotion();
            machine->StopWhenReconnected();
            QueueLogText(_("The machine link was lost: the job was stopped"));
            Post(JOB_DONE_EVENT, JOB_LINK_LOST);
        }
    }
    job->SetMachinePosition(Coord2D(delayed.x, delayed.y), isRunning);

    MakeMask(grey, mask, MaskThreshold(mean, brightnessOffset.load()));
    const int code = job->Process(mask, static_cast<int>(feedRate.load()), isRunning, servoGain.load());
    if (job->velocityActive)
        machine->RefreshVelocity(); // this thread is alive and still steering
    if (code != 0)
        Post(JOB_DONE_EVENT, code);

    PrepareView(frame, grey, mask, viewMode.load());
    job->DrawOverlay(frame);
    if (showLines.load())
        job->DrawLines(frame);
    HandOver(frame);
}

void VideoThread::HandOver(const cv::Mat& frame)
{
    if (pictureLock.TryLock() != wxMUTEX_NO_ERROR)
        return; // the window is drawing; this frame is not shown
    if (!picture.IsOk() || picture.GetWidth() != frame.cols || picture.GetHeight() != frame.rows)
        picture.Create(frame.cols, frame.rows, false);
    const size_t rowBytes = static_cast<size_t>(frame.cols) * 3;
    unsigned char* out = picture.GetData();
    for (int i = 0; i < frame.rows; ++i)
        std::memcpy(out + rowBytes * static_cast<size_t>(i), frame.ptr<uchar>(i), rowBytes);
    pictureLock.Unlock();
    Post(VIDEO_FRAME_EVENT, 0);
}

void VideoThread::StopJobMotion()
{
    // A machine under velocity control must not run on when the pictures
    // that steer it stop coming.
    for (ImageProcessor* job : {edgeJob.get(), calibrationJob.get()}) {
        if (job->velocityActive)
            job->CommandVelocity(Coord2D(0, 0));
    }
}
