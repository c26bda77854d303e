#include "video/VirtualScene.h"

#include <algorithm>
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

// cv::fillPoly fills every pixel whose centre lies within half a pixel of the
// polygon, so a shape drawn as given comes out half a fine pixel larger all
// round (an eighth of a scene pixel at four-fold supersampling, enough to put
// every traced outline visibly outside its true edge). The polygon is drawn
// moved inwards by that half pixel: each vertex moves along the mitre of its
// two edges' inward normals.
std::vector<cv::Point2d> InsetByHalfAPixel(const std::vector<cv::Point2d>& polygon)
{
    const size_t n = polygon.size();
    double twiceArea = 0;
    for (size_t i = 0; i < n; ++i) {
        const cv::Point2d& a = polygon[i];
        const cv::Point2d& b = polygon[(i + 1) % n];
        twiceArea += a.x * b.y - b.x * a.y;
    }
    // With a positive shoelace sum the inside lies to the (-dy, dx) side of
    // every edge, whichever way the rows run.
    const double side = twiceArea >= 0 ? 1 : -1;
    auto inwardNormal = [&](const cv::Point2d& from, const cv::Point2d& to) {
        const cv::Point2d d = to - from;
        const double length = std::hypot(d.x, d.y);
        return length > 0 ? cv::Point2d(-d.y, d.x) * (side / length) : cv::Point2d();
    };
    std::vector<cv::Point2d> inset;
    inset.reserve(n);
    for (size_t i = 0; i < n; ++i) {
        const cv::Point2d n1 = inwardNormal(polygon[(i + n - 1) % n], polygon[i]);
        const cv::Point2d n2 = inwardNormal(polygon[i], polygon[(i + 1) % n]);
        // n1 + n2 over 1 + cos(turn) reaches both edges' offset lines; a
        // vertex where the outline doubles back moves by its normal alone.
        const double along = 1 + n1.dot(n2);
        const cv::Point2d mitre = along > 0.1 ? (n1 + n2) * (1 / along) : n2;
        inset.push_back(polygon[i] + mitre * 0.5);
    }
    return inset;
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
                                double left, double right, double bottom, double top, double ppu,
                                const std::vector<std::vector<cv::Point2d>>& holes)
{
    // Drawn at four times the resolution and averaged down, so the edges are
    // anti-aliased as a camera would see them.
    const double fine = ppu * SUPERSAMPLE;
    const int cols = static_cast<int>((right - left) * ppu);
    const int rows = static_cast<int>((top - bottom) * ppu);
    cv::Mat big(rows * SUPERSAMPLE, cols * SUPERSAMPLE, CV_8UC1, cv::Scalar(SCENE_TABLE_GREY));
    constexpr int SHIFT = 4;
    // pixel centres: machine x maps to (x - left) * fine - 0.5
    auto toFine = [&](double x, double y) { return cv::Point2d((x - left) * fine - 0.5, (top - y) * fine - 0.5); };
    auto fixedPoint = [](const cv::Point2d& p) {
        return cv::Point(cvRound(p.x * (1 << SHIFT)), cvRound(p.y * (1 << SHIFT)));
    };
    auto fill = [&](const std::vector<std::vector<cv::Point2d>>& shapes, unsigned char grey) {
        std::vector<std::vector<cv::Point>> polygons;
        for (const auto& shape : shapes) {
            std::vector<cv::Point2d> fineShape;
            for (const cv::Point2d& p : shape)
                fineShape.push_back(toFine(p.x, p.y));
            polygons.emplace_back();
            for (const cv::Point2d& p : InsetByHalfAPixel(fineShape))
                polygons.back().push_back(fixedPoint(p));
        }
        cv::fillPoly(big, polygons, cv::Scalar(grey), cv::LINE_8, SHIFT);
    };
    fill(parts, SCENE_PART_GREY);
    if (!holes.empty())
        fill(holes, SCENE_TABLE_GREY);
    // The marks as fine polygons too: cv::circle grows a disc by its own,
    // different fraction of a pixel.
    std::vector<std::vector<cv::Point2d>> discs;
    for (const Disc& mark : marks) {
        discs.emplace_back();
        for (int i = 0; i < 720; ++i) {
            const double a = 2 * M_PI * i / 720;
            discs.back().emplace_back(mark.centre.x + mark.diameter / 2 * std::cos(a),
                                      mark.centre.y + mark.diameter / 2 * std::sin(a));
        }
    }
    fill(discs, 20);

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

namespace {

// Where the parts are: darker than halfway between table and part.
cv::Mat PartMask(const cv::Mat& image)
{
    cv::Mat grey, mask;
    cv::cvtColor(image, grey, cv::COLOR_BGR2GRAY);
    cv::threshold(grey, mask, (SCENE_TABLE_GREY + SCENE_PART_GREY) / 2, 255, cv::THRESH_BINARY_INV);
    return mask;
}

} // namespace

void VirtualScene::AddShadow(cv::Point2d offset, double softness, double depth)
{
    const cv::Mat parts = PartMask(image);
    // The parts' shape moved by the offset (rows run towards -Y) and
    // softened: how much of the light each point of the table loses.
    cv::Mat shadow;
    const cv::Mat shift = (cv::Mat_<double>(2, 3) << 1, 0, offset.x * pixelsPerUnit, 0, 1, -offset.y * pixelsPerUnit);
    cv::warpAffine(parts, shadow, shift, parts.size());
    shadow.convertTo(shadow, CV_32F, std::clamp(depth, 0.0, 1.0) / 255.0);
    if (softness > 0)
        cv::GaussianBlur(shadow, shadow, cv::Size(), softness * pixelsPerUnit);
    cv::Mat lit;
    image.convertTo(lit, CV_32FC3);
    for (int i = 0; i < lit.rows; ++i) {
        cv::Vec3f* row = lit.ptr<cv::Vec3f>(i);
        const float* loss = shadow.ptr<float>(i);
        const uchar* part = parts.ptr<uchar>(i);
        for (int j = 0; j < lit.cols; ++j)
            if (part[j] == 0)
                row[j] *= 1.0f - loss[j];
    }
    lit.convertTo(image, CV_8UC3);
}

void VirtualScene::AddRim(double width, unsigned char grey)
{
    // The part's pixels within the width of its edge catch the light.
    const cv::Mat parts = PartMask(image);
    cv::Mat inside;
    cv::distanceTransform(parts, inside, cv::DIST_L2, 3);
    const float reach = static_cast<float>(width * pixelsPerUnit);
    for (int i = 0; i < image.rows; ++i) {
        cv::Vec3b* row = image.ptr<cv::Vec3b>(i);
        const float* d = inside.ptr<float>(i);
        for (int j = 0; j < image.cols; ++j)
            if (d[j] > 0 && d[j] <= reach)
                row[j] = cv::Vec3b(grey, grey, grey);
    }
}
