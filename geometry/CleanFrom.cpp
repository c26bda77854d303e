// The clean-up of a traced outline before it joins the drawing.
#include <algorithm>
#include <cmath>

#include <wx/intl.h>
#include <wx/log.h>

#include "geometry/OutlineFit.h"
#include "geometry/PointData.h"

// Projects p onto the line through a and b; t is the position along it, 0 at a and 1 at b. Outside
// that range the nearer end counts: for (0, 0) to (10, 0) and p (13, 4), t is 1.3 and the distance
// 5. A segment without length would divide by zero.
double DistanceToSegment(const Coord2D& a, const Coord2D& b, const Coord2D& p)
{
    const Coord2D d = b - a;
    const double l = d.x * d.x + d.y * d.y;
    if (l == 0)
        return p.Distance(a);
    const double t = ((p.y - a.y) * d.y + (p.x - a.x) * d.x) / l;
    if (t < 0 || t > 1)
        return std::min(p.Distance(a), p.Distance(b));
    return p.Distance(Coord2D(a.x + t * d.x, a.y + t * d.y));
}

// A finite, positive choice wins. Otherwise the pixel tolerance is turned into units: at 20 pixels
// per unit, a twentieth of it.
double KeepTolerance(double chosen, double pixelsPerUnit)
{
    if (std::isfinite(chosen) && chosen > 0)
        return chosen;
    if (std::isfinite(pixelsPerUnit) && pixelsPerUnit > 0)
        return PointData::KEEP_TOLERANCE_PX / pixelsPerUnit;
    return PointData::KEEP_TOLERANCE_PX;
}

// Returns how many leading points to keep. With distances from the start of 0, 5, 9, 4, 1, 2 the
// end's is 2; going back, 4 is the first above it, so five points stay, including the one after
// it.
int PointData::WithoutOverlap(const PointData& trace)
{
    const int n = trace.GetCount();
    if (n == 0)
        return 0;
    auto at = [&trace](int i) -> const Coord2D& { return *trace.GetPoint(i); };
    // A closed trace runs on past its start; the points after the last one
    // that was farther from the start than the end is are the overlap.
    const double r = at(n - 1).Distance(at(0));
    for (int i = n - 2; i >= 1; --i)
        if (at(i).Distance(at(0)) > r)
            return i + 2;
    return n;
}

bool PointData::CleanFrom(const PointData& source, double tolerance, CleanupProgress* progress)
{
    int n = source.GetCount();
    closed = source.closed;
    if (n == 0)
        return true;
    auto src = [&source](int i) -> const Coord2D& { return *source.GetPoint(i); };

    n = WithoutOverlap(source);
    std::vector<Coord2D> points;
    points.reserve(n);
    for (int i = 0; i < n; ++i)
        points.push_back(src(i));

    const OutlineFit fit = FitLinesAndArcs(points, closed, tolerance, progress);
    if (progress != nullptr)
        progress->Close();
    // Leaves before any point is appended; only `closed` has been set by then.
    if (fit.cancelled)
        return false;
    for (const Coord2D& p : fit.vertices)
        Append(p);
    bulges = fit.bulges;
    const long arcs = std::count_if(bulges.begin(), bulges.end(), [](double b) { return b != 0; });
    // An outline of lines alone carries an empty list; a single arc keeps the whole list, zeros
    // included.
    if (arcs == 0)
        bulges.clear();
    if (fit.refitted > 0)
        wxLogMessage(_("%i pieces of the outline fitted again to stay on the trace"), fit.refitted);
    wxLogMessage(_("%i points optimised down to %i points"), n, GetCount());
    return true;
}
