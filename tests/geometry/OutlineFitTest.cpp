#include <cmath>
#include <functional>
#include <random>

#include <gtest/gtest.h>

#include "geometry/CleanupProgress.h"
#include "geometry/OutlineFit.h"
#include "geometry/OutlineFitter.h"
#include "geometry/PointData.h"

namespace {

// Points every `spacing` along a closed shape given by its boundary at
// arc-length s, with Gaussian noise across it.
using Shape = std::function<Coord2D(double s)>;

std::vector<Coord2D> Sample(const Shape& shape, double length, double spacing, double noise, unsigned seed,
                            double startAt = 0)
{
    std::mt19937 random(seed);
    std::normal_distribution<double> jitter(0, noise);
    std::vector<Coord2D> points;
    const int n = static_cast<int>(length / spacing);
    for (int i = 0; i < n; ++i) {
        const Coord2D p = shape(std::fmod(startAt + i * spacing, length));
        points.emplace_back(p.x + jitter(random), p.y + jitter(random));
    }
    return points;
}

Shape Circle(double r)
{
    return [r](double s) { return Coord2D(r * std::cos(s / r), r * std::sin(s / r)); };
}

// A w by h rectangle with corners rounded to radius rc (0 for sharp ones),
// counter-clockwise from the middle of its bottom side.
Shape RoundedRectangle(double w, double h, double rc)
{
    return [=](double s) {
        const double sides[4] = {w - 2 * rc, h - 2 * rc, w - 2 * rc, h - 2 * rc};
        const double quarter = M_PI / 2 * rc;
        const Coord2D starts[4] = {{-w / 2 + rc, -h / 2}, {w / 2, -h / 2 + rc}, {w / 2 - rc, h / 2}, {-w / 2, h / 2 - rc}};
        const Coord2D directions[4] = {{1, 0}, {0, 1}, {-1, 0}, {0, -1}};
        const Coord2D centres[4] = {{w / 2 - rc, -h / 2 + rc}, {w / 2 - rc, h / 2 - rc}, {-w / 2 + rc, h / 2 - rc},
                                    {-w / 2 + rc, -h / 2 + rc}};
        for (int k = 0; k < 4; ++k) {
            if (s < sides[k])
                return Coord2D(starts[k].x + directions[k].x * s, starts[k].y + directions[k].y * s);
            s -= sides[k];
            if (s < quarter) {
                const double angle = -M_PI / 2 + k * M_PI / 2 + s / rc;
                return Coord2D(centres[k].x + rc * std::cos(angle), centres[k].y + rc * std::sin(angle));
            }
            s -= quarter;
        }
        return starts[0];
    };
}

double RoundedRectangleLength(double w, double h, double rc)
{
    return 2 * (w + h) - 8 * rc + 2 * M_PI * rc;
}

// Points every 0.01 along the fitted outline's lines and arcs.
std::vector<Coord2D> Along(const OutlineFit& fit, bool closed)
{
    std::vector<Coord2D> along;
    const size_t segments = closed ? fit.vertices.size() : fit.vertices.size() - 1;
    for (size_t i = 0; i < segments; ++i) {
        const Coord2D& a = fit.vertices[i];
        const Coord2D& b = fit.vertices[(i + 1) % fit.vertices.size()];
        const int steps = std::max(1, static_cast<int>(SegmentLength(a, b, fit.bulges[i]) / 0.01));
        for (int k = 0; k <= steps; ++k)
            along.push_back(PointOnSegment(a, b, fit.bulges[i], static_cast<double>(k) / steps));
    }
    return along;
}

// The farthest any of points lies from the nearest of dense.
double Farthest(const std::vector<Coord2D>& points, const std::vector<Coord2D>& dense)
{
    double worst = 0;
    for (const Coord2D& p : points) {
        double best = 1e300;
        for (const Coord2D& q : dense)
            best = std::min(best, p.Distance(q));
        worst = std::max(worst, best);
    }
    return worst;
}

int Count(const OutlineFit& fit, bool arcs)
{
    int n = 0;
    for (double b : fit.bulges)
        n += (b != 0) == arcs;
    return n;
}

} // namespace

TEST(OutlineFit, BulgesDescribeTheArcBetweenTwoVertices)
{
    const struct
    {
        double bulge;
        Coord2D middle;
        double length;
    } cases[] = {
        {0, {0, 0}, 2},                      // a line
        {1, {0, 1}, M_PI},                   // half a turn counter-clockwise, from (1,0) to (-1,0)
        {-1, {0, -1}, M_PI},                 // and clockwise
        {std::tan(M_PI / 8), {0, std::sqrt(2.0) - 1}, M_PI * std::sqrt(2.0) / 2}, // a quarter of radius sqrt 2
    };
    for (const auto& c : cases) {
        const Coord2D a(1, 0), b(-1, 0);
        const Coord2D middle = PointOnSegment(a, b, c.bulge, 0.5);
        EXPECT_NEAR(middle.x, c.middle.x, 1e-9) << c.bulge;
        EXPECT_NEAR(middle.y, c.middle.y, 1e-9) << c.bulge;
        EXPECT_NEAR(PointOnSegment(a, b, c.bulge, 1).Distance(b), 0, 1e-9) << c.bulge;
        EXPECT_NEAR(SegmentLength(a, b, c.bulge), c.length, 1e-9) << c.bulge;
    }
}

