// The drawing as an SVG picture that prints and cuts at true size: one path
// per outline (closed ones end in "Z"), arcs as SVG arcs, the width and
// height in millimetres and a viewBox in machine units, which the unit
// tables take for millimetres. SVG's y runs down, the machine's up: y is
// written negated. Numbers always use a point.
#pragma once

#include <string>

#include "util/GrowArray.h"
#include "util/PointData.h"

std::string DrawingToSvg(const GrowArray<PointData>& drawing);
