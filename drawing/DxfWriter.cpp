/*
 * Builds a DXF file as one string: header, tables, an empty blocks section, then a polyline for
 * each contour of the drawing. The text grows through DxfText::Group, so sections must be written
 * in file order. FileUnit supplies both the divisor for coordinates and the unit marks in the
 * header, which have to agree.
 */
#include "drawing/DxfWriter.h"

#include <charconv>
#include <cmath>
#include <cstdio>

#include "geometry/OutlineShape.h"
#include "geometry/PartContours.h"

std::string FormatDxfNumber(double value)
{
    // The largest double has 309 digits before the point, so with sign, point and six decimals it
    // still fits. std::to_chars ignores the locale: 12.5 gives "12.500000" everywhere.
    char buffer[400];
    const auto result = std::to_chars(buffer, buffer + sizeof buffer, value, std::chars_format::fixed, 6);
    if (result.ec != std::errc())
        return "0.000000";
    return std::string(buffer, result.ptr);
}

FileUnit FileUnitForDisplay(const std::string& unitName, double unitSize)
{
    constexpr double INCH = 25.4;
    FileUnit unit;
    // With "in" the coordinates are already inches and stay undivided, and a machine unit counts
    // as 25.4 mm. With the display names below they are divided: 50.8 is written as 2.
    if (unitName == "in") {
        unit.insUnits = 1;
        unit.measurement = 0;
        unit.millimetresPerMachineUnit = INCH;
    } else if ((unitName == "inch" || unitName == "\"") && std::fabs(unitSize - INCH) < 1e-9) {
        unit.size = INCH;
        unit.insUnits = 1;
        unit.measurement = 0;
    }
    return unit;
}

namespace {

class DxfText
{
public:
    // A group: its code after a space, then its value, a line each.
    void Group(int code, const std::string& value)
    {
        // Group(70, "1") gives the two lines " 70" and "1".
        out += ' ';
        out += std::to_string(code);
        out += '\n';
        out += value;
        out += '\n';
    }
    void Number(int code, double value) { Group(code, FormatDxfNumber(value)); }
    void Point(const Coord2D& p)
    {
        Number(10, p.x);
        Number(20, p.y);
    }
    std::string out;
};

void WriteHeader(DxfText& dxf, const Extents& extents, const FileUnit& unit)
{
    dxf.Group(999, "DXF created from Taracewise");
    dxf.Group(0, "SECTION");
    dxf.Group(2, "HEADER");
    dxf.Group(9, "$ACADVER");
    dxf.Group(1, "AC1006");
    dxf.Group(9, "$INSBASE");
    dxf.Group(10, "0.0");
    dxf.Group(20, "0.0");
    dxf.Group(30, "0.0");
    const Coord2D none(0, 0);
    // The extents get the same division as the vertices, or they would not match the outlines in a
    // converted file.
    auto inFileUnits = [&unit](const Coord2D& p) { return Coord2D(p.x / unit.size, p.y / unit.size); };
    dxf.Group(9, "$EXTMIN");
    dxf.Point(extents.empty ? none : inFileUnits(extents.min));
    dxf.Group(9, "$EXTMAX");
    dxf.Point(extents.empty ? none : inFileUnits(extents.max));
    dxf.Group(9, "$INSUNITS");
    dxf.Group(70, std::to_string(unit.insUnits));
    dxf.Group(9, "$MEASUREMENT");
    dxf.Group(70, std::to_string(unit.measurement));
    dxf.Group(0, "ENDSEC");
}

// The line type and the layer the outlines use, for readers that look every
// name up.
void WriteTables(DxfText& dxf)
{
    dxf.Group(0, "SECTION");
    dxf.Group(2, "TABLES");
    dxf.Group(0, "TABLE");
    dxf.Group(2, "LTYPE");
    dxf.Group(70, "1");
    dxf.Group(0, "LTYPE");
    dxf.Group(2, "CONTINUOUS");
    dxf.Group(70, "0");
    dxf.Group(3, "Solid line");
    dxf.Group(72, "65");
    dxf.Group(73, "0");
    dxf.Group(40, "0.0");
    dxf.Group(0, "ENDTAB");
    dxf.Group(0, "TABLE");
    dxf.Group(2, "LAYER");
    dxf.Group(70, "1");
    dxf.Group(0, "LAYER");
    // WriteOutline names this layer in group 8, and group 6 below names the line type defined
    // above; a changed name must change in each place.
    dxf.Group(2, "Outline");
    dxf.Group(70, "0");
    dxf.Group(62, "7");
    dxf.Group(6, "CONTINUOUS");
    dxf.Group(0, "ENDTAB");
    dxf.Group(0, "ENDSEC");
    dxf.Group(0, "SECTION");
    dxf.Group(2, "BLOCKS");
    dxf.Group(0, "ENDSEC");
}

void WriteOutline(DxfText& dxf, const OutlineShape& shape, const FileUnit& unit)
{
    dxf.Group(0, "POLYLINE");
    dxf.Group(8, "Outline");
    dxf.Group(70, shape.closed ? "1" : "0");
    // Tells readers that vertices follow, up to SEQEND.
    dxf.Group(66, "1");
    for (size_t i = 0; i < shape.vertices.size(); ++i) {
        dxf.Group(0, "VERTEX");
        dxf.Group(8, "Outline");
        dxf.Point(Coord2D(shape.vertices[i].x / unit.size, shape.vertices[i].y / unit.size));
        // A bulge is the tangent of a quarter of the arc's angle, so 1 is a half circle. As a
        // ratio it is not divided by the unit size. Zero, a straight line, is left out, and
        // ReadDxfOutlines assumes it when the group is absent.
        if (shape.bulges[i] != 0)
            dxf.Number(42, shape.bulges[i]);
    }
    dxf.Group(0, "SEQEND");
}

} // namespace

std::string DrawingToDxf(const GrowArray<PointData>& drawing, const FileUnit& unit)
{
    DxfText dxf;
    WriteHeader(dxf, ExtentsOf(drawing), unit);
    WriteTables(dxf);
    dxf.Group(0, "SECTION");
    dxf.Group(2, "ENTITIES");
    for (int o = 0; o < drawing.GetCount(); ++o) {
        // Contours are written as independent polylines with nothing to tie a hole to its part,
        // which is why DrawingDocument nests them again after reading.
        for (const OutlineShape& contour : ContoursOf(*drawing.Get(o)))
            WriteOutline(dxf, contour, unit);
    }
    dxf.Group(0, "ENDSEC");
    // ReadDxfOutlines takes a text without this group as broken off.
    dxf.Group(0, "EOF");
    return dxf.out;
}
