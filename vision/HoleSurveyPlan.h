// Where "Find holes" looks, and what it makes of a picture: the stops of a
// raster over a part, each picture overlapping the next by more than half,
// so that every hole up to half a picture across lies whole in one of them;
// and the background regions of a picture, whole or cut by its borders.
#pragma once

#include <vector>

#include <opencv2/core.hpp>

#include "util/Coord2D.h"

// Stops (machine coordinates) at which the camera, seeing viewWidth x
// viewHeight machine units, has looked at every point of the part outline's
// inside. Row by row, every other row the other way.
std::vector<Coord2D> PlanSurveyStops(const std::vector<Coord2D>& part, double viewWidth, double viewHeight);

struct SeenRegion
{
    // Clear of the picture's borders by the margin: the whole region is in
    // the picture.
    bool whole = false;
    double areaPx = 0;
    cv::Point2d middle; // picture coordinates
    // A few of its pixels spread over it, to tell whether it lies in a part.
    std::vector<cv::Point> samples;
    // A point inside it `depthPx` from its edge, nearest the picture's
    // centre, where a trace of its edge can start; none when it is too
    // narrow for that.
    bool hasTraceStart = false;
    cv::Point traceStart;
};

// The background regions (mask not 0) of the picture at least minAreaPx
// large.
std::vector<SeenRegion> BackgroundRegions(const cv::Mat& mask, int marginPx, double minAreaPx, double depthPx);
