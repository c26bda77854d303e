// The engine of the program: on a thread of its own it keeps the camera open,
// prepares a grey image and a mask for every frame, lets the active image job
// look at them and steer the machine, and hands the picture to the window.
#pragma once

#include <array>
#include <atomic>
#include <functional>
#include <memory>

#include <opencv2/core.hpp>
#include <wx/event.h>
#include <wx/image.h>
#include <wx/thread.h>

#include "util/Clock.h"
#include "geometry/PointData.h"
#include "video/LiveDrawing.h"
#include "video/RegionPreparation.h"
#include "video/RunControl.h"
#include "vision/CameraCalibration.h"
#include "vision/ImageProcessor.h"

class ImageProcessor;
class Machine;
class PicCapture;
class wxConfigBase;
class wxEvtHandler;

using CameraFactory = std::function<std::unique_ptr<PicCapture>()>;

// The two image jobs the thread runs; a null one gets the program's own.
struct VideoJobs
{
    std::unique_ptr<ImageProcessor> edge;
    std::unique_ptr<ImageProcessor> calibration;
    std::unique_ptr<ImageProcessor> hole;
};

class VideoThread : public wxThread
{
public:
    // Starts the thread at once and sets backReference to it; `Stop` ends
    // it, frees it and clears backReference. The run state comes from `run`,
    // or from a run control of the thread's own.
    VideoThread(wxEvtHandler* target, std::atomic<VideoThread*>* backReference, Machine* machine,
                CameraFactory cameraFactory = nullptr, VideoJobs jobs = VideoJobs(), RunControl* run = nullptr);
    ~VideoThread() override;

    // Asks the thread behind backReference to end and waits up to timeoutMs
    // for it. Once it has ended it is joined, so none of its code runs any
    // more (a thread that deleted itself could still be inside the toolkit
    // while the process exits), then freed, and backReference is cleared.
    // False when it did not end in time: it is then left as it is.
    static bool Stop(std::atomic<VideoThread*>& backReference, int timeoutMs);

    void LoadSettings(wxConfigBase* config);
    void SaveSettings(wxConfigBase* config);
    // The traced outline, or null while a job is running.
    PointData* GetOutline();
    // Sets paused and returns once no frame pass is under way, so the outline
    // and the calibration can be read safely; false when that took too long.
    bool PauseAndWait(int timeoutMs = 2000);

    CameraCalibration& GetCalibration() { return calibration; }
    const LiveDrawing& GetLiveDrawing() const { return live; }
    ImageProcessor* GetEdgeJob() { return edgeJob.get(); }
    ImageProcessor* GetCalibrationJob() { return calibrationJob.get(); }
    ImageProcessor* GetHoleJob() { return holeJob.get(); }
    Machine* GetMachine() const { return machine; }
    RunControl& GetRunControl() { return *run; }

    // Settings written by the GUI thread, read by this thread at each use.
    std::atomic<int> viewMode{0};
    std::atomic<bool> showLines{false};
    std::atomic<bool> paused{false};

    // State written by this thread, read by the GUI thread.
    std::atomic<bool> exposureControl{false};
    std::atomic<double> cameraFps{0.0};
    std::atomic<double> processLoad{0.0};

    // The picture the window draws; both sides only try the lock.
    wxMutex pictureLock;
    wxImage picture;

protected:
    ExitCode Entry() override;

private:
    void RunConnection();
    // The video thread's own: a camera that could not be opened was logged
    // (once, until it opens).
    bool missingLogged = false;
    // Reads and processes frames until the camera fails or the thread is
    // asked to stop; true when it ended because another camera was chosen.
    bool RunFrameLoop(PicCapture& camera, cv::Mat& frame, class PerfTimer& timer);
    void ProcessFrame(cv::Mat& frame, long long capturedUs);
    // Whether this frame goes to the window: every frame on the real clock;
    // on a lockstep clock, whose frames come faster than a person could
    // follow, at most one per DISPLAY_INTERVAL_MS of wall time.
    bool ShowsThisFrame();
    // Waits while the window has the thread paused; false when the frame
    // is to be dropped.
    bool EnterPass();
    // True once `Stop` (or the toolkit's Delete) has asked the thread to end.
    bool StopRequested();
    // Makes the view with the job's drawing into the window's picture; a
    // view of the grey picture or the mask needs them whole.
    void HandOver(const cv::Mat& frame, ImageProcessor& job, bool byRegions);
    void StopJobMotion();
    void Post(const wxEventType& type, int value);

    static constexpr int DISPLAY_INTERVAL_MS = 40;

    wxEvtHandler* target;
    std::atomic<bool> stopRequested{false};
    std::atomic<bool> ended{false};
    Machine* machine;
    Clock& clock;
    CameraFactory cameraFactory;
    std::unique_ptr<RunControl> ownRun;
    RunControl* run;

    std::unique_ptr<ImageProcessor> edgeJob;
    std::unique_ptr<ImageProcessor> calibrationJob;
    std::unique_ptr<ImageProcessor> holeJob;
    std::array<ImageProcessor*, 3> Jobs() const { return {edgeJob.get(), calibrationJob.get(), holeJob.get()}; }
    std::atomic<ImageProcessor*> currentJob{nullptr};
    CameraCalibration calibration;
    PointData outline;
    LiveDrawing live;
    cv::Mat grey;
    cv::Mat mask;
    // Makes grey and mask where a job that asks for regions looks.
    RegionPreparation regions{calibration};
    std::atomic<bool> inPass{false};
    // This thread's own: the run whose end it reported (each run reports its
    // end once).
    unsigned endedRun = 0;
    long long lastShownWallMs = 0;
};
