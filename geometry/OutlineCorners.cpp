// Tidying the greedy fit: neighbouring lines that are one line merge, the
// trace's rounding of a sharp corner goes, and vertices move to where lines
// cross.
#include <algorithm>
#include <cmath>

#include "geometry/OutlineFitter.h"

namespace outline_fit {

namespace {

// The direction from the corner at along line, towards the line's points.
Coord2D Towards(const Coord2D& at, const StraightLine& line)
{
    const Coord2D d = line.centre - at;
    const double sign = d.x * line.direction.x + d.y * line.direction.y >= 0 ? 1.0 : -1.0;
    return Coord2D(line.direction.x * sign, line.direction.y * sign);
}

// The sine of half the angle between the directions u and v, at least a
// quarter (a corner sharper than 29° is taken as that sharp).
double HalfSine(const Coord2D& u, const Coord2D& v)
{
    const double cosine = std::clamp(u.x * v.x + u.y * v.y, -1.0, 1.0);
    return std::max(std::sqrt((1 - cosine) / 2), 0.25);
}

} // namespace

std::vector<OutlinePiece> Fitter::Tidy(std::vector<OutlinePiece> pieces, bool closed, Coord2D& end) const
{
    // First between any two lines; then, where the trace wandered, between
    // the part's sides, over the short lines the wandering left.
    const auto longLine = [this](const OutlinePiece& p) { return LongLine(p); };
    const auto sideLine = [this](const OutlinePiece& p) { return SideLine(p); };
    return PlaceVertices(SettleTangentJoints(DropCornerRoundings(
                             DropCornerRoundings(MergeLines(std::move(pieces)), closed, longLine), closed, sideLine)),
                         closed, end);
}

std::vector<OutlinePiece> Fitter::SettleTangentJoints(std::vector<OutlinePiece> pieces) const
{
    // The greedy fit runs each segment on as far as the tolerance lets it:
    // a line into the start of the arc after it, whose points bow away
    // from the line by up to the tolerance, and an arc into the line after
    // it. The joint then sits off the tangent point, and the line drawn to
    // it leans across the whole side. Where a line and an arc meet at a
    // tangent, the joint moves to the traced point nearest the tangent
    // point, and the arc is fitted again from there: first where arcs run
    // into lines, so that each arc has its own points only when the line
    // before it gives back the start of its curve. (The joint where a
    // closed outline's fit begins and ends stays where the fit put it.)
    for (const bool arcFirst : {true, false})
        for (size_t i = 0; i + 1 < pieces.size(); ++i)
            if ((pieces[i].bulge != 0) == arcFirst)
                SettleJoint(pieces[i], pieces[i + 1]);
    return pieces;
}

bool Fitter::SettleJoint(OutlinePiece& first, OutlinePiece& second) const
{
    const bool lineFirst = LongLine(first) && second.bulge != 0;
    if (!lineFirst && !(first.bulge != 0 && LongLine(second)))
        return false;
    const OutlinePiece& line = lineFirst ? first : second;
    const OutlinePiece& arc = lineFirst ? second : first;
    const StraightLine straight = LineOf(line);
    const ArcGeometry circle = ArcOfSegment(q[arc.s], q[arc.e], arc.bulge);
    // Only a line that touches the circle meets it at a tangent.
    if (std::fabs(std::fabs(straight.Across(circle.centre)) - circle.radius) > MAX_STRAY * tol)
        return false;
    const Coord2D tangent = straight.Foot(circle.centre);
    // The joint stays where both keep enough points to be what they are.
    const int from = lineFirst ? line.s + MIN_LINE_POINTS : arc.s + MIN_ARC_INSIDE + 1;
    const int to = lineFirst ? arc.e - MIN_ARC_INSIDE - 1 : line.e - MIN_LINE_POINTS;
    int joint = first.e;
    for (int k = std::max(from, 0); k <= to; ++k)
        if (q[k].Distance(tangent) < q[joint].Distance(tangent))
            joint = k;
    if (joint == first.e)
        return false;
    const Arc refitted = lineFirst ? ArcThrough(joint, arc.e) : ArcThrough(arc.s, joint);
    if (!refitted.fits)
        return false;
    first.e = joint;
    second.s = joint;
    second.start = q[joint];
    (lineFirst ? second : first).bulge = refitted.bulge;
    return true;
}

std::vector<OutlinePiece> Fitter::MergeLines(std::vector<OutlinePiece> pieces) const
{
    auto isLine = [](const OutlinePiece& p) { return p.bulge == 0; };
    // The greedy fit can break a side where a few points tipped the
    // balance; two neighbouring lines that one line fits, or that run on
    // in one direction, are one.
    for (size_t i = 1; i < pieces.size();) {
        if (isLine(pieces[i - 1]) && isLine(pieces[i]) &&
            (LineFits(pieces[i - 1].s, pieces[i].e) || RunOn(pieces[i - 1], pieces[i]) ||
             Remnant(pieces[i - 1], pieces[i]))) {
            pieces[i - 1].e = pieces[i].e;
            pieces.erase(pieces.begin() + i);
            continue;
        }
        ++i;
    }
    return pieces;
}

// Whether the line of b continues that of a: most points of each lie
// within tolerance of the one line through both.
bool Fitter::RunOn(const OutlinePiece& a, const OutlinePiece& b) const
{
    if (!LongLine(a) || !LongLine(b))
        return false;
    const StraightLine both = LineOf(OutlinePiece{a.s, b.e, 0.0, q[a.s]});
    auto mostlyOn = [&](const OutlinePiece& p) {
        int on = 0;
        for (int k = p.s + 1; k <= p.e; ++k)
            on += std::fabs(both.Across(q[k])) <= tol;
        return on * 10 >= (p.e - p.s) * 8;
    };
    return mostlyOn(a) && mostlyOn(b);
}

// Whether b is a point or two left over after line a, where a closed
// outline's fit comes back to its start, close enough to be a's end.
bool Fitter::Remnant(const OutlinePiece& a, const OutlinePiece& b) const
{
    return LongLine(a) && b.e - b.s <= 2 &&
           std::fabs(LineOf(a).Across(q[b.e])) <= MAX_STRAY * tol;
}

bool Fitter::SideLine(const OutlinePiece& piece) const
{
    return LongLine(piece) && q[piece.s].Distance(q[piece.e]) >= SIDE_LINE_LENGTH * tol;
}

template <typename IsLine>
std::vector<OutlinePiece> Fitter::DropCornerRoundings(const std::vector<OutlinePiece>& pieces, bool closed,
                                                      IsLine isLine) const
{
    // The pieces between two long lines whose points stay within the
    // rounding of the corner the lines make are the trace rounding it.
    const size_t count = pieces.size();
    std::vector<bool> drop(count, false);
    for (size_t i = 0; i < count; ++i) {
        if (!isLine(pieces[i]))
            continue;
        size_t j = i + 1;
        while (j < i + count && !isLine(pieces[j % count]))
            ++j;
        if (j == i + 1 || j == i + count || (!closed && j >= count))
            continue;
        const int first = pieces[(i + 1) % count].s, last = pieces[(j - 1) % count].e;
        const StraightLine before = LineOf(pieces[i]), after = LineOf(pieces[j % count]);
        Coord2D at;
        if (before.Meets(after, at) && RoundsCorner(first, last, at, before, after))
            for (size_t k = i + 1; k < j; ++k)
                drop[k % count] = true;
    }
    std::vector<OutlinePiece> kept;
    for (size_t i = 0; i < count; ++i)
        if (!drop[i])
            kept.push_back(pieces[i]);
    return kept;
}

// Whether q[first..last] stay close to the corner at that lines a and
// b make, running from it towards them.
bool Fitter::RoundsCorner(int first, int last, const Coord2D& at, const StraightLine& a, const StraightLine& b) const
{
    const Coord2D u = Towards(at, a), v = Towards(at, b);
    auto fromRay = [&at](const Coord2D& d, const Coord2D& p) {
        const Coord2D r = p - at;
        const double along = std::max(0.0, r.x * d.x + r.y * d.y);
        return Coord2D(r.x - along * d.x, r.y - along * d.y).Length();
    };
    // A rounding of radius r cuts a corner of angle w by r (1 / sin(w / 2) - 1).
    const double halfSine = HalfSine(u, v);
    // However blunt the corner, points may stray as far as along a line.
    const double allowed = std::max(CORNER_RADIUS * (1 / halfSine - 1), MAX_STRAY) * tol;
    // On a closed outline the points may run on past the end of q (whose
    // last point is its first) and on from its start.
    const int n = static_cast<int>(q.size()) - 1;
    const int count = (last - first + n) % n + 1;
    // A single wrong sighting may stray farther, as along a line.
    int strays = 0, run = 0;
    for (int i = 0; i < count; ++i) {
        const Coord2D& p = q[(first + i) % n];
        const double d = std::min(fromRay(u, p), fromRay(v, p));
        if (d <= allowed) {
            run = 0;
            continue;
        }
        if (d > allowed + MAX_STRAY * tol || ++run > MAX_STRAY_RUN)
            return false;
        ++strays;
    }
    return strays <= std::max(1, count / MAX_STRAY_SHARE);
}

std::vector<OutlinePiece> Fitter::PlaceVertices(const std::vector<OutlinePiece>& pieces, bool closed, Coord2D& end) const
{
    const double reach = CORNER_REACH * tol;
    // Each line is drawn along its best fit, not from one traced point to
    // another: a vertex between two lines moves to where they cross, the
    // end of an open outline onto its line.
    std::vector<OutlinePiece> sharp = pieces;
    const size_t m = pieces.size();
    for (size_t i = 0; i < m + (closed ? 0 : 1); ++i) {
        const OutlinePiece* before = i > 0 || closed ? &pieces[(i + m - 1) % m] : nullptr;
        const OutlinePiece* after = i < m ? &pieces[i] : nullptr;
        const bool lineBefore = before != nullptr && LongLine(*before);
        const bool lineAfter = after != nullptr && LongLine(*after);
        const Coord2D vertex = after != nullptr ? after->start : q[before->e];
        Coord2D at = vertex;
        // The sharper the corner, the farther from it the trace rounds it.
        bool corner = false;
        if (lineBefore && lineAfter) {
            const StraightLine a = LineOf(*before), b = LineOf(*after);
            corner = a.Meets(b, at) && std::min(at.Distance(vertex), at.Distance(q[before->e])) <=
                                           reach / HalfSine(Towards(at, a), Towards(at, b));
        }
        // Where a line meets an arc the traced point stays, as both were
        // fitted through it.
        if (!corner && lineAfter && (before == nullptr || lineBefore))
            at = LineOf(*after).Foot(vertex);
        else if (!corner && lineBefore && after == nullptr)
            at = LineOf(*before).Foot(vertex);
        else if (!corner)
            at = vertex;
        if (i < m)
            sharp[i].start = at;
        else
            end = at;
    }
    return sharp;
}

} // namespace outline_fit
