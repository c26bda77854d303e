#include "vision/EdgeProfile.h"

#include <cmath>
#include <functional>
#include <ostream>
#include <random>
#include <string>

#include <gtest/gtest.h>
#include <opencv2/imgproc.hpp>

namespace {

// A picture whose every row is `light` of the column's distance from an
// upright edge at column 40 (negative on the part's side), seen through a
// lens of blur `sigma` with sensor noise; and its mask, the part 0.
struct EdgePicture
{
    cv::Mat grey, mask;
};

EdgePicture Picture(const std::function<double(double)>& light, double sigma, double noise = 0, double sharpen = 0)
{
    cv::Mat scene(64, 80, CV_32F);
    for (int y = 0; y < scene.rows; ++y)
        for (int x = 0; x < scene.cols; ++x)
            scene.at<float>(y, x) = static_cast<float>(light(x - 40 + 0.5));
    if (sigma > 0)
        cv::GaussianBlur(scene, scene, cv::Size(), sigma);
    if (sharpen > 0) { // a camera's unsharp mask: halos on both sides
        cv::Mat soft;
        cv::GaussianBlur(scene, soft, cv::Size(), 1.5);
        scene = scene + sharpen * (scene - soft);
    }
    std::mt19937 random(7);
    std::normal_distribution<float> sensor(0, static_cast<float>(noise));
    for (int y = 0; y < scene.rows; ++y)
        for (int x = 0; x < scene.cols; ++x)
            scene.at<float>(y, x) += noise > 0 ? sensor(random) : 0.0f;
    EdgePicture p;
    scene.convertTo(p.grey, CV_8U);
    p.mask = p.grey > 125; // background bright
    return p;
}

double Step(double d, double part, double table)
{
    return d < 0 ? part : table;
}

} // namespace

void PrintTo(EdgeSteps steps, std::ostream* out)
{
    *out << (steps == EdgeSteps::ONE ? "one step" : steps == EdgeSteps::TWO ? "two steps" : "unknown");
}

TEST(EdgeProfile, TellsOneStepFromAShadowsShelfOrARim)
{
    const struct
    {
        std::string name;
        std::function<double(double)> light;
        double sigma, noise, sharpen;
        EdgeSteps expected;
    } cases[] = {
        {"sharp edge", [](double d) { return Step(d, 50, 200); }, 0.7, 0, 0, EdgeSteps::ONE},
        {"lens blur 2 px, noise 3", [](double d) { return Step(d, 50, 200); }, 2, 3, 0, EdgeSteps::ONE},
        {"lens blur 3 px", [](double d) { return Step(d, 50, 200); }, 3, 0, 0, EdgeSteps::ONE},
        {"sharpened by the camera", [](double d) { return Step(d, 50, 200); }, 0.8, 2, 0.8, EdgeSteps::ONE},
        {"bright on the left, dark on the right", [](double d) { return Step(-d, 200, 50); }, 1, 2, 0, EdgeSteps::ONE},
        // The table darkened by 45 % next to the part, fading over 5 px.
        {"soft shadow",
         [](double d) { return d < 0 ? 50 : 200 * (1 - 0.45 * std::exp(-d * d / 50)); }, 1, 2, 0, EdgeSteps::TWO},
        // A bevel 2 px wide along the part's edge, brighter than the table.
        {"bright rim", [](double d) { return d < -2 ? 50 : d < 0 ? 240 : 200; }, 1, 2, 0, EdgeSteps::TWO},
        {"too faint", [](double d) { return Step(d, 110, 135); }, 1, 0, 0, EdgeSteps::UNKNOWN},
        // A slot 6 px wide: the table ends again within reach.
        {"another edge near", [](double d) { return d < 0 || d > 6 ? 50 : 200; }, 1, 0, 0, EdgeSteps::UNKNOWN},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const EdgePicture p = Picture(c.light, c.sigma, c.noise, c.sharpen);
        // Along several rows, either way across the edge, from the mask's
        // border pixel as the tracer has it (where the mask's threshold
        // meets the shelf or the rim, not where the part ends).
        for (int y = 20; y <= 44; y += 4) {
            int border = 20;
            while (border < 60 && p.mask.at<uchar>(y, border) == p.mask.at<uchar>(y, border + 1))
                ++border;
            for (const double way : {1.0, -1.0})
                EXPECT_EQ(CountEdgeSteps(p.grey, p.mask, Coord2D(border, y), Coord2D(way, 0)), c.expected)
                    << "row " << y << ", way " << way;
        }
    }
}

TEST(EdgeProfile, NearThePicturesBorderOrWithNoDirectionIsUnknown)
{
    const EdgePicture p = Picture([](double d) { return Step(d, 50, 200); }, 1);
    EXPECT_EQ(CountEdgeSteps(p.grey, p.mask, Coord2D(40, 5), Coord2D(0, 1)), EdgeSteps::UNKNOWN);
    EXPECT_EQ(CountEdgeSteps(p.grey, p.mask, Coord2D(40, 24), Coord2D(0, 0)), EdgeSteps::UNKNOWN);
    EXPECT_EQ(CountEdgeSteps(p.grey, p.mask, Coord2D(40, 24), Coord2D(1, 0.1)), EdgeSteps::ONE);
}
