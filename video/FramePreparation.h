// The per-frame image preparation of the video thread: grey image, blur,
// mask and the picture shown in each view mode.
#pragma once

#include <opencv2/core.hpp>

enum ViewMode
{
    VIEW_ORIGINAL = 0,
    VIEW_PROCESSED = 1,
    VIEW_MASK = 2,
    VIEW_MIXED = 3,
};

// Side of the square Gaussian kernel for a smoothing setting.
int BlurKernelSize(int smoothing);

// sourceColour 0, 1, 2 takes the blue, green or red channel; anything else
// the grey-level conversion.
void MakeGrey(const cv::Mat& frame, cv::Mat& grey, int sourceColour);
void BlurGrey(cv::Mat& grey, int smoothing);

// Halfway between the corrected mean and 127, moved by the brightness offset.
int MaskThreshold(int meanGrey, int brightnessOffset);
// 255 where grey is above the threshold, 0 elsewhere.
void MakeMask(const cv::Mat& grey, cv::Mat& mask, int threshold);

// Makes the red-green-blue picture of the view mode from the blue-green-red
// frame into view, which may already hold pixels of the frame's size to be
// written over (the window's picture, so nothing is copied twice).
void PrepareView(const cv::Mat& frame, const cv::Mat& grey, const cv::Mat& mask, int viewMode, cv::Mat& view);