TEST(OutlineFit, ShapesComeOutAsFewLinesAndArcsWithinTheTolerance)
{
    // Units of an eighth of a millimetre: 8 camera pixels a unit, points a
    // pixel apart with a twentieth of a pixel of noise, half a pixel allowed.
    const double px = 1.0 / 8, tolerance = 0.5 * px;
    const struct
    {
        const char* name;
        Shape shape;
        double length;
        int maxArcs, lines;
    } cases[] = {
        {"circle of radius 25", Circle(25), 2 * M_PI * 25, 8, 0},
        {"small circle of radius 2", Circle(2), 2 * M_PI * 2, 8, 0},
        {"sharp rectangle", RoundedRectangle(40, 20, 0), RoundedRectangleLength(40, 20, 0), 0, 4},
        {"rectangle with corners of radius 3", RoundedRectangle(40, 20, 3), RoundedRectangleLength(40, 20, 3), 8, 4},
    };
    for (const auto& c : cases) {
        for (unsigned seed = 1; seed <= 3; ++seed) {
            // Traces start anywhere, also in the middle of a side.
            const auto points = Sample(c.shape, c.length, px, 0.05 * px, seed, c.length * seed / 7.3);
            const OutlineFit fit = FitLinesAndArcs(points, true, tolerance);
            ASSERT_FALSE(fit.cancelled);
            ASSERT_EQ(fit.vertices.size(), fit.bulges.size());
            const std::string what = std::string(c.name) + ", seed " + std::to_string(seed);
            EXPECT_LE(Count(fit, true), c.maxArcs) << what;
            EXPECT_EQ(Count(fit, false), c.lines) << what;
            // Every traced point and the true shape within twice the
            // tolerance of the fit (a few points may stray so far): one camera
            // pixel.
            const double allowed = 2 * tolerance;
            const std::vector<Coord2D> along = Along(fit, true);
            EXPECT_LE(Farthest(points, along), allowed) << what;
            std::vector<Coord2D> sparse;
            for (size_t i = 0; i < along.size(); i += 10)
                sparse.push_back(along[i]);
            EXPECT_LE(Farthest(sparse, Sample(c.shape, c.length, 0.02, 0, 0)), allowed) << what;
        }
    }
}

TEST(OutlineFit, ALineEndsWhereTheTangentArcAfterItStarts)
{
    // A long side runs into a corner of radius 15 at a tangent: the points
    // where the curve starts bow away from the side by less than the
    // tolerance, and a line taken on through them would lean across the
    // whole side. Each line's ends stay on the true side, but at the
    // outline's first vertex, where the closed fit begins and ends.
    const double px = 1.0 / 8, tolerance = 0.5 * px;
    const Shape shape = RoundedRectangle(150, 100, 15);
    const double length = RoundedRectangleLength(150, 100, 15);
    for (unsigned seed = 1; seed <= 3; ++seed) {
        const auto points = Sample(shape, length, px, 0.05 * px, seed, length * seed / 7.3);
        const OutlineFit fit = FitLinesAndArcs(points, true, tolerance);
        ASSERT_EQ(Count(fit, false), 4) << seed;
        const size_t n = fit.vertices.size();
        for (size_t i = 0; i < n; ++i) {
            if (fit.bulges[i] != 0)
                continue;
            for (size_t end : {i, (i + 1) % n}) {
                if (end == 0)
                    continue;
                const Coord2D& v = fit.vertices[end];
                const double offSide = std::min(std::fabs(std::fabs(v.x) - 75), std::fabs(std::fabs(v.y) - 50));
                EXPECT_LE(offSide, 0.15 * px) << "seed " << seed << ", line " << i << ", vertex " << end;
            }
        }
    }
}

