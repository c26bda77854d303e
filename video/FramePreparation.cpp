/*
 * Provides the steps from a colour frame to a black and white mask: a grey image is extracted,
 * blurred in place and compared with a threshold. PrepareView then turns the frame or one of these
 * results into the picture to show.
 */
#include "video/FramePreparation.h"

#include <opencv2/imgproc.hpp>

int BlurKernelSize(int smoothing)
{
    // The size is odd for settings from 0 up, as GaussianBlur requires: 20 gives 2 * 5 + 1 = 11,
    // and 0 to 3 give 1, which BlurGrey skips as no blur.
    return 2 * (smoothing / 4) + 1;
}

void MakeGrey(const cv::Mat& frame, cv::Mat& grey, int sourceColour)
{
    if (sourceColour >= 0 && sourceColour <= 2)
        cv::extractChannel(frame, grey, sourceColour);
    else
        cv::cvtColor(frame, grey, cv::COLOR_BGR2GRAY);
}

void BlurGrey(cv::Mat& grey, int smoothing)
{
    const int k = BlurKernelSize(smoothing);
    if (k > 1)
        cv::GaussianBlur(grey, grey, cv::Size(k, k), 0);
}

int MaskThreshold(int meanGrey, int brightnessOffset)
{
    // A mean of 101 with an offset of 10 gives 228 / 2 + 10 = 124.
    return (meanGrey + 127) / 2 + brightnessOffset;
}

void MakeMask(const cv::Mat& grey, cv::Mat& mask, int threshold)
{
    cv::threshold(grey, mask, threshold, 255, cv::THRESH_BINARY);
}


void PrepareView(const cv::Mat& frame, const cv::Mat& grey, const cv::Mat& mask, int viewMode, cv::Mat& view)
{
    switch (viewMode) {
    case VIEW_ORIGINAL:
        cv::cvtColor(frame, view, cv::COLOR_BGR2RGB);
        break;
    case VIEW_PROCESSED:
        cv::cvtColor(grey, view, cv::COLOR_GRAY2RGB);
        break;
    case VIEW_MASK:
        cv::cvtColor(mask, view, cv::COLOR_GRAY2RGB);
        break;
    case VIEW_MIXED:
    {
        // Darken by 50 (saturating at 0) every pixel whose mask is below 128.
        cv::cvtColor(frame, view, cv::COLOR_BGR2RGB);
        cv::Mat part;
        // The comparison sets part to 255 where it holds, and subtract then changes only those
        // pixels of view.
        cv::compare(mask, 128, part, cv::CMP_LT);
        cv::subtract(view, cv::Scalar::all(50), view, part);
        break;
    }
    default:
        frame.copyTo(view);
        break;
    }
}
