#include <cmath>
#include <vector>

#include <gtest/gtest.h>
#include <opencv2/imgproc.hpp>

#include "tests/support/FakeMachine.h"
#include "util/LogQueue.h"
#include "geometry/PointData.h"
#include "vision/CameraCalibration.h"
#include "vision/EdgeFollower.h"

namespace {

class Follower : public testing::Test
{
protected:
    void SetUp() override
    {
        wxString text;
        while (LogQueue().Pop(text)) {
        }
        calibration.SetAngleScale(0, 1);
        follower.Start(cv::Mat(480, 640, CV_8UC3), &outline, &machine, &calibration);
    }
    // Part (0) where the predicate holds, background (255) elsewhere.
    template <class Inside>
    static cv::Mat Mask(Inside inside)
    {
        cv::Mat mask(480, 640, CV_8UC1);
        for (int y = 0; y < 480; ++y)
            for (int x = 0; x < 640; ++x)
                mask.at<uchar>(y, x) = inside(x, y) ? 0 : 255;
        return mask;
    }

    FakeMachine machine;
    CameraCalibration calibration;
    PointData outline;
    EdgeFollower follower;
};

} // namespace

TEST_F(Follower, RayTablesFollowTheFrameWidth)
{
    EXPECT_EQ(follower.rayOffsets[0][10], 10 * 640);  // ray 0 points down
    EXPECT_EQ(follower.rayOffsets[10][10], 10);       // ray 10 right
    EXPECT_EQ(follower.rayOffsets[20][10], -10 * 640); // ray 20 up
    EXPECT_EQ(follower.rayOffsets[30][10], -10);      // ray 30 left
    EXPECT_FLOAT_EQ(follower.rayDirection[1][0], std::sin(0.15707964f));
}

TEST_F(Follower, ClampTargetKeepsTheRaysInsideTheFrame)
{
    struct Case
    {
        Coord2D in, out;
    } cases[] = {
        {{30 - 320, 0}, {51 - 320, 0}},          // 30 px from the left border
        {{300, 0}, {320 - 51, 0}},                // near the right border
        {{0, 200}, {0, 240 - 51}},
        {{0, -239}, {0, 51 - 240}},
        {{10, -5}, {10, -5}},
    };
    for (const Case& c : cases) {
        follower.target = c.in;
        follower.ClampTarget();
        EXPECT_EQ(follower.target.x, c.out.x);
        EXPECT_EQ(follower.target.y, c.out.y);
    }
}

TEST_F(Follower, StraightEdgeTracesFortyPointsAndAdvancesThree)
{
    const cv::Mat mask = Mask([](int x, int) { return x < 320; });
    EXPECT_EQ(follower.Process(mask, 10, true, 50), JOB_CONTINUE);
    ASSERT_EQ(follower.TraceCount(), 40);
    EXPECT_FLOAT_EQ(follower.LookAheadFactor(), 1.0f);
    // The edge runs up with the part on the left.
    EXPECT_LT(std::min<double>(follower.direction, 2 * M_PI - follower.direction), 0.2);
    const EdgeFollower::Point& first = follower.trace[0];
    EXPECT_EQ(first.x, -1);
    EXPECT_EQ(follower.trace[39].y, first.y - 39);
    EXPECT_EQ(follower.target.x, first.x);
    EXPECT_EQ(follower.target.y, first.y - 3); // M = 39 / 12
    // Servo: (x * 3 * gain, y * -3 * gain) of look-ahead point L = 39.
    const auto sent = machine.Velocities();
    ASSERT_EQ(sent.size(), 1u);
    EXPECT_FLOAT_EQ(sent[0].x, -1 * 150.0f);
    EXPECT_FLOAT_EQ(sent[0].y, -(first.y - 39) * 150.0f);
    EXPECT_TRUE(follower.tracking);
    // The servo is still settling onto the edge: nothing is recorded yet.
    EXPECT_EQ(outline.GetCount(), 0);
}

