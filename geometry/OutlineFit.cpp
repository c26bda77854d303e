/*
 * Turns traced points into vertices and bulges in stages: a greedy pass cuts them into segments,
 * Tidy merges these and sharpens corners, and HoldToBound fits again the pieces that break the
 * bound. The stages share indices into one working copy, q, which for a closed outline repeats its
 * first point at the end and is rotated before the cutting starts. The arc helpers need only two
 * end points and a bulge.
 */
#include "geometry/OutlineFit.h"

#include <algorithm>
#include <cmath>

#include "geometry/CleanupProgress.h"
#include "geometry/OutlineFitter.h"
#include "geometry/PointData.h"

using outline_fit::Fitter;
using outline_fit::OutlinePiece;

namespace {

// Greedy segments over q from its first point to its last; false when the
// user cancelled.
bool Segment(const std::vector<Coord2D>& q, double tolerance, CleanupProgress* progress,
             std::vector<FittedSegment>& out)
{
    const Fitter fitter(q, tolerance);
    const int last = static_cast<int>(q.size()) - 1;
    int shown = -1;
    for (int s = 0; s < last;) {
        // Widened before multiplying, as s times the progress range could overflow an int on a
        // long trace.
        const int position = static_cast<int>(static_cast<long long>(s) * (CLEANUP_PROGRESS_MAXIMUM - 1) / last);
        if (progress != nullptr && position != shown) {
            shown = position;
            if (!progress->Update(position))
                return false;
        }
        // Next sets end to at least s + 1, so the loop advances even where nothing longer fits.
        int end = s + 1;
        out.push_back(fitter.Next(s, end));
        s = end;
    }
    return true;
}

} // namespace

OutlineFit FitLinesAndArcs(const std::vector<Coord2D>& points, bool closed, double tolerance,
                           CleanupProgress* progress)
{
    OutlineFit fit;
    const int n = static_cast<int>(points.size());
    // Written as a negation so that a NaN tolerance also returns the points unfitted.
    if (n < 2 || !(tolerance > 0)) {
        fit.vertices = points;
        fit.bulges.assign(points.size(), 0.0);
        return fit;
    }
    std::vector<Coord2D> q = points;
    if (closed)
        q.push_back(points[0]);
    std::vector<FittedSegment> segments;
    if (closed && n > 3) {
        // A first pass finds where its first segment ends, a place the
        // outline's shape chose; the fit proper starts there.
        const Fitter fitter(q, tolerance);
        int start = 1;
        fitter.Next(0, start);
        // A first segment that reaches the repeated point ends at n, which is index 0 again.
        start %= n;
        // The repeated point stays out of the rotation and is then renewed: with n = 5 and start =
        // 2, q becomes points 2 3 4 0 1 2.
        std::rotate(q.begin(), q.begin() + start, q.end() - 1);
        q.back() = q.front();
    }
    if (!Segment(q, tolerance, progress, segments)) {
        fit.cancelled = true;
        return fit;
    }
    std::vector<OutlinePiece> pieces;
    for (size_t i = 0; i < segments.size(); ++i) {
        const int e = i + 1 < segments.size() ? segments[i + 1].start : static_cast<int>(q.size()) - 1;
        pieces.push_back(OutlinePiece{segments[i].start, e, segments[i].bulge, q[segments[i].start]});
    }
    Coord2D end = q.back();
    std::vector<OutlinePiece> tidy = Fitter(q, tolerance).Tidy(pieces, closed, end);
    fit.refitted = outline_fit::HoldToBound(q, closed, tolerance, tidy, end);
    for (const OutlinePiece& piece : tidy) {
        fit.vertices.push_back(piece.start);
        fit.bulges.push_back(piece.bulge);
    }
    // An open outline has one vertex more than pieces; the extra bulge keeps both arrays the same
    // length.
    if (!closed) {
        fit.vertices.push_back(end);
        fit.bulges.push_back(0.0);
    }
    if (progress != nullptr)
        progress->Update(CLEANUP_PROGRESS_MAXIMUM - 1);
    return fit;
}

ArcGeometry ArcOfSegment(const Coord2D& a, const Coord2D& b, double bulge)
{
    const double chord = a.Distance(b);
    ArcGeometry arc;
    arc.sweep = 4 * std::atan(bulge);
    arc.radius = chord / (2 * std::fabs(std::sin(arc.sweep / 2)));
    const double sagitta = bulge * chord / 2;
    const Coord2D right((b.y - a.y) / chord, -(b.x - a.x) / chord);
    // Signed distance from the chord's middle to the centre, positive to the right. From (0,0) to
    // (2,0) with bulge 0.414, the sweep is 90°, the radius 1.414 and the sagitta 0.414, so this is
    // -1 and the centre (1,1).
    const double toCentre = sagitta - (bulge > 0 ? arc.radius : -arc.radius);
    arc.centre = Coord2D((a.x + b.x) / 2 + right.x * toCentre, (a.y + b.y) / 2 + right.y * toCentre);
    arc.startAngle = std::atan2(a.y - arc.centre.y, a.x - arc.centre.x);
    return arc;
}

Coord2D PointOnSegment(const Coord2D& a, const Coord2D& b, double bulge, double t)
{
    // ArcOfSegment would divide by zero for either case.
    if (bulge == 0 || a.Distance(b) == 0)
        return Coord2D(a.x + (b.x - a.x) * t, a.y + (b.y - a.y) * t);
    const ArcGeometry arc = ArcOfSegment(a, b, bulge);
    const double angle = arc.startAngle + arc.sweep * t;
    return Coord2D(arc.centre.x + arc.radius * std::cos(angle), arc.centre.y + arc.radius * std::sin(angle));
}

double SegmentLength(const Coord2D& a, const Coord2D& b, double bulge)
{
    const double chord = a.Distance(b);
    if (bulge == 0 || chord == 0)
        return chord;
    // Sweep times radius: chord 2 and bulge 0.414 give 1.571 * 1.414 = 2.22.
    const double sweep = 4 * std::atan(bulge);
    return std::fabs(sweep) * chord / (2 * std::fabs(std::sin(sweep / 2)));
}
