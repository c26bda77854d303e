#include "geometry/OutlineBound.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <unordered_map>

#include "geometry/OutlineFit.h"
#include "geometry/OutlineFitter.h"
#include "geometry/PointData.h"

using namespace outline_fit;

namespace {

// A step of the trace this many times its usual one (and this many
// tolerances) is a jump, not a stretch of the trace.
constexpr double JUMP_STEPS = 8;
constexpr double JUMP_TOLERANCES = 8;
// A closed trace ends near its start and the outline closes the gap along the
// edge it came back on: that last step is trace up to this many tolerances
// (a trace closes within 12 pixels of its start, 24 half-pixel tolerances).
constexpr double CLOSING_GAP_TOLERANCES = 24;

// The segments of a path in square cells, for the distance from a point to
// the nearest of them without looking at every one.
class SegmentGrid
{
public:
    // Segments longer than longest are left out; a closed path's closing
    // segment only when longer than longestClosing.
    SegmentGrid(const std::vector<Coord2D>& path, bool closed, double cellSize, double longest = INFINITY,
                double longestClosing = INFINITY)
        : points(path), cell(cellSize)
    {
        const int n = static_cast<int>(points.size());
        const int segments = closed ? n : n - 1;
        for (int k = 0; k < segments; ++k) {
            const Coord2D& a = points[k];
            const Coord2D& b = points[(k + 1) % n];
            if (a.Distance(b) > (closed && k == n - 1 ? std::max(longest, longestClosing) : longest)) {
                cells[Key(Cell(a.x), Cell(a.y))].push_back(-1 - k); // its first point alone
                continue;
            }
            // A long segment goes in the cells of its pieces, not of its
            // whole box.
            const int pieces = 1 + static_cast<int>(a.Distance(b) / cell);
            for (int i = 0; i < pieces; ++i) {
                const Coord2D p = Along(a, b, static_cast<double>(i) / pieces);
                const Coord2D q = Along(a, b, static_cast<double>(i + 1) / pieces);
                for (long long x = Cell(std::min(p.x, q.x)); x <= Cell(std::max(p.x, q.x)); ++x)
                    for (long long y = Cell(std::min(p.y, q.y)); y <= Cell(std::max(p.y, q.y)); ++y) {
                        std::vector<int>& in = cells[Key(x, y)];
                        if (in.empty() || in.back() != k)
                            in.push_back(k);
                    }
            }
        }
        if (n == 1)
            cells[Key(Cell(points[0].x), Cell(points[0].y))].push_back(0);
    }

    // The distance from p to the nearest segment (or cap, if none is nearer)
    // and which segment that is (its first point's index; -1 for none).
    double Nearest(const Coord2D& p, double cap, int& which) const
    {
        which = -1;
        double best = INFINITY;
        const long long cx = Cell(p.x), cy = Cell(p.y);
        const int n = static_cast<int>(points.size());
        for (long long r = 0;; ++r) {
            // Every segment in a farther ring lies at least r cells away.
            if (best <= (r - 1) * cell || (r - 1) * cell > cap)
                break;
            for (long long x = cx - r; x <= cx + r; ++x)
                for (long long y = cy - r; y <= cy + r; ++y) {
                    if (std::max(std::llabs(x - cx), std::llabs(y - cy)) != r)
                        continue;
                    const auto found = cells.find(Key(x, y));
                    if (found == cells.end())
                        continue;
                    for (int entry : found->second) {
                        const int k = entry < 0 ? -1 - entry : entry;
                        const double d = entry < 0 ? p.Distance(points[k])
                                                   : DistanceToSegment(points[k], points[(k + 1) % n], p);
                        if (d < best) {
                            best = d;
                            which = k;
                        }
                    }
                }
        }
        return std::min(best, cap);
    }

private:
    static Coord2D Along(const Coord2D& a, const Coord2D& b, double t)
    {
        return Coord2D(a.x + (b.x - a.x) * t, a.y + (b.y - a.y) * t);
    }
    long long Cell(double v) const { return static_cast<long long>(std::floor(v / cell)); }
    static unsigned long long Key(long long x, long long y)
    {
        return (static_cast<unsigned long long>(x) << 32) ^ (static_cast<unsigned long long>(y) & 0xffffffffULL);
    }

