#include "vision/EdgeProfile.h"

#include <algorithm>
#include <cmath>
#include <vector>

#include "vision/SubPixelEdge.h"

namespace {

constexpr double STEP = 0.5;
constexpr int ALONG = 2; // pixels either side along the edge
// Less difference than this between the two sides is no edge to judge.
constexpr double MIN_CONTRAST = 32.0;
// The mask's border may lie this far from `at` (it runs through whole
// pixels, and the edge is located within a pixel and a half of it).
constexpr double BORDER_SLACK = 2.0;
// Through any symmetric blur (a lens's, the sensor's) and a camera's
// sharpening, which overshoots both sides alike, one step stays point
// symmetric about its middle: u(c + t) + u(c - t) = 1, with u going from 0
// to 1 across it. A shelf or a rim breaks that symmetry by this share of the
// contrast or more (noise, smoothed, by a third of it at the least contrast).
constexpr double MAX_ASYMMETRY = 0.07;
constexpr double MIDDLE_ERROR = 0.5; // samples

// The profile at a fractional sample within it.
double At(const std::vector<double>& u, double k)
{
    const size_t i = std::min(static_cast<size_t>(k), u.size() - 2);
    const double f = k - static_cast<double>(i);
    return u[i] * (1 - f) + u[i + 1] * f;
}

} // namespace

EdgeSteps CountEdgeSteps(const cv::Mat& grey, const cv::Mat& mask, Coord2D at, Coord2D normal)
{
    const double length = std::hypot(normal.x, normal.y);
    if (grey.type() != CV_8UC1 || mask.type() != CV_8UC1 || mask.size() != grey.size() || !(length > 0))
        return EdgeSteps::UNKNOWN;
    const Coord2D unit(normal.x / length, normal.y / length);
    const double reach = PROFILE_REACH + ALONG + 1;
    if (at.x - reach < 0 || at.y - reach < 0 || at.x + reach > grey.cols - 2 || at.y + reach > grey.rows - 2)
        return EdgeSteps::UNKNOWN;
    const int half = static_cast<int>(PROFILE_REACH / STEP);
    std::vector<double> profile;
    int firstSide = -1;
    for (int k = -half; k <= half; ++k) {
        const double x = at.x + k * STEP * unit.x, y = at.y + k * STEP * unit.y;
        // Averaged over a few pixels along the edge, against the noise.
        double sum = 0;
        for (int a = -ALONG; a <= ALONG; ++a)
            sum += SampleBilinear(grey, x - a * unit.y, y + a * unit.x);
        profile.push_back(sum / (2 * ALONG + 1));
        // Past the border's slack, each side is all one side of the mask.
        if (std::fabs(k * STEP) < BORDER_SLACK)
            continue;
        const int side = mask.at<uchar>(static_cast<int>(std::lround(y)), static_cast<int>(std::lround(x))) != 0;
        if (k < 0 && firstSide < 0)
            firstSide = side;
        if ((k < 0) != (side == firstSide))
            return EdgeSteps::UNKNOWN; // another edge within reach, or none here
    }
    // Lightly smoothed against the sensor's noise.
    std::vector<double> u(profile.size());
    for (size_t k = 0; k < u.size(); ++k)
        u[k] = (profile[k > 0 ? k - 1 : k] + profile[k] + profile[std::min(k + 1, u.size() - 1)]) / 3;
    const double first = (u[0] + u[1] + u[2]) / 3;
    const double last = (u[u.size() - 1] + u[u.size() - 2] + u[u.size() - 3]) / 3;
    const double contrast = last - first;
    if (std::fabs(contrast) < MIN_CONTRAST)
        return EdgeSteps::UNKNOWN;
    for (double& v : u)
        v = (v - first) / contrast;

    // The step's middle: the centre of its slope.
    double weight = 0, moment = 0;
    for (size_t k = 1; k < u.size(); ++k) {
        const double slope = u[k] - u[k - 1];
        weight += slope;
        moment += slope * (static_cast<double>(k) - 0.5);
    }
    if (!(weight > 0.5))
        return EdgeSteps::UNKNOWN;
    const double middle = moment / weight;
    const double end = static_cast<double>(u.size() - 1);
    for (double t = 1; middle - t >= 0 && middle + t <= end; t += 1) {
        const double asymmetry = At(u, middle + t) + At(u, middle - t) - 1;
        // Where the ramp is steep, the middle's own error (noise, whole
        // grey levels) shows as asymmetry: allowed for, up to half a sample.
        auto slope = [&u, end](double k) {
            return std::fabs(At(u, std::min(end, k + 0.5)) - At(u, std::max(0.0, k - 0.5)));
        };
        if (std::fabs(asymmetry) > MAX_ASYMMETRY + MIDDLE_ERROR * (slope(middle + t) + slope(middle - t)))
            return EdgeSteps::TWO;
    }
    return EdgeSteps::ONE;
}
