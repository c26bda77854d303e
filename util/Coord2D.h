// A 2-D point of doubles: image offsets in pixels or machine coordinates.
#pragma once

#include <cmath>

struct Coord2D
{
    double x = 0.0;
    double y = 0.0;

    Coord2D() = default;
    Coord2D(double ax, double ay) : x(ax), y(ay) {}

    double Length() const { return std::hypot(x, y); }

    // Bearing from the +y axis towards +x (atan2 with x first); 0 for (0, 0).
    double Angle() const
    {
        if (x == 0.0 && y == 0.0)
            return 0.0;
        return std::atan2(x, y);
    }

    double Distance(const Coord2D& other) const { return std::hypot(x - other.x, y - other.y); }

    Coord2D operator+(const Coord2D& b) const { return Coord2D(x + b.x, y + b.y); }
    Coord2D operator-(const Coord2D& b) const { return Coord2D(x - b.x, y - b.y); }
    Coord2D& operator+=(const Coord2D& b)
    {
        x += b.x;
        y += b.y;
        return *this;
    }
};
