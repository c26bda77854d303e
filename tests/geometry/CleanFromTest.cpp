/*
 * Checks how a dense run of points is thinned to the few vertices its shape needs, together with
 * the tolerance and the segment distance used for such work. The cleaning tests build a source
 * outline of points along straight lines, clean it into a second PointData and compare what is
 * left. Two of them also count the log line that gives the sizes before and after, and the last
 * two pass a progress object that records positions or stops the work.
 */
#include <cmath>

#include <gtest/gtest.h>

#include "tests/support/LogCapture.h"
#include "geometry/PointData.h"

namespace {

void Fill(PointData& data, const std::vector<Coord2D>& points, bool closed = false)
{
    for (const Coord2D& p : points)
        data.Append(p);
    data.closed = closed;
}

std::vector<Coord2D> Points(const PointData& data)
{
    std::vector<Coord2D> out;
    for (int i = 0; i < data.GetCount(); ++i)
        out.push_back(*data.GetPoint(i));
    return out;
}

// The size check comes first because a failed ASSERT leaves this helper, which keeps the loop from
// indexing past the shorter list. It does not end the calling test.
void ExpectPoints(const PointData& data, const std::vector<Coord2D>& expected)
{
    const auto got = Points(data);
    ASSERT_EQ(got.size(), expected.size());
    for (size_t i = 0; i < got.size(); ++i) {
        EXPECT_NEAR(got[i].x, expected[i].x, 1e-9) << i;
        EXPECT_NEAR(got[i].y, expected[i].y, 1e-9) << i;
    }
}

// Records progress positions and cancels at a chosen one.
class Progress : public CleanupProgress
{
public:
    bool Update(int position) override
    {
        // Recorded before the answer is given, so the position that cancels is in the list too.
        positions.push_back(position);
        return position < cancelAt;
    }
    std::vector<int> positions;
    // Positions from this value up cancel, so the default must stay above the whole progress scale
    // for a run to finish.
    int cancelAt = 1000;
};

} // namespace

TEST(KeepTolerance, TheUsersOwnOrHalfACameraPixel)
{
    const struct
    {
        // The automatic tolerance is half a pixel divided by the scale: 0.5 / 8 = 0.0625 and 0.5 /
        // 10 = 0.05.
        double chosen, pixelsPerUnit, expected;
    } cases[] = {
        {0.02, 8, 0.02},                 // the user's own
        {0, 8, 0.0625},                  // automatic: half a pixel at the calibrated scale
        {-1, 10, 0.05},                  // unusable choices are automatic
        {std::nan(""), 10, 0.05},
        {HUGE_VAL, 10, 0.05},
        {0, 0, PointData::KEEP_TOLERANCE_PX}, // no scale: a pixel a unit
    };
    for (const auto& c : cases)
        EXPECT_DOUBLE_EQ(KeepTolerance(c.chosen, c.pixelsPerUnit), c.expected) << c.chosen << " " << c.pixelsPerUnit;
}

TEST(DistanceToSegment, EndsAndInterior)
{
    // A segment of no length counts as a point: from (1, 1) to (4, 5) is 3 across and 4 up, so 5.
    EXPECT_DOUBLE_EQ(DistanceToSegment({1, 1}, {1, 1}, {4, 5}), 5);
    EXPECT_DOUBLE_EQ(DistanceToSegment({0, 0}, {10, 0}, {13, 4}), 5); // beyond b
    EXPECT_DOUBLE_EQ(DistanceToSegment({0, 0}, {10, 0}, {-3, -4}), 5);
    EXPECT_DOUBLE_EQ(DistanceToSegment({0, 0}, {10, 0}, {4, 2}), 2);
}

TEST(CleanFrom, StraightRunKeepsItsEnds)
{
    LogCapture log;
    PointData source, result;
    for (int i = 0; i <= 20; ++i)
        source.Append(Coord2D(i, 0));
    ASSERT_TRUE(result.CleanFrom(source, 0.5));
    ExpectPoints(result, {{0, 0}, {20, 0}});
    EXPECT_EQ(log.Count("21 points optimised down to 2 points"), 1);
}

TEST(CleanFrom, AnLKeepsItsCorner)
{
    PointData source, result;
    for (int i = 0; i <= 10; ++i)
        source.Append(Coord2D(i, 0));
    // Starts at 1 because the first run already ended on the corner (10, 0).
    for (int i = 1; i <= 10; ++i)
        source.Append(Coord2D(10, i));
    ASSERT_TRUE(result.CleanFrom(source, 0.5));
    ExpectPoints(result, {{0, 0}, {10, 0}, {10, 10}});
    EXPECT_TRUE(result.bulges.empty());
}

TEST(CleanFrom, SquareIsCutWhereItComesBackAndCarriesTheClosedFlag)
{
    LogCapture log;
    PointData source, result;
    std::vector<Coord2D> square;
    for (int x = 0; x <= 9; ++x)
        square.emplace_back(x, 0);
    for (int y = 0; y <= 9; ++y)
        square.emplace_back(10, y);
    for (int x = 10; x >= 1; --x)
        square.emplace_back(x, 10);
    // Runs past the start at (0, 0) down to y = -2, so the path overlaps its own beginning.
    for (int y = 10; y >= -2; --y)
        square.emplace_back(0, y);
    ASSERT_EQ(square.size(), 43u);
    Fill(source, square, true);
    ASSERT_TRUE(result.CleanFrom(source, 0.5));
    // One vertex a corner, starting where the fit's first side ended.
    ExpectPoints(result, {{10, 0}, {10, 10}, {0, 10}, {0, 0}});
    EXPECT_TRUE(result.closed);
    EXPECT_EQ(log.Count("39 points optimised down to 4 points"), 1);
}

TEST(CleanFrom, ShortOutlinesShowProgressWithinTheScale)
{
    // Lengths from the bare minimum of two points upwards, since few points must still map onto
    // the fixed progress scale.
    for (int n : {2, 5, 19, 20, 39, 400}) {
        PointData source, result;
        for (int i = 0; i < n; ++i)
            source.Append(Coord2D(i, (i % 3) * 2.0)); // a zigzag keeps many anchors
        Progress progress;
        ASSERT_TRUE(result.CleanFrom(source, 0.1, &progress)) << n;
        ASSERT_FALSE(progress.positions.empty()) << n;
        for (int p : progress.positions) {
            EXPECT_GE(p, 0) << n;
            EXPECT_LE(p, CLEANUP_PROGRESS_MAXIMUM) << n;
        }
        // The same points with or without progress.
        PointData plain;
        ASSERT_TRUE(plain.CleanFrom(source, 0.1));
        EXPECT_EQ(plain.GetCount(), result.GetCount()) << n;
    }
}

TEST(CleanFrom, CancellingReturnsFalse)
{
    PointData source, result;
    for (int i = 0; i < 400; ++i)
        source.Append(Coord2D(i, (i % 3) * 2.0));
    Progress progress;
    progress.cancelAt = 5;
    EXPECT_FALSE(result.CleanFrom(source, 0.1, &progress));
    // Holds only if position 5 is reported and nothing more is reported after the refusal.
    EXPECT_EQ(progress.positions.back(), 5);
}
