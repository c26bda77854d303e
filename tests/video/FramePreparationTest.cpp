/*
 * Checks the steps from a camera frame to the picture on show: blur size, grey image, mask and
 * view. The images are one or two pixels high and wide, or a single row of four, so each expected
 * value can be worked out by hand. Frames arrive as blue, green, red, while the known view modes
 * give red, green, blue.
 */
#include <gtest/gtest.h>
#include <opencv2/imgproc.hpp>

#include "video/FramePreparation.h"

TEST(FramePreparation, KernelSizeFromSmoothing)
{
    // The pairs follow 2 * (smoothing / 4) + 1 in whole numbers: 7 gives 2 * 1 + 1 = 3 and 20
    // gives 2 * 5 + 1 = 11. The size is therefore odd, which gives the kernel a centre pixel.
    const int cases[][2] = {{0, 1}, {3, 1}, {4, 3}, {7, 3}, {20, 11}, {100, 51}};
    for (const auto& c : cases)
        EXPECT_EQ(BlurKernelSize(c[0]), c[1]) << "smoothing " << c[0];
}

TEST(FramePreparation, ThresholdSitsHalfwayAndSeparatesAboveIt)
{
    // The offset is added to the level: 127 - 50 = 77. A pixel has to lie above the threshold to
    // be set, so 78 turns white and 77 itself stays black.
    const int t = MaskThreshold(127, -50);
    EXPECT_EQ(t, 77);
    cv::Mat grey = (cv::Mat_<uchar>(1, 4) << 78, 77, 0, 255);
    cv::Mat mask;
    MakeMask(grey, mask, t);
    EXPECT_EQ(mask.at<uchar>(0, 0), 255);
    EXPECT_EQ(mask.at<uchar>(0, 1), 0);
    EXPECT_EQ(mask.at<uchar>(0, 2), 0);
    EXPECT_EQ(mask.at<uchar>(0, 3), 255);
    // Offsets that push the threshold out of range still give a mask.
    MakeMask(grey, mask, MaskThreshold(0, -200));
    // Even the pixel of value 0 counts as above this threshold; in the next case even 255 does
    // not.
    EXPECT_EQ(cv::countNonZero(mask), 4);
    MakeMask(grey, mask, MaskThreshold(255, 200));
    EXPECT_EQ(cv::countNonZero(mask), 0);
}

TEST(FramePreparation, GreyFromChannelOrConversion)
{
    cv::Mat frame(1, 1, CV_8UC3, cv::Scalar(10, 20, 30)); // blue, green, red
    cv::Mat grey;
    const int expected[] = {10, 20, 30};
    for (int c = 0; c < 3; ++c) {
        MakeGrey(frame, grey, c);
        EXPECT_EQ(grey.at<uchar>(0, 0), expected[c]);
    }
    // 3 and 7 name no channel of the frame, so both fall back to OpenCV's weighted conversion.
    MakeGrey(frame, grey, 3);
    cv::Mat reference;
    cv::cvtColor(frame, reference, cv::COLOR_BGR2GRAY);
    EXPECT_EQ(grey.at<uchar>(0, 0), reference.at<uchar>(0, 0));
    MakeGrey(frame, grey, 7);
    EXPECT_EQ(grey.at<uchar>(0, 0), reference.at<uchar>(0, 0));
}

TEST(FramePreparation, ViewModes)
{
    // A frame pixel stored blue-green-red as (60, 200, 30) is (30, 200, 60) in RGB.
    const cv::Mat bgr(1, 2, CV_8UC3, cv::Scalar(60, 200, 30));
    const cv::Mat grey = (cv::Mat_<uchar>(1, 2) << 90, 91);
    const cv::Mat mask = (cv::Mat_<uchar>(1, 2) << 0, 255);

    // The mixed view darkens what the mask leaves out by 50 per channel and stops at 0: (30, 200,
    // 60) becomes (0, 150, 10). Where the mask is set the pixel keeps its colour. Mode 9 is
    // unknown, and the frame comes through with its channels unswapped.
    struct Case
    {
        int mode;
        cv::Vec3b first, second;
    } cases[] = {
        {VIEW_ORIGINAL, {30, 200, 60}, {30, 200, 60}},
        {VIEW_PROCESSED, {90, 90, 90}, {91, 91, 91}},
        {VIEW_MASK, {0, 0, 0}, {255, 255, 255}},
        {VIEW_MIXED, {0, 150, 10}, {30, 200, 60}},
        {9, {60, 200, 30}, {60, 200, 30}},
    };
    for (const Case& c : cases) {
        // Into pixels already there, as the window's picture is, and into a
        // new picture.
        std::vector<cv::Vec3b> held(2, cv::Vec3b(7, 7, 7));
        // This Mat has no pixels of its own but points into held. If PrepareView allocated a new
        // image, the view would look right while held kept its sevens, which is what the check
        // after the loop catches.
        cv::Mat existing(1, 2, CV_8UC3, held.data()), fresh;
        for (cv::Mat* view : {&existing, &fresh}) {
            PrepareView(bgr, grey, mask, c.mode, *view);
            ASSERT_EQ(view->type(), CV_8UC3);
            EXPECT_EQ(view->at<cv::Vec3b>(0, 0), c.first) << "mode " << c.mode;
            EXPECT_EQ(view->at<cv::Vec3b>(0, 1), c.second) << "mode " << c.mode;
        }
        EXPECT_EQ(held[0], c.first) << "mode " << c.mode << ": not written into the pixels given";
    }
}
