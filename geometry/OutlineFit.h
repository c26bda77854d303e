// Fits a traced outline with straight lines and circular arcs that stay
// within a tolerance of every traced point, so that a straight side becomes
// one line and a round feature a few arcs. Arcs are stored as bulges, the
// way a DXF polyline holds them: tan(sweep / 4), positive counter-clockwise,
// on the vertex where the arc starts.
#pragma once

#include <vector>

#include "util/Coord2D.h"

class CleanupProgress;

struct FittedSegment
{
    int start = 0; // index of the traced point the segment starts at
    double bulge = 0.0;
};

// The segments of a fit, in order; each ends where the next starts, the last
// at the final point (or, closed, at the first segment's start). Empty when
// the user cancelled through the progress.
struct OutlineFit
{
    std::vector<Coord2D> vertices; // where each segment starts
    std::vector<double> bulges;    // of the segment from vertices[i] to the next
    bool cancelled = false;
    // Pieces of the fit that broke the kept outline's bound and were fitted
    // again through the traced points (see OutlineBound.h).
    int refitted = 0;
};

// Fits points (closed: the last joins the first) within tolerance. The
// greedy fit takes at each vertex the longer of the longest line and the
// longest arc that stay within tolerance; an arc that bows from its chord by
// no more than the tolerance is taken as the line it cannot be told from.
// A closed outline starts at a vertex the fit found itself, so no side is
// cut in two where the trace happened to begin. Whatever the fit did, the
// result keeps the bound of OutlineBound.h.
OutlineFit FitLinesAndArcs(const std::vector<Coord2D>& points, bool closed, double tolerance,
                           CleanupProgress* progress = nullptr);

// The circle an arc segment from a to b with a bulge other than 0 lies on:
// its centre and radius, the angle of a seen from the centre and the signed
// sweep to b (positive counter-clockwise).
struct ArcGeometry
{
    Coord2D centre;
    double radius = 0.0;
    double startAngle = 0.0;
    double sweep = 0.0;
};
ArcGeometry ArcOfSegment(const Coord2D& a, const Coord2D& b, double bulge);

// The point at fraction t (0..1) along the segment from a to b with bulge.
Coord2D PointOnSegment(const Coord2D& a, const Coord2D& b, double bulge, double t);
// Length of the segment from a to b with bulge.
double SegmentLength(const Coord2D& a, const Coord2D& b, double bulge);
