// The bound a kept outline is held to, whatever its fit did (lines, arcs,
// corners put back, strays passed over): both ways a Hausdorff bound against
// the traced points.
//
// - Every point of the kept outline lies within twice the tolerance of the
//   traced path.
// - Every traced point lies within the tolerance of the kept outline, but
//   for the strays a fit may pass over: runs of at most MAX_STRAY_RUN points,
//   none farther than MAX_STRAY tolerances, one point in MAX_STRAY_SHARE at
//   most.
//
// Where two kept lines meet in a sharp corner the trace rounded, both limits
// near the corner are those of the rounding the fit accepts for it: within
// CORNER_RADIUS / sin(w / 2) tolerances of a corner of angle w, points may lie
// as far apart as CORNER_RADIUS (1 / sin(w / 2) - 1) tolerances (and never
// less than MAX_STRAY). A stretch that leaves the plain bound is allowed by a
// corner only when that one corner allows all of it: a stretch from one
// corner's zone into another's is a cut across the part, not a rounding.
#pragma once

#include <string>
#include <vector>

#include "util/Coord2D.h"

struct OutlineBoundCheck
{
    bool holds = true;
    // The farthest a kept point lies from the trace and a traced point from
    // the kept outline, strays and corner roundings included, in units.
    double keptFarthest = 0;
    double tracedFarthest = 0;
    int strays = 0;
    // With segment starts given: which kept segments broke the bound.
    std::vector<bool> failedSegments;
    std::string why; // what broke it first, for a log or a test
};

// traced: the points the outline was fitted to, in order (closed: the last
// joins the first). vertices and bulges: the kept outline (closed: one
// segment per vertex; open: one fewer). segmentStarts, when given, holds for
// each kept segment the traced point where it starts, so that a failure can
// be put down to a segment: segment i fits traced[starts[i] .. starts[i+1]].
// A step of the trace many times its usual one (a jump across a narrow part,
// or a close from afar) is no stretch of the trace, unless jumpsCount: the
// fit, which cannot mend a jump, holds itself to the trace as it went. A
// closed trace's closing step is trace up to the gap a trace closes across.
OutlineBoundCheck CheckOutlineBound(const std::vector<Coord2D>& traced, bool closed,
                                    const std::vector<Coord2D>& vertices, const std::vector<double>& bulges,
                                    double tolerance, const std::vector<int>* segmentStarts = nullptr,
                                    bool jumpsCount = false);