    const std::vector<Coord2D>& points;
    const double cell;
    std::unordered_map<unsigned long long, std::vector<int>> cells;
};

// A vertex where two kept lines meet in a corner the trace rounded: the
// rounding is taken as an arc tangent to both lines that passes as far from
// the vertex as the trace does.
struct Corner
{
    Coord2D at;
    double tip = 0;     // from the vertex to the trace
    double reach = 0;   // from the vertex to where the rounding meets the lines
    double inside = 0;  // the farthest the rounding lies from the lines
    // Within `zone` of the vertex, traced points may wander as far from the
    // lines as the fit lets them round or overshoot a corner it puts back
    // (`wander`), and a wrong sighting farther (`stray`).
    double zone = 0, wander = 0, stray = 0;
};

std::vector<Corner> CornersOf(const std::vector<Coord2D>& v, const std::vector<double>& bulges, bool closed,
                              double tol, const SegmentGrid& trace)
{
    std::vector<Corner> corners;
    const int n = static_cast<int>(v.size());
    for (int i = closed ? 0 : 1; i < (closed ? n : n - 1); ++i) {
        const int before = (i + n - 1) % n, after = (i + 1) % n;
        if (bulges[before] != 0 || bulges[i] != 0)
            continue;
        const double lu = v[before].Distance(v[i]), lv = v[after].Distance(v[i]);
        if (lu == 0 || lv == 0)
            continue;
        const Coord2D u((v[before].x - v[i].x) / lu, (v[before].y - v[i].y) / lu);
        const Coord2D w((v[after].x - v[i].x) / lv, (v[after].y - v[i].y) / lv);
        const double cosine = std::clamp(u.x * w.x + u.y * w.y, -1.0, 1.0);
        const double halfSine = std::sqrt((1 - cosine) / 2), halfCosine = std::sqrt((1 + cosine) / 2);
        if (halfSine > 1 - 1e-6)
            continue; // no turn
        int nearest = -1;
        Corner c{v[i]};
        c.tip = trace.Nearest(v[i], CORNER_REACH * tol / 0.25, nearest);
        // A corner whose tip lies farther from the trace than the fit puts
        // corners back (lines that meet within CORNER_REACH tolerances of a
        // vertex, the farther the sharper the corner) is no corner the
        // trace rounded; its tip is held to the plain bound.
        const double sine = std::max(halfSine, 0.25);
        if (c.tip > std::max(CORNER_REACH * (1 / sine - 1), MAX_STRAY) * tol)
            continue;
        const double radius = c.tip * halfSine / (1 - halfSine);
        c.reach = radius * halfCosine / std::max(halfSine, 1e-9);
        c.inside = c.tip * halfSine;
        c.zone = std::max(c.reach, CORNER_RADIUS * tol / sine) + MAX_STRAY * tol;
        c.wander = std::max(tol + c.inside, std::max(CORNER_RADIUS * (1 / sine - 1), MAX_STRAY) * tol);
        c.stray = c.wander + MAX_STRAY * tol;
        corners.push_back(c);
    }
    return corners;
}

// How far from the trace a kept point p may lie by corner c (0 where c
// allows nothing): as far as the corner's rounding lies from its lines there
// (from the tip down to nothing where the rounding meets the lines; it bows
// less than that straight taper), or as the trace wandered there.
double KeptAllowedBy(const Corner& c, const Coord2D& p, double tol)
{
    const double d = p.Distance(c.at);
    double allowed = 0;
    if (d < c.reach)
        allowed = MAX_STRAY * tol + c.tip * (1 - d / c.reach);
    // Where the trace wandered by the corner, the lines pass between.
    if (d <= c.zone)
        allowed = std::max(allowed, c.wander);
    return allowed;
}

// The runs of consecutive points for which `off(k)` holds among n in order
// (a closed path's run may pass its end), each as the points' indices.
template <typename Off>
std::vector<std::vector<int>> RunsOf(int n, bool closed, Off off)
{
    std::vector<std::vector<int>> runs;
    int first = 0;
    if (closed)
        while (first < n && off(first))
            ++first;
    if (first == n) { // all of a closed path
        runs.emplace_back();
        for (int k = 0; k < n; ++k)
            runs.back().push_back(k);
        return runs;
    }
    bool in = false;
    for (int i = 0; i < n; ++i) {
        const int k = (first + i) % n;
        if (!off(k)) {
            in = false;
            continue;
        }
        if (!in)
            runs.emplace_back();
        in = true;
        runs.back().push_back(k);
    }
    return runs;
}

} // namespace

