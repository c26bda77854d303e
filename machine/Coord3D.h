// A machine position or velocity: three floats, in machine units (per minute).
#pragma once

struct Coord3D
{
    float x = 0.0f;
    float y = 0.0f;
    float z = 0.0f;

    Coord3D() = default;
    Coord3D(float ax, float ay, float az) : x(ax), y(ay), z(az) {}

    bool operator==(const Coord3D& o) const { return x == o.x && y == o.y && z == o.z; }
    bool operator!=(const Coord3D& o) const { return !(*this == o); }
};

// An axis that is not given; as a feed, a rapid move.
constexpr float AXIS_UNSET = 1.0e10f;
