/*
 * Builds the text of one straight move word by word, with AXIS_UNSET compared exactly as the mark
 * of a value not given.
 */
#include "machine/GCodeLine.h"

#include <cstdio>

std::string GCodeWord(char letter, double value)
{
    char text[64];
    std::snprintf(text, sizeof text, "%c%.4f", letter, value);
    // Whatever the C locale says, G-code wants a point.
    for (char* c = text; *c != '\0'; ++c)
        if (*c == ',')
            *c = '.';
    return text;
}

namespace {

std::string Word(char letter, double value)
{
    return " " + GCodeWord(letter, value);
}

} // namespace

std::string GCodeMoveLine(const Coord3D& target, float feed)
{
    // A target with only x at 1.25 and a feed of 600 gives "G1 X1.2500 F600.0000"; without a feed
    // it is "G0 X1.2500".
    const bool rapid = feed == AXIS_UNSET;
    std::string line = rapid ? "G0" : "G1";
    if (target.x != AXIS_UNSET)
        line += Word('X', target.x);
    if (target.y != AXIS_UNSET)
        line += Word('Y', target.y);
    if (target.z != AXIS_UNSET)
        line += Word('Z', target.z);
    if (!rapid)
        line += Word('F', feed);
    return line;
}