TEST_F(Follower, TheOutlineStartsWhereTheServoHasSettled)
{
    // A pixel a unit; the machine goes 30 units along the edge each frame.
    const cv::Mat mask = Mask([](int x, int) { return x < 320; });
    int frames = 0;
    while (frames < 10 && outline.GetCount() == 0) {
        follower.machinePos = Coord2D(0, 30.0 * frames++);
        ASSERT_EQ(follower.Process(mask, 10, true, 50), JOB_CONTINUE);
    }
    // 120 units of path, the first 100 or more: M points, and the closing
    // test measures from where they start.
    EXPECT_EQ(frames, 5);
    EXPECT_EQ(outline.GetCount(), 4);
    EXPECT_NEAR(follower.startPoint.y, 120 - follower.target.y, 1e-9);
    // A new run settles again.
    follower.Start(cv::Mat(480, 640, CV_8UC3), &outline, &machine, &calibration);
    follower.machinePos = Coord2D(0, 500);
    follower.Process(mask, 10, true, 50);
    EXPECT_FALSE(follower.started);
}

TEST_F(Follower, TheOutlineTakesTheBoundaryNotTheStepsOntoIt)
{
    // A pixel a unit and no grey picture: the outline gets the mask's
    // boundary pixels. The part lies on one side of a straight edge through
    // the picture's centre; the tracked point is put a few pixels into the
    // part, where the rays may take it as on the edge and the trace steps
    // onto the boundary from it.
    struct Case
    {
        const char* part;
        bool (*inside)(int x, int y);
        int inX, inY, alongX, alongY; // into the part; along the edge
    };
    const Case cases[] = {
        {"left", [](int x, int) { return x < 320; }, -1, 0, 0, 1},
        {"right", [](int x, int) { return x >= 320; }, 1, 0, 0, 1},
        {"above", [](int, int y) { return y < 240; }, 0, -1, 1, 0},
        {"below", [](int, int y) { return y >= 240; }, 0, 1, 1, 0},
    };
    int steppedOn = 0;
    for (const Case& c : cases) {
        const cv::Mat mask = Mask(c.inside);
        auto onBoundary = [&](const Coord2D& machinePoint) {
            const Coord2D p = follower.MachineToImage(machinePoint);
            const int x = static_cast<int>(std::lround(p.x)) + 320, y = static_cast<int>(std::lround(p.y)) + 240;
            return c.inside(x, y) && (!c.inside(x - 1, y) || !c.inside(x + 1, y) || !c.inside(x, y - 1) ||
                                      !c.inside(x, y + 1));
        };
        for (const int depth : {1, 2, 3})
            for (int side = -3; side <= 3; ++side) {
                SetUp();
                outline.Reset();
                int frames = 0;
                while (frames < 10 && outline.GetCount() == 0) {
                    follower.machinePos = Coord2D(0, 30.0 * frames++);
                    ASSERT_EQ(follower.Process(mask, 10, true, 50), JOB_CONTINUE) << c.part;
                }
                ASSERT_GT(outline.GetCount(), 0) << c.part;
                const Coord2D boundary = follower.TracePixel(0);
                follower.target = Coord2D(boundary.x - 320 + c.inX * depth + c.alongX * side,
                                          boundary.y - 240 + c.inY * depth + c.alongY * side);
                follower.machinePos = Coord2D(0, 30.0 * frames);
                const int before = outline.GetCount();
                ASSERT_EQ(follower.Process(mask, 10, true, 50), JOB_CONTINUE) << c.part;
                steppedOn += follower.StepOnCount() > 0;
                for (int i = before; i < outline.GetCount(); ++i)
                    EXPECT_TRUE(onBoundary(*outline.GetPoint(i)))
                        << c.part << ", " << depth << " in, " << side << " along: point " << i - before;
            }
    }
    EXPECT_GT(steppedOn, 0) << "no case stepped onto the boundary";
}

