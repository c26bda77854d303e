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

struct TraceCase
{
    std::string what;
    std::vector<Coord2D> points;
    bool closed = true;
};

// One generated trace: a part of one of the kinds thin parts, slots and
// spikes are made of, traced with its corners rounded, noise across, uneven
// spacing and a few wrong sightings, from anywhere in either direction.
TraceCase Generate(unsigned seed)
{
    std::mt19937 random(seed);
    auto uniform = [&random](double a, double b) { return std::uniform_real_distribution<double>(a, b)(random); };
    TraceCase c;
    corpus::Polygon shape;
    switch (seed % 8) {
    case 0:
        c.what = "thin bar, round ends";
        shape = corpus::Bar(uniform(4, 30), uniform(2, 4), true, 0);
        break;
    case 1:
        c.what = "thin bar, square ends";
        shape = corpus::Bar(uniform(4, 30), uniform(2, 4), false, 0);
        break;
    case 2: {
        c.what = "bar with a neck";
        const double width = uniform(2, 5);
        shape = corpus::Bar(uniform(8, 30), width, random() % 2 == 0, width * uniform(0.15, 0.35));
        break;
    }
    case 3:
        c.what = "plate with narrow slots";
        shape = corpus::NotchedPlate(uniform(8, 30), uniform(5, 15), {uniform(0, 1), uniform(0, 1)}, uniform(1, 2.5));
        break;
    case 4:
        c.what = "spiky star";
        shape = corpus::Star(3 + random() % 6, uniform(3, 15), uniform(0.8, 2.5), uniform(0, 6.3));
        break;
    case 5:
        c.what = "small disc";
        shape = corpus::Blob(uniform(0.75, 4), {}, {});
        break;
    case 6:
        c.what = "blob";
        shape = corpus::Blob(uniform(2, 20), {uniform(0, 0.2), uniform(0, 0.1)}, {uniform(0, 6.3), uniform(0, 6.3)});
        break;
    default:
        c.what = "square-ended bar, traced open";
        shape = corpus::Bar(uniform(4, 30), uniform(2, 4), false, 0);
        c.closed = false;
        break;
    }
    const double noise = uniform(0, 0.3) * PX;
    const double jitter = uniform(0, 0.8);
    std::vector<Coord2D> path = RoundedPath(Points(shape), uniform(0, 5) * PX, uniform(0.5, 1.5) * PX, jitter, random);
    std::normal_distribution<double> across(0, noise);
    for (Coord2D& p : path)
        p += Coord2D(across(random), across(random));
    // A few single wrong sightings, one to three pixels off.
    const int strays = random() % 4;
    for (int i = 0; i < strays && !path.empty(); ++i) {
        const double off = uniform(1, 3) * PX, heading = uniform(0, 2 * M_PI);
        path[random() % path.size()] += Coord2D(off * std::cos(heading), off * std::sin(heading));
    }
    if (random() % 2 == 0)
        std::reverse(path.begin(), path.end());
    if (!path.empty())
        std::rotate(path.begin(), path.begin() + random() % path.size(), path.end());
    if (!c.closed)
        path.resize(path.size() * 3 / 4);
    c.points = std::move(path);
    c.what += ", seed " + std::to_string(seed);
    return c;
}

} // namespace

TEST(OutlineBound, EveryKeptOutlineStaysWithinItsBoundOfTheTrace)
{
    // Whatever the fit does to thin bars, necks, slots, spikes and small
    // discs, traced with noise and wrong sightings, what it keeps lies within
    // twice the tolerance of the trace and the trace within the tolerance of
    // it.
    for (unsigned seed = 1; seed <= 2000; ++seed) {
        const TraceCase c = Generate(seed);
        ASSERT_GT(c.points.size(), 20u) << c.what;
        const OutlineFit fit = FitLinesAndArcs(c.points, c.closed, TOL);
        ASSERT_EQ(fit.vertices.size(), fit.bulges.size()) << c.what;
        const OutlineBoundCheck check = CheckOutlineBound(c.points, c.closed, fit.vertices, fit.bulges, TOL);
        EXPECT_TRUE(check.holds) << c.what << ": " << check.why;
    }
}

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
    // An L with an arm 1.2 units wide, and its arm cut off by a chord from
    // the outer corner to a point high on the inner edge: two corners whose
    // zones, each, reach over much of the arm.
    const std::vector<Coord2D> ell = {{0, 0}, {4, 0}, {4, 1.2}, {1.2, 1.2}, {1.2, 4}, {0, 4}};
    const std::vector<Coord2D> ellTrace = RoundedPath(ell, 3 * PX, PX, 0, random);
    const std::vector<Coord2D> ellCut = {{0, 0}, {4, 0}, {4, 1.2}, {1.2, 1.2}, {1.2, 3.4}};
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
        {"an L's sharp corners put back", ellTrace, ell, std::vector<double>(6, 0.0), true},
        {"an L's arm cut off by a chord between two corners", ellTrace, ellCut, std::vector<double>(5, 0.0), false},
        // A trace that closed across from a side away: the kept outline
        // runs along a side the trace never went.
        {"a trace that closed from afar",
         std::vector<Coord2D>(squareTrace.begin(), squareTrace.begin() + squareTrace.size() * 3 / 4), sharpSquare,
         {0, 0, 0, 0}, false},
        // As the follower closes: within 12 pixels of its start, along the
        // edge it set out on.
        {"a trace that closed 10 pixels short of its start",
         std::vector<Coord2D>(squareTrace.begin(), squareTrace.end() - 10), sharpSquare, {0, 0, 0, 0}, true},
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

TEST(OutlineBound, APieceThatLeavesTheTraceIsFittedAgainAndTheBoundNamesIt)
{
    // The kept outline of a bar whose second round end became a chord: the
    // check puts the failure down to that segment, and the same trace fitted
    // from scratch keeps its end.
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
