/*
 * Reads the polylines of a DXF file back as polygons and judges them against a known true shape.
 * Arcs are flattened into points while reading, so the distance and area code deals with straight
 * segments only. Every polygon is taken as closed: its last point joins the first, which is not
 * repeated. ExpectTracedOutline goes the whole way, from the file through deviation and area to
 * limits that depend on the pacing and the build. Lengths stay in drawing units until they are
 * multiplied by pixelsPerUnit.
 */
#include "tests/e2e/OutlineCheck.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <fstream>

#include <gtest/gtest.h>

#include "geometry/OutlineFit.h"

namespace {

double SegmentDistance(cv::Point2d a, cv::Point2d b, cv::Point2d p)
{
    const cv::Point2d d = b - a;
    const double l = d.dot(d);
    // Clamping keeps the nearest point on the segment. From (0,0) to (10,0), the point (13,4)
    // gives t = 1.3, cut to 1, and so a distance of 5 from the end. A segment of no length counts
    // as its start point, which avoids dividing by zero.
    const double t = l == 0 ? 0 : std::clamp((p - a).dot(d) / l, 0.0, 1.0);
    return cv::norm(p - (a + t * d));
}

double BoundaryDistance(const Polygon& shape, cv::Point2d p)
{
    double best = 1e300;
    for (size_t i = 0; i < shape.size(); ++i)
        best = std::min(best, SegmentDistance(shape[i], shape[(i + 1) % shape.size()], p));
    return best;
}

} // namespace

std::vector<Polygon> ReadDxfPolylines(const std::string& path)
{
    std::ifstream in(path);
    std::vector<std::string> lines;
    for (std::string line; std::getline(in, line);)
        lines.push_back(line);
    // Vertices with the bulge of the segment each starts, per polyline.
    struct Read
    {
        std::vector<Coord2D> vertices;
        std::vector<double> bulges;
    };
    std::vector<Read> read;
    // DXF puts a group code on one line and its value on the next. The codes are compared as text
    // with their leading blank, so " 10" matches and "10" does not.
    for (size_t i = 0; i + 1 < lines.size(); ++i) {
        if (lines[i] == "POLYLINE") {
            read.emplace_back();
        } else if (lines[i] == " 10" && !read.empty() && i + 3 < lines.size() && lines[i + 2] == " 20") {
            read.back().vertices.emplace_back(std::stod(lines[i + 1]), std::stod(lines[i + 3]));
            read.back().bulges.push_back(0.0);
        } else if (lines[i] == " 42" && !read.empty() && !read.back().bulges.empty()) {
            // The bulge comes after the coordinates of its vertex, so it replaces the zero stored
            // with the latest one.
            read.back().bulges.back() = std::stod(lines[i + 1]);
        }
    }
    // Arcs become points every 0.05 units along them.
    std::vector<Polygon> polylines;
    for (const Read& r : read) {
        polylines.emplace_back();
        const size_t n = r.vertices.size();
        for (size_t i = 0; i < n; ++i) {
            const Coord2D& a = r.vertices[i];
            const Coord2D& b = r.vertices[(i + 1) % n];
            // A straight segment needs only its start point. An arc 1.02 units long gets 20 steps,
            // and a tiny one still gets 2, so that it keeps a point off its chord.
            const int steps = r.bulges[i] == 0 ? 1 : std::max(2, static_cast<int>(SegmentLength(a, b, r.bulges[i]) / 0.05));
            for (int k = 0; k < steps; ++k) {
                const Coord2D p = PointOnSegment(a, b, r.bulges[i], static_cast<double>(k) / steps);
                polylines.back().emplace_back(p.x, p.y);
            }
        }
    }
    return polylines;
}

// Positive for a counter-clockwise polygon, negative for a clockwise one. The corners (0,0),
// (2,0), (2,1), (0,1) add up to 4, which gives an area of 2.
double SignedArea(const Polygon& p)
{
    double twice = 0;
    for (size_t i = 0; i < p.size(); ++i) {
        const cv::Point2d& a = p[i];
        const cv::Point2d& b = p[(i + 1) % p.size()];
        twice += a.x * b.y - b.x * a.y;
    }
    return twice / 2;
}

