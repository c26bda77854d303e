// The drawing as a DXF file (release AC1006): a header naming the file's
// unit and the drawing's extents, the "Outline" layer's table, an empty
// block section, one POLYLINE per contour on that layer (arcs as bulges on
// their first vertex; a part's outline counter-clockwise, its holes
// clockwise after it), and the tail. Numbers always use a point.
#pragma once

#include <string>

#include "drawing/ReplaceFile.h"
#include "util/GrowArray.h"
#include "geometry/PointData.h"

// "%f" of a finite value with a point as the decimal separator whatever the
// locale.
std::string FormatDxfNumber(double value);

// The unit a drawing file is written in, named in its header so that readers
// open it at true size instead of guessing.
struct FileUnit
{
    double size = 1.0;   // machine units per file unit
    int insUnits = 4;    // $INSUNITS: 4 millimetres, 1 inches
    int measurement = 1; // $MEASUREMENT: 1 metric, 0 imperial
    double millimetresPerMachineUnit = 1.0;
};
// The file unit for the display unit of the length table (its name and its
// size in machine units). The unit tables take machine units for
// millimetres, except "in", the inch display, which shows the machine's own
// unit: the machine works in inches. Inches for "in" (as they are) and for
// "inch" or '"' (converted from millimetres); millimetres for every other
// unit.
FileUnit FileUnitForDisplay(const std::string& unitName, double unitSize);

std::string DrawingToDxf(const GrowArray<PointData>& drawing, const FileUnit& unit = FileUnit());
