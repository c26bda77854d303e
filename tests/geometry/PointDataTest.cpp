/*
 * Checks point arithmetic and the block storage behind an outline. Points go into a current block;
 * once it is full, the next Append retires it to `blocks` and starts another, so pointers handed
 * out by GetPoint stay good while the outline grows. Reset empties the outline but keeps the
 * current block for reuse.
 */
#include <cmath>

#include <gtest/gtest.h>

#include "geometry/PointData.h"

// The bearing grows clockwise: +X is a quarter turn and -X minus a quarter. The zero vector gives
// 0, and straight down gives +pi.
TEST(Coord2D, AngleIsBearingFromPlusY)
{
    struct Case
    {
        Coord2D point;
        double angle;
    } cases[] = {
        {{0, 0}, 0.0}, {{1, 0}, M_PI / 2}, {{0, 1}, 0.0}, {{0, -1}, M_PI}, {{-1, 0}, -M_PI / 2},
    };
    for (const Case& c : cases)
        EXPECT_DOUBLE_EQ(c.point.Angle(), c.angle) << c.point.x << ", " << c.point.y;
}

TEST(Coord2D, LengthDistanceAndArithmetic)
{
    Coord2D a(3, 4), b(1, 1);
    EXPECT_DOUBLE_EQ(a.Length(), 5.0);
    EXPECT_DOUBLE_EQ(a.Distance(b), std::hypot(2.0, 3.0));
    Coord2D sum = a + b, diff = a - b;
    EXPECT_EQ(sum.x, 4);
    EXPECT_EQ(sum.y, 5);
    EXPECT_EQ(diff.x, 2);
    EXPECT_EQ(diff.y, 3);
    a += b;
    EXPECT_EQ(a.x, 4);
    EXPECT_EQ(a.y, 5);
}

TEST(PointData, NewBlockHoldsFullBlockPlusStep)
{
    PointData::DataBlock block;
    EXPECT_EQ(block.capacity, 1039);
}

TEST(PointData, BlockRetiresAtThe1025thPointWithoutMovingPoints)
{
    PointData outline;
    for (int i = 0; i < 1024; ++i)
        outline.Append(Coord2D(i, -i));
    // A full block stays current until another point needs room.
    EXPECT_EQ(outline.blocks.GetCount(), 0);
    Coord2D* first = outline.GetPoint(0);
    Coord2D* last = outline.GetPoint(1023);

    EXPECT_EQ(outline.Append(Coord2D(5000, 1)), 0);
    EXPECT_EQ(outline.blocks.GetCount(), 1);
    EXPECT_EQ(outline.GetCount(), 1025);
    EXPECT_EQ(outline.GetPoint(1024)->x, 5000);
    EXPECT_EQ(outline.GetPoint(0), first);
    EXPECT_EQ(outline.GetPoint(1023), last);
    EXPECT_EQ(last->x, 1023);
    // Beyond the last block the current block's first point is returned.
    EXPECT_EQ(outline.GetPoint(5000), outline.GetPoint(1024));
}

TEST(PointData, ResetKeepsTheCurrentBlockStorage)
{
    PointData outline;
    // 3000 points run past two blocks of 1024, so Reset has retired blocks to drop as well as a
    // current one to empty.
    for (int i = 0; i < 3000; ++i)
        outline.Append(Coord2D(i, i));
    outline.closed = true;
    PointData::DataBlock* block = outline.current;
    const int capacity = block->capacity;
    outline.Reset();
    EXPECT_EQ(outline.GetCount(), 0);
    EXPECT_FALSE(outline.closed);
    EXPECT_EQ(outline.current, block);
    EXPECT_EQ(outline.current->capacity, capacity);
    EXPECT_EQ(outline.blocks.GetCount(), 0);
    outline.Append(Coord2D(1, 2));
    EXPECT_EQ(outline.GetPoint(0)->y, 2);
}
