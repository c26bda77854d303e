// Whether the light across an edge has one step, from the part's level to
// the background's, or two: a shadow's shelf between them, or a rim (a bevel
// catching the light) beyond them. The edge is located where the profile's
// first level ends (SubPixelEdge.h), so a second step moves it by up to its
// width: worth telling the user, who can light the part otherwise.
#pragma once

#include <opencv2/core.hpp>

#include "util/Coord2D.h"

enum class EdgeSteps
{
    UNKNOWN, // too faint, too near the picture's border or another edge
    ONE,
    TWO,
};

// The profile of the grey picture through `at` along `normal` (either way
// across the edge), PROFILE_REACH pixels either side; `mask` (the part 0)
// must show this one edge along it.
constexpr double PROFILE_REACH = 12.0;
EdgeSteps CountEdgeSteps(const cv::Mat& grey, const cv::Mat& mask, Coord2D at, Coord2D normal);
