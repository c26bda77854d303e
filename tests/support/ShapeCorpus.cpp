/*
 * Builds closed polygons and, from a seed, a complete test case around one of them. The generator
 * picks a kind, builds its outline with one of the shape functions, centres it, and only then
 * measures it and places the start, because the ray that finds the edge begins at the origin. The
 * last point of a polygon joins the first without being repeated. Every random value comes from
 * one generator in a fixed order, so adding, removing or moving a draw changes the shapes that
 * existing seeds give.
 */
#include "tests/support/ShapeCorpus.h"

#include <algorithm>
#include <cmath>
#include <random>

namespace corpus {

namespace {

// Appends steps + 1 points, both ends included, so a caller need not add the corners where the arc
// meets straight sides.
void Arc(Polygon& p, cv::Point2d centre, double radius, double from, double to, int steps)
{
    for (int i = 0; i <= steps; ++i) {
        const double a = from + (to - from) * i / steps;
        p.emplace_back(centre.x + radius * std::cos(a), centre.y + radius * std::sin(a));
    }
}

// Where the ray from the origin in direction d leaves the polygon for good.
double FarthestCrossing(const Polygon& p, cv::Point2d d)
{
    // Solves t * d = a + u * (b - a) for each edge; t is a distance because d has length 1. For
    // the edge (1, -1) to (1, 1) and d = (1, 0), cross is 2, t is 1 and u is 0.5. Edges parallel
    // to the ray are skipped, and 0 comes back when nothing is crossed.
    double farthest = 0;
    for (size_t i = 0; i < p.size(); ++i) {
        const cv::Point2d a = p[i], b = p[(i + 1) % p.size()];
        const cv::Point2d e = b - a;
        const double cross = d.x * e.y - d.y * e.x;
        if (std::fabs(cross) < 1e-12)
            continue;
        const double t = (a.x * e.y - a.y * e.x) / cross; // along the ray
        const double u = (a.x * d.y - a.y * d.x) / cross; // along the edge
        if (t > 0 && u >= 0 && u <= 1)
            farthest = std::max(farthest, t);
    }
    return farthest;
}

// Moves the middle of the bounding box, not the centre of area, to the origin.
void Centre(Polygon& p)
{
    const cv::Rect2d box = Bounds(p);
    const cv::Point2d mid(box.x + box.width / 2, box.y + box.height / 2);
    for (cv::Point2d& q : p)
        q -= mid;
}

Polygon Rotated(const Polygon& p, double angle)
{
    Polygon r;
    const double c = std::cos(angle), s = std::sin(angle);
    for (const cv::Point2d& q : p)
        r.emplace_back(c * q.x - s * q.y, s * q.x + c * q.y);
    return r;
}

} // namespace

cv::Rect2d Bounds(const Polygon& p)
{
    double minX = 1e300, maxX = -1e300, minY = 1e300, maxY = -1e300;
    for (const cv::Point2d& q : p) {
        minX = std::min(minX, q.x);
        maxX = std::max(maxX, q.x);
        minY = std::min(minY, q.y);
        maxY = std::max(maxY, q.y);
    }
    return cv::Rect2d(minX, minY, maxX - minX, maxY - minY);
}

double Perimeter(const Polygon& p)
{
    double length = 0;
    for (size_t i = 0; i < p.size(); ++i)
        length += cv::norm(p[(i + 1) % p.size()] - p[i]);
    return length;
}

// Tips and inner corners alternate, starting with a tip at angle `turn`; five tips make ten points
// 36 degrees apart.
Polygon Star(int points, double outer, double inner, double turn)
{
    Polygon p;
    for (int i = 0; i < 2 * points; ++i) {
        const double r = i % 2 == 0 ? outer : inner;
        const double a = turn + M_PI * i / points;
        p.emplace_back(r * std::cos(a), r * std::sin(a));
    }
    return p;
}

Polygon Bar(double length, double width, bool roundEnds, double neck)
{
    const double h = width / 2;
    // Round ends need length greater than width, since each takes half the width off the straight
    // part.
    const double straight = roundEnds ? length - width : length; // between the ends' centres
    const double x = straight / 2;
    Polygon p;
    // Bottom side left to right, with the neck's V in its middle.
    p.emplace_back(-x, -h);
    // The two Vs leave a waist of width - 2 * neck, so neck must stay below half the width: width
    // 2 with neck 0.5 leaves 1.
    if (neck > 0) {
        p.emplace_back(-neck, -h);
        p.emplace_back(0, -h + neck);
        p.emplace_back(neck, -h);
    }
    if (roundEnds) {
        Arc(p, {x, 0}, h, -M_PI / 2, M_PI / 2, 24);
    } else {
        p.emplace_back(x, -h);
        p.emplace_back(x, h);
    }
    if (neck > 0) {
        p.emplace_back(neck, h);
        p.emplace_back(0, h - neck);
        p.emplace_back(-neck, h);
    }
    if (roundEnds) {
        Arc(p, {-x, 0}, h, M_PI / 2, 3 * M_PI / 2, 24);
        p.pop_back(); // the first point again
    } else {
        p.emplace_back(-x, h);
    }
    return p;
}

Polygon NotchedPlate(double width, double height, const std::vector<double>& notches, double depth)
{
    // Square notches of side `depth` into the bottom side (even entries) and
    // the top side (odd entries), at those fractions of the width.
    const double w = width / 2, h = height / 2, half = depth / 2;
    // Fractions 0 and 1 put a notch's centre one depth in from the corners. With width 20 and
    // depth 2, fraction 0 gives -8, a notch from -9 to -7, and 0.5 gives 0.
    std::vector<double> bottom, top;
    for (size_t i = 0; i < notches.size(); ++i)
        (i % 2 == 0 ? bottom : top).push_back(-w + depth + notches[i] * (width - 2 * depth));
    // The outline runs along the bottom to the right and back along the top to the left, so each
    // list is sorted in its walking direction; otherwise the outline would double back on itself.
    std::sort(bottom.begin(), bottom.end());
    std::sort(top.begin(), top.end(), std::greater<double>());
    Polygon p{{-w, -h}};
    for (double x : bottom) {
        p.emplace_back(x - half, -h);
        p.emplace_back(x - half, -h + depth);
        p.emplace_back(x + half, -h + depth);
        p.emplace_back(x + half, -h);
    }
    p.emplace_back(w, -h);
    p.emplace_back(w, h);
    for (double x : top) {
        p.emplace_back(x + half, h);
        p.emplace_back(x + half, h - depth);
        p.emplace_back(x - half, h - depth);
        p.emplace_back(x - half, h);
    }
    p.emplace_back(-w, h);
    return p;
}

// The radius varies by cosines of 2, 3, 4 and so on waves per turn; whole numbers of waves make
// the curve close. There must be a phase for each amplitude, and amplitudes adding up to less than
// 1 keep the radius positive.
Polygon Blob(double radius, const std::vector<double>& amplitudes, const std::vector<double>& phases)
{
    Polygon p;
    const int n = 720;
    for (int i = 0; i < n; ++i) {
        const double a = 2 * M_PI * i / n;
        double r = 1;
        for (size_t k = 0; k < amplitudes.size(); ++k)
            r += amplitudes[k] * std::cos((k + 2) * a + phases[k]);
        p.emplace_back(radius * r * std::cos(a), radius * r * std::sin(a));
    }
    return p;
}

Shape Generate(unsigned seed)
{
    // The multiplier is odd, so different seeds stay different after the 32-bit wrap-around.
    std::mt19937 random(seed * 2654435761u + 12345u);
    auto uniform = [&random](double a, double b) { return std::uniform_real_distribution<double>(a, b)(random); };
    Shape shape;
    shape.seed = seed;
    // Sizes spread evenly over the logarithm: as many small parts as large.
    const double across = std::exp(uniform(std::log(3.0), std::log(200.0)));
    const double turn = uniform(0, 2 * M_PI);
    switch (random() % 4) {
    case 0: {
        shape.kind = "star";
        const int points = 4 + static_cast<int>(random() % 7);
        // Tips no sharper than the trace can round within its reach.
        shape.outline = Star(points, across / 2, across / 2 * uniform(0.55, 0.85), turn);
        break;
    }
    case 1: {
        shape.kind = "bar";
        const double length = std::max(across, 6.0);
        // The cap of a third of the length matters only for bars shorter than 12; the minimum
        // length of 6 keeps that cap at 2 or more.
        const double width = std::max(2.0, std::min(length / 3, uniform(2.0, 2.0 + length / 6)));
        const double neck = random() % 2 == 0 ? 0.0 : width * uniform(0.1, 0.25);
        shape.outline = Rotated(Bar(length, width, random() % 2 == 0, neck), turn);
        break;
    }
    case 2: {
        shape.kind = "notched plate";
        const double height = across * uniform(0.5, 1.0);
        const double depth = std::max(1.5, std::min(height / 4, across * uniform(0.08, 0.2)));
        std::vector<double> notches(1 + random() % 3);
        for (double& n : notches)
            n = uniform(0, 1);
        Polygon plate = NotchedPlate(across, height, notches, depth);
        // Notches that overlap make no plate: keep the first alone.
        if (notches.size() > 1 && depth * 2 > across / notches.size())
            plate = NotchedPlate(across, height, {notches[0]}, depth);
        shape.outline = Rotated(plate, turn);
        break;
    }
    default: {
        shape.kind = "blob";
        std::vector<double> amplitudes(1 + random() % 4), phases(amplitudes.size());
        double total = 0;
        for (size_t k = 0; k < amplitudes.size(); ++k) {
            // Higher waves get smaller amplitudes; even four at their largest add up to about
            // 0.42, well below 1.
            amplitudes[k] = uniform(0.02, 0.2) / (k + 1);
            phases[k] = uniform(0, 2 * M_PI);
            total += amplitudes[k];
        }
        // Dividing by 1 + total keeps the farthest point within across / 2 of the blob's origin,
        // however the waves line up.
        shape.outline = Blob(across / 2 / (1 + total), amplitudes, phases);
        break;
    }
    }
    Centre(shape.outline);
    const cv::Rect2d box = Bounds(shape.outline);
    // Measured on the turned outline, so it can differ from the size drawn above.
    shape.across = std::max(box.width, box.height);
    // Braces evaluate the draws from left to right; as function arguments their order would be
    // unspecified.
    shape.truth = CameraTruth{uniform(-30, 30), uniform(6, 12), uniform(40, 200), uniform(25, 30), uniform(0, 3)};
    // The start lies up to a unit off the edge in a random direction.
    const double heading = uniform(0, 2 * M_PI);
    const cv::Point2d d(std::cos(heading), std::sin(heading));
    // The outermost crossing counts, so the start lies outside even where the ray leaves a notch
    // and enters the part again.
    const double edge = FarthestCrossing(shape.outline, d);
    shape.start = d * (edge + uniform(0.3, 1.0));
    const char* sides[] = {"right", "above", "left", "below"};
    // Adding 45 degrees centres each quarter on its side: heading 100 gives 145 / 90, index 1,
    // "above"; heading 350 gives index 4, which wraps to 0, "right".
    shape.side = sides[static_cast<int>(std::floor((heading + M_PI / 4) / (M_PI / 2))) % 4];
    return shape;
}

} // namespace corpus
