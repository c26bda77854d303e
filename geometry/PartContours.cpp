/*
 * Sorts a drawing's contours into parts with holes, and derives a part's contours, net area and
 * grown copy. Direction tells them apart: a closed contour of negative signed area is a hole, one
 * of positive area can be a part. NestHoles moves each hole into the holes list of the smallest
 * part round it, testing points sampled along the contours. The later functions read only that
 * list, so holes still loose in the drawing do not count for them.
 */
#include "geometry/PartContours.h"

#include <cmath>
#include <limits>

#include "geometry/OutlineFit.h"
#include "geometry/OutlineOffset.h"

bool IsHole(const OutlineShape& contour)
{
    return contour.closed && SignedArea(contour) < 0;
}

OutlineShape Reversed(const OutlineShape& shape)
{
    OutlineShape reversed;
    reversed.closed = shape.closed;
    const size_t n = shape.vertices.size();
    if (n == 0)
        return reversed;
    if (shape.closed) {
        // w[k] = v[n - k]; the segment from w[k] to w[k + 1] is segment
        // n - k - 1 run backwards.
        for (size_t k = 0; k < n; ++k) {
            // The first vertex stays first: four vertices come out as 0, 3, 2, 1 with the bulges
            // of segments 3, 2, 1, 0, negated because an arc run backwards turns the other way.
            reversed.vertices.push_back(shape.vertices[(n - k) % n]);
            reversed.bulges.push_back(-shape.bulges[n - k - 1]);
        }
    } else {
        for (size_t k = 0; k < n; ++k) {
            reversed.vertices.push_back(shape.vertices[n - 1 - k]);
            // The last vertex of an open outline starts no segment, so its bulge is only a filler
            // that keeps both lists equally long.
            reversed.bulges.push_back(k + 1 < n ? -shape.bulges[n - 2 - k] : 0.0);
        }
    }
    return reversed;
}

std::vector<Coord2D> Polygonised(const OutlineShape& shape, double step)
{
    std::vector<Coord2D> points;
    for (int i = 0; i < shape.SegmentCount(); ++i) {
        const Coord2D& a = shape.vertices[i];
        const Coord2D b = shape.SegmentEnd(i);
        const double bulge = shape.bulges[i];
        points.push_back(a);
        if (bulge == 0)
            continue;
        // At least 8 chords keep a small arc round; a length of 10 with a step of 0.5 gives 20.
        // The step must be above zero.
        const int chords = std::max(8, static_cast<int>(SegmentLength(a, b, bulge) / step));
        for (int k = 1; k < chords; ++k)
            points.push_back(PointOnSegment(a, b, bulge, static_cast<double>(k) / chords));
    }
    if (!shape.closed && !shape.vertices.empty())
        points.push_back(shape.vertices.back());
    return points;
}

bool InsidePolygon(const std::vector<Coord2D>& polygon, const Coord2D& p)
{
    bool inside = false;
    // Counts the edges to the right of p; an odd number means inside. The paired y tests count a
    // vertex level with p consistently and skip level edges, which would divide by zero. For an
    // empty polygon j wraps round, but the loop never runs.
    for (size_t i = 0, j = polygon.size() - 1; i < polygon.size(); j = i++) {
        const Coord2D& a = polygon[i];
        const Coord2D& b = polygon[j];
        if ((a.y > p.y) != (b.y > p.y) && p.x < (b.x - a.x) * (p.y - a.y) / (b.y - a.y) + a.x)
            inside = !inside;
    }
    return !polygon.empty() && inside;
}

namespace {

double StepFor(const OutlineShape& shape)
{
    Extents extents;
    extents.Add(shape);
    // A contour 100 across is sampled every 0.2; the floor keeps the step above zero when it has
    // no extent.
    return std::max(1e-6, std::max(extents.Width(), extents.Height()) / 500);
}

bool IsPartOutline(const OutlineShape& shape)
{
    return shape.closed && shape.vertices.size() >= 2 && SignedArea(shape) > 0;
}

} // namespace

