/*
 * Runs a real video thread against a simulated camera and a fake machine, and checks what reaches
 * the log, the event sink and the machine's list of velocities. The fixture owns the sink, machine
 * and camera rig. A test hands its jobs to the thread, calibrates it, chooses a mode and starts a
 * run through RunControl. Frames then pass through the job on the video thread while the test
 * polls the results with a time limit. The thread is reached through the atomic back reference and
 * has to be stopped before the fixture's members go.
 */
#include <array>
#include <atomic>
#include <chrono>
#include <memory>
#include <mutex>
#include <optional>
#include <thread>
#include <vector>

#include <gtest/gtest.h>
#include <wx/event.h>

#include "tests/support/FakeMachine.h"
#include "tests/support/QueuedLog.h"
#include "tests/support/VideoEventSink.h"
#include "video/PausedVideo.h"
#include "video/VideoEvents.h"
#include "video/VideoThread.h"
#include "video/VirtualCamera.h"
#include "vision/ImageProcessor.h"

namespace {

// A job that keeps the machine moving while it runs.
class DrivingJob : public ImageProcessor
{
public:
    int Process(const cv::Mat&, int, bool running, int) override
    {
        // Frames are processed outside a run as well, so the job itself has to hold back its
        // command when it is not let run.
        if (running)
            CommandVelocity(Coord2D(600, 0));
        return JOB_CONTINUE;
    }
};

// A job that drives the machine while it runs and, on its third driving
// frame, switches the mode on the video thread itself, then commands again:
// the mode change lands in the middle of a frame.
class ModeSwitchingJob : public ImageProcessor
{
public:
    // Takes the address of the caller's pointer because the job is built before the thread whose
    // RunControl it needs. The caller must fill the pointer in before starting a run; Process
    // follows it only while running.
    ModeSwitchingJob(RunControl** run, int switchTo) : run(run), switchTo(switchTo) {}
    int Process(const cv::Mat&, int, bool running, int) override
    {
        if (!running)
            return JOB_CONTINUE;
        CommandVelocity(Coord2D(600, 0));
        // Equality, not "at least", makes the switch happen once: the counter reaches 3 on the
        // third driving frame and has passed it on the next.
        if (++drivingFrames == 3) {
            (*run)->SelectMode(switchTo);
            // This command comes after the mode change but within the same frame, so it is the one
            // that could leave the machine moving if the thread did not stop it.
            CommandVelocity(Coord2D(600, 0));
        }
        return JOB_CONTINUE;
    }

private:
    RunControl** run;
    int switchTo;
    int drivingFrames = 0;
};

// Polls on the calling thread every 5 ms and returns false once the time is up. The condition is
// tested before the clock, so one that already holds succeeds whatever the timeout. Conditions run
// repeatedly and may only read state that is shared safely with the video thread.
bool WaitFor(const std::function<bool()>& condition, int timeoutMs)
{
    const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
    while (!condition()) {
        if (std::chrono::steady_clock::now() > end)
            return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    return true;
}

// Small frames with no latency, at 60 a second, keep the waits short: one frame is about 17 ms, so
// a 200 ms sleep covers about twelve.
VirtualCameraOptions FastCamera()
{
    VirtualCameraOptions options;
    options.width = 160;
    options.height = 120;
    options.fps = 60;
    options.latencyMs = 0;
    return options;
}

// Holds everything the video thread works on. The members are declared so that the machine exists
// before the rig that asks it for its position, and is destroyed after it.
class VideoThreadFixture : public testing::Test
{
protected:
    // Empties the queue of messages left by earlier tests, since the tests count log lines
    // exactly.
    void SetUp() override { DrainLogQueue(); }

    void StartThread(VideoJobs jobs = VideoJobs())
    {
        VirtualCameraRig* r = &rig;
        // The returned pointer is not kept: the thread is reached through backReference, which
        // must already be set when the constructor returns, as the next line checks. The camera
        // factory captures a pointer to the fixture's rig, so each connection is made from the
        // same rig.
        new VideoThread(&sink, &backReference, &machine, [r] { return r->Connect(); }, std::move(jobs));
        ASSERT_NE(backReference.load(), nullptr);
    }

    // A calibrated thread in edge following whose job keeps the machine
    // moving while it runs.
    VideoThread* StartDrivingJob()
    {
        VideoJobs jobs;
        jobs.edge = std::make_unique<DrivingJob>();
        StartThread(std::move(jobs));
        VideoThread* thread = backReference.load();
        thread->GetCalibration().SetAngleScale(0, 10);
        thread->GetRunControl().SelectMode(RunControl::MODE_EDGE_FOLLOWING);
        return thread;
    }

    // Runs before the members are destroyed, so the thread cannot outlive the sink, machine and
    // rig it uses. Some tests have stopped the thread themselves, so Stop must also report success
    // when there is none left to stop.
    void TearDown() override
    {
        EXPECT_TRUE(VideoThread::Stop(backReference, 3000));
    }

    VideoEventSink sink;
    FakeMachine machine;
    // The position callback reads the fake machine, so what the camera shows follows the commanded
    // motion.
    VirtualCameraRig rig{VirtualScene::BuiltIn(), FastCamera(), [this] { return machine.GetPosition(); }};
    std::atomic<VideoThread*> backReference{nullptr};
};

} // namespace

TEST_F(VideoThreadFixture, FramesFlowAndTheCameraOpeningIsLogged)
{
    StartThread();
    EXPECT_TRUE(WaitFor([this] { return sink.Frames() >= 5; }, 5000));
    const auto opens = sink.Opens();
    // Asserted, not expected, because the next line indexes the first element.
    ASSERT_EQ(opens.size(), 1u);
    EXPECT_EQ(opens[0], 1);
    const auto log = DrainLogQueue();
    EXPECT_EQ(Count(log, "Camera opened and running..."), 1);
    EXPECT_EQ(Count(log, "Camera supports hardware exposure control"), 1);
    VideoThread* thread = backReference.load();
    EXPECT_GT(thread->cameraFps.load(), 1.0);
    EXPECT_TRUE(thread->exposureControl.load());
    // The picture is shared with the video thread and may only be read under this lock. The locker
    // goes at the end of the body, before TearDown waits for the thread.
    wxMutexLocker lock(thread->pictureLock);
    EXPECT_EQ(thread->picture.GetWidth(), 160);
    EXPECT_EQ(thread->picture.GetHeight(), 120);
}

TEST_F(VideoThreadFixture, LostCameraIsLoggedOnceAndTheNextOneRestartsTheJobs)
{
    StartThread();
    VideoThread* thread = backReference.load();
    ASSERT_TRUE(WaitFor([this] { return sink.Frames() >= 2; }, 5000));
    rig.SetOnline(false);
    // A different size for the next connection, so that jobs which were not restarted would be
    // caught still holding the old width of 160.
    rig.SetFrameSize(200, 100);
    // Long enough for more than one half-second retry, so a loss logged on each attempt would be
    // counted more than once.
    std::this_thread::sleep_for(std::chrono::milliseconds(1200));
    auto log = DrainLogQueue();
    EXPECT_EQ(Count(log, "Lost connection to camera"), 1);
    // This is the message of the first connection: the queue had not been drained since the thread
    // started.
    EXPECT_EQ(Count(log, "Camera opened and running..."), 1);

    rig.SetOnline(true);
    // The jobs are started before the first picture of the connection is
    // handed over under the picture lock, so once that picture is seen the
    // jobs' sizes can be read.
    ASSERT_TRUE(WaitFor(
        [thread] {
            wxMutexLocker lock(thread->pictureLock);
            return thread->picture.IsOk() && thread->picture.GetWidth() == 200;
        },
        5000));
    EXPECT_EQ(thread->GetEdgeJob()->width, 200);
    EXPECT_EQ(thread->GetCalibrationJob()->width, 200);
    EXPECT_EQ(thread->GetCalibrationJob()->height, 100);
    log = DrainLogQueue();
    EXPECT_EQ(Count(log, "Camera opened and running..."), 1);
    EXPECT_EQ(Count(log, "Lost connection to camera"), 0);
}

TEST_F(VideoThreadFixture, NoCameraIsReportedOnceAndStopsPromptly)
{
    rig.SetOnline(false);
    StartThread();
    // Covers the first attempt and the retry at about 500 ms, so a message repeated on each
    // attempt would show as a second entry.
    std::this_thread::sleep_for(std::chrono::milliseconds(700));
    // Tried again every half second, reported once.
    const auto log = DrainLogQueue();
    ASSERT_EQ(log.size(), 1u);
    EXPECT_TRUE(log[0].Contains("could not be opened")) << log[0];
    const auto asked = std::chrono::steady_clock::now();
    ASSERT_TRUE(VideoThread::Stop(backReference, 3000));
    // The wait between attempts is half a second; the bound leaves room for one such wait but not
    // for two.
    EXPECT_LT(std::chrono::steady_clock::now() - asked, std::chrono::milliseconds(800));
    EXPECT_TRUE(DrainLogQueue().empty());
    EXPECT_EQ(sink.Frames(), 0);
}

TEST_F(VideoThreadFixture, LostPicturesStopAMachineUnderVelocityControl)
{
    VideoThread* thread = StartDrivingJob();
    thread->GetRunControl().Start();
    // Waiting for a first command also makes the later calls to back() valid, which an empty list
    // would not allow.
    ASSERT_TRUE(WaitFor([this] { return !machine.Velocities().empty(); }, 5000));

    rig.SetOnline(false);
    ASSERT_TRUE(WaitFor([this] { return machine.Velocities().back() == Coord3D(); }, 3000));
    const size_t count = machine.Velocities().size();
    std::this_thread::sleep_for(std::chrono::milliseconds(200));
    EXPECT_EQ(machine.Velocities().size(), count); // one stop, nothing after it

    rig.SetOnline(true);
    // The run was never ended, so motion resumes with the pictures without another Start.
    ASSERT_TRUE(WaitFor([this] { return machine.Velocities().back() != Coord3D(); }, 5000));
    ASSERT_TRUE(VideoThread::Stop(backReference, 3000)); // a stop request ends the loop too
    EXPECT_EQ(machine.Velocities().back(), Coord3D());
}

TEST_F(VideoThreadFixture, ALinkLostMidJobEndsItAndTheMachineIsStoppedWhenTheLinkReturns)
{
    VideoThread* thread = StartDrivingJob();
    machine.ReportConnection(true);
    thread->GetRunControl().Start();
    ASSERT_TRUE(WaitFor([this] { return !machine.Velocities().empty(); }, 5000));
    DrainLogQueue();

    machine.ReportConnection(false);
    ASSERT_TRUE(WaitFor([this] { return !sink.JobResults().empty(); }, 3000));
    EXPECT_EQ(sink.JobResults(), std::vector<int>{JOB_LINK_LOST});
    EXPECT_EQ(machine.Velocities().back(), Coord3D());
    // The zero velocity is on record, but with the link down it counts as still owed to the
    // machine.
    EXPECT_TRUE(machine.IsStopOwed());

    // The link is back before the window has ended the run: the job stays
    // stopped, and the owed stop is sent.
    const size_t sent = machine.Velocities().size();
    machine.ReportConnection(true);
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    EXPECT_FALSE(machine.IsStopOwed());
    const auto afterLoss = machine.Velocities();
    // Exactly one more command: the owed stop. A job that took up driving again would add further
    // velocities here.
    ASSERT_EQ(afterLoss.size(), sent + 1);
    EXPECT_EQ(afterLoss.back(), Coord3D());
    EXPECT_EQ(sink.JobResults().size(), 1u);
    EXPECT_EQ(Count(DrainLogQueue(), "The machine link was lost: the job was stopped"), 1);

    // The window ends the run; the next run drives the machine again.
    thread->GetRunControl().Stop();
    // About six frames, so the thread sees that the run has ended. A Start straight after Stop
    // could fall between two frames and look like the same run going on.
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
    thread->GetRunControl().Start();
    EXPECT_TRUE(WaitFor([this] { return machine.Velocities().back() != Coord3D(); }, 3000));
    EXPECT_EQ(sink.JobResults().size(), 1u);
}

TEST_F(VideoThreadFixture, AModeChangeDuringARunStopsTheMachineWhateverTheJob)
{
    // Both directions are tried, so the stop cannot depend on which job was driving.
    struct Case
    {
        int runIn;
        int switchTo;
    } cases[] = {
        {RunControl::MODE_EDGE_FOLLOWING, RunControl::MODE_CALIBRATION},
        {RunControl::MODE_CALIBRATION, RunControl::MODE_EDGE_FOLLOWING},
    };
    for (const Case& c : cases) {
        // Stays null until the thread exists. The job holds this variable's address, so it has to
        // live until the thread is stopped at the end of the round.
        RunControl* run = nullptr;
        VideoJobs jobs;
        (c.runIn == RunControl::MODE_CALIBRATION ? jobs.calibration : jobs.edge) =
            std::make_unique<ModeSwitchingJob>(&run, c.switchTo);
        StartThread(std::move(jobs));
        VideoThread* thread = backReference.load();
        thread->GetCalibration().SetAngleScale(0, 10);
        run = &thread->GetRunControl();
        run->SelectMode(c.runIn);
        run->Start();
        ASSERT_TRUE(WaitFor([&] { return run->GetMode() == c.switchTo; }, 5000)) << c.runIn;
        EXPECT_FALSE(run->IsRunning());
        // The short limit is part of the check: the stop has to follow the mode change promptly,
        // not at some later event.
        ASSERT_TRUE(WaitFor([this] { return machine.Velocities().back() == Coord3D(); }, 300)) << c.runIn;
        const size_t sent = machine.Velocities().size();
        std::this_thread::sleep_for(std::chrono::milliseconds(300));
        const auto after = machine.Velocities();
        // Further commands are allowed as long as they are zero, so a repeated stop passes and a
        // late velocity fails.
        for (size_t i = sent; i < after.size(); ++i)
            EXPECT_EQ(after[i], Coord3D()) << c.runIn << ": a velocity after the stop";
        EXPECT_EQ(machine.GetCommandedVelocity(), Coord3D()) << c.runIn;

        // Each round builds a new thread on the same back reference, so the previous one must be
        // gone first.
        ASSERT_TRUE(VideoThread::Stop(backReference, 3000));
    }
}

TEST_F(VideoThreadFixture, AJobsEndIsReportedOnceAndItsMotionStops)
{
    // A job that keeps reporting its end while it is still let run, as a
    // follower does when the window lags a frame behind.
    class EndlessClose : public ImageProcessor
    {
    public:
        int Process(const cv::Mat&, int, bool running, int) override
        {
            if (!running)
                return JOB_CONTINUE;
            CommandVelocity(Coord2D(600, 0));
            // From the third running frame on, every call reports the end and also commands a
            // velocity. With about 18 frames in the 300 ms wait, the thread has to drop both the
            // repeated results and the motion.
            return ++frames >= 3 ? JOB_OUTLINE_CLOSED : JOB_CONTINUE;
        }
        int frames = 0;
    };
    VideoJobs jobs;
    jobs.edge = std::make_unique<EndlessClose>();
    StartThread(std::move(jobs));
    VideoThread* thread = backReference.load();
    thread->GetCalibration().SetAngleScale(0, 10);
    // No mode is selected here: the test relies on a new thread starting in the mode that runs the
    // edge job.
    thread->GetRunControl().Start();
    ASSERT_TRUE(WaitFor([this] { return !sink.JobResults().empty(); }, 5000));
    std::this_thread::sleep_for(std::chrono::milliseconds(300)); // the window has not ended the run
    EXPECT_EQ(sink.JobResults(), std::vector<int>{JOB_OUTLINE_CLOSED});
    EXPECT_EQ(machine.Velocities().back(), Coord3D());
    // The thread stops the motion but leaves the run flag alone; ending the run is the window's
    // part.
    EXPECT_TRUE(thread->GetRunControl().IsRunning());
}

TEST_F(VideoThreadFixture, PausedStopsThePicturesAndOutlineIsWithheldWhileRunning)
{
    StartThread();
    VideoThread* thread = backReference.load();
    ASSERT_TRUE(WaitFor([this] { return sink.Frames() >= 2; }, 5000));
    EXPECT_NE(thread->GetOutline(), nullptr);
    thread->GetRunControl().Start();
    // Checked at once, without waiting for a frame: the outline must be withheld from the moment
    // the run starts.
    EXPECT_EQ(thread->GetOutline(), nullptr);
    thread->GetRunControl().Stop();

    ASSERT_TRUE(thread->PauseAndWait());
    // Lets a frame already on its way be counted before the number is taken.
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    const int frames = sink.Frames();
    std::this_thread::sleep_for(std::chrono::milliseconds(200));
    EXPECT_EQ(sink.Frames(), frames);
    thread->paused.store(false);
    EXPECT_TRUE(WaitFor([&] { return sink.Frames() > frames + 2; }, 5000));
}

namespace {

// An edge job whose frame pass waits until it is let go. The flag is shared:
// the thread, which owns the job, outlives the test's body.
class StallingJob : public ImageProcessor
{
public:
    explicit StallingJob(std::shared_ptr<std::atomic<bool>> stall) : stall(std::move(stall)) {}
    int Process(const cv::Mat&, int, bool, int) override
    {
        // Ignores the running flag, so a pass can be held up without starting a run. While it
        // waits, the video thread is stuck inside this frame.
        while (stall->load())
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        return 0;
    }

private:
    std::shared_ptr<std::atomic<bool>> stall;
};

} // namespace

TEST_F(VideoThreadFixture, APauseHoldsOnlyOnceNoFramePassIsUnderWayAndEndsWithItsScope)
{
    const auto stall = std::make_shared<std::atomic<bool>>(false);
    VideoJobs jobs;
    jobs.edge = std::make_unique<StallingJob>(stall);
    StartThread(std::move(jobs));
    VideoThread* thread = backReference.load();
    ASSERT_TRUE(WaitFor([this] { return sink.Frames() >= 2; }, 5000));
    {
        // The pause lasts as long as this object: the inner braces end it, and the check after
        // them relies on that.
        const PausedVideo pause(*thread);
        ASSERT_TRUE(pause.Holds());
        const int frames = sink.Frames();
        std::this_thread::sleep_for(std::chrono::milliseconds(150));
        EXPECT_EQ(sink.Frames(), frames);
    }
    EXPECT_FALSE(thread->paused.load());

    // A pass that does not end: the pause says it does not hold, and the
    // thread is not left paused.
    stall->store(true);
    // Several frame periods, so the thread is inside the stalled pass when the pause is asked for.
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
    {
        // The 100 ms limit makes the pause give up, since the pass cannot end while the flag is
        // set.
        const PausedVideo pause(*thread, 100);
        EXPECT_FALSE(pause.Holds());
    }
    EXPECT_FALSE(thread->paused.load());
    // Must come before the body ends, or the thread would still be stuck in the job when TearDown
    // tries to stop it.
    stall->store(false);
    const int frames = sink.Frames();
    EXPECT_TRUE(WaitFor([&] { return sink.Frames() > frames + 2; }, 5000));
}

namespace {

// A camera's own controls, told by the video thread and read by the test:
// the lock guards what the two threads share.
class SharedControls : public CameraControlDevice
{
public:
    // An empty result means the camera lacks that control; only exposure and focus are offered.
    std::optional<CameraControlRange> Range(CameraControlKind kind) override
    {
        if (kind == CameraControlKind::Exposure)
            return CameraControlRange{3, 2047, 1, 250, true};
        if (kind == CameraControlKind::Focus)
            return CameraControlRange{0, 250, 5, 0, true};
        return std::nullopt;
    }
    bool Get(CameraControlKind kind, int& v) override
    {
        std::lock_guard<std::mutex> guard(lock);
        v = value[static_cast<size_t>(kind)];
        return true;
    }
    bool Set(CameraControlKind kind, int v) override
    {
        std::lock_guard<std::mutex> guard(lock);
        // Stores the value as given and leaves the automatic flag untouched, so a control turns
        // manual only through SetAuto.
        value[static_cast<size_t>(kind)] = v;
        return true;
    }
    bool SetAuto(CameraControlKind kind, bool on) override
    {
        std::lock_guard<std::mutex> guard(lock);
        automatic[static_cast<size_t>(kind)] = on;
        return true;
    }
    bool Automatic(CameraControlKind kind)
    {
        std::lock_guard<std::mutex> guard(lock);
        return automatic[static_cast<size_t>(kind)];
    }
    int Value(CameraControlKind kind)
    {
        int v = 0;
        // Locking is left to Get: the mutex is not recursive, so taking it here too would
        // deadlock.
        Get(kind, v);
        return v;
    }
    // The camera's autofocus moves on its own.
    void Hunt(int to)
    {
        std::lock_guard<std::mutex> guard(lock);
        // The flag is tested and the value written under one lock, so a switch to manual cannot
        // slip in between and have its held value overwritten.
        if (automatic[static_cast<size_t>(CameraControlKind::Focus)])
            value[static_cast<size_t>(CameraControlKind::Focus)] = to;
    }

private:
    std::mutex lock;
    std::array<int, CAMERA_CONTROL_KINDS> value{};
    std::array<bool, CAMERA_CONTROL_KINDS> automatic{true, true, true, true};
};

// The camera takes ownership of the device it adopts, while the test needs to keep reading the
// controls. This thin object is given away instead, and the state stays in the shared one.
class ControlForwarder : public CameraControlDevice
{
public:
    explicit ControlForwarder(SharedControls& to) : target(to) {}
    std::optional<CameraControlRange> Range(CameraControlKind kind) override { return target.Range(kind); }
    bool Get(CameraControlKind kind, int& v) override { return target.Get(kind, v); }
    bool Set(CameraControlKind kind, int v) override { return target.Set(kind, v); }
    bool SetAuto(CameraControlKind kind, bool on) override { return target.SetAuto(kind, on); }

private:
    SharedControls& target;
};

class CameraWithControls : public VirtualCamera
{
public:
    CameraWithControls(VirtualCameraRig& rig, SharedControls& controls) : VirtualCamera(rig), shared(controls) {}

protected:
    // Each opening adopts a new forwarder to the same controls, before the base class opens the
    // device, so settings carry over a reconnection.
    bool OpenDevice() override
    {
        AdoptControls(std::make_unique<ControlForwarder>(shared));
        return VirtualCamera::OpenDevice();
    }

private:
    SharedControls& shared;
};

} // namespace

TEST_F(VideoThreadFixture, ACamerasAutofocusIsHeldWhileAJobRunsAndTheExposureSliderDrivesItsOwnExposure)
{
    SharedControls controls;
    VideoJobs jobs;
    jobs.edge = std::make_unique<DrivingJob>();
    VirtualCameraRig* r = &rig;
    // Built by hand because StartThread always connects plain cameras from the rig.
    new VideoThread(&sink, &backReference, &machine,
                    [r, &controls] { return std::make_unique<CameraWithControls>(*r, controls); }, std::move(jobs));
    VideoThread* thread = backReference.load();
    ASSERT_NE(thread, nullptr);
    thread->GetCalibration().SetAngleScale(0, 10);
    RunControl& run = thread->GetRunControl();
    run.SelectMode(RunControl::MODE_EDGE_FOLLOWING);
    run.SetValue(RunControl::MODE_EDGE_FOLLOWING, CONTROL_EXPOSURE, 50);
    ASSERT_TRUE(WaitFor([&] { return controls.Value(CameraControlKind::Exposure) == 2047; }, 5000))
        << "the slider's end is the camera's longest exposure";
    EXPECT_FALSE(controls.Automatic(CameraControlKind::Exposure));
    EXPECT_TRUE(controls.Automatic(CameraControlKind::Focus)) << "the user left focus to the camera";

    // Focus is still automatic, so this stores 120. After the run has switched it to manual,
    // Hunt(30) finds the flag off and writes nothing, which leaves 120 to be read back.
    controls.Hunt(120);
    run.Start();
    ASSERT_TRUE(WaitFor([&] { return !controls.Automatic(CameraControlKind::Focus); }, 5000));
    controls.Hunt(30); // no longer hunts: it is manual now
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
    EXPECT_EQ(controls.Value(CameraControlKind::Focus), 120) << "held where the autofocus had brought it";

    run.Stop();
    EXPECT_TRUE(WaitFor([&] { return controls.Automatic(CameraControlKind::Focus); }, 5000))
        << "the camera's own focus is given back once the job has ended";
}
