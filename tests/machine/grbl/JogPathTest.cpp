// The jogs' path: a reported position placed along it, and a distance along
// it turned back into a point, round a corner where a chord would cut it.
#include <gtest/gtest.h>

#include "machine/grbl/JogPath.h"

TEST(JogPath, APositionIsPlacedAlongThePathAndADistanceAlongItRoundsTheCorner)
{
    JogPath path;
    const double start[3] = {10, 0, 0};
    path.Start(start);
    const double east[3] = {2, 0, 0}, north[3] = {0, 2, 0}, back[3] = {-2, 0, 0};
    path.Append(east);
    path.Append(north);
    path.Append(back);
    EXPECT_DOUBLE_EQ(path.Length(), 6);

    const double onNorth[3] = {12.01, 0.5, 0};
    EXPECT_NEAR(path.Locate(onNorth, 0.05), 2.5, 0.02);
    // The machine does not go back along a jog: what lies behind is not looked at.
    const double behind[3] = {10.5, 0, 0};
    EXPECT_LT(path.Locate(behind, 0.05), 0);
    const double off[3] = {13, 1, 0};
    EXPECT_LT(path.Locate(off, 0.05), 0) << "a position off the path was placed on it";

    // Half-way between a report before the corner and one after it, the
    // machine is at the corner, not on the chord between them.
    double at[3];
    path.PointAt(2.0, at);
    EXPECT_DOUBLE_EQ(at[0], 12);
    EXPECT_DOUBLE_EQ(at[1], 0);
    path.PointAt(4.5, at);
    EXPECT_DOUBLE_EQ(at[0], 11.5);
    EXPECT_DOUBLE_EQ(at[1], 2);
    path.PointAt(99, at); // held to the end
    EXPECT_DOUBLE_EQ(at[0], 10);
    EXPECT_DOUBLE_EQ(at[1], 2);
}
