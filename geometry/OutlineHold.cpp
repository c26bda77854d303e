// Holding a fit to the kept outline's bound: a piece that breaks it is
// fitted again as straight lines through the traced points it stands for,
// finer each time it breaks it again, until the bound holds. Through every
// traced point no outline can break it, so this always ends.
#include <algorithm>
#include <cmath>

#include "geometry/OutlineBound.h"
#include "geometry/OutlineFitter.h"
#include "geometry/PointData.h"

namespace outline_fit {

namespace {

// The points of q[a..b] a line through each next one keeps within tolerance
// of the traced points between, as the fit keeps its lines (a few strays
// passed over): their indices after a, b included. Where a chord does not
// hold, it is split at its farthest point (Douglas and Peucker).
void Simplify(const std::vector<Coord2D>& q, int a, int b, double tolerance, std::vector<int>& out)
{
    int farthest = -1;
    double worst = 0;
    WithinTolerance within(tolerance);
    bool holds = true;
    for (int k = a + 1; k < b; ++k) {
        const double d = DistanceToSegment(q[a], q[b], q[k]);
        holds = within.Add(d) && holds;
        if (d > worst) {
            worst = d;
            farthest = k;
        }
    }
    if ((holds && within.Holds()) || farthest < 0) {
        out.push_back(b);
        return;
    }
    Simplify(q, a, farthest, tolerance, out);
    Simplify(q, farthest, b, tolerance, out);
}

// Rounds after which a piece goes through every traced point.
constexpr int FINEST = 6;
// Rounds after which the whole outline does (which no fit has yet needed).
constexpr int MAX_ROUNDS = 40;

} // namespace

int HoldToBound(const std::vector<Coord2D>& fitted, bool closed, double tol, std::vector<OutlinePiece>& pieces,
                Coord2D& end)
{
    if (pieces.empty())
        return 0;
    // On a closed outline q's last point is its first again. Where the
    // tidying dropped the first piece, the last runs on past that point:
    // the points are turned so that the first piece starts at the first.
    std::vector<Coord2D> q = fitted;
    const int last = static_cast<int>(q.size()) - 1;
    if (closed && pieces[0].s > 0 && last > 0) {
        const int by = pieces[0].s % last;
        std::rotate(q.begin(), q.begin() + by, q.end() - 1);
        q.back() = q.front();
        for (OutlinePiece& p : pieces) {
            p.s = (p.s - by + last) % last;
            p.e = (p.e - by + last) % last;
        }
    }
    const std::vector<Coord2D> traced(q.begin(), closed ? q.end() - 1 : q.end());
    const Fitter fitter(q, tol);
    auto check = [&](const std::vector<OutlinePiece>& with, const Coord2D& at) {
        std::vector<Coord2D> vertices;
        std::vector<double> bulges;
        std::vector<int> starts;
        for (const OutlinePiece& p : with) {
            vertices.push_back(p.start);
            bulges.push_back(p.bulge);
            starts.push_back(p.s);
        }
        if (!closed) {
            vertices.push_back(at);
            bulges.push_back(0.0);
        }
        return CheckOutlineBound(traced, closed, vertices, bulges, tol, &starts, true);
    };
    // The vertex after piece i.
    auto endOf = [&](std::vector<OutlinePiece>& of, Coord2D& at, int i) -> Coord2D& {
        if (i + 1 < static_cast<int>(of.size()))
            return of[i + 1].start;
        return closed ? of[0].start : at;
    };
    std::vector<int> depth(pieces.size(), 0);
    std::vector<bool> reseated(pieces.size(), false);
    int refitted = 0;
    auto failures = [](const OutlineBoundCheck& c) {
        return std::count(c.failedSegments.begin(), c.failedSegments.end(), true);
    };
    bool holds = false;
    for (int round = 0; round < MAX_ROUNDS && !holds; ++round) {
        const OutlineBoundCheck found = check(pieces, end);
        if ((holds = found.holds))
            break;
        // A side drawn from a vertex its neighbour placed may lean off its
        // points: first the failing sides get both ends on their own lines,
        // kept where that leaves fewer pieces failing.
        std::vector<OutlinePiece> tried = pieces;
        Coord2D triedEnd = end;
        bool moved = false;
        for (size_t i = 0; i < pieces.size(); ++i) {
            if (!found.failedSegments[i] || reseated[i] || !fitter.LongLine(pieces[i]))
                continue;
            reseated[i] = true;
            moved = true;
            const StraightLine line = fitter.LineOf(pieces[i]);
            tried[i].start = line.Foot(tried[i].start);
            Coord2D& after = endOf(tried, triedEnd, static_cast<int>(i));
            after = line.Foot(after);
            // An arc on either side bends again to its points from its end
            // that moved.
            const int count = static_cast<int>(pieces.size());
            for (const int j : {(static_cast<int>(i) + count - 1) % count, (static_cast<int>(i) + 1) % count}) {
                OutlinePiece& arc = tried[j];
                const bool wraps = std::abs(j - static_cast<int>(i)) > 1;
                if (arc.bulge == 0 || (!closed && wraps))
                    continue;
                const Coord2D& arcEnd = endOf(tried, triedEnd, j);
                const int e = j + 1 < count ? tried[j + 1].s : last;
                const Arc bent = fitter.ArcBetween(arc.start, arcEnd, arc.s, e);
                if (bent.fits)
                    arc.bulge = bent.bulge;
            }
        }
        if (moved) {
            if (failures(check(tried, triedEnd)) <= failures(found)) {
                refitted += static_cast<int>(failures(found));
                pieces = std::move(tried);
                end = triedEnd;
                continue;
            }
        }
        for (int i = static_cast<int>(pieces.size()) - 1; i >= 0; --i) {
            if (!found.failedSegments[i])
                continue;
            ++refitted;
            const int a = pieces[i].s;
            const int b = i + 1 < static_cast<int>(pieces.size()) ? pieces[i + 1].s : last;
            const int d = depth[i] + 1;
            std::vector<int> through{a};
            if (d >= FINEST)
                for (int k = a + 1; k <= b; ++k)
                    through.push_back(k);
            else
                Simplify(q, a, b, tol / std::pow(2.0, d - 1), through);
            // The pieces on either side now meet it at traced points.
            endOf(pieces, end, i) = q[b];
            std::vector<OutlinePiece> lines;
            for (size_t k = 0; k + 1 < through.size(); ++k)
                lines.push_back(OutlinePiece{through[k], through[k + 1], 0.0, q[through[k]]});
            pieces.erase(pieces.begin() + i);
            pieces.insert(pieces.begin() + i, lines.begin(), lines.end());
            depth.erase(depth.begin() + i);
            depth.insert(depth.begin() + i, lines.size(), d);
            reseated.erase(reseated.begin() + i);
            reseated.insert(reseated.begin() + i, lines.size(), true);
        }
    }
    if (!holds && !check(pieces, end).holds) {
        pieces.clear();
        for (int k = 0; k < last; ++k)
            pieces.push_back(OutlinePiece{k, k + 1, 0.0, q[k]});
        end = q[last];
        ++refitted;
    }
    return refitted;
}

} // namespace outline_fit
