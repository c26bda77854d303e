// The tracing loop without windows: the video thread with the virtual camera
// looking from the simulated machine, the program's own edge follower steering
// it, the delay-line sampler and the simulation step all at work, as in a real
// trace, in lockstep on simulated time: each wait of the video thread for the
// next frame steps the world. The test thread stands in for the window and
// reads the results.
#include <atomic>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <functional>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "machine/sim/SimMachine.h"
#include "tests/e2e/OutlineCheck.h"
#include "tests/support/QueuedLog.h"
#include "tests/support/VideoEventSink.h"
#include "util/SimClock.h"
#include "geometry/PointData.h"
#include "video/VideoThread.h"
#include "video/VirtualCamera.h"
#include "video/VirtualScene.h"

namespace {

using WallClock = std::chrono::steady_clock;

class TraceLoop : public testing::Test
{
protected:
    void SetUp() override
    {
        DrainLogQueue();
        const cv::Point2d start = VirtualScene::BuiltInStart();
        machine.SetPosition(Coord3D(static_cast<float>(start.x), static_cast<float>(start.y), 0));
        VirtualCameraRig* r = &rig;
        new VideoThread(&sink, &backReference, &machine, [r] { return r->Connect(); });
        thread = backReference.load();
        ASSERT_NE(thread, nullptr);
        // The camera's truth, as a calibration would have found it.
        const VirtualCameraOptions truth = rig.GetOptions();
        thread->GetCalibration().SetAngleScale(truth.angleDegrees * M_PI / 180, truth.pixelsPerUnit);
        machine.SetDelay(truth.latencyMs);
        // Edge following with the controls' defaults.
        thread->GetRunControl().SelectMode(RunControl::MODE_EDGE_FOLLOWING);
    }

    void TearDown() override
    {
        EXPECT_TRUE(VideoThread::Stop(backReference, 3000));
    }

    // Waits on the wall clock until the condition holds.
    static bool WaitFor(const std::function<bool()>& condition, int timeoutMs)
    {
        const auto end = WallClock::now() + std::chrono::milliseconds(timeoutMs);
        while (!condition()) {
            if (WallClock::now() > end)
                return false;
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
        return true;
    }

    // Waits until the world has gone on for the given simulated time.
    bool WaitSimulated(int ms)
    {
        const long long until = world.NowMs() + ms;
        return WaitFor([this, until] { return world.NowMs() >= until; }, 60000);
    }

    bool Closed() { return !sink.JobResults().empty() && sink.JobResults().back() == JOB_OUTLINE_CLOSED; }

    // Steps until the run that was just started reports its end: a trace
    // that fails says so at once instead of waiting out the time limit.
    bool StepUntilTheRunEnds()
    {
        const size_t before = sink.JobResults().size();
        return WaitFor([this, before] { return sink.JobResults().size() > before; }, 240000);
    }

    Polygon TracedOutline()
    {
        EXPECT_TRUE(thread->PauseAndWait());
        Polygon traced;
        if (PointData* outline = thread->GetOutline())
            for (int i = 0; i < outline->GetCount(); ++i)
                traced.emplace_back(outline->GetPoint(i)->x, outline->GetPoint(i)->y);
        thread->paused.store(false);
        return traced;
    }

    void ExpectItFollowsTheBuiltInPart(const Polygon& traced)
    {
        ASSERT_GT(traced.size(), 100u);
        const Polygon truth = VirtualScene::BuiltInPartOutline();
        const Deviation d = Measure(traced, truth);
        std::printf("%zu points, max deviation %.3f units, mean %.3f, area %+.2f %%\n", traced.size(), d.max, d.mean,
                    (Area(traced) / Area(truth) - 1) * 100);
        // The loop is under test here, the accuracy bounds belong to the
        // end-to-end tests (and this may run in a slow sanitized build).
        EXPECT_LT(d.max, 1.0);
        EXPECT_LT(std::fabs(Area(traced) / Area(truth) - 1), 0.05);
    }

    SimClock world;
    SimMachine machine{world};
    VideoEventSink sink;
    VirtualCameraRig rig{VirtualScene::BuiltIn(), VirtualCameraOptions(), [this] { return machine.GetPosition(); },
                         world};
    std::atomic<VideoThread*> backReference{nullptr};
    VideoThread* thread = nullptr;
};

} // namespace

TEST_F(TraceLoop, TracesTheBuiltInPartUntilTheOutlineCloses)
{
    ASSERT_TRUE(WaitFor([this] { return sink.Frames() >= 3; }, 10000));
    thread->GetRunControl().Start();
    ASSERT_TRUE(StepUntilTheRunEnds()) << "the trace never ended";
    ASSERT_TRUE(Closed()) << "the trace ended with " << sink.JobResults().back();
    EXPECT_EQ(sink.JobResults().size(), 1u);
    thread->GetRunControl().Stop();
    ExpectItFollowsTheBuiltInPart(TracedOutline());
}

TEST_F(TraceLoop, ACameraLostMidTraceStopsTheMachineAndTracingWorksAgainOnItsReturn)
{
    ASSERT_TRUE(WaitFor([this] { return sink.Frames() >= 3; }, 10000));
    thread->GetRunControl().Start();
    // Well under way along the edge.
    const Coord3D start = machine.GetPosition();
    ASSERT_TRUE(WaitFor(
        [&] { return std::hypot(machine.GetPosition().x - start.x, machine.GetPosition().y - start.y) > 8; }, 60000));
    rig.SetOnline(false);
    ASSERT_TRUE(WaitFor([&] { return machine.GetSpeed() == Coord3D(); }, 10000))
        << "the machine went on moving without pictures";
    const Coord3D stoppedAt = machine.GetPosition();
    ASSERT_TRUE(WaitSimulated(1500)) << "the world stopped while the camera was away";
    EXPECT_EQ(machine.GetPosition(), stoppedAt);
    EXPECT_FALSE(Closed()) << "a part outline was offered as closed";
    EXPECT_EQ(Count(DrainLogQueue(), "Lost connection to camera"), 1);
    // The user stops the run; the camera comes back and a new run closes.
    thread->GetRunControl().Stop();
    rig.SetOnline(true);
    ASSERT_TRUE(WaitFor([this] { return sink.Opens().size() >= 2; }, 10000));
    thread->GetRunControl().Start();
    ASSERT_TRUE(StepUntilTheRunEnds()) << "the trace never ended";
    ASSERT_TRUE(Closed()) << "the trace ended with " << sink.JobResults().back();
    thread->GetRunControl().Stop();
    ExpectItFollowsTheBuiltInPart(TracedOutline());
}
