#include "video/RegionPreparation.h"

#include <gtest/gtest.h>
#include <opencv2/imgproc.hpp>

#include "video/FramePreparation.h"
#include "vision/CameraCalibration.h"

namespace {

// A frame with edges, noise and uneven light, as a camera gives.
cv::Mat Frame(int width, int height, unsigned seed)
{
    cv::Mat frame(height, width, CV_8UC3, cv::Scalar(210, 205, 200));
    cv::RNG rng(seed);
    for (int i = 0; i < 12; ++i)
        cv::circle(frame, cv::Point(rng.uniform(0, width), rng.uniform(0, height)), rng.uniform(5, width / 4),
                   cv::Scalar(rng.uniform(20, 80), rng.uniform(20, 80), rng.uniform(20, 80)), cv::FILLED,
                   cv::LINE_AA);
    cv::Mat noise(frame.size(), CV_8UC3);
    rng.fill(noise, cv::RNG::UNIFORM, 0, 12);
    return frame + noise;
}

void UnevenLight(CameraCalibration& calibration)
{
    int grid[LIGHTING_CELLS];
    for (int i = 0; i < LIGHTING_CELLS; ++i)
        grid[i] = 200 + (i * 37) % 56;
    calibration.SetLightingGrid(grid);
}

} // namespace

// Whatever region is asked for, at whatever smoothing, grey and mask there
// are what the whole picture's preparation makes there: the blur reaches
// into the frame beyond the region, and the picture's own borders are
// treated as the whole picture treats them.
TEST(RegionPreparation, ARegionIsMadeExactlyAsTheWholePictureIsThere)
{
    for (const cv::Size size : {cv::Size(160, 120), cv::Size(641, 479)}) {
        for (const int smoothing : {0, 8, 20, 40}) {
            const cv::Mat frame = Frame(size.width, size.height, static_cast<unsigned>(smoothing + size.width));
            CameraCalibration calibration;
            UnevenLight(calibration);
            // The whole picture, as a job that looks everywhere is given it.
            cv::Mat wholeGrey, wholeMask;
            MakeGrey(frame, wholeGrey, 3);
            BlurGrey(wholeGrey, smoothing);
            calibration.ApplyLighting(wholeGrey);

            cv::RNG rng(7);
            for (int trial = 0; trial < 25; ++trial) {
                cv::Mat grey(size, CV_8UC1, cv::Scalar(1)), mask(size, CV_8UC1, cv::Scalar(1));
                RegionPreparation regions(calibration);
                regions.Begin(frame, grey, mask, 3, smoothing, 0);
                MakeMask(wholeGrey, wholeMask, regions.Threshold());
                // Two regions, one often across a border of the picture.
                cv::Rect first(rng.uniform(-40, size.width), rng.uniform(-40, size.height), rng.uniform(1, 150),
                               rng.uniform(1, 150));
                cv::Rect second(rng.uniform(0, size.width), rng.uniform(0, size.height), rng.uniform(1, 60),
                                rng.uniform(1, 60));
                regions.Prepare(first);
                regions.Prepare(second);
                const cv::Rect made = regions.Prepared();
                const cv::Rect whole(0, 0, size.width, size.height);
                for (const cv::Rect& asked : {first & whole, second & whole}) {
                    if (asked.empty())
                        continue;
                    ASSERT_EQ(made & asked, asked);
                    EXPECT_EQ(cv::countNonZero(grey(asked) != wholeGrey(asked)), 0)
                        << size << " smoothing " << smoothing << " region " << asked;
                    EXPECT_EQ(cv::countNonZero(mask(asked) != wholeMask(asked)), 0)
                        << size << " smoothing " << smoothing << " region " << asked;
                }
                // Beyond what was made the mask keeps what it held: nothing
                // else of the picture was worked on.
                if (made.x > 0)
                    EXPECT_EQ(mask.at<uchar>(made.y, made.x - 1), 1);
                EXPECT_EQ(cv::countNonZero(mask == 1), size.area() - made.area());
            }
        }
    }
}

// The threshold comes from a sample of the picture: within a grey level of
// the whole picture's mean after lighting.
TEST(RegionPreparation, TheThresholdFollowsTheWholePicturesMean)
{
    for (unsigned seed = 1; seed <= 20; ++seed) {
        const cv::Mat frame = Frame(640 + static_cast<int>(seed), 480 - static_cast<int>(seed), seed);
        CameraCalibration calibration;
        UnevenLight(calibration);
        cv::Mat wholeGrey;
        MakeGrey(frame, wholeGrey, 3);
        BlurGrey(wholeGrey, 20);
        const int mean = calibration.ApplyLighting(wholeGrey);
        cv::Mat grey(frame.size(), CV_8UC1), mask(frame.size(), CV_8UC1);
        RegionPreparation regions(calibration);
        regions.Begin(frame, grey, mask, 3, 20, 5);
        EXPECT_LE(std::abs(regions.Threshold() - MaskThreshold(mean, 5)), 1) << seed;
    }
}
