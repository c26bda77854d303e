// Reads back the outlines of a DXF file in the form this program writes:
// POLYLINE entities with their VERTEX points (x, y, bulge) and the closed
// flag, in the file's own units. Everything else in the file is passed over.
#pragma once

#include <string>

#include "util/GrowArray.h"
#include "geometry/PointData.h"

// Appends the file's outlines to `into`. False, with the reason in `error`
// and nothing appended, when the text is not a DXF file or breaks off.
bool ReadDxfOutlines(const std::string& text, GrowArray<PointData>& into, std::string& error);