bool LiesInside(const OutlineShape& inner, const OutlineShape& outer)
{
    if (!outer.closed || outer.vertices.size() < 2 || inner.vertices.empty())
        return false;
    const std::vector<Coord2D> around = Polygonised(outer, StepFor(outer));
    for (const Coord2D& p : Polygonised(inner, StepFor(inner))) {
        if (!InsidePolygon(around, p))
            return false;
    }
    return true;
}

int NestHoles(GrowArray<PointData>& drawing)
{
    int moved = 0;
    for (int i = 0; i < drawing.GetCount();) {
        const PointData& candidate = *drawing.Get(i);
        const OutlineShape hole = ShapeOf(candidate);
        // A contour that already has holes of its own is a part, whichever way it runs, and stays
        // where it is.
        if (candidate.holes.GetCount() > 0 || !IsHole(hole)) {
            ++i;
            continue;
        }
        int around = -1;
        double smallest = std::numeric_limits<double>::infinity();
        for (int j = 0; j < drawing.GetCount(); ++j) {
            const OutlineShape outer = ShapeOf(*drawing.Get(j));
            if (j == i || !IsPartOutline(outer))
                continue;
            const double area = Area(outer);
            // With parts of area 100 and 30 both round the hole, the one of 30 gets it, so a part
            // lying within another keeps its own holes.
            if (area < smallest && LiesInside(hole, outer)) {
                smallest = area;
                around = j;
            }
        }
        if (around < 0) {
            ++i;
            continue;
        }
        // Fetched before the removal, which shifts the indices: if around is greater than i, it
        // would then name the wrong outline.
        PointData* part = drawing.Get(around);
        part->holes.Add(drawing.Remove(i));
        ++moved;
        // The drawing moved up by one at i: look at i again.
    }
    return moved;
}

std::vector<OutlineShape> ContoursOf(const PointData& part)
{
    std::vector<OutlineShape> contours;
    const OutlineShape outer = ShapeOf(part);
    const bool hasHoles = part.holes.GetCount() > 0;
    // With holes the outer contour is made counter-clockwise and the holes clockwise; a contour
    // without holes keeps its direction.
    contours.push_back(hasHoles && SignedArea(outer) < 0 ? Reversed(outer) : outer);
    for (int h = 0; h < part.holes.GetCount(); ++h) {
        const OutlineShape hole = ShapeOf(*part.holes.Get(h));
        contours.push_back(SignedArea(hole) > 0 ? Reversed(hole) : hole);
    }
    return contours;
}

double PartArea(const PointData& part)
{
    double area = Area(ShapeOf(part));
    for (int h = 0; h < part.holes.GetCount(); ++h)
        area -= Area(ShapeOf(*part.holes.Get(h)));
    return area;
}

// The caller owns the part returned, which has no vertices if shrinking leaves nothing.
// holesClosed is added to, not reset, so it must be set beforehand.
PointData* GrownPart(const PointData& part, double distance, int& holesClosed)
{
    auto* grown = new PointData();
    FillFrom(*grown, distance != 0 ? OffsetOutline(ShapeOf(part), distance) : ShapeOf(part));
    for (int h = 0; h < part.holes.GetCount(); ++h) {
        const OutlineShape hole = ShapeOf(*part.holes.Get(h));
        // Growing the material shrinks its holes: at distance 1 a round hole of radius 3 becomes
        // 2, and at distance 4 it vanishes and is counted as closed.
        const OutlineShape moved = distance != 0 ? OffsetOutline(hole, -distance) : hole;
        if (moved.vertices.size() < 2 || !(Area(moved) > 0)) {
            ++holesClosed;
            continue;
        }
        auto* kept = new PointData();
        FillFrom(*kept, moved);
        grown->holes.Add(kept);
    }
    return grown;
}
