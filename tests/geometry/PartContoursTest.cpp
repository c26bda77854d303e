// A part as its outline and its holes: which contour is a hole, which part
// a hole belongs to, and the part grown with its holes shrunk.
#include <algorithm>
#include <cmath>
#include <memory>
#include <vector>

#include <gtest/gtest.h>

#include "geometry/PartContours.h"

namespace {

PointData* Rectangle(double x0, double y0, double x1, double y1, bool clockwise = false)
{
    auto* r = new PointData();
    std::vector<Coord2D> corners = {Coord2D(x0, y0), Coord2D(x1, y0), Coord2D(x1, y1), Coord2D(x0, y1)};
    if (clockwise)
        std::reverse(corners.begin(), corners.end());
    for (const Coord2D& p : corners)
        r->Append(p);
    r->closed = true;
    return r;
}

// A disc as two half-circle arcs; clockwise as a traced hole runs.
PointData* Disc(double cx, double cy, double radius, bool clockwise = true)
{
    auto* d = new PointData();
    d->Append(Coord2D(cx + radius, cy));
    d->Append(Coord2D(cx - radius, cy));
    const double bulge = clockwise ? -1.0 : 1.0;
    d->bulges = {bulge, bulge};
    d->closed = true;
    return d;
}

struct Drawing
{
    Drawing() { parts.owns = true; }
    GrowArray<PointData> parts;
};

} // namespace

TEST(PartContours, AContourRunBackwardsEnclosesTheSameWithTheOtherTurn)
{
    std::unique_ptr<PointData> disc(Disc(3, 4, 5));
    const OutlineShape shape = ShapeOf(*disc);
    EXPECT_TRUE(IsHole(shape));
    const OutlineShape back = Reversed(shape);
    EXPECT_FALSE(IsHole(back));
    EXPECT_NEAR(SignedArea(back), -SignedArea(shape), 1e-9);
    EXPECT_NEAR(Area(back), M_PI * 25, 1e-9);
    // The arcs bow the same way: points on the circle are on both.
    for (double a = 0.1; a < 2 * M_PI; a += 0.7)
        EXPECT_NEAR(DistanceTo(back, Coord2D(3 + 5 * std::cos(a), 4 + 5 * std::sin(a))), 0, 1e-9);
    // An open outline keeps its ends and its arc.
    OutlineShape open;
    open.vertices = {Coord2D(0, 0), Coord2D(2, 0), Coord2D(2, 2)};
    open.bulges = {0.5, 0, 0};
    const OutlineShape openBack = Reversed(open);
    EXPECT_EQ(openBack.vertices.front().x, 2);
    EXPECT_EQ(openBack.vertices.back().x, 0);
    EXPECT_NEAR(Perimeter(openBack), Perimeter(open), 1e-9);
    EXPECT_EQ(openBack.bulges[1], -0.5);
}

TEST(PartContours, EveryHoleJoinsTheSmallestPartAroundItAndNoOther)
{
    Drawing drawing;
    // A hole kept before its plate is taken in when the plate comes.
    drawing.parts.Add(Disc(20, 20, 5));
    drawing.parts.Add(Rectangle(0, 0, 100, 60));
    // A ring lying in the plate's big hole: its hole is the ring's, not the
    // plate's.
    drawing.parts.Add(Rectangle(50, 10, 90, 50, true));
    drawing.parts.Add(Disc(70, 30, 10, false));
    drawing.parts.Add(Disc(70, 30, 4));
    // A hole with no part round it, and one that crosses the plate's edge,
    // stay on their own; so does a part.
    drawing.parts.Add(Disc(200, 0, 3));
    drawing.parts.Add(Disc(100, 30, 3));
    drawing.parts.Add(Rectangle(150, 0, 170, 10));
    EXPECT_EQ(NestHoles(drawing.parts), 3);
    ASSERT_EQ(drawing.parts.GetCount(), 5);
    const PointData& plate = *drawing.parts.Get(0);
    ASSERT_EQ(plate.holes.GetCount(), 2);
    EXPECT_NEAR(PartArea(plate), 100 * 60 - M_PI * 25 - 40 * 40, 1e-6);
    const PointData& ring = *drawing.parts.Get(1);
    ASSERT_EQ(ring.holes.GetCount(), 1);
    EXPECT_NEAR(PartArea(ring), M_PI * (100 - 16), 1e-6);
    for (int i = 2; i < 5; ++i)
        EXPECT_EQ(drawing.parts.Get(i)->holes.GetCount(), 0) << i;
    // Nothing is left to move.
    EXPECT_EQ(NestHoles(drawing.parts), 0);
}

TEST(PartContours, APartIsWrittenCounterClockwiseWithItsHolesClockwise)
{
    // A plate kept clockwise with a hole that runs counter-clockwise (drawn
    // by hand, not traced) is turned for the files.
    std::unique_ptr<PointData> plate(Rectangle(0, 0, 50, 40, true));
    plate->holes.Add(Disc(25, 20, 5, false));
    const std::vector<OutlineShape> contours = ContoursOf(*plate);
    ASSERT_EQ(contours.size(), 2u);
    EXPECT_GT(SignedArea(contours[0]), 0);
    EXPECT_LT(SignedArea(contours[1]), 0);
    EXPECT_NEAR(Area(contours[0]), 2000, 1e-9);
    EXPECT_NEAR(Area(contours[1]), M_PI * 25, 1e-9);
}

TEST(PartContours, GrowingAPartShrinksItsHolesAndDropsThoseThatClose)
{
    std::unique_ptr<PointData> plate(Rectangle(0, 0, 100, 60));
    plate->holes.Add(Disc(30, 30, 10));
    plate->holes.Add(Disc(70, 30, 2));
    struct Case
    {
        double distance;
        int holesLeft;
        double bigHoleRadius;
    };
    for (const Case& c : {Case{3, 1, 7}, Case{-3, 2, 13}, Case{1.5, 2, 8.5}}) {
        int closed = 0;
        std::unique_ptr<PointData> grown(GrownPart(*plate, c.distance, closed));
        EXPECT_EQ(grown->holes.GetCount(), c.holesLeft) << c.distance;
        EXPECT_EQ(closed, 2 - c.holesLeft) << c.distance;
        const OutlineShape outline = ShapeOf(*grown);
        EXPECT_GT(SignedArea(outline), 0);
        EXPECT_NEAR(DistanceTo(outline, Coord2D(50, 60 + c.distance)), 0, 1e-9) << c.distance;
        const OutlineShape hole = ShapeOf(*grown->holes.Get(0));
        EXPECT_TRUE(IsHole(hole)) << c.distance;
        EXPECT_NEAR(Area(hole), M_PI * c.bigHoleRadius * c.bigHoleRadius, 1e-6) << c.distance;
        EXPECT_NEAR(DistanceTo(hole, Coord2D(30 + c.bigHoleRadius, 30)), 0, 1e-9) << c.distance;
    }
}
