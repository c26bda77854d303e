#include "video/VirtualScene.h"

#include <cmath>
#include <vector>

#include <opencv2/imgcodecs.hpp>
#include <opencv2/imgproc.hpp>

namespace {

// Extent of the built-in scene in machine units.
constexpr double SCENE_LEFT = -60, SCENE_RIGHT = 60, SCENE_TOP = 40, SCENE_BOTTOM = -320;
constexpr double MARK_X = 0, MARK_Y = -300, MARK_DIAMETER = 4;
constexpr double BUILT_IN_PPU = 10;
constexpr int SUPERSAMPLE = 4;

// The part's outline in machine units, counter-clockwise: a slab with a notch
// cut into its top edge and a round right end.
std::vector<cv::Point2d> PartOutline()
{
    std::vector<cv::Point2d> points = {{-30, -20}, {15, -20}};
    for (int i = 1; i < 60; ++i) {
        const double a = -M_PI / 2 + M_PI * i / 60.0;
        points.emplace_back(15 + 20 * std::cos(a), 20 * std::sin(a));
    }
    points.insert(points.end(), {{15, 20}, {-5, 20}, {-5, 8}, {-15, 8}, {-15, 20}, {-30, 20}});
    return points;
}

} // namespace

cv::Point2d VirtualScene::ToPicture(double x, double y) const
{
    return {origin.x + x * pixelsPerUnit, origin.y - y * pixelsPerUnit};
}

cv::Point2d VirtualScene::BuiltInMark()
{
    return {MARK_X, MARK_Y};
}

cv::Point2d VirtualScene::BuiltInStart()
{
    return {-31, 0};
}

std::vector<cv::Point2d> VirtualScene::BuiltInPartOutline()
{
    return PartOutline();
}

VirtualScene VirtualScene::BuiltIn()
{
    return Draw({PartOutline()}, {{{MARK_X, MARK_Y}, MARK_DIAMETER}}, SCENE_LEFT, SCENE_RIGHT, SCENE_BOTTOM,
                SCENE_TOP, BUILT_IN_PPU);
}

VirtualScene VirtualScene::Draw(const std::vector<std::vector<cv::Point2d>>& parts, const std::vector<Disc>& marks,
                                double left, double right, double bottom, double top, double ppu)
{
    // Drawn at four times the resolution and averaged down, so the edges are
    // anti-aliased as a camera would see them.
    const double fine = ppu * SUPERSAMPLE;
    const int cols = static_cast<int>((right - left) * ppu);
    const int rows = static_cast<int>((top - bottom) * ppu);
    cv::Mat big(rows * SUPERSAMPLE, cols * SUPERSAMPLE, CV_8UC1, cv::Scalar(SCENE_TABLE_GREY));
    constexpr int SHIFT = 4;
    auto toFine = [&](double x, double y) {
        // pixel centres: machine x maps to (x - left) * fine - 0.5
        return cv::Point(cvRound(((x - left) * fine - 0.5) * (1 << SHIFT)),
                         cvRound(((top - y) * fine - 0.5) * (1 << SHIFT)));
    };
    std::vector<std::vector<cv::Point>> polygons;
    for (const auto& part : parts) {
        polygons.emplace_back();
        for (const cv::Point2d& p : part)
            polygons.back().push_back(toFine(p.x, p.y));
    }
    cv::fillPoly(big, polygons, cv::Scalar(SCENE_PART_GREY), cv::LINE_8, SHIFT);
    for (const Disc& mark : marks)
        cv::circle(big, toFine(mark.centre.x, mark.centre.y), cvRound(mark.diameter / 2 * fine * (1 << SHIFT)),
                   cv::Scalar(20), cv::FILLED, cv::LINE_8, SHIFT);

    cv::Mat grey;
    cv::resize(big, grey, cv::Size(cols, rows), 0, 0, cv::INTER_AREA);
    VirtualScene scene;
    cv::cvtColor(grey, scene.image, cv::COLOR_GRAY2BGR);
    scene.pixelsPerUnit = ppu;
    scene.origin = cv::Point2d((0 - left) * ppu - 0.5, top * ppu - 0.5);
    scene.background = cv::Scalar(SCENE_TABLE_GREY, SCENE_TABLE_GREY, SCENE_TABLE_GREY);
    return scene;
}

bool VirtualScene::Load(const std::string& path, double pixelsPerUnit, VirtualScene& scene,
                        std::string& error)
{
    if (!(pixelsPerUnit > 0) || !std::isfinite(pixelsPerUnit)) {
        error = "the scene's pixels per unit must be a positive number";
        return false;
    }
    cv::Mat image;
    try {
        image = cv::imread(path, cv::IMREAD_COLOR);
    } catch (const cv::Exception& e) {
        error = e.what();
        return false;
    }
    if (image.empty()) {
        error = "cannot read the scene picture " + path;
        return false;
    }
    scene.image = image;
    scene.pixelsPerUnit = pixelsPerUnit;
    scene.origin = cv::Point2d((image.cols - 1) / 2.0, (image.rows - 1) / 2.0);
    // The table colour continues beyond the picture: take the top-left pixel.
    const cv::Vec3b corner = image.at<cv::Vec3b>(0, 0);
    scene.background = cv::Scalar(corner[0], corner[1], corner[2]);
    return true;
}
