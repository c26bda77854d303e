/*
 * Checks OffsetOutline, which moves a closed outline outwards for a positive distance and inwards
 * for a negative one. The first three tests run their shapes in both directions, using Reversed,
 * because the sign must mean the same whichever way the vertices go round. The square and the disc
 * are held to exact areas; the part with a notch and a hollow has no such short formula, so
 * WorstOffsetError samples the result and measures back to the original.
 */
#include <cmath>
#include <vector>

#include <gtest/gtest.h>

#include "geometry/OutlineFit.h"
#include "geometry/OutlineOffset.h"

namespace {

// Bulge i belongs to the segment from vertex i to the next, so there must be as many bulges as
// vertices; leaving them out makes every side straight.
OutlineShape Closed(std::vector<Coord2D> vertices, std::vector<double> bulges = {})
{
    OutlineShape shape;
    shape.closed = true;
    shape.vertices = std::move(vertices);
    // Counts shape.vertices, since the parameter has already been moved from.
    shape.bulges = bulges.empty() ? std::vector<double>(shape.vertices.size(), 0.0) : std::move(bulges);
    return shape;
}

OutlineShape Reversed(const OutlineShape& shape)
{
    OutlineShape back;
    back.closed = true;
    const int n = static_cast<int>(shape.vertices.size());
    for (int i = 0; i < n; ++i) {
        back.vertices.push_back(shape.vertices[(n - i) % n]);
        // The bulge moves to the segment now leaving this vertex. With n = 4 and i = 1 the vertex
        // is 3 and the bulge is 2, that of the old segment 2 to 3, negated because it is run from
        // its other end.
        back.bulges.push_back(-shape.bulges[(2 * n - i - 1) % n]);
    }
    return back;
}

// The farthest any point of `moved` lies from `distance` off `original`.
double WorstOffsetError(const OutlineShape& original, const OutlineShape& moved, double distance)
{
    // Distances have no sign here, so a result on the wrong side would pass; callers need another
    // check for that.
    double worst = 0;
    for (int i = 0; i < moved.SegmentCount(); ++i) {
        for (int k = 0; k <= 40; ++k) {
            const Coord2D p = PointOnSegment(moved.vertices[i], moved.SegmentEnd(i), moved.bulges[i], k / 40.0);
            worst = std::max(worst, std::fabs(DistanceTo(original, p) - std::fabs(distance)));
        }
    }
    return worst;
}

const OutlineShape SQUARE = Closed({{0, 0}, {10, 0}, {10, 10}, {0, 10}});
// A disc of radius 5 round (0, 0), as two half circles.
const OutlineShape DISC = Closed({{5, 0}, {-5, 0}}, {1.0, 1.0});
// A block with a round end, a notch 1 wide and 3 deep in its top, and a
// round hollow of radius 2 in its bottom: lines, arcs both ways and
// corners both ways.
const OutlineShape PART = Closed({{0, 0}, {8, 0}, {12, 0}, {20, 0}, {20, 10}, {11, 10}, {11, 7}, {10, 7}, {10, 10},
                                  {0, 10}},
                                 {0, -1.0, 0, 1.0, 0, 0, 0, 0, 0, 0});

} // namespace

TEST(OutlineOffset, ASquareGrowsRoundCornersAndShrinksSharpOnes)
{
    for (const OutlineShape& square : {SQUARE, Reversed(SQUARE)}) {
        const OutlineShape grown = OffsetOutline(square, 1.0);
        EXPECT_EQ(grown.vertices.size(), 8u) << "four sides and four corner arcs";
        // Each side sweeps a 10 by 1 strip and the four quarter circles of radius 1 make one whole
        // disc.
        EXPECT_NEAR(Area(grown), 100 + 4 * 10 + M_PI, 1e-9);
        EXPECT_NEAR(Perimeter(grown), 40 + 2 * M_PI, 1e-9);
        const OutlineShape shrunk = OffsetOutline(square, -1.0);
        EXPECT_EQ(shrunk.vertices.size(), 4u);
        EXPECT_NEAR(Area(shrunk), 64, 1e-9);
        Extents extents;
        extents.Add(shrunk);
        EXPECT_NEAR(extents.min.x, 1, 1e-9);
        EXPECT_NEAR(extents.max.y, 9, 1e-9);
    }
}

TEST(OutlineOffset, ACircleStaysACircleOfTheRadiusMoved)
{
    for (const OutlineShape& disc : {DISC, Reversed(DISC)}) {
        // At -4.9 a radius of 0.1 is left, close to vanishing.
        for (double distance : {0.5, -0.5, -4.9}) {
            const OutlineShape moved = OffsetOutline(disc, distance);
            EXPECT_EQ(moved.vertices.size(), 2u) << distance;
            EXPECT_NEAR(Area(moved), M_PI * (5 + distance) * (5 + distance), 1e-9) << distance;
            EXPECT_LT(WorstOffsetError(disc, moved, distance), 1e-9) << distance;
        }
    }
}

TEST(OutlineOffset, EveryPointLiesTheDistanceFromTheOutline)
{
    struct Case
    {
        double distance;
        const char* what;
    };
    const Case cases[] = {
        {0.3, "grown a little"},
        {-0.3, "shrunk a little"},
        {0.8, "grown until the notch closes"},
        {-1.5, "shrunk past the hollow's radius"},
    };
    for (const OutlineShape& part : {PART, Reversed(PART)}) {
        for (const Case& c : cases) {
            const OutlineShape moved = OffsetOutline(part, c.distance);
            ASSERT_GE(moved.vertices.size(), 3u) << c.what;
            EXPECT_LT(WorstOffsetError(part, moved, c.distance), 1e-6) << c.what;
            // Tells the side, which the distance check cannot.
            EXPECT_EQ(Area(moved) > Area(part), c.distance > 0) << c.what;
        }
    }
}

TEST(OutlineOffset, OpenOrEmptyOutlinesAndNoDistanceComeBackAsTheyAre)
{
    OutlineShape open = SQUARE;
    open.closed = false;
    // A square that was grown would have 8 vertices.
    EXPECT_EQ(OffsetOutline(open, 1.0).vertices.size(), 4u);
    EXPECT_EQ(OffsetOutline(open, 1.0).vertices[0].x, 0);
    EXPECT_EQ(OffsetOutline(SQUARE, 0.0).vertices[1].x, 10);
    EXPECT_EQ(OffsetOutline(SQUARE, NAN).vertices[1].x, 10);
    EXPECT_TRUE(OffsetOutline(OutlineShape(), 1.0).vertices.empty());
}