double Area(const Polygon& p)
{
    return std::fabs(SignedArea(p));
}

// Works for either direction, since the sign of the area cancels in the division. The polygon must
// enclose some area, as that is the divisor.
cv::Point2d Centroid(const Polygon& p)
{
    double twice = 0, cx = 0, cy = 0;
    for (size_t i = 0; i < p.size(); ++i) {
        const cv::Point2d& u = p[i];
        const cv::Point2d& v = p[(i + 1) % p.size()];
        const double cross = u.x * v.y - v.x * u.y;
        twice += cross;
        cx += (u.x + v.x) * cross;
        cy += (u.y + v.y) * cross;
    }
    return {cx / (3 * twice), cy / (3 * twice)};
}

// Samples the traced line about every 0.05 units and takes the distance to the true edge. It looks
// in this direction only: a part of the truth that the trace leaves out shows up in the area, not
// here.
Deviation Measure(const Polygon& traced, const Polygon& truth)
{
    Deviation d;
    double sum = 0;
    int samples = 0;
    for (size_t i = 0; i < traced.size(); ++i) {
        const cv::Point2d a = traced[i], b = traced[(i + 1) % traced.size()];
        // The end point is left to the next segment, so corners are not counted twice.
        const int steps = std::max(1, static_cast<int>(cv::norm(b - a) / 0.05));
        for (int k = 0; k < steps; ++k) {
            const double dist = BoundaryDistance(truth, a + (b - a) * (static_cast<double>(k) / steps));
            d.max = std::max(d.max, dist);
            d.min = std::min(d.min, dist);
            sum += dist;
            ++samples;
        }
    }
    // Without samples the mean is huge, so an empty trace cannot pass a limit on it.
    d.mean = samples > 0 ? sum / samples : 1e300;
    return d;
}


void ExpectTracedOutline(const std::string& dxf, const Polygon& truth, const std::string& name, double pixelsPerUnit,
                         Pacing pacing)
{
    const auto polylines = ReadDxfPolylines(dxf);
    // Returns from the function on failure, so the access to the first polyline below is valid.
    ASSERT_EQ(polylines.size(), 1u) << name;
    const Polygon& traced = polylines[0];
    const Deviation d = Measure(traced, truth);
    const double areaError = Area(traced) / Area(truth) - 1;
    std::printf("%s: %zu points along the outline, max deviation %.2f px, mean %.2f px, area %+.2f %%\n", name.c_str(),
                traced.size(), d.max * pixelsPerUnit, d.mean * pixelsPerUnit, areaError * 100);
#ifdef TRACEWISE_SANITIZED
    // Only a sanitized build on the wall clock gets the wide limits; in lockstep even that build
    // must meet the strict ones.
    const bool relaxed = pacing == Pacing::WallClock;
#else
    const bool relaxed = false;
#endif
    if (relaxed) {
        EXPECT_LE(d.max * pixelsPerUnit, 8.0) << name;
        EXPECT_LT(std::fabs(areaError), 0.05) << name;
    } else if (pacing == Pacing::Lockstep) {
        // What the simulated machine promises: within a camera pixel.
        EXPECT_LE(d.max * pixelsPerUnit, 1.0) << name;
        EXPECT_LT(d.mean * pixelsPerUnit, 0.3) << name;
        // A truth of 2000 square units traced as 2005 is off by 0.0025 and passes; 2007 gives
        // 0.0035 and fails.
        EXPECT_LT(std::fabs(areaError), 0.003) << name;
    } else {
        EXPECT_LE(d.max * pixelsPerUnit, 4.0) << name;
        EXPECT_LT(d.mean * pixelsPerUnit, 1.5) << name;
        EXPECT_LT(std::fabs(areaError), 0.03) << name;
    }
    // A strict, widely used reader opens and audits the file.
    EXPECT_EQ(std::system(("/usr/bin/python3 " + std::string(TRACEWISE_SOURCE) + "/tests/e2e/check_dxf.py " + dxf).c_str()),
              0)
        << name;
}