TEST_F(Follower, ARightAngleShortensTheLookAhead)
{
    // The part is the lower left quadrant; the trace runs up to its corner
    // ten points from the start, then left along the top.
    const cv::Mat mask = Mask([](int x, int y) { return x < 320 && y >= 231; });
    follower.target = Coord2D(-1, 1);
    follower.direction = 0;
    const char* failure = nullptr;
    ASSERT_TRUE(follower.TraceBoundary(mask, 10, failure));
    ASSERT_EQ(follower.TraceCount(), 40);
    EXPECT_EQ(follower.trace[10].y, 231 - 240);
    EXPECT_FLOAT_EQ(follower.LookAheadFactor(), 0.4f);
}

TEST_F(Follower, TraceStepsOntoTheBoundaryAndReportsFailures)
{
    // Two pixels in from the edge: two steps to the right reach it.
    const cv::Mat mask = Mask([](int x, int) { return x < 320; });
    follower.target = Coord2D(-3, 0);
    follower.direction = 0;
    const char* failure = nullptr;
    ASSERT_TRUE(follower.TraceBoundary(mask, 0, failure)); // feed 0: only the step-on points
    EXPECT_EQ(follower.TraceCount(), 2);
    follower.target = Coord2D(-4, 0);
    EXPECT_FALSE(follower.TraceBoundary(mask, 10, failure));
    EXPECT_STREQ(failure, "Unable to trace edge");
    // Headed a quarter turn wrong (the rays' mean at a sharp tip): the
    // nearest heading that steps onto the boundary traces it.
    follower.target = Coord2D(-2, 0);
    follower.direction = static_cast<float>(M_PI / 2);
    ASSERT_TRUE(follower.TraceBoundary(mask, 10, failure));
    EXPECT_EQ(follower.trace[follower.TraceCount() - 1].x, -1); // along the edge's last column
    follower.target = Coord2D(40, 0); // background with no part to its left
    EXPECT_FALSE(follower.TraceBoundary(mask, 10, failure));
    EXPECT_STREQ(failure, "Unable to find edge");
}

TEST_F(Follower, NothingToFollowIsLostEdgeOnlyWhileMoving)
{
    const cv::Mat blank(480, 640, CV_8UC1, cv::Scalar(255));
    EXPECT_EQ(follower.Process(blank, 10, true, 50), JOB_CONTINUE);
    follower.CommandVelocity(Coord2D(100, 0)); // the machine is moving
    follower.tracking = true;
    EXPECT_EQ(follower.Process(blank, 10, true, 50), JOB_EDGE_LOST);
    wxString text;
    ASSERT_TRUE(LogQueue().Pop(text));
    EXPECT_EQ(text, "Lost track of edge");
    ASSERT_EQ(machine.Velocities().size(), 2u);
    EXPECT_EQ(machine.Velocities().back(), Coord3D());
}

TEST_F(Follower, AnEdgeBeyondTheRaysReachWhileTrackingIsSoughtWhereThePictureShowsIt)
{
    // The machine ran on past a tip: the edge lies 80 pixels to the left of
    // the tracked point, out of the rays' reach, and is taken up again there.
    const cv::Mat mask = Mask([](int x, int) { return x < 240; });
    follower.CommandVelocity(Coord2D(100, 0));
    follower.tracking = true;
    follower.target = Coord2D(0, 0);
    EXPECT_EQ(follower.Process(mask, 10, true, 50), JOB_CONTINUE);
    EXPECT_NEAR(follower.target.x, -81, 1.5);
    EXPECT_TRUE(follower.tracking);
    wxString text;
    EXPECT_FALSE(LogQueue().Pop(text)) << text;
}

