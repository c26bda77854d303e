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
#include "tests/support/ShapeCorpus.h"
#include "tests/support/LockstepWorld.h"
#include "tests/support/QueuedLog.h"
#include "tests/support/VideoEventSink.h"
#include "util/SimClock.h"
#include "geometry/OutlineFit.h"
#include "geometry/PointData.h"
#include "video/VideoThread.h"
#include "video/VirtualCamera.h"
#include "video/VirtualScene.h"

namespace {

using WallClock = std::chrono::steady_clock;

// The outline the video thread holds, read while it is paused.
Polygon PausedOutline(VideoThread& thread)
{
    EXPECT_TRUE(thread.PauseAndWait());
    Polygon traced;
    if (PointData* outline = thread.GetOutline())
        for (int i = 0; i < outline->GetCount(); ++i)
            traced.emplace_back(outline->GetPoint(i)->x, outline->GetPoint(i)->y);
    thread.paused.store(false);
    return traced;
}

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

    Polygon TracedOutline() { return PausedOutline(*thread); }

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

TEST_F(TraceLoop, ANewRunShowsOnlyItsOwnTraceNotTheLastOne)
{
    ASSERT_TRUE(WaitFor([this] { return sink.Frames() >= 3; }, 10000));
    thread->GetRunControl().Start();
    ASSERT_TRUE(StepUntilTheRunEnds());
    ASSERT_TRUE(Closed());
    thread->GetRunControl().Stop();
    const size_t last = TracedOutline().size();
    ASSERT_GT(last, 100u);
    // The next run, from where the first began: what the drawing pane is
    // given is this run's outline from its first point, never the last run's.
    const cv::Point2d start = VirtualScene::BuiltInStart();
    machine.SetPosition(Coord3D(static_cast<float>(start.x), static_cast<float>(start.y), 0));
    ASSERT_TRUE(WaitSimulated(500));
    const size_t endsBefore = sink.JobResults().size();
    thread->GetRunControl().Start();
    size_t first = 0;
    ASSERT_TRUE(WaitFor(
        [&] {
            first = thread->GetLiveDrawing().Take().trace.size();
            return first > 0 || sink.JobResults().size() > endsBefore;
        },
        60000));
    ASSERT_GT(first, 0u) << "the second run ended with " << sink.JobResults().back();
    EXPECT_LT(first, last / 4) << "the drawing pane was shown the last run's outline";
    thread->GetRunControl().Stop();
}

// A part of a scene of its own, traced in lockstep from a start beside it
// with the camera's truth as calibrated, edge following selected and its
// first frames seen.
class LoneTrace : public LockstepWorld
{
public:
    LoneTrace(const std::vector<cv::Point2d>& part, const VirtualCameraOptions& truth, cv::Point2d at,
              double scenePixelsPerUnit)
        : LockstepWorld(VirtualScene::Draw({part}, {}, -60, 60, -50, 50, scenePixelsPerUnit), truth, at,
                        RunControl::MODE_EDGE_FOLLOWING)
    {
    }
    // Runs until the trace ends or a minute of simulated time has gone (a
    // trace that cannot close goes round and round); true if it closed.
    bool RunToTheEnd() { return LockstepWorld::RunToTheEnd(60000) == JOB_OUTLINE_CLOSED; }
};

TEST(SmallPartTrace, APartSmallerThanTheRaysReachClosesAThirdOfTheWayRound)
{
    // A disc 5 units across: at 8 pixels a unit its far side is 40 pixels
    // from any start, nearer than the rays reach (50), so a rule that waits
    // to be that far away before it may close never closes here.
    std::vector<cv::Point2d> disc;
    for (int i = 0; i < 360; ++i)
        disc.emplace_back(2.5 * std::cos(i * M_PI / 180), 2.5 * std::sin(i * M_PI / 180));
    VirtualCameraOptions truth;
    truth.pixelsPerUnit = 8;
    LoneTrace run(disc, truth, {-3.2, 0}, 20);
    ASSERT_NE(run.thread, nullptr);
    ASSERT_TRUE(run.RunToTheEnd()) << "the trace of the small disc never closed";
    const Polygon traced = PausedOutline(*run.thread);
    const Deviation d = Measure(traced, disc);
    std::printf("small disc: %zu points, max deviation %.2f px, area %+.2f %%\n", traced.size(),
                d.max * truth.pixelsPerUnit, (Area(traced) / Area(disc) - 1) * 100);
    // Its first points too: they look back along the edge the servo went
    // while it settled, not across the steps onto the boundary.
    EXPECT_LT(d.max * truth.pixelsPerUnit, 0.25);
}

TEST(SmallPartTrace, ClosesFromAnySideWhenRunIsPressedAsTheMachineArrives)
{
    // A 4-unit square: the machine rapids 12 units to a start 0.6 units off
    // one side and Run is pressed the moment it stands, while the picture,
    // a camera delay behind, still shows the move. The follower must take
    // the edge nearest the picture's centre, not where the move carried its
    // tracked point.
    const std::vector<cv::Point2d> square = {{-2, -2}, {2, -2}, {2, 2}, {-2, 2}};
    const struct
    {
        const char* side;
        cv::Point2d start, from;
        double pixelsPerUnit;
    } cases[] = {
        {"left", {-2.6, 0.3}, {-14.6, 0.3}, 8},   {"right", {2.6, -0.4}, {14.6, -0.4}, 8},
        {"above", {0.2, 2.6}, {0.2, 14.6}, 8},    {"below", {-0.3, -2.6}, {-0.3, -14.6}, 8},
        {"left, 6 px/unit", {-2.6, 0}, {-14.6, 0}, 6}, {"right, 12 px/unit", {2.6, 0.5}, {14.6, 0.5}, 12},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.side);
        VirtualCameraOptions truth;
        truth.pixelsPerUnit = c.pixelsPerUnit;
        truth.latencyMs = 150;
        LoneTrace run(square, truth, c.from, 40);
        ASSERT_NE(run.thread, nullptr);
        ASSERT_TRUE(run.Arrive(c.start));
        ASSERT_TRUE(run.RunToTheEnd()) << "the trace never closed";
        const Polygon traced = PausedOutline(*run.thread);
        // The raw trace rounds the square's corners by a few pixels.
        const Deviation d = Measure(traced, square);
        EXPECT_LT(d.max * c.pixelsPerUnit, 5.0);
        EXPECT_NEAR(Area(traced), 16, 1.6);
    }
}

