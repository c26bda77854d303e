// The path a GRBL-family controller follows: the jogs the link sent, end to
// end, from where the machine stood. Its planner runs each jog's straight
// line exactly (it slows at a corner, it does not round it), so a reported
// position tells how far along the path the machine is, and a time between
// two reports places it on the path, round a corner, where a straight line
// between the two reports would cut it. Pure arithmetic, tested on its own.
#pragma once

#include <array>
#include <cstddef>
#include <vector>

class JogPath
{
public:
    // A new path from where the machine stands.
    void Start(const double at[3]);
    void Clear();
    bool Empty() const { return points.size() < 2; }
    // A jog sent, by its travel.
    void Append(const double delta[3]);
    double Length() const { return cumulative.empty() ? 0 : cumulative.back(); }

    // How far along the path a reported position lies, searched from the
    // last one found onwards (the machine does not go back along a jog);
    // -1 when it lies farther than `slack` from the path.
    double Locate(const double at[3], double slack);
    // The point `along` the path, held to its ends.
    void PointAt(double along, double out[3]) const;

private:
    std::vector<std::array<double, 3>> points;
    std::vector<double> cumulative; // path length at each point
    size_t segment = 0;             // where the last position was found
};
