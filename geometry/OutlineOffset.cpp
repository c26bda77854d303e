#include "geometry/OutlineOffset.h"

#include <algorithm>
#include <cmath>
#include <optional>
#include <utility>
#include <vector>

#include "geometry/OutlineFit.h"

namespace {

constexpr double TINY = 1e-9;

double Cross(const Coord2D& a, const Coord2D& b)
{
    return a.x * b.y - a.y * b.x;
}

double Dot(const Coord2D& a, const Coord2D& b)
{
    return a.x * b.x + a.y * b.y;
}

Coord2D Scaled(const Coord2D& v, double k)
{
    return Coord2D(v.x * k, v.y * k);
}

Coord2D Unit(const Coord2D& v)
{
    const double length = v.Length();
    return length > 0 ? Scaled(v, 1 / length) : Coord2D(0, 0);
}

// The right-hand normal of a direction.
Coord2D Right(const Coord2D& t)
{
    return Coord2D(t.y, -t.x);
}

// The angle turned from a to b round centre in the given direction, in
// [0, 2 pi).
double Turned(const Coord2D& centre, const Coord2D& a, const Coord2D& b, bool ccw)
{
    double angle = std::atan2(b.y - centre.y, b.x - centre.x) - std::atan2(a.y - centre.y, a.x - centre.x);
    if (!ccw)
        angle = -angle;
    angle = std::fmod(angle, 2 * M_PI);
    return angle < 0 ? angle + 2 * M_PI : angle;
}

// One moved side: a line, or an arc round centre.
struct Piece
{
    Coord2D a;
    Coord2D b;
    bool arc = false;
    Coord2D centre;
    double radius = 0;
    bool ccw = true;
    int source = 0;   // the side of the outline it was moved from

    Coord2D StartTangent() const { return arc ? Tangent(a) : Unit(b - a); }
    Coord2D EndTangent() const { return arc ? Tangent(b) : Unit(b - a); }
    Coord2D Tangent(const Coord2D& p) const
    {
        const Coord2D out = Unit(p - centre);
        return ccw ? Coord2D(-out.y, out.x) : Coord2D(out.y, -out.x);
    }
    double Bulge() const
    {
        if (!arc)
            return 0.0;
        const double turned = Turned(centre, a, b, ccw);
        return (ccw ? 1 : -1) * std::tan(turned / 4);
    }
};

// The crossings of the two pieces' whole lines or circles.
std::vector<Coord2D> Crossings(const Piece& p, const Piece& q)
{
    std::vector<Coord2D> found;
    if (!p.arc && !q.arc) {
        const Coord2D d1 = p.b - p.a;
        const Coord2D d2 = q.b - q.a;
        const double denominator = Cross(d1, d2);
        if (std::fabs(denominator) > TINY * d1.Length() * d2.Length())
            found.push_back(p.a + Scaled(d1, Cross(q.a - p.a, d2) / denominator));
        return found;
    }
    if (p.arc != q.arc) {
        const Piece& line = p.arc ? q : p;
        const Piece& circle = p.arc ? p : q;
        const Coord2D d = Unit(line.b - line.a);
        const Coord2D f = line.a - circle.centre;
        const double half = Dot(f, d);
        const double rest = Dot(f, f) - circle.radius * circle.radius;
        const double discriminant = half * half - rest;
        if (discriminant < 0)
            return found;
        const double root = std::sqrt(discriminant);
        found.push_back(line.a + Scaled(d, -half - root));
        found.push_back(line.a + Scaled(d, -half + root));
        return found;
    }
    const Coord2D between = q.centre - p.centre;
    const double distance = between.Length();
    if (distance < TINY || distance > p.radius + q.radius || distance < std::fabs(p.radius - q.radius))
        return found;
    const double along = (distance * distance + p.radius * p.radius - q.radius * q.radius) / (2 * distance);
    const double across = std::sqrt(std::max(0.0, p.radius * p.radius - along * along));
    const Coord2D middle = p.centre + Scaled(between, along / distance);
    const Coord2D side = Scaled(Right(Unit(between)), across);
    found.push_back(middle + side);
    found.push_back(middle - side);
    return found;
}

// Moves side i of the shape by e to its right; nothing when an arc shrinks
// to nothing.
std::optional<Piece> Moved(const OutlineShape& shape, int i, double e)
{
    Piece piece;
    piece.source = i;
    const Coord2D& a = shape.vertices[i];
    const Coord2D b = shape.SegmentEnd(i);
    if (a.Distance(b) < TINY)
        return std::nullopt;
    if (shape.bulges[i] == 0) {
        const Coord2D shift = Scaled(Right(Unit(b - a)), e);
        piece.a = a + shift;
        piece.b = b + shift;
        return piece;
    }
    const ArcGeometry arc = ArcOfSegment(a, b, shape.bulges[i]);
    piece.arc = true;
    piece.ccw = arc.sweep > 0;
    piece.centre = arc.centre;
    // Right of a counter-clockwise arc is away from its centre.
    piece.radius = arc.radius + (piece.ccw ? e : -e);
    if (piece.radius <= TINY)
        return std::nullopt;
    piece.a = arc.centre + Scaled(a - arc.centre, piece.radius / arc.radius);
    piece.b = arc.centre + Scaled(b - arc.centre, piece.radius / arc.radius);
    return piece;
}

// Whether x, a point of the piece's line or circle, lies on the piece.
bool OnPiece(const Piece& piece, const Coord2D& x, double slack)
{
    if (!piece.arc) {
        const Coord2D d = piece.b - piece.a;
        const double t = Dot(x - piece.a, d) / Dot(d, d);
        return t >= -slack / d.Length() && t <= 1 + slack / d.Length();
    }
    const double span = Turned(piece.centre, piece.a, piece.b, piece.ccw);
    const double at = Turned(piece.centre, piece.a, x, piece.ccw);
    return at <= span + slack / piece.radius || at >= 2 * M_PI - slack / piece.radius;
}

// How far along the piece x lies: a fraction of a line, an angle of an arc.
double Along(const Piece& piece, const Coord2D& x)
{
    if (!piece.arc) {
        const Coord2D d = piece.b - piece.a;
        return Dot(x - piece.a, d) / Dot(d, d);
    }
    const double at = Turned(piece.centre, piece.a, x, piece.ccw);
    return at > M_PI * 1.999 ? 0.0 : at; // a hair before the start is the start
}

Piece Between(const Piece& piece, const Coord2D& from, const Coord2D& to)
{
    Piece part = piece;
    part.a = from;
    part.b = to;
    return part;
}

Coord2D Middle(const Piece& piece)
{
    if (!piece.arc)
        return Scaled(piece.a + piece.b, 0.5);
    const double start = std::atan2(piece.a.y - piece.centre.y, piece.a.x - piece.centre.x);
    const double half = Turned(piece.centre, piece.a, piece.b, piece.ccw) / 2;
    const double angle = start + (piece.ccw ? half : -half);
    return piece.centre + Coord2D(piece.radius * std::cos(angle), piece.radius * std::sin(angle));
}

} // namespace

