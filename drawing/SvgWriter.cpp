#include "drawing/SvgWriter.h"

#include <cmath>

#include "drawing/DxfWriter.h"
#include "geometry/OutlineFit.h"
#include "geometry/OutlineShape.h"
#include "geometry/PartContours.h"

namespace {

// Room around the outlines, in machine units, so that their strokes are not
// cut off.
constexpr double MARGIN = 1.0;

std::string Number(double value)
{
    std::string text = FormatDxfNumber(value);
    // "-0.000000" would be a needless minus.
    return text == "-0.000000" ? "0.000000" : text;
}

std::string PointText(const Coord2D& p)
{
    return Number(p.x) + " " + Number(-p.y);
}

std::string PathOf(const OutlineShape& shape)
{
    std::string d = "M " + PointText(shape.vertices[0]);
    for (int i = 0; i < shape.SegmentCount(); ++i) {
        const Coord2D& a = shape.vertices[i];
        const Coord2D b = shape.SegmentEnd(i);
        if (shape.closed && i + 1 == shape.SegmentCount() && shape.bulges[i] == 0)
            break; // "Z" draws the last line
        if (shape.bulges[i] == 0 || a.Distance(b) == 0) {
            d += " L " + PointText(b);
            continue;
        }
        const ArcGeometry arc = ArcOfSegment(a, b, shape.bulges[i]);
        // y is negated and then drawn downwards: an arc counter-clockwise
        // on the machine still looks counter-clockwise, which is SVG's
        // negative sweep.
        const bool large = std::fabs(arc.sweep) > M_PI;
        const bool positive = arc.sweep < 0;
        d += " A " + Number(arc.radius) + " " + Number(arc.radius) + " 0 " + (large ? "1 " : "0 ") +
             (positive ? "1 " : "0 ") + PointText(b);
    }
    if (shape.closed)
        d += " Z";
    return d;
}

} // namespace

std::string DrawingToSvg(const GrowArray<PointData>& drawing, double millimetresPerUnit)
{
    const Extents extents = ExtentsOf(drawing);
    const double left = (extents.empty ? 0.0 : extents.min.x) - MARGIN;
    const double top = -(extents.empty ? 0.0 : extents.max.y) - MARGIN;
    const double width = extents.Width() + 2 * MARGIN;
    const double height = extents.Height() + 2 * MARGIN;
    std::string svg = "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
                      "<svg xmlns=\"http://www.w3.org/2000/svg\" version=\"1.1\" width=\"" +
                      Number(width * millimetresPerUnit) + "mm\" height=\"" + Number(height * millimetresPerUnit) +
                      "mm\" viewBox=\"" + Number(left) + " " +
                      Number(top) + " " + Number(width) + " " + Number(height) + "\">\n"
                      "<title>Outlines traced by Tracewise</title>\n";
    // One path per part, its holes in it: filled by the even-odd rule, a
    // hole is left out of the part whichever way it runs.
    for (int o = 0; o < drawing.GetCount(); ++o) {
        std::string d;
        for (const OutlineShape& contour : ContoursOf(*drawing.Get(o))) {
            if (contour.vertices.size() < 2)
                continue;
            d += (d.empty() ? "" : " ") + PathOf(contour);
        }
        if (d.empty())
            continue;
        svg += "<path fill=\"none\" fill-rule=\"evenodd\" stroke=\"black\" stroke-width=\"0.1\" d=\"" + d +
               "\"/>\n";
    }
    svg += "</svg>\n";
    return svg;
}
