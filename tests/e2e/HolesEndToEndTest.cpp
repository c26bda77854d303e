// An unattended trace of a plate with holes, run as a user starts it with
// --holes: the DXF holds the plate's outline counter-clockwise and every
// hole clockwise, each on its true edge, whether it was measured from still
// pictures (it fits in one) or traced (it does not).
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include <gtest/gtest.h>
#include <opencv2/imgcodecs.hpp>

#include "tests/e2e/EndToEnd.h"
#include "tests/e2e/OutlineCheck.h"
#include "tests/support/ShapeCorpus.h"
#include "video/VirtualScene.h"

namespace {

Polygon Circle(double radius, double cx, double cy)
{
    Polygon p;
    for (int i = 0; i < 720; ++i)
        p.emplace_back(cx + radius * std::cos(i * M_PI / 360), cy + radius * std::sin(i * M_PI / 360));
    return p;
}

Polygon Moved(Polygon p, double dx, double dy)
{
    for (cv::Point2d& q : p)
        q += cv::Point2d(dx, dy);
    return p;
}

Polygon Rectangle(double x0, double y0, double x1, double y1)
{
    return {{x0, y0}, {x1, y0}, {x1, y1}, {x0, y1}};
}

} // namespace

TEST(HolesEndToEnd, APlateIsSavedWithEveryHoleMeasuredOrTracedOnItsTrueEdge)
{
#if defined(TRACEWISE_SANITIZED)
    GTEST_SKIP() << "the survey's code paths run in the thread tests of the sanitized builds";
#endif
    const double px = 8; // the virtual camera's default
    const Polygon plate = Rectangle(-100, -70, 100, 70);
    struct Hole
    {
        const char* name;
        Polygon edge;
    };
    // A round hole, a slot and a small hole that fit in a picture, and one
    // larger than the picture (80 x 60 units), which is traced.
    const std::vector<Hole> holes = {
        {"round hole", Circle(12, -60, 35)},
        {"slot", Moved(corpus::Bar(30, 8, true, 0), 0, 45)},
        {"small hole", Circle(3, 60, 45)},
        {"hole larger than the picture", Rectangle(-55, -58, 55, 5)},
    };
    std::vector<std::vector<cv::Point2d>> cut;
    for (const Hole& h : holes)
        cut.push_back(h.edge);
    const VirtualScene scene = VirtualScene::Draw({plate}, {}, -130, 130, -100, 100, 10, cut);
    const std::string picture = "/tmp/tracewise-scene-holed-plate.png";
    cv::imwrite(picture, scene.image);
    // Calibrated as the built-in scene measures it (its figures are the
    // camera's truth), as a user calibrates once and then traces.
    const std::string calibrated = "[Calibration]\nAngle=0.0523598776\nScale=8\nDelay=100\n";
    const std::vector<ProgramRun> runs =
        RunPrograms({{"--simulate", "--auto-trace", "plate.dxf", "--holes", "--timeout", "900", "--scene", picture,
                      "--scene-ppu", "10", "--start", "-101,0"}},
                    {calibrated});
    ASSERT_EQ(runs[0].status, 0) << runs[0].output;
    const std::string dxf = runs[0].home + "/plate.dxf";
    const std::vector<Polygon> contours = ReadDxfPolylines(dxf);
    ASSERT_EQ(contours.size(), 1 + holes.size()) << runs[0].output;
    EXPECT_GT(SignedArea(contours[0]), 0) << "the plate's outline runs counter-clockwise";
    EXPECT_LT(Measure(contours[0], plate).max * px, 1.0);
    for (const Hole& hole : holes) {
        SCOPED_TRACE(hole.name);
        // The contour that lies round the hole's centre.
        const cv::Point2d centre = Centroid(hole.edge);
        const Polygon* found = nullptr;
        for (size_t i = 1; i < contours.size(); ++i) {
            if (cv::norm(Centroid(contours[i]) - centre) * px < 2)
                found = &contours[i];
        }
        ASSERT_NE(found, nullptr) << "no contour round it";
        EXPECT_LT(SignedArea(*found), 0) << "a hole runs clockwise";
        const Deviation d = Measure(*found, hole.edge);
        const double area = std::fabs(SignedArea(*found)) / std::fabs(SignedArea(hole.edge)) - 1;
        std::printf("%s: max %.2f px, mean %.2f px, area %+.2f %%, centre off by %.2f px\n", hole.name, d.max * px,
                    d.mean * px, area * 100, cv::norm(Centroid(*found) - centre) * px);
        EXPECT_LT(d.max * px, 1.0);
        EXPECT_LT(d.mean * px, 0.3);
        EXPECT_LT(cv::norm(Centroid(*found) - centre) * px, 0.5);
    }
    EXPECT_EQ(std::system(("/usr/bin/python3 " TRACEWISE_SOURCE "/tests/e2e/check_dxf.py " + dxf + " 5").c_str()), 0);
}
