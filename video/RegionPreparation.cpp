#include "video/RegionPreparation.h"

#include <opencv2/imgproc.hpp>

#include "video/FramePreparation.h"
#include "vision/CameraCalibration.h"

namespace {

constexpr int SAMPLE_ROWS = 4;

} // namespace

void RegionPreparation::Begin(const cv::Mat& newFrame, cv::Mat& greyOut, cv::Mat& maskOut, int colour,
                              int smoothingSetting, int brightnessOffset)
{
    frame = newFrame;
    grey = greyOut;
    mask = maskOut;
    sourceColour = colour;
    smoothing = smoothingSetting;
    prepared = cv::Rect();
    // Every fourth row, read in place: the mean moves by a fraction of a
    // grey level against the whole picture's, for a quarter of the work. The
    // blur leaves a picture's mean as it was.
    const cv::Mat sample(frame.rows / SAMPLE_ROWS, frame.cols, frame.type(), frame.data, frame.step * SAMPLE_ROWS);
    MakeGrey(sample, sampleGrey, sourceColour);
    threshold = MaskThreshold(calibration.MeanAfterLighting(sampleGrey), brightnessOffset);
}

void RegionPreparation::Prepare(const cv::Rect& asked)
{
    const cv::Rect whole(0, 0, frame.cols, frame.rows);
    cv::Rect region = asked & whole;
    if (region.empty() || (prepared & region) == region)
        return;
    if (!prepared.empty())
        region |= prepared;
    // The blur takes in the pixels its kernel reaches beyond the region:
    // the grey is made over those too, and blurred as a picture of its own
    // (so nothing outside it is read), which is exact inside the region.
    const int reach = BlurKernelSize(smoothing) / 2;
    const cv::Rect reached = cv::Rect(region.x - reach, region.y - reach, region.width + 2 * reach,
                                      region.height + 2 * reach) &
                             whole;
    cv::Mat greyReached = grey(reached);
    MakeGrey(frame(reached), greyReached, sourceColour);
    const int k = BlurKernelSize(smoothing);
    if (k > 1)
        cv::GaussianBlur(greyReached, greyReached, cv::Size(k, k), 0, 0, cv::BORDER_REFLECT_101 | cv::BORDER_ISOLATED);
    calibration.ApplyLightingIn(grey, region);
    cv::Mat maskRegion = mask(region);
    MakeMask(grey(region), maskRegion, threshold);
    prepared = region;
}

void RegionPreparation::PrepareWhole()
{
    Prepare(cv::Rect(0, 0, frame.cols, frame.rows));
}