TEST(ThinPartTrace, ABarNarrowerThanTheRaysReachIsKeptWholeNotClosedAcrossItself)
{
    // Bars of the shape corpus 2 to 3.3 units wide: the far edge lies well
    // within the rays' reach (50 pixels), and on the far side, near the
    // start, the trace comes as close to the start as a closing one does.
    // An outline closed across the bar loses a third of it or more.
    for (const unsigned seed : {4u, 12u, 15u, 16u, 21u, 82u}) {
        const corpus::Shape bar = corpus::Generate(seed);
        SCOPED_TRACE("corpus seed " + std::to_string(seed));
        VirtualCameraOptions truth;
        truth.angleDegrees = bar.truth.angleDegrees;
        truth.pixelsPerUnit = bar.truth.pixelsPerUnit;
        truth.latencyMs = bar.truth.latencyMs;
        truth.fps = bar.truth.fps;
        truth.noiseSigma = bar.truth.noise;
        // From a rapid of 12 units, Run pressed as the machine arrives.
        const cv::Point2d from = bar.start + bar.start / cv::norm(bar.start) * 12;
        LoneTrace run(bar.outline, truth, from, 40);
        ASSERT_NE(run.thread, nullptr);
        ASSERT_TRUE(run.Arrive(bar.start));
        ASSERT_TRUE(run.RunToTheEnd()) << "the trace of the bar never closed";
        const Polygon kept = run.KeptOutline();
        ASSERT_GE(kept.size(), 4u);
        const Deviation d = Measure(kept, bar.outline);
        std::printf("seed %u: %s %.1f units: max deviation %.2f px, area %+.2f %%\n", seed, bar.kind.c_str(),
                    bar.across, d.max * truth.pixelsPerUnit, (Area(kept) / Area(bar.outline) - 1) * 100);
        // Closed across, the outline lies a bar's width (2 units or more)
        // from the truth somewhere; kept whole, a few pixels at a sharp
        // corner at worst (the run's timing is the threads', so not to the
        // pixel the same each run).
        EXPECT_LT(d.max, 0.5);
        EXPECT_NEAR(Area(kept) / Area(bar.outline), 1.0, 0.05);
    }
}
