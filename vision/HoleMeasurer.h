// The image job that measures a hole from still pictures instead of tracing
// it: the background region under the picture's centre, enclosed by the part,
// is brought to the centre, and once the machine is at rest its edge is
// located to a fraction of a pixel in the grey picture (as a trace's edge
// points are) in a few frames, averaged, and recorded in machine coordinates
// as a closed, clockwise outline. With no motion there is no delay to get
// wrong, so it is as exact as the picture is.
#pragma once

#include <string>
#include <vector>

#include "vision/ImageProcessor.h"

class HoleMeasurer : public ImageProcessor
{
public:
    // Frames averaged at rest.
    static constexpr int FRAMES = 6;
    // Frames that must show the machine where it stays before they count.
    static constexpr int STILL_FRAMES = 3;
    // The hole must keep this far from the picture's borders.
    static constexpr int MARGIN_PX = 4;
    // A hole whose middle lies further than this from the picture's centre
    // is brought to the centre first, at most CENTRING_MOVES times.
    static constexpr double CENTRED_PX = 8;
    static constexpr int CENTRING_MOVES = 3;

    void Start(const cv::Mat& frame, PointData* outline, Machine* machine, CameraCalibration* calibration) override;
    void SetMachinePosition(const Coord2D& position, bool running) override;
    int Process(const cv::Mat& mask, int feedRate, bool running, int servoGain) override;
    void DrawOverlay(cv::Mat& display) override;
    void DrawLines(cv::Mat& display) override;
    bool OutlineBegun() const override { return false; }

    // What the hole under the centre of `mask` is: its edge's pixels in
    // picture coordinates, in order round it, and its middle. `why` says
    // what is wrong when there is none to measure.
    struct Region
    {
        std::vector<cv::Point> edge;
        Coord2D middle; // picture coordinates
    };
    bool FindHole(const cv::Mat& mask, Region& region, std::string& why) const;

private:
    enum class Step { Find, Measuring };
    int Fail(const std::string& why);
    void Restart();

    Step step = Step::Find;
    int moves = 0;
    // A centring move on its way: where it ends, and the frames it has taken.
    bool awaiting = false;
    Coord2D moveEnd;
    int awaitedFrames = 0;
    int stillFrames = 0;
    Coord2D lastPosition;
    bool hasLastPosition = false;
    // The edge measured, and the sums of the edge points each frame located.
    std::vector<cv::Point> edge;
    std::vector<Coord2D> sums;
    std::vector<int> counts;
    int framesMeasured = 0;
};
