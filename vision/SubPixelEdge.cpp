#include "vision/SubPixelEdge.h"

#include <algorithm>
#include <cmath>
#include <vector>

namespace {

// The profile is read this far either side of the point, and further by
// half the smoothing's kernel; its two ends give the levels on either side.
constexpr double REACH = 3.0;
constexpr double LEVEL_WIDTH = 1.0;
constexpr double STEP = 0.25;
// Less difference than this between the two sides is no edge to locate.
constexpr double MIN_CONTRAST = 16.0;
// An edge found further than this (and a quarter of the smoothing's kernel)
// from the mask's border is another edge.
constexpr double MAX_OFFSET = 1.5;
// A profile may go beyond its levels by this share of the contrast between
// them (a camera's sharpening rings a little), and by this much noise.
constexpr double MAX_OVERSHOOT = 0.15;
constexpr double NOISE_ALLOWANCE = 4.0;

} // namespace

double SampleBilinear(const cv::Mat& grey, double x, double y)
{
    const int x0 = static_cast<int>(std::floor(x)), y0 = static_cast<int>(std::floor(y));
    const double fx = x - x0, fy = y - y0;
    const uchar* top = grey.ptr<uchar>(y0) + x0;
    const uchar* bottom = grey.ptr<uchar>(y0 + 1) + x0;
    return (1 - fy) * ((1 - fx) * top[0] + fx * top[1]) + fy * ((1 - fx) * bottom[0] + fx * bottom[1]);
}

bool LocateEdgeCrossing(const cv::Mat& grey, Coord2D& at, Coord2D normal, int blurKernel, double curvature)
{
    const double length = std::hypot(normal.x, normal.y);
    if (grey.type() != CV_8UC1 || !(length > 0))
        return false;
    const Coord2D unit(normal.x / length, normal.y / length);
    const double widening = std::max(0, blurKernel) / 2.0;
    const int HALF = static_cast<int>((REACH + widening) / STEP), LEVEL = static_cast<int>(LEVEL_WIDTH / STEP);
    // Every sample, and the pixels right of and below it, in the picture.
    const double reach = (HALF + LEVEL) * STEP + 1;
    if (at.x - reach < 0 || at.y - reach < 0 || at.x + reach > grey.cols - 2 || at.y + reach > grey.rows - 2)
        return false;

    std::vector<double> profile(2 * (HALF + LEVEL) + 1);
    for (int k = -(HALF + LEVEL); k <= HALF + LEVEL; ++k)
        profile[k + HALF + LEVEL] = SampleBilinear(grey, at.x + k * STEP * unit.x, at.y + k * STEP * unit.y);
    double before = 0, after = 0;
    for (int k = 0; k <= LEVEL; ++k) {
        before += profile[k];
        after += profile[2 * (HALF + LEVEL) - k];
    }
    before /= LEVEL + 1;
    after /= LEVEL + 1;
    if (std::fabs(after - before) < MIN_CONTRAST)
        return false;
    // Across one edge, however blurred, the profile stays between its two
    // levels. Where it goes well beyond one, a level was read past another
    // edge (across a part's narrow tip, say) and the crossing would be
    // placed pixels off.
    const auto [lowest, highest] = std::minmax_element(profile.begin(), profile.end());
    const double overshoot = std::max(std::min(before, after) - *lowest, *highest - std::max(before, after));
    if (overshoot > MAX_OVERSHOOT * std::fabs(after - before) + NOISE_ALLOWANCE)
        return false;

    // Across a straight edge the picture goes from one level to the other
    // in a ramp however it was blurred: the stretch the first level covers
    // (the integral of its share) ends at the edge, wherever the ramp's
    // samples fall and without a threshold.
    double covered = 0;
    for (int k = LEVEL; k < LEVEL + 2 * HALF; ++k) {
        const double a = (profile[k] - after) / (before - after), b = (profile[k + 1] - after) / (before - after);
        covered += (a + b) / 2 * STEP;
    }
    double offset = covered - HALF * STEP;
    if (std::fabs(offset) > MAX_OFFSET + widening / 2)
        return false;
    // Smoothing draws a curved edge towards its centre of curvature by
    // sigma^2 / 2R (the picture's own blur of about a pixel moves it by
    // hundredths at the least): pushed back by as much. The kernel's sigma is
    // OpenCV's for a Gaussian given only its size.
    if (blurKernel > 1) {
        const double sigma = 0.3 * ((blurKernel - 1) * 0.5 - 1) + 0.8;
        offset -= sigma * sigma * curvature / 2;
    }
    at = Coord2D(at.x + offset * unit.x, at.y + offset * unit.y);
    return true;
}

double CurvatureThrough(const Coord2D& a, const Coord2D& p, const Coord2D& b)
{
    const Coord2D in = p - a, out = b - p, chord = b - a;
    const double lengths = in.Length() * out.Length() * chord.Length();
    return lengths > 0 ? 2 * (in.x * out.y - in.y * out.x) / lengths : 0.0;
}

bool LocateBoundaryEdge(const cv::Mat& grey, int blurKernel, const Coord2D& back, Coord2D& at, const Coord2D& on,
                        double curvature)
{
    // The left of the way the chain runs is where a positive curvature's
    // centre lies.
    const Coord2D along = on - back;
    return LocateEdgeCrossing(grey, at, Coord2D(-along.y, along.x), blurKernel, curvature);
}
