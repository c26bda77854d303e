#include <algorithm>
#include <cmath>
#include <random>
#include <string>

#include <gtest/gtest.h>

#include "geometry/OutlineBound.h"
#include "geometry/OutlineFit.h"
#include "tests/support/ShapeCorpus.h"

namespace {

// Units of an eighth of a millimetre: 8 camera pixels a unit, half a pixel
// allowed.
constexpr double PX = 1.0 / 8;
constexpr double TOL = 0.5 * PX;

std::vector<Coord2D> Points(const corpus::Polygon& polygon)
{
    std::vector<Coord2D> points;
    for (const cv::Point2d& p : polygon)
        points.emplace_back(p.x, p.y);
    return points;
}

// The path round a polygon with its corners rounded as a trace rounds them
// (radius up to `rounding`), points every `spacing` on average, as
// irregularly spaced as `jitter` (0..1) says.
std::vector<Coord2D> RoundedPath(const std::vector<Coord2D>& polygon, double rounding, double spacing, double jitter,
                                 std::mt19937& random)
{
    const size_t n = polygon.size();
    std::vector<Coord2D> path;
    std::uniform_real_distribution<double> step(spacing * (1 - jitter), spacing * (1 + jitter));
    double carry = 0;
    auto straight = [&](const Coord2D& a, const Coord2D& b) {
        const double length = a.Distance(b);
        double at = carry;
        for (; at < length; at += step(random))
            path.emplace_back(a.x + (b.x - a.x) * at / length, a.y + (b.y - a.y) * at / length);
        carry = at - length;
    };
    std::vector<Coord2D> in(n), out(n);
    std::vector<Coord2D> centre(n);
    std::vector<double> radius(n, 0);
    for (size_t i = 0; i < n; ++i) {
        const Coord2D& v = polygon[i];
        const Coord2D& p = polygon[(i + n - 1) % n];
        const Coord2D& q = polygon[(i + 1) % n];
        const double lp = v.Distance(p), lq = v.Distance(q);
        const Coord2D u((p.x - v.x) / lp, (p.y - v.y) / lp), w((q.x - v.x) / lq, (q.y - v.y) / lq);
        const double angle = std::acos(std::clamp(u.x * w.x + u.y * w.y, -1.0, 1.0));
        const double cut = std::min(rounding / std::tan(angle / 2), 0.45 * std::min(lp, lq));
        in[i] = Coord2D(v.x + u.x * cut, v.y + u.y * cut);
        out[i] = Coord2D(v.x + w.x * cut, v.y + w.y * cut);
        radius[i] = cut * std::tan(angle / 2);
        const Coord2D bisector(u.x + w.x, u.y + w.y);
        const double bl = bisector.Length();
        const double toCentre = std::hypot(cut, radius[i]);
        centre[i] = bl > 1e-9 ? Coord2D(v.x + bisector.x / bl * toCentre, v.y + bisector.y / bl * toCentre) : v;
    }
    for (size_t i = 0; i < n; ++i) {
        // The rounding of corner i, then the side to the next corner.
        if (radius[i] > 1e-9 && in[i].Distance(out[i]) > 1e-9) {
            const double from = std::atan2(in[i].y - centre[i].y, in[i].x - centre[i].x);
            double sweep = std::atan2(out[i].y - centre[i].y, out[i].x - centre[i].x) - from;
            sweep = std::remainder(sweep, 2 * M_PI);
            const int steps = std::max(2, static_cast<int>(std::fabs(sweep) * radius[i] / (spacing / 4)));
            Coord2D last = in[i];
            for (int k = 1; k <= steps; ++k) {
                const double a = from + sweep * k / steps;
                const Coord2D next(centre[i].x + radius[i] * std::cos(a), centre[i].y + radius[i] * std::sin(a));
                straight(last, next);
                last = next;
            }
        }
        straight(out[i], in[(i + 1) % n]);
    }
    return path;
}

} // namespace