TEST_F(Follower, ASharpTipIsFollowedFromAroundItsPoint)
{
    // A narrow spike pointing any way, its point a few pixels either side of
    // the tracked point: of the rays cast from there only those back along
    // the spike run far, so their sum is small. The edge must still be
    // found, or a tracking run stops at every sharp tip. (A narrower spike
    // is less than a pixel wide for pixels from its point: specks, not an
    // edge.) The tracked point lies anywhere in its pixel: a servoed target
    // is seldom whole.
    const Coord2D targets[] = {{0, 0}, {0.42, 0.77}, {-0.55, 0.6}, {0.6, -0.45}, {-0.3, -0.8}};
    for (int heading = 0; heading < 16; ++heading) {
        const double phi = heading * M_PI / 8 + 0.1;
        const double ux = std::cos(phi), uy = std::sin(phi);
        // Each side's angle to the spike's axis: symmetric spikes, and a
        // spike with one side along its axis, as a star's arm seen aslant.
        const struct
        {
            double left, right;
        } sides[] = {{11, 11}, {15, 15}, {25, 25}, {40, 40}, {0, 45}, {45, 0}, {5, 30}};
        for (const auto& side : sides) {
            for (const double beyond : {-2.0, -1.0, 0.0, 1.0, 2.0, 3.0, 4.0, 6.0}) {
                for (const Coord2D& start : targets) {
                    const double leftSpread = std::tan(side.left * M_PI / 180);
                    const double rightSpread = std::tan(side.right * M_PI / 180);
                    const double apexX = 320 + beyond * ux, apexY = 240 + beyond * uy;
                    const cv::Mat mask = Mask([=](int x, int y) {
                        const double along = (apexX - x) * ux + (apexY - y) * uy;
                        const double across = (x - apexX) * uy - (y - apexY) * ux;
                        return along > 0 && across <= along * rightSpread && -across <= along * leftSpread;
                    });
                    follower.CommandVelocity(Coord2D(100, 0));
                    follower.tracking = true;
                    follower.target = start;
                    SCOPED_TRACE(testing::Message() << "heading " << heading << ", sides " << side.left << "° and "
                                                    << side.right << "°"
                                                    << ", point " << beyond << " px beyond, from " << start.x << ", "
                                                    << start.y);
                    EXPECT_EQ(follower.Process(mask, 10, true, 50), JOB_CONTINUE);
                    EXPECT_TRUE(follower.tracking);
                    wxString text;
                    EXPECT_FALSE(LogQueue().Pop(text)) << text;
                }
            }
        }
    }
}

TEST_F(Follower, ClosingTestOnDistancesToTheStart)
{
    struct Case
    {
        std::vector<double> distances;
        int closesAt; // index of the closing frame, -1 for none
    } cases[] = {
        {{5.0, 3.0, 1.0, 1.4}, 3},
        {{50, 49, 49.5}, -1},
        // The closest approach falls midway between two frames: the rise is
        // tiny, but the last fall was large.
        {{10.0, 6.0, 2.05, 2.1, 6.0}, 3},
        {{20, 25, 30}, -1},
        // Slowed to a crawl as it comes back: the steps are a tenth of the
        // distance left, but the start is under a pixel away.
        {{3.0, 1.0, 0.72, 0.66, 0.72, 1.8}, 4},
        // Out of a slot beside the start, 29 pixels from it, in big steps.
        {{60, 45, 35, 29, 30, 40}, -1},
        // A crawl that turns away four pixels off is no return.
        {{6.0, 4.4, 4.1, 4.0, 4.05, 4.2}, -1},
    };
    for (const Case& c : cases) {
        follower.lastDistance = -1.0e17;
        follower.lastChange = 0;
        follower.leftStart = true; // a lap that has gone round
        follower.travelled = 1000; // "away" is the rays' reach, 50 pixels
        int closed = -1;
        for (size_t i = 0; i < c.distances.size() && closed < 0; ++i) {
            if (follower.ClosesOnStart(c.distances[i]))
                closed = static_cast<int>(i);
        }
        EXPECT_EQ(closed, c.closesAt) << c.distances.size();
    }
}

