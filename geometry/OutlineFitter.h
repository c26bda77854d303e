// The parts the outline fit is made of: its limits, the test of a span's
// points against the tolerance, the straight line and the arc it fits, and
// the fitter that finds them in a traced outline.
#pragma once

#include <vector>

#include "util/Coord2D.h"
#include "geometry/OutlineFit.h"

namespace outline_fit {

// Fewer traced points than this between its ends make no arc: three points
// bend any way their noise likes.
inline constexpr int MIN_ARC_INSIDE = 4;
// Arcs sweep at most three quarters of a turn (bulge tan(270° / 4)): a
// closed circle then needs two and never ends where it starts, and the chord
// still pins the centre down.
inline constexpr double MAX_ARC_BULGE = 2.4142135623730950;
// Two lines that turn by less than this (sine of 5°) meet in no corner.
inline constexpr double MIN_CORNER_SINE = 0.087;
// The trace rounds a sharp corner as if with a radius of up to this many
// tolerances (five pixels): a right angle's tip by under a pixel, a narrow V's
// by more. Points between two lines that stay within such a rounding of the
// corner the lines make are taken as that corner; a fillet of a smaller
// radius cannot be told from it.
inline constexpr double CORNER_RADIUS = 10;
// A line of fewer traced points, or shorter than this many tolerances, has
// no direction to find a corner with; this many tolerances at each of its
// ends, where the trace rounds a corner, are left out of its direction.
inline constexpr int MIN_LINE_POINTS = 8;
inline constexpr double MIN_LINE_LENGTH = 20;
inline constexpr double LINE_END_TRIM = 5;
// A side of the part: a line at least this many tolerances long. Where the
// trace wanders at the tip of a narrow V it leaves short lines of its own;
// between two sides they are part of the rounding of the corner.
inline constexpr double SIDE_LINE_LENGTH = 60;
// Two lines that meet farther than this many tolerances from the vertex
// between them make no corner there, over 1 / sin(w / 2) for a corner of
// angle w, whose rounding reaches farther the sharper it is.
inline constexpr double CORNER_REACH = 20;

// A few neighbouring points may stray up to twice the tolerance, one in ten
// at most: single sightings the picture got wrong, which the fit must not
// chase.
inline constexpr int MAX_STRAY_RUN = 4;
inline constexpr double MAX_STRAY = 2;
inline constexpr int MAX_STRAY_SHARE = 10; // one in this many

// Whether the deviations of a span's points, in order, stay within the
// tolerance but for a few short runs of strays, none at the span's end,
// where strays are the start of what comes next.
class WithinTolerance
{
public:
    explicit WithinTolerance(double tolerance) : tol(tolerance) {}
    // False as soon as the span can no longer hold.
    bool Add(double deviation)
    {
        const double d = std::fabs(deviation);
        ++points;
        if (d > tol) {
            ++run;
            ++strays;
        } else {
            run = 0;
        }
        ok = ok && d <= MAX_STRAY * tol && run <= MAX_STRAY_RUN;
        return ok;
    }
    bool Holds() const { return ok && run == 0 && strays * MAX_STRAY_SHARE <= points; }

private:
    const double tol;
    int points = 0, strays = 0, run = 0;
    bool ok = true;
};

struct StraightLine
{
    Coord2D centre, direction;

    double Across(const Coord2D& p) const
    {
        return (p.x - centre.x) * direction.y - (p.y - centre.y) * direction.x;
    }
    // The point of the line nearest p.
    Coord2D Foot(const Coord2D& p) const
    {
        const double across = Across(p);
        return Coord2D(p.x - across * direction.y, p.y + across * direction.x);
    }
    // Where this line meets other; false when they run nearly parallel.
    bool Meets(const StraightLine& other, Coord2D& at) const
    {
        const double cross = direction.x * other.direction.y - direction.y * other.direction.x;
        if (std::fabs(cross) < MIN_CORNER_SINE)
            return false;
        const Coord2D d = other.centre - centre;
        const double t = (d.x * other.direction.y - d.y * other.direction.x) / cross;
        at = Coord2D(centre.x + t * direction.x, centre.y + t * direction.y);
        return true;
    }
};

struct Arc
{
    bool fits = false;
    double bulge = 0.0;
    double sagitta = 0.0;
};

// A segment of the fit over the traced points q[s..e], and where it starts.
struct OutlinePiece
{
    int s = 0, e = 0;
    double bulge = 0.0;
    Coord2D start;
};

class Fitter
{
public:
    Fitter(const std::vector<Coord2D>& points, double tolerance) : q(points), tol(tolerance) {}

    // One segment from s: its end and bulge.
    FittedSegment Next(int s, int& end) const;
    // The lines and arcs the segments make once corners are sharp: lines
    // merged, corner roundings dropped, vertices placed. end receives where
    // an open outline ends.
    std::vector<OutlinePiece> Tidy(std::vector<OutlinePiece> pieces, bool closed, Coord2D& end) const;

    // The arc from a to b that fits the points between q[s] and q[e] best.
    Arc ArcBetween(const Coord2D& a, const Coord2D& b, int s, int e) const;
    // The line a piece is drawn along, its strays and rounded ends left out.
    StraightLine LineOf(const OutlinePiece& piece) const;
    bool LongLine(const OutlinePiece& piece) const;

private:
    // The straight line closest to the points of q[s..e] that counts takes
    // (least squares across it).
    template <typename Counts>
    StraightLine BestLine(int s, int e, Counts counts) const;
    StraightLine BestLine(int s, int e) const;
    bool LineFits(int s, int e) const;
    bool SideLine(const OutlinePiece& piece) const;
    Arc ArcThrough(int s, int e) const;
    template <typename Fits>
    int Reach(int s, int last, int firstTry, Fits fits) const;

    std::vector<OutlinePiece> MergeLines(std::vector<OutlinePiece> pieces) const;
    bool RunOn(const OutlinePiece& a, const OutlinePiece& b) const;
    bool Remnant(const OutlinePiece& a, const OutlinePiece& b) const;
    // Drops the pieces between two lines that isLine accepts, where they
    // stay within the rounding of the corner the two lines make.
    template <typename IsLine>
    std::vector<OutlinePiece> DropCornerRoundings(const std::vector<OutlinePiece>& pieces, bool closed,
                                                  IsLine isLine) const;
    bool RoundsCorner(int first, int last, const Coord2D& at, const StraightLine& a, const StraightLine& b) const;
    std::vector<OutlinePiece> SettleTangentJoints(std::vector<OutlinePiece> pieces) const;
    bool SettleJoint(OutlinePiece& first, OutlinePiece& second) const;
    std::vector<OutlinePiece> PlaceVertices(const std::vector<OutlinePiece>& pieces, bool closed, Coord2D& end) const;

    const std::vector<Coord2D>& q;
    const double tol;
};

// Fits again, as straight lines through the traced points, every piece of a
// tidied fit of q that breaks the kept outline's bound (OutlineBound.h),
// until none does; end is an open outline's end. Returns how many pieces
// were fitted again.
int HoldToBound(const std::vector<Coord2D>& q, bool closed, double tol, std::vector<OutlinePiece>& pieces,
                Coord2D& end);

} // namespace outline_fit
