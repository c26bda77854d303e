// The clean-up of a traced outline before it joins the drawing.
#include <algorithm>

#include <wx/intl.h>
#include <wx/log.h>

#include "util/PointData.h"

// Thins a traced outline. CleanFrom first cuts a tail that runs on past the start, then stretches
// a segment forward from an anchor point while every point between its ends stays within tolerance
// of it, measured by the distance function here. When the progress object's Update returns false,
// the work ends with false and the points appended so far stay.
double DistanceToSegment(const Coord2D& a, const Coord2D& b, const Coord2D& p)
{
    const Coord2D d = b - a;
    const double l = d.x * d.x + d.y * d.y;
    if (l == 0)
        return p.Distance(a);
    // t is how far along the segment p projects: for a (0, 0), b (10, 0) and p (3, 4) it is 0.3,
    // giving distance 4.
    const double t = ((p.y - a.y) * d.y + (p.x - a.x) * d.x) / l;
    if (t < 0 || t > 1)
        return std::min(p.Distance(a), p.Distance(b));
    return p.Distance(Coord2D(a.x + t * d.x, a.y + t * d.y));
}

namespace {

// Where anchor i of n stands on the progress scale. Outlines of fewer than 20
// points have no whole step of n / 20, so they are scaled instead.
int ProgressPosition(int i, int n)
{
    const int step = n / 20;
    if (step == 0)
        return n > 0 ? i * 20 / n : 0;
    // Whole steps can overshoot: for n = 50 the step is 2 and i = 49 would give 24, hence the cap.
    return std::min(i / step, 20);
}

} // namespace

bool PointData::CleanFrom(const PointData& source, double tolerance, CleanupProgress* progress)
{
    int n = source.GetCount();
    if (n == 0) {
        closed = source.closed;
        return true;
    }
    auto src = [&source](int i) -> const Coord2D& { return *source.GetPoint(i); };

    const double r = src(n - 1).Distance(src(0));
    // Distances from the start of 0, 5, 9, 3, 1, 2 give r = 2; the scan stops at the 3, so n
    // becomes 5.
    for (int i = n - 2; i >= 1; --i) {
        if (src(i).Distance(src(0)) > r) {
            n = i + 2;
            break;
        }
    }

    Append(src(0));
    int shown = -1;
    int i = 0, j = 0;
    while (i < n) {
        const int position = ProgressPosition(i, n);
        if (progress != nullptr && position != shown) {
            shown = position;
            if (!progress->Update(position)) {
                progress->Close();
                return false;
            }
        }
        j = i + 2;
        while (j < n) {
            bool covered = true;
            for (int k = i + 1; k < j; ++k) {
                if (DistanceToSegment(src(i), src(j), src(k)) > tolerance) {
                    covered = false;
                    break;
                }
            }
            if (!covered)
                break;
            ++j;
        }
        if (j >= n)
            j = n - 1;
        Append(src(j));
        i = j + 1;
    }
    if (j < n - 1)
        Append(src(n - 1));
    closed = source.closed;
    wxLogMessage(_("%i points optimised down to %i points"), n, GetCount());
    if (progress != nullptr)
        progress->Close();
    return true;
}