TEST_F(Follower, AWobbleNearTheStartDoesNotClose)
{
    // Scale 8: the rays reach 50 / 8 = 6.25 units. Back and forth close to the
    // start, as a slow first few frames do, is no lap.
    calibration.SetAngleScale(0, 8);
    follower.lastDistance = -1.0e17;
    follower.lastChange = 0;
    follower.leftStart = false;
    for (double d : {0.5, 0.3, 0.35, 0.2, 0.6})
        EXPECT_FALSE(follower.ClosesOnStart(d)) << d;
    // Once the trace has been away, coming back closes it.
    for (double d : {3.0, 7.0, 4.0, 1.0})
        EXPECT_FALSE(follower.ClosesOnStart(d)) << d;
    EXPECT_TRUE(follower.ClosesOnStart(1.2));

    // Just past "away" (16 pixels, 2 units), a stalled frame and then a late
    // one that jumps on look like a closest approach, but far from the start.
    follower.lastDistance = -1.0e17;
    follower.lastChange = 0;
    follower.leftStart = false;
    for (double d : {2.1, 2.05, 2.4})
        EXPECT_FALSE(follower.ClosesOnStart(d)) << d;
}

TEST_F(Follower, ARunGoesRoundASquareAndCloses)
{
    // A square part; each frame the machine is taken to where the follower
    // steers it, so the picture moves with the commanded velocity.
    const cv::Rect part(-60, -60, 120, 120); // machine units, scale 1 pixel per unit
    Coord2D position(-60, 0);
    cv::Mat mask;
    int result = JOB_CONTINUE;
    follower.SetMachinePosition(position, false); // the run starts from the picture centre
    for (int frame = 0; frame < 3000 && result == JOB_CONTINUE; ++frame) {
        mask = Mask([&](int x, int y) {
            const double mx = position.x + (x - 320), my = position.y - (y - 240);
            return part.contains(cv::Point(static_cast<int>(std::floor(mx)), static_cast<int>(std::floor(my))));
        });
        result = follower.Process(mask, 10, true, 20);

        const auto sent = machine.Velocities();
        if (!sent.empty()) {
            // one frame of 1/30 s at the commanded velocity (units per minute)
            position.x += sent.back().x / 1800.0;
            position.y += sent.back().y / 1800.0;
        }
        follower.SetMachinePosition(position, true);
    }
    ASSERT_EQ(result, JOB_OUTLINE_CLOSED);
    EXPECT_TRUE(outline.closed);
    EXPECT_GT(outline.GetCount(), 300);
    EXPECT_EQ(machine.Velocities().back(), Coord3D());
    for (int i = 0; i < outline.GetCount(); i += 17) {
        const Coord2D* p = outline.GetPoint(i);
        const double inside = std::min({p->x + 60, 60 - p->x, p->y + 60, 60 - p->y});
        EXPECT_LT(std::fabs(inside), 2.5) << p->x << ", " << p->y;
    }
}

TEST_F(Follower, NotRunningStopsOnceAndLeavesTheOutline)
{
    const cv::Mat mask = Mask([](int x, int) { return x < 320; });
    follower.Process(mask, 10, true, 50);
    const int points = outline.GetCount();
    for (int frame = 0; frame < 3; ++frame) {
        follower.SetMachinePosition(Coord2D(0, 0), false);
        EXPECT_EQ(follower.Process(mask, 10, false, 50), JOB_CONTINUE);
        EXPECT_GT(follower.TraceCount(), 0); // the overlay still shows the edge
    }
    const auto sent = machine.Velocities();
    ASSERT_EQ(sent.size(), 2u);
    EXPECT_EQ(sent[1], Coord3D());
    EXPECT_EQ(outline.GetCount(), points);
    EXPECT_FALSE(follower.started);
}

