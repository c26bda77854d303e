// Reads a traced DXF back and measures how closely its outline follows the
// true edge of the part.
#pragma once

#include <string>
#include <vector>

#include <opencv2/core.hpp>

using Polygon = std::vector<cv::Point2d>;

std::vector<Polygon> ReadDxfPolylines(const std::string& path);
double Area(const Polygon& p);
// Positive for a polygon that runs counter-clockwise.
double SignedArea(const Polygon& p);
cv::Point2d Centroid(const Polygon& p);

struct Deviation
{
    double max = 0, mean = 0, min = 1e300;
};

// Distances from points along the traced polygon to the true edge.
Deviation Measure(const Polygon& traced, const Polygon& truth);

// How the traced run kept time: in lockstep on simulated time, or on the
// wall clock (hardware links, --real-time).
enum class Pacing
{
    Lockstep,
    WallClock
};

// Checks a traced DXF the way the tracing tests do: one closed polyline
// within the accuracy bounds, that a strict DXF reader opens and audits. A
// run on the wall clock in a sanitized build, which runs several times
// slower and so moves the servo's timing, gets relaxed bounds.
void ExpectTracedOutline(const std::string& dxf, const Polygon& truth, const std::string& name,
                         double pixelsPerUnit = 8, Pacing pacing = Pacing::WallClock);
