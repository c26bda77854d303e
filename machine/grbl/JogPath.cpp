/*
 * Keeps a polyline of sent jogs and converts both ways between a position and a distance along it.
 * Start must come before Append, which extends the path from its last point; Locate then finds a
 * reported position and PointAt turns a distance back into coordinates. The points and their
 * cumulative lengths grow and shrink together, and Locate's progress decides which old points
 * Append may drop.
 */
#include "machine/grbl/JogPath.h"

#include <algorithm>
#include <cmath>

namespace {

// How many segments past the last one found a position is looked for: the
// jogs a report interval can cover, with room.
constexpr size_t SEARCH_AHEAD = 64;
// Beyond this many points the passed ones are dropped.
constexpr size_t KEEP_POINTS = 4096;

} // namespace

void JogPath::Start(const double at[3])
{
    points.assign(1, {at[0], at[1], at[2]});
    cumulative.assign(1, 0.0);
    segment = 0;
}

void JogPath::Clear()
{
    points.clear();
    cumulative.clear();
    segment = 0;
}

void JogPath::Append(const double delta[3])
{
    // Without a start point there is nothing to add the travel to, so the jog is ignored.
    if (points.empty())
        return;
    const auto& last = points.back();
    const double length = std::sqrt(delta[0] * delta[0] + delta[1] * delta[1] + delta[2] * delta[2]);
    if (length == 0)
        return;
    points.push_back({last[0] + delta[0], last[1] + delta[1], last[2] + delta[2]});
    cumulative.push_back(cumulative.back() + length);
    if (points.size() > KEEP_POINTS && segment > KEEP_POINTS / 2) {
        // What the machine has passed is no longer looked at.
        const size_t drop = segment - 1;
        points.erase(points.begin(), points.begin() + static_cast<long>(drop));
        // The lengths left are not rebased, so distances Locate gave earlier stay valid and the
        // front may be above zero.
        cumulative.erase(cumulative.begin(), cumulative.begin() + static_cast<long>(drop));
        segment -= drop;
    }
}

double JogPath::Locate(const double at[3], double slack)
{
    // A lone start point has no segment to project onto.
    if (Empty())
        return -1;
    double best = -1, bestGap = slack;
    size_t bestSegment = segment;
    const size_t last = std::min(points.size() - 1, segment + SEARCH_AHEAD);
    for (size_t i = segment; i < last; ++i) {
        const auto& a = points[i];
        const auto& b = points[i + 1];
        const double ab[3] = {b[0] - a[0], b[1] - a[1], b[2] - a[2]};
        const double length2 = ab[0] * ab[0] + ab[1] * ab[1] + ab[2] * ab[2];
        double t = length2 > 0 ? ((at[0] - a[0]) * ab[0] + (at[1] - a[1]) * ab[1] + (at[2] - a[2]) * ab[2]) / length2 : 0;
        t = std::clamp(t, 0.0, 1.0);
        const double p[3] = {a[0] + ab[0] * t - at[0], a[1] + ab[1] * t - at[1], a[2] + ab[2] * t - at[2]};
        const double gap = std::sqrt(p[0] * p[0] + p[1] * p[1] + p[2] * p[2]);
        // On a tie the later segment wins, so a position exactly on a corner counts as the start
        // of the next jog.
        if (gap <= bestGap) {
            bestGap = gap;
            best = cumulative[i] + t * (cumulative[i + 1] - cumulative[i]);
            bestSegment = i;
        }
    }
    // A miss leaves the search start where it was.
    if (best >= 0)
        segment = bestSegment;
    return best;
}

void JogPath::PointAt(double along, double out[3]) const
{
    if (points.empty()) {
        out[0] = out[1] = out[2] = 0;
        return;
    }
    along = std::clamp(along, cumulative.front(), cumulative.back());
    // Finds the first point beyond the distance: with lengths 0, 10, 15 and 12 asked, i is 2 and t
    // is 0.4.
    size_t i = static_cast<size_t>(std::upper_bound(cumulative.begin(), cumulative.end(), along) - cumulative.begin());
    if (i == 0)
        i = 1;
    if (i >= points.size()) {
        for (int k = 0; k < 3; ++k)
            out[k] = points.back()[k];
        return;
    }
    const double span = cumulative[i] - cumulative[i - 1];
    const double t = span > 0 ? (along - cumulative[i - 1]) / span : 0;
    for (int k = 0; k < 3; ++k)
        out[k] = points[i - 1][k] + (points[i][k] - points[i - 1][k]) * t;
}