TEST(OutlineBound, TellsAnOutlineThatLeavesItsTraceFromOneThatKeepsToIt)
{
    // A 4 by 2 bar with round ends at 8 pixels a unit: its trace, and kept
    // outlines that keep to it or do not.
    const std::vector<Coord2D> bar = Points(corpus::Bar(4, 2, true, 0));
    std::mt19937 random(7);
    const std::vector<Coord2D> trace = RoundedPath(bar, 0, PX, 0, random);
    const std::vector<Coord2D> square = {{-2, -2}, {2, -2}, {2, 2}, {-2, 2}};
    std::vector<Coord2D> squareTrace = RoundedPath(square, 0, PX, 0, random);
    auto with = [](std::vector<Coord2D> points, std::vector<std::pair<size_t, Coord2D>> moved) {
        for (const auto& m : moved)
            points[m.first] = m.second;
        return points;
    };
    auto off = [&](size_t i, double by) {
        return std::make_pair(i, squareTrace[i] + Coord2D(0, -by)); // below the bottom side
    };
    const std::vector<Coord2D> sharpSquare = square;
    const struct
    {
        const char* what;
        std::vector<Coord2D> traced, kept;
        std::vector<double> bulges;
        bool holds;
    } cases[] = {
        {"the trace itself", trace, trace, std::vector<double>(trace.size(), 0.0), true},
        {"round ends as arcs", trace, {{-1, -1}, {1, -1}, {1, 1}, {-1, 1}}, {0, 1, 0, 1}, true},
        // The failure seen on thin parts: a narrow end replaced by its chord.
        {"a round end cut off by a chord", trace, {{-1, -1}, {1, -1}, {1, 1}, {-1, 1}}, {0, 1, 0, 0}, false},
        {"a sharp corner put back where the trace rounded it by 3 pixels", RoundedPath(square, 3 * PX, PX, 0, random),
         sharpSquare, {0, 0, 0, 0}, true},
        {"a corner put back where the trace rounded it by 20 pixels", RoundedPath(square, 20 * PX, PX, 0, random),
         sharpSquare, {0, 0, 0, 0}, false},
        {"one wrong sighting 1.8 tolerances off", with(squareTrace, {off(14, 1.8 * TOL)}), sharpSquare, {0, 0, 0, 0},
         true},
        {"one wrong sighting 2.5 tolerances off", with(squareTrace, {off(14, 2.5 * TOL)}), sharpSquare, {0, 0, 0, 0},
         false},
        {"four neighbours 1.5 tolerances off",
         with(squareTrace, {off(14, 1.5 * TOL), off(15, 1.5 * TOL), off(16, 1.5 * TOL), off(17, 1.5 * TOL)}),
         sharpSquare, {0, 0, 0, 0}, true},
        {"five neighbours 1.5 tolerances off",
         with(squareTrace,
              {off(14, 1.5 * TOL), off(15, 1.5 * TOL), off(16, 1.5 * TOL), off(17, 1.5 * TOL), off(18, 1.5 * TOL)}),
         sharpSquare, {0, 0, 0, 0}, false},
    };
    for (const auto& c : cases) {
        const OutlineBoundCheck check = CheckOutlineBound(c.traced, true, c.kept, c.bulges, TOL);
        EXPECT_EQ(check.holds, c.holds) << c.what << ": " << check.why;
    }
}

TEST(OutlineBound, NamesTheSegmentThatLeavesTheTrace)
{
    // The kept outline of a bar whose second round end became a chord: the
    // check puts the failure down to that segment; the fit of the same trace
    // keeps its end.
    const std::vector<Coord2D> bar = Points(corpus::Bar(4, 2, true, 0));
    std::mt19937 random(3);
    const std::vector<Coord2D> trace = RoundedPath(bar, 0, PX, 0, random);
    std::vector<int> starts(4);
    for (int i = 0; i < 4; ++i) {
        const Coord2D corner = std::vector<Coord2D>{{-1, -1}, {1, -1}, {1, 1}, {-1, 1}}[i];
        starts[i] = static_cast<int>(std::min_element(trace.begin(), trace.end(),
                                                      [&](const Coord2D& a, const Coord2D& b) {
                                                          return a.Distance(corner) < b.Distance(corner);
                                                      }) -
                                     trace.begin());
    }
    ASSERT_TRUE(std::is_sorted(starts.begin(), starts.end()));
    const OutlineBoundCheck check =
        CheckOutlineBound(trace, true, {{-1, -1}, {1, -1}, {1, 1}, {-1, 1}}, {0, 1, 0, 0}, TOL, &starts);
    EXPECT_FALSE(check.holds);
    EXPECT_EQ(check.failedSegments, (std::vector<bool>{false, false, false, true}));
    EXPECT_NEAR(check.keptFarthest, 1.0, 0.02); // the chord's middle, a radius from the end
    const OutlineFit fit = FitLinesAndArcs(trace, true, TOL);
    EXPECT_TRUE(CheckOutlineBound(trace, true, fit.vertices, fit.bulges, TOL).holds);
}
