// One frame's grey picture and mask made only where a job looks, at full
// resolution: a job that traces an edge looks at a few hundred pixels
// around its tracked point, whatever the picture's size. Each region asked
// for is made exactly as the whole picture would be there (the blur reaches
// across the region's border into the frame); the rest of the picture keeps
// what it held. The mask's threshold comes from the whole picture's mean
// after lighting correction, estimated from every fourth row.
#pragma once

#include <opencv2/core.hpp>

class CameraCalibration;

class RegionPreparation
{
public:
    explicit RegionPreparation(CameraCalibration& calibration) : calibration(calibration) {}

    // A new frame into grey and mask (both of its size, one channel):
    // nothing of it is made yet but the threshold.
    void Begin(const cv::Mat& frame, cv::Mat& grey, cv::Mat& mask, int sourceColour, int smoothing,
               int brightnessOffset);
    // Makes grey and mask exact within the region (clipped to the picture).
    void Prepare(const cv::Rect& region);
    void PrepareWhole();
    int Threshold() const { return threshold; }
    // The part of the picture made so far.
    cv::Rect Prepared() const { return prepared; }

private:
    CameraCalibration& calibration;
    cv::Mat frame;
    cv::Mat grey;
    cv::Mat mask;
    cv::Mat sampleGrey;
    int sourceColour = 3;
    int smoothing = 0;
    int threshold = 0;
    cv::Rect prepared;
};