OutlineShape OffsetOutline(const OutlineShape& shape, double distance)
{
    if (!shape.closed || shape.vertices.size() < 2 || distance == 0 || !std::isfinite(distance))
        return shape;
    Extents extents;
    extents.Add(shape);
    const double size = std::max({extents.Width(), extents.Height(), std::fabs(distance), 1.0});
    const double slack = size * 1e-9;
    // Outward is to the right of a counter-clockwise outline.
    const double e = SignedArea(shape) >= 0 ? distance : -distance;
    const int sides = shape.SegmentCount();

    // Every side moved, and an arc round each corner where the moved sides
    // part.
    std::vector<Piece> moved;
    for (int i = 0; i < sides; ++i) {
        if (std::optional<Piece> piece = Moved(shape, i, e))
            moved.push_back(*piece);
    }
    if (moved.empty())
        return OutlineShape();
    std::vector<Piece> raw;
    for (size_t k = 0; k < moved.size(); ++k) {
        const Piece& p = moved[k];
        const Piece& q = moved[(k + 1) % moved.size()];
        raw.push_back(p);
        if (p.b.Distance(q.a) < slack)
            continue;
        const bool neighbours = (p.source + 1) % sides == q.source;
        const double turn = Cross(p.EndTangent(), q.StartTangent());
        if (neighbours && turn * e > 0) {
            Piece corner;
            corner.arc = true;
            corner.centre = shape.vertices[q.source];
            corner.radius = std::fabs(e);
            corner.ccw = turn > 0;
            corner.a = p.b;
            corner.b = q.a;
            raw.push_back(corner);
        } else {
            // The moved sides cross: both are cut back further on; until
            // then a line bridges them (one that lies too near the outline
            // goes with the other pieces that do).
            Piece bridge;
            bridge.a = p.b;
            bridge.b = q.a;
            raw.push_back(bridge);
        }
    }

    // Cut every piece where any other crosses it, and keep the parts that
    // lie the distance from the outline: a loop where the moved sides cross
    // lies nearer.
    std::vector<Piece> kept;
    for (size_t k = 0; k < raw.size(); ++k) {
        std::vector<std::pair<double, Coord2D>> cuts{{0.0, raw[k].a}, {Along(raw[k], raw[k].b), raw[k].b}};
        for (size_t m = 0; m < raw.size(); ++m) {
            if (m == k)
                continue;
            for (const Coord2D& x : Crossings(raw[k], raw[m])) {
                if (OnPiece(raw[k], x, slack) && OnPiece(raw[m], x, slack))
                    cuts.emplace_back(Along(raw[k], x), x);
            }
        }
        std::sort(cuts.begin(), cuts.end(), [](const auto& l, const auto& r) { return l.first < r.first; });
        for (size_t c = 0; c + 1 < cuts.size(); ++c) {
            if (cuts[c].second.Distance(cuts[c + 1].second) < slack * 10)
                continue;
            const Piece part = Between(raw[k], cuts[c].second, cuts[c + 1].second);
            if (std::fabs(DistanceTo(shape, Middle(part)) - std::fabs(distance)) < size * 1e-7)
                kept.push_back(part);
        }
    }

    // Chain the parts kept into loops; the largest is the outline moved.
    std::vector<bool> used(kept.size(), false);
    OutlineShape best;
    double bestArea = -1;
    for (size_t first = 0; first < kept.size(); ++first) {
        if (used[first])
            continue;
        OutlineShape loop;
        loop.closed = true;
        size_t at = first;
        while (!used[at]) {
            used[at] = true;
            loop.vertices.push_back(kept[at].a);
            loop.bulges.push_back(kept[at].Bulge());
            size_t next = kept.size();
            double nearest = INFINITY;
            for (size_t m = 0; m < kept.size(); ++m) {
                const double gap = kept[at].b.Distance(kept[m].a);
                if ((!used[m] || m == first) && gap < nearest) {
                    nearest = gap;
                    next = m;
                }
            }
            if (next == kept.size() || next == first)
                break;
            at = next;
        }
        const double area = Area(loop);
        if (area > bestArea) {
            bestArea = area;
            best = loop;
        }
    }
    return best;
}