OutlineBoundCheck CheckOutlineBound(const std::vector<Coord2D>& traced, bool closed,
                                    const std::vector<Coord2D>& vertices, const std::vector<double>& bulges,
                                    double tolerance, const std::vector<int>* segmentStarts, bool jumpsCount)
{
    OutlineBoundCheck check;
    const int segments = closed ? static_cast<int>(vertices.size()) : static_cast<int>(vertices.size()) - 1;
    check.failedSegments.assign(std::max(segments, 0), false);
    if (traced.empty() || vertices.empty() || !(tolerance > 0))
        return check;
    const double tol = tolerance;
    char why[160];
    auto fail = [&](int segment, const char* text) {
        if (check.holds)
            check.why = text;
        check.holds = false;
        if (segment >= 0 && segment < segments)
            check.failedSegments[segment] = true;
    };

    // The kept outline as a path fine enough to stand for its arcs (each
    // chord within a hundredth of the tolerance of its arc), and which
    // segment each of its pieces belongs to.
    std::vector<Coord2D> kept;
    std::vector<int> keptSegment;
    for (int i = 0; i < std::max(segments, 0); ++i) {
        const Coord2D& a = vertices[i];
        const Coord2D& b = vertices[(i + 1) % vertices.size()];
        const double bulge = bulges[i];
        int steps = 1;
        if (bulge != 0) {
            const ArcGeometry arc = ArcOfSegment(a, b, bulge);
            const double step = 2 * std::acos(std::max(0.0, 1 - 0.01 * tol / arc.radius));
            steps = std::max(2, static_cast<int>(std::ceil(std::fabs(arc.sweep) / std::max(step, 1e-6))));
            steps = std::min(steps, 100000);
        }
        for (int k = 0; k < steps; ++k) {
            kept.push_back(PointOnSegment(a, b, bulge, static_cast<double>(k) / steps));
            keptSegment.push_back(i);
        }
    }
    if (!closed || segments <= 0) {
        kept.push_back(vertices.back());
        keptSegment.push_back(std::max(segments - 1, 0));
    }
    const double cap = 1000 * tol;

    // Every kept point within twice the tolerance of the traced path,
    // looked at every half tolerance.
    // The trace goes along its steps, and a closed one from its end back to
    // its start, but not across a jump many times its usual step: a trace
    // that jumped across a narrow part, or closed from afar, did not go
    // there, and an outline kept along the jump leaves the trace (unless
    // the caller counts jumps as trace).
    std::vector<double> steps;
    for (size_t k = 1; k < traced.size(); ++k)
        steps.push_back(traced[k].Distance(traced[k - 1]));
    double usual = 0;
    if (!steps.empty()) {
        std::nth_element(steps.begin(), steps.begin() + steps.size() / 2, steps.end());
        usual = steps[steps.size() / 2];
    }
    const double longestStep = jumpsCount ? INFINITY : std::max(JUMP_STEPS * usual, JUMP_TOLERANCES * tol);
    const SegmentGrid tracedGrid(traced, closed, 4 * tol, longestStep, CLOSING_GAP_TOLERANCES * tol);
    const std::vector<Corner> corners = CornersOf(vertices, bulges, closed, tol, tracedGrid);
    // The points looked at, and how far each lies from the trace.
    std::vector<Coord2D> keptAt;
    std::vector<int> keptAtSegment;
    std::vector<double> keptDistance;
    for (size_t k = 0; k < kept.size(); ++k) {
        const Coord2D& a = kept[k];
        const Coord2D& b = kept[(k + 1) % kept.size()];
        const bool last = k + 1 == kept.size() && !closed;
        const int steps = last ? 1 : std::max(1, static_cast<int>(std::ceil(a.Distance(b) / (tol / 2))));
        for (int s = 0; s < steps; ++s) {
            const double t = static_cast<double>(s) / steps;
            keptAt.emplace_back(a.x + (b.x - a.x) * t, a.y + (b.y - a.y) * t);
            keptAtSegment.push_back(keptSegment[k]);
            int nearest = -1;
            keptDistance.push_back(tracedGrid.Nearest(keptAt.back(), cap, nearest));
            check.keptFarthest = std::max(check.keptFarthest, keptDistance.back());
        }
    }
    // A stretch of the kept outline farther from the trace than the plain
    // bound is a corner put back only when one corner allows all of it: a
    // stretch from one corner's zone into another's is a cut across the
    // part (a chord across a narrow arm), however near each point of it
    // lies to some corner.
    const auto keptRuns = RunsOf(static_cast<int>(keptAt.size()), closed,
                                 [&](int k) { return keptDistance[k] > MAX_STRAY * tol; });
    for (const std::vector<int>& run : keptRuns) {
        bool allowed = false;
        for (size_t c = 0; c < corners.size() && !allowed; ++c) {
            allowed = true;
            for (int k : run)
                if (keptDistance[k] > KeptAllowedBy(corners[c], keptAt[k], tol)) {
                    allowed = false;
                    break;
                }
        }
        if (allowed)
            continue;
        int farthest = run.front();
        for (int k : run)
            if (keptDistance[k] > keptDistance[farthest])
                farthest = k;
        std::snprintf(why, sizeof why, "kept point (%.4f, %.4f) lies %.4f from the trace", keptAt[farthest].x,
                      keptAt[farthest].y, keptDistance[farthest]);
        for (int k : run)
            fail(keptAtSegment[k], why);
    }

    // Every traced point within the tolerance of the kept outline, but for
    // the strays.
    const SegmentGrid keptGrid(kept, closed, 4 * tol);
    const int n = static_cast<int>(traced.size());
    auto segmentOf = [&](int k) {
        if (segmentStarts == nullptr || segmentStarts->empty())
            return -1;
        const auto at = std::upper_bound(segmentStarts->begin(), segmentStarts->end(), k);
        return at == segmentStarts->begin() ? (closed ? segments - 1 : 0)
                                            : static_cast<int>(at - segmentStarts->begin()) - 1;
    };
    std::vector<double> distance(n);
    for (int k = 0; k < n; ++k) {
        int nearest = -1;
        distance[k] = keptGrid.Nearest(traced[k], cap, nearest);
        check.tracedFarthest = std::max(check.tracedFarthest, distance[k]);
    }
    // Each stretch of the trace off the kept outline is judged by one corner
    // (or none): by a corner its rounding or overshoot is allowed, and a stray
    // may lie as far beyond that as beyond the tolerance elsewhere. The
    // corner that leaves the fewest strays judges it.
    std::vector<int> strayAt;
    const auto tracedRuns = RunsOf(n, closed, [&](int k) { return distance[k] > tol; });
    // The stretch's strays when judged by corner c (-1: by none), and the
    // first point that breaks the bound (-1 when none does).
    auto judge = [&](const std::vector<int>& run, int c, std::vector<int>& strays) {
        int together = 0;
        for (int k : run) {
            const bool byCorner = c >= 0 && traced[k].Distance(corners[c].at) <= corners[c].zone;
            if (distance[k] <= (byCorner ? corners[c].wander : tol)) {
                together = 0;
                continue;
            }
            strays.push_back(k);
            if (distance[k] > (byCorner ? corners[c].stray : MAX_STRAY * tol) || ++together > MAX_STRAY_RUN)
                return k;
        }
        return -1;
    };
    for (const std::vector<int>& run : tracedRuns) {
        std::vector<int> best;
        int failedAt = judge(run, -1, best);
        for (int c = 0; c < static_cast<int>(corners.size()) && (failedAt >= 0 || !best.empty()); ++c) {
            std::vector<int> strays;
            if (judge(run, c, strays) < 0 && (failedAt >= 0 || strays.size() < best.size())) {
                best = strays;
                failedAt = -1;
            }
        }
        check.strays += static_cast<int>(best.size());
        strayAt.insert(strayAt.end(), best.begin(), best.end());
        if (failedAt >= 0) {
            const Coord2D& p = traced[failedAt];
            std::snprintf(why, sizeof why, "traced point %d (%.4f, %.4f) lies %.4f from the kept outline", failedAt,
                          p.x, p.y, distance[failedAt]);
            fail(segmentOf(failedAt), why);
        }
    }
    if (check.strays * MAX_STRAY_SHARE > n) {
        std::snprintf(why, sizeof why, "%d of %d traced points stray", check.strays, n);
        for (int k : strayAt)
            fail(segmentOf(k), why);
        if (strayAt.empty())
            fail(-1, why);
    }
    return check;
}
