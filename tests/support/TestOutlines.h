// Small outlines for the window tests that keep, show and save them.
#pragma once

#include <wx/string.h>

#include "tests/support/GuiTestSupport.h"
#include "geometry/PointData.h"

// A closed square of the given size with its lower left corner at (x, y).
inline PointData* SquareAt(double x, double y, double size)
{
    auto* square = new PointData();
    for (const Coord2D& p : {Coord2D(x, y), Coord2D(x + size, y), Coord2D(x + size, y + size), Coord2D(x, y + size)})
        square->Append(p);
    square->closed = true;
    return square;
}

inline PointData* Square(double size)
{
    return SquareAt(0, 0, size);
}

// Where the program under test keeps its unsaved outlines.
inline wxString RecoveryFile()
{
    return TestUserDir() + "recovery.dxf";
}
