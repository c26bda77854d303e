// Where an edge really lies, to a fraction of a pixel: the mask's border runs
// through whole pixels, about half a pixel inside the part and further where
// the mask's threshold sits away from the middle of the edge. The grey
// picture's profile across the edge says where it is, whatever the mask's
// threshold: the stretch of the profile at the part's level, with the ramp
// between the two levels counted by its share, ends at the edge. A symmetric
// blur keeps that stretch, and so a straight edge, where it was.
#pragma once

#include <opencv2/core.hpp>

#include "util/Coord2D.h"

// The point where the edge crosses the line through `at` (picture
// coordinates, pixel centres at whole numbers) along `normal` (any length,
// either way across the edge), on a grey picture smoothed with a kernel of
// `blurKernel` pixels (1: not smoothed). `curvature` is the edge's there,
// in 1/pixels, positive when its centre lies on the side `normal` points to,
// negative on the other, 0 for a straight edge. False, and `at` left as it is,
// where the edge is too faint to tell, another edge is near, or the profile
// runs off the picture.
bool LocateEdgeCrossing(const cv::Mat& grey, Coord2D& at, Coord2D normal, int blurKernel, double curvature);

// The grey picture at a point between pixel centres, bilinearly; the point
// and the pixels right of and below it must lie in the picture.
double SampleBilinear(const cv::Mat& grey, double x, double y);

// The curvature of a boundary through a, p and b (in that order along it),
// in 1/pixels: positive where it turns left (its centre lies to the left of
// the way it runs), 0 where the points are in a line or coincide.
double CurvatureThrough(const Coord2D& a, const Coord2D& p, const Coord2D& b);

// Where the edge lies at point `at` of a chain of boundary pixels: across the
// chain's direction from `back` to `on` (a few pixels either side), with the
// chain's curvature there (CurvatureThrough over a longer stretch: over a
// short one a digital straight line looks bent). False, and `at` left as it
// is, where LocateEdgeCrossing cannot tell.
bool LocateBoundaryEdge(const cv::Mat& grey, int blurKernel, const Coord2D& back, Coord2D& at, const Coord2D& on,
                        double curvature);