TEST(OutlineFit, TheLastPieceOfACurveLeavesNoStubBehindIt)
{
    // Where the points come to their end, as a closed outline does where it
    // comes round to its start, a line may fit all but the last few of
    // them. Kept as a line, it would leave behind it a stub too short to be
    // a line or an arc, and lie up to the tolerance off the curve: the arc
    // through them all is the curve.
    const double px = 1.0 / 6, tolerance = 0.5 * px;
    for (const double radius : {60.0, 120.0, 240.0}) {
        for (int points = 10; points <= 80; ++points) {
            std::vector<Coord2D> q;
            for (int i = 0; i <= points; ++i) {
                const double a = i / radius;
                q.emplace_back(radius * px * std::cos(a), radius * px * std::sin(a));
            }
            const outline_fit::Fitter fitter(q, tolerance);
            int end = 0;
            const FittedSegment segment = fitter.Next(0, end);
            const std::string what = "radius " + std::to_string(radius) + " px, " + std::to_string(points) + " points";
            EXPECT_TRUE(end == points || points - end >= outline_fit::MIN_LINE_POINTS) << what << ": ends at " << end;
            const double sagitta = radius * (1 - std::cos(points / (2 * radius))); // in pixels
            if (end == points && sagitta > 1.0) { // no line passes within half a pixel of it
                EXPECT_GT(segment.bulge, 0) << what;
            }
        }
    }
}

TEST(OutlineFit, AnOpenTraceKeepsBothEndsAndNoiseMakesNoArcs)
{
    const double px = 1.0 / 8;
    std::vector<Coord2D> points;
    std::mt19937 random(4);
    std::uniform_real_distribution<double> noise(-0.3 * px, 0.3 * px);
    for (int i = 0; i <= 400; ++i)
        points.emplace_back(i * px, noise(random));
    const OutlineFit fit = FitLinesAndArcs(points, false, 0.5 * px);
    ASSERT_EQ(fit.vertices.size(), 2u);
    // The ends stay where the trace began and ended, on the fitted line.
    EXPECT_NEAR(fit.vertices.front().x, points.front().x, 0.01 * px);
    EXPECT_NEAR(fit.vertices.back().x, points.back().x, 0.01 * px);
    EXPECT_LE(std::fabs(fit.vertices.front().y), 0.1 * px);
    EXPECT_LE(std::fabs(fit.vertices.back().y), 0.1 * px);
    EXPECT_EQ(Count(fit, true), 0);
}

TEST(OutlineFit, KeptOutlinesCarryTheirArcsAndCancellingKeepsNothing)
{
    const double px = 1.0 / 8;
    PointData traced;
    for (const Coord2D& p : Sample(Circle(25), 2 * M_PI * 25 * 1.02, px, 0, 1)) // runs on past its start
        traced.Append(p);
    traced.closed = true;
    PointData kept;
    ASSERT_TRUE(kept.CleanFrom(traced, 0.5 * px));
    ASSERT_GE(kept.GetCount(), 2);
    for (int i = 0; i < kept.GetCount(); ++i)
        EXPECT_NE(kept.GetBulge(i), 0) << i;

    class CancelAtOnce : public CleanupProgress
    {
    public:
        bool Update(int) override { return false; }
    } cancel;
    PointData none;
    EXPECT_FALSE(none.CleanFrom(traced, 0.5 * px, &cancel));
    EXPECT_EQ(none.GetCount(), 0);
}

TEST(OutlineFit, TheTipOfANarrowVIsSharpHoweverFarTheTraceRoundedIt)
{
    // A 40° spike with its tip at (0, 10), its base from (-4, -1) to (4, -1),
    // traced with the tip rounded to a radius of 0.55 units: the rounding
    // leaves the sides 1.5 units from the tip, 24 tolerances of 1/16.
    const double px = 1.0 / 8, tolerance = 0.5 * px, radius = 0.55;
    const Coord2D tip(0, 10), left(-4, -1), right(4, -1);
    const double half = std::atan2(4.0, 11.0); // half the tip's angle
    const double fromTip = radius / std::tan(half);
    const double centreY = 10 - radius / std::sin(half);
    auto along = [](const Coord2D& a, const Coord2D& b, double t) {
        return Coord2D(a.x + (b.x - a.x) * t, a.y + (b.y - a.y) * t);
    };
    const double side = left.Distance(tip);
    const Coord2D leftEnd = along(left, tip, (side - fromTip) / side);
    const Coord2D rightStart = along(tip, right, fromTip / side);
    std::vector<Coord2D> points;
    auto straight = [&](const Coord2D& a, const Coord2D& b) {
        const int n = static_cast<int>(a.Distance(b) / px);
        for (int i = 0; i < n; ++i)
            points.push_back(along(a, b, static_cast<double>(i) / n));
    };
    straight(right, left);
    straight(left, leftEnd);
    const double from = std::atan2(leftEnd.y - centreY, leftEnd.x);
    const double to = std::atan2(rightStart.y - centreY, rightStart.x);
    for (int i = 0; i < 20; ++i) {
        const double angle = from + (to - from) * i / 20;
        points.emplace_back(radius * std::cos(angle), centreY + radius * std::sin(angle));
    }
    straight(rightStart, right);

    const OutlineFit fit = FitLinesAndArcs(points, true, tolerance);
    EXPECT_EQ(Count(fit, true), 0);
    EXPECT_EQ(Count(fit, false), 3);
    double nearest = 1e300;
    for (const Coord2D& v : fit.vertices)
        nearest = std::min(nearest, v.Distance(tip));
    EXPECT_LT(nearest, tolerance);
}

