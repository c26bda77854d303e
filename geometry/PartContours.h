// A kept part is its outer outline and its holes. A traced contour keeps the
// part on its left, so an outer outline runs counter-clockwise and a hole's
// clockwise: the turn of a closed contour tells which side the part is on.
// These rules group the contours of a drawing into parts and give each
// contour its turn.
#pragma once

#include <vector>

#include "geometry/OutlineShape.h"
#include "geometry/PointData.h"
#include "util/GrowArray.h"

// A closed contour with the part outside it: it runs clockwise.
bool IsHole(const OutlineShape& contour);
// The same contour run the other way round, every arc kept.
OutlineShape Reversed(const OutlineShape& shape);
// The contour as a polygon, each arc as short chords (at most `step` machine
// units, and at least 8 to an arc).
std::vector<Coord2D> Polygonised(const OutlineShape& shape, double step);
// Whether p lies inside the closed polygon (even-odd rule).
bool InsidePolygon(const std::vector<Coord2D>& polygon, const Coord2D& p);
// Whether every point of `inner` lies inside the closed outline `outer`.
bool LiesInside(const OutlineShape& inner, const OutlineShape& outer);

// Moves every hole that lies in the drawing on its own into the smallest
// part around it (a closed, counter-clockwise outline); how many moved.
int NestHoles(GrowArray<PointData>& drawing);

// The contours a part is written as: its outer outline counter-clockwise,
// then every hole clockwise (an open outline, or a hole on its own, as it
// is).
std::vector<OutlineShape> ContoursOf(const PointData& part);
// The area a part covers: its outline's less its holes'.
double PartArea(const PointData& part);

// The part grown by `distance` (shrunk when negative): its outline grows and
// every hole shrinks by as much. A hole that closes is left out and counted
// in `holesClosed`.
PointData* GrownPart(const PointData& part, double distance, int& holesClosed);
