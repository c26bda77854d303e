// Finding the lines and arcs: least-squares lines, arcs through two traced
// points, and how far each reaches along the outline.
#include "geometry/OutlineFitter.h"

#include <algorithm>
#include <cmath>

#include "geometry/PointData.h"

namespace outline_fit {

// The straight line closest to the points of q[s..e] that counts takes
// (least squares across it).
template <typename Counts>
StraightLine Fitter::BestLine(int s, int e, Counts counts) const
{
    StraightLine line;
    int count = 0;
    for (int k = s; k <= e; ++k)
        if (counts(k)) {
            line.centre += q[k];
            ++count;
        }
    if (count < 2)
        return BestLine(s, e);
    line.centre = Coord2D(line.centre.x / count, line.centre.y / count);
    double xx = 0, xy = 0, yy = 0;
    for (int k = s; k <= e; ++k) {
        if (!counts(k))
            continue;
        const Coord2D d = q[k] - line.centre;
        xx += d.x * d.x;
        xy += d.x * d.y;
        yy += d.y * d.y;
    }
    const double angle = 0.5 * std::atan2(2 * xy, xx - yy);
    line.direction = Coord2D(std::cos(angle), std::sin(angle));
    return line;
}
StraightLine Fitter::BestLine(int s, int e) const
{
    return BestLine(s, e, [](int) { return true; });
}

// A line over q[s..e] leaves out q[s]: the previous segment ends there,
// at a corner on the other side of it.
bool Fitter::LineFits(int s, int e) const
{
    if (e - s < 3)
        return true;
    const StraightLine line = BestLine(s + 1, e);
    WithinTolerance within(tol);
    for (int k = s + 1; k <= e; ++k)
        if (!within.Add(line.Across(q[k])))
            return false;
    return within.Holds();
}

// The line a piece is drawn along, fitted again without its strays.
// Its ends, where the trace rounds a corner, are left out, and so are
// the points that stray from a first fit.
StraightLine Fitter::LineOf(const OutlinePiece& piece) const
{
    const int s = std::min(piece.s + 1, piece.e - 1);
    const double trim = LINE_END_TRIM * tol;
    const Coord2D a = q[piece.s], b = q[piece.e];
    const StraightLine first =
        BestLine(s, piece.e, [&](int k) { return q[k].Distance(a) >= trim && q[k].Distance(b) >= trim; });
    return BestLine(s, piece.e, [&](int k) {
        return q[k].Distance(a) >= trim && q[k].Distance(b) >= trim && std::fabs(first.Across(q[k])) <= tol;
    });
}

// A line long enough that LineOf finds its direction.
bool Fitter::LongLine(const OutlinePiece& piece) const
{
    return piece.bulge == 0 && piece.e - piece.s >= MIN_LINE_POINTS &&
           q[piece.s].Distance(q[piece.e]) >= MIN_LINE_LENGTH * tol;
}

// The arc from q[s] to q[e] whose centre, on the chord's bisector, fits
// the points between them best (least squares on the circle equation,
// which has a closed form for the one unknown).
Arc Fitter::ArcThrough(int s, int e) const
{
    return ArcBetween(q[s], q[e], s, e);
}

// The same for an arc from a to b over the points between q[s] and q[e].
Arc Fitter::ArcBetween(const Coord2D& a, const Coord2D& b, int s, int e) const
{
    Arc arc;
    if (e - s - 1 < MIN_ARC_INSIDE)
        return arc;
    const Coord2D m((a.x + b.x) / 2, (a.y + b.y) / 2);
    const double chord = a.Distance(b);
    if (chord <= tol)
        return arc;
    const double h = chord / 2;
    const Coord2D n(-(b.y - a.y) / chord, (b.x - a.x) / chord); // left of a to b
    double ab = 0, bb = 0, side = 0;
    for (int k = s + 1; k < e; ++k) {
        const Coord2D d = q[k] - m;
        const double along = d.x * n.x + d.y * n.y;
        ab += (d.x * d.x + d.y * d.y - h * h) * along;
        bb += along * along;
        side += along;
    }
    if (bb <= 0)
        return arc;
    const double t = ab / (2 * bb);
    const Coord2D c(m.x + t * n.x, m.y + t * n.y);
    const double r = std::hypot(h, t);
    const double sigma = side >= 0 ? 1.0 : -1.0;
    WithinTolerance within(tol);
    for (int k = s + 1; k < e; ++k) {
        const Coord2D d = q[k] - m;
        // Every point of an arc lies on its bulge's side of the chord.
        if (sigma * (d.x * n.x + d.y * n.y) < -tol || !within.Add(q[k].Distance(c) - r))
            return arc;
    }
    if (!within.Holds())
        return arc;
    arc.sagitta = r + sigma * t;
    arc.bulge = -sigma * arc.sagitta / h; // bowing to the right of a to b turns counter-clockwise
    arc.fits = std::fabs(arc.bulge) <= MAX_ARC_BULGE;
    return arc;
}

// The last end from s on for which fits(s, end) holds: doubling the step
// while it holds, then halving back to where it stops.
template <typename Fits>
int Fitter::Reach(int s, int last, int firstTry, Fits fits) const
{
    int good = -1;
    int step = 1;
    int e = s + firstTry;
    while (e <= last && fits(s, e)) {
        good = e;
        step *= 2;
        e = s + firstTry - 1 + step;
    }
    int bad = std::min(e, last + 1);
    int low = good < 0 ? s + firstTry - 1 : good;
    while (bad - low > 1) {
        const int mid = (low + bad) / 2;
        if (fits(s, mid))
            low = mid;
        else
            bad = mid;
    }
    return low >= s + firstTry ? low : -1;
}

// One segment from s: its end and bulge.
FittedSegment Fitter::Next(int s, int& end) const
{
    const int last = static_cast<int>(q.size()) - 1;
    const int lineEnd = std::max(Reach(s, last, 1, [this](int a, int b) { return LineFits(a, b); }), s + 1);
    // An arc is wanted only where a line no longer fits; over shorter
    // spans the noise decides which way a fitted arc bends.
    const int arcEnd = Reach(s, last, std::max(MIN_ARC_INSIDE + 1, lineEnd + 1 - s),
                             [this](int a, int b) { return ArcThrough(a, b).fits; });
    FittedSegment segment;
    segment.start = s;
    end = lineEnd;
    // A long line keeps its side unless the arc goes on well past it: an
    // arc that takes a straight side and the start of the curve after it
    // fits neither.
    // At the end of the points there is no curve after it to take: where
    // the line would leave behind it a stub too short to fit anything and
    // its own points bow like an arc, it is a chord of the curve.
    const bool longLine = lineEnd - s >= MIN_LINE_POINTS;
    const bool arcTakesTheStub =
        arcEnd == last && last - lineEnd < MIN_LINE_POINTS && ArcThrough(s, lineEnd).sagitta > tol;
    if (arcEnd > end && (!longLine || arcTakesTheStub || (arcEnd - s) * 2 > (lineEnd - s) * 3)) {
        const Arc arc = ArcThrough(s, arcEnd);
        // Points a straight line could pass within tolerance make a line,
        // however an arc through its ends would have to bow.
        if (arc.sagitta > tol && !LineFits(s, arcEnd)) {
            end = arcEnd;
            segment.bulge = arc.bulge;
        }
    }
    return segment;
}

} // namespace outline_fit