TEST_F(Follower, RaysAndTheTraceStayInsideASmallPicture)
{
    // Pictures too small for the full fan of rays: every ray must end at the
    // frame's border, wherever the tracked point is clamped to.
    struct Case
    {
        int cols, rows;
        Coord2D target;
    } cases[] = {
        {200, 100, {0, 40}},  {200, 100, {0, -40}}, {120, 110, {-40, 30}},
        {52, 52, {20, 20}},   {60, 40, {0, 0}},     {30, 30, {10, -10}},
    };
    for (const Case& c : cases) {
        cv::Mat mask(c.rows, c.cols, CV_8UC1, cv::Scalar(255));
        mask.colRange(0, c.cols / 2).setTo(0); // part on the left half
        follower.Start(cv::Mat(c.rows, c.cols, CV_8UC3), &outline, &machine, &calibration);
        follower.target = c.target;
        follower.Process(mask, 10, true, 50); // must read nothing outside the mask
        follower.ClampTarget();
        const int x0 = follower.centreX + static_cast<int>(follower.target.x);
        const int y0 = follower.centreY + static_cast<int>(follower.target.y);
        follower.origin = {static_cast<int>(follower.target.x), static_cast<int>(follower.target.y)};
        follower.CastRays(mask);
        for (int j = 0; j < EdgeFollower::RAYS; ++j) {
            const int k = std::abs(follower.rayRuns[j]);
            const int x = x0 + static_cast<int>(k * follower.rayDirection[j][0]);
            const int y = y0 + static_cast<int>(k * follower.rayDirection[j][1]);
            const bool originInside = x0 >= 0 && y0 >= 0 && x0 < c.cols && y0 < c.rows;
            if (!originInside) {
                EXPECT_EQ(k, 0) << c.cols << "x" << c.rows << " ray " << j;
                continue;
            }
            EXPECT_TRUE(x >= 0 && y >= 0 && x < c.cols && y < c.rows)
                << c.cols << "x" << c.rows << " ray " << j << " ends at " << x << ", " << y;
        }
    }
}

TEST_F(Follower, ATraceNearItsStartOnTheOtherEdgeOfANarrowPartHeadsTheOtherWay)
{
    // Scale 8: a bar 2 units wide. The trace leaves its start along the top
    // edge, goes round the bar's far end and comes back along the bottom
    // edge, 2 units from its start, then round the near end to the start.
    calibration.SetAngleScale(0, 8);
    follower.startPoint = Coord2D(0, 0);
    follower.startHeading = Coord2D(0, 0);
    follower.recentCount = 0;
    std::vector<Coord2D> lap;
    for (double x = 0.1; x <= 10; x += 0.1)
        lap.emplace_back(x, 0);
    for (double x = 10; x >= -1; x -= 0.1)
        lap.emplace_back(x, -2);
    for (double y = -2; y <= 0; y += 0.1)
        lap.emplace_back(-1, y);
    for (double x = -1; x <= 0.05; x += 0.1)
        lap.emplace_back(x, 0);
    bool acrossTheBar = true, backAtTheStart = false;
    for (const Coord2D& here : lap) {
        const bool heads = follower.HeadsAsAtStart(here);
        if (here.y == -2 && here.x > 1 && here.x < 9)
            acrossTheBar = acrossTheBar && !heads;
        if (here.y == 0 && here.x > -0.5 && here.x < 0.1 && lap.back().Distance(here) < 0.5)
            backAtTheStart = heads;
    }
    EXPECT_TRUE(acrossTheBar);
    EXPECT_TRUE(backAtTheStart);
}

