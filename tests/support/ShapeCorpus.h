// Parts nobody tuned the program for: each seed draws one shape (a star
// polygon, a thin bar, a notched plate or a smooth blob, 3 to 200 units
// across), a camera truth and a side to start from, so that any shape of a
// corpus run can be run again alone from its seed.
#pragma once

#include <string>
#include <vector>

#include <opencv2/core.hpp>

namespace corpus {

using Polygon = std::vector<cv::Point2d>;

struct CameraTruth
{
    double angleDegrees, pixelsPerUnit, latencyMs, fps, noise;
};

struct Shape
{
    unsigned seed = 0;
    std::string kind;    // "star", "bar", "notched plate", "blob"
    Polygon outline;     // counter-clockwise, machine units, around (0, 0)
    double across = 0;   // the larger side of its bounding box
    CameraTruth truth{};
    cv::Point2d start;   // on the table, up to a unit off the edge
    std::string side;    // where the start lies: "left", "above", ...
};

Shape Generate(unsigned seed);

// The smallest upright box round a polygon.
cv::Rect2d Bounds(const Polygon& p);
double Perimeter(const Polygon& p);

// A star polygon with `points` tips; thin bars with round or square ends and
// an optional neck; a plate with notches; a blob of a few Fourier terms.
Polygon Star(int points, double outer, double inner, double turn);
Polygon Bar(double length, double width, bool roundEnds, double neck);
Polygon NotchedPlate(double width, double height, const std::vector<double>& notches, double depth);
Polygon Blob(double radius, const std::vector<double>& amplitudes, const std::vector<double>& phases);

} // namespace corpus
