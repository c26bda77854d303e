// Measuring a hole from still pictures, without windows: the video thread
// with the virtual camera looking from the simulated machine, in lockstep on
// simulated time, the program's hole measurer choosing what to measure and
// where to centre, and its survey of a part's holes. The measured outlines
// are held against the holes' true edges.
#include <algorithm>
#include <cmath>
#include <cstdio>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "tests/e2e/OutlineCheck.h"
#include "tests/support/LockstepWorld.h"
#include "tests/support/QueuedLog.h"
#include "tests/support/ShapeCorpus.h"
#include "app/HoleSurvey.h"
#include "video/RunControl.h"
#include "video/VirtualScene.h"
#include "vision/HoleMeasurer.h"

namespace {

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

// A plate 140 x 120 units with holes round the origin, under the virtual
// camera's default truth, calibrated to it, with the hole measurer selected.
class HoleWorld : public LockstepWorld
{
public:
    HoleWorld(const std::vector<Polygon>& holes, cv::Point2d at)
        : LockstepWorld(VirtualScene::Draw({Rectangle(140, 120)}, {}, -90, 90, -80, 80, 10, holes),
                        VirtualCameraOptions(), at, RunControl::MODE_HOLE_MEASURE)
    {
    }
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
        const long long before = world.world.NowMs();
        const int result = world.RunToTheEnd(20000);
        const long long simulatedMs = world.world.NowMs() - before;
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
        const Polygon measured = world.Outline();
        ASSERT_GT(measured.size(), 40u);
        EXPECT_LT(SignedArea(measured), 0) << "a hole runs clockwise";
        const Deviation d = Measure(measured, c.hole);
        const cv::Point2d centre = Centroid(measured);
        std::printf("%s: %zu points, max %.2f px, mean %.2f px, area %+.2f %%, centre off by %.3f px, %.1f s\n",
                    c.name, measured.size(), d.max * px, d.mean * px,
                    (std::fabs(SignedArea(measured)) / Area(c.hole) - 1) * 100, std::hypot(centre.x, centre.y) * px,
                    simulatedMs / 1000.0);
        // The measurement's own figures belong to the accuracy bench; the
        // bounds here tell a measured hole from one gone wrong.
        EXPECT_LT(d.max * px, 1.0);
        EXPECT_LT(d.mean * px, 0.3);
        EXPECT_LT(std::hypot(centre.x, centre.y) * px, 0.3);
        EXPECT_LT(simulatedMs, 5000) << "measuring takes a second or so, not a trace's time";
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
        if (!LockstepWorld::WaitFor([&] { return world.sink.JobResults().size() > seen || world.world.NowMs() > limit; },
                                120000))
            break;
        if (world.sink.JobResults().size() <= seen)
            break;
        const int result = world.sink.JobResults()[seen++];
        results.push_back(result);
        run.Stop();
        if (result == JOB_OUTLINE_CLOSED)
            closed.push_back(world.Outline());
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
    EXPECT_TRUE(LockstepWorld::WaitFor([&] { return !world.machine.IsMoving(); }, 10000)) << "the machine runs on";
}
