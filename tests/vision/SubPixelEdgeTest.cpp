#include <cmath>
#include <vector>

#include <gtest/gtest.h>
#include <opencv2/imgproc.hpp>

#include "vision/SubPixelEdge.h"

namespace {

constexpr int SIZE = 64;
constexpr int SUPERSAMPLE = 64;

// A picture whose pixels hold the share of their area where `inside` holds,
// from `outsideGrey` (none) to `insideGrey` (all), as a camera sees an edge.
template <class Inside>
cv::Mat Render(Inside inside, double insideGrey, double outsideGrey, int blurKernel)
{
    cv::Mat grey(SIZE, SIZE, CV_8UC1);
    for (int y = 0; y < SIZE; ++y) {
        for (int x = 0; x < SIZE; ++x) {
            int covered = 0;
            for (int i = 0; i < SUPERSAMPLE; ++i)
                for (int j = 0; j < SUPERSAMPLE; ++j)
                    covered += inside(x - 0.5 + (i + 0.5) / SUPERSAMPLE, y - 0.5 + (j + 0.5) / SUPERSAMPLE);
            const double share = static_cast<double>(covered) / (SUPERSAMPLE * SUPERSAMPLE);
            grey.at<uchar>(y, x) = cv::saturate_cast<uchar>(outsideGrey + share * (insideGrey - outsideGrey));
        }
    }
    if (blurKernel > 1)
        cv::GaussianBlur(grey, grey, cv::Size(blurKernel, blurKernel), 0);
    return grey;
}

TEST(SubPixelEdge, FindsAStraightEdgeWithinAFewHundredthsOfAPixel)
{
    // The edge is the line through (32 + shift, 32) at `degrees` from the y
    // axis; the point starts on the pixel centre the mask's border would
    // give, inside the part, and the normal is the one a traced boundary's
    // neighbours give, a few degrees off.
    const struct
    {
        double degrees, shift;
        double part, background;
        int blur;
        double normalError;
    } cases[] = {
        {0, 0.30, 60, 200, 1, 0},       {0, 0.85, 60, 200, 1, 0},      {17, 0.5, 60, 200, 1, 8},
        {45, 0.1, 60, 200, 5, -10},     {63, 0.7, 200, 60, 1, 5},      {90, 0.45, 30, 120, 7, 0},
        {120, 0.2, 180, 40, 3, -6},     {200, 0.65, 60, 200, 5, 12},
    };
    for (const auto& c : cases) {
        const double a = c.degrees * M_PI / 180;
        const Coord2D n(std::cos(a), -std::sin(a)); // from the part to the background
        const Coord2D on(32 + c.shift, 32);
        auto distance = [&](double x, double y) { return (x - on.x) * n.x + (y - on.y) * n.y; };
        const cv::Mat grey = Render([&](double x, double y) { return distance(x, y) < 0; }, c.part, c.background,
                                    c.blur);
        // The part pixel next to the edge, as a mask's border holds it.
        Coord2D at(std::round(on.x - 0.6 * n.x), std::round(on.y - 0.6 * n.y));
        const double e = c.normalError * M_PI / 180;
        const Coord2D normal(n.x * std::cos(e) - n.y * std::sin(e), n.x * std::sin(e) + n.y * std::cos(e));
        ASSERT_TRUE(LocateEdgeCrossing(grey, at, normal, c.blur, 0)) << c.degrees;
        EXPECT_NEAR(distance(at.x, at.y), 0.0, 0.03) << c.degrees << " degrees, shift " << c.shift << ", blur " << c.blur;
    }
}

TEST(SubPixelEdge, ACircleIsNeitherShrunkNorGrownByItsBlur)
{
    // A small round part, smoothed as far as the smoothing control goes in
    // practice, would be found up to 0.12 pixels inside its true radius
    // (sigma^2 / 2R) were the curvature not allowed for.
    const double radius = 12.3;
    for (const int blur : {1, 5, 9}) {
        const cv::Mat grey = Render([&](double x, double y) { return std::hypot(x - 31.7, y - 32.2) < radius; },
                                    40, 210, blur);
        double sum = 0, worst = 0;
        const int points = 36;
        for (int i = 0; i < points; ++i) {
            const double a = i * 2 * M_PI / points;
            const Coord2D n(std::cos(a), std::sin(a));
            Coord2D at(std::round(31.7 + (radius - 0.7) * n.x), std::round(32.2 + (radius - 0.7) * n.y));
            ASSERT_TRUE(LocateEdgeCrossing(grey, at, n, blur, -1 / radius)) << i;
            const double error = std::hypot(at.x - 31.7, at.y - 32.2) - radius;
            sum += error;
            worst = std::max(worst, std::fabs(error));
        }
        EXPECT_LT(std::fabs(sum / points), 0.03) << "blur " << blur;
        EXPECT_LT(worst, 0.08) << "blur " << blur;
    }
}

TEST(SubPixelEdge, AnEdgeWithAnotherWithinTheProfilesReachIsNeverPlacedOffIt)
{
    // A part's narrow arm, or near its tip, both edges in one profile under
    // heavy smoothing: the level read at the profile's far end is the other
    // side's background, not the part's. The edge is left at the mask's
    // border, or found within a pixel; never put pixels off it.
    for (const int blur : {5, 9, 11}) {
        for (const double width : {3.0, 5.0, 7.0, 9.0, 12.0}) {
            const double left = 30.3, right = left + width;
            const cv::Mat grey = Render([&](double x, double) { return x > left && x < right; }, 50, 210, blur);
            Coord2D at(std::round(right - 0.6), 32);
            LocateEdgeCrossing(grey, at, Coord2D(1, 0), blur, 0);
            EXPECT_LT(std::fabs(at.x - right), 1.0) << "blur " << blur << ", arm " << width << " px wide";
        }
    }
}

TEST(SubPixelEdge, AFaintEdgeOrOneAtThePicturesBorderIsLeftAsItIs)
{
    const cv::Mat faint = Render([](double x, double) { return x < 32.4; }, 100, 110, 1);
    Coord2D at(32, 20);
    EXPECT_FALSE(LocateEdgeCrossing(faint, at, Coord2D(1, 0), 1, 0));
    EXPECT_EQ(at.x, 32);

    const cv::Mat strong = Render([](double x, double) { return x < 3.4; }, 60, 200, 1);
    at = Coord2D(3, 20);
    EXPECT_FALSE(LocateEdgeCrossing(strong, at, Coord2D(1, 0), 1, 0)) << "the profile would leave the picture";
    EXPECT_EQ(at.x, 3);
    EXPECT_FALSE(LocateEdgeCrossing(strong, at, Coord2D(0, 0), 1, 0)) << "no direction";
}

} // namespace