// The outline takes its points from the first few of each frame's trace,
// which starts at the tracked point: the curvature that places them to a
// fraction of a pixel is taken across each point, with the stretch behind
// it from the boundary the outline took in the frames before, not to one
// side of it (which on a small hole is no curvature at all at the first).
TEST_F(Follower, TheCurvatureAtTheTracesFirstPointsLooksBehindThemAsFarAsAhead)
{
    constexpr double R = 30;
    const Coord2D centre(follower.centreX + 10, follower.centreY + 5);
    auto onCircle = [&](double degrees) {
        const double a = degrees * M_PI / 180;
        return EdgeFollower::Point{static_cast<int>(std::lround(centre.x + R * std::cos(a))) - follower.centreX,
                                   static_cast<int>(std::lround(centre.y - R * std::sin(a))) - follower.centreY};
    };
    // Anticlockwise on screen, a degree and a bit a pixel: the trace ahead
    // from 0 degrees, the boundary walked behind it before.
    follower.SetMachinePosition(Coord2D(0, 0), true);
    follower.walkedCount = 0;
    for (int k = EdgeFollower::WALKED; k > 0; --k) {
        const EdgeFollower::Point p = onCircle(-2.0 * k);
        follower.walked[follower.walkedCount % EdgeFollower::WALKED] =
            follower.ImageToMachine(Coord2D(p.x, p.y));
        ++follower.walkedCount;
    }
    const int count = 24;
    for (int i = 0; i < count; ++i)
        follower.trace[i] = onCircle(2.0 * i);
    follower.trace[count].x = EdgeFollower::TRACE_END;
    follower.SetTraceCountForTest(count);
    // Three whole pixels 8 apart tell a radius of 30 to within a half.
    for (int i = 0; i < 4; ++i)
        EXPECT_NEAR(std::fabs(follower.CurvatureAt(i)), 1 / R, 0.5 / R) << "trace point " << i;
    // Deep in the trace the stretch behind is the trace's own.
    EXPECT_NEAR(std::fabs(follower.CurvatureAt(12)), 1 / R, 0.5 / R);
    // The last frame's points ended a few pixels further on than this
    // frame's trace starts: the edge behind is still about as far behind
    // it (walked back from the newest point it lies 4 pixels further on).
    const Coord2D behind = follower.BackAlongEdge(0, 8.0, Coord2D(0, 0));
    for (const double ahead : {2.0, 4.0}) {
        const EdgeFollower::Point p = onCircle(ahead);
        follower.walked[follower.walkedCount % EdgeFollower::WALKED] = follower.ImageToMachine(Coord2D(p.x, p.y));
        ++follower.walkedCount;
    }
    EXPECT_LT(follower.BackAlongEdge(0, 8.0, Coord2D(0, 0)).Distance(behind), 3.0);
}

TEST_F(Follower, EveryPixelOfTheBoundaryIsOnTheEdgeAsItIs)
{
    // A part pixel beside the background is where the boundary walk starts:
    // the edge is located there without moving, wherever the rays' sum
    // points. On a star's arms, seen at any turn, the short ray across a tip
    // can lie far from that sum; missing it, the point stepped to and fro
    // across the edge until it gave up, and a run lost the part at a tip.
    for (const double turn : {0.0, 0.13, 0.29, 0.41}) {
        std::vector<cv::Point> star;
        for (int k = 0; k < 18; ++k) {
            const double radius = k % 2 == 0 ? 150 : 70, angle = turn + k * M_PI / 9;
            star.emplace_back(cvRound(320 + radius * std::sin(angle)), cvRound(240 - radius * std::cos(angle)));
        }
        cv::Mat mask(480, 640, CV_8UC1, cv::Scalar(255));
        cv::fillPoly(mask, std::vector<std::vector<cv::Point>>{star}, cv::Scalar(0));
        int boundary = 0, moved = 0;
        for (int y = 100; y < 380; ++y) {
            for (int x = 100; x < 540; ++x) {
                const bool part = mask.at<uchar>(y, x) == 0;
                const bool besideBackground = mask.at<uchar>(y - 1, x) || mask.at<uchar>(y + 1, x) ||
                                              mask.at<uchar>(y, x - 1) || mask.at<uchar>(y, x + 1);
                if (!part || !besideBackground)
                    continue;
                ++boundary;
                const Coord2D at(x - 320, y - 240);
                follower.target = at;
                if (!follower.LocateEdge(mask) || follower.target.x != at.x || follower.target.y != at.y)
                    ++moved;
            }
        }
        EXPECT_GT(boundary, 1000);
        EXPECT_EQ(moved, 0) << "of " << boundary << " boundary pixels, star turned by " << turn;
    }
}
