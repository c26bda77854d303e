// The drawing as a DXF file (release AC1006): a fixed head, one POLYLINE per
// outline on layer "Outline" (arcs as bulges on their first vertex), and the
// tail. Numbers always use a point.
#pragma once

#include <string>

#include "util/GrowArray.h"
#include "util/PointData.h"

// "%f" of a finite value with a point as the decimal separator whatever the
// locale.
std::string FormatDxfNumber(double value);
std::string DrawingToDxf(const GrowArray<PointData>& drawing);

// Writes text to path through a temporary file beside it, renamed into place
// only once every byte is written and the file is closed, so a failure
// leaves any earlier file untouched and no half-written one. False with the
// reason in `error` otherwise.
bool WriteFileReplacing(const std::string& path, const std::string& text, std::string& error);
