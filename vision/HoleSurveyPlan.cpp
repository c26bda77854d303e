#include "vision/HoleSurveyPlan.h"

#include <algorithm>
#include <cmath>

#include <opencv2/imgproc.hpp>

#include "geometry/PartContours.h"

namespace {

// Of the picture's width and height, the share one stop moves on: a hole
// up to half the picture across lies whole in some picture, the margin and
// a camera turned a few degrees to the axes included.
constexpr double STEP_SHARE = 0.45;
constexpr int SAMPLES = 64;

} // namespace

std::vector<Coord2D> PlanSurveyStops(const std::vector<Coord2D>& part, double viewWidth, double viewHeight)
{
    std::vector<Coord2D> stops;
    if (part.size() < 3 || !(viewWidth > 0) || !(viewHeight > 0))
        return stops;
    double minX = part[0].x, maxX = minX, minY = part[0].y, maxY = minY;
    for (const Coord2D& p : part) {
        minX = std::min(minX, p.x);
        maxX = std::max(maxX, p.x);
        minY = std::min(minY, p.y);
        maxY = std::max(maxY, p.y);
    }
    const double step = STEP_SHARE * std::min(viewWidth, viewHeight);
    const int columns = std::max(1, static_cast<int>(std::ceil((maxX - minX) / step)));
    const int rows = std::max(1, static_cast<int>(std::ceil((maxY - minY) / step)));
    // The grid centred on the part.
    const double x0 = (minX + maxX) / 2 - (columns - 1) * step / 2;
    const double y0 = (minY + maxY) / 2 - (rows - 1) * step / 2;
    for (int r = 0; r < rows; ++r) {
        for (int k = 0; k < columns; ++k) {
            const int c = r % 2 == 0 ? k : columns - 1 - k;
            const Coord2D at(x0 + c * step, y0 + r * step);
            // A stop is needed where its share of the raster touches the
            // part: any of a few points over that cell inside it.
            bool needed = false;
            for (int i = -2; i <= 2 && !needed; ++i)
                for (int j = -2; j <= 2 && !needed; ++j)
                    needed = InsidePolygon(part, Coord2D(at.x + i * step / 4, at.y + j * step / 4));
            if (needed)
                stops.push_back(at);
        }
    }
    return stops;
}

std::vector<SeenRegion> BackgroundRegions(const cv::Mat& mask, int marginPx, double minAreaPx, double depthPx)
{
    std::vector<SeenRegion> regions;
    if (mask.empty())
        return regions;
    cv::Mat labels, stats, centroids;
    const cv::Mat background = mask != 0;
    const int count = cv::connectedComponentsWithStats(background, labels, stats, centroids, 4, CV_32S);
    const cv::Point2d centre(mask.cols / 2.0, mask.rows / 2.0);
    for (int label = 1; label < count; ++label) {
        const int area = stats.at<int>(label, cv::CC_STAT_AREA);
        if (area < minAreaPx)
            continue;
        const int x = stats.at<int>(label, cv::CC_STAT_LEFT), y = stats.at<int>(label, cv::CC_STAT_TOP);
        const int w = stats.at<int>(label, cv::CC_STAT_WIDTH), h = stats.at<int>(label, cv::CC_STAT_HEIGHT);
        SeenRegion region;
        region.areaPx = area;
        region.whole = x >= marginPx && y >= marginPx && x + w <= mask.cols - marginPx && y + h <= mask.rows - marginPx;
        region.middle = cv::Point2d(centroids.at<double>(label, 0), centroids.at<double>(label, 1));
        const cv::Mat inside = labels == label;
        std::vector<cv::Point> pixels;
        cv::findNonZero(inside, pixels);
        const size_t stride = std::max<size_t>(1, pixels.size() / SAMPLES);
        for (size_t i = 0; i < pixels.size(); i += stride)
            region.samples.push_back(pixels[i]);
        // Depth from the region's own edge, not from the picture's borders:
        // outside the picture counts as more of the region.
        cv::Mat padded;
        cv::copyMakeBorder(inside, padded, 1, 1, 1, 1, cv::BORDER_REPLICATE);
        cv::Mat depth;
        cv::distanceTransform(padded, depth, cv::DIST_L2, 3);
        double best = INFINITY;
        for (const cv::Point& p : pixels) {
            const float d = depth.at<float>(p.y + 1, p.x + 1);
            if (std::fabs(d - depthPx) > 1.0 || p.x < marginPx || p.y < marginPx || p.x >= mask.cols - marginPx ||
                p.y >= mask.rows - marginPx)
                continue;
            const double toCentre = std::hypot(p.x - centre.x, p.y - centre.y);
            if (toCentre < best) {
                best = toCentre;
                region.traceStart = p;
                region.hasTraceStart = true;
            }
        }
        regions.push_back(std::move(region));
    }
    return regions;
}
