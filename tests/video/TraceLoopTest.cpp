// The tracing loop without windows: the video thread with the virtual camera
// looking from the simulated machine, the program's own edge follower steering
// it, the delay-line sampler and the simulation step all at work, as in a real
// trace. The test thread stands in for the window: it runs the simulation
// step every 20 ms, as the window's timer does, and reads the results.
#include <atomic>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <functional>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "machine/SimMachine.h"
#include "tests/e2e/OutlineCheck.h"
#include "tests/support/QueuedLog.h"
#include "tests/support/VideoEventSink.h"
#include "util/PointData.h"
#include "video/VideoThread.h"
#include "video/VirtualCamera.h"
#include "video/VirtualScene.h"

namespace {

using Clock = std::chrono::steady_clock;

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
        if (thread != nullptr) {
            thread->Delete();
            EXPECT_TRUE(StepUntil([this] { return backReference.load() == nullptr; }, 3000));
        }
    }

    // Runs the simulation step every 20 ms until the condition holds.
    bool StepUntil(const std::function<bool()>& condition, int timeoutMs)
    {
        const auto end = Clock::now() + std::chrono::milliseconds(timeoutMs);
        auto nextStep = Clock::now();
        while (!condition()) {
            if (Clock::now() > end)
                return false;
            machine.Notify();
            nextStep += std::chrono::milliseconds(SimMachine::TICK_MS);
            std::this_thread::sleep_until(nextStep);
        }
        return true;
    }

    bool Closed() { return !sink.JobResults().empty() && sink.JobResults().back() == JOB_OUTLINE_CLOSED; }

    // Steps until the run that was just started reports its end: a trace
    // that fails says so at once instead of waiting out the time limit.
    bool StepUntilTheRunEnds()
    {
        const size_t before = sink.JobResults().size();
        return StepUntil([this, before] { return sink.JobResults().size() > before; }, 240000);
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

    SimMachine machine;
    VideoEventSink sink;
    VirtualCameraRig rig{VirtualScene::BuiltIn(), VirtualCameraOptions(), [this] { return machine.GetPosition(); }};
    std::atomic<VideoThread*> backReference{nullptr};
    VideoThread* thread = nullptr;
};

} // namespace

TEST_F(TraceLoop, TracesTheBuiltInPartUntilTheOutlineCloses)
{
    ASSERT_TRUE(StepUntil([this] { return sink.Frames() >= 3; }, 10000));
    thread->GetRunControl().Start();
    ASSERT_TRUE(StepUntilTheRunEnds()) << "the trace never ended";
    ASSERT_TRUE(Closed()) << "the trace ended with " << sink.JobResults().back();
    EXPECT_EQ(sink.JobResults().size(), 1u);
    thread->GetRunControl().Stop();
    ExpectItFollowsTheBuiltInPart(TracedOutline());
}

TEST_F(TraceLoop, ACameraLostMidTraceStopsTheMachineAndTracingWorksAgainOnItsReturn)
{
    ASSERT_TRUE(StepUntil([this] { return sink.Frames() >= 3; }, 10000));
    thread->GetRunControl().Start();
    // Well under way along the edge.
    const Coord3D start = machine.GetPosition();
    ASSERT_TRUE(StepUntil(
        [&] { return std::hypot(machine.GetPosition().x - start.x, machine.GetPosition().y - start.y) > 8; }, 60000));
    rig.SetOnline(false);
    // Still for half a second of steps: a slow frame under way when the
    // camera went may have been stopped by the watchdog and driven again.
    int stillSteps = 0;
    ASSERT_TRUE(StepUntil(
        [&] {
            stillSteps = machine.GetSpeed() == Coord3D() ? stillSteps + 1 : 0;
            return stillSteps >= 25;
        },
        3000))
        << "the machine went on moving without pictures";
    const Coord3D stoppedAt = machine.GetPosition();
    StepUntil([] { return false; }, 1500);
    EXPECT_EQ(machine.GetPosition(), stoppedAt);
    EXPECT_FALSE(Closed()) << "a part outline was offered as closed";
    EXPECT_EQ(Count(DrainLogQueue(), "Lost connection to camera"), 1);
    // The user stops the run; the camera comes back and a new run closes.
    thread->GetRunControl().Stop();
    rig.SetOnline(true);
    ASSERT_TRUE(StepUntil([this] { return sink.Opens().size() >= 2; }, 10000));
    thread->GetRunControl().Start();
    ASSERT_TRUE(StepUntilTheRunEnds()) << "the trace never ended";
    ASSERT_TRUE(Closed()) << "the trace ended with " << sink.JobResults().back();
    thread->GetRunControl().Stop();
    ExpectItFollowsTheBuiltInPart(TracedOutline());
}
