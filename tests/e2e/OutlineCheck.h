// Reads a traced DXF back and measures how closely its outline follows the
// true edge of the part.
#pragma once

#include <string>
#include <vector>

#include <opencv2/core.hpp>

using Polygon = std::vector<cv::Point2d>;

std::vector<Polygon> ReadDxfPolylines(const std::string& path);
double Area(const Polygon& p);

struct Deviation
{
    double max = 0, mean = 0;
};

// Distances from points along the traced polygon to the true edge.
Deviation Measure(const Polygon& traced, const Polygon& truth);

// Checks a traced DXF the way the tracing tests do: one closed polyline
// within the accuracy bounds (relaxed in sanitized builds, which run
// several times slower), that a strict DXF reader opens and audits.
void ExpectTracedOutline(const std::string& dxf, const Polygon& truth, const std::string& name,
                         double pixelsPerUnit = 8);
