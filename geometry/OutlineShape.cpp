/*
 * Turns outlines into plain lists of vertices and bulges and back, and measures them in that form.
 * ShapeOf drops the points that are not finite, so the measures need no test for them. Each
 * measure walks the segments SegmentCount allows, treats one with no bulge or no length as
 * straight, and asks ArcOfSegment for the circle of the others. A positive sweep runs
 * counter-clockwise.
 */
#include "geometry/OutlineShape.h"

#include <algorithm>
#include <cmath>

#include "geometry/OutlineFit.h"

int OutlineShape::SegmentCount() const
{
    // Two vertices are enough for a closed outline: it has two segments, so two half circles make
    // a full one.
    const int n = static_cast<int>(vertices.size());
    if (n < 2)
        return 0;
    return closed ? n : n - 1;
}

OutlineShape ShapeOf(const PointData& outline)
{
    OutlineShape shape;
    shape.closed = outline.closed;
    const int count = outline.GetCount();
    auto somewhere = [](const Coord2D& p) { return std::isfinite(p.x) && std::isfinite(p.y); };
    for (int i = 0; i < count; ++i) {
        const Coord2D& p = *outline.GetPoint(i);
        if (!somewhere(p))
            continue;
        const double bulge = outline.GetBulge(i);
        // Asked of the next point as stored, not the next one kept: with A, a nowhere point and C,
        // A's arc becomes a straight line to C.
        const bool nextThere = somewhere(*outline.GetPoint((i + 1) % count));
        shape.vertices.push_back(p);
        shape.bulges.push_back(nextThere && std::isfinite(bulge) ? bulge : 0.0);
    }
    return shape;
}

void FillFrom(PointData& outline, const OutlineShape& shape)
{
    // Vertices are appended while the bulges replace the whole list, so the two line up only if
    // the outline starts empty.
    for (const Coord2D& p : shape.vertices)
        outline.Append(p);
    outline.closed = shape.closed;
    if (std::any_of(shape.bulges.begin(), shape.bulges.end(), [](double b) { return b != 0; }))
        outline.bulges = shape.bulges;
}

double Perimeter(const OutlineShape& shape)
{
    double length = 0;
    for (int i = 0; i < shape.SegmentCount(); ++i)
        length += SegmentLength(shape.vertices[i], shape.SegmentEnd(i), shape.bulges[i]);
    return length;
}

double Area(const OutlineShape& shape)
{
    return std::fabs(SignedArea(shape));
}

double SignedArea(const OutlineShape& shape)
{
    if (!shape.closed)
        return 0.0;
    // Sums twice the area between each chord and the origin. A unit square from the origin gives 0
    // + 1 + 1 + 0 = 2, halved at the end to 1.
    double twice = 0;
    for (int i = 0; i < shape.SegmentCount(); ++i) {
        const Coord2D& a = shape.vertices[i];
        const Coord2D b = shape.SegmentEnd(i);
        twice += a.x * b.y - b.x * a.y;
        if (shape.bulges[i] == 0 || a.Distance(b) == 0)
            continue;
        // The circular segment between the chord and the arc, on the side
        // the arc bows to.
        const ArcGeometry arc = ArcOfSegment(a, b, shape.bulges[i]);
        const double sweep = std::fabs(arc.sweep);
        // Twice the segment's area, to match the sum. For two half circles of radius 1 the chords
        // cancel and each arc adds pi, which halves to an area of pi.
        const double segment = arc.radius * arc.radius * (sweep - std::sin(sweep));
        twice += arc.sweep > 0 ? segment : -segment;
    }
    return twice / 2;
}

double DistanceTo(const OutlineShape& shape, const Coord2D& p)
{
    // A lone vertex has no segments, so its own distance is the answer; with no vertices it is
    // infinity.
    double nearest = shape.vertices.empty() ? INFINITY : p.Distance(shape.vertices[0]);
    for (int i = 0; i < shape.SegmentCount(); ++i) {
        const Coord2D& a = shape.vertices[i];
        const Coord2D b = shape.SegmentEnd(i);
        if (shape.bulges[i] == 0 || a.Distance(b) == 0) {
            nearest = std::min(nearest, DistanceToSegment(a, b, p));
            continue;
        }
        nearest = std::min({nearest, p.Distance(a), p.Distance(b)});
        const ArcGeometry arc = ArcOfSegment(a, b, shape.bulges[i]);
        // Within the arc's sweep the nearest point is straight out from the
        // centre.
        double turn = std::atan2(p.y - arc.centre.y, p.x - arc.centre.x) - arc.startAngle;
        if (arc.sweep < 0)
            turn = -turn;
        // The inner fmod keeps the sign, so a turn is added before the second: -pi/2 becomes 3
        // pi/2, comparable with the sweep.
        turn = std::fmod(std::fmod(turn, 2 * M_PI) + 2 * M_PI, 2 * M_PI);
        if (turn <= std::fabs(arc.sweep))
            nearest = std::min(nearest, std::fabs(p.Distance(arc.centre) - arc.radius));
    }
    return nearest;
}

void Extents::Add(const Coord2D& p)
{
    if (empty) {
        min = max = p;
        empty = false;
        return;
    }
    min.x = std::min(min.x, p.x);
    min.y = std::min(min.y, p.y);
    max.x = std::max(max.x, p.x);
    max.y = std::max(max.y, p.y);
}

void Extents::Add(const OutlineShape& shape)
{
    for (const Coord2D& p : shape.vertices)
        Add(p);
    for (int i = 0; i < shape.SegmentCount(); ++i) {
        const Coord2D& a = shape.vertices[i];
        const Coord2D b = shape.SegmentEnd(i);
        if (shape.bulges[i] == 0 || a.Distance(b) == 0)
            continue;
        // An arc reaches farthest where it crosses a quarter of the circle.
        const ArcGeometry arc = ArcOfSegment(a, b, shape.bulges[i]);
        const double from = std::min(arc.startAngle, arc.startAngle + arc.sweep);
        const double to = std::max(arc.startAngle, arc.startAngle + arc.sweep);
        // The ends are already in as vertices. From 0.5 to 2 radians k starts at 1, adds the point
        // at pi/2 and stops before pi.
        for (double k = std::ceil(from / (M_PI / 2)); k * (M_PI / 2) < to; k += 1) {
            const double angle = k * (M_PI / 2);
            Add(Coord2D(arc.centre.x + arc.radius * std::cos(angle), arc.centre.y + arc.radius * std::sin(angle)));
        }
    }
}

Extents ExtentsOf(const GrowArray<PointData>& drawing)
{
    Extents extents;
    for (int o = 0; o < drawing.GetCount(); ++o)
        extents.Add(ShapeOf(*drawing.Get(o)));
    return extents;
}
