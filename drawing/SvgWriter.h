// The drawing as an SVG picture that prints and cuts at true size: one path
// per outline (closed ones end in "Z"), arcs as SVG arcs, the width and
// height in millimetres and a viewBox in machine units. SVG's y runs down,
// the machine's up: y is written negated. Numbers always use a point.
#pragma once

#include <string>

#include "util/GrowArray.h"
#include "geometry/PointData.h"

// millimetresPerUnit: the machine unit's size (25.4 on a machine that
// works in inches).
std::string DrawingToSvg(const GrowArray<PointData>& drawing, double millimetresPerUnit = 1.0);
