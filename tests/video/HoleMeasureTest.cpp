// Measuring a hole from still pictures, without windows: the video thread
// with the virtual camera looking from the simulated machine, in lockstep on
// simulated time, the program's hole measurer choosing what to measure and
// where to centre, and its survey of a part's holes. The measured outlines
// are held against the holes' true edges.
#include <algorithm>
#include <atomic>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <functional>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "machine/sim/SimMachine.h"
#include "tests/e2e/OutlineCheck.h"
#include "tests/support/QueuedLog.h"
#include "tests/support/ShapeCorpus.h"
#include "tests/support/VideoEventSink.h"
#include "util/SimClock.h"
#include "geometry/PointData.h"
#include "app/HoleSurvey.h"
#include "video/RunControl.h"
#include "video/VideoThread.h"
#include "video/VirtualCamera.h"
#include "video/VirtualScene.h"
#include "vision/HoleMeasurer.h"

namespace {

using WallClock = std::chrono::steady_clock;

Polygon Circle(double radius)
{
    Polygon p;
    for (int i = 0; i < 720; ++i)
        p.emplace_back(radius * std::cos(i * M_PI / 360), radius * std::sin(i * M_PI / 360));
    return p;
}

Polygon Rectangle(double w, double h)
{
    return {{-w / 2, -h / 2}, {w / 2, -h / 2}, {w / 2, h / 2}, {-w / 2, h / 2}};
}

cv::Point2d Centroid(const Polygon& p)
{
    double a = 0, cx = 0, cy = 0;
    for (size_t i = 0; i < p.size(); ++i) {
        const cv::Point2d& u = p[i];
        const cv::Point2d& v = p[(i + 1) % p.size()];
        const double cross = u.x * v.y - v.x * u.y;
        a += cross;
        cx += (u.x + v.x) * cross;
        cy += (u.y + v.y) * cross;
    }
    return {cx / (3 * a), cy / (3 * a)};
}

double SignedArea(const Polygon& p)
{
    double twice = 0;
    for (size_t i = 0; i < p.size(); ++i)
        twice += p[i].x * p[(i + 1) % p.size()].y - p[(i + 1) % p.size()].x * p[i].y;
    return twice / 2;
}

// A plate 140 x 120 units with one hole round the origin, under the virtual
// camera's default truth, calibrated to it, with the hole measurer selected.
class HoleWorld
{
public:
    HoleWorld(const std::vector<Polygon>& holes, cv::Point2d at)
        : rig(VirtualScene::Draw({Rectangle(140, 120)}, {}, -90, 90, -80, 80, 10, holes), VirtualCameraOptions(),
              [this] { return machine.GetPosition(); }, world)
    {
        machine.SetPosition(Coord3D(static_cast<float>(at.x), static_cast<float>(at.y), 0));
        new VideoThread(&sink, &backReference, &machine, [this] { return rig.Connect(); });
        thread = backReference.load();
        if (thread == nullptr)
            return;
        const VirtualCameraOptions truth = rig.GetOptions();
        thread->GetCalibration().SetAngleScale(truth.angleDegrees * M_PI / 180, truth.pixelsPerUnit);
        machine.SetDelay(truth.latencyMs);
        thread->GetRunControl().SelectMode(RunControl::MODE_HOLE_MEASURE);
        WaitFor([this] { return sink.Frames() >= 3; }, 10000);
    }
    ~HoleWorld() { EXPECT_TRUE(VideoThread::Stop(backReference, 3000)); }

    static bool WaitFor(const std::function<bool()>& condition, int ms)
    {
        const auto end = WallClock::now() + std::chrono::milliseconds(ms);
        while (!condition() && WallClock::now() < end)
            std::this_thread::sleep_for(std::chrono::microseconds(200));
        return condition();
    }
    // Runs until the job reports its end, or 20 simulated seconds; its
    // result, or -1.
    int RunToTheEnd()
    {
        thread->GetRunControl().Start();
        const long long limit = world.NowMs() + 20000;
        WaitFor([this, limit] { return !sink.JobResults().empty() || world.NowMs() > limit; }, 60000);
        simulatedMs = world.NowMs();
        thread->GetRunControl().Stop();
        return sink.JobResults().empty() ? -1 : sink.JobResults().back();
    }
    Polygon Measured()
    {
        Polygon measured;
        EXPECT_TRUE(thread->PauseAndWait());
        if (PointData* outline = thread->GetOutline())
            for (int i = 0; i < outline->GetCount(); ++i)
                measured.emplace_back(outline->GetPoint(i)->x, outline->GetPoint(i)->y);
        thread->paused.store(false);
        return measured;
    }

    SimClock world;
    SimMachine machine{world};
    VideoEventSink sink;
    VirtualCameraRig rig;
    std::atomic<VideoThread*> backReference{nullptr};
    VideoThread* thread = nullptr;
    long long simulatedMs = 0;
};

struct Case
{
    const char* name;
    Polygon hole;
    cv::Point2d start;
    // Empty when the hole is measured; else what the log says instead.
    const char* refusal;
};

} // namespace

