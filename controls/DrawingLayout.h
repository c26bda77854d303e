// Where the drawing view puts machine coordinates on the screen, and the
// rules it draws and picks by; free of any window so that they are tested
// without one.
#pragma once

#include <vector>

#include "util/Coord2D.h"
#include "geometry/OutlineShape.h"

// One scale for both axes, y up on the machine and down on the screen.
struct DrawingLayout
{
    double pixelsPerUnit = 1.0;
    Coord2D centre; // the machine point in the middle of the view
    int width = 0;
    int height = 0;

    Coord2D ToScreen(const Coord2D& machine) const;
    Coord2D ToMachine(const Coord2D& screen) const;
};

// Fits what is shown into width x height pixels with a margin on every side;
// nothing shown (or one point) shows 100 units round it.
DrawingLayout FitLayout(const Extents& shown, int width, int height, int margin);

// The scale bar's length in display units: 1, 2 or 5 times a power of ten,
// the longest no longer than maxPixels. unitSize is the display unit in
// machine units.
double ScaleBarUnits(double pixelsPerUnit, double unitSize, double maxPixels);

// The outline a click at p picks: the nearest within maxDistance (machine
// units), or -1.
int PickOutline(const std::vector<OutlineShape>& shapes, const Coord2D& p, double maxDistance);
