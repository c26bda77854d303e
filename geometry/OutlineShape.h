// A kept outline as the files and the drawing view draw it: its vertices
// that lie somewhere (a point that is nowhere is left out) with the bulge of
// each segment, and the extents of a drawing, arcs included.
#pragma once

#include <vector>

#include "util/Coord2D.h"
#include "util/GrowArray.h"
#include "geometry/PointData.h"

struct OutlineShape
{
    std::vector<Coord2D> vertices;
    // Of the segment from vertices[i] to the next; an arc whose far end was
    // left out is no arc.
    std::vector<double> bulges;
    bool closed = false;

    // Segments: one per vertex when closed (the last joins the first).
    int SegmentCount() const;
    Coord2D SegmentEnd(int i) const { return vertices[(i + 1) % vertices.size()]; }
};

OutlineShape ShapeOf(const PointData& outline);
// Fills an empty outline with the shape's vertices, bulges and closed flag.
void FillFrom(PointData& outline, const OutlineShape& shape);

// Length of the outline along its lines and arcs.
double Perimeter(const OutlineShape& shape);
// Area a closed outline encloses, arcs included; 0 for an open one. Signed,
// it is positive for an outline that runs counter-clockwise.
double SignedArea(const OutlineShape& shape);
double Area(const OutlineShape& shape);
// Shortest distance from p to the outline's lines and arcs.
double DistanceTo(const OutlineShape& shape, const Coord2D& p);

struct Extents
{
    Coord2D min;
    Coord2D max;
    bool empty = true;

    void Add(const Coord2D& p);
    void Add(const OutlineShape& shape); // arcs by their true reach, not their ends
    double Width() const { return empty ? 0.0 : max.x - min.x; }
    double Height() const { return empty ? 0.0 : max.y - min.y; }
};

Extents ExtentsOf(const GrowArray<PointData>& drawing);