TEST(HoleMeasure, AHoleInThePictureIsMeasuredAtRestCentredAndClockwiseOrRefusedWithAReason)
{
    const double px = VirtualCameraOptions().pixelsPerUnit;
    const std::vector<Case> cases = {
        {"a round hole beside the centre", Circle(6), {1.5, -1}, nullptr},
        {"a slot", corpus::Bar(24, 6, true, 0), {-3, 0.8}, nullptr},
        {"a small hole", Circle(2), {0.4, 0.3}, nullptr},
        {"the part under the camera", Circle(6), {20, 20}, "There is no hole under the picture's centre"},
        {"a hole larger than the picture", Rectangle(100, 80), {0, 0}, "does not fit in the picture"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        DrainLogQueue();
        HoleWorld world({c.hole}, c.start);
        ASSERT_NE(world.thread, nullptr);
        const int result = world.RunToTheEnd();
        const std::vector<wxString> log = DrainLogQueue();
        const Coord3D at = world.machine.GetPosition();
        if (c.refusal != nullptr) {
            EXPECT_EQ(result, JOB_HOLE_NOT_MEASURED);
            EXPECT_EQ(std::count_if(log.begin(), log.end(), [&c](const wxString& line) { return line.Contains(c.refusal); }),
                      1);
            EXPECT_NEAR(at.x, c.start.x, 1e-4) << "a refused measurement moves nothing";
            EXPECT_NEAR(at.y, c.start.y, 1e-4);
            continue;
        }
        ASSERT_EQ(result, JOB_OUTLINE_CLOSED);
        EXPECT_FALSE(world.machine.IsMoving());
        EXPECT_LT(std::hypot(at.x, at.y) * px, 8) << "the hole was brought to the picture's centre";
        const Polygon measured = world.Measured();
        ASSERT_GT(measured.size(), 40u);
        EXPECT_LT(SignedArea(measured), 0) << "a hole runs clockwise";
        const Deviation d = Measure(measured, c.hole);
        const cv::Point2d centre = Centroid(measured);
        std::printf("%s: %zu points, max %.2f px, mean %.2f px, area %+.2f %%, centre off by %.3f px, %.1f s\n",
                    c.name, measured.size(), d.max * px, d.mean * px,
                    (std::fabs(SignedArea(measured)) / Area(c.hole) - 1) * 100, std::hypot(centre.x, centre.y) * px,
                    world.simulatedMs / 1000.0);
        // The measurement's own figures belong to the accuracy bench; the
        // bounds here tell a measured hole from one gone wrong.
        EXPECT_LT(d.max * px, 1.0);
        EXPECT_LT(d.mean * px, 0.3);
        EXPECT_LT(std::hypot(centre.x, centre.y) * px, 0.3);
        EXPECT_LT(world.simulatedMs, 5000) << "measuring takes a second or so, not a trace's time";
    }
}

TEST(HoleMeasure, ASurveyMeasuresTheHoleThatFitsAndHandsTheLargerOneToEdgeFollowing)
{
    // The plate holds a round hole that fits in a picture and a slot longer
    // than the picture (80 x 60 units) is wide.
    const Polygon round = [] {
        Polygon p = Circle(6);
        for (cv::Point2d& q : p)
            q += cv::Point2d(-40, 30);
        return p;
    }();
    const Polygon longSlot = {{-20, -40}, {60, -40}, {60, -30}, {-20, -30}};
    HoleWorld world({round, longSlot}, {0, 0});
    ASSERT_NE(world.thread, nullptr);
    auto* job = dynamic_cast<HoleMeasurer*>(world.thread->GetHoleJob());
    ASSERT_NE(job, nullptr);
    // The window's part, as kept: the plate's outline.
    PointData plate;
    for (const cv::Point2d& p : Rectangle(140, 120))
        plate.Append(Coord2D(p.x, p.y));
    plate.closed = true;
    HoleSurvey survey;
    RunControl& run = world.thread->GetRunControl();
    ASSERT_TRUE(survey.Begin(run, *job, plate, 1.0));
    // The test thread is the window: it goes on after every job's end, as
    // the window does once it has kept the outline.
    std::vector<int> results;
    std::vector<Polygon> closed;
    size_t seen = 0;
    const long long limit = world.world.NowMs() + 300000;
    while (survey.Active() && world.world.NowMs() < limit) {
        if (!HoleWorld::WaitFor([&] { return world.sink.JobResults().size() > seen || world.world.NowMs() > limit; },
                                120000))
            break;
        if (world.sink.JobResults().size() <= seen)
            break;
        const int result = world.sink.JobResults()[seen++];
        results.push_back(result);
        run.Stop();
        if (result == JOB_OUTLINE_CLOSED)
            closed.push_back(world.Measured());
        survey.OnJobDone(result);
    }
    EXPECT_FALSE(survey.Active()) << "the survey did not end";
    ASSERT_FALSE(results.empty());
    EXPECT_EQ(results.back(), JOB_SURVEY_DONE);
    EXPECT_EQ(std::count(results.begin(), results.end(), JOB_TRACE_HOLE), 1) << "the long slot is traced once";
    ASSERT_EQ(closed.size(), 2u) << "both holes closed once each";
    const double px = VirtualCameraOptions().pixelsPerUnit;
    for (const Polygon& hole : closed) {
        ASSERT_GT(hole.size(), 40u);
        const bool isRound = std::hypot(Centroid(hole).x + 40, Centroid(hole).y - 30) < 1;
        const Deviation d = Measure(hole, isRound ? round : longSlot);
        // The slot's are the raw traced points, before Keep fits them.
        EXPECT_LT(d.max * px, isRound ? 1.0 : 1.5) << (isRound ? "the round hole" : "the slot");
        EXPECT_LT(SignedArea(hole), 0);
    }
    // The last trace's stop may still be slowing the machine down.
    EXPECT_TRUE(HoleWorld::WaitFor([&] { return !world.machine.IsMoving(); }, 10000)) << "the machine runs on";
}
