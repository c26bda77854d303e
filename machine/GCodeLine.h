// The G-code line of a straight move, as the links send it: "G0" for a rapid
// move or "G1", then " X%.4f", " Y%.4f", " Z%.4f" for each axis given, and for
// G1 " F%.4f" with the feed; always with a point as decimal separator.
#pragma once

#include <string>

#include "machine/Coord3D.h"

std::string GCodeMoveLine(const Coord3D& target, float feed);

// One word: the letter and the value with four decimals and a point,
// "X1.2500".
std::string GCodeWord(char letter, double value);
