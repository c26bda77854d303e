// Where "Find holes" looks and what it makes of a picture.
#include <algorithm>
#include <cmath>
#include <random>

#include <gtest/gtest.h>
#include <opencv2/imgproc.hpp>

#include "geometry/PartContours.h"
#include "vision/HoleSurveyPlan.h"

TEST(HoleSurveyPlan, EveryHoleUpToHalfAPictureAcrossLiesWholeInOnePicture)
{
    // An L-shaped part, and pictures 80 x 60 units.
    const std::vector<Coord2D> part = {Coord2D(0, 0),     Coord2D(200, 0),   Coord2D(200, 60),
                                       Coord2D(70, 60),   Coord2D(70, 150), Coord2D(0, 150)};
    const double w = 80, h = 60;
    const std::vector<Coord2D> stops = PlanSurveyStops(part, w, h);
    ASSERT_FALSE(stops.empty());
    // No stop is wasted far outside the part's inside.
    for (const Coord2D& s : stops)
        EXPECT_TRUE(s.x > -w / 2 && s.x < 200 + w / 2 && s.y > -h / 2 && s.y < 150 + h / 2);
    EXPECT_FALSE(std::any_of(stops.begin(), stops.end(), [](const Coord2D& s) { return s.x > 110 && s.y > 100; }))
        << "the L's empty corner needs no picture";
    // A hole 28 units across (less than half of 60, margins and a turned
    // camera aside) anywhere inside the part lies whole in some picture.
    std::mt19937 random(7);
    std::uniform_real_distribution<double> x(0, 200), y(0, 150);
    const double across = 28, side = 14 / std::cos(8 * M_PI / 180) + 1; // half, turned 8 degrees, a margin
    for (int n = 0; n < 2000; ++n) {
        const Coord2D c(x(random), y(random));
        if (!InsidePolygon(part, c))
            continue;
        const bool whole = std::any_of(stops.begin(), stops.end(), [&](const Coord2D& s) {
            return std::fabs(c.x - s.x) + side <= w / 2 && std::fabs(c.y - s.y) + side <= h / 2;
        });
        ASSERT_TRUE(whole) << "a hole " << across << " across at " << c.x << ", " << c.y << " is never whole";
    }
    EXPECT_TRUE(PlanSurveyStops({}, w, h).empty());
    EXPECT_TRUE(PlanSurveyStops(part, 0, h).empty());
}

TEST(HoleSurveyPlan, APictureShowsWholeRegionsCutRegionsAndNoSpecks)
{
    cv::Mat mask(240, 320, CV_8UC1, cv::Scalar(0)); // all part
    cv::circle(mask, cv::Point(100, 120), 30, cv::Scalar(255), cv::FILLED); // a hole in the picture
    cv::rectangle(mask, cv::Rect(250, 60, 70, 120), cv::Scalar(255), cv::FILLED); // cut by the right border
    cv::circle(mask, cv::Point(40, 40), 2, cv::Scalar(255), cv::FILLED);        // a speck
    const std::vector<SeenRegion> regions = BackgroundRegions(mask, 4, 100, 10);
    ASSERT_EQ(regions.size(), 2u);
    const SeenRegion& hole = regions[0].whole ? regions[0] : regions[1];
    const SeenRegion& cut = regions[0].whole ? regions[1] : regions[0];
    ASSERT_TRUE(hole.whole);
    EXPECT_FALSE(cut.whole);
    EXPECT_NEAR(hole.middle.x, 100, 0.5);
    EXPECT_NEAR(hole.middle.y, 120, 0.5);
    EXPECT_NEAR(hole.areaPx, M_PI * 900, 150);
    EXPECT_FALSE(hole.samples.empty());
    // The cut region's trace starts 10 pixels inside its own edge, the
    // picture's border being no edge, nearest the picture's centre.
    ASSERT_TRUE(cut.hasTraceStart);
    EXPECT_NEAR(cut.traceStart.x, 260, 1.5);
    EXPECT_NEAR(cut.traceStart.y, 120, 20);
}