TEST(OutlineFit, AVTipWhereTheTraceWanderedIsSharp)
{
    // The tip of a 60° V notch at (0, 6) as a trace at 10 pixels per unit
    // with sensor noise went round it: it overshot past the tip and wandered
    // back, leaving short lines of its own between the two sides.
    const double tolerance = 0.05;
    const Coord2D tip(0, 6);
    const std::vector<Coord2D> wander = {
        {0.985, 7.681}, {0.898, 7.549}, {0.874, 7.472}, {0.832, 7.453}, {0.811, 7.375}, {0.752, 7.310},
        {0.714, 7.213}, {0.660, 7.141}, {0.588, 7.049}, {0.548, 6.926}, {0.544, 6.818}, {0.504, 6.754},
        {0.571, 6.622}, {0.356, 6.506}, {0.352, 6.399}, {0.255, 6.445}, {0.177, 6.308}, {0.081, 6.266},
        {0.190, 6.348}, {0.198, 6.405}, {0.081, 6.216}, {-0.048, 6.165}, {-0.297, 5.845}, {-0.354, 6.016},
        {-0.543, 6.019}, {-0.401, 6.303}, {-0.470, 6.163}, {-0.578, 6.308}, {-0.432, 6.548}, {-0.429, 6.714},
        {-0.448, 6.625}, {-0.536, 6.684}, {-0.491, 6.847}, {-0.540, 6.982}, {-0.530, 6.958}, {-0.606, 7.078},
        {-0.673, 7.194}, {-0.744, 7.317}, {-0.695, 7.243}, {-0.769, 7.367}, {-0.839, 7.492}, {-0.872, 7.564},
        {-0.922, 7.637}};
    auto along = [](const Coord2D& a, const Coord2D& b, double t) {
        return Coord2D(a.x + (b.x - a.x) * t, a.y + (b.y - a.y) * t);
    };
    std::vector<Coord2D> points;
    auto straight = [&](const Coord2D& a, const Coord2D& b) {
        const int n = static_cast<int>(a.Distance(b) / 0.1);
        for (int i = 0; i < n; ++i)
            points.push_back(along(a, b, static_cast<double>(i) / n));
    };
    // The part around the notch, then down one side, the tip, up the other.
    straight(Coord2D(-8, 20), Coord2D(-30, 20));
    straight(Coord2D(-30, 20), Coord2D(-30, -20));
    straight(Coord2D(-30, -20), Coord2D(30, -20));
    straight(Coord2D(30, -20), Coord2D(30, 20));
    straight(Coord2D(30, 20), Coord2D(8, 20));
    straight(Coord2D(8, 20), along(tip, Coord2D(8, 20), 0.13));
    points.insert(points.end(), wander.begin(), wander.end());
    straight(along(tip, Coord2D(-8, 20), 0.12), Coord2D(-8, 20));

    const OutlineFit fit = FitLinesAndArcs(points, true, tolerance);
    EXPECT_EQ(Count(fit, true), 0);
    EXPECT_EQ(Count(fit, false), 7);
    double nearest = 1e300;
    for (const Coord2D& v : fit.vertices)
        nearest = std::min(nearest, v.Distance(tip));
    EXPECT_LT(nearest, 2 * tolerance);
}

TEST(OutlineFit, ACornerWithOneWrongSightingIsSharp)
{
    // A 20 by 20 square at 8 pixels per unit whose corners the trace rounds
    // to a radius of 0.3 units; by its top right corner one sighting lies
    // 0.27 units (2.2 pixels) above the top side.
    const double tolerance = 1.0 / 16;
    std::vector<Coord2D> points =
        Sample(RoundedRectangle(20, 20, 0.3), RoundedRectangleLength(20, 20, 0.3), 0.1, 0, 1);
    size_t nearest = 0;
    for (size_t i = 0; i < points.size(); ++i)
        if (points[i].Distance(Coord2D(9.7, 10)) < points[nearest].Distance(Coord2D(9.7, 10)))
            nearest = i;
    points[nearest] = Coord2D(9.7, 10.27);

    const OutlineFit fit = FitLinesAndArcs(points, true, tolerance);
    EXPECT_EQ(Count(fit, true), 0);
    ASSERT_EQ(Count(fit, false), 4);
    for (const Coord2D& corner : {Coord2D(10, 10), Coord2D(-10, 10), Coord2D(-10, -10), Coord2D(10, -10)}) {
        double best = 1e300;
        for (const Coord2D& v : fit.vertices)
            best = std::min(best, v.Distance(corner));
        EXPECT_LT(best, tolerance) << corner.x << ", " << corner.y;
    }
}
